#include "print_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace printmodel {
namespace {

// The eight dots of a byte, leftmost (bit 7) first, as 0 or 1.
constexpr auto kSpread = [] {
  std::array<std::array<uint32_t, 8>, 256> spread{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned j = 0; j < 8; ++j) spread[b][j] = (b >> (7 - j)) & 1u;
  return spread;
}();

// A byte's eight dots as eight bytes (the leftmost first), each 1 << bit for a dot with ink.
constexpr auto kSpreadBytes = [] {
  std::array<std::array<uint64_t, 256>, 8> spread{};
  for (unsigned bit = 0; bit < 8; ++bit)
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned j = 0; j < 8; ++j)
        if (b & (0x80u >> j)) spread[bit][b] |= uint64_t{1u << bit} << (8 * j);
  return spread;
}();

// A byte's eight dots each twice, as 16 bits, the leftmost first.
constexpr auto kDoubled = [] {
  std::array<uint16_t, 256> doubled{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned j = 0; j < 8; ++j)
      if (b & (0x80u >> j)) doubled[b] |= static_cast<uint16_t>(0xC000u >> (2 * j));
  return doubled;
}();

// Fine dots per dye dot when the grids' resolutions divide; 0 when they do not.
unsigned WholeRatio(unsigned fine, unsigned dye) {
  return fine % dye == 0 ? fine / dye : 0;
}

}  // namespace

std::vector<double> LevelInk(unsigned levels, unsigned x_resolution, unsigned y_resolution) {
  // The dye values of the level tables (halftone/resources/generator/level_tables.cpp, the tables
  // the engine picks in httables.cpp LevelTableFor), over 255.
  std::vector<int> values;
  switch (levels) {
    case 3:
      values = {0, 128, 255};
      break;
    case 4:
      values = x_resolution == 600 && y_resolution == 600 ? std::vector<int>{0, 160, 240, 255}
                                                          : std::vector<int>{0, 85, 170, 255};
      break;
    case 8:
      values = {0, 36, 73, 109, 146, 182, 219, 255};
      break;
    default:
      values.clear();
      for (unsigned level = 0; level < std::max(levels, 2u); ++level)
        values.push_back(static_cast<int>(255 * level / (std::max(levels, 2u) - 1)));
      break;
  }
  std::vector<double> ink;
  for (int value : values) ink.push_back(value / 255.0);
  return ink;
}

PrintModel::PrintModel(std::vector<DyePlanes> dyes) : dyes_(std::move(dyes)) {
  for (const DyePlanes& dye : dyes_) {
    if (dye.x_resolution == 0 || dye.y_resolution == 0)
      throw std::invalid_argument("print model: a dye with a resolution of 0");
    if (dye.levels > 8) throw std::invalid_argument("print model: a dye of more than 8 levels");
    if (dye.width > 0 && dye.height > 0 && dye.planes.empty())
      throw std::invalid_argument("print model: a dye without planes");
    x_resolution_ = std::max(x_resolution_, dye.x_resolution);
    y_resolution_ = std::max(y_resolution_, dye.y_resolution);
  }
  unsigned bits = 0;
  for (const DyePlanes& dye : dyes_) {
    Dye layout;
    layout.first_bit = bits;
    layout.bits = static_cast<unsigned>(dye.planes.size());
    bits += layout.bits;
    if (bits > 24) throw std::invalid_argument("print model: more than 24 level bits over all dyes");
    layout.kx = WholeRatio(x_resolution_, dye.x_resolution);
    layout.ky = WholeRatio(y_resolution_, dye.y_resolution);
    const double across = double(x_resolution_) / dye.x_resolution,
                 down = double(y_resolution_) / dye.y_resolution;
    coarsest_x_ = std::max(coarsest_x_, across);
    coarsest_y_ = std::max(coarsest_y_, down);
    width_ = std::max(width_, static_cast<unsigned>(std::ceil(dye.width * across - 1e-9)));
    height_ = std::max(height_, static_cast<unsigned>(std::ceil(dye.height * down - 1e-9)));
    // The light through one dot of each level number its bits can make.
    const std::vector<double> ink = LevelInk(dye.levels, dye.x_resolution, dye.y_resolution);
    const inkmodel::Transmission full = inkmodel::InkOfDyeType(dye.dye_type);
    const auto through = [](double share, int transmission) {
      return 1 - share * (inkmodel::kPerMille - transmission) / inkmodel::kPerMille;
    };
    for (unsigned number = 0; number < (1u << layout.bits); ++number) {
      const double share = ink[std::min<size_t>(number, ink.size() - 1)];
      layout.r.push_back(through(share, full.r));
      layout.g.push_back(through(share, full.g));
      layout.b.push_back(through(share, full.b));
    }
    layout_.push_back(std::move(layout));
  }
  code_bits_ = bits;
  if (code_bits_ <= 16) {
    combination_light_.resize(size_t{1} << code_bits_);
    for (uint32_t code = 0; code < combination_light_.size(); ++code)
      combination_light_[code] = LightOf(code);
  }
}

