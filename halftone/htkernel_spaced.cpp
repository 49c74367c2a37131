// Spaced diffusion (halftoning method 4): error diffusion over the Floyd-Steinberg neighbourhood in
// 1/16 units, whose threshold in light tones follows the distance to the nearest earlier dot (the
// spacing row), so that sparse dots keep apart; cyan and magenta (and the light pair) treat each
// other's nearby dots like their own. Rows always run left to right.
//
// The kernels are built once per form (levels, coupling, equal or unequal resolutions), so the
// pixel loop tests nothing that a row fixes. The 8 pixels of a group are unrolled with the position
// a constant, so every row and table offset is a displacement from pointers moved once a group; the
// shares go into the error row in place, and only C (the sum with the previous row's entry) is
// saturated, since an entry of fresh shares always fits 16 bits. A run of blank groups is written in
// one pass, and the relaxation pass steps over such runs where they cannot change. (The unrolled
// walk: LetterPage/7/0 0.42 to 0.45 x yardstick, PhotoPage/7/0 0.45 to 0.49, native.) Long rows read
// the threshold rows from a 32-bit copy in the walk's frame, a dot is ORed into the output in its own
// branch and the entry left of the position is kept as stored: with these the row's values fit the
// registers better (the bi-level kernel from 65 to 48 instructions a pixel; LetterPage/7/0 0.45 to
// 0.53 x yardstick, PhotoPage/7/0 0.49 to 0.57, native). A coupled plane reads the partner's spacing
// entry only where the partner's dot counts (coupled kernel 56 to 52 instructions a pixel;
// PhotoPage/7/0 0.60 to 0.61, PhotoPage/6/0 0.65 to 0.68, native).
#include <type_traits>
#include <utility>

#include "htdiffusion.h"

namespace {

using diffusion::TableEntry;

enum class Mode { Bilevel, Levels3, Levels4, Levels8 };
enum class Shape { Square, Wide };
// Where the spacing row is relaxed against the dots on the right: in a pass after the row, or, when
// every spacing entry the row reads is a multiple of 8, inside the walk after each store.
enum class Relaxation { AfterRow, InWalk };

constexpr LONG kBlankThreshold = 400;  // the lowest values print only on a carried error this large
constexpr int kSkippedSpacing = 72;
constexpr DWORD kSkippedSpacingBytes = 0x48484848UL;  // four entries of 72
constexpr int kFarSpacing = 128;

// Parts of the threshold rows (resource 131): base thresholds, partner limits, spacing pairs.
constexpr DWORD kPartnerLimits = 256;
constexpr DWORD kSpacingPairs = 512;
constexpr unsigned kPartnerValues = 48;  // values from this on never count the partner's dots

struct Weights {
  LONG right, belowLeft, below, belowRight;
};
constexpr Weights kPlainWeights = {7, 3, 5, 1};
constexpr Weights kCoupledWeights = {8, 2, 4, 2};

// Skipped runs the relaxation pass can step over; a row with more relaxes the rest entry by entry.
constexpr int kMaxSkippedRuns = 48;

struct SkippedRun {
  int first, end;  // positions [first, end), all 72 after the walk
};

#define SPACED_INLINE __attribute__((always_inline)) inline

// a + b in 16 bits, held at the nearer end where the sum leaves them (b within 16 bits).
SPACED_INLINE short SaturatingAdd(short a, LONG b) {
  short sum;
  if (__builtin_add_overflow(a, static_cast<short>(b), &sum)) [[unlikely]]
    return b < 0 ? -32768 : 32767;
  return sum;
}

// Entries left of at, down to start, brought to at most 8 above their right neighbour.
void LowerLeftRun(BYTE* at, const BYTE* start) {
  do {
    at[-1] = static_cast<BYTE>(at[0] + 8);
    --at;
  } while (at > start && at[-1] > at[0] + 8);
}

// Where a walk reads the threshold rows. ResourceTables reads resource 131 as it stands; FrameTables
// is a 32-bit copy made in the walk's own stack frame, so that each read is one instruction from the
// stack pointer and no register holds the table's address or k twice over. The copy (about 800
// entries) pays from rows of about 256 pixels on.
struct ResourceTables {
  const BYTE* rows;

