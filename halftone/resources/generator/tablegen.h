// Build-time generator of the type-300 tables of KSTIMG02. Every table is computed with integer
// arithmetic only, so the bytes are the same on every build, compiler and optimisation level.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tablegen {

using Bytes = std::vector<std::uint8_t>;

struct Resource {
  int id;
  Bytes data;
};

using ResourceList = std::vector<Resource>;

// Tables whose bytes are fixed by the engine: interpolation offsets, mode table, slider factors,
// diagnostics switch and base name.
void AddFixedTables(ResourceList& out);
// Threshold matrices (ordered 8 x 8 and blue noise 128 x 128) and the diffusion threshold rows.
void AddThresholdTables(ResourceList& out);
// Slider curves, tone curves and the replication maps of non-square dyes.
void AddCurves(ResourceList& out);
// Level maps of the matrix method and level tables of the diffusion methods.
void AddLevelTables(ResourceList& out);
// Measured corrections of the colour tables (colour_corrections.txt beside the generator's folder,
// written by tools/calibrate): per table and per step n (0 to 15) of the gray component on the
// grid, the cyan, magenta and yellow (in 1/4096 of one full ink, before the six-dye split) that the
// neutral mix of that gray prints with beyond what the ink model asks. The ink model lays inks over
// each other at random, the kernels do not; the corrections make the grays print neutral and even
// through the kernels that serve the table.
struct GrayCorrection {
  int cyan = 0, magenta = 0, yellow = 0;
  int black = 0;  // the black beyond the black ramp, in tables that separate black
  bool operator==(const GrayCorrection&) const = default;
};
using TableCorrection = std::array<GrayCorrection, 16>;
// And per table a gain of what each ink prints beyond the gray, in per mille: the ink x gets
// x (1 - x) gain more (of one full ink), so none and the solid stay and the mid-tones move. The
// joint six-dye kernels lay cyan, magenta and yellow over each other more than at random, so their
// mixes print less colourful than the ink model says.
struct ChromaGain {
  int cyan = 0, magenta = 0, yellow = 0;
  bool operator==(const ChromaGain&) const = default;
};
struct ColourCorrections {
  std::map<int, TableCorrection> gray;
  std::map<int, ChromaGain> chroma;
  bool operator==(const ColourCorrections&) const = default;
};

// Reads corrections from text (in): lines `<table> <n> <cyan> <magenta> <yellow> [<black>]` (gray step n)
// and `<table> chroma <cyan> <magenta> <yellow>` (gains, -1000 to 1000), # comments.
// False with a message naming the line for anything else, a table or step out of range or given
// twice; corrections (out) is then left as it was.
bool ParseColourCorrections(const std::string& text, ColourCorrections& corrections, std::string& error);
// The same lines for corrections (tables and steps without correction left out), in order.
std::string FormatColourCorrections(const ColourCorrections& corrections);
// The colour tables the generator designs, in order (a six-dye pair by its first table).
std::vector<int> ColourTableIds();

// The 17 x 17 x 17 colour separations, with the corrections (in); only the designs whose ids are
// in only (a six-dye pair by its first table), or every design when it is empty.
void AddColourTables(ResourceList& out, const ColourCorrections& corrections, const std::set<int>& only = {});

// Helpers shared by the table families.
void PutU16(Bytes& bytes, unsigned value);
// x * num / den rounded to nearest, for non-negative operands.
std::int64_t DivRound(std::int64_t num, std::int64_t den);
// Dot-gain compensation on [0, scale]: f(x) = x / (k - (k - 1) x) with k = kNum / kDen. k > 1 lies
// below the diagonal (less ink for a spreading dye), k < 1 above it; f(0) = 0, f(scale) = scale,
// strictly increasing.
int GainCurve(int x, int scale, int kNum, int kDen);
// Deterministic pseudo-random sequence (32-bit linear congruential, high bits used).
class Lcg {
public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  // Uniform in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_ >> 8) * bound) >> 24);
  }

private:
  std::uint32_t state_;
};

}  // namespace tablegen
