// The joint six-dye kernels (halftoning methods 5 and 6): the black plane's kernel places the dots
// of all six dyes together, one pixel pair at a time, each dot of a pair going to one dye. Method 6
// adds a per-dye map of the distance to the nearest dot and thresholds that follow it.
//
// One call does six planes' work, so the row is kept to straight-line code per pair: every loop over
// the dyes is unrolled on constant indices (the compiler then keeps each dye's running error and
// distance in a slot of its own), and runs of pairs without ink take a loop of their own per dye.
#include <type_traits>

#include "htdiffusion.h"

namespace {

using diffusion::ScanDirection;

enum class Joint { Diffuse, Spaced };

// Dyes by their slot in the dye index, in short names: the kernels below name them at every step.
enum Dye {
  K = DyeSlot::K,
  C = DyeSlot::Cyan,
  M = DyeSlot::Magenta,
  Y = DyeSlot::Yellow,
  LC = DyeSlot::LightCyan,
  LM = DyeSlot::LightMagenta,
  kDyes = 6
};

// f(d) for each dye, d a constant.
template <class F>
__attribute__((always_inline)) inline void EachDye(F&& f) {
  f(std::integral_constant<int, K>{});
  f(std::integral_constant<int, C>{});
  f(std::integral_constant<int, M>{});
  f(std::integral_constant<int, Y>{});
  f(std::integral_constant<int, LC>{});
  f(std::integral_constant<int, LM>{});
}

// The five dyes that share a pair, by slot in the order ties are given: method 5 black, cyan,
// magenta, light cyan, light magenta; method 6 black, cyan, light cyan, magenta, light magenta.
template <Joint kJoint>
struct Ties {
  static constexpr int kDye[5] = {K, C, kJoint == Joint::Spaced ? LC : M, kJoint == Joint::Spaced ? M : LC,
                                  LM};
};

// f(slot, dye) for each of the five, both constants.
template <Joint kJoint, class F>
__attribute__((always_inline)) inline void EachShare(F&& f) {
  f(std::integral_constant<int, 0>{}, std::integral_constant<int, Ties<kJoint>::kDye[0]>{});
  f(std::integral_constant<int, 1>{}, std::integral_constant<int, Ties<kJoint>::kDye[1]>{});
  f(std::integral_constant<int, 2>{}, std::integral_constant<int, Ties<kJoint>::kDye[2]>{});
  f(std::integral_constant<int, 3>{}, std::integral_constant<int, Ties<kJoint>::kDye[3]>{});
  f(std::integral_constant<int, 4>{}, std::integral_constant<int, Ties<kJoint>::kDye[4]>{});
}

// The two bits of a pair per dye (2 its left pixel, 1 its right) for each count of dots of the five
// that share it, 0, 1 or 2 and more each: index cK + 3 cM + 9 cC + 27 cLM + 81 cLC. Two or more set
// both bits; single dots of K, M, C, light M and light C take the left and the right pixel in turn.
// Black, cyan, magenta and light cyan in bytes 0 to 3 of one word, light magenta by itself.
struct PairBitsTable {
  DWORD lanes[243];
  BYTE lightMagenta[243];
  constexpr PairBitsTable() : lanes{}, lightMagenta{} {
    constexpr int kSingleDotOrder[5] = {K, M, C, LM, LC};
    for (int index = 0; index < 243; ++index) {
      DWORD bits[kDyes] = {};
      DWORD left = 2;
      int digits = index;
      for (int dye : kSingleDotOrder) {
        const int count = digits % 3;
        digits /= 3;
        bits[dye] = count == 2 ? 3 : count == 1 ? left : 0;
        if (count == 1) left ^= 3;
      }
      lanes[index] = bits[K] | bits[C] << 8 | bits[M] << 16 | bits[LC] << 24;
      lightMagenta[index] = static_cast<BYTE>(bits[LM]);
    }
  }
};
constexpr PairBitsTable kPairBits;
// Yellow's two bits for 0, 1 and 2 or more dots: a single dot takes the right pixel.
constexpr BYTE kYellowBits[3] = {0, 1, 3};

// Dots counted 0, 1 or 2 and more.
inline int CountToTwo(int dots) {
  return dots < 2 ? dots : 2;
}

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

// The spacing threshold of a dye with value v and distance c, in 16 bits (from 8 - 255 to 255, so
// the 16 bits never cut it).
inline LONG SpacingThreshold(unsigned v, int c) {
  return static_cast<short>((kSpacingBase.value[v] - c) * kSpacingWeight);
}

// Dots a single dye earns by itself above threshold t; its demand falls by 128 a dot. The count is
// (demand - t + 127) >> 7 in 16 bits where the demand is above t: a demand is at most 2^15 + 255 and
// a threshold at least 8 - 255, so the sum stays positive below 2^16; at or below t it is at most
// 127, so clamping it at 0 gives no dot without a branch.
inline int DotsAbove(LONG& demand, LONG t) {
  LONG excess = demand - t + 127;
  if (excess < 0) excess = 0;
  const int dots = static_cast<int>(excess >> 7);
  demand -= 128 * dots;
  return dots;
}

// An error passed on, kept in 16 bits. A sum beyond them only comes of an extreme table, so the
// test is a branch that is not taken.
inline LONG Saturated(LONG value) {
  if (static_cast<DWORD>(value + 32768) > 0xFFFFu) return value < 0 ? -32768 : 32767;
  return value;
}

// The slot of the largest of the five shares, the first slot winning a tie: a knock-out of
// pairs, in which the earlier side keeps a tie, without a branch.
inline int LargestShare(const LONG* share) {
  const bool second = share[1] > share[0];
  const LONG largest01 = second ? share[1] : share[0];
  const bool fourth = share[3] > share[2];
  const LONG largest23 = fourth ? share[3] : share[2];
  const bool later = largest23 > largest01;
  const LONG largest = later ? largest23 : largest01;
  const int best = later ? 2 + fourth : second;
  return share[4] > largest ? 4 : best;
}

// The rising threshold: while the sum of the five is above t, the largest gets a dot and t rises
// by 16. Each dot lowers the sum by 128, so the sum is kept instead of added up again.
inline void ShareRising(LONG* share, int* dots, LONG sum, LONG t) {
  while (sum > t) {
    const int slot = LargestShare(share);
    ++dots[slot];
    share[slot] -= 128;
    sum -= 128;
    t += 16;
  }
}

struct SixPlanes {
  const BYTE* dye[kDyes];
  BYTE* out[kDyes];
  short* err[kDyes];
  BYTE* map[kDyes];
};

// No dye of the group (in) of 8 pixels reaches the cut-off (in) in the pixels the pairs take (in:
// the even bytes of a little-endian word, the left pixels, or the odd).
template <unsigned kCutOff>
__attribute__((always_inline)) inline bool GroupWhite(const SixPlanes& planes, int byte, DWORD sampled) {
  DWORD high = 0;
  EachDye([&](auto d) {
    for (int half = 0; half < 2; ++half) {
      const DWORD values = LoadU32(planes.dye[d] + 8 * byte + 4 * half);
      // Bit 7 of each byte set where the byte is 3 or more (no carry leaves a byte).
      high |= kCutOff == 1 ? values : ((values & 0x7F7F7F7Fu) + 0x7D7D7D7Du) | values;
    }
  });
  return (high & sampled & (kCutOff == 1 ? 0xFFFFFFFFu : 0x80808080u)) == 0;
}

// The distance a dye carries to the next pair from the map entry it left here and the next pair's
// entry from the row above: one more than the nearer, at most 255.
inline int NextDistance(int here, int above) {
  int nearer = here < above ? here : above;
  if (nearer > 254) nearer = 254;
  return nearer + 1;
}

// Against the scan direction (in): each map entry at most one more than its neighbour on the far
// side. The swept neighbour is carried along, and each entry stored as it comes out, without a
// branch.
inline void SweepMap(BYTE* map, int pairs, bool forward) {
  const int step = forward ? -1 : 1;
  BYTE* entry = map + (forward ? pairs - 1 : 0);
  int swept = entry[0];
  for (int left = pairs - 1; left > 0; --left) {
    entry += step;
    int value = entry[0];
    if (value > swept + 1) value = swept + 1;
    entry[0] = static_cast<BYTE>(value);
    swept = value;
  }
}

// One row of all six dyes in one scan direction. Everything a pair reads and keeps is a local of
// this one function, each dye's in a slot of its own.
template <Joint kJoint, ScanDirection kScan>
void SixDyeRow(const SixPlanes& planes, const PlaneState& black) {
  constexpr bool kForward = kScan == ScanDirection::LeftToRight;
  constexpr bool kSpaced = kJoint == Joint::Spaced;
  constexpr int kStep = kForward ? 1 : -1;
  // Below its cut-off a dye takes no part in the pair and its incoming error waits.
  constexpr unsigned kCutOff = kSpaced ? 1 : 3;
  constexpr DWORD kSampled = kForward ? 0x00FF00FFu : 0xFF00FF00u;
  const int bytes = black.pixelCount / 8;
  if (bytes == 0) return;
  const BYTE* const thresholds = black.thresholdRow;
  const BYTE* dye[kDyes];
  short* err[kDyes];
  BYTE* map[kDyes];
  LONG incoming[kDyes];
  int distance[kDyes];
  const int first = kForward ? 0 : 4 * bytes - 1;
  EachDye([&](auto d) {
    dye[d] = planes.dye[d] + (kForward ? 0 : 1);  // the pixel of pair p is dye[d][2 p]
    err[d] = planes.err[d];
    map[d] = planes.map[d];
    incoming[d] = err[d][first];
    distance[d] = kSpaced ? map[d][first] : 0;
  });
  // (k + 1) mod 255 before every pair: a start of 255 counts as 0.
  int index = black.thresholdStart % 255;

  bool after_white = true;  // whether the last pair taken had no ink
  for (int n = 0; n < bytes;) {
    const int byte = kForward ? n : bytes - 1 - n;
    // A run of white groups short of the row's last one: every demand is 0, so no dot is placed
    // (every threshold is at least 0, and a distance at most 255 keeps the spacing thresholds of
    // value 0 there too); each dye's error passes on whole and its distance only grows or merges,
    // so each dye takes the run in one loop. A run can only start where the last pair had no ink,
    // so inked stretches do not test for one.
    if (after_white) {
      int white = 0;
      while (n + white < bytes - 1 &&
             GroupWhite<kCutOff>(planes, kForward ? n + white : byte - white, kSampled))
        ++white;
      if (white > 0) {
        const int pair = 4 * byte + (kForward ? 0 : 3);
        const int count = 4 * white;
        EachDye([&](auto d) {
          short* e = err[d] + pair;
          LONG error = incoming[d];
          for (int left = count; left > 0; --left, e += kStep) {
            e[0] = static_cast<short>(diffusion::HalfDown(error));
            error = Saturated(e[kStep] + diffusion::HalfOnward(error));
          }
          incoming[d] = error;
          if (!kSpaced) return;
          BYTE* m = map[d] + pair;
          int c = distance[d];
          for (int left = count; left > 0; --left, m += kStep) {
            m[0] = static_cast<BYTE>(c);
            c = NextDistance(c, m[kStep]);
          }
          distance[d] = c;
        });
        index = (index + count) % 255;
        n += white;
        continue;
      }
    }

    // The four pairs of the byte, the row's last pair in scan order reading nothing beyond it.
    DWORD lanes = 0;   // bits of K, C, M and light C (PairBitsTable)
    DWORD lanes2 = 0;  // bits of light magenta, and of yellow in byte 1
    // Pair i of the byte. Inlined: out of line, every local it reads is reached through the closure.
    const auto pair_step = [&](const int i, auto last_constant) __attribute__((always_inline)) {
      constexpr bool last = decltype(last_constant)::value;
      const int pair = 4 * byte + i;
      index = index == 254 ? 0 : index + 1;
      const LONG t = diffusion::TableEntry(thresholds, static_cast<DWORD>(index));
      unsigned value[kDyes];
      EachDye([&](auto d) { value[d] = dye[d][2 * pair]; });
      LONG error[kDyes];  // what the pair leaves: its demand, or the incoming error that waited
      bool dotted[kDyes] = {};
      // For method 5 the test is strict (1 | 2 is 3): such a pair takes the long way.
      after_white = (value[K] | value[C] | value[M] | value[Y] | value[LC] | value[LM]) < kCutOff;
      if (after_white) {
        EachDye([&](auto d) { error[d] = incoming[d]; });
      } else {
        LONG demand[kDyes];
        EachDye(
            [&](auto d) { demand[d] = value[d] >= kCutOff ? static_cast<LONG>(value[d]) + incoming[d] : 0; });
        LONG share[5];
        int share_dots[5] = {};
        EachShare<kJoint>([&](auto slot, auto d) { share[slot] = demand[d]; });
        LONG sum = share[0] + share[1] + share[2] + share[3] + share[4];
        int yellow_dots;
        if (!kSpaced) {
          yellow_dots = DotsAbove(demand[Y], t);
          ShareRising(share, share_dots, sum, t);
        } else {
          yellow_dots = DotsAbove(demand[Y], SpacingThreshold(value[Y], distance[Y]));
          // The five's own spacing thresholds, where the tones at either end need them.
          LONG spacing[kDyes];
          const auto own_thresholds = [&] {
            EachShare<kJoint>([&](auto, auto d) { spacing[d] = SpacingThreshold(value[d], distance[d]); });
          };
          if (sum < 49) {
            own_thresholds();
            // The smallest of the five thresholds at the nearest distance: SpacingBase falls as
            // the value grows, so it is that of the largest value.
            int nearest = 255;
            unsigned largest_value = 0;
            EachShare<kJoint>([&](auto, auto d) {
              if (distance[d] < nearest) nearest = distance[d];
              if (value[d] > largest_value) largest_value = value[d];
            });
            for (LONG limit = SpacingThreshold(largest_value, nearest); sum > limit; limit += 16) {
              // The first of the largest whose own threshold it passes, if any.
              const LONG largest = share[LargestShare(share)];
              int slot = -1;
              EachShare<kJoint>([&](auto s, auto d) {
                if (slot < 0 && share[s] == largest && spacing[d] < share[s]) slot = s;
              });
              if (slot >= 0) {
                ++share_dots[slot];
                share[slot] -= 128;
                sum -= 128;
              }
            }
          } else if (sum <= 511) {
            ShareRising(share, share_dots, sum, t);
          } else {
            own_thresholds();
            EachShare<kJoint>(
                [&](auto slot, auto d) { share_dots[slot] = DotsAbove(share[slot], spacing[d]); });
          }
        }
        int counts[kDyes];
        EachShare<kJoint>([&](auto slot, auto d) {
          demand[d] = share[slot];
          counts[d] = CountToTwo(share_dots[slot]);
        });
        counts[Y] = CountToTwo(yellow_dots);
        // A dye below its cut-off has no dot and a demand of 0: it leaves its incoming error.
        EachDye([&](auto d) {
          error[d] = value[d] >= kCutOff ? demand[d] : incoming[d];
          dotted[d] = counts[d] != 0;
        });
        const int bits = counts[K] + 3 * (counts[M] + 3 * (counts[C] + 3 * (counts[LM] + 3 * counts[LC])));
        const int shift = 6 - 2 * i;
        lanes |= kPairBits.lanes[bits] << shift;
        lanes2 |= (kPairBits.lightMagenta[bits] | static_cast<DWORD>(kYellowBits[counts[Y]]) << 8) << shift;
      }
      LONG next[kDyes];
      DWORD range = 0;
      EachDye([&](auto d) {
        if (kSpaced) {
          const int here = dotted[d] ? 0 : distance[d];
          map[d][pair] = static_cast<BYTE>(here);
          if (!last) distance[d] = NextDistance(here, map[d][pair + kStep]);
        }
        // |error| stays below 2^15 + 2^8, so its half fits 16 bits as it is.
        err[d][pair] = static_cast<short>(diffusion::HalfDown(error[d]));
        if (!last) {
          next[d] = err[d][pair + kStep] + diffusion::HalfOnward(error[d]);
          range |= static_cast<DWORD>(next[d] + 32768);
        }
      });
      if (last) return;
      // Out of 16 bits only with an extreme table: one test for the six.
      if (range > 0xFFFFu) EachDye([&](auto d) { next[d] = Saturated(next[d]); });
      EachDye([&](auto d) { incoming[d] = next[d]; });
    };
    // The row's last pair apart, so that no pair tests for it.
    const int steps = n == bytes - 1 ? 3 : 4;
    for (int step = 0; step < steps; ++step) pair_step(kForward ? step : 3 - step, std::false_type{});
    if (steps == 3) pair_step(kForward ? 3 : 0, std::true_type{});
    // ORed whole: a byte ORed with 0 stays as it is.
    planes.out[K][byte] |= static_cast<BYTE>(lanes);
    planes.out[C][byte] |= static_cast<BYTE>(lanes >> 8);
    planes.out[M][byte] |= static_cast<BYTE>(lanes >> 16);
    planes.out[LC][byte] |= static_cast<BYTE>(lanes >> 24);
    planes.out[LM][byte] |= static_cast<BYTE>(lanes2);
    planes.out[Y][byte] |= static_cast<BYTE>(lanes2 >> 8);
    ++n;
  }
  if (kSpaced) EachDye([&](auto d) { SweepMap(map[d], 4 * bytes, kForward); });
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
