// kstcalibrate: measures the colour tables through the engine and fits their corrections.
//
//   kstcalibrate measure [--corrections FILE | --tables FOLDER] [--photo-out FILE] [--photo-in FILE]
//     Prints the gray ramp and the test page's patches in every accepted configuration and writes
//     the figures per table: the ramp's worst |a*| and |b*|, whether L* falls at every step, the
//     least and most step against the mean; the test page's patches against product 7 Best of the
//     same media class. The colour tables are the generator's with the corrections of FILE (default:
//     the program's own), or the t<id>.bin files of FOLDER. --photo-out writes the L*a*b* of a
//     photograph-like picture printed by product 7 Best and Normal; --photo-in compares with such a
//     file (the mean and worst move). --detail TEXT lists the ramp and patches of the configurations
//     whose name holds TEXT; --limits-out FILE writes the ramps short of the targets for the
//     measured tables' test (tests/measured_limits.inc).
//   kstcalibrate fit --corrections FILE [--rounds N] [--only TEXT] [--part gray|chroma|all]
//                    [--matrix-share W] [--step-weight W] [--polish N]
//     Starts from the corrections of FILE, prints the gray ramp of every table in every
//     configuration that uses it (those whose name holds TEXT), and moves each gray step's neutral
//     mix until the print is neutral and darkens evenly (a compromise over the configurations a
//     table serves); then moves the six-dye tables' chroma gains until the test page's patches
//     printed by product 12 Best and Normal come nearest to product 7 Best's. Writes FILE again.
//     --matrix-share: the weight of a matrix print in a table shared with a diffusion kernel (0.25);
//     --step-weight: the weight of the steps far from the mean step (0); --polish N: N sweeps of
//     single-ink moves after the least squares (0). See the README.
// Exit status 0 done, 1 a print or file failed, 2 a bad command line.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "calibrate.h"
#include "tablegen.h"
#include "test_pictures.h"

namespace {

using calibrate::Configuration;
using inkmodel::Lab;

constexpr unsigned kPatchPixels = 72;

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

bool ReadTablesFolder(const std::string& folder, std::map<int, std::vector<std::uint8_t>>& tables) {
  for (const int id : tablegen::ColourTableIds()) {
    std::string bytes;
    if (!ReadText(folder + "/t" + std::to_string(id) + ".bin", bytes)) return false;
    tables[id].assign(bytes.begin(), bytes.end());
    // The light inks' table of a six-dye pair (or the next table itself, read again).
    if (ReadText(folder + "/t" + std::to_string(id + 1) + ".bin", bytes))
      tables[id + 1].assign(bytes.begin(), bytes.end());
  }
  return true;
}

std::vector<Configuration> Configurations() {
  return calibrate::AcceptedConfigurations(calibrate::CarriedTable(450));
}

struct Measured {
  std::vector<Lab> ramp, patches;
};

bool MeasureAll(const std::vector<Configuration>& configurations, std::vector<Measured>& out,
                std::string& error) {
  std::vector<calibrate::Rgb8> patch_colours;
  for (const calibrate::NamedColour& patch : calibrate::TestPagePatches())
    patch_colours.push_back(patch.colour);
  out.assign(configurations.size(), {});
  for (size_t i = 0; i < configurations.size(); ++i) {
    if (!calibrate::PrintPatches(configurations[i], calibrate::GrayRamp(), kPatchPixels, out[i].ramp,
                                 error) ||
        !calibrate::PrintPatches(configurations[i], patch_colours, kPatchPixels, out[i].patches, error)) {
      error = configurations[i].Name() + ": " + error;
      return false;
    }
  }
  return true;
}

int Measure(const std::vector<std::string>& args) {
  std::string corrections_path, tables_folder, photo_out, photo_in, detail, limits_out;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--corrections")
      corrections_path = args[i + 1];
    else if (args[i] == "--tables")
      tables_folder = args[i + 1];
    else if (args[i] == "--photo-out")
      photo_out = args[i + 1];
    else if (args[i] == "--photo-in")
      photo_in = args[i + 1];
    else if (args[i] == "--detail")
      detail = args[i + 1];
    else if (args[i] == "--limits-out")
      limits_out = args[i + 1];
    else
      return 2;
  }
  if (args.size() % 2 != 0) return 2;
  std::map<int, std::vector<std::uint8_t>> tables;
  std::string error;
  if (!tables_folder.empty()) {
    if (!ReadTablesFolder(tables_folder, tables)) {
      std::cerr << "kstcalibrate: cannot read the tables of " << tables_folder << "\n";
      return 1;
    }
  } else if (!corrections_path.empty()) {
    std::string text;
    if (!ReadText(corrections_path, text) || !calibrate::MakeColourTables(text, tables, error)) {
      std::cerr << "kstcalibrate: " << corrections_path << ": " << (error.empty() ? "cannot read it" : error)
                << "\n";
      return 1;
    }
  }
  calibrate::InstallTables(tables);

