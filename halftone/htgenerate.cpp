// The pixel generators: the part of an input row that carries ink into one 8-bit dye row per dye,
// through the 17 x 17 x 17 colour tables with an eight-sample interpolation, a colour cache and a
// same-row cache; the palette cache of index input; the dye rows' spans for the kernels.
#include <mmintrin.h>

#include "htband.h"
#include "htbytes.h"
#include "htdiag.h"
#include "qvlayer.h"

namespace {

// The dye rows a four-dye generator writes, by dye byte (0 K, 1 C, 2 M, 3 Y), at their dirty start.
struct DyeTargets {
  BYTE* row[4] = {};
  DWORD factor[4] = {};
  const BYTE* even[4] = {};  // replication maps of a non-square group
  const BYTE* odd[4] = {};
  int count = 0;
};

// Sets up the dye row of dye position (in) and returns it; its dirty span covers the input span.
PlaneDescriptor* SetUpDyeRow(HalftoneWorld* world, int position, DWORD factor) {
  PlaneDescriptor& row = world->dyeRows[world->dyeIndex[position]];
  const BandRecord& band = world->band;
  row.dirtyStart = static_cast<WORD>(band.firstPixel * static_cast<LONG>(factor));
  row.dirtyLength = static_cast<WORD>(band.span * factor);
  return &row;
}

DyeTargets FourDyeTargets(HalftoneWorld* world) {
  DyeTargets targets;
  const BandRecord& band = world->band;
  targets.count = world->penType == 0 ? 1 : 4;
  for (int dye = 0; dye < targets.count; ++dye) {
    const bool black = dye == 0;
    const DWORD factor = black ? world->kXFactor : world->colourXFactor;
    PlaneDescriptor* row = SetUpDyeRow(world, dye, factor);
    targets.row[dye] = row->data + row->dirtyStart;
    targets.factor[dye] = factor;
    if (black ? world->kNonSquare : world->colourNonSquare) {
      targets.even[dye] = black ? band.kReplicationEven : band.colourReplicationEven;
      targets.odd[dye] = black ? band.kReplicationOdd : band.colourReplicationOdd;
    }
  }
  return targets;
}

// Writes the dye word of pixel (relative to the span's first) into every target row.
inline void WritePixel(const DyeTargets& targets, DWORD pixel, DWORD word) {
  for (int dye = 0; dye < targets.count; ++dye) {
    const DWORD factor = targets.factor[dye];
    const BYTE value = static_cast<BYTE>(word >> (8 * dye));
    BYTE* at = targets.row[dye] + pixel * factor;
    if (targets.even[dye] != NULL) {
      // The dye row starts at an even position: parity follows the offset from the start.
      for (DWORD copy = 0; copy < factor; ++copy) {
        const DWORD position = pixel * factor + copy;
        at[copy] = (position & 1) ? targets.odd[dye][value] : targets.even[dye][value];
      }
    } else {
      switch (factor) {
        case 1:
          at[0] = value;
          break;
        case 2:
          at[0] = at[1] = value;
          break;
        case 4:
          StoreU32(at, 0x01010101UL * value);
          break;
        default:
          break;
      }
    }
  }
}

// Every target one byte a pixel without replication maps (the usual case): the word's bytes are
// stored directly.
bool PlainTargets(const DyeTargets& targets) {
  for (int dye = 0; dye < targets.count; ++dye) {
    if (targets.factor[dye] != 1 || targets.even[dye] != NULL) return false;
  }
  return true;
}

// The writer of the row's targets: kPlain stores the bytes of one- and four-dye rows directly.
template <bool kPlain>
struct PixelWriter {
  const DyeTargets& targets;
  void operator()(DWORD pixel, DWORD word) const {
    if constexpr (kPlain) {
      targets.row[0][pixel] = static_cast<BYTE>(word);
      if (targets.count == 4) {
        targets.row[1][pixel] = static_cast<BYTE>(word >> 8);
        targets.row[2][pixel] = static_cast<BYTE>(word >> 16);
        targets.row[3][pixel] = static_cast<BYTE>(word >> 24);
      }
    } else {
      WritePixel(targets, pixel, word);
    }
  }
};

// Clears the dye-row bytes of pixels [from, to) of the input row.
void ClearPixels(HalftoneWorld* world, LONG from, LONG to) {
  if (to <= from) return;
  const int count = world->penType == 0 ? 1 : 4;
  for (int dye = 0; dye < count; ++dye) {
    const DWORD factor = dye == 0 ? world->kXFactor : world->colourXFactor;
    PlaneDescriptor& row = world->dyeRows[world->dyeIndex[dye]];
    DWORD start = static_cast<DWORD>(from) * factor;
    DWORD end = static_cast<DWORD>(to) * factor;
    if (end > row.width) end = row.width;
    if (start < end) CSZeroMemory(row.data + start, end - start);
  }
}

// InterpolateDyeWord of channels packed as c0 | c1 << 8 | c2 << 16. Out of line, so that the caller
// unpacks nothing on the way to a cache hit (an inlined unpacking is hoisted above the cache test).
__attribute__((noinline)) DWORD InterpolatePacked(const BYTE* table, const BYTE* offsets, DWORD channels) {
  return InterpolateDyeWord(table, offsets, channels & 0xFF, (channels >> 8) & 0xFF, channels >> 16);
}

struct ColourLookup {
  const BYTE* table;
  const BYTE* offsets;
  BYTE* cache;  // NULL: every pixel is interpolated

