// Colour separations: per table 17 x 17 x 17 nodes over (R, G, B), node (i, j, k) at byte
// 4 x (289 i + 17 j + k) for the input value (n x 255) >> 4 on each axis, 4 dye bytes per node
// (K, C, M, Y; the second table of a six-dye pair holds light C in byte 1 and light M in byte 2).
// Printed colour is judged by the shared ink model (ink_model.h), the one the preview shows.
//
// A node is separated in fixed point (4096 = full coverage of one ink):
// 1. Complement: C, M, Y demands are 1 - R, 1 - G, 1 - B.
// 2. Gray tone: the gray component g = min(C, M, Y) is replaced by the one found for the table's
//    gray ramp (FindGrayTone), so that the ramp darkens evenly in L* from white to its solid; the
//    rest of each demand keeps its share of what the gray leaves up to the solid, so primaries and
//    secondaries (g = 0) and solids keep their ink.
// 3. Black (tables whose product prints black): g above a start level generates black on a ramp
//    that rises gently at both ends (0 at the start, full at g = 1), and under-colour removal takes
//    u (g - start)^2 / (1 - start) from each of C, M and Y (u at most one half, so the removal
//    never grows faster than the gray component itself).
// 4. Dot gain: every ink goes through the media's gain curve (GainCurve), which stands for how far
//    a drop spreads and how dense it prints on that media: plain paper most, film least; black
//    more than colour. Solids stay at full ink on every media.
// 5. Gray balance: the printed gray component becomes the mix of C, M and Y that prints neutral
//    over the node's black by the ink model, its strongest ink at the gray's level (NeutralMix):
//    the inks' light mixes need far less magenta and yellow than cyan, and in the shadows cyan,
//    which lets no red through, must give way. What each ink prints beyond the gray is kept.
// 6. Six dyes: the printed cyan and magenta are split into dark and light ink (the light ink is
//    the full ink thinned by the ink model's light strength). Light ink alone carries the
//    highlights until it reaches three quarters coverage, then dark ink takes over until it alone
//    prints the solid; by the ink model the pair always lets through what the dark ink alone
//    would at the coverage it replaces, so the six-dye tone follows the four-dye one.
// 7. Total ink: the colour ink is pressed softly under the media's limit less the black
//    (SoftLimit), reaching the limit only at the table's solid gray, so the shadows keep
//    darkening. The gray component gives way first, as a lighter neutral mix, so grays stay
//    neutral; what is still over scales the colour inks down together; black is kept.
// White has no demand, so node (16, 16, 16) and every white input print no ink in every table.
//
// Three kinds of black handling, by what the mode table gives each table:
// - Separated: products that print black (step 3 as above).
// - None: the table serves only configurations whose black plane is not printed (colour-only
//   cartridge, media without black); black is composite C + M + Y and byte 0 is 0.
// - Skeleton: the table serves products both with and without black (214, 218, 219). It is the
//   composite separation plus a skeleton black of up to 35 % in the shadows, following the black
//   ramp to the solid; the ink limit keeps its whole room free, and the composite is balanced
//   without it: without the black plane it prints as a full neutral composite, with it the
//   shadows only get deeper. No colour ink is removed for black.
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "ink_model.h"
#include "tablegen.h"

