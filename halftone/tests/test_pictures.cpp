#include "test_pictures.h"

#include <algorithm>
#include <cstdint>

namespace httest {

kstprint::Image PhotoPicture(unsigned width, unsigned height) {
  kstprint::Image image;
  image.width = width;
  image.height = height;
  image.rgb.assign(size_t{width} * height * 3, 255);
  uint32_t noise = 12345;
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* row = image.Row(y);
    const bool white_rows = y >= height * 35 / 100 && y < height * 42 / 100;
    for (unsigned x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      if (white_rows || x < width / 10 || x + 7 >= width) continue;
      const int u = static_cast<int>(x * 255 / (width - 1));
      const int v = static_cast<int>(y * 255 / (height - 1));
      int r = u, g = v, b = 255 - (u + v) / 2;
      // The oval: distance squared from its centre, 0 to 255 inside.
      const long dx =
          (static_cast<long>(x) - static_cast<long>(width * 6 / 10)) * 255 / static_cast<long>(width / 5);
      const long dy = (static_cast<long>(y) - static_cast<long>(height * 45 / 100)) * 255 /
                      static_cast<long>(height * 3 / 10);
      const long d = (dx * dx + dy * dy) / 255;
      if (d < 255) {
        r = 232 - static_cast<int>(d / 8), g = 182 - static_cast<int>(d / 5),
        b = 150 - static_cast<int>(d / 4);
      }
      if (y >= height * 2 / 3) {
        const int jitter = static_cast<int>((noise >> 24) % 41) - 20;
        r += jitter, g += jitter / 2, b -= jitter;
      }
      if (x >= width * 15 / 100 && x < width * 30 / 100 && y >= height * 60 / 100 && y < height * 80 / 100)
        r = 20, g = 30, b = 200;
      if (x >= width / 2 && x < width / 2 + 3) r = g = b = 0;
      if (y % 29 == 0) r = g = b = 40;                               // fine dark lines
      if (x >= width * 85 / 100 && y < height / 5) r = g = b = 253;  // nearly white: still ink
      row[3 * x] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    }
  }
  return image;
}

}  // namespace httest
