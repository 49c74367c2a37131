#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace kstprint {
namespace {

struct Named {
  const char* word;  // what the command line takes
  unsigned value;
};

const Named kProducts[] = {{"6", 6}, {"7", 7}, {"10", 10}, {"12", 12}};
const Named kQualities[] = {{"best", 0}, {"normal", 1}, {"draft", 2}};
const Named kSettings[] = {{"auto", 0}, {"scatter", 1}, {"pattern", 2}};
const Named kSliders[] = {{"darkest", 0}, {"dark", 1}, {"middle", 2}, {"light", 3}, {"lightest", 4}};
const Named kMedia[] = {{"plain", 0},   {"sandrel", 2}, {"transparency", 3}, {"glossy", 4},
                        {"fennick", 5}, {"tobrel", 6},  {"galwick", 7},      {"kodak", 8},
                        {"quendle", 9}, {"ostry", 10},  {"yarnel", 11}};
const Named kFormats[] = {{"planes", 0}, {"rgb32", 1}, {"index8", 3}};

std::string Lower(const std::string& text) {
  std::string result;
  for (char c : text) result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool Number(const std::string& text, unsigned low, unsigned high, unsigned& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
  if (parsed < low || parsed > high) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

template <size_t N>
bool Lookup(const Named (&table)[N], const std::string& text, unsigned& value) {
  const std::string word = Lower(text);
  for (const Named& entry : table)
    if (word == entry.word) {
      value = entry.value;
      return true;
    }
  return false;
}

template <size_t N>
std::string Words(const Named (&table)[N]) {
  std::string result;
  for (const Named& entry : table) result += (result.empty() ? "" : ", ") + std::string(entry.word);
  return result;
}

// "300" or "600x300".
bool ParseResolution(const std::string& text, Resolution& resolution) {
  const size_t x = Lower(text).find('x');
  unsigned h = 0, v = 0;
  if (x == std::string::npos) {
    if (!Number(text, 1, 2400, h)) return false;
    resolution = {h, h};
    return true;
  }
  if (!Number(text.substr(0, x), 1, 2400, h) || !Number(text.substr(x + 1), 1, 2400, v)) return false;
  resolution = {h, v};
  return true;
}

}  // namespace

const char* ProductName(unsigned product) {
  switch (product) {
    case 6:
      return "One PC Kastrel";
    case 7:
      return "Two PC Kastrel";
    case 10:
      return "Olvane";
    case 12:
      return "Vintrel";
    default:
      return "not defined";
  }
}

const char* MediaName(unsigned media) {
  static const char* const kNames[] = {"Plain",       "Old Special",   "Sandrel",     "Transparency",
                                       "Glossy",      "Fennick",       "Tobrel",      "Galwick",
                                       "Kodak Media", "Quendle Media", "Ostry Media", "Yarnel Media"};
  return media < std::size(kNames) ? kNames[media] : "not defined";
}

const char* QualityName(int quality) {
  switch (quality) {
    case 0:
      return "Best";
    case 1:
      return "Normal";
    case 2:
      return "Draft";
    default:
      return "not defined";
  }
}

const char* SettingName(unsigned setting) {
  static const char* const kNames[] = {"Auto", "Scatter", "Pattern"};
  return setting < std::size(kNames) ? kNames[setting] : "not defined";
}

const char* SliderName(unsigned slider) {
  static const char* const kNames[] = {"Darkest", "Dark", "Middle", "Light", "Lightest"};
  return slider < std::size(kNames) ? kNames[slider] : "not defined";
}

const char* FormatName(InputFormat format) {
  switch (format) {
    case InputFormat::Planes:
      return "RGB Chunky Row";
    case InputFormat::Rgb32:
      return "RGB 32";
    case InputFormat::Index8:
      return "RGB Index 8";
  }
  return "not defined";
}

std::string MediaWord(unsigned media) {
  for (const Named& entry : kMedia)
    if (entry.value == media) return entry.word;
  return std::to_string(media);
}

const char* QualityWord(int quality) {
  for (const Named& entry : kQualities)
    if (static_cast<int>(entry.value) == quality) return entry.word;
  return "not defined";
}

bool ParseOptions(const std::vector<std::string>& args, PrintOptions& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "-") {
      if (std::find(options.inputs.begin(), options.inputs.end(), arg) != options.inputs.end()) {
        error = "the standard input (-) holds one picture; give it once";
        return false;
      }
      options.inputs.push_back(arg);
      continue;
    }
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!arg.empty() && arg[0] == '-') {
        error = "unknown option " + arg + " (kstprint --help lists them)";
        return false;
      }
      options.inputs.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    // Switches without a value.
    if (name == "--help")
      options.help = true;
    else if (name == "--grayscale")
      options.grayscale = true;
    else if (name == "--test-page")
      options.inputs.clear();
    else if (name == "--unlock-tables")
      options.unlock_tables = true;
    else {
      static const char* const kValued[] = {
          "--out",          "--product",       "--quality",     "--media",        "--setting",
          "--slider",       "--input-format",  "--input-dpi",   "--black-dpi",    "--colour-dpi",
          "--black-levels", "--colour-levels", "--band-height", "--preview-width"};
      if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
        error = "unknown option " + name + " (kstprint --help lists them)";
        return false;
      }
      if (!has_value) {
        if (i + 1 >= args.size()) {
          error = "option " + name + " needs a value";
          return false;
        }
        value = args[++i];
      }
      unsigned number = 0;
      bool ok = true;
      std::string expected;
      if (name == "--out") {
        ok = !value.empty();
        expected = "a folder";
        options.output_folder = value;
      } else if (name == "--product") {
        ok = Lookup(kProducts, value, options.product);
        expected = Words(kProducts);
      } else if (name == "--quality") {
        ok = Lookup(kQualities, value, number);
        options.quality = static_cast<int>(number);
        expected = Words(kQualities);
      } else if (name == "--media") {
        ok = Lookup(kMedia, value, options.media) || Number(value, 0, 16, options.media);
        expected = Words(kMedia) + " or a number 0 to 16";
      } else if (name == "--setting") {
        ok = Lookup(kSettings, value, options.setting);
        expected = Words(kSettings);
      } else if (name == "--slider") {
        ok = Lookup(kSliders, value, options.slider) || Number(value, 0, 4, options.slider);
        expected = Words(kSliders) + " or 0 to 4";
      } else if (name == "--input-format") {
        ok = Lookup(kFormats, value, number);
        options.format = static_cast<InputFormat>(number);
        expected = Words(kFormats);
      } else if (name == "--input-dpi") {
        ok = ParseResolution(value, options.input_resolution);
        expected = "N or HxV, 1 to 2400";
      } else if (name == "--black-dpi") {
        ok = ParseResolution(value, options.black_resolution);
        expected = "N or HxV, 1 to 2400";
      } else if (name == "--colour-dpi") {
        ok = ParseResolution(value, options.colour_resolution);
        expected = "N or HxV, 1 to 2400";
      } else if (name == "--black-levels" || name == "--colour-levels") {
        ok = Number(value, 2, 8, number) && (number == 2 || number == 3 || number == 4 || number == 8);
        (name == "--black-levels" ? options.black_levels : options.colour_levels) = number;
        expected = "2, 3, 4 or 8";
      } else if (name == "--band-height") {
        ok = Number(value, 1, 65534, options.band_height);
        expected = "1 to 65534 rows";
      } else if (name == "--preview-width") {
        ok = Number(value, 16, 8000, options.preview_width);
        expected = "16 to 8000 pixels";
      } else {
        error = "unknown option " + name + " (kstprint --help lists them)";
        return false;
      }
      if (!ok) {
        error = "option " + name + ": \"" + value + "\" is not one of " + expected;
        return false;
      }
      continue;
    }
    if (has_value) {
      error = "option " + name + " takes no value";
      return false;
    }
  }
  return true;
}

