// Colour separations: per table 17 x 17 x 17 nodes over (R, G, B), node (i, j, k) at byte
// 4 x (289 i + 17 j + k) for the input value (n x 255) >> 4 on each axis, 4 dye bytes per node
// (K, C, M, Y; the second table of a six-dye pair holds light C in byte 1 and light M in byte 2).
//
// A node is separated in fixed point (4096 = full coverage of one ink):
// 1. Complement: C, M, Y demands are 1 - R, 1 - G, 1 - B.
// 2. Black (tables whose product prints black): the gray component g = min(C, M, Y) above a
//    start level generates black on a quadratic ramp (0 at the start, full at g = 1), and
//    under-colour removal takes u (g - start)^2 / (1 - start) from each of C, M and Y (u at most
//    one half, so the removal never grows faster than the gray component itself).
// 3. Gray balance: the inks' neutral mix needs less magenta and yellow than cyan, so 12 % of the
//    remaining gray component is taken from M and 16 % from Y. Primaries and secondaries (g = 0)
//    keep their full ink; the gray axis stays neutral.
// 4. Dot gain: every ink goes through the media's gain curve (GainCurve), which stands for how far
//    a drop spreads and how dense it prints on that media: plain paper most, film least; black
//    more than colour. Solids stay at full ink on every media.
// 5. Six dyes: the printed cyan and magenta are split into dark and light ink (the light ink is
//    the full ink thinned by the ink model's light strength). Light ink alone carries the
//    highlights until it reaches three quarters coverage, then dark ink takes over until it alone
//    prints the solid; by the ink model the pair always lets through what the dark ink alone
//    would at the coverage it replaces, so the six-dye tone follows the four-dye one.
// 6. Total ink: above the media's limit the colour inks are scaled down together, black kept.
// White has no demand, so node (16, 16, 16) and every white input print no ink in every table.
//
// Three kinds of black handling, by what the mode table gives each table:
// - Separated: products that print black (step 2 as above).
// - None: the table serves only configurations whose black plane is not printed (colour-only
//   cartridge, media without black); black is composite C + M + Y and byte 0 is 0.
// - Skeleton: the table serves products both with and without black (214, 218, 219). It is the
//   composite separation plus a skeleton black of at most 35 % in the deep shadows, for which the
//   ink limit leaves room: without the black plane it prints as a full composite, with it the
//   shadows only get deeper. No colour ink is removed for black outside the ink limit.
#include <algorithm>
#include <cstdint>

#include "ink_model.h"
#include "tablegen.h"

