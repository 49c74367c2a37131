// Second process for the tests of named mutexes and file mappings. The parent starts it with
// CreateProcessA; the two meet through the named objects and through marker files in a folder.
//
//   kstwin_child_sync hold-mutex NAME FOLDER      take the mutex, create FOLDER/held, wait for
//                                                 FOLDER/release, release it, exit 0
//   kstwin_child_sync keep-mutex NAME FOLDER      take the mutex, create FOLDER/held, wait until
//                                                 ended by the parent
//   kstwin_child_sync abandon-mutex NAME FOLDER   take the mutex, create FOLDER/held, exit 0
//                                                 without releasing or closing it
//   kstwin_child_sync leave-mutex NAME FOLDER     take the mutex, create FOLDER/held, wait for
//                                                 FOLDER/release, exit 0 without releasing it
//   kstwin_child_sync write-mapping NAME SIZE     write the test pattern over the named mapping
//   kstwin_child_sync keep-mapping NAME FOLDER    create a 4096-byte mapping, create FOLDER/held,
//                                                 wait until ended by the parent
//   kstwin_child_sync leave-mapping NAME          create a 4096-byte mapping, exit 0 without
//                                                 closing it
//
// Exit codes other than 0 name the step that failed (see below).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kstwin/sync.h"

namespace {

enum Failure { kUsage = 2, kOpen = 10, kWait = 11, kRelease = 12, kMap = 13, kMarker = 14, kGaveUp = 15 };

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

bool Touch(const std::string& path) {
  std::ofstream marker(path);
  return static_cast<bool>(marker);
}

// Waits (a minute at most, so a broken test cannot leave this process behind) for a marker.
bool AwaitMarker(const std::string& path) {
  for (int i = 0; i < 60000 / 5; ++i) {
    if (Exists(path)) return true;
    usleep(5000);
  }
  return false;
}

void SleepUntilEnded() {
  for (int i = 0; i < 60000 / 5; ++i) usleep(5000);
  std::exit(kGaveUp);
}

int TakeMutex(const char* name, const std::string& folder, HANDLE& mutex) {
  mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) return kOpen;
  if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return kWait;
  if (!Touch(folder + "/held")) return kMarker;
  return 0;
}

// The byte the pattern has at offset i.
unsigned char PatternByte(size_t i) {
  return static_cast<unsigned char>(i * 7 + 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return kUsage;
  const std::string mode = argv[1];
  const char* name = argv[2];
  HANDLE mutex = nullptr;
  if (mode == "hold-mutex" && argc == 4) {
    if (int failed = TakeMutex(name, argv[3], mutex)) return failed;
    if (!AwaitMarker(std::string(argv[3]) + "/release")) return kMarker;
    if (!ReleaseMutex(mutex)) return kRelease;
    CloseHandle(mutex);
    return 0;
  }
  if (mode == "keep-mutex" && argc == 4) {
    if (int failed = TakeMutex(name, argv[3], mutex)) return failed;
    SleepUntilEnded();
  }
  if (mode == "leave-mutex" && argc == 4) {
    if (int failed = TakeMutex(name, argv[3], mutex)) return failed;
    if (!AwaitMarker(std::string(argv[3]) + "/release")) return kMarker;
    return 0;  // the mutex is still owned by this thread
  }
  if (mode == "abandon-mutex" && argc == 4) {
    if (int failed = TakeMutex(name, argv[3], mutex)) return failed;
    return 0;  // the mutex is still owned by this thread
  }
  if (mode == "write-mapping" && argc == 4) {
    const size_t size = std::strtoul(argv[3], nullptr, 10);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return kOpen;
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size));
    if (!view) return kMap;
    for (size_t i = 0; i < size; ++i) view[i] = PatternByte(i);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return 0;
  }
  if ((mode == "keep-mapping" && argc == 4) || (mode == "leave-mapping" && argc == 3)) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
    if (!mapping || GetLastError() != ERROR_SUCCESS) return kOpen;
    if (mode == "leave-mapping") return 0;
    if (!Touch(std::string(argv[3]) + "/held")) return kMarker;
    SleepUntilEnded();
  }
  return kUsage;
}
