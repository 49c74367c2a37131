// White trimming of the input rows and the diffusion methods' error rows and byte rows inside a
// band: which part of a row carries ink, and where the rows stand for it.
#include "htband.h"
#include "htbytes.h"
#include "htrows.h"

namespace {

// The scan of the 32-bit and three-plane formats over [start, end): first non-white rounded down,
// last non-white x as (x | 7) + 1 capped at width. all_white(x) tells whether pixels x to x + 3 are
// all white: white margins and rows are passed four pixels a step, which reaches the pixel the
// single steps reach, since each of the four would have been passed. TestPage/7/2 from 8.4 % to
// 4.8 % of the page in the trimming.
template <class IsWhite, class AllWhite>
void TrimScan(DWORD start, DWORD end, DWORD width, DWORD step, IsWhite is_white, AllWhite all_white,
              WORD* first, WORD* last, LONG* inputOffset) {
  *first = kWhiteRow;
  *last = 0;
  *inputOffset = 0;
  DWORD x = start;
  while (x + 4 <= end && all_white(x)) x += 4;
  while (x < end && is_white(x)) ++x;
  if (x >= end) return;
  const DWORD rounded = x & ~7UL;
  DWORD back = end - 1;
  while (back >= rounded + 4 && all_white(back - 3)) back -= 4;
  while (back > rounded && is_white(back)) --back;
  DWORD stop = (back | 7) + 1;
  if (stop > width) stop = width;
  *first = static_cast<WORD>(rounded);
  *last = static_cast<WORD>(stop);
  *inputOffset = static_cast<LONG>(rounded * step);
}

void TrimRGB32(const PlaneDescriptor* row, WORD* first, WORD* last, LONG* inputOffset) {
  const BYTE* data = row->data;
  const DWORD step = row->step;
  auto is_white = [&](DWORD x) { return (LoadU32(data + x * step) & 0xFFFFFF00UL) == 0xFFFFFF00UL; };
  auto all_white = [&](DWORD x) {
    const BYTE* at = data + x * step;
    return (LoadU32(at) & LoadU32(at + step) & LoadU32(at + 2 * step) & LoadU32(at + 3 * step) &
            0xFFFFFF00UL) == 0xFFFFFF00UL;
  };
  TrimScan(row->dirtyStart, static_cast<DWORD>(row->dirtyStart) + row->dirtyLength, row->width, step,
           is_white, all_white, first, last, inputOffset);
}

void TrimChunky(const PlaneDescriptor* rows, WORD* first, WORD* last, LONG* inputOffset) {
  // The three planes were checked to share plane 0's step and width.
  DWORD start = rows[0].dirtyStart;
  DWORD length = rows[0].dirtyLength;
  for (int plane = 1; plane < 3; ++plane) {
    if (rows[plane].dirtyStart < start) start = rows[plane].dirtyStart;
    if (rows[plane].dirtyLength > length) length = rows[plane].dirtyLength;
  }
  DWORD end = start + length;
  if (end > rows[0].width) end = rows[0].width;
  const DWORD step = rows[0].step;
  const BYTE* r = rows[0].data;
  const BYTE* g = rows[1].data;
  const BYTE* b = rows[2].data;
  auto is_white = [&](DWORD x) {
    const DWORD at = x * step;
    return (r[at] & g[at] & b[at]) == 0xFF;
  };
  auto all_white = [&](DWORD x) {
    if (step == 1) return (LoadU32(r + x) & LoadU32(g + x) & LoadU32(b + x)) == 0xFFFFFFFFUL;
    return is_white(x) && is_white(x + 1) && is_white(x + 2) && is_white(x + 3);
  };
  TrimScan(start, end, rows[0].width, step, is_white, all_white, first, last, inputOffset);
}

void TrimIndex8(const HalftoneWorld* world, const PlaneDescriptor* row, WORD* first, WORD* last,
                LONG* inputOffset) {
  *first = kWhiteRow;
  *last = 0;
  *inputOffset = 0;
  if (row->dirtyLength == 0) return;
  const DWORD white = world->penType == 3 ? 0xFFFFFFFFUL : 0;
  const BYTE* cache = world->paletteCache;
  const BYTE* data = row->data;
  const DWORD step = row->step;
  auto index_at = [&](DWORD x) { return data[x * step]; };
  auto is_white = [&](BYTE index) { return LoadU32(cache + 4 * index) == white; };
  DWORD start = row->dirtyStart & ~7UL;
  DWORD end = static_cast<DWORD>(row->dirtyStart) + row->dirtyLength;
  const BYTE lead = index_at(start);
  if (is_white(lead)) {
    if (step == 1) {
      const DWORD word = 0x01010101UL * lead;
      const DWORD whole = end & ~7UL;
      while (start < whole && LoadU32(data + start) == word && LoadU32(data + start + 4) == word) start += 8;
      while (start < end && data[start] == lead) ++start;
    } else {
      while (start < end && index_at(start) == lead) ++start;
    }
    if (start >= end) return;
    start &= ~7UL;
  }
  const BYTE trail = index_at(end - 1);
  if (is_white(trail)) {
    if (step == 1) {
      while (end > start + 1 && ((end - 1) & 7) != 0 && data[end - 1] == trail) --end;
      const DWORD word = 0x01010101UL * trail;
      while (end >= start + 9 && data[end - 1] == trail && LoadU32(data + end - 9) == word &&
             LoadU32(data + end - 5) == word)
        end -= 8;
    } else {
      while (end > start + 1 && index_at(end - 1) == trail) --end;
    }
  }
  DWORD stop = (end + 7) & ~7UL;
  if (stop > row->width) stop = row->width;
  *first = static_cast<WORD>(start);
  *last = static_cast<WORD>(stop);
  *inputOffset = static_cast<LONG>(start * step);
}

BYTE FillOf(const HalftoneWorld* world) {
  return ByteRowFill(world->method);
}

// One group's margins: error entries and (when given) byte entries.
void ClearGroupMargins(short* errors, BYTE* bytes, BYTE fill, long first, long last, long previous_first,
                       long previous_last, long h, GroupShape shape) {
  if (shape == GroupShape::NonSquare) {
    first /= 2;
    last /= 2;
    previous_first /= 2;
    previous_last /= 2;
  }
  if (previous_first < first) {
    const long s = previous_first * h;
    const long n = (first - previous_first) * h;
    if (errors != NULL) {
      for (long at = s - 1; at <= s + n - 1; ++at) errors[at] = 0;
    }
    if (bytes != NULL) {
      for (long at = s; at < s + n; ++at) bytes[at] = fill;
    }
  }
  if (last < previous_last) {
    const long s = last * h;
    const long n = (previous_last - last) * h;
    if (errors != NULL) {
      for (long at = s; at <= s + n; ++at) errors[at] = 0;
    }
    if (bytes != NULL) {
      for (long at = s; at < s + n; ++at) bytes[at] = fill;
    }
  }
}

// Band-record positions of the colour groups: error rows (K, C, M, Y, LC, LM), byte rows
// (K, C, M, LC, LM, Y).
constexpr int kColourErrorSlots[] = {ErrorRow::Cyan, ErrorRow::Magenta, ErrorRow::Yellow, ErrorRow::LightCyan,
                                     ErrorRow::LightMagenta};
constexpr int kColourByteSlots[] = {BytePosition::Cyan, BytePosition::Magenta, BytePosition::Yellow,
                                    BytePosition::LightCyan, BytePosition::LightMagenta};
constexpr int kColourByteBases[] = {ErrorRow::Cyan, ErrorRow::Magenta, ErrorRow::Yellow, ErrorRow::LightCyan,
                                    ErrorRow::LightMagenta};

long ClearColour(HalftoneWorld* world, WORD first, WORD last, WORD previous_first, WORD previous_last,
                 GroupShape shape, bool with_bytes) {
  if (world->penType == 0) return HT_Ok;
  const int groups = world->penType == 3 ? 5 : 3;
  for (int group = 0; group < groups; ++group) {
    ClearGroupMargins(world->band.errorRowBase[kColourErrorSlots[group]],
                      with_bytes ? world->band.byteRowBase[kColourByteBases[group]] : NULL, FillOf(world),
                      static_cast<short>(first), static_cast<short>(last), static_cast<short>(previous_first),
                      static_cast<short>(previous_last), world->colourXFactor, shape);
  }
  return HT_Ok;
}

}  // namespace

