// Resources of a module: finding, loading and locking them, and string tables.
// Each module carries a resource table that the build compiles in from its resource script.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"

// Standard resource types (values as publicly documented).
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONTDIR MAKEINTRESOURCEA(7)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEA(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)
#define RT_HTML MAKEINTRESOURCEA(23)

extern "C" {

// Finds resource name (in) of type (in) in module (in; NULL = the program): each an integer id as
// MAKEINTRESOURCE(n), "#n", or a name (matched without regard to case). Takes the language the
// system picks for a neutral request. Returns the resource's handle, or NULL with
// ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, or ERROR_MOD_NOT_FOUND (module is no module).
KSTWIN_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);

// FindResourceA with a language (in): MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) lets the system
// pick as FindResourceA does; any other language must match exactly, else NULL with
// ERROR_RESOURCE_LANG_NOT_FOUND. NOTE: type comes before name here, unlike FindResourceA.
KSTWIN_API HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);

// The handle of a found resource's data (in: module and resource of that module). NULL with
// ERROR_INVALID_HANDLE when resource is not one of module's resources.
KSTWIN_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);

// The address of a loaded resource's data (read-only, valid while its module is loaded); NULL for
// a NULL handle.
KSTWIN_API LPVOID WINAPI LockResource(HGLOBAL loaded_resource);

// The size in bytes of a found resource; 0 with ERROR_INVALID_HANDLE when resource is not one of
// module's resources.
KSTWIN_API DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

// Does nothing: resources stay mapped while their module is loaded. Returns FALSE, which is the
// answer for success (as every 32-bit Windows answers).
KSTWIN_API BOOL WINAPI FreeResource(HGLOBAL loaded_resource);

// Copies string id (in) of module (in; NULL = the program) into buffer (out, size characters),
// converted to the Windows-1252 code page, cut to size - 1 characters and terminated. Returns the
// characters copied; 0 when there is no such string (buffer then holds an empty string).
KSTWIN_API int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);

// LoadStringA without conversion. With size 0, buffer receives a read-only pointer to the string
// in the resource (not terminated) and the result is its length.
KSTWIN_API int WINAPI LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

}  // extern "C"