  const std::vector<Configuration> configurations = Configurations();
  std::vector<Measured> measured;
  if (!MeasureAll(configurations, measured, error)) {
    std::cerr << "kstcalibrate: " << error << "\n";
    return 1;
  }
  const std::vector<calibrate::NamedColour> patches = calibrate::TestPagePatches();
  std::printf("%-34s %6s %6s %5s %5s %5s | %8s %8s %s\n", "configuration", "|a*|", "|b*|", "falls", "least",
              "most", "mean dE", "worst dE", "(worst patch; against p7 Best)");
  for (size_t i = 0; i < configurations.size(); ++i) {
    const Configuration& c = configurations[i];
    const calibrate::RampFigures ramp = calibrate::JudgeRamp(measured[i].ramp);
    std::printf("%-34s %6.2f %6.2f %5s %5.2f %5.2f |", c.Name().c_str(), ramp.worst_a, ramp.worst_b,
                ramp.falls ? "yes" : "NO", ramp.least_step, ramp.most_step);
    const Measured* reference = nullptr;
    for (size_t r = 0; r < configurations.size(); ++r)
      if (calibrate::SevenBestOf(configurations[r], c)) reference = &measured[r];
    if (reference != nullptr && !(c.product == 7 && c.quality == 0)) {
      double sum = 0, worst = 0;
      size_t worst_at = 0;
      for (size_t p = 0; p < patches.size(); ++p) {
        const double e = calibrate::DeltaE(measured[i].patches[p], reference->patches[p]);
        sum += e;
        if (e > worst) worst = e, worst_at = p;
      }
      std::printf(" %8.2f %8.2f (%s)", sum / patches.size(), worst, patches[worst_at].name.c_str());
    }
    std::printf("\n");
    if (detail.empty() || c.Name().find(detail) == std::string::npos) continue;
    for (size_t s = 0; s < measured[i].ramp.size(); ++s)
      std::printf("  ramp %2zu: L* %6.2f a* %6.2f b* %6.2f\n", s, measured[i].ramp[s].l,
                  measured[i].ramp[s].a, measured[i].ramp[s].b);
    for (size_t p = 0; p < patches.size(); ++p)
      std::printf("  %-8s: L* %6.2f a* %6.2f b* %6.2f\n", patches[p].name.c_str(), measured[i].patches[p].l,
                  measured[i].patches[p].a, measured[i].patches[p].b);
  }
  if (!limits_out.empty()) {
    // The ramps short of the targets, for the measured tables' test: their figures with room for
    // the measurement's scatter (0.5 in a* and b*, 0.1 of the mean step).
    std::ostringstream text;
    text << "// The gray ramps short of the targets as measured when the corrections were fitted\n"
            "// (kstcalibrate measure --limits-out); see measured_tables_test.cpp.\n"
            "constexpr RampLimit kShortOfTargets[] = {\n";
    const auto up = [](double value) { return std::ceil(value * 10) / 10; };
    const auto down = [](double value) { return std::floor(value * 10) / 10; };
    bool any = false;
    for (size_t i = 0; i < configurations.size(); ++i) {
      const calibrate::RampFigures ramp = calibrate::JudgeRamp(measured[i].ramp);
      if (ramp.Meets()) continue;
      any = true;
      char line[200];
      std::snprintf(line, sizeof line, "    {\"%s\", %.1f, %.1f, %s, %.1f, %.1f},\n",
                    configurations[i].Name().c_str(), std::max(2.5, up(ramp.worst_a + 0.5)),
                    std::max(2.5, up(ramp.worst_b + 0.5)), ramp.falls ? "true" : "false",
                    std::min(0.7, down(ramp.least_step - 0.1)), std::max(1.3, up(ramp.most_step + 0.1)));
      text << line;
    }
    if (!any) text << "    {\"\", 2.5, 2.5, true, 0.7, 1.3},\n";
    text << "};\n\n"
            "// The test page's patches further than the target from product 7 Best's, as measured then.\n"
            "constexpr PatchLimit kPatchesBeyondTarget[] = {\n";
    any = false;
    for (size_t i = 0; i < configurations.size(); ++i) {
      const Configuration& c = configurations[i];
      if (!calibrate::ComparedWithSevenBest(c)) continue;
      for (size_t r = 0; r < configurations.size(); ++r) {
        if (!calibrate::SevenBestOf(configurations[r], c)) continue;
        for (size_t p = 0; p < patches.size(); ++p) {
          const double e = calibrate::DeltaE(measured[i].patches[p], measured[r].patches[p]);
          if (e <= calibrate::kPatchTarget) continue;
          any = true;
          char line[200];
          std::snprintf(line, sizeof line, "    {\"%s\", \"%s\", %.1f},\n", c.Name().c_str(),
                        patches[p].name.c_str(), up(e + 0.5));
          text << line;
        }
      }
    }
    if (!any) text << "    {\"\", \"\", 6.0},\n";
    text << "};\n";
    std::ofstream file(limits_out, std::ios::trunc);
    file << text.str();
  }
  if (!photo_out.empty() || !photo_in.empty()) {
    const kstprint::Image photo = httest::PhotoPicture(384, 256);
    std::ostringstream text;
    std::vector<double> old_values;
    if (!photo_in.empty()) {
      std::string old_text;
      if (!ReadText(photo_in, old_text)) {
        std::cerr << "kstcalibrate: cannot read " << photo_in << "\n";
        return 1;
      }
      std::istringstream in(old_text);
      for (double v; in >> v;) old_values.push_back(v);
    }
    size_t at = 0;
    for (const Configuration& c : configurations) {
      if (c.product != 7 || c.quality == 2) continue;
      std::vector<Lab> cells;
      if (!calibrate::PrintCells(c, photo, 16, cells, error)) {
        std::cerr << "kstcalibrate: " << error << "\n";
        return 1;
      }
      double sum = 0, worst = 0;
      for (const Lab& lab : cells) {
        text << lab.l << ' ' << lab.a << ' ' << lab.b << '\n';
        if (at + 3 <= old_values.size()) {
          const double e = calibrate::DeltaE(lab, {old_values[at], old_values[at + 1], old_values[at + 2]});
          sum += e, worst = std::max(worst, e);
        }
        at += 3;
      }
      if (!old_values.empty())
        std::printf("photograph %-34s mean move %.2f, worst %.2f\n", c.Name().c_str(), sum / cells.size(),
                    worst);
    }
    if (!photo_out.empty()) {
      std::ofstream file(photo_out);
      file << text.str();
    }
  }
  return 0;
}

