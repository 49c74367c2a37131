// Libraries and modules: loading, freeing, entry points, module handles and names.
// Modules are shared objects of the host: "NAME.DLL" is found as "NAME.so" (or as named) by the
// Windows search order, and an HMODULE is the address at which the module is mapped.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"

// LoadLibraryExA flags (values as publicly documented).
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

// Reasons a module's entry point is called with.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

extern "C" {

// A module's entry point, when the module defines one. Declared here so that a module's definition
// gets C linkage and is exported, as the loader looks it up by this name. It is called with
// DLL_PROCESS_ATTACH when the module is loaded (reserved NULL for LoadLibrary, non-NULL at program
// start) and with DLL_PROCESS_DETACH when FreeLibrary unloads it. FALSE from the attach call makes
// LoadLibrary fail with ERROR_DLL_INIT_FAILED.
// NOTE: thread attach and detach calls are not made, and no detach call is made at process exit.
KSTWIN_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Loads the module file_name (in) by the Windows search order. Returns its handle, or NULL with
// ERROR_MOD_NOT_FOUND (no such file, or a module it needs is missing), ERROR_PROC_NOT_FOUND (a
// symbol it needs is missing), ERROR_BAD_EXE_FORMAT (not a module of this machine) or
// ERROR_DLL_INIT_FAILED (its entry point refused).
KSTWIN_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name);

// LoadLibraryA with flags (in): 0, LOAD_WITH_ALTERED_SEARCH_PATH, LOAD_LIBRARY_AS_DATAFILE (only
// the resources can be used; GetProcAddress and GetModuleFileNameA refuse the handle). file (in)
// must be NULL. Other flags: NULL with ERROR_INVALID_PARAMETER.
KSTWIN_API HMODULE WINAPI LoadLibraryExA(LPCSTR file_name, HANDLE file, DWORD flags);

// Gives back one load of module (in); the last one unloads it. FALSE with ERROR_MOD_NOT_FOUND when
// module is no module of this process.
KSTWIN_API BOOL WINAPI FreeLibrary(HMODULE module);

// The address of the export procedure_name (in) of module (in; NULL = the program): a name, or an
// ordinal as MAKEINTRESOURCE(n) when the module has an ordinal table. A decorated stdcall name
// ("name@8" or "_name@8") binds the plain symbol. NULL with ERROR_PROC_NOT_FOUND when missing,
// ERROR_MOD_NOT_FOUND when module is no loaded module.
KSTWIN_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procedure_name);

// The handle of the loaded module module_name (in; NULL = the program), without loading anything or
// counting a load. A bare name is matched against each image's file name, a name with a folder
// against its full Windows path. NULL with ERROR_MOD_NOT_FOUND when no such module is loaded.
KSTWIN_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name);

// Writes the full Windows path of module's file (in; NULL = the program) into file_name (out,
// size characters). Returns the characters copied without the terminator; 0 with
// ERROR_MOD_NOT_FOUND for a handle that is no loaded module.
KSTWIN_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);

}  // extern "C"
