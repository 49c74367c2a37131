// A whole run as a person starts it: what it leaves in its folder when it fails, when an earlier
// run wrote there, when another run writes there at the same time and when the disk is full;
// every exception ending in one message; the summary of a grayscale job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "print.h"
#include "test_machine.h"

namespace kstprint {
namespace {

using kst::test::FreshMachine;

// The previews are not looked at here; a small one keeps each run cheap.
const char* const kSmallPreview[] = {"--preview-width", "16"};

struct Ended {
  int code = -1;
  std::string out, err;
};

// RunPrint in a child process whose files may not grow past file_limit bytes (0: no limit), so
// that a write fails there as on a full disk; what it said comes back through pipes.
Ended RunInChild(const std::vector<std::string>& args, rlim_t file_limit = 0) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    if (file_limit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::ostringstream out, err;
    const int code = RunPrint(args, out, err);
    const std::string said =
        std::to_string(code) + "\n" + std::to_string(out.str().size()) + "\n" + out.str() + err.str();
    ssize_t written = 0;
    while (written < ssize_t(said.size())) {
      const ssize_t now = write(ends[1], said.data() + written, said.size() - size_t(written));
      if (now <= 0) break;
      written += now;
    }
    _exit(0);
  }
  close(ends[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(got));
  close(ends[0]);
  waitpid(child, nullptr, 0);
  Ended ended;
  std::istringstream in(said);
  size_t out_size = 0;
  if (!(in >> ended.code >> out_size)) return ended;
  in.get();
  ended.out.resize(out_size);
  in.read(ended.out.data(), std::streamsize(out_size));
  ended.err.assign(std::istreambuf_iterator<char>(in), {});
  return ended;
}

class KstprintRun : public ::testing::Test {
protected:
  std::string Folder() const { return machine_.Root() + "/out"; }
  // A PPM picture of width x height: noise (which compresses badly) or one colour.
  std::string Picture(const std::string& name, unsigned width, unsigned height, int colour = -1) const {
    std::string bytes = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < size_t{width} * height * 3; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      bytes += static_cast<char>(colour >= 0 ? (colour >> (16 - 8 * (i % 3))) & 0xFF : state & 0xFF);
    }
    const std::string path = machine_.Root() + "/" + name;
    FreshMachine::WriteHostFile(path, bytes);
    return path;
  }
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> PageFiles(int page) {
    std::vector<std::string> names;
    for (const char* part : {"C", "K", "M", "Y", "preview"})
      names.push_back("page" + std::to_string(page) + "-" + part + ".png");
    return names;
  }
  // The files the summary names: after "-> " and "preview: ".
  static std::vector<std::string> Named(const std::string& out) {
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      for (const std::string mark : {"-> ", "  preview: "}) {
        const size_t at = line.find(mark);
        if (at != std::string::npos) paths.push_back(line.substr(at + mark.size()));
      }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  FreshMachine machine_;
};

TEST(KstprintGuard, EveryExceptionEndsInOneLineAndExitCode1) {
  struct Case {
    int number;
    std::function<int()> run;
    const char* said;  // part of the one line; none for a run that ends as it answers
  };
  const Case cases[] = {
      {1, [] { return 0; }, nullptr},
      {2, [] { return 2; }, nullptr},
      {3, []() -> int { throw std::bad_alloc(); }, "kstprint: out of memory; "},
      {4, []() -> int { throw std::length_error("vector::_M_default_append"); },
       "kstprint: out of memory (vector::_M_default_append)"},
      {5,
       []() -> int {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       "kstprint: stopped: the system refused what the run needed ("},
      {6, []() -> int { throw std::runtime_error("odd"); },
       "kstprint: stopped by an unexpected failure (odd)"},
      {7, []() -> int { throw 7; }, "kstprint: stopped by an unexpected failure"},
  };
  for (const Case& test : cases) {
    std::ostringstream err;
    const int code = RunGuarded(test.run, err);
    if (test.said == nullptr) {
      EXPECT_EQ(code, test.number == 1 ? 0 : 2) << "case " << test.number;
      EXPECT_EQ(err.str(), "") << "case " << test.number;
      continue;
    }
    const std::string said = err.str();
    EXPECT_EQ(code, 1) << "case " << test.number;
    EXPECT_EQ(said.find(test.said), 0u) << "case " << test.number << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "case " << test.number;
    EXPECT_EQ(said.back(), '\n') << "case " << test.number;
  }
}

// Only this run's pages stand in its folder: an earlier, longer job's pages and a killed run's
// temporaries go first; other files stay; the summary names exactly the files written.
TEST_F(KstprintRun, AnEarlierRunsPagesGiveWayAndTheSummaryNamesThisRunsFiles) {
  std::filesystem::create_directories(Folder());
  for (const char* name : {"page1-K.png", "page2-C.png", "page3-preview.png", "page12-LM.png",
                           ".page1-Y.png.4242-7.part", "notes.txt", "page1-K.png.bak", "page-K.png"})
    FreshMachine::WriteHostFile(Folder() + "/" + std::string(name), "earlier");
  std::ostringstream out, err;
  ASSERT_EQ(
      RunPrint({Picture("in.ppm", 16, 8), "--out", Folder(), kSmallPreview[0], kSmallPreview[1]}, out, err),
      0)
      << err.str();
  std::vector<std::string> expected = PageFiles(1);
  for (const char* kept : {"notes.txt", "page1-K.png.bak", "page-K.png"}) expected.push_back(kept);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(Folder()), expected);
  std::vector<std::string> written;
  for (const std::string& name : PageFiles(1)) written.push_back(Folder() + "/" + name);
  EXPECT_EQ(Named(out.str()), written) << out.str();
}

// A disk that takes no more (here: files may not grow past a limit) fails the page it happens on:
// none of that page's files stays, nor an earlier run's file under one of its names; the pages
// before it stand whole, and the summary names only those.
TEST_F(KstprintRun, AFullDiskLeavesNoneOfThePagesFiles) {
  std::filesystem::create_directories(Folder());
  FreshMachine::WriteHostFile(Folder() + "/page2-preview.png", "earlier");
  const std::string small = Picture("small.ppm", 8, 8), large = Picture("large.ppm", 400, 200);
  const Ended ended =
      RunInChild({small, large, "--out", Folder(), kSmallPreview[0], kSmallPreview[1]}, 20000);
  EXPECT_EQ(ended.code, 1) << ended.out << ended.err;
  EXPECT_NE(ended.err.find(std::strerror(EFBIG)), std::string::npos) << ended.err;
  EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
  EXPECT_EQ(Names(Folder()), PageFiles(1));
  std::vector<std::string> written;
  for (const std::string& name : PageFiles(1)) written.push_back(Folder() + "/" + name);
  EXPECT_EQ(Named(ended.out), written) << ended.out;
}

// A folder another run writes into is refused at once, and nothing in it is touched; two runs
// started side by side leave one run's pages whole, never a mixture.
TEST_F(KstprintRun, ASecondRunIntoABusyFolderIsRefused) {
  std::filesystem::create_directories(Folder());
  FreshMachine::WriteHostFile(Folder() + "/page1-K.png", "the other run's");
  // Another process holds the folder as a run does while it writes.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
    const bool held = fd >= 0 && flock(fd, LOCK_EX) == 0;
    char byte = held ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  const std::string picture = Picture("in.ppm", 16, 8);
  std::ostringstream out, err;
  EXPECT_EQ(RunPrint({picture, "--out", Folder(), kSmallPreview[0], kSmallPreview[1]}, out, err), 1);
  EXPECT_EQ(err.str(), "kstprint: " + Folder() +
                           ": another kstprint run is writing into this folder; wait for it to end, or give "
                           "another --out\n");
  EXPECT_EQ(FreshMachine::ReadHostFile(Folder() + "/page1-K.png"), "the other run's");
  (void)!write(done[1], &held, 1);
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

  // Side by side: a red job and a blue one, each printed alone first for what it leaves.
  const std::string red = Picture("red.ppm", 64, 32, 0xFF0000), blue = Picture("blue.ppm", 64, 32, 0x0000FF);
  std::map<std::string, std::string> alone[2];
  for (int job = 0; job < 2; ++job) {
    const std::string folder = machine_.Root() + "/alone" + std::to_string(job);
    ASSERT_EQ(RunInChild({job == 0 ? red : blue, job == 0 ? blue : red, "--out", folder, kSmallPreview[0],
                          kSmallPreview[1]})
                  .code,
              0);
    for (const std::string& name : Names(folder))
      alone[job][name] = FreshMachine::ReadHostFile(folder + "/" + name);
  }
  const std::string shared = machine_.Root() + "/shared";
  for (int round = 0; round < 2; ++round) {
    Ended ended[2];
    std::thread first([&] {
      ended[0] = RunInChild({red, blue, "--out", shared, kSmallPreview[0], kSmallPreview[1]});
    });
    ended[1] = RunInChild({blue, red, "--out", shared, kSmallPreview[0], kSmallPreview[1]});
    first.join();
    for (const Ended& run : ended) {
      EXPECT_TRUE(run.code == 0 || run.err.find("another kstprint run is writing") != std::string::npos)
          << round << ": " << run.err;
    }
    std::map<std::string, std::string> left;
    for (const std::string& name : Names(shared))
      left[name] = FreshMachine::ReadHostFile(shared + "/" + name);
    EXPECT_TRUE(left == alone[0] || left == alone[1]) << "round " << round << ": a mixture of the two jobs";
  }
}

// With --grayscale every pixel prints as its gray, so each dye is compared with the gray's demand.
TEST_F(KstprintRun, AGrayscaleJobIsComparedWithTheGraysDemand) {
  const std::string red = Picture("red.ppm", 16, 8, 0xFF0000);
  // Red's gray: (30 x 255 + 50) / 100 = 77, a demand of 178 / 255.
  struct Case {
    bool grayscale;
    const char* cyan;
    const char* magenta;
  };
  for (const Case test : {Case{false, "demand of 0.0% ->", "demand of 100.0% ->"},
                          Case{true, "demand of 69.8% (the gray's) ->", "demand of 69.8% (the gray's) ->"}}) {
    std::vector<std::string> args = {red, "--out", Folder(), kSmallPreview[0], kSmallPreview[1]};
    if (test.grayscale) args.push_back("--grayscale");
    std::ostringstream out, err;
    ASSERT_EQ(RunPrint(args, out, err), 0) << err.str();
    const std::string summary = out.str();
    const size_t cyan = summary.find("\n  C  "), magenta = summary.find("\n  M  ");
    ASSERT_NE(cyan, std::string::npos) << summary;
    ASSERT_NE(magenta, std::string::npos) << summary;
    EXPECT_NE(summary.substr(cyan, summary.find('\n', cyan + 1) - cyan).find(test.cyan), std::string::npos)
        << summary;
    EXPECT_NE(summary.substr(magenta, summary.find('\n', magenta + 1) - magenta).find(test.magenta),
              std::string::npos)
        << summary;
  }
}

}  // namespace
}  // namespace kstprint
