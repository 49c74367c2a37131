#include "preview.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "parallel.h"

namespace kstprint {
namespace {

// The preview's filter: a tent (triangle) over the print model's fine dots, reaching to each side
// at least kFilterDots of the page's coarsest dots and kFilterInches, and never less than a cell
// (its reach is a whole number of cells). Its response, sinc^2, is 0 at every multiple of
// 1 / reach: the pair pattern of the six-dye kernels (2 dots) and the 8 x 8 matrix of the draft
// method (8 dots) vanish at any cell size, and of any other dot pattern a few per cent remain at
// most, so none beats with the cells. kFilterInches (1 mm) keeps the error diffusion's own grain in
// a flat patch below a level or two of the preview's bytes: it is what the print shows from a
// reading distance, not what a loupe shows.
constexpr double kFilterDots = 8;
constexpr double kFilterInches = 1 / 25.0;

// sRGB's transfer curve.
double SrgbDecode(double s) {
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Linear light (0 to 1) to the nearest sRGB byte: byte b + 1 begins where the curve passes
// (b + 0.5) / 255. A table gives the byte at the start of each 65536th of the range, and within a
// step the curve passes at most one such place (its steepest slope is 12.92 x 255 bytes a unit).
class SrgbEncoder {
public:
  SrgbEncoder() : start_(kSteps + 1) {
    for (unsigned b = 0; b < 255; ++b) begins_[b] = SrgbDecode((b + 0.5) / 255);
    begins_[255] = 2;  // past any light
    unsigned byte = 0;
    for (unsigned i = 0; i <= kSteps; ++i) {
      while (byte < 255 && double(i) / kSteps >= begins_[byte]) ++byte;
      start_[i] = static_cast<uint8_t>(byte);
    }
  }
  uint8_t operator()(double light) const {
    light = light > 0 ? (light < 1 ? light : 1) : 0;  // and 0 for no number at all
    const unsigned byte = start_[static_cast<unsigned>(light * kSteps)];
    return static_cast<uint8_t>(byte + (light >= begins_[byte] ? 1 : 0));
  }

private:
  static constexpr unsigned kSteps = 65536;
  double begins_[256];
  std::vector<uint8_t> start_;
};

// The cells of one axis and their tents. Cell c's centre is at (c + 0.5) s dots (s the cell's
// size in dots); its tent reaches m cells to each side, so its half-width is m s and its three
// points below lie on cell centres too: the lattice of centres of cells -m to cells + m - 1 serves
// every tent, one point per cell.
//
// The tent of half-width h at x is, over the dots' light f, the second difference
// (G(x - h) - 2 G(x) + G(x + h)) / h^2 of G, the integral of the integral of f; G of a point inside
// dot k (at k + t) is G_k + t I_k + t^2 / 2 f_k, with I_k and G_k summed over the dots before k.
// Near the page's edges the tent is cut at the edge and weighs what is left of it (G is 0 before
// the page, and f 0 past it).
class Axis {
public:
  Axis(unsigned dots, unsigned cells, double least_half_width) : dots_(dots), cells_(cells) {
    size_ = double(dots) / cells;
    reach_ = std::max(1u, static_cast<unsigned>(std::ceil(least_half_width / size_ - 1e-9)));
    const auto paper = [dots](double x) {  // G of paper everywhere on the page
      return x <= 0 ? 0.0 : x <= dots ? x * x / 2 : double(dots) * dots / 2 + double(dots) * (x - dots);
    };
    for (unsigned c = 0; c < cells; ++c)
      norms_.push_back(
          1 / (paper(Centre(int(c) - int(reach_))) - 2 * paper(Centre(c)) + paper(Centre(c + reach_))));
  }
  unsigned Cells() const { return cells_; }
  unsigned Reach() const { return reach_; }
  double HalfWidth() const { return reach_ * size_; }
  double Norm(unsigned cell) const { return norms_[cell]; }
  double Centre(int j) const { return (j + 0.5) * size_; }

  // Lattice point j (-m to cells + m - 1): before the page, or in dot k at k + t (k = dots past
  // the last dot, t then how far past).
  struct Spot {
    bool before;
    unsigned k;
    double t;
  };
  Spot At(int j) const {
    const double x = Centre(j);
    if (x <= 0) return {true, 0, 0};
    if (x >= dots_) return {false, dots_, x - dots_};
    const unsigned k = std::min(dots_ - 1, static_cast<unsigned>(x));
    return {false, k, x - k};
  }

private:
  unsigned dots_, cells_, reach_;
  double size_;
  std::vector<double> norms_;
};

// Red and green, and blue beside a 0, in SSE registers.
typedef double Pair __attribute__((vector_size(16)));
struct Packed {
  Pair rg, b;
};
// A dot's light and its half, red, green, blue and 0, in single precision: the sums across go
// through a cell's dots in single precision and carry from cell to cell in double.
typedef float Quad __attribute__((vector_size(16)));
struct Ink {
  Quad light, half;
};

Pair Load(const double* at) {
  Pair pair;
  std::memcpy(&pair, at, sizeof pair);
  return pair;
}
void Store(double* at, Pair pair) {
  std::memcpy(at, &pair, sizeof pair);
}

Ink Pack(const inkmodel::Light& light) {
  const Quad quad{static_cast<float>(light.r), static_cast<float>(light.g), static_cast<float>(light.b), 0};
  return {quad, quad * 0.5f};
}

// The tents across, the same for every row.
class Across {
public:
  Across(unsigned dots, const Axis& axis) : dots_(dots), axis_(axis) {
    const int reach = static_cast<int>(axis.Reach());
    for (int j = -reach; j < int(axis.Cells()) + reach; ++j) spots_.push_back(axis.At(j));
  }
  size_t Spots() const { return spots_.size(); }

  // One row of the print: dot k's light is palette[codes[k]]; values holds Spots() packed values
  // of scratch; out gets 3 values per cell.
  template <class Code>
  void Filter(const Code* codes, const Ink* palette, Packed* values, double* out) const {
    Pair i_rg{0, 0}, i_b{0, 0}, g_rg{0, 0}, g_b{0, 0};
    unsigned k = 0;
    for (size_t n = 0; n < spots_.size(); ++n) {
      const Axis::Spot& spot = spots_[n];
      if (spot.before) {
        values[n] = {Pair{0, 0}, Pair{0, 0}};
        continue;
      }
      // The dots up to the point's: their sums from the last point (two dots a step, so that the
      // chains take one addition per two dots), then carried on.
      Quad s0{0, 0, 0, 0}, s1{0, 0, 0, 0};
      const unsigned from = k;
      for (; k + 2 <= spot.k; k += 2) {
        const Ink& f0 = palette[codes[k]];
        const Ink& f1 = palette[codes[k + 1]];
        s1 += (s0 + s0) + (f0.light + f0.half + f1.half);
        s0 += f0.light + f1.light;
      }
      if (k < spot.k) {
        const Ink& f = palette[codes[k]];
        s1 += s0 + f.half;
        s0 += f.light;
        ++k;
      }
      const Pair run{double(k - from), double(k - from)};
      g_rg += run * i_rg + Pair{s1[0], s1[1]};
      g_b += run * i_b + Pair{s1[2], 0};
      i_rg += Pair{s0[0], s0[1]};
      i_b += Pair{s0[2], 0};
      const Pair t{spot.t, spot.t};
      if (spot.k < dots_) {
        const Quad& half = palette[codes[spot.k]].half;
        values[n] = {g_rg + t * (i_rg + t * Pair{half[0], half[1]}), g_b + t * (i_b + t * Pair{half[2], 0})};
      } else {
        values[n] = {g_rg + t * i_rg, g_b + t * i_b};
      }
    }
    const unsigned reach = axis_.Reach();
    for (unsigned c = 0; c < axis_.Cells(); ++c) {
      const Packed& low = values[c];
      const Packed& mid = values[c + reach];
      const Packed& high = values[c + 2 * reach];
      const Pair norm{axis_.Norm(c), axis_.Norm(c)};
      const Pair rg = (low.rg + high.rg - (mid.rg + mid.rg)) * norm;
      const Pair b = (low.b + high.b - (mid.b + mid.b)) * norm;
      out[3 * c] = rg[0];
      out[3 * c + 1] = rg[1];
      out[3 * c + 2] = b[0];
    }
  }

private:
  unsigned dots_;
  const Axis& axis_;
  std::vector<Axis::Spot> spots_;
};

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

PreviewSize PreviewSizeOf(const printmodel::PrintModel& print, unsigned width) {
  PreviewSize size;
  if (print.Width() == 0 || print.Height() == 0 || width == 0) return size;
  const double inches_x = double(print.Width()) / print.XResolution();
  const double inches_y = double(print.Height()) / print.YResolution();
  size.width = width;
  size.height = static_cast<unsigned>(std::max(1.0, std::round(width * inches_y / inches_x)));
  if (size.height > 2 * width) {
    size.height = 2 * width;
    size.width = static_cast<unsigned>(std::max(1.0, std::round(size.height * inches_x / inches_y)));
  }
  return size;
}

namespace {

// Bins of the print's fine dots, a power of two across and down, at most a quarter of the tent's
// least reach: the tents go over the bins' mean light, which adds a box of a bin's width to the
// filter (its zeros lie where the bins would fold a pattern onto the page's low frequencies) and
// spares the tents' sums most of the dots.
unsigned BinOf(double least_half_width) {
  unsigned bin = 1;
  while (bin * 8 <= least_half_width && bin < 64) bin *= 2;
  return bin;
}

// A byte of level bit q's plane as four pairs of dots, a byte each (the leftmost pair first): the
// left dot's bit at q, the right dot's at q + 4.
constexpr auto kPairSpread = [] {
  std::array<std::array<uint32_t, 256>, 4> spread{};
  for (unsigned q = 0; q < 4; ++q)
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned j = 0; j < 4; ++j) {
        const uint32_t left = (b >> (7 - 2 * j)) & 1u, right = (b >> (6 - 2 * j)) & 1u;
        spread[q][b] |= (left << q | right << (q + 4)) << (8 * j);
      }
  return spread;
}();

// The mean light of row `bin_y` of bins: bin_x fine dots across and bin_y rows down, into
// bins (its last bins may hold fewer dots). Scratch: codes for a fine row.
class Binner {
public:
  Binner(const printmodel::PrintModel& print, unsigned bin_x, unsigned bin_y)
      : print_(print),
        bin_x_(bin_x),
        bin_y_(bin_y),
        across_((print.Width() + bin_x - 1) / bin_x),
        down_((print.Height() + bin_y - 1) / bin_y) {
    for (const inkmodel::Light& light : print.CombinationLight()) palette_.push_back(Pack(light).light);
    if (print.CodeBits() <= 4 && bin_x >= 2) {
      // Two dots' light at once, by their two codes.
      pairs_.resize(256, Quad{0, 0, 0, 0});
      const uint32_t codes = 1u << print.CodeBits();
      for (uint32_t left = 0; left < codes; ++left)
        for (uint32_t right = 0; right < codes; ++right)
          pairs_[left | right << 4] = palette_[left] + palette_[right];
    }
  }
  unsigned Across() const { return across_; }
  unsigned Down() const { return down_; }

  class Scratch {
    friend class Binner;
    std::vector<uint8_t> planes;
    long planes_row = -1;  // the print's row in planes
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> codes;
    std::vector<inkmodel::Light> light;
    std::vector<Quad> own, sums;
  };

  void Row(unsigned bin_row, Scratch& scratch, Ink* bins) const {
    const unsigned dots = print_.Width();
    const unsigned first = bin_row * bin_y_, last = std::min(print_.Height(), first + bin_y_);
    scratch.sums.assign(across_, Quad{0, 0, 0, 0});
    for (unsigned y = first; y < last; ++y) {
      if (!pairs_.empty()) {
        AddPairs(y, scratch);
      } else if (print_.CodeBits() <= 8) {
        AddGroups(y, scratch.sums.data());
      } else if (!palette_.empty()) {
        scratch.codes.resize(dots);
        print_.RowCodes(y, scratch.codes.data());
        Add(scratch.codes.data(), palette_.data(), scratch.sums.data());
      } else {
        // Past 16 level bits the light comes dot by dot.
        scratch.light.resize(dots);
        scratch.own.resize(dots);
        scratch.codes.resize(dots);
        print_.Row(y, scratch.light.data());
        for (unsigned k = 0; k < dots; ++k) {
          scratch.own[k] = Pack(scratch.light[k]).light;
          scratch.codes[k] = k;
        }
        Add(scratch.codes.data(), scratch.own.data(), scratch.sums.data());
      }
    }
    const float rows = static_cast<float>(last - first);
    for (unsigned b = 0; b < across_; ++b) {
      const unsigned in_bin = std::min(dots, (b + 1) * bin_x_) - b * bin_x_;
      const Quad mean = scratch.sums[b] / (rows * static_cast<float>(in_bin));
      bins[b] = {mean, mean * 0.5f};
    }
  }

private:
  // Up to four level bits: the planes give the codes of each two dots as one byte (the left dot's
  // code in its low half), four pairs of every eight dots at once; eight dots of paper at once.
  void AddPairs(unsigned y, Scratch& scratch) const {
    const unsigned dots = print_.Width(), planes = print_.CodeBits();
    const size_t bytes = (size_t{dots} + 7) / 8, whole = dots / 8;
    scratch.planes.resize(planes * bytes);
    print_.RowPlanes(y, scratch.planes.data(), scratch.planes_row);
    scratch.planes_row = y;
    const uint8_t* bits = scratch.planes.data();
    switch (planes) {
      case 1:
        AddPairsOf<1>(bits, bytes, whole, scratch.sums.data());
        break;
      case 2:
        AddPairsOf<2>(bits, bytes, whole, scratch.sums.data());
        break;
      case 3:
        AddPairsOf<3>(bits, bytes, whole, scratch.sums.data());
        break;
      default:
        AddPairsOf<4>(bits, bytes, whole, scratch.sums.data());
        break;
    }
    const unsigned shift = static_cast<unsigned>(std::countr_zero(bin_x_));
    for (unsigned x = static_cast<unsigned>(whole * 8); x < dots; ++x) {  // the last few dots
      uint32_t code = 0;
      for (unsigned q = 0; q < planes; ++q)
        if (bits[q * bytes + x / 8] & (0x80 >> (x % 8))) code |= 1u << q;
      scratch.sums[x >> shift] += palette_[code];
    }
  }

  template <unsigned kPlanes>
  void AddPairsOf(const uint8_t* bits, size_t bytes, size_t whole, Quad* sums) const {
    const Quad* pairs = pairs_.data();
    const Quad eight_paper = palette_[0] * 8.0f, four_paper = palette_[0] * 4.0f;
    const unsigned shift = static_cast<unsigned>(std::countr_zero(bin_x_));
    const uint8_t* plane[4] = {bits, bits + bytes, bits + 2 * bytes, bits + 3 * bytes};
    for (size_t g = 0; g < whole; ++g) {
      uint32_t four = kPairSpread[0][plane[0][g]];
      if constexpr (kPlanes > 1) four |= kPairSpread[1][plane[1][g]];
      if constexpr (kPlanes > 2) four |= kPairSpread[2][plane[2][g]];
      if constexpr (kPlanes > 3) four |= kPairSpread[3][plane[3][g]];
      if (bin_x_ == 4) {
        Quad* bin = sums + 2 * g;
        if (four == 0) {
          bin[0] += four_paper;
          bin[1] += four_paper;
        } else {
          bin[0] += pairs[four & 0xFF] + pairs[(four >> 8) & 0xFF];
          bin[1] += pairs[(four >> 16) & 0xFF] + pairs[four >> 24];
        }
      } else if (bin_x_ == 2) {
        Quad* bin = sums + 4 * g;
        for (unsigned j = 0; j < 4; ++j) bin[j] += pairs[(four >> (8 * j)) & 0xFF];
      } else {
        sums[(g * 8) >> shift] += four == 0 ? eight_paper
                                            : (pairs[four & 0xFF] + pairs[(four >> 8) & 0xFF]) +
                                                  (pairs[(four >> 16) & 0xFF] + pairs[four >> 24]);
      }
    }
  }

  // Eight dots at a time from the print's codes; eight dots of paper at once.
  void AddGroups(unsigned y, Quad* sums) const {
    const Quad* palette = palette_.data();
    const Quad paper = palette[0];
    const unsigned dots = print_.Width(), shift = static_cast<unsigned>(std::countr_zero(bin_x_));
    const size_t whole = dots / 8;  // groups of eight dots on the page
    const auto rest = [&](size_t g, uint64_t eight) {
      const unsigned first = static_cast<unsigned>(g * 8), n = std::min(8u, dots - first);
      for (unsigned j = 0; j < n; ++j) sums[(first + j) >> shift] += palette[(eight >> (8 * j)) & 0xFF];
    };
    if (bin_x_ == 4) {
      const Quad four = paper * 4.0f;
      print_.RowCodeGroups(y, [&](size_t g, uint64_t eight) {
        Quad* pair = sums + 2 * g;
        if (g >= whole) {
          rest(g, eight);
        } else if (eight == 0) {
          pair[0] += four;
          pair[1] += four;
        } else {
          const uint32_t low = static_cast<uint32_t>(eight), high = static_cast<uint32_t>(eight >> 32);
          pair[0] += (palette[low & 0xFF] + palette[(low >> 8) & 0xFF]) +
                     (palette[(low >> 16) & 0xFF] + palette[low >> 24]);
          pair[1] += (palette[high & 0xFF] + palette[(high >> 8) & 0xFF]) +
                     (palette[(high >> 16) & 0xFF] + palette[high >> 24]);
        }
      });
      return;
    }
    print_.RowCodeGroups(y, rest);
  }

  template <class Code>
  void Add(const Code* codes, const Quad* palette, Quad* sums) const {
    const unsigned dots = print_.Width(), whole = dots / bin_x_;
    if (bin_x_ == 1) {
      for (unsigned b = 0; b < whole; ++b) sums[b] += palette[codes[b]];
    } else {
      // Two sums a bin, so that the additions do not wait on each other.
      for (unsigned b = 0; b < whole; ++b) {
        const Code* at = codes + size_t{b} * bin_x_;
        Quad even = palette[at[0]], odd = palette[at[1]];
        for (unsigned k = 2; k < bin_x_; k += 2) {
          even += palette[at[k]];
          odd += palette[at[k + 1]];
        }
        sums[b] += even + odd;
      }
    }
    for (unsigned k = whole * bin_x_; k < dots; ++k) sums[whole] += palette[codes[k]];
  }

  const printmodel::PrintModel& print_;
  unsigned bin_x_, bin_y_, across_, down_;
  std::vector<Quad> palette_, pairs_;
};

}  // namespace

Image MakePreview(const printmodel::PrintModel& print, unsigned width) {
  Image preview;
  const PreviewSize size = PreviewSizeOf(print, width);
  if (size.width == 0) return preview;
  preview.width = size.width;
  preview.height = size.height;
  preview.rgb.resize(size_t{preview.width} * preview.height * 3);

  const double least_x =
      std::max(kFilterDots * print.CoarsestDotWidth(), kFilterInches * print.XResolution());
  const double least_y =
      std::max(kFilterDots * print.CoarsestDotHeight(), kFilterInches * print.YResolution());
  const unsigned bin_x = BinOf(least_x), bin_y = BinOf(least_y);
  const Binner binner(print, bin_x, bin_y);
  const unsigned dots = binner.Across(), rows = binner.Down();
  const Axis axis_x(dots, preview.width, least_x / bin_x);
  const Axis axis_y(rows, preview.height, least_y / bin_y);
  const Across across(dots, axis_x);

  // Bands of preview rows, side by side, each from the print's rows its tents reach: a band is
  // many tents high, so few print rows are filtered twice. The bands do not depend on the
  // threads, so neither do the bytes.
  const size_t values = size_t{preview.width} * 3;
  const int reach = static_cast<int>(axis_y.Reach());
  const unsigned band_rows = std::min(preview.height, std::max(64u, 16 * axis_y.Reach()));
  const unsigned bands = (preview.height + band_rows - 1) / band_rows;
  static const SrgbEncoder encode;

  // Each thread takes every pieces-th band and keeps its buffers from band to band: a row of
  // bins, the row across, its sums down (I and G), and a ring of the last 2 m + 1 lattice points'
  // values G + t (I + t / 2 row), of which each preview row takes three. All go two values at a
  // time, padded to an even length. The memory is that of a few preview rows per tent's reach.
  const size_t pieces = std::min<size_t>(Pieces(), bands);
  const size_t padded = values + values % 2, ring = 2 * size_t(reach) + 1;
  RunSideBySide(pieces, [&](size_t piece) {
    std::vector<double> row(padded, 0.0), i(padded), g(padded), points(ring * padded), light_row(padded);
    std::vector<Ink> bins(dots);
    std::vector<uint32_t> identity(dots);
    for (unsigned k = 0; k < dots; ++k) identity[k] = k;
    std::vector<Packed> spots(across.Spots());
    Binner::Scratch scratch;
    const auto point = [&](int j) { return points.data() + (size_t(j + reach) % ring) * padded; };  // j >= -m
    for (size_t band = piece; band < bands; band += pieces) {
      const int first = static_cast<int>(band * band_rows);
      const int last = static_cast<int>(std::min(preview.height, unsigned(first) + band_rows));
      std::fill(i.begin(), i.end(), 0.0);
      std::fill(g.begin(), g.end(), 0.0);
      // Lattice point j is known: the preview row it ends, if any, is made.
      const auto known = [&](int j) {
        const int r = j - reach;
        if (r < first || r >= last) return;
        const double* low = point(r - reach);
        const double* mid = point(r);
        const double* high = point(j);
        const Pair norm{axis_y.Norm(unsigned(r)), axis_y.Norm(unsigned(r))}, two{2, 2};
        for (size_t c = 0; c < padded; c += 2)
          Store(&light_row[c], (Load(&low[c]) + Load(&high[c]) - two * Load(&mid[c])) * norm);
        uint8_t* out = preview.Row(unsigned(r));
        for (size_t c = 0; c < values; ++c) out[c] = encode(light_row[c]);
      };
      int j = first - reach;
      Axis::Spot spot = axis_y.At(j);
      for (; spot.before && j < last + reach; spot = axis_y.At(++j)) {
        std::fill(point(j), point(j) + padded, 0.0);  // G is 0 before the page
        known(j);
      }
      // From the page's top when a tent reaches past it, else from the band's first point.
      const unsigned top = j > first - reach ? 0 : spot.k;
      const Pair half{0.5, 0.5};
      for (unsigned y = top; y < rows && j < last + reach; ++y) {
        binner.Row(y, scratch, bins.data());
        across.Filter(identity.data(), bins.data(), spots.data(), row.data());
        for (; j < last + reach && spot.k == y; spot = axis_y.At(++j)) {
          const Pair t{spot.t, spot.t}, half_t = half * t;
          double* value = point(j);
          for (size_t c = 0; c < padded; c += 2)
            Store(&value[c], Load(&g[c]) + t * (Load(&i[c]) + half_t * Load(&row[c])));
          known(j);
        }
        for (size_t c = 0; c < padded; c += 2) {
          const Pair f = Load(&row[c]), sum = Load(&i[c]);
          Store(&g[c], Load(&g[c]) + sum + half * f);
          Store(&i[c], sum + f);
        }
      }
      for (; j < last + reach; spot = axis_y.At(++j)) {  // past the last row
        const Pair t{spot.t, spot.t};
        double* value = point(j);
        for (size_t c = 0; c < padded; c += 2) Store(&value[c], Load(&g[c]) + t * Load(&i[c]));
        known(j);
      }
    }
  });
  return preview;
}

Image MakePreview(const PageResult& page, unsigned width) {
  if (page.dyes.empty()) return Image{};
  return MakePreview(PrintOf(page), width);
}

}  // namespace kstprint