namespace tablegen {

namespace {

constexpr int kFull = 4096;
constexpr int kGrayMagenta = 3604;  // 88 %
constexpr int kGrayYellow = 3441;   // 84 %
constexpr int kSkeletonShare = 35;  // percent

struct Gain {
  int num;
  int den;
};

struct Media {
  Gain colour;
  Gain black;
  int inkLimit;  // percent of one ink's full coverage
};

// By media class: 0 plain, 1 coated, 2 glossy, 3 semi-gloss, 4 photo, 5 film.
constexpr Media kMedia[6] = {
    {{19, 10}, {21, 10}, 230}, {{8, 5}, {9, 5}, 250},   {{27, 20}, {3, 2}, 270},
    {{13, 10}, {7, 5}, 270},   {{5, 4}, {27, 20}, 280}, {{11, 10}, {6, 5}, 200},
};

enum class Black { Separated, None, Skeleton };
enum class Dyes { Four, Six };

struct TableDesign {
  int id;
  int media;
  Black black;
  Dyes dyes;
  int blackStart;  // percent gray where black begins
  int removal;     // under-colour removal u, percent
  int limitDelta;  // percent added to the media's ink limit (Best more, Draft less)
};

// Best quality gets 10 % more ink and starts black later (its finer dots make smooth light grays
// from colour); Draft saves ink and starts black early. The product with the denser black ink
// (230, product 10 on coated paper) starts black earlier than 213.
constexpr TableDesign kTables[] = {
    {210, 0, Black::Separated, Dyes::Four, 30, 50, 0},
    {211, 0, Black::Separated, Dyes::Four, 45, 40, 10},
    {212, 1, Black::Separated, Dyes::Four, 35, 45, 0},
    {213, 1, Black::Separated, Dyes::Four, 45, 40, 10},
    {214, 2, Black::Skeleton, Dyes::Four, 60, 0, 0},
    {215, 2, Black::Separated, Dyes::Four, 50, 35, 10},
    {216, 3, Black::None, Dyes::Four, 0, 0, 0},
    {217, 3, Black::None, Dyes::Four, 0, 0, 10},
    {218, 5, Black::Skeleton, Dyes::Four, 60, 0, 0},
    {219, 5, Black::Skeleton, Dyes::Four, 60, 0, 10},
    {230, 1, Black::Separated, Dyes::Four, 40, 45, 10},
    {231, 4, Black::None, Dyes::Four, 0, 0, 0},
    {232, 4, Black::None, Dyes::Four, 0, 0, 10},
    {233, 0, Black::None, Dyes::Four, 0, 0, 0},
    {234, 0, Black::None, Dyes::Four, 0, 0, 10},
    {235, 1, Black::None, Dyes::Four, 0, 0, 0},
    {236, 1, Black::None, Dyes::Four, 0, 0, 10},
    // Six-dye pairs: the table and the one after it.
    {240, 0, Black::Separated, Dyes::Six, 25, 50, -20},
    {242, 0, Black::Separated, Dyes::Six, 40, 45, 0},
    {244, 0, Black::Separated, Dyes::Six, 55, 40, 10},
    {246, 1, Black::Separated, Dyes::Six, 40, 45, 0},
    {248, 1, Black::Separated, Dyes::Six, 55, 40, 10},
    {254, 2, Black::Separated, Dyes::Six, 45, 40, 0},
    {256, 2, Black::Separated, Dyes::Six, 60, 35, 10},
    {258, 4, Black::Separated, Dyes::Six, 50, 40, 0},
    {260, 4, Black::Separated, Dyes::Six, 65, 35, 10},
    {262, 5, Black::Separated, Dyes::Six, 50, 40, 0},
    {264, 5, Black::Separated, Dyes::Six, 65, 35, 10},
};

struct Inks {
  int black = 0, cyan = 0, magenta = 0, yellow = 0, lightCyan = 0, lightMagenta = 0;
};

int Scale(int value, int num, int den) {
  return static_cast<int>(DivRound(std::int64_t{value} * num, den));
}

// Quadratic black ramp over the gray component: 0 at the start, full at full gray.
int BlackRamp(int gray, int start) {
  if (gray <= start) return 0;
  const int t = Scale(gray - start, kFull, kFull - start);
  return Scale(t, t, kFull);
}

// Dark and light ink for the printed coverage of one ink: light alone until it reaches three
// quarters, then dark takes over until it alone prints the solid. By the ink model the pair lets
// through what the dark ink alone would: (1 - dark) (1 - strength x light) = 1 - coverage.
void SplitLight(int coverage, int& dark, int& light) {
  constexpr int kLightMost = 3 * kFull / 4;
  const int lightOnly = Scale(kLightMost, inkmodel::kLightStrength, inkmodel::kPerMille);
  if (coverage <= lightOnly) {
    light = Scale(coverage, inkmodel::kPerMille, inkmodel::kLightStrength);
    dark = 0;
    return;
  }
  light = Scale(kLightMost, kFull - coverage, kFull - lightOnly);
  const int lightLetsThrough = kFull - Scale(light, inkmodel::kLightStrength, inkmodel::kPerMille);
  dark = kFull - Scale(kFull - coverage, kFull, lightLetsThrough);
}

Inks Separate(const TableDesign& design, int red, int green, int blue) {
  const Media& media = kMedia[design.media];
  int cyan = Scale(255 - red, kFull, 255);
  int magenta = Scale(255 - green, kFull, 255);
  int yellow = Scale(255 - blue, kFull, 255);
  const int inputGray = std::min({cyan, magenta, yellow});
  int gray = inputGray;
  const int start = Scale(design.blackStart, kFull, 100);

  Inks inks;
  if (design.black == Black::Separated && gray > start) {
    inks.black = BlackRamp(gray, start);
    const int over = gray - start;
    const int removed = static_cast<int>(
        DivRound(std::int64_t{over} * over * design.removal, std::int64_t{kFull - start} * 100));
    cyan -= removed, magenta -= removed, yellow -= removed, gray -= removed;
  }
  magenta -= Scale(kFull - kGrayMagenta, gray, kFull);
  yellow -= Scale(kFull - kGrayYellow, gray, kFull);

  inks.black = GainCurve(inks.black, kFull, media.black.num, media.black.den);
  inks.cyan = GainCurve(cyan, kFull, media.colour.num, media.colour.den);
  inks.magenta = GainCurve(magenta, kFull, media.colour.num, media.colour.den);
  inks.yellow = GainCurve(yellow, kFull, media.colour.num, media.colour.den);
  if (design.dyes == Dyes::Six) {
    SplitLight(inks.cyan, inks.cyan, inks.lightCyan);
    SplitLight(inks.magenta, inks.magenta, inks.lightMagenta);
  }

  if (design.black == Black::Skeleton)
    inks.black = std::min(Scale(kSkeletonShare, kFull, 100),
                          GainCurve(BlackRamp(inputGray, start), kFull, media.black.num, media.black.den));
  const int limit = Scale(media.inkLimit + design.limitDelta, kFull, 100);
  const int colourLimit = limit - inks.black;
  const int colour = inks.cyan + inks.magenta + inks.yellow + inks.lightCyan + inks.lightMagenta;
  if (colour > colourLimit) {
    for (int* ink : {&inks.cyan, &inks.magenta, &inks.yellow, &inks.lightCyan, &inks.lightMagenta})
      *ink = Scale(*ink, colourLimit, colour);
  }
  return inks;
}

std::uint8_t ToByte(int value) {
  return static_cast<std::uint8_t>(std::clamp(Scale(value, 255, kFull), 0, 255));
}

}  // namespace

void AddColourTables(ResourceList& out) {
  for (const TableDesign& design : kTables) {
    Bytes main, light;
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          const Inks inks = Separate(design, (i * 255) >> 4, (j * 255) >> 4, (k * 255) >> 4);
          main.insert(main.end(),
                      {ToByte(inks.black), ToByte(inks.cyan), ToByte(inks.magenta), ToByte(inks.yellow)});
          light.insert(light.end(), {0, ToByte(inks.lightCyan), ToByte(inks.lightMagenta), 0});
        }
    // The colour-only product's plain and coated tables carry 8 further bytes, never read.
    if (design.id >= 233 && design.id <= 236) main.insert(main.end(), 8, 0);
    out.push_back({design.id, main});
    if (design.dyes == Dyes::Six) out.push_back({design.id + 1, light});
  }
}

}  // namespace tablegen