void TrimWhiteInput(HalftoneWorld* world, const PlaneDescriptor* rows, WORD* first, WORD* last,
                    LONG* inputOffset) {
  switch (world->config.inputFormat) {
    case 0:
      TrimChunky(rows, first, last, inputOffset);
      break;
    case 1:
      TrimRGB32(rows, first, last, inputOffset);
      break;
    default:
      TrimIndex8(world, rows, first, last, inputOffset);
      break;
  }
}

long ClearKMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst, WORD previousLast,
                   GroupShape shape) {
  ClearGroupMargins(world->band.errorRowBase[ErrorRow::K], world->band.byteRowBase[ErrorRow::K],
                    FillOf(world), static_cast<short>(first), static_cast<short>(last),
                    static_cast<short>(previousFirst), static_cast<short>(previousLast), world->kXFactor,
                    shape);
  return HT_Ok;
}

long ClearKErrorMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst, WORD previousLast,
                        GroupShape shape) {
  ClearGroupMargins(world->band.errorRowBase[ErrorRow::K], NULL, 0, static_cast<short>(first),
                    static_cast<short>(last), static_cast<short>(previousFirst),
                    static_cast<short>(previousLast), world->kXFactor, shape);
  return HT_Ok;
}

long ClearColourMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst, WORD previousLast,
                        GroupShape shape) {
  return ClearColour(world, first, last, previousFirst, previousLast, shape, true);
}

long ClearColourErrorMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst,
                             WORD previousLast, GroupShape shape) {
  return ClearColour(world, first, last, previousFirst, previousLast, shape, false);
}

long ResetErrorRows(HalftoneWorld* world, HTClient client) {
  world->rowCounter = 0;
  return ResetMethodRows(world, ResetRule::PageStart);
}

long PositionErrorRows(HalftoneWorld* world, WORD* first, WORD* last, WORD* previousFirst, WORD* previousLast,
                       DWORD* rowsClear, LONG* inputOffset, DWORD step) {
  const DWORD method = world->method;
  if (method != Method::Diffusion && method != Method::Spaced && method != Method::SixDyeJoint &&
      method != Method::SixDyeSpaced)
    return HT_Ok;
  BandRecord& band = world->band;
  if (*first == kWhiteRow) {
    if (*rowsClear == 0) {
      // The rows are locked inside the band: cleared in place.
      const long result = ResetErrorRows(world, 0);
      if (result < 0) return result;
      *rowsClear = 1;
    }
    return HT_Ok;
  }
  *rowsClear = 0;
  if (*first > 0) {
    *first = static_cast<WORD>(*first - 8);
    *inputOffset -= static_cast<LONG>(8 * step);
  }
  const GroupShape k_shape = world->kNonSquare ? GroupShape::NonSquare : GroupShape::Square;
  const GroupShape c_shape = world->colourNonSquare ? GroupShape::NonSquare : GroupShape::Square;
  const bool colour_bytes = method == Method::Spaced || method == Method::SixDyeSpaced;
  const bool k_bytes = method != Method::Diffusion;
  if (world->penType != 0) {
    if (colour_bytes) {
      ClearColourMargins(world, *first, *last, *previousFirst, *previousLast, c_shape);
    } else {
      ClearColourErrorMargins(world, *first, *last, *previousFirst, *previousLast, c_shape);
    }
  }
  if (k_bytes) {
    ClearKMargins(world, *first, *last, *previousFirst, *previousLast, k_shape);
  } else {
    ClearKErrorMargins(world, *first, *last, *previousFirst, *previousLast, k_shape);
  }
  *previousFirst = *first;
  *previousLast = *last;

  auto entry_of = [](DWORD first_pixel, DWORD h, GroupShape shape) {
    const DWORD entry = first_pixel * h;
    return shape == GroupShape::NonSquare ? entry / 2 : entry;
  };
  const DWORD k_entry = entry_of(*first, world->kXFactor, k_shape);
  const DWORD c_entry = entry_of(*first, world->colourXFactor, c_shape);
  for (int slot = 0; slot < 6; ++slot) {
    const DWORD entry = slot == ErrorRow::K ? k_entry : c_entry;
    if (band.errorRowBase[slot] != NULL) band.errorRowPosition[slot] = band.errorRowBase[slot] + entry;
  }
  for (int position = 0; position < 6; ++position) {
    const bool wanted = position == BytePosition::K ? k_bytes : colour_bytes;
    BYTE* base = band.byteRowBase[kByteBaseOfPosition[position]];
    if (wanted && base != NULL)
      band.byteRowPosition[position] = base + (position == BytePosition::K ? k_entry : c_entry);
  }
  return HT_Ok;
}
