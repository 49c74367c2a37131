// TESTMOD2: a module without resources or export table that depends on TESTMOD1, so that a
// question about it must not be answered with TESTMOD1's tables or exports. Its entry point
// records its calls like TESTMOD1's, with the prefix "plain-".
#include <windows.h>

#include <cstdlib>
#include <string>

#define TESTMOD_API __attribute__((visibility("default")))

extern "C" int TestModuleAnswer();

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  const char* events = std::getenv("KST_TESTMOD_EVENTS");
  const std::string how = reserved ? ":start;" : ":null;";
  const std::string event = reason == DLL_PROCESS_ATTACH   ? "plain-attach"
                            : reason == DLL_PROCESS_DETACH ? "plain-detach"
                                                           : "";
  if (!event.empty()) setenv("KST_TESTMOD_EVENTS", ((events ? events : "") + event + how).c_str(), 1);
  return TRUE;
}

extern "C" TESTMOD_API int TestPlainAnswer() {
  return TestModuleAnswer() + 1;
}
