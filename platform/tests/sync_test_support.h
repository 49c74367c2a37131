// Helpers of the tests of named objects shared between processes.
#pragma once

#include <unistd.h>

#include <string>

#include "kstwin/types.h"
#include "sync_named.h"

namespace kst::test {

constexpr DWORD kChildWait = 60000;  // milliseconds: a child that takes longer is broken

// True while the host shared memory behind a Windows object name exists.
inline bool SharedMemoryExists(const std::string& windows_name) {
  return access(("/dev/shm" + kst::named::SharedMemoryNameFor(windows_name)).c_str(), F_OK) == 0;
}

// Waits up to kChildWait for a file (a child's marker) to appear; false when it never does.
inline bool AwaitFile(const std::string& path) {
  for (DWORD waited = 0; waited < kChildWait; waited += 5) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(5000);
  }
  return false;
}

}  // namespace kst::test
