// Spaced diffusion on hand-derived rows: the error weights and spacing row of a plain plane, the
// relaxation pass, skipped groups, threshold wraps, the coupling of a plane with its partner (also
// light cyan with light magenta, which no mode entry reaches), the matrix pixels of a wide dye and
// the multi-level rules.
#include <utility>

#include "kernel_rows.h"

namespace {

using httest::PlaneRows;
using httest::ThresholdRows;

struct SpacedCase {
  PlaneState planes[6] = {};
  PlaneRows rows;
  PlaneRows partner;
  ThresholdRows thresholds;
  std::vector<BYTE> matrix = std::vector<BYTE>(5 + 128 * 128, 255);
  SpacedCase(WORD pixels, WORD threshold, bool wide = false)
      : rows(pixels, wide ? pixels / 2 : pixels),
        partner(pixels, wide ? pixels / 2 : pixels),
        thresholds(threshold) {
    for (int v = 0; v < 256; ++v) thresholds.Spacing(v, 0, 0);  // no spacing term unless set
    // The entries beside the row are the neighbours' in the band road: start them as a reset would.
    for (PlaneRows* plane : {&rows, &partner}) {
      plane->errors.front() = plane->errors.back() = 0;
      plane->bytes.back() = 72;
    }
    PlaneState& state = planes[1];
    rows.Attach(state);
    state.thresholdRow = thresholds.bytes.data();
    state.square = wide ? 0 : 1;
    state.levels = 2;
    state.matrixRow = matrix.data() + 5;
    state.matrixRowsMinus1 = 127;
    state.matrixRowLength = 128;
    partner.Attach(planes[2]);
    planes[2].square = state.square;
  }
  // Couples plane 1 with plane 2 (its rows in partner).
  void Couple() {
    PlaneState& state = planes[1];
    state.linked = 1;
    state.partnerIndex = 2;
    state.partnerDyeRow = partner.dye.data();
    state.partnerByteRow = partner.bytes.data();
  }
  void Run(PlaneKernel kernel = SpacedDiffusion) {
    rows.Attach(planes[1]);
    WORD index[6] = {};
    kernel(planes, 1, index, 0);
  }
  std::vector<short> Errors(int from, int to) const {
    std::vector<short> errors;
    for (int at = from; at <= to; ++at) errors.push_back(rows.Err(at));
    return errors;
  }
};

TEST(SpacedKernel, PlainWeightsAndSpacingByHand) {
  // 200 prints (u = 200 >= 100) and leaves -55 in dye units: 3, 5, 1 sixteenths down, 7 onward;
  // the zeros after it carry only that error and count their distance from the dot up.
  SpacedCase test(8, 100);
  test.rows.dye[0] = 200;
  test.Run();
  EXPECT_EQ(test.rows.out[0][0], 0x80);
  EXPECT_EQ(test.Errors(-1, 8), (std::vector<short>{-165, -350, -213, -95, -45, -26, -16, -10, -6, -1}));
  EXPECT_EQ(test.rows.bytes, (std::vector<BYTE>{0, 8, 16, 24, 32, 40, 48, 56, 72}));
}

TEST(SpacedKernel, LowValuesAddNoErrorAndRelaxationAddsDotsOnTheRight) {
  SpacedCase low(16, 5);
  std::fill(low.rows.dye.begin(), low.rows.dye.end(), 2);
  low.Run();
  EXPECT_EQ(low.rows.Dots(), 0u);
  // A dot at the row's end: the walk stores 72 + 8 ahead of it, the pass brings the row down to it.
  SpacedCase right(8, 100);
  right.rows.dye[7] = 200;
  right.Run();
  EXPECT_EQ(right.rows.out[0][0], 0x01);
  EXPECT_EQ(right.rows.bytes, (std::vector<BYTE>{56, 48, 40, 32, 24, 16, 8, 0, 72}));
}

TEST(SpacedKernel, SkippedGroupKeepsTheNextIncomingErrorForTheNextRow) {
  // 32 pixels, ink in the first group only: the second group is skipped (spacing 72, errors 0, C
  // and M reset); the third starts from C = 0, leaving the 160 the previous row put at pixel 16 in
  // the row, and from the next spacing entry + 8 (16 + 8) where that is below 72.
  SpacedCase test(32, 1000);
  std::fill(test.rows.errors.begin() + 1, test.rows.errors.end() - 1, 160);
  test.rows.bytes[16] = 16;
  test.rows.dye[0] = 3;
  test.Run();
  EXPECT_EQ(test.Errors(8, 15), std::vector<short>(8, 0));
  EXPECT_EQ(test.rows.Err(16), 190);  // 160 kept, plus 3/16 of pixel 17's error of 10
  EXPECT_EQ(test.rows.bytes[16], 24);
  EXPECT_EQ(test.rows.bytes[8], 72);
  EXPECT_EQ(test.rows.Dots(), 0u);
}

TEST(SpacedKernel, RelaxationRunsIntoASkippedStretch) {
  // One skipped group, then zeros that print only from the previous row's error: 7000 at entry 9
  // reaches pixel 9 as C (437 >= 400). The dot's distances run back through the skipped entries
  // (72) until they reach 72; a wide dye's stretch of 4 entries is shorter than that, and the
  // distances go on into the group before it (80 each as the walk left them). The same with an entry
  // after the row that is no multiple of 8 (the kernel then relaxes in a pass after the walk, not
  // inside it).
  for (const auto& [wide, after_row] : {std::pair{false, 72}, {true, 72}, {false, 73}, {true, 73}}) {
    SpacedCase test(48, 100, wide);
    test.rows.bytes.back() = static_cast<BYTE>(after_row);
    if (wide) {
      test.rows.dye[1] = 1;  // a matrix pixel: group 0 is not blank, group 1 is skipped
      test.rows.dye[25] = 1;
    } else {
      test.rows.dye[17] = 1;  // group 0 is skipped; 1 adds no error
    }
    test.rows.errors[1 + 9] = 7000;
    test.Run();
    EXPECT_EQ(test.rows.Bit(0, wide ? 18 : 9), 1u) << wide << " " << after_row;
    EXPECT_EQ(std::vector<BYTE>(test.rows.bytes.begin(), test.rows.bytes.begin() + 10),
              (std::vector<BYTE>{72, 64, 56, 48, 40, 32, 24, 16, 8, 0}))
        << wide << " " << after_row;
  }
}

TEST(SpacedKernel, EveryOneOfManySkippedStretchesRelaxesAlike) {
  // Groups of ink, blank, blank: every third group is skipped, and each stretch after a skip starts
  // from the same C, M and errors, so the row repeats every 24 entries, on far more stretches than a
  // row keeps track of.
  constexpr int kPeriods = 200;
  SpacedCase test(kPeriods * 24, 100);
  for (int period = 0; period < kPeriods; ++period)
    std::fill(test.rows.dye.begin() + 24 * period, test.rows.dye.begin() + 24 * period + 8, 200);
  test.Run();
  for (int period = 2; period + 2 < kPeriods; ++period) {
    for (int at = 0; at < 24; ++at) {
      ASSERT_EQ(test.rows.bytes[24 * period + at], test.rows.bytes[24 + at]) << period << " " << at;
      ASSERT_EQ(test.rows.Err(24 * period + at), test.rows.Err(24 + at)) << period << " " << at;
      ASSERT_EQ(test.rows.Bit(0, 24 * period + at), test.rows.Bit(0, 24 + at)) << period << " " << at;
    }
  }
  EXPECT_EQ(test.rows.bytes[24 + 8], 72);  // a skipped group
  EXPECT_GT(test.rows.Dots(), 0u);
}

TEST(SpacedKernel, ThresholdWraps) {
  struct Probe {
    WORD start, pixels;
    int entry, dot;
  };
  const Probe probes[] = {{250, 16, 0, 0}, {250, 16, 250, -1}, {245, 16, 252, 7}, {245, 16, 0, 8}};
  int number = 0;
  for (const Probe& probe : probes) {
    SpacedCase test(probe.pixels, 1000);
    test.thresholds.Threshold(probe.entry, 0);
    std::fill(test.rows.dye.begin(), test.rows.dye.end(), 3);
    test.planes[1].thresholdStart = probe.start;
    test.Run();
    for (int x = 0; x < probe.pixels; ++x)
      EXPECT_EQ(test.rows.Bit(0, x), x == probe.dot ? 1u : 0u) << "probe " << number << " pixel " << x;
    ++number;
  }
}

TEST(SpacedKernel, CouplingTreatsThePartnersNearbyDotAsOwn) {
  // Value 20 with target 64 and gain 8: D = 64 - M. Alone M = 72 (the reset spacing) gives a
  // threshold of 10 - 8 and a dot; a partner dot at the same position (spacing 0) makes M = 8 and the
  // threshold 10 + 56, so no dot.
  struct Coupling {
    BYTE value, partnerValue;
    WORD partnerLimit;
    bool coupled, dot;
  };
  const Coupling cases[] = {
      {20, 10, 16, true, false},  // partner lighter than this plane
      {20, 30, 40, true, false},  // partner at most P(v)
      {20, 30, 16, true, true},   // partner darker than P(v): ignored
      {20, 0, 16, true, true},    // no partner ink
      {20, 10, 16, false, true},  // not coupled
      {48, 10, 160, true, true},  // 48 and above: ignored
  };
  int number = 0;
  for (const Coupling& test_case : cases) {
    SpacedCase test(8, 10);
    test.thresholds.Spacing(test_case.value, 64, 8);
    test.thresholds.PartnerLimit(test_case.value, test_case.partnerLimit);
    test.rows.dye[0] = test_case.value;
    test.partner.dye[0] = test_case.partnerValue;
    test.partner.bytes[0] = 0;
    test.planes[1].dyeType = 3;  // light cyan with light magenta: coupled only through the kernel
    test.planes[2].dyeType = 5;
    if (test_case.coupled) test.Couple();
    test.Run();
    EXPECT_EQ(test.rows.Bit(0, 0), test_case.dot ? 1u : 0u) << "case " << number;
    ++number;
  }
  // Above 128 a coupled plane compares u = 200 with (T x v) >> 6: 200 at T = 64 prints, 203 at 65
  // does not (uncoupled, 65 alone would print). The error spreads with 8, 2, 4, 2.
  for (WORD threshold : {64, 65}) {
    SpacedCase dark(8, threshold);
    dark.rows.dye[0] = 200;
    dark.Couple();
    dark.Run();
    EXPECT_EQ(dark.rows.out[0][0], threshold == 64 ? 0x80 : 0x00);
    if (threshold == 64) {
      EXPECT_EQ(dark.rows.Err(-1), 2 * -55);  // below left: 2/16 of 200 - 255
    }
  }
}

TEST(SpacedKernel, WideDyeTakesOddPixelsFromTheMatrix) {
  struct Probe {
    WORD phase, firstX, pixels;
    int column, dot;
  };
  // Column (firstX + phase) mod 128, one a pixel pair, back to 0 on reaching 128.
  const Probe probes[] = {{0, 0, 16, 5, 11},
                          {64, 56, 16, 120, 1},
                          {64, 56, 32, 0, 17},
                          {0, 120, 16, 127, 15},
                          {0, 120, 24, 0, 17}};
  int number = 0;
  for (const Probe& probe : probes) {
    SpacedCase test(probe.pixels, 1000, true);
    test.matrix[5 + probe.column] = 1;
    for (WORD x = 1; x < probe.pixels; x += 2) test.rows.dye[x] = 1;
    test.planes[1].matrixPhase = probe.phase;
    test.planes[1].firstX = probe.firstX;
    test.Run();
    for (int x = 0; x < probe.pixels; ++x)
      EXPECT_EQ(test.rows.Bit(0, x), x == probe.dot ? 1u : 0u) << "probe " << number << " pixel " << x;
    ++number;
  }
}

TEST(SpacedKernel, MultiLevelRules) {
  // 3 levels: 200 - 128 = 72 >= 50 gives level 2; 150 - 128 = 22 < 100 gives level 1.
  SpacedCase three(8, 50);
  three.thresholds.Threshold(1, 100);
  three.rows.dye = {200, 150, 0, 0, 0, 0, 0, 0};
  three.planes[1].levels = 3;
  three.Run(SpacedDiffusionMultiLevel);
  EXPECT_EQ(three.rows.Level(0), 2u);
  EXPECT_EQ(three.rows.Level(1), 1u);

  // 4 levels: 180 - 170 + 0 = 10 < 50 gives level 2; 100 - 85 = 15 < 50 gives level 1.
  SpacedCase four(8, 50);
  four.rows.dye = {180, 0, 0, 0, 100, 0, 0, 0};
  four.planes[1].levels = 4;
  four.Run(SpacedDiffusionMultiLevel);
  EXPECT_EQ(four.rows.Level(0), 2u);
  EXPECT_EQ(four.rows.Level(4), 1u);

  // 8 levels, T' = 40 >> 2 = 10: the first pixel's incoming 1000 is discarded, so 255 stays at level
  // 7 with e = 3; the second pixel gets 3 (below right) and 7 x 3 onward plus its own 160: u = 3 + 11
  // reaches level 8, printed as 7, with e = 14 - 36.
  SpacedCase eight(8, 40);
  eight.rows.errors[1] = 1000;
  eight.rows.errors[2] = 160;
  eight.rows.dye[0] = eight.rows.dye[1] = 255;
  eight.planes[1].levels = 8;
  eight.Run(SpacedDiffusionMultiLevel);
  EXPECT_EQ(eight.rows.Level(0), 7u);
  EXPECT_EQ(eight.rows.Level(1), 7u);
  EXPECT_EQ(eight.rows.Err(0), 5 * 3 + 3 * -22);
  EXPECT_EQ(eight.rows.Err(1), 3 + 5 * -22 + 3 * -10);  // and 3/16 of the third pixel's -10

  // Refined spacing of a lowest-range dot: 6 with a dot above, 4 less with one above right.
  SpacedCase refined(8, 10);
  refined.rows.bytes[0] = refined.rows.bytes[1] = 0;
  refined.rows.dye[0] = 50;
  refined.planes[1].levels = 3;
  refined.Run(SpacedDiffusionMultiLevel);
  EXPECT_EQ(refined.rows.Level(0), 1u);
  EXPECT_EQ(refined.rows.bytes[1], 2);

  // A wide dye, or a level count without rules, is refused at configuration; the kernel writes nothing.
  SpacedCase wide(8, 0, true);
  std::fill(wide.rows.dye.begin(), wide.rows.dye.end(), 255);
  wide.planes[1].levels = 4;
  wide.Run(SpacedDiffusionMultiLevel);
  EXPECT_EQ(wide.rows.Dots(0) + wide.rows.Dots(1), 0u);
}

}  // namespace

namespace {

TEST(SpacedKernel, ErrorsSaturateInsteadOfWrapping) {
  // A threshold no sum can reach: every pixel keeps its whole error, which grows row after row. In
  // 16 bits it would wrap negative; saturated, every entry stays positive.
  for (PlaneKernel kernel : {SpacedDiffusion, SpacedDiffusionMultiLevel}) {
    SpacedCase test(64, 0x7FFF);
    for (int v = 0; v < 256; ++v) test.thresholds.Spacing(v, 255, 255);  // a large spacing term too
    std::fill(test.rows.dye.begin(), test.rows.dye.end(), 100);
    test.planes[1].levels = kernel == SpacedDiffusion ? 2 : 3;
    for (int row = 0; row < 200; ++row) {
      test.rows.ClearOutput();
      test.Run(kernel);
    }
    short largest = 0;
    for (int at = 1; at < 64; ++at) {
      ASSERT_GT(test.rows.Err(at), 0) << at;
      largest = std::max(largest, test.rows.Err(at));
    }
    EXPECT_GT(largest, 16000);  // the limit was reached
    EXPECT_EQ(test.rows.Dots(0), 0u);
  }
}

}  // namespace
