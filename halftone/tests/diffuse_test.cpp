// Error-diffusion kernels on hand-derived rows: the diffusion step and its error split in both scan
// directions, the increment bytes, threshold positions and wraps, skipped groups, the wide kernel's
// matrix pixels, the multi-level bit rows, errors that saturate instead of wrapping, and random rows
// against the rule written out pixel by pixel.
#include <random>

#include "kernel_rows.h"

namespace {

using httest::PlaneRows;
using httest::ThresholdRows;

struct DiffuseCase {
  PlaneState state{};
  PlaneRows rows;
  ThresholdRows thresholds;
  std::vector<BYTE> table = httest::BilevelTable();
  DiffuseCase(WORD pixels, WORD threshold, bool wide = false)
      : rows(pixels, wide ? pixels / 2 : pixels), thresholds(threshold) {
    rows.Attach(state);
    state.levelTable = table.data();
    state.thresholdRow = thresholds.bytes.data();
    state.square = wide ? 0 : 1;
    state.levels = 2;
    state.direction = 1;
  }
  void Run(PlaneKernel kernel) {
    state.levelTable = table.data();
    PlaneState planes[6] = {};
    planes[2] = state;
    WORD index[6] = {};
    kernel(planes, 2, index, 0);
  }
  std::vector<short> Errors(int count) const {
    std::vector<short> errors;
    for (int at = 0; at < count; ++at) errors.push_back(rows.Err(at));
    return errors;
  }
};

TEST(DiffuseKernel, StepAndSplitByHand) {
  // Threshold 60, increment = value, step 255. Worked through pixel by pixel: 70 >= 60 prints and
  // leaves -185, of which -93 passes down (rounding toward minus infinity) and -92 onward.
  DiffuseCase test(8, 60);
  test.rows.dye = {40, 40, 40, 0, 200, 10, 0, 0};
  test.rows.errors[2] = 10;  // what the previous row left for pixel 1
  test.rows.Attach(test.state);
  test.Run(DiffuseBilevel);
  EXPECT_EQ(test.rows.out[0][0], 0x48);
  EXPECT_EQ(test.Errors(8), (std::vector<short>{20, -93, -26, -13, -34, -12, -6, -3}));
  EXPECT_TRUE(test.rows.GuardsIntact());
}

TEST(DiffuseKernel, EdgeValuesOfTheTwoLevelTable) {
  // 254 with no incoming error prints and leaves -1: -1 down, 0 onward. An error equal to the
  // threshold prints; a value of 0 never prints but passes its incoming error on.
  DiffuseCase test(8, 68);
  test.rows.dye = {254, 0, 68, 0, 0, 0, 0, 0};
  test.rows.errors[2] = 40;  // pixel 1 receives 40 from above
  test.rows.Attach(test.state);
  test.Run(DiffuseBilevel);
  EXPECT_EQ(test.rows.out[0][0], 0xA0);
  // pixel 1: e = 40 -> 20 down, 20 onward; pixel 2: 20 + 68 = 88 >= 68 prints, -167.
  EXPECT_EQ(test.Errors(4), (std::vector<short>{-1, 20, -84, -42}));
  DiffuseCase exact(8, 68);
  exact.rows.dye = {68, 0, 0, 0, 0, 0, 0, 0};
  exact.rows.Attach(exact.state);
  exact.Run(DiffuseBilevel);
  EXPECT_EQ(exact.rows.out[0][0], 0x80);
}

TEST(DiffuseKernel, IncrementBytesFollowParityAndDirection) {
  // Value 1 adds 100 from byte 3 and 0 from byte 1: forward the even pixels take byte 3, backward
  // the odd ones, so the dots mirror.
  for (WORD direction : {1, 0}) {
    DiffuseCase test(8, 60);
    test.table = httest::MakeLevelTable([](int v) {
      return std::array<int, 4>{0, 0, 255, v == 1 ? 100 : 0};
    });
    std::fill(test.rows.dye.begin(), test.rows.dye.end(), 1);
    test.state.direction = direction;
    test.Run(DiffuseBilevel);
    if (direction == 1) {
      EXPECT_EQ(test.rows.out[0][0], 0xA2);
      EXPECT_EQ(test.Errors(8), (std::vector<short>{-78, -39, -97, -48, 26, 13, -71, -36}));
    } else {
      EXPECT_EQ(test.rows.out[0][0], 0x45);
      EXPECT_EQ(test.Errors(8), (std::vector<short>{-36, -71, 13, 26, -48, -97, -39, -78}));
    }
    EXPECT_TRUE(test.rows.GuardsIntact());
  }
}

struct ThresholdProbe {
  WORD direction;
  WORD start;
  WORD pixels;
  int entry;  // the only threshold entry low enough to print
  int dot;    // the pixel that uses it, -1 for none
};

TEST(DiffuseKernel, ThresholdPositionsAndWraps) {
  const ThresholdProbe probes[] = {
      {1, 10, 16, 12, 2},                           // forward from the start
      {1, 250, 16, 0, 0},                           // above 248: restarts at 0
      {1, 250, 16, 250, -1}, {1, 245, 16, 252, 7},  // 245 to 252 for the first group, then 0 on
      {1, 245, 16, 0, 8},    {0, 10, 24, 33, 23},   // backward: start + count - 1 at the last pixel
      {0, 10, 24, 10, 0},    {0, 250, 16, 9, 15},   // 265 mod 256
      {0, 250, 16, 255, 7},                         // below 7 before a group: restarts at 255
      {0, 250, 16, 1, -1},
  };
  int number = 0;
  for (const ThresholdProbe& probe : probes) {
    DiffuseCase test(probe.pixels, 1000);
    test.thresholds.Threshold(probe.entry, 0);
    std::fill(test.rows.dye.begin(), test.rows.dye.end(), 1);
    test.state.direction = probe.direction;
    test.state.thresholdStart = probe.start;
    test.Run(DiffuseBilevel);
    for (int x = 0; x < probe.pixels; ++x)
      EXPECT_EQ(test.rows.Bit(0, x), x == probe.dot ? 1u : 0u) << "probe " << number << " pixel " << x;
    ++number;
  }
}

TEST(DiffuseKernel, BlankGroupsAreSkippedExceptTheLastTwo) {
  // 32 pixels: one pixel of ink, then 24 blank. Forward, the second group is skipped (its errors
  // cleared, the running error dropped, the third group's first incoming error not added); the last
  // two groups are diffused and take the halved error. Backward mirrors it.
  for (WORD direction : {1, 0}) {
    DiffuseCase test(32, 1000);
    std::fill(test.rows.errors.begin() + 1, test.rows.errors.end() - 1, 50);
    test.rows.dye[direction == 1 ? 0 : 31] = 1;
    test.state.direction = direction;
    test.Run(DiffuseBilevel);
    std::vector<short> expected = {25, 38, 44, 47, 48, 49, 50, 50, 0,  0,  0,  0,  0,  0,  0,  0,
                                   0,  25, 37, 44, 47, 48, 49, 50, 50, 50, 50, 50, 50, 50, 50, 50};
    if (direction == 0) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(test.Errors(32), expected) << "direction " << direction;
    EXPECT_EQ(test.rows.Dots(), 0u);
    EXPECT_TRUE(test.rows.GuardsIntact());
  }
}

TEST(DiffuseKernel, SecondCallWritesTheSecondRow) {
  DiffuseCase test(8, 10);
  std::fill(test.rows.dye.begin(), test.rows.dye.end(), 255);
  test.state.secondRow = 1;
  test.Run(DiffuseBilevel);
  EXPECT_EQ(test.rows.out[0][0], 0);
  EXPECT_NE(test.rows.out[1][0], 0);
}

TEST(DiffuseKernel, WideKernelDiffusesPairsAndTakesOddPixelsFromTheMatrix) {
  std::vector<BYTE> matrix(5 + 128 * 128, 255);
  matrix[0] = 127, matrix[1] = 128;
  DiffuseCase test(16, 60, true);
  test.state.matrixRow = matrix.data() + 5;
  test.state.matrixRowsMinus1 = 127;
  test.state.matrixRowLength = 128;
  test.rows.dye = {100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0, 100, 0};
  test.rows.Attach(test.state);
  test.Run(DiffuseBilevelWide);
  EXPECT_EQ(test.rows.out[0][0], 0x88);
  EXPECT_EQ(test.rows.out[0][1], 0x88);
  EXPECT_EQ(test.Errors(8), (std::vector<short>{-78, 11, -72, 14, -70, 15, -70, 15}));
  EXPECT_TRUE(test.rows.GuardsIntact());

  // Matrix columns: one column of 1, odd pixels of value 1, even pixels that never print.
  struct ColumnProbe {
    WORD direction, phase, firstX, pixels;
    int column, dot;
  };
  const ColumnProbe probes[] = {
      {1, 32, 0, 16, 36, 9},                          // phase + firstX, four columns a group
      {1, 0, 112, 32, 120, 17},                       // 120 is still used
      {1, 0, 112, 32, 0, 25},                         // above 120: restarts at 0
      {1, 0, 112, 32, 124, -1}, {0, 0, 0, 16, 4, 9},  // backward from phase + firstX + pairs - 1
      {0, 0, 0, 16, 127, 7},                          // below 7: restarts at 127
      {0, 0, 0, 16, 3, -1},
  };
  int number = 0;
  for (const ColumnProbe& probe : probes) {
    std::vector<BYTE> probe_matrix(5 + 128 * 128, 255);
    probe_matrix[5 + probe.column] = 1;
    DiffuseCase wide(probe.pixels, 1000, true);
    for (WORD x = 0; x < probe.pixels; ++x) wide.rows.dye[x] = 1;
    wide.state.matrixRow = probe_matrix.data() + 5;
    wide.state.matrixRowsMinus1 = 127;
    wide.state.matrixRowLength = 128;
    wide.state.matrixPhase = probe.phase;
    wide.state.firstX = probe.firstX;
    wide.state.direction = probe.direction;
    wide.Run(DiffuseBilevelWide);
    for (int x = 0; x < probe.pixels; ++x)
      EXPECT_EQ(wide.rows.Bit(0, x), x == probe.dot ? 1u : 0u) << "probe " << number << " pixel " << x;
    ++number;
  }
}

TEST(DiffuseKernel, MultiLevelKernelsWriteEveryLevelBit) {
  // Two planes compare with T >> 1 (100 -> 50), three planes with T >> 2 (25). Level 2 and level 4
  // set only their upper bit.
  DiffuseCase two(8, 100);
  two.table = httest::MakeLevelTable([](int v) {
    if (v == 200) return std::array<int, 4>{2, 60, 85, 60};
    if (v == 180) return std::array<int, 4>{2, 40, 85, 40};
    return std::array<int, 4>{0, 0, 85, 0};
  });
  two.rows.dye = {200, 0, 0, 0, 180, 0, 0, 0};
  two.rows.Attach(two.state);
  two.state.levels = 4;
  two.Run(DiffuseTwoPlanes);
  EXPECT_EQ(two.rows.Level(0), 3u);
  EXPECT_EQ(two.rows.Level(4), 2u);
  EXPECT_EQ(two.rows.out[2][0], 0);

  DiffuseCase three(8, 100);
  three.table = httest::MakeLevelTable([](int v) {
    return v == 150 ? std::array<int, 4>{3, 30, 36, 30} : std::array<int, 4>{0, 0, 36, 0};
  });
  three.rows.dye = {150, 0, 0, 0, 0, 0, 0, 0};
  three.rows.Attach(three.state);
  three.state.levels = 8;
  three.state.secondRow = 1;  // ignored: the same rows again
  three.Run(DiffuseThreePlanes);
  EXPECT_EQ(three.rows.Level(0), 4u);
}

TEST(DiffuseKernel, ErrorsSaturateInsteadOfWrapping) {
  // A table that never takes its step back lets the error grow without bound; kept in 16 bits it
  // would wrap negative after a few hundred pixels and rows. Saturated, every error stays positive.
  for (PlaneKernel kernel : {DiffuseBilevel, DiffuseTwoPlanes, DiffuseThreePlanes}) {
    DiffuseCase test(64, 0x7FFF);
    test.table = httest::MakeLevelTable([](int) { return std::array<int, 4>{0, 255, 0, 255}; });
    std::fill(test.rows.dye.begin(), test.rows.dye.end(), 255);
    for (int row = 0; row < 300; ++row) {
      test.state.direction = static_cast<WORD>(row & 1);
      test.Run(kernel);
    }
    short largest = 0;
    for (int at = 0; at < 64; ++at) {
      ASSERT_GT(test.rows.Err(at), 0) << at;
      largest = std::max(largest, test.rows.Err(at));
    }
    EXPECT_EQ(largest, (32767 + 255) / 2);  // the saturated running error plus one increment, halved
    EXPECT_TRUE(test.rows.GuardsIntact());
  }
}

// The rule pixel by pixel, as plainly as it can be written (the kernels unroll their groups, keep
// the error in registers and skip blank runs): the bits and errors a row must give.
struct ReferenceRow {
  std::vector<short> errors;
  std::vector<BYTE> out[3];