  // The channels packed as c0 | c1 << 8 | c2 << 16.
  DWORD Convert(DWORD channels) const {
    if (cache == NULL) return InterpolatePacked(table, offsets, channels);
    // Bits 1 to 4 of each channel taken from the packed word: ((c0 >> 1) & 15) + 16 * ((c1 >> 1) & 15)
    // + 256 * ((c2 >> 1) & 15), times the entry's 8 bytes.
    const DWORD entry_bytes =
        ((channels << 2) & 0x78UL) | ((channels >> 2) & 0x780UL) | ((channels >> 6) & 0x7800UL);
    const DWORD key = channels & 0xFEFEFEUL;
    BYTE* slot = cache + entry_bytes;
    if (LoadU32(slot) == key) return LoadU32(slot + 4);
    const DWORD value = InterpolatePacked(table, offsets, channels);
    StoreU32(slot, key);
    StoreU32(slot + 4, value);
    return value;
  }
};

// No pixel's packed channels (24 bits, or a palette index) have this value.
constexpr DWORD kNoChannels = 0xFFFFFFFFUL;

// The span's pixels through writer, in groups of 4 that the previous row's same pixels may skip.
// A pixel equal to the one converted before it takes that word again: the conversion (and the colour
// cache, which would answer from the entry that conversion left) gives the same.
template <class Source, class Writer>
void ConvertSpan(const BandRecord& band, const Source& source, bool cache_on, const Writer& write) {
  const LONG first = band.firstPixel;
  const LONG previous_first = band.previousFirstPixel;
  const LONG previous_end = previous_first + band.previousSpan;
  DWORD last_channels = kNoChannels;
  DWORD last_word = 0;
  const auto convert = [&](DWORD x) {
    const DWORD channels = source.Channels(x);
    if (channels != last_channels) {
      last_word = source.Convert(channels);
      last_channels = channels;
    }
    return last_word;
  };
  const DWORD span = band.span;
  const DWORD groups = span / 4;
  for (DWORD group = 0; group < groups; ++group) {
    const DWORD pixel = 4 * group;
    const LONG x = first + static_cast<LONG>(pixel);
    // Only pixels the previous row converted hold its values.
    if (cache_on && x >= previous_first && x + 4 <= previous_end && source.Same(static_cast<DWORD>(x)))
      continue;
    for (DWORD at = 0; at < 4; ++at) write(pixel + at, convert(static_cast<DWORD>(x) + at));
  }
  // The last 1 to 3 pixels of the span are converted one by one.
  for (DWORD pixel = 4 * groups; pixel < span; ++pixel)
    write(pixel, convert(static_cast<DWORD>(first) + pixel));
}

// The four dye words of a group as four rows of bytes: the black, cyan, magenta and yellow bytes of
// pixels 0 to 3, pixel 0 in the lowest byte (a 4 x 4 byte transpose).
struct GroupBytes {
  DWORD dye[4];
};
inline GroupBytes Transpose(DWORD w0, DWORD w1, DWORD w2, DWORD w3) {
  const DWORD even01 = (w0 & 0x00FF00FFUL) | ((w1 & 0x00FF00FFUL) << 8);  // K0 K1 M0 M1
  const DWORD odd01 = ((w0 >> 8) & 0x00FF00FFUL) | (w1 & 0xFF00FF00UL);   // C0 C1 Y0 Y1
  const DWORD even23 = (w2 & 0x00FF00FFUL) | ((w3 & 0x00FF00FFUL) << 8);
  const DWORD odd23 = ((w2 >> 8) & 0x00FF00FFUL) | (w3 & 0xFF00FF00UL);
  return {{(even01 & 0xFFFFUL) | (even23 << 16), (odd01 & 0xFFFFUL) | (odd23 << 16),
           (even01 >> 16) | (even23 & 0xFFFF0000UL), (odd01 >> 16) | (odd23 & 0xFFFF0000UL)}};
}

// ConvertSpan for rows of one byte a pixel without maps (kDyes 1 or 4), with the same words:
// - a group is converted into registers and stored with one 32-bit write per dye row;
// - a group whose four pixels have the channels converted last (a run) takes that word without
//   converting, which is what the pixel-by-pixel form gives, each pixel meeting the channels of the
//   one before; the run goes on over the following groups as long as they repeat it, and is then
//   stored row by row;
// - inside a run the same-row test is not made: a group it would skip holds the word of the same
//   channels already, so storing it again changes nothing.
// On the 600-dpi colour-ramp page (runs of 20 pixels, draft, four dyes) pixel generation went from
// 0.30 to 0.26 yardstick times per dye pixel with this form; reading the input rows alone takes 0.21.
template <int kDyes, class Source>
void ConvertPlainSpan(const BandRecord& band, const Source& source, bool cache_on,
                      const DyeTargets& targets) {
  const LONG first = band.firstPixel;
  const LONG previous_first = band.previousFirstPixel;
  const LONG previous_end = previous_first + band.previousSpan;
  BYTE* rows[4] = {targets.row[0], targets.row[kDyes == 4 ? 1 : 0], targets.row[kDyes == 4 ? 2 : 0],
                   targets.row[kDyes == 4 ? 3 : 0]};
  DWORD last_channels = kNoChannels;
  DWORD last_word = 0;
  const auto convert = [&](DWORD channels) {
    if (channels != last_channels) {
      last_word = source.Convert(channels);
      last_channels = channels;
    }
    return last_word;
  };
  const DWORD span = band.span;
  const DWORD whole = span & ~3UL;  // the pixels of whole groups
  for (DWORD pixel = 0; pixel < whole; pixel += 4) {
    const LONG x = first + static_cast<LONG>(pixel);
    if (cache_on && x >= previous_first && x + 4 <= previous_end && source.Same(static_cast<DWORD>(x)))
      continue;
    DWORD channels[4];
    source.Group(static_cast<DWORD>(x), channels);
    if (((channels[0] ^ last_channels) | (channels[1] ^ last_channels) | (channels[2] ^ last_channels) |
         (channels[3] ^ last_channels)) == 0) {
      DWORD end = pixel + 4;
      while (end < whole && source.GroupIs(static_cast<DWORD>(first) + end, last_channels)) end += 4;
      for (int dye = 0; dye < kDyes; ++dye) {
        const DWORD value = 0x01010101UL * ((last_word >> (8 * dye)) & 0xFF);
        BYTE* row = rows[dye];
        for (DWORD at = pixel; at < end; at += 4) StoreU32(row + at, value);
      }
      pixel = end - 4;
      continue;
    }
    const DWORD w0 = convert(channels[0]);
    const DWORD w1 = convert(channels[1]);
    const DWORD w2 = convert(channels[2]);
    const DWORD w3 = convert(channels[3]);
    if constexpr (kDyes == 1) {
      StoreU32(rows[0] + pixel, (w0 & 0xFF) | ((w1 & 0xFF) << 8) | ((w2 & 0xFF) << 16) | (w3 << 24));
    } else {
      const GroupBytes bytes = Transpose(w0, w1, w2, w3);
      for (int dye = 0; dye < 4; ++dye) StoreU32(rows[dye] + pixel, bytes.dye[dye]);
    }
  }
  // The last 1 to 3 pixels of the span are converted one by one.
  const PixelWriter<true> write{targets};
  for (DWORD pixel = whole; pixel < span; ++pixel)
    write(pixel, convert(source.Channels(static_cast<DWORD>(first) + pixel)));
}

// The four-dye family over a source: source.Channels(x) packs pixel x's channels (source.Group the
// 4 pixels from x), source.Convert turns them into a dye word, source.Same(x) compares the 4 pixels
// from x with the previous row.
template <class Source>
void FourDyeRow(HalftoneWorld* world, Source& source, DWORD step, DWORD cache_step) {
  BandRecord& band = world->band;
  const DyeTargets targets = FourDyeTargets(world);
  const LONG first = band.firstPixel;
  const LONG end = first + band.span;
  const LONG previous_first = band.previousFirstPixel;
  const LONG previous_end = previous_first + band.previousSpan;
  const bool cache_on = band.previousInputRows[0] != NULL && step == cache_step;
  if (cache_on) {
    ClearPixels(world, first, previous_first < end ? previous_first : end);
    ClearPixels(world, previous_end > first ? previous_end : first, end);
  }
  if (PlainTargets(targets)) {
    if (targets.count == 4) {
      ConvertPlainSpan<4>(band, source, cache_on, targets);
    } else {
      ConvertPlainSpan<1>(band, source, cache_on, targets);
    }
  } else {
    ConvertSpan(band, source, cache_on, PixelWriter<false>{targets});
  }
}

void RecordPreviousRow(HalftoneWorld* world, int rows) {
  BandRecord& band = world->band;
  const PlaneDescriptor* input = band.input;
  for (int row = 0; row < 3; ++row) band.previousInputRows[row] = row < rows ? input[row].data : NULL;
  band.previousInputOffset = band.inputOffset;
  band.previousSpan = band.span;
  band.previousFirstPixel = band.firstPixel;
}

// The three planes of a planar input row (and the previous row's, for the same-row cache).
struct PlanarRows {
  const BYTE* plane[3];
  const BYTE* previous[3];
  DWORD step;

