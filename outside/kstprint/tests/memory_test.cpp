// A run that runs out of memory anywhere (in kstprint, the engine or the layer beneath it) ends
// with one line saying why and exit code 1, and leaves its page's files whole or none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "engine.h"
#include "failing_allocation.h"
#include "print.h"
#include "test_machine.h"

namespace kstprint {
namespace {

using kst::test::FreshMachine;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each allocation of a small run fails in turn (about 550 of them, a fifth of a second natively).
TEST(KstprintMemory, EveryFailedAllocationEndsInOneLineAndExitCode1) {
  FreshMachine machine;
  // The engine's libraries stay loaded throughout, as in a driver: what their loading allocates is
  // theirs, not the run's.
  Engine resident;
  std::string error;
  ASSERT_TRUE(resident.Load(error)) << error;
  const std::string picture = machine.Root() + "/in.ppm", folder = machine.Root() + "/out";
  FreshMachine::WriteHostFile(picture, "P3 2 1 255 0 0 0 255 128 64");
  const std::vector<std::string> page = {"page1-C.png", "page1-K.png", "page1-M.png", "page1-Y.png",
                                         "page1-preview.png"};
  long failures = 0;
  for (long count = 0;; ++count) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::ostringstream out, err;
    const std::vector<std::string> args = {picture, "--out", folder, "--preview-width", "16"};
    kst::test::FailAllocationAfter(count, kst::test::AllocationsOf::WholeProcess);
    const int code = RunPrint(args, out, err);
    if (!kst::test::StopFailingAllocations()) {
      EXPECT_EQ(code, 0) << err.str();
      EXPECT_EQ(Names(folder), page);
      break;
    }
    ++failures;
    const std::string said = err.str(), left = out.str();
    const std::vector<std::string> names = Names(folder);
    if (code == 0) {  // a failure the run could do without
      EXPECT_EQ(names, page) << "allocation " << count;
      continue;
    }
    EXPECT_EQ(code, 1) << "allocation " << count << ": " << said;
    EXPECT_EQ(said.rfind("kstprint: ", 0), 0u) << "allocation " << count << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "allocation " << count << ": " << said;
    EXPECT_TRUE(names.empty() || names == page) << "allocation " << count << ": " << names.size() << " files";
    EXPECT_EQ(left.find("preview: ") != std::string::npos, names == page) << "allocation " << count;
  }
  EXPECT_GT(failures, 100);
}

}  // namespace
}  // namespace kstprint
