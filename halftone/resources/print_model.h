// The print model: a page's delivered planes as our own ink model (ink_model.h) says they come out
// on paper. Every dye's dots are laid dot by dot on the finest dye grid of the page (a coarser dye's
// dot repeated over the fine dots it covers), and each fine dot's light is the product of the inks
// whose dots land on it (a multi-level dye's dot by its level's ink), in linear red, green and
// blue, white paper 1. Nothing is averaged before the inks are laid, so dots of different dyes that
// fall on each other (or beside each other) print as they fall.
//
// Used by kstprint's preview (which filters its rows), by the colour tables' calibration and by
// the tests that measure printed patches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ink_model.h"

namespace printmodel {

// One dye's delivered planes, as the engine hands them to its host: one bit plane per level bit
// (bit 0 first), each `height` rows of `stride` bytes, leftmost dot in bit 7; a dot's level is the
// number its bits make (0: no ink). The planes are not copied: they must outlive the model.
struct DyePlanes {
  unsigned dye_type = 0;                        // 0 K-high, 1 K-low, 2 C-high, ... 7 Y-low
  unsigned levels = 2;                          // levels per dot: 2, 3, 4 or 8
  unsigned x_resolution = 0, y_resolution = 0;  // dots per inch
  unsigned width = 0, height = 0;               // dots across, rows
  size_t stride = 0;                            // bytes per row
  std::vector<const uint8_t*> planes;           // level bit 0, 1, 2
};

// The share of a full dot's ink each level of a dye prints, level 0 (none, 0) to the top level (1),
// as the engine's level tables (resources 800-804) give the dye value each level stands for: 3
// levels 0, 128, 255; 4 levels 0, 85, 170, 255 (0, 160, 240, 255 at 600 x 600 dpi); 8 levels in
// sevenths. A dot whose bits make a number above the top level prints the top level.
std::vector<double> LevelInk(unsigned levels, unsigned x_resolution, unsigned y_resolution);

// Dots of the finest grid, [x0, x1) across and [y0, y1) down.
struct Rect {
  unsigned x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class PrintModel {
public:
  PrintModel() = default;
  // Throws std::invalid_argument for a dye without planes, with a resolution of 0, more than 8
  // levels, or more level bits over all dyes than 24.
  explicit PrintModel(std::vector<DyePlanes> dyes);

  // The finest grid: the highest resolution of any dye in each direction, and as many dots and rows
  // as the largest dye covers at it.
  unsigned Width() const { return width_; }
  unsigned Height() const { return height_; }
  unsigned XResolution() const { return x_resolution_; }
  unsigned YResolution() const { return y_resolution_; }
  // The largest dot of any dye, in dots of the finest grid across and down (2 for a 300-dpi dye on
  // a 600-dpi grid).
  double CoarsestDotWidth() const { return coarsest_x_; }
  double CoarsestDotHeight() const { return coarsest_y_; }
  const std::vector<DyePlanes>& Dyes() const { return dyes_; }

  // The rectangle of the finest grid that a rectangle in inches covers (from the page's top left),
  // clipped to the page: dots whose top left corner lies inside.
  Rect Inches(double left, double top, double width, double height) const;

  // The mean light of a rectangle, clipped to the page (paper white for an empty one), and its
  // L*a*b* by inkmodel::ToLab. Exact: the dots of each combination of inks are counted.
  inkmodel::Light MeanLight(const Rect& rect) const;
  inkmodel::Lab MeanLab(const Rect& rect) const { return inkmodel::ToLab(MeanLight(rect)); }

  // The light of every dot of row y of the finest grid: Width() values into light.
  void Row(unsigned y, inkmodel::Light* light) const;

  // The same by combinations, for consumers that go over many rows fast: each dot of row y as the
  // number of its combination of dye levels (Width() values into codes), whose light is
  // CombinationLight()[code]. CombinationLight() is empty when the dyes have more than 16 level
  // bits together; LightOf() gives the light of any code.
  void RowCodes(unsigned y, uint32_t* codes) const;
  // The same codes as bytes, quicker, when the dyes have at most 8 level bits together
  // (CodeBits() <= 8); Width() bytes into codes.
  void RowCodes(unsigned y, uint8_t* codes) const;
  // The same eight dots at a time, quicker still: each(g, eight) for every eight dots of row y
  // (dots 8 g to 8 g + 7; past Width() code 0), eight their byte codes, the leftmost dot's in the
  // lowest byte. Only when CodeBits() <= 8.
  template <class Each>
  void RowCodeGroups(unsigned y, Each each) const {
    const size_t bytes = (size_t{width_} + 7) / 8;
    thread_local std::vector<uint8_t> bits;
    const uint64_t* spread[8];
    const size_t planes = GroupPlanes(y, bits, spread);
    for (size_t g = 0; g < bytes; ++g) {
      uint64_t eight = 0;
      for (size_t q = 0; q < planes; ++q) {
        const uint8_t byte = bits[q * bytes + g];
        if (byte != 0) eight |= spread[q][byte];
      }
      each(g, eight);
    }
  }
  unsigned CodeBits() const { return code_bits_; }

  // Row y of the finest grid as bit planes, one for each level bit of a code (bit 0 first), each
  // (Width() + 7) / 8 bytes, leftmost dot in bit 7, nothing past Width(): CodeBits() planes into
  // bits. When bits holds row `previous` already, the planes of dyes whose row is the same (a
  // coarser dye's) are left as they are.
  void RowPlanes(unsigned y, uint8_t* bits, long previous = -1) const;
  const std::vector<inkmodel::Light>& CombinationLight() const { return combination_light_; }
  // The light of any code RowCodes gives.
  inkmodel::Light LightOf(uint32_t code) const;

private:
  struct Dye {
    unsigned first_bit = 0;  // of its level bits in a code
    unsigned bits = 0;
    unsigned kx = 0, ky = 0;      // fine dots per dye dot across and down, when whole; else 0
    std::vector<double> r, g, b;  // the light through a dot, per level number its bits make
  };
  // Dye d's level bits ORed into the codes of row y, at least for dots [x0, x1).
  void AddDye(size_t d, unsigned y, uint32_t* codes, unsigned x0, unsigned x1) const;
  // RowCodes for dots [x0, x1) of the row (codes holds the whole row).
  void RowCodesIn(unsigned y, unsigned x0, unsigned x1, uint32_t* codes) const;
  // Dye d's level bit p on row y of the finest grid, 8 dots a byte, leftmost in bit 7, nothing past
  // the dye's last dot: (Width() + 7) / 8 bytes into bits.
  void FineBits(size_t d, unsigned p, unsigned y, uint8_t* bits) const;
  unsigned DyeRow(size_t d, unsigned y) const;  // the dye's row under row y of the finest grid
  // Every level bit's FineBits into bits, one after the other, and its spread table; the count.
  size_t GroupPlanes(unsigned y, std::vector<uint8_t>& bits, const uint64_t** spread) const;

  std::vector<DyePlanes> dyes_;
  std::vector<Dye> layout_;
  unsigned width_ = 0, height_ = 0, x_resolution_ = 0, y_resolution_ = 0;
  double coarsest_x_ = 1, coarsest_y_ = 1;
  unsigned code_bits_ = 0;
  std::vector<inkmodel::Light> combination_light_;
};

}  // namespace printmodel