  DWORD Channels(DWORD x) const {
    const DWORD at = x * step;
    return plane[0][at] | (plane[1][at] << 8) | (static_cast<DWORD>(plane[2][at]) << 16);
  }
  void Group(DWORD x, DWORD* channels) const {
    for (DWORD at = 0; at < 4; ++at) channels[at] = Channels(x + at);
  }
  bool GroupIs(DWORD x, DWORD channels) const {
    return Channels(x) == channels && Channels(x + 1) == channels && Channels(x + 2) == channels &&
           Channels(x + 3) == channels;
  }
  bool Same(DWORD x) const {
    return LoadU32(plane[0] + x) == LoadU32(previous[0] + x) &&
           LoadU32(plane[1] + x) == LoadU32(previous[1] + x) &&
           LoadU32(plane[2] + x) == LoadU32(previous[2] + x);
  }
};

struct ChunkySource : PlanarRows {
  ColourLookup lookup;

  DWORD Convert(DWORD channels) const { return lookup.Convert(channels); }
};

// The MMX sum: the eight sampled nodes widened to 16-bit lanes, summed and shifted by 3.
__attribute__((target("mmx,sse2"))) inline DWORD InterpolateMMX(const BYTE* table, const BYTE* offsets,
                                                                DWORD c0, DWORD c1, DWORD c2) {
  const BYTE* node = table + (c0 >> 4) * 1156 + (c1 >> 4) * 68 + (c2 >> 4) * 4;
  const BYTE* entry = offsets + 16 * (((c0 >> 1) & 7) * 64 + ((c1 >> 1) & 7) * 8 + ((c2 >> 1) & 7));
  const __m64 zero = _mm_setzero_si64();
  __m64 sum = zero;
  for (int sample = 0; sample < 8; ++sample) {
    const __m64 bytes = _mm_cvtsi32_si64(static_cast<int>(LoadU32(node + LoadU16(entry + 2 * sample))));
    sum = _mm_add_pi16(sum, _mm_unpacklo_pi8(bytes, zero));
  }
  return static_cast<DWORD>(_mm_cvtsi64_si32(_mm_packs_pu16(_mm_srli_pi16(sum, 3), zero)));
}

struct ChunkyMMXSource : PlanarRows {
  const BYTE* table;
  const BYTE* offsets;

