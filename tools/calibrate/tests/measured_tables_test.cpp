// The shipped colour tables measured again through the kernels: the gray ramp of every accepted
// configuration, printed by the engine and laid dot by dot by the print model, stays neutral and
// darkens evenly. A change of a kernel or of the generator that parts them fails here; then run
// kstcalibrate fit (tools/calibrate) and review the corrections it writes.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "calibrate.h"

namespace {

using calibrate::Configuration;

// What a configuration's gray ramp must meet: the targets (|a*|, |b*| <= 2.5, L* falls at every
// step, every step 0.7 to 1.3 of the mean), or where the kernels leave a table short of them (a
// table that serves two kernels, the shadows of the six-dye pen under its ink limit), the figures
// measured when the corrections were fitted, with room for the measurement's own scatter.
struct RampLimit {
  const char* name;  // Configuration::Name()
  double most_a, most_b;
  bool falls;
  double least_step, most_step;
};

constexpr RampLimit kTargets{"", 2.5, 2.5, true, 0.7, 1.3};

// A patch of the test page that a configuration prints further from product 7 Best than the
// target, where the configuration's gamut cannot reach it (the six-dye kernels' solid blue and
// black, film's ink limit) or where its table serves another kernel too: its Delta E then.
struct PatchLimit {
  const char* configuration;
  const char* patch;
  double most;
};
#include "measured_limits.inc"

const RampLimit& LimitOf(const Configuration& configuration) {
  for (const RampLimit& limit : kShortOfTargets)
    if (configuration.Name() == limit.name) return limit;
  return kTargets;
}

TEST(MeasuredTables, GrayRampsStayNeutralAndEven) {
  const std::vector<Configuration> configurations =
      calibrate::AcceptedConfigurations(calibrate::CarriedTable(450));
  ASSERT_GT(configurations.size(), 50u);
  // Configurations that print alike are measured once.
  std::set<std::tuple<unsigned, int, int, bool>> measured;
  for (const Configuration& c : configurations) {
    if (!measured.insert({c.product, c.table, c.method, c.black}).second) continue;
    std::vector<inkmodel::Lab> ramp;
    std::string error;
    ASSERT_TRUE(calibrate::PrintPatches(c, calibrate::GrayRamp(), 72, ramp, error))
        << c.Name() << ": " << error;
    ASSERT_EQ(ramp.size(), size_t{calibrate::kRampSteps});
    const calibrate::RampFigures figures = calibrate::JudgeRamp(ramp);
    const RampLimit& limit = LimitOf(c);
    EXPECT_LE(figures.worst_a, limit.most_a) << c.Name();
    EXPECT_LE(figures.worst_b, limit.most_b) << c.Name();
    if (limit.falls) {
      EXPECT_TRUE(figures.falls) << c.Name();
    }
    EXPECT_GE(figures.least_step, limit.least_step) << c.Name();
    EXPECT_LE(figures.most_step, limit.most_step) << c.Name();
    // Paper stays paper, and every ramp reaches a dark solid (film and the colour-only pen print
    // the lightest).
    EXPECT_NEAR(ramp.front().l, 100, 0.01) << c.Name();
    EXPECT_LT(ramp.back().l, 70) << c.Name();
  }
}

double PatchLimitOf(const Configuration& configuration, const std::string& patch) {
  for (const PatchLimit& limit : kPatchesBeyondTarget)
    if (configuration.Name() == limit.configuration && patch == limit.patch) return limit.most;
  return calibrate::kPatchTarget;
}

// The test page's patches printed by product 12 Best and Normal and product 7 Draft stay within
// the target of product 7 Best's on the same media (plain paper, the media of every quality).
TEST(MeasuredTables, TestPagePatchesPrintLikeProductSevenBest) {
  const std::vector<Configuration> configurations =
      calibrate::AcceptedConfigurations(calibrate::CarriedTable(450));
  std::vector<calibrate::Rgb8> colours;
  const std::vector<calibrate::NamedColour> patches = calibrate::TestPagePatches();
  for (const calibrate::NamedColour& patch : patches) colours.push_back(patch.colour);
  ASSERT_EQ(patches.size(), 23u);
  const auto print = [&](const Configuration& c) {
    std::vector<inkmodel::Lab> measured;
    std::string error;
    EXPECT_TRUE(calibrate::PrintPatches(c, colours, 72, measured, error)) << c.Name() << ": " << error;
    return measured;
  };
  int compared = 0;
  for (const Configuration& reference : configurations) {
    if (reference.product != 7 || reference.quality != 0 || reference.media_class != 0) continue;
    const std::vector<inkmodel::Lab> target = print(reference);
    ASSERT_EQ(target.size(), patches.size());
    for (const Configuration& c : configurations) {
      if (!calibrate::ComparedWithSevenBest(c) || !calibrate::SevenBestOf(reference, c)) continue;
      ++compared;
      const std::vector<inkmodel::Lab> printed = print(c);
      ASSERT_EQ(printed.size(), patches.size());
      for (size_t p = 0; p < patches.size(); ++p)
        EXPECT_LE(calibrate::DeltaE(printed[p], target[p]), PatchLimitOf(c, patches[p].name))
            << c.Name() << ": " << patches[p].name;
    }
  }
  EXPECT_EQ(compared, 3);
}

}  // namespace
