#include "modes.h"

#include <vector>

#include "host.h"

namespace kstprint {
namespace {

constexpr unsigned kProducts[] = {6, 7, 10, 12};

using MediaSet = std::array<bool, kMediaCount>;

// "every media but 1", or the media by their words.
std::string MediaList(const MediaSet& media) {
  std::vector<unsigned> in, out;
  for (unsigned m = 0; m < kMediaCount; ++m) (media[m] ? in : out).push_back(m);
  if (in.empty()) return "no media";
  std::string text;
  const bool by_exception = !out.empty() && out.size() <= 3;
  for (unsigned m : by_exception ? out : in) text += (text.empty() ? "" : ", ") + MediaWord(m);
  if (out.empty()) return "every media";
  return by_exception ? "every media but " + text : text;
}

std::string Quoted(const char* name) {
  return std::string("\"") + name + "\"";
}

}  // namespace

AcceptedModes AskModes(const EngineCalls& engine, const PrintOptions& options) {
  AcceptedModes accepted{};
  PrintOptions asked = options;
  for (int quality = 0; quality < kQualityCount; ++quality)
    for (unsigned media = 0; media < kMediaCount; ++media) {
      asked.quality = quality;
      asked.media = media;
      // A configuration costs the engine a fraction of a millisecond; no picture is needed.
      PrintJob job(engine, asked);
      std::string ignored;
      accepted[quality][media] = job.Start(8, ignored) == 0;
    }
  return accepted;
}

std::string ModesText(const EngineCalls& engine) {
  std::string text = "\nwhat the engine prints, product by product (at the product's default resolutions):\n";
  for (unsigned product : kProducts) {
    PrintOptions options;
    options.product = product;
    std::string ignored;
    if (!CompleteOptions(options, ignored)) continue;
    const AcceptedModes accepted = AskModes(engine, options);
    text += "  " + std::to_string(product) + " " + Quoted(ProductName(product)) + ":";
    // Qualities that print on the same media share one entry.
    std::vector<bool> listed(kQualityCount, false);
    std::string entries;
    for (int quality = 0; quality < kQualityCount; ++quality) {
      if (listed[quality]) continue;
      std::string qualities = QualityWord(quality);
      for (int other = quality + 1; other < kQualityCount; ++other)
        if (!listed[other] && accepted[other] == accepted[quality]) {
          qualities += std::string(", ") + QualityWord(other);
          listed[other] = true;
        }
      entries += (entries.empty() ? " " : "; ") + qualities + " on " + MediaList(accepted[quality]);
    }
    text += entries + "\n";
  }
  return text;
}

std::string ModeAdvice(const EngineCalls& engine, const PrintOptions& options) {
  const AcceptedModes accepted = AskModes(engine, options);
  const int quality = options.quality;
  const unsigned media = options.media;
  if (quality < 0 || quality >= kQualityCount || media >= kMediaCount || accepted[quality][media]) return "";
  // The nearest: the same media in the nearest quality (the better one first), else the same
  // quality on the nearest media, else the first the engine takes.
  int near_quality = -1;
  unsigned near_media = media;
  for (int step = 1; step < kQualityCount && near_quality < 0; ++step)
    for (int candidate : {quality - step, quality + step})
      if (near_quality < 0 && candidate >= 0 && candidate < kQualityCount && accepted[candidate][media])
        near_quality = candidate;
  for (unsigned step = 1; step < kMediaCount && near_quality < 0; ++step)
    for (long candidate : {long(media) - long(step), long(media) + long(step)})
      if (near_quality < 0 && candidate >= 0 && candidate < long(kMediaCount) &&
          accepted[quality][candidate]) {
        near_quality = quality;
        near_media = static_cast<unsigned>(candidate);
      }
  for (int q = 0; q < kQualityCount && near_quality < 0; ++q)
    for (unsigned m = 0; m < kMediaCount && near_quality < 0; ++m)
      if (accepted[q][m]) {
        near_quality = q;
        near_media = m;
      }
  if (near_quality < 0) return "";  // nothing prints: not the mode table's refusal
  return "product " + std::to_string(options.product) + " " + Quoted(ProductName(options.product)) +
         " prints no " + Quoted(QualityName(quality)) + " on media " + std::to_string(media) + " " +
         Quoted(MediaName(media)) + "; the nearest it prints is " + Quoted(QualityName(near_quality)) +
         " on " + Quoted(MediaName(near_media)) + " (--quality " + QualityWord(near_quality) + " --media " +
         MediaWord(near_media) + "); " + Quoted(QualityName(quality)) + " it prints on " +
         MediaList(accepted[quality]) + " (kstprint --help lists every product's)";
}

}  // namespace kstprint