  __attribute__((target("mmx,sse2"))) DWORD Convert(DWORD channels) const {
    return InterpolateMMX(table, offsets, channels & 0xFF, (channels >> 8) & 0xFF, channels >> 16);
  }
};

struct RGB32Source {
  const BYTE* data;
  const BYTE* previous;
  DWORD step;
  ColourLookup lookup;

  DWORD Channels(DWORD x) const { return LoadU32(data + x * step) >> 8; }
  void Group(DWORD x, DWORD* channels) const {
    const BYTE* at = data + x * step;
    for (DWORD pixel = 0; pixel < 4; ++pixel, at += step) channels[pixel] = LoadU32(at) >> 8;
  }
  bool GroupIs(DWORD x, DWORD channels) const {
    const BYTE* at = data + x * step;
    return (((LoadU32(at) >> 8) ^ channels) | ((LoadU32(at + step) >> 8) ^ channels) |
            ((LoadU32(at + 2 * step) >> 8) ^ channels) | ((LoadU32(at + 3 * step) >> 8) ^ channels)) == 0;
  }
  DWORD Convert(DWORD channels) const { return lookup.Convert(channels); }
  bool Same(DWORD x) const {
    const BYTE* now = data + 4 * x;
    const BYTE* then = previous + 4 * x;
    return LoadU32(now) == LoadU32(then) && LoadU32(now + 4) == LoadU32(then + 4) &&
           LoadU32(now + 8) == LoadU32(then + 8) && LoadU32(now + 12) == LoadU32(then + 12);
  }
};

struct Index8Source {
  const BYTE* data;
  const BYTE* previous;
  DWORD step;
  const BYTE* palette;

