// qvfinsta: the add-printer front end to the installer engine qvfinst. It hands the installation
// to the engine and answers the engine's licence inquiry with a dialog.
//
// The licence inquiry (LicenseRequestMessage, sent by the engine to the hidden window "insta"
// while Process runs): LicenseWndProc shows dialog 2816, owned by that window. "Accept >" (the
// dialog's result 1) sets the engine's string "license" to "accepted" and answers 0;
// "Reject" (2), and a dialog that could not be shown, set "rejected" and answer 3.
#pragma once

#include <windows.h>

#define QVF_PATH_SIZE 260
#define QVF_COMMAND_SIZE 256
#define QVF_MOST_VARIABLES 10
// The licence text is read up to this many bytes; a longer file is cut there, and the text box
// says so in a line of its own at the end.
#define QVF_LICENSE_LIMIT (1024 * 1024)

// The options of the command line.
typedef struct {
  char process_text[QVF_COMMAND_SIZE];                // h: handed to Process
  BOOL skip_strings;                                  // n: InitProcessStrings is not called
  char variables[QVF_MOST_VARIABLES][QVF_PATH_SIZE];  // v: name=value, in order
  int variable_count;
} FrontEndOptions;

// The front end's run: the steps of WinMain. Answers the exit code (always 0).
int RunFrontEnd(HINSTANCE instance, LPCSTR command_line);

// Takes the options of a command line (blanks removed, cut to 255 characters, split at every
// "-" and "/").
void ParseOptions(LPCSTR command_line, FrontEndOptions* options);
// Hands each v option's name and value to the engine; an option without "=" is skipped.
void ApplyVariableOptions(const FrontEndOptions* options);

LRESULT CALLBACK LicenseWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL CALLBACK LicenseDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ReadOnlyEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam);

// What the licence dialog needs of the run: the module with the dialog and the engine's script.
void SetLicenseContext(HINSTANCE instance, LPCSTR script_path);

// --- Paths -------------------------------------------------------------------------------------
// Whether the file's attributes can be read.
BOOL FileIsPresent(LPCSTR path);
// The size of an open file (seek to the end and back); INVALID_FILE_SIZE when it cannot be told.
DWORD FileSize(HANDLE file);
// out (size bytes): the drive and directory of path, up to its last separator (empty: none).
void BuildPathParts(LPCSTR path, LPSTR out, int size);
// Adds a backslash to a folder of out (size bytes) that has none at its end, when it fits.
void AddTrailingBackslash(LPSTR out, int size);
// Appends at most count characters of text to out (size bytes), never past it, always terminated.
void AppendBounded(LPSTR out, int size, LPCSTR text, int count);
// out (size bytes): name placed in the program's folder; "?" (no file) for the name when the two
// do not fit.
void ModuleSiblingPath(LPCSTR name, LPSTR out, int size);
