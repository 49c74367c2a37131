#include "preview.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "parallel.h"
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

// NOTE: the preview's sums keep the arithmetic of its first version, which the x87 unit did with
// 80-bit intermediates rounded to double at each store. Each step spells that out in long double,
// so that the faster orders of work below give the same bytes whatever registers the optimiser uses.
// The volatile store is where the old code's store to memory rounded.
double AddProduct(double sum, long double factor, double weight) {
  volatile double rounded = sum + factor * weight;
  return rounded;
}

// inkmodel::Cover in two steps, as the x87 unit did it: the factor of each channel in 80 bits,
// then one multiplication rounded to double; a coverage's factors can so be worked out once.
struct CoverFactors {
  long double r, g, b;
};

CoverFactors FactorsOf(unsigned dye_type, double coverage) {
  const inkmodel::Transmission ink = inkmodel::InkOfDyeType(dye_type);
  const auto factor = [coverage](int transmission) {
    return 1.0L - coverage * static_cast<long double>(inkmodel::kPerMille - transmission) /
                      static_cast<long double>(inkmodel::kPerMille);
  };
  return {factor(ink.r), factor(ink.g), factor(ink.b)};
}

void ApplyFactors(inkmodel::Light& light, const CoverFactors& factors) {
  volatile double r = light.r * factors.r, g = light.g * factors.g, b = light.b * factors.b;
  light.r = r;
  light.g = g;
  light.b = b;
}

// The dots with ink in each byte.
constexpr auto kDotsIn = [] {
  std::array<uint8_t, 256> dots{};
  for (unsigned b = 0; b < 256; ++b) dots[b] = static_cast<uint8_t>(std::popcount(b));
  return dots;
}();

// The most dots across a cell that AddWholeCellInk reads at once.
constexpr unsigned kMaxCellDots = 24;

bool RowHasInk(const DyePage& dye, unsigned y) {
  const size_t bytes = (size_t{dye.width} + 7) / 8;
  for (const auto& plane : dye.bits) {
    const uint8_t* row = plane.data() + size_t{y} * dye.stride;
    if (std::any_of(row, row + bytes, [](uint8_t b) { return b != 0; })) return true;
  }
  return false;
}

// A two-level dye whose dots fall on whole cells, kx (at most kMaxCellDots) across and ky down each: every
// dot weighs the same, so a cell's row sum depends only on how many of its dots have ink, and the cell's sum
// is the fold of those counts in row order (rows without ink add nothing). The counts of a cell
// make a number in base kx + 1; each number's fold is worked out once. Returns the folds when it
// kept them, each cell's number in numbers (0 for no ink).
std::vector<double> AddWholeCellInk(const DyePage& dye, const AxisShares& columns, const AxisShares& rows,
                                    long double value, unsigned width, unsigned height,
                                    std::vector<double>& ink, std::vector<unsigned>& numbers) {
  const unsigned kx = dye.width / width, ky = dye.height / height;
  std::vector<double> row_sums(kx + 1, 0.0);
  for (unsigned n = 1; n <= kx; ++n) row_sums[n] = AddProduct(row_sums[n - 1], value, columns.weight[0]);
  const double row_weight = rows.weight[0];
  const auto fold = [&](unsigned counts) {
    unsigned digits[32], count = 0;
    for (; counts != 0; counts /= kx + 1) digits[count++] = counts % (kx + 1);
    double sum = 0.0;
    while (count > 0) sum = AddProduct(sum, row_sums[digits[--count]], row_weight);
    return sum;
  };
  // Numbers up to a million are kept; past that each cell is folded as its rows come.
  uint64_t possible = 1;
  for (unsigned r = 0; r < ky && possible <= (1u << 20); ++r) possible *= kx + 1;
  const bool keep = possible <= (1u << 20);
  std::vector<double> folds(keep ? possible : 0);
  std::vector<uint8_t> known(keep ? possible : 0);
  std::vector<unsigned> counts(width);
  std::vector<uint8_t> padded(dye.stride + 4, 0);
  for (unsigned cell_y = 0; cell_y < height; ++cell_y) {
    double* cell_row = ink.data() + size_t{cell_y} * width;
    std::fill(counts.begin(), counts.end(), 0u);
    for (unsigned y = cell_y * ky; y < (cell_y + 1) * ky; ++y) {
      if (!RowHasInk(dye, y)) continue;
      // The row with four bytes of no ink after it, so that any cell's dots can be read as the
      // leftmost of 32 bits from the byte its first dot is in.
      std::memcpy(padded.data(), dye.bits[0].data() + size_t{y} * dye.stride, dye.stride);
      for (unsigned c = 0, dot = 0; c < width; ++c, dot += kx) {
        const uint8_t* at = padded.data() + dot / 8;
        const uint32_t word = (uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3])
                              << (dot % 8);
        if (word == 0) continue;
        const uint32_t field = word >> (32 - kx);
        const unsigned n = kDotsIn[field & 0xFF] + kDotsIn[(field >> 8) & 0xFF] + kDotsIn[field >> 16];
        if (n == 0) continue;
        if (keep)
          counts[c] = counts[c] * (kx + 1) + n;
        else
          cell_row[c] = AddProduct(cell_row[c], row_sums[n], row_weight);
      }
    }
    if (!keep) continue;
    for (unsigned c = 0; c < width; ++c) {
      const unsigned number = counts[c];
      if (number == 0) continue;
      if (!known[number]) {
        folds[number] = fold(number);
        known[number] = 1;
      }
      cell_row[c] = folds[number];
      numbers[size_t{cell_y} * width + c] = number;
    }
  }
  return folds;
}

