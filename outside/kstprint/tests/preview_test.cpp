// The preview against the planes it shows: flat patches stay flat and keep the planes' coverage
// whatever the ratio of the preview's width to each dye's resolution.
#include "preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "resources/ink_model.h"

namespace kstprint {
namespace {

// A page of one two-level dye, width x height dots: dot at (x, y) when (x + 3 y) mod 8 is below
// eighths, so every row and every column carries eighths / 8 of full ink.
DyePage FlatDye(DWORD type, WORD resolution, unsigned width, unsigned height, unsigned eighths) {
  DyePage dye;
  dye.dye = DyeDescriptor{type, 2, resolution, resolution, 0};
  dye.width = width;
  dye.height = height;
  dye.stride = (width + 7) / 8;
  dye.bits.assign(1, std::vector<uint8_t>(dye.stride * height));
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      if ((x + 3 * y) % 8 < eighths)
        dye.bits[0][y * dye.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return dye;
}

TEST(KstprintPreview, AFlatPatchPreviewsFlatAtThePlanesCoverage) {
  struct Case {
    int number;
    DWORD type;
    WORD resolution;
    unsigned pixels;  // the dye's dots across, a quarter of them down
    unsigned eighths;
  };
  // Black at 600 and cyan at 300 dpi over the same 1.7 inches, as the main job prints them.
  const Case dyes[] = {{1, 0, 600, 1024, 3}, {2, 2, 300, 512, 5}, {3, 4, 600, 1024, 1}};
  // Above, below, at and at non-whole ratios to 512 and 1024 dots.
  const unsigned widths[] = {300, 512, 700, 850, 1024, 1500, 2048};
  for (const Case& test : dyes) {
    PageResult page;
    page.dyes.push_back(FlatDye(test.type, test.resolution, test.pixels, test.pixels / 4, test.eighths));
    const double coverage = page.dyes[0].Coverage();
    ASSERT_DOUBLE_EQ(coverage, test.eighths / 8.0);
    // The channel the ink absorbs most tells its coverage.
    const inkmodel::Transmission ink = inkmodel::InkOfDyeType(test.type);
    const int channel = test.type == 4 ? 1 : 0;
    const double absorbed = 1 - (channel == 0 ? ink.r : ink.g) / double(inkmodel::kPerMille);
    for (unsigned width : widths) {
      const Image preview = MakePreview(page, width);
      ASSERT_EQ(preview.width, width);
      std::vector<double> columns(width);
      double total = 0;
      for (unsigned y = 0; y < preview.height; ++y)
        for (unsigned x = 0; x < width; ++x) {
          const double value = preview.rgb[3 * (size_t{y} * width + x) + channel];
          columns[x] += value / preview.height;
          total += value;
        }
      const double mean = total / (double(width) * preview.height);
      EXPECT_NEAR((1 - mean / 255) / absorbed, coverage, 0.01)
          << "dye " << test.number << ", width " << width;
      const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
      EXPECT_LE(*high - *low, 4.0) << "dye " << test.number << ", width " << width << ": columns " << *low
                                   << " to " << *high;
    }
  }
}

// Inks of several dyes fall on each other by the shared ink model; no dot is lost at the edges.
TEST(KstprintPreview, FullInkFillsEveryCell) {
  PageResult page;
  page.dyes.push_back(FlatDye(2, 300, 512, 384, 8));
  page.dyes.push_back(FlatDye(6, 300, 512, 384, 8));
  const Image preview = MakePreview(page, 850);
  inkmodel::Light green;
  inkmodel::Cover(green, 2, 1);
  inkmodel::Cover(green, 6, 1);
  for (size_t i = 0; i < size_t{preview.width} * preview.height; ++i) {
    ASSERT_EQ(preview.rgb[3 * i], std::lround(green.r * 255)) << i;
    ASSERT_EQ(preview.rgb[3 * i + 1], std::lround(green.g * 255)) << i;
    ASSERT_EQ(preview.rgb[3 * i + 2], std::lround(green.b * 255)) << i;
  }
}

// Dyes whose dots fall on whole cells are counted and folded by their own road; the same dots
// given as a dye of two planes (the second empty) take the road of every other dye, and both
// must give the same bytes: noise, solid ink, paper and a ramp, at whole ratios of 6 and 3.
TEST(KstprintPreview, WholeCellDyesPreviewAsAnyOtherDyes) {
  uint32_t noise = 2024;
  const auto dots = [&noise](DWORD type, WORD resolution, unsigned width, unsigned height) {
    DyePage dye = FlatDye(type, resolution, width, height, 0);
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const unsigned band = y * 4 / height;  // noise, solid, paper, a ramp across
        const bool ink = band == 0   ? (noise >> 24) < 90
                         : band == 1 ? true
                         : band == 2 ? false
                                     : x * 256 / width > (noise >> 24);
        if (ink) dye.bits[0][y * dye.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    return dye;
  };
  PageResult whole;
  whole.dyes.push_back(dots(0, 600, 1020, 660));
  whole.dyes.push_back(dots(2, 300, 510, 330));
  whole.dyes.push_back(dots(4, 600, 1020, 660));
  PageResult planes = whole;
  for (DyePage& dye : planes.dyes) dye.bits.emplace_back(dye.bits[0].size(), 0);
  const Image fast = MakePreview(whole, 170), plain = MakePreview(planes, 170);
  ASSERT_EQ(fast.height, 110u);
  ASSERT_EQ(plain.rgb.size(), fast.rgb.size());
  for (size_t i = 0; i < fast.rgb.size(); ++i)
    ASSERT_EQ(fast.rgb[i], plain.rgb[i]) << "byte " << i << " of cell " << i / 3;
}

}  // namespace
}  // namespace kstprint
