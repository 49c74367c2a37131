// Pictures for kstprint: reading PNG and PPM files, the built-in test page, and writing PNG files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pngfile.h"

namespace kstprint {

// An RGB picture, 8 bits per channel, rows top to bottom.
struct Image {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  const uint8_t* Row(unsigned y) const { return rgb.data() + size_t{y} * width * 3; }
  uint8_t* Row(unsigned y) { return rgb.data() + size_t{y} * width * 3; }
};

// The engine takes rows of at most this many pixels.
constexpr unsigned kMaxWidth = 65535;
constexpr unsigned kMaxHeight = 200000;
// And no more pixels than a 32-bit process can hold with its planes beside them.
constexpr unsigned long long kMaxPixels = 64ULL * 1024 * 1024;

// Reads a PNG or a PPM (P3 or P6) picture, told apart by its first bytes, through one open file
// read front to back, so that a pipe or a device reads as a file does; "-" is the standard input.
// Transparency is laid over white paper; 16-bit channels keep their high byte. False with a
// message naming the file (a folder is said to be one).
[[nodiscard]] bool ReadPicture(const std::string& path, Image& image, std::string& error);
// The same from an open stream (in), which messages call name, with at most max_pixels pixels.
[[nodiscard]] bool ReadPictureFrom(std::FILE* file, const std::string& name, Image& image, std::string& error,
                                   unsigned long long max_pixels = kMaxPixels);

// The test page on letter paper (8.5 x 11 inches) at the given resolution: colour ramps, a gray
// wedge, primaries and secondaries, skin tones, gradients, fine lines and small text-like strokes.
Image MakeTestPage(unsigned x_dpi, unsigned y_dpi);

// PNG files without time stamps, so equal pictures give equal bytes, written whole or not at all: a
// failure leaves any earlier file at path as it was.
// Bit depth 1: rows packed 8 pixels a byte, leftmost in bit 7, 1 is black ink. Bit depth 8: gray.
[[nodiscard]] bool WriteGrayPng(const std::string& path, unsigned width, unsigned height, int bit_depth,
                                const std::vector<const uint8_t*>& rows, std::string& error);
[[nodiscard]] bool WriteRgbPng(const std::string& path, const Image& image, std::string& error);
// The picture as the PNG writer takes it; image must outlive it.
pngfile::Picture RgbPicture(const Image& image, pngfile::ColourSpace space = pngfile::ColourSpace::Untagged);

}  // namespace kstprint