// Any dye at any ratio: each dot gives its cells ink by the area it covers in them.
void AddInk(const DyePage& dye, const AxisShares& columns, const AxisShares& rows, const long double* values,
            unsigned width, std::vector<double>& ink) {
  std::vector<double> row_ink(width);
  const size_t bytes = (size_t{dye.width} + 7) / 8;
  for (unsigned y = 0; y < dye.height; ++y) {
    if (!RowHasInk(dye, y)) continue;
    std::fill(row_ink.begin(), row_ink.end(), 0.0);
    for (size_t xb = 0; xb < bytes; ++xb) {
      uint8_t any = 0;
      for (const auto& plane : dye.bits) any |= plane[y * dye.stride + xb];
      for (unsigned bit = 0; any != 0 && bit < 8; ++bit) {
        const unsigned x = static_cast<unsigned>(xb * 8 + bit);
        if (!(any & (0x80 >> bit)) || x >= dye.width) continue;
        unsigned level = 0;
        for (size_t b = 0; b < dye.bits.size(); ++b)
          if (dye.bits[b][y * dye.stride + xb] & (0x80 >> bit)) level |= 1u << b;
        for (unsigned at = columns.begin[x]; at < columns.begin[x + 1]; ++at)
          row_ink[columns.cell[at]] =
              AddProduct(row_ink[columns.cell[at]], values[level], columns.weight[at]);
      }
    }
    for (unsigned at = rows.begin[y]; at < rows.begin[y + 1]; ++at) {
      double* cell_row = ink.data() + size_t{rows.cell[at]} * width;
      for (unsigned c = 0; c < width; ++c)
        if (row_ink[c] != 0) cell_row[c] = AddProduct(cell_row[c], row_ink[c], rows.weight[at]);
    }
  }
}

// One dye's ink on the preview's cells.
struct DyeInk {
  std::vector<double> ink;            // per cell, where the cells have no numbers
  std::vector<unsigned> numbers;      // per cell, where the dye's folds were kept
  std::vector<CoverFactors> factors;  // per number
};

// std::lround(light * 255) without the library call: the product is rounded to double once, as for
// the call's argument, and its fraction is exact for values this small; halves round up, as lround
// rounds them.
uint8_t Byte(double light) {
  volatile double scaled = light * 255;
  const double value = scaled;
  const unsigned whole = static_cast<unsigned>(value);
  return static_cast<uint8_t>(value - whole >= 0.5 ? whole + 1 : whole);
}

struct Pixel {
  uint8_t r, g, b;
};

