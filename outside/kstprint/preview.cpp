#include "preview.h"

#include <algorithm>
#include <cmath>

#include "resources/ink_model.h"

namespace kstprint {
namespace {

// How the pixels of a dye row (or column) fall on the preview's cells along one axis: pixel p
// covers the cells cell[begin[p]] to cell[begin[p + 1] - 1] by weight (in cell widths).
struct AxisShares {
  std::vector<unsigned> begin;
  std::vector<unsigned> cell;
  std::vector<double> weight;
};

// Pixel p of pixels spans [p, p + 1) x cells / pixels in cell units; the overlaps are exact
// fractions, counted in units of 1 / pixels.
AxisShares ShareAxis(unsigned pixels, unsigned cells) {
  AxisShares shares;
  shares.begin.reserve(pixels + 1);
  for (unsigned p = 0; p < pixels; ++p) {
    shares.begin.push_back(static_cast<unsigned>(shares.cell.size()));
    const uint64_t low = uint64_t{p} * cells, high = uint64_t{p + 1} * cells;
    for (uint64_t c = low / pixels; c < cells && c * pixels < high; ++c) {
      const uint64_t overlap = std::min(high, (c + 1) * pixels) - std::max(low, c * pixels);
      if (overlap == 0) continue;
      shares.cell.push_back(static_cast<unsigned>(c));
      shares.weight.push_back(double(overlap) / pixels);
    }
  }
  shares.begin.push_back(static_cast<unsigned>(shares.cell.size()));
  return shares;
}

}  // namespace

Image MakePreview(const PageResult& page, unsigned width) {
  Image preview;
  if (page.dyes.empty() || page.dyes[0].width == 0) return preview;
  const DyePage& first = page.dyes[0];
  const double inches_x = double(first.width) / first.dye.xResolution;
  const double inches_y = double(first.height) / first.dye.yResolution;
  preview.width = width;
  preview.height = std::max(1u, static_cast<unsigned>(std::lround(width * inches_y / inches_x)));
  const size_t cells = size_t{preview.width} * preview.height;
  std::vector<inkmodel::Light> light(cells);
  std::vector<double> ink(cells), row_ink(preview.width);
  for (const DyePage& dye : page.dyes) {
    if (dye.width == 0 || dye.height == 0) continue;
    // Each dot gives its cells ink by the area it covers in them: a cell under full dots
    // everywhere gets 1, at any ratio of the dye's resolution to the preview's.
    const AxisShares columns = ShareAxis(dye.width, preview.width);
    const AxisShares rows = ShareAxis(dye.height, preview.height);
    std::fill(ink.begin(), ink.end(), 0.0);
    const unsigned top = dye.dye.levels > 2 ? dye.dye.levels - 1u : 1u;
    for (unsigned y = 0; y < dye.height; ++y) {
      bool any_row = false;
      for (unsigned x = 0; x < dye.width; x += 8) {
        uint8_t any = 0;
        for (const auto& plane : dye.bits) any |= plane[y * dye.stride + x / 8];
        if (any == 0) continue;
        if (!any_row) std::fill(row_ink.begin(), row_ink.end(), 0.0);
        any_row = true;
        for (unsigned bit = 0; bit < 8 && x + bit < dye.width; ++bit) {
          if (!(any & (0x80 >> bit))) continue;
          const double value = double(std::min(dye.Level(x + bit, y), top)) / top;
          for (unsigned at = columns.begin[x + bit]; at < columns.begin[x + bit + 1]; ++at)
            row_ink[columns.cell[at]] += value * columns.weight[at];
        }
      }
      if (!any_row) continue;
      for (unsigned at = rows.begin[y]; at < rows.begin[y + 1]; ++at) {
        double* cell_row = ink.data() + size_t{rows.cell[at]} * preview.width;
        for (unsigned c = 0; c < preview.width; ++c) cell_row[c] += row_ink[c] * rows.weight[at];
      }
    }
    for (size_t i = 0; i < cells; ++i)
      if (ink[i] > 0) inkmodel::Cover(light[i], dye.dye.dyeType, std::min(1.0, ink[i]));
  }
  preview.rgb.resize(cells * 3);
  for (size_t i = 0; i < cells; ++i) {
    preview.rgb[3 * i] = static_cast<uint8_t>(std::lround(light[i].r * 255));
    preview.rgb[3 * i + 1] = static_cast<uint8_t>(std::lround(light[i].g * 255));
    preview.rgb[3 * i + 2] = static_cast<uint8_t>(std::lround(light[i].b * 255));
  }
  return preview;
}

}  // namespace kstprint
