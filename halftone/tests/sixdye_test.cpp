// The joint six-dye kernels on hand-derived pairs: the cut-offs, yellow by itself, the shared
// rising threshold with its two tie orders, the pixel of single dots, the pair value of each scan
// direction, the threshold index, and method 6's distance map with its merge and sweep.
#include "kernel_rows.h"

namespace {

using httest::PlaneRows;
using httest::ThresholdRows;

// Dye-index order: K, C, M, Y, light C, light M; the planes stand in another order, as the six-dye
// dye set lists them (K, C, light C, M, light M, Y).
enum Dye { K = 0, C = 1, M = 2, Y = 3, LC = 4, LM = 5 };
constexpr WORD kPlaneOf[6] = {0, 1, 3, 5, 2, 4};

struct SixCase {
  PlaneState planes[6] = {};
  WORD index[6] = {};
  std::vector<PlaneRows> rows;
  ThresholdRows thresholds;
  SixCase(WORD pixels, WORD threshold) : thresholds(threshold) {
    for (int d = 0; d < 6; ++d) {
      rows.emplace_back(pixels, pixels / 2);
      index[d] = kPlaneOf[d];
      std::fill(rows[d].bytes.begin(), rows[d].bytes.end() - 1, 9);  // a first band's distances
    }
    Black().direction = 1;
  }
  PlaneState& Black() { return planes[kPlaneOf[K]]; }
  PlaneRows& Of(int dye) { return rows[dye]; }
  void Run(PlaneKernel kernel) {
    for (int d = 0; d < 6; ++d) rows[d].Attach(planes[kPlaneOf[d]]);
    Black().thresholdRow = thresholds.bytes.data();
    kernel(planes, kPlaneOf[K], index, 0);
  }
  BYTE Out(int dye, int byte = 0) const { return rows[dye].out[0][byte]; }
};

TEST(SixDyeKernel, YellowByItselfAndTheCutOff) {
  // Yellow 255 with no incoming error: (255 - 60 + 127) >> 7 = 2 dots, both pixels, -1 left over.
  // A pair below the cut-off passes its incoming 40 on: 20 down, 20 onward.
  SixCase test(8, 60);
  test.Of(Y).dye[0] = 255;
  test.Of(C).dye[0] = 2;
  test.Of(C).errors[1] = 40;
  test.Run(SixDyeJointDiffuse);
  EXPECT_EQ(test.Out(Y), 0xC0);
  EXPECT_EQ(test.Of(Y).Err(0), -1);
  EXPECT_EQ(test.Of(Y).Err(1), 0);
  EXPECT_EQ(test.Out(C), 0);
  EXPECT_EQ(test.Of(C).Err(0), 20);
  EXPECT_EQ(test.Of(C).Err(1), 10);  // 20 onward, halved again
  for (const PlaneRows& rows : test.rows) EXPECT_TRUE(rows.GuardsIntact());
}

TEST(SixDyeKernel, TieOrdersAndSingleDotPixels) {
  struct Case {
    PlaneKernel kernel;
    int values[6];  // K, C, M, Y, LC, LM
    WORD threshold;
    BYTE expected[6];
  };
  const Case cases[] = {
      // Equal magenta and light cyan: method 5 gives magenta the dot, method 6 light cyan.
      {SixDyeJointDiffuse, {0, 0, 100, 0, 100, 0}, 60, {0, 0, 0x80, 0, 0, 0}},
      {SixDyeSpacedDiffuse, {0, 0, 100, 0, 100, 0}, 60, {0, 0, 0, 0, 0x80, 0}},
      // Black and magenta single dots land on different pixels.
      {SixDyeJointDiffuse, {100, 0, 100, 0, 0, 0}, 10, {0x80, 0, 0x40, 0, 0, 0}},
      // Five dyes at 100, threshold 5 rising by 16: K, C, M, light C get one dot each, the pixels
      // alternating in the order K, M, C, light M, light C.
      {SixDyeJointDiffuse, {100, 100, 100, 0, 100, 100}, 5, {0x80, 0x80, 0x40, 0, 0x40, 0}},
      // Method 6 above 511: each by itself against its spacing threshold 8 - 9: two dots each.
      {SixDyeSpacedDiffuse, {255, 255, 255, 0, 0, 0}, 60, {0xC0, 0xC0, 0xC0, 0, 0, 0}},
  };
  int number = 0;
  for (const Case& test_case : cases) {
    SixCase test(8, test_case.threshold);
    for (int d = 0; d < 6; ++d) test.Of(d).dye[0] = static_cast<BYTE>(test_case.values[d]);
    test.Run(test_case.kernel);
    for (int d = 0; d < 6; ++d)
      EXPECT_EQ(test.Out(d), test_case.expected[d]) << "case " << number << " dye " << d;
    ++number;
  }
}

TEST(SixDyeKernel, PairValueAndOrderFollowTheScanDirection) {
  // Forward the pair's value is its left pixel, backward its right pixel; backward the bytes go from
  // the last and the leftmost pair still takes bits 7 and 6.
  for (WORD direction : {1, 0}) {
    SixCase test(16, 60);
    test.Of(K).dye[1] = 200;   // right pixel of pair 0
    test.Of(K).dye[12] = 200;  // left pixel of pair 6
    test.Black().direction = direction;
    test.Run(SixDyeJointDiffuse);
    EXPECT_EQ(test.Out(K, 0), direction == 1 ? 0x00 : 0x80) << direction;
    EXPECT_EQ(test.Out(K, 1), direction == 1 ? 0x08 : 0x00) << direction;
    for (const PlaneRows& rows : test.rows) EXPECT_TRUE(rows.GuardsIntact());
  }
}

TEST(SixDyeKernel, ThresholdIndexSkipsEntry255) {
  struct Probe {
    WORD start;
    int entry, dot_pair;
  };
  const Probe probes[] = {{10, 11, 0}, {254, 0, 0}, {253, 254, 0}, {253, 0, 1}, {254, 255, -1}};
  int number = 0;
  for (const Probe& probe : probes) {
    SixCase test(8, 1000);
    test.thresholds.Threshold(probe.entry, 5);
    for (int x = 0; x < 8; ++x) test.Of(K).dye[x] = 50;
    test.Black().thresholdStart = probe.start;
    test.Run(SixDyeJointDiffuse);
    const BYTE expected = probe.dot_pair < 0 ? 0 : static_cast<BYTE>(0x80 >> (2 * probe.dot_pair));
    EXPECT_EQ(test.Out(K), expected) << "probe " << number;
    ++number;
  }
}

TEST(SixDyeKernel, DistanceMapByHand) {
  // Black 16 everywhere, distances 20: 32 - 20 < 16 gives a dot at pair 0; after it the distance
  // counts 1, 2, 3 and the threshold 32 - c stays above the demand. The other dyes keep 20 and,
  // merged with the row above (20 + 1), 21.
  SixCase test(8, 60);
  for (int d = 0; d < 6; ++d) std::fill(test.Of(d).bytes.begin(), test.Of(d).bytes.end() - 1, 20);
  std::fill(test.Of(K).dye.begin(), test.Of(K).dye.end(), 16);
  test.Run(SixDyeSpacedDiffuse);
  EXPECT_EQ(test.Out(K), 0x80);
  EXPECT_EQ(test.Of(K).bytes, (std::vector<BYTE>{0, 1, 2, 3, httest::kByteCanary}));
  EXPECT_EQ(test.Of(C).bytes, (std::vector<BYTE>{20, 21, 21, 21, httest::kByteCanary}));
  EXPECT_EQ(test.Of(K).Err(0), -56);
  EXPECT_EQ(test.Of(K).Err(3), 7);
  for (const PlaneRows& rows : test.rows) EXPECT_TRUE(rows.GuardsIntact());

  // The next row, backward: the sweep runs forward, so each entry is at most one above its left
  // neighbour; where the row above had a dot the pair starts within 1 of it.
  test.Black().direction = 0;
  for (int d = 0; d < 6; ++d) test.Of(d).ClearOutput();
  test.Run(SixDyeSpacedDiffuse);
  const std::vector<BYTE>& map = test.Of(K).bytes;
  for (int p = 0; p + 1 < 4; ++p) EXPECT_LE(map[p + 1], map[p] + 1) << p;
  EXPECT_LE(map[0], 1);
  for (const PlaneRows& rows : test.rows) EXPECT_TRUE(rows.GuardsIntact());
}

TEST(SixDyeKernel, RunsForTheBlackPlaneOnlyAndNeedsEveryRow) {
  SixCase test(8, 5);
  for (int d = 0; d < 6; ++d) test.Of(d).dye[0] = 200;
  for (int d = 0; d < 6; ++d) test.Of(d).Attach(test.planes[kPlaneOf[d]]);
  test.Black().thresholdRow = test.thresholds.bytes.data();
  SixDyeJointDiffuse(test.planes, kPlaneOf[C], test.index, 0);  // not the black plane
  test.planes[kPlaneOf[LM]].byteRow = nullptr;
  SixDyeSpacedDiffuse(test.planes, kPlaneOf[K], test.index, 0);  // method 6 without a distance row
  for (int d = 0; d < 6; ++d) EXPECT_EQ(test.Out(d), 0) << d;
}

}  // namespace

