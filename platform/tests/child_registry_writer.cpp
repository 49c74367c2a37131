// Second process for the registry tests, on the machine in KST_MACHINE:
//   kstwin_child_registry_writer write TAG COUNT
//     writes COUNT values named "<TAG> <n>" under HKLM\SOFTWARE\Concurrent, one call per value,
//     each through a freshly opened key. Exit 0 when every call succeeded.
//   kstwin_child_registry_writer set PATH NAME NUMBER
//     writes the REG_DWORD NAME = NUMBER under HKLM\PATH, creating the key. Exit 0 on success.
//   kstwin_child_registry_writer recreate PATH
//     deletes HKLM\PATH with its subkeys and creates it again with "v" = "new". Exit 0 on success.
//   kstwin_child_registry_writer diskfull SIZE LIMIT
//     with the host's file size limit at LIMIT bytes (SIGXFSZ ignored, so writing fails as on a
//     full disk) writes a SIZE-byte value "big" under HKLM\SOFTWARE\Full, then lifts the limit
//     and writes "small". Exit 0 when the first write failed with ERROR_REGISTRY_IO_FAILED, the
//     second succeeded, and "big" is not there.
//   kstwin_child_registry_writer churn SIZE
//     writes the SIZE-byte REG_BINARY "big" under HKLM\SOFTWARE\Churn again and again, all of its
//     bytes 'a' and 'b' by turns, until it is killed. Exit 1 when a write fails.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kstwin/registry.h"

namespace {

int Fail(const char* what, LONG result) {
  std::fprintf(stderr, "child: %s answered %ld\n", what, static_cast<long>(result));
  return 1;
}

int WriteMany(const std::string& tag, long count) {
  for (long n = 0; n < count; ++n) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Concurrent", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return Fail("RegCreateKeyExA", result);
    const std::string name = tag + " " + std::to_string(n);
    const DWORD data = static_cast<DWORD>(n);
    result =
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return Fail("RegSetValueExA", result);
  }
  return 0;
}

int SetNumber(const char* path, const char* name, DWORD number) {
  HKEY key = nullptr;
  if (const LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key); result != ERROR_SUCCESS) {
    return Fail("RegCreateKeyA", result);
  }
  const LONG result =
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 0 : Fail("RegSetValueExA", result);
}

int Recreate(const char* path) {
  if (const DWORD result = SHDeleteKeyA(HKEY_LOCAL_MACHINE, path); result != ERROR_SUCCESS) {
    return Fail("SHDeleteKeyA", static_cast<LONG>(result));
  }
  HKEY key = nullptr;
  if (const LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key); result != ERROR_SUCCESS) {
    return Fail("RegCreateKeyA", result);
  }
  const BYTE data[] = "new";
  const LONG result = RegSetValueExA(key, "v", 0, REG_SZ, data, sizeof data);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 0 : Fail("RegSetValueExA", result);
}

int DiskFull(long size, long limit) {
  HKEY key = nullptr;
  if (const LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Full", &key);
      result != ERROR_SUCCESS) {
    return Fail("RegCreateKeyA", result);
  }
  signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = static_cast<rlim_t>(limit);
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string big(static_cast<size_t>(size), 'x');
  const LONG failed = RegSetValueExA(key, "big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()),
                                     static_cast<DWORD>(big.size()));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  if (failed != ERROR_REGISTRY_IO_FAILED) return Fail("RegSetValueExA beyond the limit", failed);
  const BYTE data[] = "fits";
  const LONG written = RegSetValueExA(key, "small", 0, REG_SZ, data, sizeof data);
  if (written != ERROR_SUCCESS) return Fail("RegSetValueExA after the limit was lifted", written);
  const LONG query = RegQueryValueExA(key, "big", nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return query == ERROR_FILE_NOT_FOUND ? 0 : Fail("RegQueryValueExA of the failed value", query);
}

int Churn(long size) {
  HKEY key = nullptr;
  if (const LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Churn", &key);
      result != ERROR_SUCCESS) {
    return Fail("RegCreateKeyA", result);
  }
  for (char fill = 'a';; fill = fill == 'a' ? 'b' : 'a') {
    const std::string big(static_cast<size_t>(size), fill);
    const LONG result = RegSetValueExA(key, "big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()),
                                       static_cast<DWORD>(big.size()));
    if (result != ERROR_SUCCESS) return Fail("RegSetValueExA", result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 4) return WriteMany(argv[2], std::strtol(argv[3], nullptr, 10));
  if (mode == "set" && argc == 5) return SetNumber(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
  if (mode == "recreate" && argc == 3) return Recreate(argv[2]);
  if (mode == "diskfull" && argc == 4) {
    return DiskFull(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
  }
  if (mode == "churn" && argc == 3) return Churn(std::strtol(argv[2], nullptr, 10));
  std::fprintf(stderr,
               "usage: %s write TAG COUNT | set PATH NAME NUMBER | recreate PATH | diskfull SIZE LIMIT | "
               "churn SIZE\n",
               argv[0]);
  return 2;
}
