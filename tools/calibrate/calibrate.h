// Measuring the colour tables through the engine: every accepted configuration of the mode table
// as kstprint prints it, flat patches printed through the engine linked into this program (its
// tables from the program's resources, candidate colour tables put in front of them), and the
// delivered planes measured dot by dot by the print model.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image.h"
#include "resources/ink_model.h"

namespace calibrate {

// One accepted product, quality and media class of the mode table (resource 450).
struct Configuration {
  unsigned product = 0;
  int quality = 0;
  unsigned media_class = 0;
  unsigned media = 0;  // a media type of the class
  int table = 0;       // the colour table (and the one after it for six dyes)
  bool black = false;  // the K plane is halftoned
  int method = 0;
  // "p12 Best m0 (t244, method 6)".
  std::string Name() const;
};

// The configurations whose test page must print like product 7 Best's: product 12 Best and
// Normal, product 7 Draft; within kPatchTarget (Delta E 1976) on each patch.
bool ComparedWithSevenBest(const Configuration& configuration);
constexpr double kPatchTarget = 6;
// Whether reference is product 7 Best on the media class of configuration.
bool SevenBestOf(const Configuration& reference, const Configuration& configuration);

// Every accepted entry of a mode table, by product 7, 10, 12, 6, then quality and media class.
std::vector<Configuration> AcceptedConfigurations(const std::vector<std::uint8_t>& mode_table);

// A type-300 resource as this program carries it; empty when it has none.
std::vector<std::uint8_t> CarriedTable(int id);

// Puts the tables (in) in front of the program's resources for the prints that follow.
void InstallTables(const std::map<int, std::vector<std::uint8_t>>& tables);
// The colour tables of the generator with the corrections given as text (see
// colour_corrections.txt); false with the reader's message. only: just the tables of these ids (see
// tablegen::AddColourTables), every one when it is empty.
[[nodiscard]] bool MakeColourTables(const std::string& corrections,
                                    std::map<int, std::vector<std::uint8_t>>& tables, std::string& error,
                                    const std::set<int>& only = {});

struct Rgb8 {
  std::uint8_t r = 255, g = 255, b = 255;
};

// Flat patches of the colours printed with the configuration, each measured inside its margin:
// the mean light of the print model, as L*a*b*. patch_pixels: the side of a patch in input pixels.
[[nodiscard]] bool PrintPatches(const Configuration& configuration, const std::vector<Rgb8>& colours,
                                unsigned patch_pixels, std::vector<inkmodel::Lab>& measured,
                                std::string& error);

// Prints the picture with the configuration and measures it in cells of cell x cell input pixels
// (left to right, top to bottom; a last partial cell is left out).
[[nodiscard]] bool PrintCells(const Configuration& configuration, const kstprint::Image& picture,
                              unsigned cell, std::vector<inkmodel::Lab>& measured, std::string& error);

// The gray ramp of 33 steps from white to black: step s prints (255 (32 - s)) >> 5, so the even
// steps are the nodes of the colour tables' gray axis and the odd ones lie half way between.
std::vector<Rgb8> GrayRamp();
constexpr int kRampSteps = 33;

// The built-in test page's colour patches (its gray wedge, primaries and secondaries, black and
// skin tones), taken from the page itself.
struct NamedColour {
  std::string name;
  Rgb8 colour;
};
std::vector<NamedColour> TestPagePatches();

// The figures of a printed gray ramp: the worst |a*| and |b*|, whether L* falls at every step, and
// the least and most step against the mean step.
struct RampFigures {
  double worst_a = 0, worst_b = 0;
  bool falls = true;
  double least_step = 0, most_step = 0;
  bool Meets() const;  // |a*|, |b*| <= 2.5, falls, every step 0.7 to 1.3 of the mean
};
RampFigures JudgeRamp(const std::vector<inkmodel::Lab>& ramp);

double DeltaE(const inkmodel::Lab& a, const inkmodel::Lab& b);

}  // namespace calibrate
