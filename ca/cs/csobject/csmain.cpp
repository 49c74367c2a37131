// The library's entry point.
#include <windows.h>

// Called with DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH when the library is loaded and freed by
// LoadLibraryA/FreeLibrary (the platform's loader finds it by this name, which its declaration
// exports). The library keeps no per-process state that needs setting up or tearing down here, so
// it does nothing and reports success for every reason. NOTE: a module linked against the library
// by name loads it without this call; nothing depends on it either way.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return TRUE;
}
