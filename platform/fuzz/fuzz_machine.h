// What the fuzz targets share: a machine of the process's own, so that runs side by side and the
// user's machine never meet.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>

namespace kst::fuzz {

// Points KST_MACHINE at <folder>/machine, the layer making the machine on first use, in a fresh
// temporary folder named after stem ("kst-<stem>-XXXXXX" in TMPDIR or /tmp); returns the folder.
// Aborts when the folder cannot be made. Call it from LLVMFuzzerInitialize.
inline std::string UseFreshMachine(const char* stem) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kst-" + stem + "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a temporary folder for the machine\n", stem);
    std::abort();
  }
  setenv("KST_MACHINE", (folder + "/machine").c_str(), 1);
  return folder;
}

}  // namespace kst::fuzz
