// The system version the machine is set to: GetVersion, GetVersionExA.
#include <cstring>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "kstwin/kernel.h"
#include "machine/machine.h"

namespace kst {

namespace {

struct VersionAnswer {
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform;
  const char* service_pack;  // szCSDVersion
  WORD service_pack_major;   // OSVERSIONINFOEXA only
  bool knows_extended_form;  // accepts the 156-byte OSVERSIONINFOEXA
};

// What each system answers on a fresh installation, from the public version tables.
VersionAnswer AnswerFor(SystemVersion version) {
  switch (version) {
    // Windows 95 (first release): 4.0.950. Its updated releases say " B"/" C" in szCSDVersion.
    case SystemVersion::Windows95:
      return {4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, "", 0, false};
    // Windows 98 (first edition): 4.10.1998; " A" marks only the Second Edition (4.10.2222).
    case SystemVersion::Windows98:
      return {4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, "", 0, false};
    // Windows NT 4.0 with its last service pack, the first that knows OSVERSIONINFOEX.
    case SystemVersion::WindowsNT4:
      return {4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6", 6, true};
    case SystemVersion::Windows2000:
      return {5, 0, 2195, VER_PLATFORM_WIN32_NT, "", 0, true};
  }
  return {4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, "", 0, false};
}

VersionAnswer CurrentAnswer() {
  return AnswerFor(Machine::Current().Config().version);
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API DWORD WINAPI GetVersion(void) {
  return kst::host::GuardedCall(DWORD{0}, [&]() -> DWORD {
    const kst::VersionAnswer answer = kst::CurrentAnswer();
    const DWORD low_word = answer.major | (answer.minor << 8);
    if (answer.platform == VER_PLATFORM_WIN32_NT) return low_word | ((answer.build & 0x7FFF) << 16);
    // NOTE: Windows 95 and 98 answer 0xC000 in the high word (bit 31 marks 9x; bit 30 comes with it).
    return low_word | 0xC0000000UL;
  });
}

KSTWIN_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA information) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!information) {
      SetLastError(ERROR_NOACCESS);
      return FALSE;
    }
    const kst::VersionAnswer answer = kst::CurrentAnswer();
    const DWORD size = information->dwOSVersionInfoSize;
    const bool extended = answer.knows_extended_form && size == sizeof(OSVERSIONINFOEXA);
    if (size != sizeof(OSVERSIONINFOA) && !extended) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    information->dwMajorVersion = answer.major;
    information->dwMinorVersion = answer.minor;
    // NOTE: Windows 9x repeats major and minor in the high word of the build number.
    information->dwBuildNumber = answer.platform == VER_PLATFORM_WIN32_NT
                                     ? answer.build
                                     : (answer.major << 24) | (answer.minor << 16) | answer.build;
    information->dwPlatformId = answer.platform;
    std::memset(information->szCSDVersion, 0, sizeof information->szCSDVersion);
    std::strncpy(information->szCSDVersion, answer.service_pack, sizeof information->szCSDVersion - 1);
    if (extended) {
      auto* full = reinterpret_cast<LPOSVERSIONINFOEXA>(information);
      full->wServicePackMajor = answer.service_pack_major;
      full->wServicePackMinor = 0;
      full->wSuiteMask = 0;
      full->wProductType = VER_NT_WORKSTATION;
      full->wReserved = 0;
    }
    return TRUE;
  });
}

}  // extern "C"