// The gray ramps of every configuration printed with the tables of corrections (in).
bool PrintRamps(const std::vector<Configuration>& configurations,
                const tablegen::ColourCorrections& corrections, std::vector<std::vector<Lab>>& ramps,
                std::string& error) {
  // Only the tables these configurations print with: the others stay as they were installed.
  std::set<int> used;
  for (const Configuration& c : configurations) used.insert(c.table);
  std::map<int, std::vector<std::uint8_t>> tables;
  if (!calibrate::MakeColourTables(tablegen::FormatColourCorrections(corrections), tables, error, used))
    return false;
  calibrate::InstallTables(tables);
  ramps.assign(configurations.size(), {});
  for (size_t i = 0; i < configurations.size(); ++i)
    if (!calibrate::PrintPatches(configurations[i], calibrate::GrayRamp(), kPatchPixels, ramps[i], error)) {
      error = configurations[i].Name() + ": " + error;
      return false;
    }
  return true;
}

// Solves a x = b (n unknowns, a row by row; both destroyed) by Gaussian elimination with
// pivoting; false when a is singular.
bool Solve(std::vector<std::vector<double>>& a, std::vector<double>& b, std::vector<double>& x) {
  const size_t n = b.size();
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < n; ++row)
      if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
    if (std::abs(a[pivot][col]) < 1e-12) return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (size_t row = col + 1; row < n; ++row) {
      const double f = a[row][col] / a[col][col];
      for (size_t k = col; k < n; ++k) a[row][k] -= f * a[col][k];
      b[row] -= f * b[col];
    }
  }
  x.assign(n, 0);
  for (size_t row = n; row-- > 0;) {
    double sum = b[row];
    for (size_t k = row + 1; k < n; ++k) sum -= a[row][k] * x[k];
    x[row] = sum / a[row][row];
  }
  return true;
}

