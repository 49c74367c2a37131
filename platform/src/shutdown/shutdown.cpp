// ExitWindowsEx: the request to end the session goes to the journal; the machine tool's
// "restart" is the start that follows.
#include <cstdio>
#include <string>

#include "host/exception_guard.h"
#include "kstwin/shutdown.h"
#include "machine/journal.h"

extern "C" {

// ExitWindowsEx: see kstwin/shutdown.h.
// NOTE: Windows NT also wants the caller's shutdown privilege for a restart or shutdown; the
// layer has no privileges, so every system answers as Windows 95/98 do.
KSTWIN_API BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReserved) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    constexpr UINT kKnown = EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE | EWX_POWEROFF | EWX_FORCEIFHUNG;
    if ((uFlags & ~kKnown) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const char* kind = (uFlags & EWX_REBOOT) != 0                      ? "reboot"
                       : (uFlags & (EWX_SHUTDOWN | EWX_POWEROFF)) != 0 ? "shutdown"
                                                                       : "logoff";
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08X", uFlags);
    kst::Journal(kind, "\"call\":\"ExitWindowsEx\",\"flags\":\"" + std::string(flags) + "\",\"force\":" +
                           ((uFlags & (EWX_FORCE | EWX_FORCEIFHUNG)) != 0 ? "true" : "false"));
    return TRUE;
  });
}

}  // extern "C"