inkmodel::Light PrintModel::LightOf(uint32_t code) const {
  inkmodel::Light light;
  for (const Dye& dye : layout_) {
    const uint32_t number = (code >> dye.first_bit) & ((1u << dye.bits) - 1);
    if (number == 0) continue;
    light.r *= dye.r[number];
    light.g *= dye.g[number];
    light.b *= dye.b[number];
  }
  return light;
}

void PrintModel::AddDye(size_t d, unsigned y, uint32_t* codes, unsigned x0, unsigned x1) const {
  const DyePlanes& dye = dyes_[d];
  const Dye& layout = layout_[d];
  const unsigned dye_y =
      layout.ky != 0 ? y / layout.ky : static_cast<unsigned>(uint64_t{y} * dye.y_resolution / y_resolution_);
  if (dye_y >= dye.height || dye.width == 0) return;
  const size_t bytes = (size_t{dye.width} + 7) / 8;
  for (unsigned p = 0; p < layout.bits; ++p) {
    const uint8_t* row = dye.planes[p] + size_t{dye_y} * dye.stride;
    const uint32_t bit = 1u << (layout.first_bit + p);
    const unsigned shift = layout.first_bit + p;
    if (layout.kx == 0) {
      // Grids whose resolutions do not divide: each fine dot takes the dye dot it lies in.
      for (unsigned x = x0; x < x1; ++x) {
        const unsigned dye_x = static_cast<unsigned>(uint64_t{x} * dye.x_resolution / x_resolution_);
        if (dye_x < dye.width && (row[dye_x / 8] & (0x80 >> (dye_x % 8)))) codes[x] |= bit;
      }
      continue;
    }
    const unsigned kx = layout.kx;
    // The dye's bytes whose dots reach [x0, x1).
    const size_t end = std::min(bytes, ((size_t{x1} + kx - 1) / kx + 7) / 8);
    for (size_t i = x0 / kx / 8; i < end; ++i) {
      const uint8_t byte = row[i];
      if (byte == 0) continue;
      const unsigned first = static_cast<unsigned>(i * 8);
      if (first + 8 <= dye.width && size_t{first + 8} * kx <= width_) {
        const std::array<uint32_t, 8>& dots = kSpread[byte];
        uint32_t* out = codes + size_t{first} * kx;
        if (kx == 1) {
          for (unsigned j = 0; j < 8; ++j) out[j] |= dots[j] << shift;
        } else if (kx == 2) {
          for (unsigned j = 0; j < 8; ++j) {
            const uint32_t value = dots[j] << shift;
            out[2 * j] |= value;
            out[2 * j + 1] |= value;
          }
        } else {
          for (unsigned j = 0; j < 8; ++j) {
            const uint32_t value = dots[j] << shift;
            for (unsigned k = 0; k < kx; ++k) out[j * kx + k] |= value;
          }
        }
        continue;
      }
      for (unsigned j = 0; j < 8; ++j) {
        const unsigned x = first + j;
        if (x >= dye.width || !(byte & (0x80 >> j))) continue;
        const size_t from = size_t{x} * kx, to = std::min<size_t>(from + kx, width_);
        for (size_t f = from; f < to; ++f) codes[f] |= bit;
      }
    }
  }
}