// Ink 0 cyan, 1 magenta, 2 yellow, 3 black of a gray step's correction.
int& InkOf(tablegen::GrayCorrection& step, int ink) {
  return ink == 0 ? step.cyan : ink == 1 ? step.magenta : ink == 2 ? step.yellow : step.black;
}

// What a printed ramp misses of the targets, per step: L* on the even line from paper to its solid
// (the solid itself free), a* and b* 0.
std::array<double, 3> Miss(const std::vector<Lab>& ramp, int s) {
  const double target = ramp[0].l + (ramp[32].l - ramp[0].l) * s / 32.0;
  return {s == 32 ? 0 : ramp[s].l - target, ramp[s].a, ramp[s].b};
}

// Steps of a ramp outside this share of its mean step are pulled towards the mean by themselves
// (with the fit's step weight): the even line alone lets an odd step, which prints half way between
// two gray steps' mixes, lie unevenly between its nodes.
constexpr double kEvenBand[2] = {0.75, 1.25};

// The sum of squared misses of a printed ramp: of the even line (Miss), and step_weight times those
// of the steps outside kEvenBand against the mean step.
double RampMiss(const std::vector<Lab>& ramp, double step_weight) {
  double sum = 0;
  for (int s = 1; s < calibrate::kRampSteps; ++s)
    for (const double m : Miss(ramp, s)) sum += m * m;
  const double mean_step = (ramp[0].l - ramp[32].l) / 32;
  for (int s = 1; s < calibrate::kRampSteps && step_weight > 0; ++s) {
    const double step = ramp[s - 1].l - ramp[s].l;
    if (step <= kEvenBand[0] * mean_step || step >= kEvenBand[1] * mean_step)
      sum += step_weight * (step - mean_step) * (step - mean_step);
  }
  return sum;
}

// The gray step whose node ramp step s is, or the two (lighter first) it lies between; 16 is white
// (no correction).
std::pair<int, int> StepsOf(int s) {
  const int lighter = 16 - s / 2;
  return s % 2 == 0 ? std::pair{lighter, lighter} : std::pair{lighter, lighter - 1};
}

// The patches the chroma gains are fitted on, printed in every configuration with the tables of
// corrections (in).
bool PrintChromaPatches(const std::vector<Configuration>& configurations,
                        const tablegen::ColourCorrections& corrections,
                        std::vector<std::vector<Lab>>& patches, std::string& error) {
  std::map<int, std::vector<std::uint8_t>> tables;
  if (!calibrate::MakeColourTables(tablegen::FormatColourCorrections(corrections), tables, error))
    return false;
  calibrate::InstallTables(tables);
  // The test page's patches, and the primaries' and secondaries' ramps at a quarter, half and three
  // quarters, so that the gains hold over the whole of each ink's range.
  std::vector<calibrate::Rgb8> colours;
  for (const calibrate::NamedColour& patch : calibrate::TestPagePatches()) colours.push_back(patch.colour);
  for (const int ink : {64, 128, 192})
    for (const int hue : {1, 2, 4, 3, 5, 6}) {
      const auto channel = [ink](bool full) { return static_cast<std::uint8_t>(full ? 255 - ink : 255); };
      colours.push_back({channel(hue & 1), channel(hue & 2), channel(hue & 4)});
    }
  patches.assign(configurations.size(), {});
  for (size_t i = 0; i < configurations.size(); ++i)
    if (!calibrate::PrintPatches(configurations[i], colours, kPatchPixels, patches[i], error)) {
      error = configurations[i].Name() + ": " + error;
      return false;
    }
  return true;
}