namespace tablegen {

namespace {

constexpr int kFull = 4096;
constexpr int kSkeletonShare = 35;  // percent
// The joint six-dye kernel with dot spacing (Best) shares each pixel pair among black, cyan,
// magenta and the light inks while their values add up to two full dots; beyond that it places each
// of them by itself, which prints far darker and breaks the shadows' tone. Its tables keep the five
// within that.
constexpr int kSpacedPairLimit = 200;  // percent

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
  int blackStart;     // percent gray where black begins
  int removal;        // under-colour removal u, percent
  int limitDelta;     // percent added to the media's ink limit (Best more, Draft less)
  int pairLimit = 0;  // percent: black and the four inks that share the pairs together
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
    {244, 0, Black::Separated, Dyes::Six, 55, 40, 10, kSpacedPairLimit},
    {246, 1, Black::Separated, Dyes::Six, 40, 45, 0},
    {248, 1, Black::Separated, Dyes::Six, 55, 40, 10, kSpacedPairLimit},
    {254, 2, Black::Separated, Dyes::Six, 45, 40, 0},
    {256, 2, Black::Separated, Dyes::Six, 60, 35, 10, kSpacedPairLimit},
    {258, 4, Black::Separated, Dyes::Six, 50, 40, 0},
    {260, 4, Black::Separated, Dyes::Six, 65, 35, 10, kSpacedPairLimit},
    {262, 5, Black::Separated, Dyes::Six, 50, 40, 0},
    {264, 5, Black::Separated, Dyes::Six, 65, 35, 10, kSpacedPairLimit},
};

// Dye types of the ink model.
constexpr unsigned kDyeBlack = 0, kDyeCyan = 2, kDyeLightCyan = 3, kDyeMagenta = 4, kDyeLightMagenta = 5,
                   kDyeYellow = 6;

struct Mix {
  int cyan = 0, magenta = 0, yellow = 0;
};

struct Inks {
  int black = 0, cyan = 0, magenta = 0, yellow = 0, lightCyan = 0, lightMagenta = 0;
};

int Scale(int value, int num, int den) {
  return static_cast<int>(DivRound(std::int64_t{value} * num, den));
}

// Black ramp over the gray component: 0 at the start, full at full gray, rising gently at both ends
// (t^2 (3 - 2t)). Black darkens far more per drop near the solid than colour does, so a ramp still
// steep there would take one big step into the solid.
int BlackRamp(int gray, int start) {
  if (gray <= start) return 0;
  const int t = Scale(gray - start, kFull, kFull - start);
  return Scale(Scale(t, t, kFull), 3 * kFull - 2 * t, kFull);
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

// Light of each channel that the mix lets through, by the ink model; white paper is kWhite.
constexpr std::int64_t kWhite = std::int64_t{1} << 20;

inkmodel::FixedLight LightOf(const Inks& inks) {
  inkmodel::FixedLight light{kWhite, kWhite, kWhite};
  inkmodel::CoverFixed(light, kDyeBlack, inks.black, kFull);
  inkmodel::CoverFixed(light, kDyeCyan, inks.cyan, kFull);
  inkmodel::CoverFixed(light, kDyeMagenta, inks.magenta, kFull);
  inkmodel::CoverFixed(light, kDyeYellow, inks.yellow, kFull);
  inkmodel::CoverFixed(light, kDyeLightCyan, inks.lightCyan, kFull);
  inkmodel::CoverFixed(light, kDyeLightMagenta, inks.lightMagenta, kFull);
  return light;
}

inkmodel::FixedLight MixLight(int black, const Mix& mix) {
  Inks inks;
  inks.black = black, inks.cyan = mix.cyan, inks.magenta = mix.magenta, inks.yellow = mix.yellow;
  return LightOf(inks);
}

// The least coverage of *ink (of dye type) in [0, full] at which the channel lets through no more
// than target; full when even that lets through more. The channel's light falls linearly with the
// ink's own coverage, so the amount follows from the light the other inks leave.
void AmountFor(int black, Mix& mix, int* ink, unsigned type, std::int64_t inkmodel::FixedLight::*channel,
               std::int64_t target) {
  *ink = 0;
  const std::int64_t others = MixLight(black, mix).*channel;
  const inkmodel::Transmission full = inkmodel::InkOfDyeType(type);
  const int transmission = channel == &inkmodel::FixedLight::r   ? full.r
                           : channel == &inkmodel::FixedLight::g ? full.g
                                                                 : full.b;
  if (others <= target) return;
  const std::int64_t num = (others - target) * kFull * inkmodel::kPerMille;
  const std::int64_t den = others * (inkmodel::kPerMille - transmission);
  *ink = static_cast<int>(std::min<std::int64_t>(kFull, (num + den - 1) / den));
}

// The cyan, magenta and yellow that print neutral over the black, the strongest of them at level:
// each ink darkens the channel it absorbs most to a light common to all three (a few rounds, as
// each also takes a little of the others' light), and that common light is sought so that the
// strongest ink prints at the level.
Mix NeutralMix(int black, int level) {
  const auto solve = [black](std::int64_t target) {
    Mix mix;
    for (int round = 0; round < 4; ++round) {
      AmountFor(black, mix, &mix.cyan, kDyeCyan, &inkmodel::FixedLight::r, target);
      AmountFor(black, mix, &mix.magenta, kDyeMagenta, &inkmodel::FixedLight::g, target);
      AmountFor(black, mix, &mix.yellow, kDyeYellow, &inkmodel::FixedLight::b, target);
    }
    return mix;
  };
  const auto strongest = [](const Mix& mix) { return std::max({mix.cyan, mix.magenta, mix.yellow}); };
  std::int64_t low = 0, high = kWhite;  // the common light: the strongest ink falls as it rises
  while (low < high) {
    const std::int64_t middle = (low + high + 1) / 2;
    if (strongest(solve(middle)) >= level)
      low = middle;
    else
      high = middle - 1;
  }
  Mix mix = solve(low);
  mix.cyan = std::min(mix.cyan, level), mix.magenta = std::min(mix.magenta, level);
  mix.yellow = std::min(mix.yellow, level);
  return mix;
}

// Neutral mixes already found for one table, by black and level: most of a table's grays take only
// the few values of its grid.
using NeutralCache = std::map<std::pair<int, int>, Mix>;

const Mix& CachedNeutralMix(NeutralCache& neutrals, int black, int level) {
  const auto found = neutrals.find({black, level});
  if (found != neutrals.end()) return found->second;
  return neutrals[{black, level}] = NeutralMix(black, level);
}

// The colour ink a total may keep under the limit: all of it up to the knee, then the rest up to
// the most the table asks (its solid gray) is pressed linearly into what is left to the limit, so
// that the tone keeps darkening until the solid rather than standing still once the limit is met.
int SoftLimit(int total, int limit, int most) {
  const int knee = std::min(3 * limit / 4, kFull);
  if (total <= knee || most <= limit) return std::min(total, limit);
  return std::min(limit, knee + Scale(total - knee, limit - knee, most - knee));
}

// What a table needs while its nodes are separated: the neutral mixes found so far, the colour ink
// its solid gray asks before the ink limit (0 while that is being found: no limit) and the gray
// component each grid gray is printed with (none yet: as it comes).
struct TableWork {
  NeutralCache neutrals;
  int solidColour = 0;
  std::map<int, int> grayTone;
  // The measured corrections of the neutral mixes, by the demand of the grid's gray component
  // (none while the tone is being found: it follows the ink model alone).
  std::map<int, GrayCorrection> corrections;
  ChromaGain chroma;
};

// Separates the demands (kFull each) of one colour.
Inks Separate(const TableDesign& design, TableWork& work, int cyan, int magenta, int yellow) {
  const Media& media = kMedia[design.media];
  const auto colourGain = [&media](int ink) {
    return GainCurve(ink, kFull, media.colour.num, media.colour.den);
  };
  // The gray component takes the tone found for the table's gray ramp; the rest of each demand
  // keeps its share of what the gray leaves up to the solid.
  const int demandGray = std::min({cyan, magenta, yellow});
  const auto corrected = work.corrections.find(demandGray);
  const GrayCorrection extra = corrected != work.corrections.end() ? corrected->second : GrayCorrection{};
  const auto tone = work.grayTone.find(demandGray);
  if (tone != work.grayTone.end() && demandGray < kFull) {
    const int toned = tone->second;
    for (int* demand : {&cyan, &magenta, &yellow})
      *demand = toned + Scale(*demand - demandGray, kFull - toned, kFull - demandGray);
  }
  const int inputGray = std::min({cyan, magenta, yellow});
  int gray = inputGray;
  const int start = Scale(design.blackStart, kFull, 100);

  int black = 0;
  if (design.black == Black::Separated && gray > start) {
    black = BlackRamp(gray, start);
    const int over = gray - start;
    const int removed = static_cast<int>(
        DivRound(std::int64_t{over} * over * design.removal, std::int64_t{kFull - start} * 100));
    cyan -= removed, magenta -= removed, yellow -= removed, gray -= removed;
  }
  black = GainCurve(black, kFull, media.black.num, media.black.den);
  if (design.black == Black::Separated && black > 0) black = std::clamp(black + extra.black, 0, kFull);
  // The skeleton black serves prints with and without the black plane, so the colour stays
  // neutral on its own there.
  const int balanceBlack = design.black == Black::Separated ? black : 0;
  const int skeletonMost = Scale(kSkeletonShare, kFull, 100);
  if (design.black == Black::Skeleton)
    black = Scale(kSkeletonShare,
                  GainCurve(BlackRamp(inputGray, start), kFull, media.black.num, media.black.den), 100);

  // What each ink prints beyond the gray component, then the gray component as a neutral mix.
  const int level = colourGain(gray);
  Mix chroma{colourGain(cyan) - level, colourGain(magenta) - level, colourGain(yellow) - level};
  // The measured gain of each ink's colour: x (1 - x) gain, none and the solid kept.
  const auto gain = [](int& ink, int per_mille) {
    ink += static_cast<int>(std::int64_t{ink} * (kFull - ink) / kFull * per_mille / 1000);
  };
  gain(chroma.cyan, work.chroma.cyan);
  gain(chroma.magenta, work.chroma.magenta);
  gain(chroma.yellow, work.chroma.yellow);
  const auto withGray = [&](const Mix& neutral) {
    const auto correct = [](int ink, int by) { return ink > 0 ? std::clamp(ink + by, 0, kFull) : 0; };
    Inks inks;
    inks.black = black;
    inks.cyan = chroma.cyan + correct(neutral.cyan, extra.cyan);
    inks.magenta = chroma.magenta + correct(neutral.magenta, extra.magenta);
    inks.yellow = chroma.yellow + correct(neutral.yellow, extra.yellow);
    return inks;
  };
  const auto colourOf = [](const Inks& inks) {
    return inks.cyan + inks.magenta + inks.yellow + inks.lightCyan + inks.lightMagenta;
  };
  Inks inks = withGray(level > 0 ? CachedNeutralMix(work.neutrals, balanceBlack, level) : Mix{});

  // Over the ink limit the gray component gives way first, as a lighter neutral mix, so that the
  // grays stay neutral; what is still over then scales all colour inks down together. The six-dye
  // split comes after the gray has given way: light ink is the dearer way to darken, so a lighter
  // gray sought over the split inks would end as mostly light ink and print paler shadows.
  if (work.solidColour > 0) {
    const int limit = Scale(media.inkLimit + design.limitDelta, kFull, 100);
    const int colour = colourOf(inks);
    // The skeleton black's room is kept free throughout, so that without the black plane the
    // shadows do not lose colour as the black rises.
    const int colourLimit = limit - (design.black == Black::Skeleton ? skeletonMost : black);
    const int allowed = SoftLimit(colour, colourLimit, std::max(colour, work.solidColour));
    if (colour > allowed && level > 0) {
      // A few steps towards the level whose mix fills what is allowed, each as if the colour ink
      // went with the level.
      int lower = level, ink = colour;
      for (int step = 0; step < 3 && ink != allowed && ink > 0; ++step) {
        lower = std::clamp(lower + static_cast<int>((std::int64_t{allowed} - ink) * lower / ink), 0, level);
        inks = withGray(CachedNeutralMix(work.neutrals, balanceBlack, lower));
        ink = colourOf(inks);
      }
    }
    if (design.dyes == Dyes::Six) {
      SplitLight(inks.cyan, inks.cyan, inks.lightCyan);
      SplitLight(inks.magenta, inks.magenta, inks.lightMagenta);
    }
    const int left = colourOf(inks);
    if (left > allowed) {
      for (int* ink : {&inks.cyan, &inks.magenta, &inks.yellow, &inks.lightCyan, &inks.lightMagenta})
        *ink = Scale(*ink, allowed, left);
    }
    if (design.pairLimit > 0) {
      const int pair = Scale(design.pairLimit, kFull, 100);
      const int shared = inks.cyan + inks.magenta + inks.lightCyan + inks.lightMagenta;
      if (inks.black + shared > pair && shared > 0) {
        const int room = std::max(0, pair - inks.black);
        for (int* ink : {&inks.cyan, &inks.magenta, &inks.lightCyan, &inks.lightMagenta})
          *ink = Scale(*ink, room, shared);
      }
    }
  }
  return inks;
}

// The demand (kFull full ink) of grid step n on one axis, the input value (n x 255) >> 4.
int Demand(int n) {
  return Scale(255 - ((n * 255) >> 4), kFull, 255);
}

// L* of the light a separation prints by the ink model, in 1/1024: 116 cbrt(Y) - 16 with the sRGB
// luminance Y (linear part below the CIE threshold).
int LightnessOf(const Inks& inks) {
  const inkmodel::FixedLight light = LightOf(inks);
  const std::int64_t y = (2126 * light.r + 7152 * light.g + 722 * light.b) / 10000;  // of kWhite
  if (y * 24389 <= 216 * kWhite) return static_cast<int>(y * 24389 * 1024 / (27 * kWhite));
  std::int64_t low = 0, high = kWhite;  // cube root of y / kWhite, in kWhite units
  while (low < high) {
    const std::int64_t middle = (low + high + 1) / 2;
    if (middle * middle / kWhite * middle / kWhite <= y)
      low = middle;
    else
      high = middle - 1;
  }
  return static_cast<int>((116 * low * 1024) / kWhite - 16 * 1024);
}

// The gray component each grid gray prints with, so that the gray ramp darkens evenly in L* from
// white to the table's solid gray: the dot gain, the black ramp and the ink limit each bend the
// ramp's tone, and the ink model tells by how much.
void FindGrayTone(const TableDesign& design, TableWork& work) {
  const auto lightnessAt = [&](int gray) { return LightnessOf(Separate(design, work, gray, gray, gray)); };
  const int white = 100 * 1024;
  const int solid = lightnessAt(kFull);
  std::map<int, int> tone;
  for (int n = 1; n < 16; ++n) {
    const int demand = Demand(n);
    const int target = white - Scale(white - solid, demand, kFull);
    int low = 0, high = kFull;  // the least gray that prints no lighter than the target
    while (low < high) {
      const int middle = (low + high) / 2;
      if (lightnessAt(middle) <= target)
        high = middle;
      else
        low = middle + 1;
    }
    tone[demand] = low;
  }
  work.grayTone = tone;
}

std::uint8_t ToByte(int value) {
  return static_cast<std::uint8_t>(std::clamp(Scale(value, 255, kFull), 0, 255));
}

}  // namespace

std::vector<int> ColourTableIds() {
  std::vector<int> ids;
  for (const TableDesign& design : kTables) ids.push_back(design.id);
  return ids;
}

void AddColourTables(ResourceList& out, const ColourCorrections& corrections, const std::set<int>& only) {
  for (const TableDesign& design : kTables) {
    if (!only.empty() && !only.contains(design.id)) continue;
    Bytes main, light;
    TableWork work;
    const Inks solid = Separate(design, work, kFull, kFull, kFull);
    work.solidColour =
        std::max(1, solid.cyan + solid.magenta + solid.yellow + solid.lightCyan + solid.lightMagenta);
    FindGrayTone(design, work);
    const auto table = corrections.gray.find(design.id);
    if (table != corrections.gray.end())
      for (int n = 0; n < 16; ++n) work.corrections[Demand(n)] = table->second[n];
    const auto gains = corrections.chroma.find(design.id);
    if (gains != corrections.chroma.end()) work.chroma = gains->second;
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          const Inks inks = Separate(design, work, Demand(i), Demand(j), Demand(k));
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
