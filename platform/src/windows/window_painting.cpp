// Device contexts of windows, whether a window is minimised, and the system's metrics.
#include <windows.h>

#include <cstdint>

#include "host/exception_guard.h"
#include "machine/machine.h"
#include "windows/window_internal.h"

using kst::host::GuardedCall;
using kst::windows::FindLocal;
using kst::windows::WindowsLock;

namespace {

// A window's device context stands for the window; the screen's is a value no window has.
HDC ContextOf(HWND window) {
  return window ? reinterpret_cast<HDC>(window) : reinterpret_cast<HDC>(static_cast<uintptr_t>(1));
}

}  // namespace

extern "C" {

KSTWIN_API HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  return GuardedCall(static_cast<HDC>(nullptr), [&]() -> HDC {
    if (!paint) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    RECT client = {};
    if (!GetClientRect(window, &client)) return nullptr;
    ValidateRect(window, nullptr);
    *paint = PAINTSTRUCT{};
    paint->hdc = ContextOf(window);
    paint->fErase = TRUE;
    paint->rcPaint = client;
    return paint->hdc;
  });
}

KSTWIN_API BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*) {
  return TRUE;
}

KSTWIN_API HDC WINAPI GetDC(HWND window) {
  return kst::host::GuardedCall(static_cast<HDC>(nullptr), [&]() -> HDC {
    if (window && !FindLocal(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    return ContextOf(window);
  });
}

KSTWIN_API int WINAPI ReleaseDC(HWND, HDC dc) {
  return dc ? 1 : 0;
}

KSTWIN_API BOOL WINAPI IsIconic(HWND window) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    auto found = FindLocal(window);
    if (!found) return FALSE;
    std::lock_guard guard(WindowsLock());
    return (found->style & WS_MINIMIZE) ? TRUE : FALSE;
  });
}

KSTWIN_API int WINAPI GetSystemMetrics(int index) {
  return kst::host::GuardedCall(0, [&]() -> int {
    switch (index) {
      case SM_CXSCREEN:
        return kst::Machine::Current().Config().screen_width;
      case SM_CYSCREEN:
        return kst::Machine::Current().Config().screen_height;
      case SM_CXICON:
      case SM_CYICON:
        return 32;
      case SM_CXSMICON:
      case SM_CYSMICON:
        return 16;
      default:
        return 0;
    }
  });
}

}  // extern "C"