// The chroma gains of the six-dye tables: the patches printed by product 12 Best and Normal come
// as near as they can to product 7 Best's on the same media class (damped least squares on the
// three gains, probed by kProbe per mille each round; the best round kept).
bool FitChroma(const std::vector<Configuration>& all, int rounds, tablegen::ColourCorrections& corrections,
               std::string& error) {
  std::vector<Configuration> configurations;
  std::vector<size_t> reference;  // per configuration above, its product 7 Best one in references
  std::vector<Configuration> references;
  for (const Configuration& c : all) {
    if (c.product != 12 || c.quality == 2) continue;
    for (const Configuration& r : all)
      if (calibrate::SevenBestOf(r, c)) {
        configurations.push_back(c);
        reference.push_back(references.size());
        references.push_back(r);
      }
  }
  if (configurations.empty()) return true;
  std::vector<std::vector<Lab>> targets;
  if (!PrintChromaPatches(references, corrections, targets, error)) return false;
  std::map<int, std::vector<size_t>> users;
  for (size_t i = 0; i < configurations.size(); ++i) users[configurations[i].table].push_back(i);
  constexpr int kProbe = 100;
  constexpr double kDamping = 0.05, kMostMove = 300;
  std::map<int, std::pair<double, tablegen::ChromaGain>> best;
  std::map<int, double> reaches;
  for (int round = 0; round <= rounds; ++round) {
    std::vector<std::vector<Lab>> printed[4];
    for (int probe = 0; probe < 4; ++probe) {
      tablegen::ColourCorrections probed = corrections;
      if (probe > 0)
        for (const auto& [table, served] : users) {
          tablegen::ChromaGain& g = probed.chroma[table];
          int& ink = probe == 1 ? g.cyan : probe == 2 ? g.magenta : g.yellow;
          ink = std::min(1000, ink + kProbe);
        }
      if (!PrintChromaPatches(configurations, probed, printed[probe], error)) return false;
    }
    double total = 0;
    for (const auto& [table, served] : users) {
      double a[3][3] = {}, b[3] = {}, misses = 0;
      for (size_t i : served) {
        const std::vector<Lab>& target = targets[reference[i]];
        for (size_t p = 0; p < target.size(); ++p) {
          const Lab& at = printed[0][i][p];
          const double miss[3] = {at.l - target[p].l, at.a - target[p].a, at.b - target[p].b};
          double rows[3][3];
          for (int ink = 0; ink < 3; ++ink) {
            const Lab& moved = printed[1 + ink][i][p];
            rows[0][ink] = moved.l - at.l, rows[1][ink] = moved.a - at.a, rows[2][ink] = moved.b - at.b;
          }
          for (int k = 0; k < 3; ++k) {
            misses += miss[k] * miss[k];
            for (int u = 0; u < 3; ++u) {
              b[u] -= rows[k][u] * miss[k];
              for (int v = 0; v < 3; ++v) a[u][v] += rows[k][u] * rows[k][v];
            }
          }
        }
      }
      total += misses;
      double& reach = reaches.try_emplace(table, 1.0).first->second;
      const auto known = best.find(table);
      if (known == best.end() || misses < known->second.first) {
        best[table] = {misses, corrections.chroma[table]};
        reach = std::min(1.0, reach * 1.5);
      } else if (misses > known->second.first) {
        corrections.chroma[table] = known->second.second;
        reach *= 0.4;
        continue;
      }
      if (round == rounds) continue;
      const double trace = a[0][0] + a[1][1] + a[2][2];
      std::vector<std::vector<double>> system(3, std::vector<double>(3));
      std::vector<double> right(b, b + 3), move;
      for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 3; ++v)
          system[u][v] = a[u][v] + (u == v ? kDamping / reach * trace / 3 + 1e-6 : 0);
      if (!Solve(system, right, move)) continue;
      tablegen::ChromaGain& g = corrections.chroma[table];
      int* inks[3] = {&g.cyan, &g.magenta, &g.yellow};
      for (int ink = 0; ink < 3; ++ink) {
        const double by = std::clamp(move[ink] * kProbe, -kMostMove * reach, kMostMove * reach);
        *inks[ink] = std::clamp(*inks[ink] + static_cast<int>(std::lround(by)), -1000, 1000 - kProbe);
      }
    }
    std::fprintf(stderr, "chroma round %d: sum of squared misses %.1f\n", round, total);
  }
  for (const auto& [table, kept] : best) corrections.chroma[table] = kept.second;
  return true;
}

