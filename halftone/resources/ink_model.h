// The inks on paper as the colour tables are designed for them and as a preview shows them: what
// part of the red, green and blue light each full ink lets through, how strong a light ink is, and
// how inks add up. The generator's checks and the print preview both judge printed colour by it.
#pragma once

#include <cmath>
#include <cstdint>

namespace inkmodel {

// Per mille of the light a full coverage of the ink lets through, in linear red, green and blue.
struct Transmission {
  int r, g, b;
};
constexpr int kPerMille = 1000;

constexpr Transmission kBlack{100, 100, 120};
constexpr Transmission kCyan{0, 620, 900};
constexpr Transmission kMagenta{900, 50, 500};
constexpr Transmission kYellow{1000, 930, 50};
// A light ink is its full ink thinned to this strength (per mille of its absorption).
constexpr int kLightStrength = 350;

// The ink of a dye type (0 K-high, 1 K-low, 2 C-high, 3 C-low, 4 M-high, 5 M-low, 6 Y-high, 7 Y-low).
constexpr Transmission InkOfDyeType(unsigned dye_type) {
  const Transmission full = dye_type < 2 ? kBlack : dye_type < 4 ? kCyan : dye_type < 6 ? kMagenta : kYellow;
  if (dye_type % 2 == 0) return full;
  const auto thin = [](int channel) {
    return kPerMille - kLightStrength * (kPerMille - channel) / kPerMille;
  };
  return {thin(full.r), thin(full.g), thin(full.b)};
}

// The light coming back from the paper, white paper 1 in each channel.
struct Light {
  double r = 1, g = 1, b = 1;
};

// Lays coverage (0 to 1) of the dye type's ink over light: inks of different dyes fall on each other
// at random, so each lets through its share of what the others left.
inline void Cover(Light& light, unsigned dye_type, double coverage) {
  const Transmission ink = InkOfDyeType(dye_type);
  light.r *= 1 - coverage * (kPerMille - ink.r) / kPerMille;
  light.g *= 1 - coverage * (kPerMille - ink.g) / kPerMille;
  light.b *= 1 - coverage * (kPerMille - ink.b) / kPerMille;
}

// The same in fixed point, for the table generator whose tables must come out alike on every build:
// light and coverage in units of `full` (white paper, full coverage of the ink).
struct FixedLight {
  std::int64_t r, g, b;
};

inline void CoverFixed(FixedLight& light, unsigned dye_type, int coverage, int full) {
  const Transmission ink = InkOfDyeType(dye_type);
  const auto lay = [&](std::int64_t& channel, int transmission) {
    const std::int64_t passes =
        std::int64_t{full} * kPerMille - std::int64_t{coverage} * (kPerMille - transmission);
    channel = channel * passes / (std::int64_t{full} * kPerMille);
  };
  lay(light.r, ink.r);
  lay(light.g, ink.g);
  lay(light.b, ink.b);
}

struct Lab {
  double l, a, b;
};

// CIE L*a*b* (D65) of linear red, green and blue with the sRGB primaries; paper white is L* 100.
inline Lab ToLab(const Light& light) {
  const double x = (0.4124 * light.r + 0.3576 * light.g + 0.1805 * light.b) / 0.9505;
  const double y = 0.2126 * light.r + 0.7152 * light.g + 0.0722 * light.b;
  const double z = (0.0193 * light.r + 0.1192 * light.g + 0.9505 * light.b) / 1.089;
  const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

}  // namespace inkmodel
