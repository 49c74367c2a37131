// kstprint's picture reader on any bytes, read as a stream as a pipe gives them: a picture it
// accepts has the pixels its size says; anything else is refused with a message naming it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  // A small pixel budget keeps each input cheap: the reader allocates the whole picture first.
  constexpr unsigned long long kMaxPixels = 1 << 18;
  kstprint::Image image;
  std::string error;
  const bool read = kstprint::ReadPictureFrom(file, "input", image, error, kMaxPixels);
  std::fclose(file);
  if (read != error.empty()) std::abort();
  if (read &&
      (image.width == 0 || image.height == 0 || image.rgb.size() != size_t{image.width} * image.height * 3 ||
       uint64_t{image.width} * image.height > kMaxPixels))
    std::abort();
  if (!read && error.compare(0, 6, "input:") != 0) std::abort();
  return 0;
}