  DWORD Channels(DWORD x) const { return data[x * step]; }
  void Group(DWORD x, DWORD* channels) const {
    for (DWORD at = 0; at < 4; ++at) channels[at] = data[(x + at) * step];
  }
  bool GroupIs(DWORD x, DWORD index) const {
    return Channels(x) == index && Channels(x + 1) == index && Channels(x + 2) == index &&
           Channels(x + 3) == index;
  }
  DWORD Convert(DWORD index) const { return LoadU32(palette + 4 * index); }
  bool Same(DWORD x) const { return LoadU32(data + x) == LoadU32(previous + x); }
};

ColourLookup LookupOf(const HalftoneWorld* world, bool with_cache) {
  const BandRecord& band = world->band;
  return {band.colourTableA, band.interpolationOffsets, with_cache ? band.colourCache : NULL};
}

// The eight-sample interpolation of both six-dye tables at once: the nodes and offsets are found
// once for the two, and the entry's eight offsets are read as four words. Table A is summed as
// InterpolateDyeWord sums it; of table B only bytes 1 and 2 (light cyan, light magenta) are used,
// each summed in place in a word of its own (eight bytes reach at most 2040, so neither sum reaches
// the byte above it), and bits 3 to 10 of each sum, the floor of the mean, are cut out with one
// shift and mask. PhotoPage/12/2 from 1.11 to 1.16 x yardstick with the light dyes in one word; with
// the offsets read as words and the group stores below, from 1.17 to 1.34.
inline void InterpolatePair(const BYTE* table_a, const BYTE* table_b, const BYTE* offsets, DWORD c0, DWORD c1,
                            DWORD c2, DWORD* a, DWORD* b) {
  const DWORD node = (c0 >> 4) * 1156 + (c1 >> 4) * 68 + (c2 >> 4) * 4;
  const BYTE* entry = offsets + 16 * (((c0 >> 1) & 7) * 64 + ((c1 >> 1) & 7) * 8 + ((c2 >> 1) & 7));
  const BYTE* node_a = table_a + node;
  const BYTE* node_b = table_b + node;
  DWORD high_a = 0, low_a = 0, cyan = 0, magenta = 0;
  const auto add = [&](DWORD at) {
    const DWORD na = LoadU32(node_a + at);
    const DWORD nb = LoadU32(node_b + at);
    high_a += (na >> 3) & 0x1F1F1F1FUL;
    low_a += na & 0x07070707UL;
    cyan += nb & 0x0000FF00UL;
    magenta += nb & 0x00FF0000UL;
  };
  for (int pair = 0; pair < 4; ++pair) {
    const DWORD two = LoadU32(entry + 4 * pair);  // samples 2 pair and 2 pair + 1, little-endian
    add(two & 0xFFFFUL);
    add(two >> 16);
  }
  *a = high_a + ((low_a >> 3) & 0x07070707UL);
  *b = ((cyan >> 3) & 0x0000FF00UL) | ((magenta >> 3) & 0x00FF0000UL);
}

// One span of the six-dye generator: the input's channels, the two tables, the six dye rows.
struct SixDyeSpan {
  BYTE* rows[6] = {};
  DWORD factors[6] = {};
  const BYTE* tableA = NULL;
  const BYTE* tableB = NULL;  // NULL: the light dyes stay 0
  const BYTE* offsets = NULL;
  const BYTE* planes[3] = {};  // at the span's first pixel; format 0 has three
  const BYTE* palette = NULL;
  DWORD step = 0;
  DWORD pixels = 0;