void Put(uint8_t* out, Pixel pixel) {
  out[0] = pixel.r;
  out[1] = pixel.g;
  out[2] = pixel.b;
}

// Where every dye with ink gives its cells numbers, a cell's numbers in all dyes make one key. Each
// dye's numbers met on the page are counted from 0 (dense); the key is the sum of each dye's count
// times the combinations of the dyes before it.
struct KeyPart {
  const unsigned* numbers;
  std::vector<uint32_t> dense;  // per number
  uint64_t scale;
};
struct CellKeys {
  bool usable = false;
  std::vector<KeyPart> parts;
};

CellKeys KeysOf(const std::vector<DyeInk>& inks, size_t cells) {
  CellKeys keys;
  uint64_t combinations = 1;
  for (const DyeInk& ink : inks) {
    if (ink.numbers.empty()) {
      if (!ink.ink.empty()) return keys;
      continue;  // a dye without pixels lays no ink
    }
    KeyPart part{ink.numbers.data(), std::vector<uint32_t>(ink.factors.size(), 0), combinations};
    for (size_t i = 0; i < cells; ++i) part.dense[ink.numbers[i]] = 1;
    uint32_t met = 0;
    for (uint32_t& dense : part.dense) dense = dense != 0 ? met++ : 0;
    if (combinations > (uint64_t{1} << 62) / met) return keys;
    combinations *= met;
    keys.parts.push_back(std::move(part));
  }
  keys.usable = true;
  return keys;
}

// The colours of the keys met so far, in an open-addressed table that doubles as it fills.
class ColourMemo {
public:
  size_t Size() const { return used_; }
  size_t Lookups() const { return lookups_; }

  template <class Compute>
  Pixel Find(uint64_t key, Compute compute) {
    ++lookups_;
    if (2 * (used_ + 1) > keys_.size()) Grow();
    size_t at = Slot(key);
    while (keys_[at] != kEmpty) {
      if (keys_[at] == key) return colours_[at];
      at = (at + 1) & (keys_.size() - 1);
    }
    keys_[at] = key;
    colours_[at] = compute();
    ++used_;
    return colours_[at];
  }

private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  size_t Slot(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (keys_.size() - 1);
  }
  void Grow() {
    std::vector<uint64_t> keys(std::max<size_t>(4096, 2 * keys_.size()), kEmpty);
    std::vector<Pixel> colours(keys.size());
    keys.swap(keys_);
    colours.swap(colours_);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == kEmpty) continue;
      size_t at = Slot(keys[i]);
      while (keys_[at] != kEmpty) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = keys[i];
      colours_[at] = colours[i];
    }
  }
  std::vector<uint64_t> keys_;
  std::vector<Pixel> colours_;
  size_t used_ = 0, lookups_ = 0;
};

// Combinations looked up before the memo is judged by how often it knew the answer.
constexpr size_t kMemoTrial = 1 << 16;

}  // namespace

std::vector<printmodel::DyePlanes> PlanesOf(const PageResult& page) {
  std::vector<printmodel::DyePlanes> planes;
  for (const DyePage& dye : page.dyes) {
    printmodel::DyePlanes view;
    view.dye_type = dye.dye.dyeType;
    view.levels = dye.dye.levels;
    view.x_resolution = dye.dye.xResolution;
    view.y_resolution = dye.dye.yResolution;
    view.width = dye.width;
    view.height = dye.height;
    view.stride = dye.stride;
    for (const auto& bits : dye.bits) view.planes.push_back(bits.data());
    planes.push_back(std::move(view));
  }
  return planes;
}

printmodel::PrintModel PrintOf(const PageResult& page) {
  return printmodel::PrintModel(PlanesOf(page));
}