namespace {

TEST(SixDyeKernel, ErrorsSaturateInsteadOfWrapping) {
  // Black alone below a threshold its demand reaches only near the limit of 16 bits: its errors grow
  // row after row. Saturated they stay positive (in 16 bits they would wrap negative).
  SixCase test(2048, 0x7FFF);  // a long row: the error leaves only at its ends
  std::fill(test.Of(K).dye.begin(), test.Of(K).dye.end(), 255);
  for (int row = 0; row < 400; ++row) {
    test.Black().direction = static_cast<WORD>(row & 1);
    test.Run(SixDyeJointDiffuse);
  }
  short largest = 0;
  for (int pair = 0; pair < 1024; ++pair) {
    ASSERT_GT(test.Of(K).Err(pair), 0) << "pair " << pair;
    largest = std::max(largest, test.Of(K).Err(pair));
  }
  EXPECT_GT(largest, 16000);  // the limit was reached
}

}  // namespace

namespace {

TEST(SixDyeKernel, RowsWithoutInkPassErrorsAndDistancesOn) {
  // No dye reaches its cut-off anywhere (values 0, and 1 or 2 for method 5): nothing prints, every
  // error passes on (half down, half onward, the next pair adding what the row above left) and,
  // for method 6, every distance grows by 1 a pair, merges with the row above and is swept back.
  struct Case {
    PlaneKernel kernel;
    WORD direction;
    BYTE value;
  };
  const Case cases[] = {{SixDyeJointDiffuse, 1, 0},
                        {SixDyeJointDiffuse, 0, 2},
                        {SixDyeSpacedDiffuse, 1, 0},
                        {SixDyeSpacedDiffuse, 0, 0}};
  int number = 0;
  for (const Case& test_case : cases) {
    const bool spaced = test_case.kernel == SixDyeSpacedDiffuse;
    const int pairs = 32;
    SixCase test(2 * pairs, 5);
    for (int d = 0; d < 6; ++d) {
      std::fill(test.Of(d).dye.begin(), test.Of(d).dye.end(), static_cast<BYTE>(test_case.value * (d & 1)));
      for (int p = 0; p < pairs; ++p) {
        test.Of(d).errors[p + 1] = static_cast<short>((p * 37 + d * 11) % 41 - 20);
        test.Of(d).bytes[p] = static_cast<BYTE>((p * 13 + d * 7) % 30);
      }
    }
    test.Black().direction = test_case.direction;
    std::vector<std::vector<short>> errors(6);
    std::vector<std::vector<BYTE>> maps(6);
    for (int d = 0; d < 6; ++d) {
      // The rule, pair by pair in scan order.
      std::vector<short> err(test.Of(d).errors.begin() + 1, test.Of(d).errors.end() - 1);
      std::vector<BYTE> map(test.Of(d).bytes.begin(), test.Of(d).bytes.end() - 1);
      const bool forward = test_case.direction == 1;
      const int first = forward ? 0 : pairs - 1, step = forward ? 1 : -1;
      LONG error = err[first];
      int distance = map[first];
      for (int n = 0, p = first; n < pairs; ++n, p += step) {
        err[p] = static_cast<short>(error >> 1);
        map[p] = static_cast<BYTE>(distance);
        distance = std::min(distance + 1, 255);
        if (n + 1 == pairs) break;
        error = err[p + step] + error - (error >> 1);
        distance = std::min(distance, map[p + step] + 1);
      }
      for (int n = 1, p = forward ? pairs - 1 : 0; n < pairs; ++n, p -= step)
        map[p - step] = static_cast<BYTE>(std::min<int>(map[p - step], map[p] + 1));
      errors[d] = err;
      maps[d] = map;
    }
    test.Run(test_case.kernel);
    for (int d = 0; d < 6; ++d) {
      for (int byte = 0; byte < pairs / 4; ++byte) EXPECT_EQ(test.Out(d, byte), 0) << number << " " << d;
      for (int p = 0; p < pairs; ++p) {
        EXPECT_EQ(test.Of(d).Err(p), errors[d][p]) << "case " << number << " dye " << d << " pair " << p;
        if (spaced) {
          EXPECT_EQ(test.Of(d).bytes[p], maps[d][p]) << "case " << number << " dye " << d << " pair " << p;
        }
      }
      EXPECT_TRUE(test.Of(d).GuardsIntact());
    }
    ++number;
  }
}

}  // namespace
