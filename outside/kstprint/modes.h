// What the engine prints: the print qualities and media it takes for a product, asked of the
// engine itself (its mode table decides), for --help and for the advice when it refuses a job.
#pragma once

#include <array>
#include <string>

#include "engine.h"
#include "options.h"

namespace kstprint {

// accepted[quality][media]: whether the engine configures a job of options with that quality and
// media (the other settings as options has them).
using AcceptedModes = std::array<std::array<bool, kMediaCount>, kQualityCount>;
AcceptedModes AskModes(const EngineCalls& engine, const PrintOptions& options);

// The lines --help ends with: for each product at its default resolutions, the media each
// quality prints on.
std::string ModesText(const EngineCalls& engine);

// When the engine prints options' product in another quality or on other media but not as
// options asks: which it does not print, the nearest it prints (the same media in the nearest
// quality, else the same quality on the nearest media) and where the asked quality prints. ""
// when the engine takes options' quality and media, or none at all (the refusal lies elsewhere).
std::string ModeAdvice(const EngineCalls& engine, const PrintOptions& options);

}  // namespace kstprint