  template <DWORD kFormat>
  DWORD ChannelsAt(DWORD pixel) const {
    const DWORD at = pixel * step;
    if constexpr (kFormat == 0) {
      return planes[0][at] | (planes[1][at] << 8) | (static_cast<DWORD>(planes[2][at]) << 16);
    } else if constexpr (kFormat == 1) {
      return LoadU32(planes[0] + at) >> 8;
    } else {
      return LoadU32(palette + 4 * planes[0][at]) >> 8;
    }
  }

  template <DWORD kFormat>
  bool GroupIs(DWORD pixel, DWORD channels) const {
    return ((ChannelsAt<kFormat>(pixel) ^ channels) | (ChannelsAt<kFormat>(pixel + 1) ^ channels) |
            (ChannelsAt<kFormat>(pixel + 2) ^ channels) | (ChannelsAt<kFormat>(pixel + 3) ^ channels)) == 0;
  }

  // The two dye words of channels: a from table A, b (bytes 1 and 2) from table B.
  void Convert(DWORD channels, DWORD* a, DWORD* b) const {
    const DWORD c0 = channels & 0xFF;
    const DWORD c1 = (channels >> 8) & 0xFF;
    const DWORD c2 = channels >> 16;
    if (tableB == NULL) {
      *a = InterpolateDyeWord(tableA, offsets, c0, c1, c2);
      *b = 0;
    } else {
      InterpolatePair(tableA, tableB, offsets, c0, c1, c2, a, b);
    }
  }

  // The dye byte of dye row (in the order of rows) in the words a and b.
  static DWORD DyeByte(int dye, DWORD a, DWORD b) {
    static constexpr BYTE kShift[6] = {0, 8, 8, 16, 16, 24};
    return ((dye == 2 || dye == 4 ? b : a) >> kShift[dye]) & 0xFF;
  }

  // kFormat the input format, kPlain every dye row one byte a pixel. Runs of equal pixels are
  // converted once. With one byte a pixel, a run that covers whole groups of 4 is stored with one
  // 32-bit write per dye row and group: the values every pixel of it would have written one by one.
  // The six-dye colour-ramp page in draft went from 1.31 to 1.70 x yardstick with the stores of whole
  // groups, the six-dye test page from 2.01 to 2.36. Any other whole group has its four pixels read
  // once, converted into registers and stored as one word per dye row (the bytes of the two dye
  // words transposed): the same bytes as four stores per row. TestPage/12/2 from 4.1 to 4.5-4.9.
  template <DWORD kFormat, bool kPlain>
  void Run() const {
    DWORD previous_channels = kNoChannels;
    DWORD a = 0, b = 0;  // the dye words of previous_channels
    const auto convert = [&](DWORD channels) {
      if (channels != previous_channels) {
        Convert(channels, &a, &b);
        previous_channels = channels;
      }
    };
    DWORD pixel = 0;
    if constexpr (kPlain) {
      const DWORD whole = pixels & ~3UL;
      for (; pixel < whole; pixel += 4) {
        const DWORD c0 = ChannelsAt<kFormat>(pixel), c1 = ChannelsAt<kFormat>(pixel + 1);
        const DWORD c2 = ChannelsAt<kFormat>(pixel + 2), c3 = ChannelsAt<kFormat>(pixel + 3);
        if (((c0 ^ previous_channels) | (c1 ^ previous_channels) | (c2 ^ previous_channels) |
             (c3 ^ previous_channels)) == 0) {
          DWORD end = pixel + 4;
          while (end < whole && GroupIs<kFormat>(end, previous_channels)) end += 4;
          for (int dye = 0; dye < 6; ++dye) {
            const DWORD value = 0x01010101UL * DyeByte(dye, a, b);
            BYTE* row = rows[dye];
            for (DWORD at = pixel; at < end; at += 4) StoreU32(row + at, value);
          }
          pixel = end - 4;
          continue;
        }
        convert(c0);
        const DWORD a0 = a, b0 = b;
        convert(c1);
        const DWORD a1 = a, b1 = b;
        convert(c2);
        const DWORD a2 = a, b2 = b;
        convert(c3);
        const GroupBytes dyes = Transpose(a0, a1, a2, a);
        const GroupBytes lights = Transpose(b0, b1, b2, b);
        StoreU32(rows[0] + pixel, dyes.dye[0]);
        StoreU32(rows[1] + pixel, dyes.dye[1]);
        StoreU32(rows[2] + pixel, lights.dye[1]);
        StoreU32(rows[3] + pixel, dyes.dye[2]);
        StoreU32(rows[4] + pixel, lights.dye[2]);
        StoreU32(rows[5] + pixel, dyes.dye[3]);
      }
    }
    for (; pixel < pixels; ++pixel) {
      convert(ChannelsAt<kFormat>(pixel));
      for (int dye = 0; dye < 6; ++dye) {
        const BYTE value = static_cast<BYTE>(DyeByte(dye, a, b));
        if constexpr (kPlain) {
          rows[dye][pixel] = value;
        } else {
          BYTE* out = rows[dye] + pixel * factors[dye];
          out[0] = value;
          if (factors[dye] == 2) out[1] = value;
        }
      }
    }
  }
};

}  // namespace