// After the least-squares rounds: every gray step's inks moved one at a time, up and down by a
// nudge that halves each sweep, and kept where the prints of the table's configurations come
// nearer (their RampMiss, weighted as in Fit). The matrix method answers a dye value with a
// staircase, which the least squares, probing by finite differences, reads poorly. All tables are
// nudged in the same prints; each keeps or drops its own nudge.
bool Polish(const std::vector<Configuration>& configurations, const std::map<int, std::vector<size_t>>& users,
            const std::vector<double>& weights, double step_weight, int sweeps,
            tablegen::ColourCorrections& corrections, std::string& error) {
  constexpr int kInks = 4, kFirstNudge = 64, kLeastNudge = 8;
  const auto misses_of = [&](const std::vector<std::vector<Lab>>& ramps) {
    std::map<int, double> misses;
    for (const auto& [table, served] : users)
      for (size_t i : served) misses[table] += weights[i] * RampMiss(ramps[i], step_weight);
    return misses;
  };
  // Black moves only in the tables some configuration prints black with.
  std::set<int> with_black;
  for (const auto& [table, served] : users)
    for (size_t i : served)
      if (configurations[i].black) with_black.insert(table);
  std::vector<std::vector<Lab>> ramps;
  if (!PrintRamps(configurations, corrections, ramps, error)) return false;
  std::map<int, double> current = misses_of(ramps);
  for (int sweep = 0, nudge = kFirstNudge; sweep < sweeps && nudge >= kLeastNudge; ++sweep, nudge /= 2) {
    for (int n = 0; n < 16; ++n)
      for (int ink = 0; ink < kInks; ++ink) {
        std::set<int> moved;  // tables that kept the upward nudge try no downward one
        for (const int direction : {1, -1}) {
          tablegen::ColourCorrections probed = corrections;
          bool any = false;
          for (const auto& [table, served] : users) {
            if ((ink == 3 && !with_black.contains(table)) || moved.contains(table)) continue;
            int& value = InkOf(probed.gray[table][n], ink);
            value = std::clamp(value + direction * nudge, -4096, 4096);
            any = true;
          }
          if (!any) continue;
          if (!PrintRamps(configurations, probed, ramps, error)) return false;
          for (const auto& [table, misses] : misses_of(ramps)) {
            if (moved.contains(table) || misses >= current[table]) continue;
            current[table] = misses;
            corrections.gray[table][n] = probed.gray[table][n];
            moved.insert(table);
          }
        }
      }
    double total = 0;
    for (const auto& [table, misses] : current) total += misses;
    std::fprintf(stderr, "polish sweep %d (nudge %d): sum of squared misses %.1f\n", sweep, nudge, total);
  }
  return true;
}

