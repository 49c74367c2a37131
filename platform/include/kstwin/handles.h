// Kernel handles: closing them and waiting on them, whatever object they stand for.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_FAILED 0xFFFFFFFF
#define STATUS_WAIT_0 0x00000000L

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

extern "C" {

// Closes a handle of any kind of kernel object. FALSE with ERROR_INVALID_HANDLE when it is not open.
KSTWIN_API BOOL WINAPI CloseHandle(HANDLE object);

// Waits for one object: WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner died), WAIT_TIMEOUT,
// or WAIT_FAILED with the last error set.
KSTWIN_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Another handle of the same object in this process (other processes are not supported).
// Result: TRUE; FALSE with the last error set.
KSTWIN_API BOOL WINAPI DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process,
                                       LPHANDLE target, DWORD access, BOOL inherit, DWORD options);
}
