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

// Dyes by their place in the dye-index table.
enum Dye { K = 0, C = 1, M = 2, Y = 3, LC = 4, LM = 5, kDyes = 6 };

// f(d) for each dye, d a constant.
template <class F>
inline void EachDye(F&& f) {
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
inline void EachShare(F&& f) {
  f(std::integral_constant<int, 0>{}, std::integral_constant<int, Ties<kJoint>::kDye[0]>{});
  f(std::integral_constant<int, 1>{}, std::integral_constant<int, Ties<kJoint>::kDye[1]>{});
  f(std::integral_constant<int, 2>{}, std::integral_constant<int, Ties<kJoint>::kDye[2]>{});
  f(std::integral_constant<int, 3>{}, std::integral_constant<int, Ties<kJoint>::kDye[3]>{});
  f(std::integral_constant<int, 4>{}, std::integral_constant<int, Ties<kJoint>::kDye[4]>{});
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

// The slot of the largest of the five shares, the first slot winning a tie.
inline int LargestShare(const LONG* share) {
  int best = 0;
  LONG largest = share[0];
  if (share[1] > largest) best = 1, largest = share[1];
  if (share[2] > largest) best = 2, largest = share[2];
  if (share[3] > largest) best = 3, largest = share[3];
  if (share[4] > largest) best = 4;
  return best;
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

// One row of all six dyes in one scan direction.
template <Joint kJoint, ScanDirection kScan>
class SixDyeRow {
public:
  SixDyeRow(const SixPlanes& planes, const PlaneState& black)
      : planes_(planes), thresholds_(black.thresholdRow), bytes_(black.pixelCount / 8) {
    // (k + 1) mod 255 before every pair: a start of 255 counts as 0.
    index_ = black.thresholdStart % 255;
  }

  void Run() {
    if (bytes_ == 0) return;
    const int first = kForward ? 0 : 4 * bytes_ - 1;
    EachDye([&](auto d) {
      incoming_[d] = planes_.err[d][first];
      distance_[d] = kSpaced ? planes_.map[d][first] : 0;
    });
    bool after_white = true;  // whether the last pair taken had no ink
    for (int n = 0; n < bytes_;) {
      // A run of white groups short of the row's last one: no dye has a dot there, and each dye's
      // errors and distances move on by themselves, so each dye takes the run in one loop. A run
      // can only start where the last pair had no ink, so inked stretches do not test for one.
      int white = 0;
      if (after_white) {
        while (n + white < bytes_ - 1 && GroupWhite(ByteAt(n + white))) ++white;
      }
      if (white > 0) {
        WhiteRun(FirstPair(ByteAt(n)), 4 * white);
        n += white;
        continue;
      }
      after_white = Group(ByteAt(n), n == bytes_ - 1);
      ++n;
    }
    if (kSpaced) SweepMaps();
  }

private:
  static constexpr bool kForward = kScan == ScanDirection::LeftToRight;
  static constexpr bool kSpaced = kJoint == Joint::Spaced;
  static constexpr int kStep = kForward ? 1 : -1;
  // Below its cut-off a dye takes no part in the pair and its incoming error waits.
  static constexpr unsigned kCutOff = kSpaced ? 1 : 3;

  int ByteAt(int n) const { return kForward ? n : bytes_ - 1 - n; }
  static int FirstPair(int byte) { return 4 * byte + (kForward ? 0 : 3); }
  int NextIndex() {
    index_ = index_ == 254 ? 0 : index_ + 1;
    return index_;
  }

  // No dye of the group's pairs reaches the cut-off. A pair takes the value of its left pixel
  // forward and of its right one backward: the even bytes of a little-endian word, or the odd.
  bool GroupWhite(int byte) const {
    constexpr DWORD kSampled = kForward ? 0x00FF00FFu : 0xFF00FF00u;
    DWORD high = 0;
    EachDye([&](auto d) {
      for (int half = 0; half < 2; ++half) {
        const DWORD values = LoadU32(planes_.dye[d] + 8 * byte + 4 * half);
        // Bit 7 of each byte set where the byte is 3 or more (no carry leaves a byte).
        high |= kCutOff == 1 ? values : ((values & 0x7F7F7F7Fu) + 0x7D7D7D7Du) | values;
      }
    });
    return (high & kSampled & (kCutOff == 1 ? 0xFFFFFFFFu : 0x80808080u)) == 0;
  }

  // The distance a dye carries to the next pair from the map entry it left here and the next
  // pair's entry from the row above: one more than the nearer, at most 255.
  static int NextDistance(int here, int above) {
    int nearer = here < above ? here : above;
    if (nearer > 254) nearer = 254;
    return nearer + 1;
  }

  // Pairs without ink from pair (in) on, count (in) of them in scan order, none the row's last:
  // every demand is 0, so no dot is placed (every threshold is at least 0, and a distance at most
  // 255 keeps the spacing thresholds of value 0 there too), each error passes on whole and each
  // distance only grows or merges.
  void WhiteRun(int pair, int count) {
    EachDye([&](auto d) {
      short* err = planes_.err[d] + pair;
      LONG error = incoming_[d];
      for (int left = count; left > 0; --left, err += kStep) {
        err[0] = static_cast<short>(diffusion::HalfDown(error));
        error = Saturated(err[kStep] + diffusion::HalfOnward(error));
      }
      incoming_[d] = error;
      if (!kSpaced) return;
      BYTE* map = planes_.map[d] + pair;
      int distance = distance_[d];
      for (int left = count; left > 0; --left, map += kStep) {
        map[0] = static_cast<BYTE>(distance);
        distance = NextDistance(distance, map[kStep]);
      }
      distance_[d] = distance;
    });
    index_ = (index_ + count) % 255;
  }

  // The four pairs of one output byte; true when its last pair in scan order had no ink.
  bool Group(int byte, bool last_group) {
    unsigned bits[kDyes] = {};
    bool white = false;
    for (int step = 0; step < 4; ++step) {
      const int i = kForward ? step : 3 - step;  // pair within the byte
      const int pair = 4 * byte + i;
      const int pixel = 2 * pair + (kForward ? 0 : 1);
      const LONG t = diffusion::TableEntry(thresholds_, static_cast<DWORD>(NextIndex()));
      unsigned value[kDyes];
      EachDye([&](auto d) { value[d] = planes_.dye[d][pixel]; });
      LONG error[kDyes];  // what the pair leaves: its demand, or the incoming error that waited
      int dots[kDyes] = {};
      // For method 5 the test is strict (1 | 2 is 3): such a pair takes the long way.
      white = (value[K] | value[C] | value[M] | value[Y] | value[LC] | value[LM]) < kCutOff;
      if (white) {
        EachDye([&](auto d) { error[d] = incoming_[d]; });
      } else {
        Share(value, t, error, dots);
        if ((dots[K] | dots[C] | dots[M] | dots[Y] | dots[LC] | dots[LM]) != 0) {
          const int shift = 6 - 2 * i;
          unsigned left = 2;  // the pixel the next single dot of K, M, C, light M, light C takes
          const auto single = [&](int n) {
            if (n >= 2) return 3u;
            if (n == 0) return 0u;
            const unsigned bit = left;
            left ^= 3u;
            return bit;
          };
          bits[K] |= single(dots[K]) << shift;
          bits[M] |= single(dots[M]) << shift;
          bits[C] |= single(dots[C]) << shift;
          bits[LM] |= single(dots[LM]) << shift;
          bits[LC] |= single(dots[LC]) << shift;
          bits[Y] |= (dots[Y] >= 2 ? 3u : dots[Y] == 1 ? 1u : 0u) << shift;
        }
      }
      // The pair beyond the last one is not read: the rows end there.
      const bool last = last_group && step == 3;
      EachDye([&](auto d) {
        if (kSpaced) {
          const int here = dots[d] > 0 ? 0 : distance_[d];
          planes_.map[d][pair] = static_cast<BYTE>(here);
          if (!last) distance_[d] = NextDistance(here, planes_.map[d][pair + kStep]);
        }
        // |error| stays below 2^15 + 2^8, so its half fits 16 bits as it is.
        planes_.err[d][pair] = static_cast<short>(diffusion::HalfDown(error[d]));
        if (!last) incoming_[d] = Saturated(planes_.err[d][pair + kStep] + diffusion::HalfOnward(error[d]));
      });
    }
    EachDye([&](auto d) {
      if (bits[d] != 0) planes_.out[d][byte] |= static_cast<BYTE>(bits[d]);
    });
    return white;
  }

  // The dots of a pair with ink (out, per dye) and what each dye leaves (out).
  void Share(const unsigned* value, LONG t, LONG* error, int* dots) {
    LONG demand[kDyes];
    EachDye(
        [&](auto d) { demand[d] = value[d] >= kCutOff ? static_cast<LONG>(value[d]) + incoming_[d] : 0; });
    LONG share[5];
    int share_dots[5] = {};
    EachShare<kJoint>([&](auto slot, auto d) { share[slot] = demand[d]; });
    LONG sum = share[0] + share[1] + share[2] + share[3] + share[4];
    if (!kSpaced) {
      dots[Y] = DotsAbove(demand[Y], t);
      ShareRising(share, share_dots, sum, t);
    } else {
      LONG spacing[kDyes];
      EachDye([&](auto d) { spacing[d] = SpacingThreshold(value[d], distance_[d]); });
      dots[Y] = DotsAbove(demand[Y], spacing[Y]);
      if (sum < 49) {
        // The smallest of the five thresholds at the nearest distance: SpacingBase falls as the
        // value grows, so it is that of the largest value.
        int nearest = 255;
        unsigned largest_value = 0;
        EachShare<kJoint>([&](auto, auto d) {
          if (distance_[d] < nearest) nearest = distance_[d];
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
        EachShare<kJoint>([&](auto slot, auto d) { share_dots[slot] = DotsAbove(share[slot], spacing[d]); });
      }
    }
    EachShare<kJoint>([&](auto slot, auto d) {
      demand[d] = share[slot];
      dots[d] = share_dots[slot];
    });
    EachDye([&](auto d) { error[d] = value[d] >= kCutOff ? demand[d] : incoming_[d]; });
  }

  // Against the scan direction: each map entry at most one more than its neighbour on the far side.
  void SweepMaps() {
    const int pairs = 4 * bytes_;
    EachDye([&](auto d) {
      BYTE* map = planes_.map[d];
      if (kForward) {
        for (int p = pairs - 1; p >= 1; --p) {
          if (map[p] + 1 < map[p - 1]) map[p - 1] = static_cast<BYTE>(map[p] + 1);
        }
      } else {
        for (int p = 0; p + 1 < pairs; ++p) {
          if (map[p] + 1 < map[p + 1]) map[p + 1] = static_cast<BYTE>(map[p] + 1);
        }
      }
    });
  }

  SixPlanes planes_;
  const BYTE* thresholds_;
  int bytes_;
  int index_;
  LONG incoming_[kDyes];
  int distance_[kDyes];
};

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
    SixDyeRow<kJoint, ScanDirection::LeftToRight>(six, black).Run();
  } else {
    SixDyeRow<kJoint, ScanDirection::RightToLeft>(six, black).Run();
  }
}

}  // namespace

void SixDyeJointDiffuse(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient) {
  SixDye<Joint::Diffuse>(planes, plane, dyeIndex);
}

void SixDyeSpacedDiffuse(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient) {
  SixDye<Joint::Spaced>(planes, plane, dyeIndex);
}
