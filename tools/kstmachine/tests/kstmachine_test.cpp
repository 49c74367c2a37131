// The machine tool: a fresh machine has what a Windows 98 machine has that the set reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "machine.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

struct ToolResult {
  int status;
  std::string out;
  std::string err;
};

ToolResult RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = kst::tool::Run(arguments, out, err);
  return {status, out.str(), err.str()};
}

class TemporaryFolder {
public:
  TemporaryFolder() {
    std::string pattern = fs::temp_directory_path().string() + "/kstmachine-test-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { fs::remove_all(path_); }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

TEST(KstMachineInit, FreshMachineHasTheWindows98Layout) {
  TemporaryFolder folder;
  const std::string root = folder.Sub("m");
  ToolResult result = RunTool({"init", root});
  ASSERT_EQ(result.status, 0) << result.err;

  const char* expected_folders[] = {
      "drive_c/WINDOWS", "drive_c/WINDOWS/SYSTEM", "drive_c/WINDOWS/SYSTEM/COLOR", "drive_c/WINDOWS/INF",
      "drive_c/WINDOWS/TEMP", "drive_c/Program Files", "run", "devices",
  };
  for (const char* sub : expected_folders) EXPECT_TRUE(fs::is_directory(root + "/" + sub)) << sub;
  for (const char* file : {"drive_c/WINDOWS/WIN.INI", "drive_c/WINDOWS/SYSTEM.INI", "journal.jsonl"}) {
    EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;
    EXPECT_EQ(fs::file_size(root + "/" + file), 0u) << file;
  }
  const kst::MachineConfig config = kst::ReadMachineConfig(root);
  EXPECT_EQ(config.version, kst::SystemVersion::Windows98);
  EXPECT_EQ(config.language, 0x0407);
  EXPECT_EQ(config.processor, kst::ProcessorClass::Automatic);
  EXPECT_EQ(config.windows_directory, "C:\\WINDOWS");
}

TEST(KstMachineInit, OptionsAreWrittenToMachineIni) {
  TemporaryFolder folder;
  const std::string root = folder.Sub("nt");
  ToolResult result = RunTool({"init", root, "--version", "NT4", "--processor", "pentium", "--language", "0x0409"});
  ASSERT_EQ(result.status, 0) << result.err;
  const kst::MachineConfig config = kst::ReadMachineConfig(root);
  EXPECT_EQ(config.version, kst::SystemVersion::WindowsNT4);
  EXPECT_EQ(config.processor, kst::ProcessorClass::Pentium);
  EXPECT_EQ(config.language, 0x0409);
  EXPECT_TRUE(fs::is_directory(root + "/drive_c/WINDOWS/SYSTEM32"));
}

TEST(KstMachineInit, RefusesBadInputAndKeepsWhatIsThere) {
  TemporaryFolder folder;
  struct Case {
    int number;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const std::string busy = folder.Sub("busy");
  fs::create_directories(busy);
  { std::ofstream(busy + "/keep.txt") << "data"; }
  const Case cases[] = {
      {1, {"init"}, 2, "usage"},
      {2, {"init", busy}, 1, "not empty"},
      {3, {"init", folder.Sub("a"), "--version", "XP"}, 2, "unknown version"},
      {4, {"init", folder.Sub("b"), "--processor", "z80"}, 2, "unknown processor"},
      {5, {"init", folder.Sub("c"), "--language", "zz"}, 2, "bad language"},
      {6, {"frobnicate"}, 2, "unknown command"},
      {7, {"set", folder.Sub("none"), "Version=95"}, 1, "not a machine"},
  };
  for (const Case& c : cases) {
    ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, c.status) << "case " << c.number;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << "case " << c.number << ": " << result.err;
  }
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(busy + "/keep.txt"), "data");
  EXPECT_FALSE(fs::exists(folder.Sub("a")));
}

TEST(KstMachineSet, ChangesOnlyTheNamedSettings) {
  TemporaryFolder folder;
  const std::string root = folder.Sub("m");
  ASSERT_EQ(RunTool({"init", root, "--language", "0x040C"}).status, 0);
  ToolResult result = RunTool({"set", root, "Version=95", "Processor=mmx"});
  ASSERT_EQ(result.status, 0) << result.err;
  const kst::MachineConfig config = kst::ReadMachineConfig(root);
  EXPECT_EQ(config.version, kst::SystemVersion::Windows95);
  EXPECT_EQ(config.processor, kst::ProcessorClass::PentiumMMX);
  EXPECT_EQ(config.language, 0x040C);
}

TEST(KstMachineShow, ListsSettingsDriveAndJournal) {
  kst::test::FreshMachine machine;
  kst::Journal("test", "\"detail\":1");
  ToolResult shown = RunTool({"show", machine.Root()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Version=98"), std::string::npos);
  EXPECT_NE(shown.out.find("WINDOWS\\"), std::string::npos);
  EXPECT_NE(shown.out.find("journal: 1 entries"), std::string::npos) << shown.out;
  ToolResult journal = RunTool({"journal", machine.Root()});
  ASSERT_EQ(journal.status, 0);
  EXPECT_NE(journal.out.find("\"kind\":\"test\",\"detail\":1}"), std::string::npos) << journal.out;
}

}  // namespace
