// A module that binds to KSTC9502 exactly as the halftoning library does: these ten functions and
// nothing else. The export test reads which of the library's symbols this program needs; run on
// its own it exercises each import once and exits with 0 when all of them answered as expected.
#include <cstdio>

#include "kstc9502.h"

int main() {
  int failures = 0;
  CSMemObject* object = nullptr;
  if (CSAllocMemory(64, CSAlign_None, &object, nullptr) != 0) ++failures;
  unsigned char* data = nullptr;
  if (CSLockMemory(object, &data) != 0 || data == nullptr) ++failures;
  if (data != nullptr) {
    CSZeroMemory(data, 64);
    const char text[] = "band";
    CSCopyMemory(text, data, sizeof text);
    char line[32];
    if (CSSprintf(line, "%s %d", reinterpret_cast<const char*>(data), 7) != 6) ++failures;
    iChar converted[32];
    CSChar2iChar(converted, line);
  }
  if (CSValidMemory(object) != 0) ++failures;
  if (CSUnlockMemory(object) != 0) ++failures;
  if (CSDisposeMemory(object) != 0) ++failures;
  if (CSGetOSVersion() == CSOS_Unknown) ++failures;
  if (failures != 0) std::fprintf(stderr, "import probe: %d calls answered unexpectedly\n", failures);
  return failures == 0 ? 0 : 1;
}