  ReferenceRow(const DiffuseCase& test, int rows, int shift, bool wide)
      : errors(test.rows.errors), out{test.rows.out[0], test.rows.out[1], test.rows.out[2]} {
    const PlaneState& s = test.state;
    const std::vector<BYTE>& dye = test.rows.dye;
    const BYTE* table = test.table.data();
    const BYTE* thresholds = test.thresholds.bytes.data();
    const BYTE* matrix = s.secondRow ? s.matrixRow2 : s.matrixRow;
    short* err = errors.data() + 1;
    const bool forward = s.direction != 0;
    const int groups = s.pixelCount / 8, per_group = wide ? 4 : 8, positions = groups * per_group;
    const int period = s.matrixRowsMinus1 + 1, move = forward ? 1 : -1;
    const int first_row = rows == 1 && s.secondRow ? 1 : 0;
    int k = forward ? s.thresholdStart & 0xFF : ((s.thresholdStart & 0xFF) + positions - 1) % 256;
    int c = forward ? (s.matrixPhase + s.firstX) % period
                    : (s.matrixPhase + s.firstX + s.pixelCount / 2 - 1) % period;
    auto saturate = [](long value) { return static_cast<short>(std::clamp(value, -32768L, 32767L)); };
    auto dot = [&](int row, int x) { out[row][x / 8] |= static_cast<BYTE>(0x80 >> (x % 8)); };
    long e = err[forward ? 0 : positions - 1];
    for (int n = 0; n < groups; ++n) {
      const int g = forward ? n : groups - 1 - n;
      if (forward && k > 248) k = 0;
      if (!forward && k < 7) k = 255;
      if (wide && forward && c > period - 8) c = 0;
      if (wide && !forward && c < 7) c = period - 1;
      bool blank = groups - n > 2;
      for (int x = 0; x < 8 && blank; ++x) blank = dye[8 * g + x] == 0 && dye[8 * (g + move) + x] == 0;
      if (blank) {
        for (int p = 0; p < per_group; ++p) err[g * per_group + p] = 0;
        e = 0;
        k += move * per_group;
        c += move * 4;
        continue;
      }
      for (int step = 0; step < 8; ++step) {
        const int j = forward ? step : 7 - step, x = 8 * g + j;
        const int v = dye[x];
        if (wide && (j & 1)) {
          if (v >= matrix[forward ? c + j / 2 : c - 3 + j / 2]) dot(first_row, x);
          continue;
        }
        const long threshold = (thresholds[2 * k] | thresholds[2 * k + 1] << 8) >> shift;
        k += move;
        int level = 0;
        if (v != 0) {
          level = table[4 * v];
          e += (x % 2 == 0) == forward ? table[4 * v + 3] : table[4 * v + 1];
          if (e >= threshold) e -= table[4 * v + 2], ++level;
        }
        for (int row = 0; row < rows; ++row)
          if (level >> row & 1) dot(rows == 1 ? first_row : row, x);
        const int position = wide ? 4 * g + j / 2 : x;
        err[position] = saturate(e >> 1);
        if (position != (forward ? positions - 1 : 0)) e = saturate(err[position + move] + (e - (e >> 1)));
      }
      c += move * 4;
    }
  }
};

TEST(DiffuseKernel, RandomRowsFollowTheRuleInBothDirections) {
  // Tables whose increment bytes differ, steps from 0 (errors run into the 16-bit limits) to 255,
  // wide thresholds, and rows of ink broken by blank runs of every length, each row taking the
  // errors the previous one left.
  struct Member {
    PlaneKernel kernel;
    int rows, shift;
    bool wide;
  };
  const Member members[] = {{DiffuseBilevel, 1, 0, false},
                            {DiffuseBilevelWide, 1, 0, true},
                            {DiffuseTwoPlanes, 2, 1, false},
                            {DiffuseThreePlanes, 3, 2, false}};
  std::mt19937 random(24);
  auto below = [&](int limit) { return static_cast<int>(random() % static_cast<unsigned>(limit)); };
  std::vector<BYTE> matrix(5 + 128 * 128);
  for (BYTE& byte : matrix) byte = static_cast<BYTE>(1 + below(255));
  for (const Member& member : members) {
    for (int trial = 0; trial < 6; ++trial) {
      const WORD pixels = static_cast<WORD>(8 * (1 + below(60)));
      DiffuseCase test(pixels, 0, member.wide);
      const int largest_step = trial % 3 == 0 ? 1 : 256;
      test.table = httest::MakeLevelTable([&](int) {
        return std::array<int, 4>{below(8), below(256), below(largest_step), below(256)};
      });
      for (int entry = 0; entry < 256; ++entry)
        test.thresholds.Set(entry, static_cast<WORD>(trial == 5 ? below(65536) : below(400)));
      for (short& error : test.rows.errors)
        error = static_cast<short>(trial == 4 ? below(65536) - 32768 : below(200) - 100);
      test.state.matrixRow = test.state.matrixRow2 = matrix.data() + 5 + 128 * below(128);
      test.state.matrixRowsMinus1 = 127;
      test.state.matrixRowLength = 128;
      test.state.matrixPhase = static_cast<BYTE>(below(128));
      test.state.firstX = static_cast<WORD>(8 * below(64));
      for (int row = 0; row < 12; ++row) {
        for (int x = 0; x < pixels;) {
          const int run = 1 + below(80);
          const bool ink = below(3) != 0;
          for (int at = x; at < x + run && at < pixels; ++at)
            test.rows.dye[at] = static_cast<BYTE>(ink ? below(256) : 0);
          x += run;
        }
        test.state.direction = static_cast<WORD>(row & 1);
        test.state.thresholdStart = static_cast<WORD>(below(256));
        test.state.secondRow = static_cast<WORD>(below(2));
        test.rows.ClearOutput();
        const ReferenceRow expected(test, member.rows, member.shift, member.wide);
        test.Run(member.kernel);
        ASSERT_EQ(test.rows.errors, expected.errors)
            << "kernel " << member.rows << member.wide << " trial " << trial << " row " << row;
        for (int out = 0; out < 3; ++out)
          ASSERT_EQ(test.rows.out[out], expected.out[out])
              << "kernel " << member.rows << member.wide << " trial " << trial << " row " << row << " out "
              << out;
      }
    }
  }
}

}  // namespace