bool CompleteOptions(PrintOptions& options, std::string& error) {
  if (options.input_resolution.x == 0) options.input_resolution = {300, 300};
  if (options.black_resolution.x == 0)
    options.black_resolution = options.product == 6 ? Resolution{300, 300} : Resolution{600, 600};
  if (options.colour_resolution.x == 0)
    options.colour_resolution =
        options.product == 10 || options.product == 12 ? Resolution{600, 600} : Resolution{300, 300};
  // Each output row is a row at the colour dyes' vertical resolution; black may print one extra row
  // per output row, and a multi-level dye has no room left for that extra row.
  const unsigned black_v = options.black_resolution.y, colour_v = options.colour_resolution.y;
  if (black_v < colour_v) {
    error = "the black vertical resolution must be at least the colours' (" + std::to_string(black_v) +
            " < " + std::to_string(colour_v) + ")";
    return false;
  }
  if (black_v != colour_v && black_v != 2 * colour_v) {
    error = "the black vertical resolution must be the colours' or twice it (" + std::to_string(black_v) +
            " and " + std::to_string(colour_v) + ")";
    return false;
  }
  if (black_v != colour_v && options.black_levels > 2) {
    error = "a black dye with more than 2 levels needs the colours' vertical resolution";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::ostringstream text;
  text << "kstprint: prints pictures through the halftoning engine KSTIMG02, as the printer driver does.\n"
          "\n"
          "usage: kstprint [options] [PICTURE.png|PICTURE.ppm|- ...]\n"
          "  Each picture is one page of the job, read front to back (so a pipe will do; - is the\n"
          "  standard input); without a picture the built-in test page (letter size) is printed. The\n"
          "  program runs on the machine KST_MACHINE names.\n"
          "\n"
          "options (a value follows the option, or is joined to it with '='):\n"
          "  --out FOLDER          where the planes and previews go (kstprint-out); one run at a time\n"
          "                        writes there, and it first removes the pages an earlier run left\n"
          "  --product P           6 \"One PC Kastrel\" (no black printed), 7 \"Two PC Kastrel\" (default),\n"
          "                        10 \"Olvane\", 12 \"Vintrel\" (six dyes: light cyan and light magenta)\n"
          "  --quality Q           best \"Best\", normal \"Normal\" (default), draft \"Draft\"\n"
          "  --media M             plain \"Plain\" (default), sandrel \"Sandrel\", transparency\n"
          "                        \"Transparency\", glossy \"Glossy\", fennick \"Fennick\", tobrel "
          "\"Tobrel\",\n"
          "                        galwick \"Galwick\", kodak \"Kodak Media\", quendle \"Quendle Media\",\n"
          "                        ostry \"Ostry Media\", yarnel \"Yarnel Media\", or a number 0 to 16\n"
          "                        (1 \"Old Special\" is refused by the engine)\n"
          "  --setting S           auto \"Auto\" (default), scatter \"Scatter\", pattern \"Pattern\"\n"
          "                        (threshold matrix instead of error diffusion)\n"
          "  --slider B            brightness: darkest \"Darkest\", dark \"Dark\", middle \"Middle\" "
          "(default),\n"
          "                        light \"Light\", lightest \"Lightest\", or 0 to 4\n"
          "  --grayscale           print colour pictures as gray\n"
          "  --input-format F      how the rows are handed over: planes \"RGB Chunky Row\" (three colour\n"
          "                        planes, default), rgb32 \"RGB 32\", index8 \"RGB Index 8\" (a palette of\n"
          "                        256 colours)\n"
          "  --input-dpi R         resolution of the picture's pixels, N or HxV (300)\n"
          "  --black-dpi R         black dye resolution (600x600; 300x300 for product 6)\n"
          "  --colour-dpi R        colour dyes' resolution (300x300; 600x600 for products 10 and 12)\n"
          "                        Each dye resolution must be a whole multiple of the input resolution;\n"
          "                        the engine takes 300x300, 600x300, 600x600, 1200x600, 1200x1200.\n"
          "  --black-levels N      levels per black dot: 2, 3, 4 or 8 (2; products 7, 10, 12 take 2 only)\n"
          "  --colour-levels N     levels per colour dot: 2, 3, 4 or 8 (2; products 7, 10, 12 take 2 only)\n"
          "  --band-height N       input rows fetched per band (64)\n"
          "  --preview-width N     width of the print preview in pixels (850); a page more than twice\n"
          "                        as tall as it is wide gets a preview 2N pixels tall, and narrower\n"
          "  --unlock-tables       let the engine unlock its tables around every delivery\n"
          "  --test-page           print the built-in test page\n"
          "  --help, -h            this text\n"
          "\n"
          "output in FOLDER: pageN-DYE.png, each dye's planes at the dye's resolution (black ink on\n"
          "white; a multi-level dye as gray levels), and pageN-preview.png, the print as our own ink\n"
          "model shows it: the inks laid dot by dot, filtered to the preview's size, in sRGB.\n"
          "A summary per dye goes to the standard output: dots placed, ink coverage against the\n"
          "picture's mean demand, and the time per page: the engine's and kstprint's own (reading,\n"
          "rows and callbacks, planes, preview). Engine statuses are reported by name\n"
          "(HT_ErrBadState -1400, QV_ErrGeneral -1415, HT_ErrException -16, ...); the exit code is 1 then.\n";
  return text.str();
}

}  // namespace kstprint