int Fit(const std::vector<std::string>& args) {
  std::string path, only, part = "all";
  int rounds = 8, polish = 0;
  double matrix_share = 0.25, step_weight = 0;
  if (args.size() % 2 != 0) return 2;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--corrections")
      path = args[i + 1];
    else if (args[i] == "--only")
      only = args[i + 1];
    else if (args[i] == "--part")
      part = args[i + 1];
    else if (args[i] == "--rounds")
      rounds = std::atoi(args[i + 1].c_str());
    else if (args[i] == "--polish")
      polish = std::atoi(args[i + 1].c_str());
    else if (args[i] == "--step-weight")
      step_weight = std::atof(args[i + 1].c_str());
    else if (args[i] == "--matrix-share")
      matrix_share = std::atof(args[i + 1].c_str());
    else
      return 2;
  }
  if (path.empty() || rounds < 0 || polish < 0 || !(matrix_share > 0 && matrix_share <= 1) ||
      (part != "all" && part != "gray" && part != "chroma"))
    return 2;
  std::string text, error;
  tablegen::ColourCorrections corrections;
  if (!ReadText(path, text) || !tablegen::ParseColourCorrections(text, corrections, error)) {
    std::cerr << "kstcalibrate: " << path << ": " << (error.empty() ? "cannot read it" : error) << "\n";
    return 1;
  }
  // The file's head (its comment lines) is kept.
  std::string head;
  {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line) && line.rfind('#', 0) == 0;) head += line + "\n";
  }
  std::vector<Configuration> configurations = Configurations();
  std::erase_if(configurations,
                [&only](const Configuration& c) { return c.Name().find(only) == std::string::npos; });
  std::map<int, std::vector<size_t>> users;
  for (size_t i = 0; i < configurations.size(); ++i) users[configurations[i].table].push_back(i);
  // A table that the matrix method shares with a diffusion kernel serves the diffusion first (by
  // matrix_share against 1): the two want different mixes (the matrix lays every dye's dots on each
  // other), and the diffusion's prints are the ones that printed right before.
  std::vector<double> weights(configurations.size(), 1);
  for (const auto& [table, served] : users) {
    bool shared = false;
    for (size_t i : served) shared = shared || configurations[i].method != 0;
    for (size_t i : served)
      if (shared && configurations[i].method == 0) weights[i] = matrix_share;
  }

  // Each round prints the 33-step ramps with the corrections as they stand, and with one ink
  // raised by kProbe at the even steps, or at the odd ones: every ramp step then shows its
  // response to each of the (one or two) gray steps it is printed from. Each table's 64 unknowns
  // (cyan, magenta, yellow and black of 16 steps; black moves only where the table separates it) move by one
  // damped least-squares step over the configurations it serves, held smooth from step to step so that the
  // ramp between the nodes follows.
  constexpr int kInks = 4, kProbes = 1 + 2 * kInks, kProbe = 96, kUnknowns = 16 * kInks;
  constexpr double kDamping = 0.03, kSmooth = 0.02, kMostMove = 500;
  // Each table keeps the corrections of the round whose print came nearest (the least sum of
  // squared misses over its configurations): a step may overshoot where the kernels' response bends.
  std::map<int, std::pair<double, tablegen::TableCorrection>> best;
  std::map<int, double> reaches;
  for (int round = 0; part != "chroma" && round <= rounds; ++round) {
    std::vector<std::vector<Lab>> printed[kProbes];
    for (int probe = 0; probe < kProbes; ++probe) {
      tablegen::ColourCorrections probed = corrections;
      if (probe > 0)
        for (const auto& [table, served] : users)
          for (int n = (probe - 1) / kInks; n < 16; n += 2)
            InkOf(probed.gray[table][n], (probe - 1) % kInks) += kProbe;
      if (!PrintRamps(configurations, probed, printed[probe], error)) {
        std::cerr << "kstcalibrate: " << error << "\n";
        return 1;
      }
    }
    double total = 0;
    for (const auto& [table, served] : users) {
      std::vector<std::vector<double>> a(kUnknowns, std::vector<double>(kUnknowns, 0));
      std::vector<double> b(kUnknowns, 0);
      double misses = 0;
      for (size_t i : served) {
        const double weight = weights[i];
        const std::vector<Lab>& base = printed[0][i];
        misses += weight * RampMiss(base, step_weight);
        for (int s = 1; s < calibrate::kRampSteps; ++s) {
          std::array<double, 3> miss = Miss(base, s);
          for (double& m : miss) m *= weight;
          // The row of each of L*, a*, b*: its response per kProbe to each unknown.
          double rows[3][kUnknowns] = {};
          const auto [lighter, darker] = StepsOf(s);
          for (const int n : {lighter, darker}) {
            for (int ink = 0; ink < kInks && n < 16; ++ink) {
              const Lab& moved = printed[1 + kInks * (n % 2) + ink][i][s];
              rows[0][kInks * n + ink] = s == 32 ? 0 : moved.l - base[s].l;
              rows[1][kInks * n + ink] = moved.a - base[s].a;
              rows[2][kInks * n + ink] = moved.b - base[s].b;
            }
            if (lighter == darker) break;
          }
          for (int k = 0; k < 3; ++k)
            for (int u = 0; u < kUnknowns; ++u) {
              if (rows[k][u] == 0) continue;
              b[u] -= rows[k][u] * miss[k];
              for (int v = 0; v < kUnknowns; ++v) a[u][v] += weight * rows[k][u] * rows[k][v];
            }
        }
        // The steps outside kEvenBand (see RampMiss).
        const double mean_step = (base[0].l - base[32].l) / 32;
        const auto l_row = [&](int s, double* row) {
          const auto [lighter, darker] = StepsOf(s);
          for (const int n : {lighter, darker}) {
            for (int ink = 0; ink < kInks && n < 16; ++ink)
              row[kInks * n + ink] = printed[1 + kInks * (n % 2) + ink][i][s].l - base[s].l;
            if (lighter == darker) break;
          }
        };
        for (int s = 1; s < calibrate::kRampSteps && step_weight > 0; ++s) {
          const double step = base[s - 1].l - base[s].l;
          if (step > kEvenBand[0] * mean_step && step < kEvenBand[1] * mean_step) continue;
          const double w = weight * step_weight, miss = step - mean_step;
          double row[kUnknowns] = {}, darker_row[kUnknowns] = {};
          l_row(s - 1, row);
          l_row(s, darker_row);
          for (int u = 0; u < kUnknowns; ++u) row[u] -= darker_row[u];
          for (int u = 0; u < kUnknowns; ++u) {
            if (row[u] == 0) continue;
            b[u] -= w * row[u] * miss;
            for (int v = 0; v < kUnknowns; ++v) a[u][v] += w * row[u] * row[v];
          }
        }
      }
      total += misses;
      // A round that came out worse goes back to the best corrections, and the next step from
      // there is shorter (a trust region): the kernels' response is far from linear in places.
      double& reach = reaches.try_emplace(table, 1.0).first->second;
      const auto known = best.find(table);
      if (known == best.end() || misses < known->second.first) {
        best[table] = {misses, corrections.gray[table]};
        reach = std::min(1.0, reach * 1.5);
      } else if (misses > known->second.first) {
        corrections.gray[table] = known->second.second;
        reach *= 0.4;
        continue;
      }
      if (round == rounds) continue;
      double trace = 0;
      for (int u = 0; u < kUnknowns; ++u) trace += a[u][u];
      const double damping = kDamping / reach * trace / kUnknowns + 1e-6,
                   smooth = kSmooth * trace / kUnknowns;
      tablegen::TableCorrection& steps = corrections.gray[table];
      const auto value = [&steps](int u) { return double(InkOf(steps[u / kInks], u % kInks)) / kProbe; };
      for (int u = 0; u < kUnknowns; ++u) {
        a[u][u] += damping;
        // Neighbouring steps of the same ink held together: smooth (c + x)_n - (c + x)_{n+1}.
        if (const int w = u + kInks; w < kUnknowns) {
          const double gap = value(u) - value(w);
          a[u][u] += smooth, a[w][w] += smooth;
          a[u][w] -= smooth, a[w][u] -= smooth;
          b[u] -= smooth * gap, b[w] += smooth * gap;
        }
      }
      std::vector<double> move;
      if (!Solve(a, b, move)) continue;
      for (int u = 0; u < kUnknowns; ++u) {
        int& ink = InkOf(steps[u / kInks], u % kInks);
        const double by = std::clamp(move[u] * kProbe, -kMostMove * reach, kMostMove * reach);
        ink = std::clamp(ink + static_cast<int>(std::lround(by)), -4096, 4096 - kProbe);
      }
    }
    std::fprintf(stderr, "round %d: sum of squared misses %.1f\n", round, total);
  }
  for (const auto& [table, kept] : best) corrections.gray[table] = kept.second;
  if (part != "chroma" && polish > 0 &&
      !Polish(configurations, users, weights, step_weight, polish, corrections, error)) {
    std::cerr << "kstcalibrate: " << error << "\n";
    return 1;
  }
  if (part != "gray" && !FitChroma(configurations, rounds, corrections, error)) {
    std::cerr << "kstcalibrate: " << error << "\n";
    return 1;
  }
  std::ofstream file(path, std::ios::trunc);
  file << head << tablegen::FormatColourCorrections(corrections);
  file.close();
  if (!file) {
    std::cerr << "kstcalibrate: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: kstcalibrate measure|fit [options] (see the source's head)\n";
    return 2;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  int status = 2;
  if (args[0] == "measure") status = Measure(rest);
  if (args[0] == "fit") status = Fit(rest);
  if (status == 2) std::cerr << "usage: kstcalibrate measure|fit [options]\n";
  return status;
}