  explicit ResourceTables(const BYTE* thresholdRows) : rows(thresholdRows) {}
  SPACED_INLINE LONG Threshold(DWORD k) const { return TableEntry(rows, k); }
  // The spacing term: positive (harder to print) while the last dot is nearer than the value's
  // target distance.
  SPACED_INLINE LONG SpacingTerm(DWORD value, LONG running) const {
    const LONG pair = TableEntry(rows, kSpacingPairs + value);
    return (((pair & 0xFF) - running) * (pair >> 8)) >> 3;
  }
  // Whether the partner's dot at value w (1 to 255, or 0 for none) counts as this plane's own at
  // value v (3 to 128).
  SPACED_INLINE bool PartnerNear(unsigned v, unsigned w) const {
    return w != 0 && v < kPartnerValues &&
           (w < v || static_cast<LONG>(w) <= TableEntry(rows, kPartnerLimits + v));
  }
};

struct FrameTables {
  LONG threshold[256];
  LONG spacing[256][2];  // target distance, gain
  // Q(v): the partner test w != 0 && v < 48 && (w < v || w <= P(v)) as w - 1 < Q(v) unsigned, Q(v)
  // the larger of v - 1 and P(v) below 48 and 0 from there on.
  DWORD partnerReach[256];

  explicit FrameTables(const BYTE* rows) {
    for (DWORD k = 0; k < 256; ++k) threshold[k] = TableEntry(rows, k);
    for (DWORD v = 0; v < 256; ++v) {
      const LONG pair = TableEntry(rows, kSpacingPairs + v);
      spacing[v][0] = pair & 0xFF;
      spacing[v][1] = pair >> 8;
      const LONG limit = TableEntry(rows, kPartnerLimits + v);
      const LONG below = static_cast<LONG>(v) - 1;
      partnerReach[v] = v < kPartnerValues ? static_cast<DWORD>(limit > below ? limit : below) : 0;
    }
  }
  SPACED_INLINE LONG Threshold(DWORD k) const { return threshold[k]; }
  SPACED_INLINE LONG SpacingTerm(DWORD value, LONG running) const {
    return ((spacing[value][0] - running) * spacing[value][1]) >> 3;
  }
  SPACED_INLINE bool PartnerNear(unsigned v, unsigned w) const { return w - 1 < partnerReach[v]; }
};

// Rows from this many pixels on read the threshold rows from a FrameTables copy.
constexpr int kFrameTablesFrom = 256;

// The running values of one row, and the rows at the current group's first diffused position. The
// walk is a local of the row's function and every member is inlined into it, so C and M stay in
// registers.
template <class Tables>
struct SpacedWalk {
  short* err;
  BYTE* spacing;
  BYTE* spacingStart;  // the row's first entry
  const Tables& tables;
  LONG carried;  // C, 1/16 units
  LONG running;  // M, the distance to the nearest dot, 8 per position
  LONG stored;   // the spacing entry left of the current position, as stored (relaxed in the walk)

