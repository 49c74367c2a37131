// Processes: starting programs of the machine, waiting for them, their exit codes, and what a
// started program learns of how it was started (its command line and start-up information).
// WaitForSingleObject (kstwin/handles.h) on a process or thread handle waits for the process's end.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/handles.h"
#include "kstwin/types.h"

#define STILL_ACTIVE 0x00000103L

// --- Creation flags -----------------------------------------------------------------------------

#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_SEPARATE_WOW_VDM 0x00000800
#define CREATE_SHARED_WOW_VDM 0x00001000
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

// --- Start-up information -----------------------------------------------------------------------

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_USECOUNTCHARS 0x00000008
#define STARTF_USEFILLATTRIBUTE 0x00000010
#define STARTF_RUNFULLSCREEN 0x00000020
#define STARTF_FORCEONFEEDBACK 0x00000040
#define STARTF_FORCEOFFFEEDBACK 0x00000080
#define STARTF_USESTDHANDLES 0x00000100

// Show commands (the window part of the layer uses the same values).
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_MAX 10
#endif

typedef struct _STARTUPINFOA {
  DWORD cb;  // sizeof(STARTUPINFOA): 68
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;  // STARTF_*
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA is 68 bytes on 32-bit Windows");
static_assert(sizeof(PROCESS_INFORMATION) == 16, "PROCESS_INFORMATION is 16 bytes on 32-bit Windows");

extern "C" {

// Starts a program as a new process of the machine. No shell is involved.
// in application_name: NULL, or the program's path (relative to the current directory; not
//   searched, no extension added).
// in/out command_line: the whole command line the program receives (GetCommandLineA) and splits
//   into its arguments by the C run-time's rules. Without application_name its first token,
//   quoted or not, names the program: a name without a folder is searched in the folder of this
//   program, the current directory, the system folder, the Windows folder and the folders of
//   PATH; ".exe" is added when the name has no extension, and the name is also tried as it is.
//   An unquoted name with blanks is tried at each blank in turn, as Windows does. Not changed.
// in process_attributes, thread_attributes, inherit_handles: accepted and ignored (handles belong
//   to one process here; named objects are shared by name).
// in creation_flags: priority classes and console flags are accepted and ignored;
//   CREATE_SUSPENDED, DEBUG_PROCESS, DEBUG_ONLY_THIS_PROCESS and CREATE_UNICODE_ENVIRONMENT
//   are not supported.
// in environment: NULL for this process's environment, else a block of "name=value" strings
//   ended by an empty one. The machine's setting (KST_MACHINE) is added when it is missing, so the
//   program runs on the same machine.
// in current_directory: NULL for this process's current directory, else the program's.
// in startup_information: must not be NULL; dwFlags (except STARTF_USESTDHANDLES), wShowWindow,
//   the position, size, character counts and fill attribute reach the program's GetStartupInfoA.
// out process_information: handles of the process and its first thread, and their ids.
// Result: TRUE; FALSE with ERROR_FILE_NOT_FOUND when no program is found, ERROR_PATH_NOT_FOUND
// when the program's folder does not exist, ERROR_DIRECTORY for a current directory that is not
// a folder, ERROR_ACCESS_DENIED or ERROR_BAD_EXE_FORMAT when the file cannot be run,
// ERROR_INVALID_PARAMETER for a missing command line, start-up information or process
// information, ERROR_NOT_SUPPORTED for the unsupported creation flags.
KSTWIN_API BOOL WINAPI CreateProcessA(LPCSTR application_name, LPSTR command_line,
                                      LPSECURITY_ATTRIBUTES process_attributes,
                                      LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                      DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                                      LPSTARTUPINFOA startup_information,
                                      LPPROCESS_INFORMATION process_information);

// Starts a program as CreateProcessA does with a command line and a show command, and closes the
// handles. NOTE: Windows returns once the program waits for input in its message loop; without a
// window system here, it returns as soon as the process exists.
// Result: 33 (greater than 31) on success; 0 when out of resources, ERROR_FILE_NOT_FOUND (2),
// ERROR_PATH_NOT_FOUND (3) or ERROR_BAD_FORMAT (11, the file is not a program) on failure.
KSTWIN_API UINT WINAPI WinExec(LPCSTR command_line, UINT show_command);

// The exit code of a process: STILL_ACTIVE while it runs; the code it ended with, or the one
// TerminateProcess gave it.
// in process: a process handle, or GetCurrentProcess().
// out exit_code: must not be NULL.
// Result: TRUE; FALSE with ERROR_INVALID_HANDLE for a handle that is not a process,
// ERROR_INVALID_PARAMETER for a NULL exit_code.
KSTWIN_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

// The exit code of a thread handle from CreateProcessA (the program's first thread): as the
// process's. Result: TRUE; FALSE with ERROR_INVALID_HANDLE for another handle.
KSTWIN_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exit_code);

// Ends a process at once with exit_code. GetCurrentProcess() ends the calling process without
// its clean-up. Result: TRUE (the end may follow a moment later: wait on the handle);
// FALSE with ERROR_ACCESS_DENIED when the process has already ended, ERROR_INVALID_HANDLE for a
// handle that is not a process.
KSTWIN_API BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code);

// Waits until a process waits for input in its message loop. NOTE: there is no window system
// yet, so a process never has a message queue; as Windows does for such a process, the function
// returns at once: 0 for any process handle (running or ended), WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not a process.
KSTWIN_API DWORD WINAPI WaitForInputIdle(HANDLE process, DWORD milliseconds);

// The command line of this process, never NULL, the same buffer on every call. For a process
// started by CreateProcessA or WinExec: exactly the command line it was given. For a program started
// from the host: the Windows path of the program, then its arguments quoted by the C run-time's rules.
KSTWIN_API LPSTR WINAPI GetCommandLineA(void);

// The start-up information this process was given (see CreateProcessA); for a program started
// from the host all fields are 0 except cb. Titles and desktops are NULL; the standard handles
// are not passed. out startup_information: nothing is written for NULL.
KSTWIN_API VOID WINAPI GetStartupInfoA(LPSTARTUPINFOA startup_information);

}  // extern "C"
