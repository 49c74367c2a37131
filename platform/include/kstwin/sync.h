// Mutexes and file mappings: named ones are shared by every process of the machine.
// WaitForSingleObject and CloseHandle (kstwin/handles.h) work on both.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/handles.h"
#include "kstwin/types.h"

// --- Access rights (the standard ones are in kstwin/types.h) ------------------------------------

#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)

// --- Page protection of a mapping ---------------------------------------------------------------

#ifndef PAGE_NOACCESS
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
#endif

#define SEC_IMAGE 0x01000000
#define SEC_RESERVE 0x04000000
#define SEC_COMMIT 0x08000000
#define SEC_NOCACHE 0x10000000

// --- Access to a mapping and its views ----------------------------------------------------------

#define SECTION_QUERY 0x0001
#define SECTION_MAP_WRITE 0x0002
#define SECTION_MAP_READ 0x0004
#define SECTION_MAP_EXECUTE 0x0008
#define SECTION_EXTEND_SIZE 0x0010
#define SECTION_ALL_ACCESS 0x000F001F

#define FILE_MAP_COPY SECTION_QUERY
#define FILE_MAP_WRITE SECTION_MAP_WRITE
#define FILE_MAP_READ SECTION_MAP_READ
#define FILE_MAP_ALL_ACCESS SECTION_ALL_ACCESS

extern "C" {

// --- Mutexes ------------------------------------------------------------------------------------
// A mutex is owned by one thread at a time; its owner may wait on it again (each wait needs one
// ReleaseMutex). When the owner thread or its process ends while owning it, the mutex is
// abandoned: the next waiter becomes the owner and its wait answers WAIT_ABANDONED.
// Names are case-sensitive, at most MAX_PATH characters, without backslashes; mutexes and file
// mappings share one namespace per machine. A named object lives while any process holds a
// handle to it.

// Creates a mutex, or opens the existing one of that name.
// in attributes: ignored (no security on this system); may be NULL.
// in initial_owner: TRUE gives the calling thread ownership of a mutex this call creates.
// in name: NULL or "" for a mutex without a name.
// Result: the handle; last error 0 when the mutex is new, ERROR_ALREADY_EXISTS when a named mutex
// existed (initial_owner is then ignored). NULL with ERROR_INVALID_HANDLE when the name belongs
// to a file mapping, ERROR_FILENAME_EXCED_RANGE for a name that is too long,
// ERROR_PATH_NOT_FOUND for a name with a backslash.
KSTWIN_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);

// Opens an existing named mutex. desired_access and inherit are accepted and not checked (as on
// Windows 95/98, which has no object security).
// Result: the handle; NULL with ERROR_FILE_NOT_FOUND when no object has the name,
// ERROR_INVALID_HANDLE when the name belongs to a file mapping, ERROR_INVALID_PARAMETER for a
// NULL name.
KSTWIN_API HANDLE WINAPI OpenMutexA(DWORD desired_access, BOOL inherit, LPCSTR name);

// Gives up one level of the calling thread's ownership; the mutex is free when every wait of
// the owner has been released.
// Result: TRUE; FALSE with ERROR_NOT_OWNER when the calling thread does not own it,
// ERROR_INVALID_HANDLE for a handle that is not a mutex.
KSTWIN_API BOOL WINAPI ReleaseMutex(HANDLE mutex);

// --- File mappings ------------------------------------------------------------------------------

// Creates a file mapping, or opens the existing one of that name.
// in file: INVALID_HANDLE_VALUE for memory backed by the paging file.
// in protection: PAGE_READONLY, PAGE_READWRITE or PAGE_WRITECOPY (their PAGE_EXECUTE_ forms
//   count as these), optionally with SEC_COMMIT, SEC_RESERVE or SEC_NOCACHE (memory is always
//   committed: a full host fails the creation, never a later access).
// in maximum_size_high, maximum_size_low: the size; must not be 0 for paging-file memory.
// in name: NULL for a mapping without a name.
// Result: the handle; last error 0 when the mapping is new, ERROR_ALREADY_EXISTS when a named
// mapping existed (it keeps its size). NULL with ERROR_INVALID_PARAMETER for a size of 0 or an
// unknown protection, ERROR_NOT_ENOUGH_MEMORY for a size this process cannot hold,
// ERROR_INVALID_HANDLE when the name belongs to a mutex or the file handle is not a file.
KSTWIN_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protection,
                                            DWORD maximum_size_high, DWORD maximum_size_low, LPCSTR name);

// Opens an existing named mapping. desired_access: FILE_MAP_READ, FILE_MAP_WRITE,
// FILE_MAP_ALL_ACCESS or FILE_MAP_COPY; views of this handle may not ask for more.
// Result: the handle; NULL with ERROR_FILE_NOT_FOUND when no object has the name,
// ERROR_INVALID_HANDLE when it belongs to a mutex, ERROR_INVALID_PARAMETER for a NULL name.
KSTWIN_API HANDLE WINAPI OpenFileMappingA(DWORD desired_access, BOOL inherit, LPCSTR name);

// Maps a view of a mapping into the process. desired_access: FILE_MAP_READ (read-only view),
// FILE_MAP_WRITE or FILE_MAP_ALL_ACCESS (read-write), FILE_MAP_COPY (private copy on write).
// in offset_high, offset_low: where the view begins, a multiple of 64 KB.
// in bytes: the view's length; 0 maps from the offset to the end of the mapping.
// The view keeps the mapping's memory after its handles are closed (NOTE: as on Windows NT, the
// name goes with the last handle: a later CreateFileMappingA of the name makes a new mapping).
// Result: the view's base address; NULL with ERROR_INVALID_HANDLE for a handle that is not a
// mapping, ERROR_INVALID_PARAMETER for an access without FILE_MAP_READ, FILE_MAP_WRITE or
// FILE_MAP_COPY, ERROR_ACCESS_DENIED when the handle does not allow the access or the view
// reaches past the mapping, ERROR_MAPPED_ALIGNMENT for an offset that is not a multiple of 64 KB.
KSTWIN_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high,
                                       DWORD offset_low, SIZE_T bytes);

// Unmaps a view. in base: the address MapViewOfFile answered.
// Result: TRUE; FALSE with ERROR_INVALID_ADDRESS for an address that is not a view's base.
KSTWIN_API BOOL WINAPI UnmapViewOfFile(LPCVOID base);

}  // extern "C"