  SPACED_INLINE LONG SpacingTerm(DWORD value) const { return tables.SpacingTerm(value, running); }
  template <int i>
  SPACED_INLINE void Dot() {
    spacing[i] = 0;
    running = 8;
  }
  // A level-1 dot from the lowest range: a dot directly above or above right brings M closer.
  template <int i>
  SPACED_INLINE void RefinedDot() {
    running = spacing[i] == 0 ? 6 : 8;
    spacing[i] = 0;
    if (spacing[i + 1] == 0) running -= 4;
  }
  // Returns the entry stored.
  template <int i>
  SPACED_INLINE LONG NoDot() {
    LONG entry;
    if (running >= kFarSpacing) [[unlikely]] {
      entry = kFarSpacing;
      running = kFarSpacing;
    } else {
      entry = running;
      running += 8;
    }
    spacing[i] = static_cast<BYTE>(entry);
    const LONG above_right = spacing[i + 1];
    if (running > above_right) running = above_right + 8;
    return entry;
  }
  // The relaxation inside the walk, after entry (in) was stored at i. With every value a multiple of 8
  // the pass after the row sets each entry to the least of its own and its right neighbour's + 8, so
  // lowering the entries on the left as each one is stored gives the same row. The entry on the left
  // is kept as it was stored: lowering only ever changes entries left of the one stored.
  template <int i>
  SPACED_INLINE void LowerLeft(LONG entry) {
    if (stored > entry + 8) [[unlikely]]
      LowerLeftRun(spacing + i, spacingStart);
    stored = entry;
  }
  // e in dye units to the right neighbour and the three below, added into the error row in place.
  // An entry below is the sum of at most three fresh shares (9 x 2303 fits 16 bits), so only C,
  // which adds to the previous row's entry, is saturated; kOldBelow marks the group whose first two
  // entries below add to an old value (the entry before the row, the first after a skipped run).
  template <const Weights& kWeights, int i, bool kOldBelow>
  SPACED_INLINE void Distribute(LONG e) {
    if (kOldBelow && i < 2) {
      err[i - 1] = SaturatingAdd(err[i - 1], kWeights.belowLeft * e);
      err[i] = SaturatingAdd(err[i], kWeights.below * e);
    } else {
      err[i - 1] = static_cast<short>(err[i - 1] + kWeights.belowLeft * e);
      err[i] = static_cast<short>(err[i] + kWeights.below * e);
    }
    carried = SaturatingAdd(err[i + 1], kWeights.right * e);
    err[i + 1] = static_cast<short>(kWeights.belowRight * e);
  }
};

// The partner plane's rows of a coupled plane; dye is NULL without coupling.
struct Partner {
  const BYTE* dye = NULL;
  const BYTE* spacing = NULL;
};

Partner PartnerOf(const PlaneState* planes, const PlaneState& state) {
  Partner partner;
  if (state.linked == 0 || state.partnerDyeRow == NULL || state.partnerByteRow == NULL) return partner;
  // The partner's rows must cover this row's pixels.
  const BYTE index = state.partnerIndex;
  if (index >= 6 || planes[index].pixelCount < state.pixelCount || planes[index].square != state.square)
    return partner;
  partner.dye = state.partnerDyeRow;
  partner.spacing = state.partnerByteRow;
  return partner;
}

struct Decision {
  unsigned level;
  LONG error;
};

// The lowest range of a multi-level dye: a level-1 dot against a spaced threshold, or none.
template <int i, class Walk>
SPACED_INLINE Decision LowestRange(Walk& walk, LONG u, LONG threshold, LONG one) {
  if (u >= threshold) [[unlikely]] {
    walk.template RefinedDot<i>();
    return {1, u - one};
  }
  walk.template NoDot<i>();
  return {0, u};
}

// Diffused position i of the group, of a multi-level dye with value v and base threshold t.
template <Mode kMode, int i, class Walk>
SPACED_INLINE Decision MultiLevelPixel(Walk& walk, unsigned v, LONG t) {
  const LONG c16 = walk.carried >> 4;
  if constexpr (kMode == Mode::Levels3) {
    if (v >= 128) {
      const LONG u = static_cast<LONG>(v) + c16 - 128;
      walk.template Dot<i>();
      return u >= t ? Decision{2, u - 127} : Decision{1, u};
    }
    if (v >= 2) [[likely]] {
      const LONG u = static_cast<LONG>(v) + c16;
      return LowestRange<i>(walk, u, t + walk.SpacingTerm(2 * v), 127);
    }
    return LowestRange<i>(walk, c16, kBlankThreshold, 127);
  } else if constexpr (kMode == Mode::Levels4) {
    if (v >= 85) {
      const LONG base = v >= 170 ? 170 : 85;
      const unsigned level = v >= 170 ? 2 : 1;
      const LONG u = static_cast<LONG>(v) + c16 - base;
      walk.template Dot<i>();
      return u >= t ? Decision{level + 1, u - 85} : Decision{level, u};
    }
    if (v >= 2) [[likely]] {
      const LONG u = static_cast<LONG>(v) + c16;
      return LowestRange<i>(walk, u, t + walk.SpacingTerm(3 * v), 85);
    }
    return LowestRange<i>(walk, c16, kBlankThreshold, 85);
  } else {
    const LONG quarter = t >> 2;
    const unsigned q = v / 36;
    if (q >= 1) {
      const LONG u = static_cast<LONG>(v) - 36 * static_cast<LONG>(q) + c16;
      walk.template Dot<i>();
      // Level 8 prints as 7, with the step taken all the same.
      return u >= quarter ? Decision{q + 1 > 7 ? 7 : q + 1, u - 36} : Decision{q, u};
    }
    if (v >= 2) [[likely]] {
      const LONG u = static_cast<LONG>(v) + c16;
      return LowestRange<i>(walk, u, quarter + walk.SpacingTerm(7 * v), 36);
    }
    return LowestRange<i>(walk, c16, kBlankThreshold, 36);
  }
}

// Diffused position i of the group, of a bi-level dye with value v and base threshold t; w is the
// partner's value there and d its spacing entry there, read only where the partner's dot counts. A
// dot is ORed into the output byte (in) at once, inside the dot's own branch, so that no register
// holds the group's bits. (C + 16 v) >> 4 is (C >> 4) + v: 16 v has no bits below the shift.
template <bool kCoupled, Relaxation kRelaxation, int i, bool kOldBelow, class Walk>
SPACED_INLINE void BilevelPixel(Walk& walk, unsigned v, LONG t, unsigned w, const BYTE* d, BYTE* out_byte,
                                BYTE bit) {
  const LONG c16 = walk.carried >> 4;
  LONG u = c16;
  LONG threshold = kBlankThreshold;
  if (v > 2) [[likely]] {
    u = c16 + static_cast<LONG>(v);
    if (kCoupled && v > 128) {
      threshold = (t * static_cast<LONG>(v)) >> 6;
    } else {
      if (kCoupled && walk.tables.PartnerNear(v, w)) {
        // The partner's dot nearby counts as this plane's own.
        const LONG spacing = *d;
        if (walk.running > spacing) walk.running = spacing + 8 > kFarSpacing ? kFarSpacing : spacing + 8;
      }
      threshold = t + walk.SpacingTerm(v);
    }
  }
  constexpr const Weights& weights = kCoupled ? kCoupledWeights : kPlainWeights;
  const bool dot = u >= threshold;
  LONG entry = 0;
  if (dot) [[unlikely]] {
    walk.template Dot<i>();
    *out_byte |= bit;
    u -= 255;
  } else {
    entry = walk.template NoDot<i>();
  }
  if constexpr (kRelaxation == Relaxation::InWalk) walk.template LowerLeft<i>(entry);
  walk.template Distribute<weights, i, kOldBelow>(u);
}

// f(j) for the 8 pixels of a group, j a constant.
template <class F>
SPACED_INLINE void EachPixelOfGroup(F&& f) {
  [&]<int... j>(std::integer_sequence<int, j...>) __attribute__((always_inline)) {
    (f(std::integral_constant<int, j>{}), ...);
  }
  (std::make_integer_sequence<int, 8>{});
}

// What a kernel reads besides the walk's rows.
struct RowInput {
  const BYTE* dye;
  BYTE* const* out;
  Partner partner;
  const BYTE* matrix;  // unequal resolutions only
  int period;          // of the matrix columns
};

// The relaxation pass: the walk saw the dots on the left and above; this adds those on the right.
// An entry changes only where the one left of it is greater. Inside a skipped run (all 72) that
// stops once the entry on the right is 72 or more, and the run's entries further left stay 72.
void RelaxSpacing(BYTE* spacing, int positions, const SkippedRun* runs, int run_count) {
  int i = positions - 1;
  LONG right = spacing[i];
  auto step = [&]() {
    const LONG left = spacing[i - 1];
    right = left > right ? static_cast<BYTE>(right + 8) : left;
    spacing[i - 1] = static_cast<BYTE>(right);
    --i;
  };
  for (int r = run_count - 1; r >= 0; --r) {
    const SkippedRun& run = runs[r];
    while (i > run.end) step();
    while (i > run.first && right < kSkippedSpacing) step();
    if (i > run.first) {
      i = run.first;
      right = kSkippedSpacing;
    }
  }
  while (i >= 1) step();
}

// kCoupled: the plane treats its partner's dots as its own (the form is chosen once a row). The
// group's 8 pixels are unrolled, so every offset into the rows is a constant from pointers moved
// once a group.
template <Mode kMode, bool kCoupled, Shape kShape, Relaxation kRelaxation, class Tables>
void SpacedRowWalk(const PlaneState& state, const RowInput& input, int k, int q) {
  constexpr bool kBilevel = kMode == Mode::Bilevel;
  constexpr bool kSquare = kShape == Shape::Square;
  constexpr int kRows = kMode == Mode::Levels8 ? 3 : kBilevel ? 1 : 2;
  constexpr int kPerGroup = kSquare ? 8 : 4;
  const int groups = state.pixelCount / 8;
  const BYTE* const dye_row = input.dye;
  const BYTE* const matrix = input.matrix;
  const Partner partner = input.partner;
  short* const err_row = state.errRow;
  BYTE* const spacing_row = state.byteRow;

  const Tables tables(state.thresholdRow);  // a FrameTables copy lies in this function's frame
  // Nothing is left of the row's first entry: stored 0 lowers nothing.
  SpacedWalk<Tables> walk{err_row, spacing_row, spacing_row, tables, 0, 0, 0};
  walk.running = spacing_row[0];
  walk.carried = kMode == Mode::Levels8 ? 0 : err_row[0];
  err_row[0] = 0;
  // The group's first two entries below add to an old value: the entry before the row, or the one
  // after a skipped run.
  bool old_below = true;
  SkippedRun runs[kMaxSkippedRuns];
  int run_count = 0;
  for (int g = 0; g < groups; ++g) {
    if (k > 248) k = 0;
    if (!kSquare && q + 4 > input.period) q = 0;
    const BYTE* dye = dye_row + 8 * g;
    const int first = g * kPerGroup;
    if (groups - g > 2 && diffusion::SixteenBlank(dye)) {
      // A run of blank groups: each sets its entries and M, C alike, so only the last one's M
      // counts. The next group's first 8 values were tested with this one.
      for (;;) {
        BYTE* spacing = spacing_row + g * kPerGroup;
        BYTE* errors = reinterpret_cast<BYTE*>(err_row + g * kPerGroup);
        StoreU32(spacing, kSkippedSpacingBytes);
        StoreU32(errors, 0);
        StoreU32(errors + 4, 0);
        if constexpr (kSquare) {
          StoreU32(spacing + 4, kSkippedSpacingBytes);
          StoreU32(errors + 8, 0);
          StoreU32(errors + 12, 0);
        }
        k += kPerGroup;
        if (!kSquare) q += 4;
        ++g;
        if (groups - g <= 2) break;
        const BYTE* ahead = dye_row + 8 * g + 8;
        if ((LoadU32(ahead) | LoadU32(ahead + 4)) != 0) break;
        if (k > 248) k = 0;
        if (!kSquare && q + 4 > input.period) q = 0;
      }
      --g;  // the loop's own step follows
      const int next = (g + 1) * kPerGroup;
      if constexpr (kRelaxation == Relaxation::InWalk) {
        if (first > 0 && spacing_row[first - 1] > kSkippedSpacing + 8)
          LowerLeftRun(spacing_row + first, spacing_row);
      } else if (run_count < kMaxSkippedRuns) {
        runs[run_count++] = {first, next};
      }
      walk.running = kSkippedSpacing;
      walk.stored = kSkippedSpacing;
      walk.carried = 0;
      if (kCoupled && partner.spacing[next] < walk.running) walk.running = partner.spacing[next] + 8;
      if (spacing_row[next] < walk.running) walk.running = spacing_row[next] + 8;
      old_below = true;
      continue;
    }
    walk.err = err_row + first;
    walk.spacing = spacing_row + first;
    const BYTE* const partner_dye = kCoupled ? partner.dye + 8 * g : NULL;
    const BYTE* const partner_spacing = kCoupled ? partner.spacing + first : NULL;
    const BYTE* const columns = kSquare ? NULL : matrix + q;
    diffusion::GroupBits<kRows> bits;
    BYTE* const out_byte = input.out[0] + g;
    const auto group = [&](auto old_constant) __attribute__((always_inline)) {
      constexpr bool kOldBelow = decltype(old_constant)::value;
      EachPixelOfGroup([&](auto j_constant) __attribute__((always_inline)) {
        constexpr int j = decltype(j_constant)::value;
        const unsigned v = dye[j];
        if constexpr (!kSquare && (j & 1)) {
          if (v >= columns[j / 2]) bits.PutLevel(1, j);
        } else {
          constexpr int i = kSquare ? j : j / 2;
          const LONG t = tables.Threshold(static_cast<DWORD>(k + i));
          if constexpr (kBilevel) {
            const unsigned w = kCoupled ? partner_dye[j] : 0;
            const BYTE* const d = kCoupled ? partner_spacing + i : NULL;
            BilevelPixel<kCoupled, kRelaxation, i, kOldBelow>(walk, v, t, w, d, out_byte, 0x80u >> j);
          } else {
            const Decision decision = MultiLevelPixel<kMode, i>(walk, v, t);
            bits.PutLevel(decision.level, j);
            walk.template Distribute<kPlainWeights, i, kOldBelow>(decision.error);
          }
        }
      });
    };
    if (old_below) [[unlikely]] {
      group(std::true_type{});
      old_below = false;
    } else {
      group(std::false_type{});
    }
    k += kPerGroup;
    if (!kSquare) q += 4;
    bits.OrInto(input.out, static_cast<DWORD>(g));
  }
  if constexpr (kRelaxation == Relaxation::AfterRow)
    RelaxSpacing(spacing_row, groups * kPerGroup, runs, run_count);
}

// Every one of count bytes a multiple of 8.
bool AllMultiplesOfEight(const BYTE* bytes, int count) {
  constexpr DWORD kLowBits = 0x07070707UL;
  DWORD bits = 0;
  int at = 0;
  for (; at + 16 <= count; at += 16)
    bits |=
        LoadU32(bytes + at) | LoadU32(bytes + at + 4) | LoadU32(bytes + at + 8) | LoadU32(bytes + at + 12);
  for (; at + 4 <= count; at += 4) bits |= LoadU32(bytes + at);
  for (; at < count; ++at) bits |= bytes[at];
  return (bits & kLowBits) == 0;
}

// The bi-level walk of a form, relaxed in the walk where the row's spacing entries allow it (the
// spacing row and the partner's, guard entries included). (LetterPage/7/0 from 0.45 to 0.47
// x yardstick, PhotoPage/7/0 from 0.49 to 0.50, native.)
template <bool kCoupled, Shape kShape, class Tables>
void BilevelRowWalk(const PlaneState& state, const RowInput& input, int k, int q) {
  const int entries = (kShape == Shape::Square ? state.pixelCount : state.pixelCount / 2) + 1;
  if (AllMultiplesOfEight(state.byteRow, entries) &&
      (!kCoupled || AllMultiplesOfEight(input.partner.spacing, entries)))
    return SpacedRowWalk<Mode::Bilevel, kCoupled, kShape, Relaxation::InWalk, Tables>(state, input, k, q);
  SpacedRowWalk<Mode::Bilevel, kCoupled, kShape, Relaxation::AfterRow, Tables>(state, input, k, q);
}

// The walk of a form with the threshold rows read where the row's length makes it quicker.
template <Mode kMode, bool kCoupled, Shape kShape>
void RowWalk(const PlaneState& state, const RowInput& input, int k, int q) {
  if constexpr (kMode == Mode::Bilevel) {
    if (state.pixelCount >= kFrameTablesFrom)
      return BilevelRowWalk<kCoupled, kShape, FrameTables>(state, input, k, q);
    BilevelRowWalk<kCoupled, kShape, ResourceTables>(state, input, k, q);
  } else {
    if (state.pixelCount >= kFrameTablesFrom)
      return SpacedRowWalk<kMode, false, kShape, Relaxation::AfterRow, FrameTables>(state, input, k, q);
    SpacedRowWalk<kMode, false, kShape, Relaxation::AfterRow, ResourceTables>(state, input, k, q);
  }
}

template <Mode kMode>
void SpacedRowKernel(const PlaneState* planes, const PlaneState& state) {
  constexpr bool kBilevel = kMode == Mode::Bilevel;
  constexpr int kRows = kMode == Mode::Levels8 ? 3 : kMode == Mode::Bilevel ? 1 : 2;
  const int groups = state.pixelCount / 8;
  if (groups == 0) return;
  const bool square = state.square != 0;
  if (!kBilevel && !square) return;
  const bool second = kBilevel && state.secondRow != 0;
  BYTE* rows[3] = {second ? state.outRow1 : state.outRow0, state.outRow1, state.outRow2};
  for (int r = 0; r < kRows; ++r) {
    if (rows[r] == NULL) return;
  }
  if (state.dyeRow == NULL || state.errRow == NULL || state.byteRow == NULL || state.thresholdRow == NULL)
    return;

  // Unequal resolutions: the odd pixel of each pair comes from the matrix.
  RowInput input{state.dyeRow, rows, Partner{}, second ? state.matrixRow2 : state.matrixRow,
                 state.matrixRowsMinus1 + 1};
  int q = 0;
  if (!square) {
    if (input.matrix == NULL || input.period < 4 || input.period > state.matrixRowLength) return;
    q = (state.firstX + state.matrixPhase) % input.period;
  }
  const int k = state.thresholdStart & 0xFF;
  if constexpr (kBilevel) {
    input.partner = PartnerOf(planes, state);
    const bool coupled = input.partner.dye != NULL;
    if (square) {
      if (coupled) return RowWalk<kMode, true, Shape::Square>(state, input, k, q);
      return RowWalk<kMode, false, Shape::Square>(state, input, k, q);
    }
    if (coupled) return RowWalk<kMode, true, Shape::Wide>(state, input, k, q);
    return RowWalk<kMode, false, Shape::Wide>(state, input, k, q);
  } else {
    RowWalk<kMode, false, Shape::Square>(state, input, k, q);
  }
}

}  // namespace

void SpacedDiffusion(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  SpacedRowKernel<Mode::Bilevel>(planes, planes[plane]);
}

void SpacedDiffusionMultiLevel(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  const PlaneState& state = planes[plane];
  switch (state.levels) {
    case 3:
      SpacedRowKernel<Mode::Levels3>(planes, state);
      break;
    case 4:
      SpacedRowKernel<Mode::Levels4>(planes, state);
      break;
    case 8:
      SpacedRowKernel<Mode::Levels8>(planes, state);
      break;
    default:
      break;  // refused at configuration
  }
}
