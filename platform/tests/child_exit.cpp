// Second process for the tests of a process's end.
//
//   kstwin_child_exit busy-thread   start a thread that makes and destroys windows without end,
//                                   then end the process with ExitProcess(7) while it is at it
//
// The process must end with 7: its thread is stopped before the layer's objects go.
#include <atomic>
#include <string>

#include "kstwin/kernel.h"
#include "kstwin/sync.h"
#include "kstwin/threads.h"
#include "kstwin/windows_messages.h"

namespace {

std::atomic<int> g_rounds{0};

DWORD WINAPI MakeWindows(LPVOID) {
  for (;;) {
    HWND window =
        CreateWindowExA(0, "STATIC", "busy", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (window) DestroyWindow(window);
    ++g_rounds;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "busy-thread") return 2;
  if (!CreateThread(nullptr, 0, MakeWindows, nullptr, 0, nullptr)) return 3;
  for (int waited = 0; g_rounds < 20; ++waited) {
    if (waited == 120000 / 10) return 4;
    Sleep(10);
  }
  ExitProcess(7);
}
