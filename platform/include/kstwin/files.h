// Files and folders: opening, reading and writing files, names and attributes, searches, the
// standard folders, and the 16-bit-style file calls. Names, types and values as publicly
// documented for the 32-bit Windows interface.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/handles.h"
#include "kstwin/types.h"

typedef const CHAR* LPCCH;

// --- Access rights and share modes -------------------------------------------------------------
// The generic and standard rights are in kstwin/types.h.

#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// --- Creation dispositions ---------------------------------------------------------------------
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// --- Attributes and flags ----------------------------------------------------------------------
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_DEVICE 0x00000040
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000

#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

// --- File pointer ------------------------------------------------------------------------------
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// --- 16-bit-style calls and OpenFile -----------------------------------------------------------
#define HFILE_ERROR ((HFILE)-1)

#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_SHARE_COMPAT 0x00000000
#define OF_SHARE_EXCLUSIVE 0x00000010
#define OF_SHARE_DENY_WRITE 0x00000020
#define OF_SHARE_DENY_READ 0x00000030
#define OF_SHARE_DENY_NONE 0x00000040
#define OF_PARSE 0x00000100
#define OF_DELETE 0x00000200
#define OF_VERIFY 0x00000400
#define OF_CANCEL 0x00000800
#define OF_CREATE 0x00001000
#define OF_PROMPT 0x00002000
#define OF_EXIST 0x00004000
#define OF_REOPEN 0x00008000

#define OFS_MAXPATHNAME 128

typedef struct _OFSTRUCT {
  BYTE cBytes;      // size of the structure
  BYTE fFixedDisk;  // nonzero for a file on a fixed disk
  WORD nErrCode;    // MS-DOS error code of a failed call
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];  // full path of the file
} OFSTRUCT, *POFSTRUCT, *LPOFSTRUCT;

static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT is 136 bytes on Windows");

// --- Structures --------------------------------------------------------------------------------
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

static_assert(sizeof(WIN32_FIND_DATAA) == 320, "WIN32_FIND_DATAA is 320 bytes on Windows");

extern "C" {

// --- Opening, reading and writing --------------------------------------------------------------

// Opens or creates a file. in: the name, rights, share mode, disposition, attributes and flags;
// hTemplateFile supplies the attributes of a created file (NT only). Returns its handle, or
// INVALID_HANDLE_VALUE with the last error set. On success the last error is ERROR_ALREADY_EXISTS
// when CREATE_ALWAYS or OPEN_ALWAYS found the file, else 0.
KSTWIN_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Reads up to nNumberOfBytesToRead bytes at the file pointer (or, on NT, at the OVERLAPPED offset).
// out: the bytes and *lpNumberOfBytesRead (set to 0 before any check, as documented; 0 at the end).
// FALSE with the last error set on failure.
KSTWIN_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

// Writes the bytes at the file pointer (or, on NT, at the OVERLAPPED offset), extending the file as
// needed. out: *lpNumberOfBytesWritten (set to 0 before any check). Zero bytes is a null write that
// changes nothing. FALSE with the last error set on failure.
KSTWIN_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// Moves the file pointer by a signed distance (32 bits, or 64 with the high part) from the start,
// the pointer or the end. Returns the low part of the new position (the high part goes to
// *lpDistanceToMoveHigh), or INVALID_SET_FILE_POINTER with the last error set; the pointer stays
// where it was on failure.
KSTWIN_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod);

// The file's size: the low part returned, the high part in *lpFileSizeHigh when given.
// INVALID_FILE_SIZE with the last error set on failure (a size whose low part is 0xFFFFFFFF clears
// the last error, as SetFilePointer does).
KSTWIN_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

// Cuts or extends (with zeros) the file at the file pointer. Needs write access.
KSTWIN_API BOOL WINAPI SetEndOfFile(HANDLE hFile);

// Writes the file's buffered data to the disk. Needs write access, as documented.
KSTWIN_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);

// --- Names -------------------------------------------------------------------------------------

// Deletes a file. in: its name. Fails with ERROR_ACCESS_DENIED for a read-only file, a folder, or
// the program of a running process of the machine. For a file open elsewhere see the note at the
// definition.
KSTWIN_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);

// Copies a file. in: the existing file, the new name, and whether an existing new name fails
// (ERROR_FILE_EXISTS) or is overwritten. The copy gets the source's attributes and time of last
// writing. A copy that fails half-way is removed. Success leaves the last error alone.
KSTWIN_API BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

// Moves or renames a file or folder. in: the existing one and its new name, in the same or another
// folder. An existing new name fails with ERROR_ALREADY_EXISTS, except the same file under another
// case, which is a rename to that case. A file moves to another host file system by copy and
// delete; a folder cannot (ERROR_NOT_SAME_DEVICE). An open file does not move
// (ERROR_SHARING_VIOLATION) unless all its handles share deletion (NT).
KSTWIN_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);

// Creates a folder. in: its name (its parent must exist); the security attributes are ignored, as
// on Windows 95/98. ERROR_ALREADY_EXISTS when the name exists.
KSTWIN_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Removes a folder. in: its name; it must be empty. ERROR_DIR_NOT_EMPTY when it holds anything,
// ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a drive's root or a read-only folder.
KSTWIN_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);

// --- Attributes --------------------------------------------------------------------------------

// The attributes of a file or folder (in: its name): FILE_ATTRIBUTE_NORMAL when it has none, or
// INVALID_FILE_ATTRIBUTES with the last error set.
KSTWIN_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);

