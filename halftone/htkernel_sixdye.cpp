// The joint six-dye kernels (halftoning methods 5 and 6): the black plane's kernel places the dots
// of all six dyes together, one pixel pair at a time, each dot of a pair going to one dye. Method 6
// adds a per-dye map of the distance to the nearest dot and thresholds that follow it.
#include <array>

#include "htdiffusion.h"

namespace {

using diffusion::SaturateError;
using diffusion::ScanDirection;

enum class Joint { Diffuse, Spaced };

// Dyes by their place in the dye-index table.
enum Dye { K = 0, C = 1, M = 2, Y = 3, LC = 4, LM = 5, kDyes = 6 };

// The five dyes that share a pair, in the order ties are given: method 5, method 6.
constexpr int kTiesDiffuse[5] = {K, C, M, LC, LM};
constexpr int kTiesSpaced[5] = {K, C, LC, M, LM};
// The order single dots take the pair's two pixels (yellow takes the right one).
constexpr int kSingleDotOrder[5] = {K, M, C, LM, LC};

// floor(128 / sqrt(v)) for v = 1 to 255, 255 for v = 0: the distance at which a dye of value v
// expects its next dot.
struct SpacingBaseTable {
  short value[256];
  constexpr SpacingBaseTable() : value{} {
    value[0] = 255;
    for (int v = 1; v < 256; ++v) {
      int base = 0;
      while ((base + 1) * (base + 1) * v <= 128 * 128) ++base;
      value[v] = static_cast<short>(base);
    }
  }
};
constexpr SpacingBaseTable kSpacingBase;
constexpr short kSpacingWeight = 1;  // the same for every value

// The spacing threshold of a dye with value v and distance c, in 16 bits.
inline LONG SpacingThreshold(unsigned v, int c) {
  return static_cast<short>((kSpacingBase.value[v] - c) * kSpacingWeight);
}

// Dots a single dye earns by itself above threshold t; its demand falls by 128 a dot.
inline int DotsAbove(LONG& demand, LONG t) {
  if (demand <= t) return 0;
  const int dots = static_cast<int>(static_cast<WORD>(demand - t + 127) >> 7);
  demand -= 128 * dots;
  return dots;
}

struct SixPlanes {
  const BYTE* dye[kDyes];
  BYTE* out[kDyes];
  short* err[kDyes];
  BYTE* map[kDyes];
};

// The largest demand among the five, the first of the tie order winning.
inline int LargestDemand(const LONG* demand, const int* ties) {
  int best = ties[0];
  for (int at = 1; at < 5; ++at) {
    if (demand[ties[at]] > demand[best]) best = ties[at];
  }
  return best;
}

inline LONG SumOfFive(const LONG* demand) {
  return demand[K] + demand[C] + demand[M] + demand[LC] + demand[LM];
}

// Method 6's sharing of one pair among the five: spaced thresholds in the lightest tones, the
// rising threshold in the middle, each dye by itself in the darkest.
void ShareSpaced(LONG* demand, int* dots, const unsigned* value, const int* distance, LONG t) {
  LONG sum = SumOfFive(demand);
  if (sum < 49) {
    int nearest = distance[K];
    for (int d : kTiesSpaced) nearest = distance[d] < nearest ? distance[d] : nearest;
    LONG limit = SpacingThreshold(value[K], nearest);
    for (int d : kTiesSpaced) {
      const LONG own = SpacingThreshold(value[d], nearest);
      if (own < limit) limit = own;
    }
    while (sum > limit) {
      const LONG largest = demand[LargestDemand(demand, kTiesSpaced)];
      for (int d : kTiesSpaced) {
        if (demand[d] == largest && kSpacingBase.value[value[d]] - distance[d] < demand[d]) {
          ++dots[d];
          demand[d] -= 128;
          break;
        }
      }
      limit += 16;
      sum = SumOfFive(demand);
    }
  } else if (sum <= 511) {
    while (sum > t) {
      const int d = LargestDemand(demand, kTiesSpaced);
      ++dots[d];
      demand[d] -= 128;
      t += 16;
      sum = SumOfFive(demand);
    }
  } else {
    for (int d : kTiesSpaced) dots[d] += DotsAbove(demand[d], SpacingThreshold(value[d], distance[d]));
  }
}

// The two bits (left pixel at bit 7 - 2i, right at 6 - 2i) of pair i of a byte for each dye.
void PutPairBits(const int* dots, int i, BYTE* bytes) {
  const BYTE left = static_cast<BYTE>(0x80u >> (2 * i));
  const BYTE right = static_cast<BYTE>(0x40u >> (2 * i));
  bool flag_left = true;
  for (int d : kSingleDotOrder) {
    if (dots[d] >= 2) {
      bytes[d] |= left | right;
    } else if (dots[d] == 1) {
      bytes[d] |= flag_left ? left : right;
      flag_left = d == K ? false : !flag_left;
    }
  }
  if (dots[Y] >= 2) bytes[Y] |= left | right;
  if (dots[Y] == 1) bytes[Y] |= right;
}

template <Joint kJoint, ScanDirection kScan>
void SixDyeRow(const SixPlanes& planes, const PlaneState& black) {
  constexpr bool kForward = kScan == ScanDirection::LeftToRight;
  constexpr bool kSpaced = kJoint == Joint::Spaced;
  constexpr unsigned kCutOff = kSpaced ? 1 : 3;
  const int bytes = black.pixelCount / 8;
  const int pairs = 4 * bytes;
  if (pairs == 0) return;
  const BYTE* thresholds = black.thresholdRow;

  LONG incoming[kDyes];
  int distance[kDyes] = {};
  const int first_pair = kForward ? 0 : pairs - 1;
  for (int d = 0; d < kDyes; ++d) {
    incoming[d] = planes.err[d][first_pair];
    if (kSpaced) distance[d] = planes.map[d][first_pair];
  }
  int k = black.thresholdStart;
  for (int n = 0; n < bytes; ++n) {
    const int byte = kForward ? n : bytes - 1 - n;
    BYTE out[kDyes] = {};
    for (int step = 0; step < 4; ++step) {
      const int i = kForward ? step : 3 - step;  // pair within the byte
      const int pair = 4 * byte + i;
      const int pixel = 2 * pair + (kForward ? 0 : 1);
      k = (k + 1) % 255;
      const LONG t = diffusion::TableEntry(thresholds, static_cast<DWORD>(k));

      unsigned value[kDyes];
      LONG demand[kDyes];
      bool used[kDyes];
      int dots[kDyes] = {};
      for (int d = 0; d < kDyes; ++d) {
        value[d] = planes.dye[d][pixel];
        used[d] = value[d] >= kCutOff;
        demand[d] = used[d] ? static_cast<LONG>(value[d]) + incoming[d] : 0;
      }
      if (kSpaced) {
        dots[Y] = DotsAbove(demand[Y], SpacingThreshold(value[Y], distance[Y]));
        ShareSpaced(demand, dots, value, distance, t);
      } else {
        dots[Y] = DotsAbove(demand[Y], t);
        LONG rising = t;
        while (SumOfFive(demand) > rising) {
          const int d = LargestDemand(demand, kTiesDiffuse);
          ++dots[d];
          demand[d] -= 128;
          rising += 16;
        }
      }
      PutPairBits(dots, i, out);

      const bool last = n == bytes - 1 && step == 3;
      const int next = pair + (kForward ? 1 : -1);
      for (int d = 0; d < kDyes; ++d) {
        if (kSpaced) {
          if (dots[d] > 0) {
            planes.map[d][pair] = 0;
            distance[d] = 1;
          } else {
            planes.map[d][pair] = static_cast<BYTE>(distance[d]);
            if (distance[d] < 255) ++distance[d];
          }
        }
        const LONG error = demand[d] + (used[d] ? 0 : incoming[d]);
        planes.err[d][pair] = SaturateError(diffusion::HalfDown(error));
        // The pair beyond the last one is not read: the rows end there.
        if (last) continue;
        incoming[d] = SaturateError(planes.err[d][next] + diffusion::HalfOnward(error));
        if (kSpaced && planes.map[d][next] + 1 < distance[d]) distance[d] = planes.map[d][next] + 1;
      }
    }
    for (int d = 0; d < kDyes; ++d) {
      if (out[d] != 0) planes.out[d][byte] |= out[d];
    }
  }
  if (!kSpaced) return;
  // Against the scan direction: each map entry at most one more than its neighbour on the far side.
  for (int d = 0; d < kDyes; ++d) {
    BYTE* map = planes.map[d];
    if (kForward) {
      for (int p = pairs - 1; p >= 1; --p) {
        if (map[p] + 1 < map[p - 1]) map[p - 1] = static_cast<BYTE>(map[p] + 1);
      }
    } else {
      for (int p = 0; p + 1 < pairs; ++p) {
        if (map[p] + 1 < map[p + 1]) map[p + 1] = static_cast<BYTE>(map[p] + 1);
      }
    }
  }
}

// Entry d of the dye-index table, which lies in the packed world at any alignment.
WORD PlaneOfDye(const WORD* dyeIndex, int d) {
  WORD plane;
  CSCopyMemory(reinterpret_cast<const BYTE*>(dyeIndex) + 2 * d, &plane, sizeof plane);
  return plane;
}

// The six planes through the dye-index table; false when one cannot take the black plane's row.
bool GatherPlanes(const PlaneState* planes, const WORD* dyeIndex, bool spaced, SixPlanes* six) {
  const PlaneState& black = planes[PlaneOfDye(dyeIndex, K)];
  if (black.thresholdRow == NULL) return false;
  for (int d = 0; d < kDyes; ++d) {
    const WORD index = PlaneOfDye(dyeIndex, d);
    if (index >= 6) return false;
    const PlaneState& state = planes[index];
    if (state.pixelCount < black.pixelCount || state.dyeRow == NULL || state.outRow0 == NULL ||
        state.errRow == NULL || (spaced && state.byteRow == NULL))
      return false;
    six->dye[d] = state.dyeRow;
    six->out[d] = state.outRow0;
    six->err[d] = state.errRow;
    six->map[d] = state.byteRow;
  }
  return true;
}

template <Joint kJoint>
void SixDye(const PlaneState* planes, WORD plane, const WORD* dyeIndex) {
  if (dyeIndex == NULL || PlaneOfDye(dyeIndex, K) != plane) return;  // run for the black plane only
  SixPlanes six{};
  if (!GatherPlanes(planes, dyeIndex, kJoint == Joint::Spaced, &six)) return;
  const PlaneState& black = planes[plane];
  if (black.direction != 0) {
    SixDyeRow<kJoint, ScanDirection::LeftToRight>(six, black);
  } else {
    SixDyeRow<kJoint, ScanDirection::RightToLeft>(six, black);
  }
}

}  // namespace

void SixDyeJointDiffuse(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient) {
  SixDye<Joint::Diffuse>(planes, plane, dyeIndex);
}

void SixDyeSpacedDiffuse(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient) {
  SixDye<Joint::Spaced>(planes, plane, dyeIndex);
}