DWORD InterpolateDyeWord(const BYTE* table, const BYTE* offsets, DWORD c0, DWORD c1, DWORD c2) {
  const BYTE* node = table + (c0 >> 4) * 1156 + (c1 >> 4) * 68 + (c2 >> 4) * 4;
  const BYTE* entry = offsets + 16 * (((c0 >> 1) & 7) * 64 + ((c1 >> 1) & 7) * 8 + ((c2 >> 1) & 7));
  DWORD high = 0;
  DWORD low = 0;
  const auto add = [&](DWORD at) {
    const DWORD n = LoadU32(node + at);
    high += (n >> 3) & 0x1F1F1F1FUL;
    low += n & 0x07070707UL;
  };
  // The entry's eight offsets read as four words, two samples each (little-endian).
  for (int pair = 0; pair < 4; ++pair) {
    const DWORD two = LoadU32(entry + 4 * pair);
    add(two & 0xFFFFUL);
    add(two >> 16);
  }
  return high + ((low >> 3) & 0x07070707UL);
}

int DyeRowOfType(const HalftoneWorld* world, DWORD type) {
  if (type > 7) return -1;
  const int position = kDyeSlotOfType[type];
  if (position < 0) return -1;
  if (world->penType == 0 && position != 0) return -1;
  if (world->penType == 2 && position > 3) return -1;
  return world->dyeIndex[position];
}

long GenerateChunky(HalftoneWorld* world, HTClient client) {
  BandRecord& band = world->band;
  const PlaneDescriptor* rows = band.input;
  const DWORD step = rows[0].step;
  const DWORD offset = static_cast<DWORD>(band.inputOffset) - static_cast<DWORD>(band.firstPixel) * step;
  ChunkySource source{{{rows[0].data + offset, rows[1].data + offset, rows[2].data + offset},
                       {band.previousInputRows[0], band.previousInputRows[1], band.previousInputRows[2]},
                       step},
                      LookupOf(world, true)};
  FourDyeRow(world, source, step, 1);
  RecordPreviousRow(world, 3);
  FinishDyeRowSpans(world, world->config.dyeCount);
  return HT_Ok;
}

__attribute__((target("mmx,sse2"))) long GenerateChunkyMMX(HalftoneWorld* world, HTClient client) {
  BandRecord& band = world->band;
  const PlaneDescriptor* rows = band.input;
  const DWORD step = rows[0].step;
  const DWORD offset = static_cast<DWORD>(band.inputOffset) - static_cast<DWORD>(band.firstPixel) * step;
  ChunkyMMXSource source{{{rows[0].data + offset, rows[1].data + offset, rows[2].data + offset},
                          {band.previousInputRows[0], band.previousInputRows[1], band.previousInputRows[2]},
                          step},
                         band.colourTableA,
                         band.interpolationOffsets};
  FourDyeRow(world, source, step, 1);
  _mm_empty();  // floating-point code may follow
  RecordPreviousRow(world, 3);
  FinishDyeRowSpans(world, world->config.dyeCount);
  return HT_Ok;
}

