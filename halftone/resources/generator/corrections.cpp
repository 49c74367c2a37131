// The measured corrections of the colour tables as text: one line per table and gray step.
#include <algorithm>
#include <sstream>
#include <utility>

#include "tablegen.h"

namespace tablegen {

namespace {

// Far more than any ink may move: a value beyond it is a mistake in the file.
constexpr int kMostCorrection = 4096, kMostGain = 1000;

}  // namespace

bool ParseColourCorrections(const std::string& text, ColourCorrections& corrections, std::string& error) {
  ColourCorrections parsed;
  const std::vector<int> ids = ColourTableIds();
  std::map<int, std::array<bool, 16>> given;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string content = line.substr(0, line.find('#'));
    if (content.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fields(content);
    int table = 0, step = -1;
    GrayCorrection correction;
    std::string rest, step_text;
    bool read = static_cast<bool>(fields >> table >> step_text >> correction.cyan >> correction.magenta >>
                                  correction.yellow);
    const bool chroma = step_text == "chroma";
    if (read && !chroma && !(fields >> correction.black)) {
      correction.black = 0;
      fields.clear();
    }
    read = read && !(fields >> rest);
    if (read && !chroma) {
      std::istringstream number_text(step_text);
      read = static_cast<bool>(number_text >> step) && !(number_text >> rest);
    }
    const auto in_range = [](int value) { return value >= -kMostCorrection && value <= kMostCorrection; };
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!read) {
      error = where + "expected <table> <step> <cyan> <magenta> <yellow>";
      return false;
    }
    if (std::find(ids.begin(), ids.end(), table) == ids.end()) {
      error = where + "no colour table " + std::to_string(table);
      return false;
    }
    if (chroma) {
      const auto gain_in_range = [](int value) { return value >= -kMostGain && value <= kMostGain; };
      if (!gain_in_range(correction.cyan) || !gain_in_range(correction.magenta) ||
          !gain_in_range(correction.yellow)) {
        error = where + "a gain lies beyond -1000 to 1000";
        return false;
      }
      if (parsed.chroma.count(table) != 0) {
        error = where + "table " + std::to_string(table) + " chroma given twice";
        return false;
      }
      parsed.chroma[table] = {correction.cyan, correction.magenta, correction.yellow};
      continue;
    }
    if (step < 0 || step > 15) {
      error = where + "the step is 0 to 15";
      return false;
    }
    if (!in_range(correction.cyan) || !in_range(correction.magenta) || !in_range(correction.yellow) ||
        !in_range(correction.black)) {
      error = where + "a correction lies beyond one full ink";
      return false;
    }
    if (given[table][step]) {
      error = where + "table " + std::to_string(table) + " step " + std::to_string(step) + " given twice";
      return false;
    }
    given[table][step] = true;
    parsed.gray[table][step] = correction;
  }
  corrections = std::move(parsed);
  return true;
}

std::string FormatColourCorrections(const ColourCorrections& corrections) {
  std::ostringstream text;
  for (const int table : ColourTableIds()) {
    const auto gains = corrections.chroma.find(table);
    if (gains != corrections.chroma.end() && gains->second != ChromaGain{}) {
      const ChromaGain& g = gains->second;
      text << table << " chroma " << g.cyan << ' ' << g.magenta << ' ' << g.yellow << '\n';
    }
    const auto steps = corrections.gray.find(table);
    if (steps == corrections.gray.end()) continue;
    for (int n = 0; n < 16; ++n) {
      const GrayCorrection& c = steps->second[n];
      if (c == GrayCorrection{}) continue;
      text << table << ' ' << n << ' ' << c.cyan << ' ' << c.magenta << ' ' << c.yellow;
      if (c.black != 0) text << ' ' << c.black;
      text << '\n';
    }
  }
  return text.str();
}

}  // namespace tablegen
