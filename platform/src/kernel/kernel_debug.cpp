// OutputDebugStringA: the debugger's text goes to the machine's journal.
#include "host/exception_guard.h"
#include "kstwin/kernel.h"
#include "machine/journal.h"

extern "C" KSTWIN_API VOID WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  kst::host::GuardedVoidCall([&] {
    if (lpOutputString == nullptr) return;
    kst::Journal("debug", "\"text\":" + kst::JsonString(lpOutputString));
  });
}