long GenerateRGB32(HalftoneWorld* world, HTClient client) {
  BandRecord& band = world->band;
  const PlaneDescriptor* row = band.input;
  RGB32Source source{row->data, band.previousInputRows[0], row->step, LookupOf(world, true)};
  FourDyeRow(world, source, row->step, 4);
  RecordPreviousRow(world, 1);
  FinishDyeRowSpans(world, world->config.dyeCount);
  return HT_Ok;
}

long GenerateIndex8(HalftoneWorld* world, HTClient client) {
  BandRecord& band = world->band;
  const PlaneDescriptor* row = band.input;
  Index8Source source{row->data, band.previousInputRows[0], row->step, world->paletteCache};
  FourDyeRow(world, source, row->step, 1);
  RecordPreviousRow(world, 1);
  FinishDyeRowSpans(world, world->config.dyeCount);
  return HT_Ok;
}

long GenerateSixDye(HalftoneWorld* world, HTClient client) {
  BandRecord& band = world->band;
  const PlaneDescriptor* input = band.input;
  // Dye rows by type 0, 2, 3, 4, 5, 6: K, C, light C, M, light M, Y.
  static constexpr int kPositions[6] = {0, 1, 4, 2, 5, 3};
  SixDyeSpan span;
  bool plain = true;
  for (int dye = 0; dye < 6; ++dye) {
    span.factors[dye] = kPositions[dye] == 0 ? world->kXFactor : world->colourXFactor;
    PlaneDescriptor* row = SetUpDyeRow(world, kPositions[dye], span.factors[dye]);
    span.rows[dye] = row->data + row->dirtyStart;
    plain = plain && span.factors[dye] == 1;
  }
  span.tableA = band.colourTableA;
  span.tableB = band.colourTableB;
  span.offsets = band.interpolationOffsets;
  span.step = input[0].step;
  span.planes[0] = input[0].data + band.inputOffset;
  if (world->config.inputFormat == 0) {
    span.planes[1] = input[1].data + band.inputOffset;
    span.planes[2] = input[2].data + band.inputOffset;
  }
  span.palette = world->paletteCache;
  span.pixels = band.span;
  switch (world->config.inputFormat) {
    case 0:
      plain ? span.Run<0, true>() : span.Run<0, false>();
      break;
    case 1:
      plain ? span.Run<1, true>() : span.Run<1, false>();
      break;
    default:
      plain ? span.Run<3, true>() : span.Run<3, false>();
      break;
  }
  FinishDyeRowSpans(world, world->config.dyeCount);
  return HT_Ok;
}

long BuildPaletteCache(HalftoneWorld* world, HTClient client) {
  BYTE* cache = world->paletteCache;
  CSZeroMemory(cache, sizeof world->paletteCache);
  const BandRecord& band = world->band;
  for (DWORD index = 0; index < 256; ++index) {
    const DWORD colour = CallGetPaletteEntry(world, static_cast<WORD>(index), client);
    DiagnosticsRecordPaletteEntry(world->diagnostics, colour, static_cast<WORD>(index));
    DWORD entry = 0;
    if (world->penType == 3) {
      entry = colour | 0xFF;
    } else if (band.colourTableA != NULL && band.interpolationOffsets != NULL) {
      entry = InterpolateDyeWord(band.colourTableA, band.interpolationOffsets, (colour >> 8) & 0xFF,
                                 (colour >> 16) & 0xFF, colour >> 24);
    }
    StoreU32(cache + 4 * index, entry);
  }
  world->paletteValid = 2;
  return HT_Ok;
}

void FinishDyeRowSpans(HalftoneWorld* world, WORD dyeCount) {
  for (WORD dye = 0; dye < dyeCount && dye < 6; ++dye) {
    PlaneDescriptor& row = world->dyeRows[dye];
    if (row.data == NULL) continue;
    if (world->method == Method::Matrix) (void)QVPlaneSetDirty(&row);
    row.dirtyLength = static_cast<WORD>((row.dirtyLength + 7u) & ~7u);
  }
}
