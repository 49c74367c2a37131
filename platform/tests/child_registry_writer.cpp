// Second process for the registry tests: writes count values named "<tag> <n>" under
// HKLM\SOFTWARE\Concurrent of the machine in KST_MACHINE, one call per value, each through a
// freshly opened key. Exit code 0 when every call succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kstwin/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TAG COUNT\n", argv[0]);
    return 2;
  }
  const std::string tag = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long n = 0; n < count; ++n) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Concurrent", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
      std::fprintf(stderr, "%s: RegCreateKeyExA failed with %ld\n", tag.c_str(), static_cast<long>(result));
      return 1;
    }
    const std::string name = tag + " " + std::to_string(n);
    const DWORD data = static_cast<DWORD>(n);
    result =
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
      std::fprintf(stderr, "%s: RegSetValueExA failed with %ld\n", tag.c_str(), static_cast<long>(result));
      return 1;
    }
  }
  return 0;
}
