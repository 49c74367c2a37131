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

// Opens or creates a file. Returns its handle, or INVALID_HANDLE_VALUE with the last error set.
// On success the last error is ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the
// file, else 0.
KSTWIN_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Reads up to nNumberOfBytesToRead bytes at the file pointer; *lpNumberOfBytesRead is 0 at the end.
KSTWIN_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

// Writes the bytes at the file pointer, extending the file as needed.
KSTWIN_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// Moves the file pointer. Returns the low part of the new position (the high part goes to
// *lpDistanceToMoveHigh), or INVALID_SET_FILE_POINTER with the last error set.
KSTWIN_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod);

// The file's size: the low part returned, the high part in *lpFileSizeHigh; INVALID_FILE_SIZE on failure.
KSTWIN_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

// Cuts or extends the file at the file pointer.
KSTWIN_API BOOL WINAPI SetEndOfFile(HANDLE hFile);

// Writes the file's buffered data to the disk.
KSTWIN_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);

// --- Names -------------------------------------------------------------------------------------

KSTWIN_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
KSTWIN_API BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
KSTWIN_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
KSTWIN_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
KSTWIN_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);

// --- Attributes --------------------------------------------------------------------------------

// The attributes of a file or folder, or INVALID_FILE_ATTRIBUTES with the last error set.
KSTWIN_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
KSTWIN_API BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// --- Searches ----------------------------------------------------------------------------------

// Starts a search of one folder for names matching a pattern with '*' and '?'. Returns a search
// handle for FindNextFileA and FindClose, or INVALID_HANDLE_VALUE with the last error set.
KSTWIN_API HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
KSTWIN_API BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
KSTWIN_API BOOL WINAPI FindClose(HANDLE hFindFile);

// --- Standard folders and full names -----------------------------------------------------------
// Each returns the length copied without the terminator, or, when the buffer is too small, the
// size needed including the terminator (the buffer is left alone); 0 on failure.

KSTWIN_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
KSTWIN_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
KSTWIN_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
KSTWIN_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
KSTWIN_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
KSTWIN_API DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                                         LPSTR* lpFilePart);

// --- 16-bit-style calls ------------------------------------------------------------------------
// An HFILE is the value of the file's HANDLE, so either kind of call works on either.

KSTWIN_API HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite);
KSTWIN_API HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute);
KSTWIN_API LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin);
KSTWIN_API UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);
KSTWIN_API UINT WINAPI _lwrite(HFILE hFile, LPCCH lpBuffer, UINT uBytes);
KSTWIN_API HFILE WINAPI _lclose(HFILE hFile);
KSTWIN_API HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);

}  // extern "C"