// Sets the attributes of a file or folder. in: its name and the attributes to keep (read-only,
// hidden, system, archive; FILE_ATTRIBUTE_NORMAL clears them; other bits such as directory are
// ignored). FALSE with the last error set on failure.
KSTWIN_API BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// --- Searches ----------------------------------------------------------------------------------

// Starts a search of one folder for names matching a pattern with '*' and '?'. in: the folder and
// the pattern of its entries ("C:\WINDOWS\*.INI"; a pattern without wildcards names one entry).
// out: the first match. Returns a search handle for FindNextFileA and FindClose, or
// INVALID_HANDLE_VALUE with the last error set: ERROR_FILE_NOT_FOUND when nothing matches
// (FindFirstFile documentation), ERROR_PATH_NOT_FOUND when the folder is missing. A folder other
// than a drive's root lists "." and ".." first; the other entries follow in name order. A name
// matches through its long name or its 8.3 alternate name, as on Windows ("*.HTM" finds
// "index.html").
KSTWIN_API HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);

// Continues a search. out: the next match. FALSE with ERROR_NO_MORE_FILES after the last one.
KSTWIN_API BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);

// Ends a search. FALSE with ERROR_INVALID_HANDLE for anything but a search handle.
KSTWIN_API BOOL WINAPI FindClose(HANDLE hFindFile);

// --- Standard folders and full names -----------------------------------------------------------
// Each returns the length copied without the terminator, or, when the buffer is too small, the
// size needed including the terminator (the buffer is left alone); 0 on failure.

// The machine's Windows folder. out: its name ("C:\WINDOWS"), without a trailing backslash.
KSTWIN_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

// The machine's system folder. out: its name, "C:\WINDOWS\SYSTEM" on Windows 95/98 and
// "C:\WINDOWS\SYSTEM32" on NT.
KSTWIN_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);

// The process's current folder. out: its name in Windows form (the host's current folder is the
// truth: "C:\..." inside drive C:, "Z:\..." elsewhere); 0 with the last error set when the host has
// no current folder (it was removed).
KSTWIN_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);

// Changes the process's current folder. in: a folder name, absolute or relative. FALSE with the
// last error set when it is missing (ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its parent
// is missing) or a file (ERROR_DIRECTORY).
KSTWIN_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);

// The machine's folder for temporary files. out: its name, "C:\WINDOWS\TEMP\" with its trailing
// backslash; the folder is created when it is missing.
KSTWIN_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// The full name of a file or folder. in: a name, absolute or relative to the current folder (or the
// current folder of its drive).
// out: the full name, with "." and ".." resolved and the case kept; a trailing backslash is kept.
// *lpFilePart, when given, points at the last component in the buffer, or is NULL when the name
// ends in a backslash. The file need not exist. 0 with ERROR_INVALID_PARAMETER for NULL,
// ERROR_INVALID_NAME for an empty name, ERROR_BAD_PATHNAME for a network name, which this machine
// does not have.
KSTWIN_API DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                                         LPSTR* lpFilePart);

// --- 16-bit-style calls ------------------------------------------------------------------------
// An HFILE is the value of the file's HANDLE, so either kind of call works on either.

// Opens an existing file. in: the name and OF_READ/OF_WRITE/OF_READWRITE with an OF_SHARE_* mode.
// Returns the HFILE, or HFILE_ERROR with the last error set.
KSTWIN_API HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite);

// Creates a file, or empties an existing one, open for reading and writing. in: the name and its
// attributes (0 normal, 1 read-only, 2 hidden, 4 system). Returns the HFILE, or HFILE_ERROR with
// the last error set (a read-only file cannot be emptied).
KSTWIN_API HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute);

// Moves the file pointer by a signed offset from the start (0), the pointer (1) or the end (2).
// Returns the new position, or HFILE_ERROR with the last error set.
KSTWIN_API LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin);

// Reads up to uBytes at the file pointer. Returns the bytes read (0 at the end), or HFILE_ERROR
// with the last error set.
KSTWIN_API UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);

// Writes uBytes at the file pointer; zero bytes cuts the file at the pointer. Returns the bytes
// written, or HFILE_ERROR with the last error set.
KSTWIN_API UINT WINAPI _lwrite(HFILE hFile, LPCCH lpBuffer, UINT uBytes);

// Closes a file. Returns 0, or HFILE_ERROR with ERROR_INVALID_HANDLE for anything that is not an
// open file.
KSTWIN_API HFILE WINAPI _lclose(HFILE hFile);

// Opens, creates, tests, deletes or only names a file. in: the name (or, with OF_REOPEN, the one
// kept in *lpReOpenBuff), the style. out: *lpReOpenBuff with its size, the fixed-disk flag, the
// full name (szPathName) and, on failure, the error (nErrCode). A bare file name is searched for,
// except to create it or to parse it, in the documented order: the program's folder, the current
// folder, the system folder, (NT) the 16-bit system folder, the Windows folder. Returns the HFILE
// (for OF_EXIST the value of the handle that was opened and closed again), 0 for OF_PARSE, 1 for
// OF_DELETE, or HFILE_ERROR with the last error set. Names whose full form does not fit szPathName
// (OFS_MAXPATHNAME with its terminator) fail with ERROR_FILENAME_EXCED_RANGE before anything is
// done. OF_PROMPT, OF_CANCEL and OF_VERIFY are accepted and ignored: no user is asked, no date
// compared.
KSTWIN_API HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);

}  // extern "C"