unsigned PrintModel::DyeRow(size_t d, unsigned y) const {
  const Dye& layout = layout_[d];
  return layout.ky != 0 ? y / layout.ky
                        : static_cast<unsigned>(uint64_t{y} * dyes_[d].y_resolution / y_resolution_);
}

void PrintModel::FineBits(size_t d, unsigned p, unsigned y, uint8_t* bits) const {
  const size_t bytes = (size_t{width_} + 7) / 8;
  const DyePlanes& dye = dyes_[d];
  const Dye& layout = layout_[d];
  const unsigned dye_y = DyeRow(d, y);
  if (dye_y >= dye.height || dye.width == 0) {
    std::fill(bits, bits + bytes, uint8_t{0});
    return;
  }
  const uint8_t* row = dye.planes[p] + size_t{dye_y} * dye.stride;
  const unsigned kx = layout.kx;
  // The fine dots the dye covers.
  const unsigned covered =
      kx != 0 ? static_cast<unsigned>(std::min<uint64_t>(uint64_t{dye.width} * kx, width_)) : width_;
  const size_t whole = covered / 8;
  std::fill(bits + whole, bits + bytes, uint8_t{0});
  if (kx == 1) {
    std::copy(row, row + whole, bits);
  } else if (kx == 2) {
    for (size_t g = 0; g + 2 <= whole; g += 2) {
      const unsigned doubled = kDoubled[row[g / 2]];
      bits[g] = static_cast<uint8_t>(doubled >> 8);
      bits[g + 1] = static_cast<uint8_t>(doubled);
    }
    if (whole % 2) bits[whole - 1] = static_cast<uint8_t>(kDoubled[row[whole / 2]] >> 8);
  } else {
    std::fill(bits, bits + whole, uint8_t{0});
    for (unsigned x = 0; x < whole * 8; ++x) {
      const unsigned dye_x =
          kx != 0 ? x / kx : static_cast<unsigned>(uint64_t{x} * dye.x_resolution / x_resolution_);
      if (dye_x < dye.width && (row[dye_x / 8] & (0x80 >> (dye_x % 8))))
        bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  for (unsigned x = static_cast<unsigned>(whole * 8); x < covered; ++x) {
    const unsigned dye_x =
        kx != 0 ? x / kx : static_cast<unsigned>(uint64_t{x} * dye.x_resolution / x_resolution_);
    if (dye_x < dye.width && (row[dye_x / 8] & (0x80 >> (dye_x % 8))))
      bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
}

void PrintModel::RowPlanes(unsigned y, uint8_t* bits, long previous) const {
  const size_t bytes = (size_t{width_} + 7) / 8;
  for (size_t d = 0; d < dyes_.size(); ++d) {
    // A coarser dye's row may be the one already there.
    const bool kept = previous >= 0 && unsigned(previous) < height_ && y < height_ &&
                      DyeRow(d, unsigned(previous)) == DyeRow(d, y);
    for (unsigned p = 0; p < layout_[d].bits; ++p) {
      uint8_t* plane = bits + size_t{layout_[d].first_bit + p} * bytes;
      if (y >= height_) {
        std::fill(plane, plane + bytes, uint8_t{0});
      } else if (!kept) {
        FineBits(d, p, y, plane);
      }
    }
  }
}

size_t PrintModel::GroupPlanes(unsigned y, std::vector<uint8_t>& bits, const uint64_t** spread) const {
  if (code_bits_ > 8) throw std::logic_error("print model: byte codes of more than 8 level bits");
  const size_t bytes = (size_t{width_} + 7) / 8;
  bits.resize(size_t{code_bits_} * bytes + 1);
  RowPlanes(y, bits.data());
  for (unsigned bit = 0; bit < code_bits_; ++bit) spread[bit] = kSpreadBytes[bit].data();
  return code_bits_;
}

void PrintModel::RowCodes(unsigned y, uint8_t* codes) const {
  RowCodeGroups(y, [this, codes](size_t g, uint64_t eight) {
    const size_t at = g * 8, n = std::min<size_t>(8, width_ - at);
    if (n == 8) {
      std::memcpy(codes + at, &eight, 8);  // little-endian: the leftmost dot first
    } else {
      for (size_t j = 0; j < n; ++j) codes[at + j] = static_cast<uint8_t>(eight >> (8 * j));
    }
  });
}

void PrintModel::RowCodes(unsigned y, uint32_t* codes) const {
  RowCodesIn(y, 0, width_, codes);
}

void PrintModel::RowCodesIn(unsigned y, unsigned x0, unsigned x1, uint32_t* codes) const {
  std::fill(codes + x0, codes + x1, 0u);
  if (y >= height_) return;
  for (size_t d = 0; d < dyes_.size(); ++d) AddDye(d, y, codes, x0, x1);
}

void PrintModel::Row(unsigned y, inkmodel::Light* light) const {
  std::vector<uint32_t> codes(width_);
  RowCodes(y, codes.data());
  if (!combination_light_.empty()) {
    for (unsigned x = 0; x < width_; ++x) light[x] = combination_light_[codes[x]];
  } else {
    for (unsigned x = 0; x < width_; ++x) light[x] = LightOf(codes[x]);
  }
}

Rect PrintModel::Inches(double left, double top, double width, double height) const {
  const auto dot = [](double inches, unsigned resolution, unsigned limit) {
    const double at = std::ceil(inches * resolution - 1e-6);
    return static_cast<unsigned>(std::clamp(at, 0.0, double(limit)));
  };
  return {dot(left, x_resolution_, width_), dot(top, y_resolution_, height_),
          dot(left + width, x_resolution_, width_), dot(top + height, y_resolution_, height_)};
}

inkmodel::Light PrintModel::MeanLight(const Rect& rect) const {
  const unsigned x0 = std::min(rect.x0, width_), x1 = std::min(rect.x1, width_);
  const unsigned y0 = std::min(rect.y0, height_), y1 = std::min(rect.y1, height_);
  inkmodel::Light mean;
  if (x0 >= x1 || y0 >= y1) return mean;
  std::vector<uint32_t> codes(width_);
  const double dots = double(x1 - x0) * (y1 - y0);
  if (!combination_light_.empty()) {
    std::vector<uint64_t> counts(combination_light_.size(), 0);
    for (unsigned y = y0; y < y1; ++y) {
      RowCodesIn(y, x0, x1, codes.data());
      for (unsigned x = x0; x < x1; ++x) ++counts[codes[x]];
    }
    double r = 0, g = 0, b = 0;
    for (size_t code = 0; code < counts.size(); ++code) {
      if (counts[code] == 0) continue;
      const inkmodel::Light& light = combination_light_[code];
      r += light.r * double(counts[code]);
      g += light.g * double(counts[code]);
      b += light.b * double(counts[code]);
    }
    return {r / dots, g / dots, b / dots};
  }
  double r = 0, g = 0, b = 0;
  for (unsigned y = y0; y < y1; ++y) {
    RowCodesIn(y, x0, x1, codes.data());
    for (unsigned x = x0; x < x1; ++x) {
      const inkmodel::Light light = LightOf(codes[x]);
      r += light.r;
      g += light.g;
      b += light.b;
    }
  }
  return {r / dots, g / dots, b / dots};
}

}  // namespace printmodel
