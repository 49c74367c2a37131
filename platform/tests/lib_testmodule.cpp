// TESTMOD1: a module with resources of its own, exports with ordinals (res_testmodule.def) and an
// entry point that records its calls in the environment variable KST_TESTMOD_EVENTS, so that a
// test can read them after the module is gone. With KST_TESTMOD_REFUSE set it refuses to attach.
#include <windows.h>

#include <cstdlib>
#include <string>

#define TESTMOD_API __attribute__((visibility("default")))

namespace {

HINSTANCE g_instance = nullptr;

void Record(const std::string& event) {
  const char* events = std::getenv("KST_TESTMOD_EVENTS");
  setenv("KST_TESTMOD_EVENTS", ((events ? events : "") + event + ";").c_str(), 1);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  g_instance = instance;
  const std::string how = reserved ? ":start" : ":null";
  if (reason == DLL_PROCESS_ATTACH) {
    Record("attach" + how);
    return std::getenv("KST_TESTMOD_REFUSE") ? FALSE : TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) Record("detach" + how);
  return TRUE;
}

extern "C" {

TESTMOD_API int TestModuleAnswer() {
  return 1;
}

TESTMOD_API int WINAPI TestModuleStdcall(int tens, int ones) {
  return tens * 10 + ones;
}

TESTMOD_API int TestModuleOrdinalOnly() {
  return 3;
}

TESTMOD_API int TestModuleDecorated() {
  return 5;
}

TESTMOD_API int TestModuleData = 42;

// The handle the entry point was given.
TESTMOD_API HINSTANCE TestModuleInstance() {
  return g_instance;
}

}  // extern "C"