Image MakePreview(const PageResult& page, unsigned width) {
  Image preview;
  if (page.dyes.empty() || page.dyes[0].width == 0) return preview;
  const DyePage& first = page.dyes[0];
  const double inches_x = double(first.width) / first.dye.xResolution;
  const double inches_y = double(first.height) / first.dye.yResolution;
  preview.width = width;
  preview.height = std::max(1u, static_cast<unsigned>(std::lround(width * inches_y / inches_x)));
  const size_t cells = size_t{preview.width} * preview.height;

  // First each dye's ink per cell, the dyes side by side.
  std::vector<DyeInk> inks(page.dyes.size());
  RunSideBySide(page.dyes.size(), [&](size_t d) {
    const DyePage& dye = page.dyes[d];
    if (dye.width == 0 || dye.height == 0) return;
    DyeInk& result = inks[d];
    // Each dot gives its cells ink by the area it covers in them: a cell under full dots
    // everywhere gets 1, at any ratio of the dye's resolution to the preview's.
    const AxisShares columns = ShareAxis(dye.width, preview.width);
    const AxisShares rows = ShareAxis(dye.height, preview.height);
    result.ink.assign(cells, 0.0);
    const unsigned top = dye.dye.levels > 2 ? dye.dye.levels - 1u : 1u;
    long double values[8];
    for (unsigned level = 0; level < 8; ++level)
      values[level] = static_cast<long double>(std::min(level, top)) / static_cast<long double>(top);
    std::vector<double> folds;
    if (dye.bits.size() == 1 && dye.width % preview.width == 0 && dye.height % preview.height == 0 &&
        dye.width / preview.width <= kMaxCellDots) {
      result.numbers.assign(cells, 0u);
      folds = AddWholeCellInk(dye, columns, rows, values[1], preview.width, preview.height, result.ink,
                              result.numbers);
    } else {
      AddInk(dye, columns, rows, values, preview.width, result.ink);
    }
    if (folds.empty()) {
      result.numbers.clear();
      return;
    }
    // Cells of one number share their coverage, and so its factors.
    result.ink.clear();
    result.factors.resize(folds.size());
    for (size_t number = 1; number < folds.size(); ++number)
      if (folds[number] > 0)
        result.factors[number] = FactorsOf(dye.dye.dyeType, std::min(1.0, folds[number]));
  });

  // Then each cell's light under the dyes in their order, the rows in pieces side by side.
  preview.rgb.resize(cells * 3);
  const CellKeys keys = KeysOf(inks, cells);
  const size_t pieces = Pieces();
  RunSideBySide(pieces, [&](size_t piece) {
    const size_t begin = cells * piece / pieces, end = cells * (piece + 1) / pieces;
    const auto light_of = [&](size_t i) {
      inkmodel::Light light;
      for (size_t d = 0; d < page.dyes.size(); ++d) {
        const DyeInk& dye = inks[d];
        if (!dye.numbers.empty()) {
          if (dye.numbers[i] != 0) ApplyFactors(light, dye.factors[dye.numbers[i]]);
        } else if (!dye.ink.empty() && dye.ink[i] > 0) {
          ApplyFactors(light, FactorsOf(page.dyes[d].dye.dyeType, std::min(1.0, dye.ink[i])));
        }
      }
      return Pixel{Byte(light.r), Byte(light.g), Byte(light.b)};
    };
    uint8_t* out = preview.rgb.data() + 3 * begin;
    if (!keys.usable) {
      for (size_t i = begin; i < end; ++i, out += 3) Put(out, light_of(i));
      return;
    }
    // A cell's colour depends only on its dyes' numbers: each combination is worked out once.
    ColourMemo memo;
    bool remember = true;
    uint64_t last_key = ~uint64_t{0};
    Pixel last{};
    for (size_t i = begin; i < end; ++i, out += 3) {
      uint64_t key = 0;
      for (const KeyPart& part : keys.parts) key += part.dense[part.numbers[i]] * part.scale;
      if (key != last_key) {
        last_key = key;
        last = remember ? memo.Find(key, [&] { return light_of(i); }) : light_of(i);
        // Where nearly every combination is new (fine dots in the dyes' gradients), looking them
        // up costs more than it saves.
        if (remember && memo.Size() >= kMemoTrial && 4 * memo.Size() > 3 * memo.Lookups()) remember = false;
      }
      Put(out, last);
    }
  });
  return preview;
}

}  // namespace kstprint
