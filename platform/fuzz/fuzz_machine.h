// What the fuzz targets share: a machine of the process's own, so that runs side by side and the
// user's machine never meet.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kst::fuzz {

// Points KST_MACHINE at <folder>/machine, the layer making the machine on first use, in a fresh
// temporary folder named after stem ("kst-<stem>-XXXXXX" in TMPDIR, else in /dev/shm when it can
// be written, else in /tmp), removed again when the process exits; returns the folder. Aborts
// when the folder cannot be made. Call it from LLVMFuzzerInitialize.
// NOTE: a machine in memory: each input's file writes otherwise wait for the disk (every
// replacement of a file is synced), which made the profile target wait half its time.
inline std::string UseFreshMachine(const char* stem) {
  const char* tmp = getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
  static std::string folder;
  folder = base + "/kst-" + stem + "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a temporary folder for the machine\n", stem);
    std::abort();
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  setenv("KST_MACHINE", (folder + "/machine").c_str(), 1);
  return folder;
}

}  // namespace kst::fuzz
