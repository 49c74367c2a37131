// The command line of kstprint: what to print and how the engine is configured for it.
#pragma once

#include <string>
#include <vector>

namespace kstprint {

// Media 0 to 16 and print qualities 0 to 2, as the configuration takes them.
constexpr unsigned kMediaCount = 17;
constexpr int kQualityCount = 3;

enum class InputFormat { Planes = 0, Rgb32 = 1, Index8 = 3 };

struct Resolution {
  unsigned x = 0;
  unsigned y = 0;
  bool operator==(const Resolution&) const = default;
};

struct PrintOptions {
  std::vector<std::string>
      inputs;  // PNG or PPM files ("-" the standard input), one page each; empty: the test page
  std::string output_folder = "kstprint-out";
  unsigned product = 7;
  int quality = 1;       // 0 "Best", 1 "Normal", 2 "Draft"
  unsigned media = 0;    // 0 to 16
  unsigned setting = 0;  // 0 "Auto", 1 "Scatter", 2 "Pattern"
  unsigned slider = 2;   // 0 "Darkest" to 4 "Lightest"
  bool grayscale = false;
  InputFormat format = InputFormat::Planes;
  Resolution input_resolution;   // 0: the product's default
  Resolution black_resolution;   // 0: the product's default
  Resolution colour_resolution;  // 0: the product's default
  unsigned black_levels = 2;
  unsigned colour_levels = 2;
  unsigned band_height = 64;  // input rows fetched per band
  unsigned preview_width = 850;
  bool unlock_tables = false;  // the answer to the engine's unlock question
  bool help = false;
};

// Parses argv[1..]; on a mistake returns false with a message naming the option.
[[nodiscard]] bool ParseOptions(const std::vector<std::string>& args, PrintOptions& options,
                                std::string& error);

// Fills the resolutions left at 0 with the product's defaults and checks the combination the host
// can lay out; false with a message otherwise.
[[nodiscard]] bool CompleteOptions(PrintOptions& options, std::string& error);

std::string HelpText();

// The system's names of the configuration values ("not defined" for a value without one).
const char* ProductName(unsigned product);
const char* MediaName(unsigned media);
const char* QualityName(int quality);
const char* SettingName(unsigned setting);
const char* SliderName(unsigned slider);
const char* FormatName(InputFormat format);
// The command line's words: "glossy" (the number for a media without a word), "draft".
std::string MediaWord(unsigned media);
const char* QualityWord(int quality);

}  // namespace kstprint
