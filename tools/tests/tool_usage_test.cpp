// The tools a person runs at the terminal: each answers --help and -h with its usage on standard
// output and exit code 0, and refuses an unknown option with its usage on standard error and exit
// code 2 where it refuses one. And the bridge's installers put a monitor that runs where they put it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <windows.h>

#include "bridgedriver.h"
#include "test_machine.h"

extern char** environ;

namespace {

using kst::test::FreshMachine;

struct Ended {
  int code = -1;  // the exit code, or 128 + the signal
  std::string out, err;
};

// Runs a host program with arguments in the current machine, its standard output and error kept
// in files of folder.
Ended RunHostProgram(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string out = folder + "/stdout.txt";
  const std::string err = folder + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  Ended ended;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(child, &status, 0) == child)
      ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ended.out = FreshMachine::ReadHostFile(out);
  ended.err = FreshMachine::ReadHostFile(err);
  return ended;
}

TEST(ToolUsage, HelpGoesToStandardOutputAndAnUnknownOptionIsRefused) {
  FreshMachine machine;
  enum Stream { Out, Err };
  const struct {
    int number;
    const char* program;
    const char* option;
    int code;
    Stream stream;  // where the usage goes
    const char* usage;
  } cases[] = {
      {1, KST_KSTPRINT, "--help", 0, Out, "usage: kstprint"},
      {2, KST_KSTPRINT, "-h", 0, Out, "usage: kstprint"},
      {3, KST_KSTPRINT, "--colour", 2, Err, "kstprint --help lists them"},  // names what lists them
      {4, KST_IPPVIEW, "--help", 0, Out, "usage: ippview"},
      {5, KST_IPPVIEW, "-h", 0, Out, "usage: ippview"},
      {6, KST_IPPVIEW, "--colour", 2, Err, "usage: ippview"},
      {7, KST_KSTMACHINE, "--help", 0, Out, "usage: kstmachine"},
      {8, KST_KSTMACHINE, "-h", 0, Out, "usage: kstmachine"},
      {9, KST_KSTMACHINE, "--colour", 2, Err, "usage: kstmachine"},
      {10, KST_KSTRC, "--help", 0, Out, "usage: kstrc"},
      {11, KST_KSTRC, "-h", 0, Out, "usage: kstrc"},
      {12, KST_KSTRC, "--colour", 2, Err, "usage: kstrc"},
      {13, KST_SETUPCALL, "--help", 0, Out, "usage: setupcall"},
      {14, KST_SETUPCALL, "-h", 0, Out, "usage: setupcall"},
      {15, KST_SETUPCALL, "--colour", 2, Err, "usage: setupcall"},
      {16, KST_LPUSBSETUP, "--help", 0, Out, "usage: lpusbsetup"},
      {17, KST_LPUSBSETUP, "-h", 0, Out, "usage: lpusbsetup"},
      {18, KST_LPUSBSETUP, "--colour", 2, Err, "usage: lpusbsetup"},
      {19, KST_SETUPEXE, "--help", 0, Out, "usage: setupexe"},
      {20, KST_SETUPEXE, "-h", 0, Out, "usage: setupexe"},
      {21, KST_REGSITE, "--help", 0, Out, "usage: regsite"},
      {22, KST_REGSITE, "-h", 0, Out, "usage: regsite"},
  };
  for (const auto& c : cases) {
    const Ended ended = RunHostProgram({c.program, c.option}, machine.Root());
    const std::string& usage_stream = c.stream == Out ? ended.out : ended.err;
    EXPECT_EQ(ended.code, c.code) << "case " << c.number << " (" << c.program << " " << c.option << ")";
    EXPECT_NE(usage_stream.find(c.usage), std::string::npos)
        << "case " << c.number << " (" << c.program << " " << c.option << "): out '" << ended.out
        << "', err '" << ended.err << "'";
    if (c.code == 0) {
      EXPECT_EQ(ended.err, "") << "case " << c.number;
    }
  }
  EXPECT_EQ(machine.Journal().find("setup-start"), std::string::npos)
      << "setupexe asked for its usage journals no start";
}

// The monitor that lpusbsetup or kstmachine's plug installs finds the layer's library beside it in
// the system folder: started there, it runs (its uninstall, once no bridge is attached, takes the
// bridge driver away).
TEST(ToolUsage, EveryInstallerPutsTheLayerBesideTheMonitor) {
  const struct {
    int number;
    std::vector<std::string> (*command)(const std::string& root);
    bool plugged;  // the command also attaches a bridge
  } cases[] = {
      {1,
       [](const std::string&) {
         return std::vector<std::string>{KST_LPUSBSETUP, "--monitor", KST_MONITOR_PROGRAM};
       },
       false},
      {2,
       [](const std::string& root) {
         return std::vector<std::string>{KST_KSTMACHINE, "plug", root, "--monitor", KST_MONITOR_PROGRAM};
       },
       true},
  };
  for (const auto& c : cases) {
    FreshMachine machine;
    kst::test::NobodyAnswers nobody;
    const Ended setup = RunHostProgram(c.command(machine.Root()), machine.Root());
    ASSERT_EQ(setup.code, 0) << "case " << c.number << ": " << setup.err;
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    const std::string installed =
        FreshMachine::ReadHostFile(machine.Host(std::string(system) + "\\libkstwin.so"));
    EXPECT_FALSE(installed.empty()) << "case " << c.number << ": no libkstwin.so in the system folder";
    EXPECT_TRUE(installed == FreshMachine::ReadHostFile(KST_KSTWIN_LIBRARY))
        << "case " << c.number << ": not the build's libkstwin.so";

    const kst::outside::BridgeDriverSetup bridge;
    ASSERT_TRUE(kst::outside::BridgeDriverInstalled(bridge)) << "case " << c.number;
    if (c.plugged) {
      const Ended unplug = RunHostProgram({KST_KSTMACHINE, "unplug", machine.Root()}, machine.Root());
      ASSERT_EQ(unplug.code, 0) << "case " << c.number << ": " << unplug.err;
    }
    const DWORD code =
        kst::test::RunMachineProgram("\"" + std::string(system) + "\\LPMONH02.EXE\" /UNINST /SILENT", 120000);
    EXPECT_NE(code, 127u) << "case " << c.number << ": the installed monitor could not be loaded";
    EXPECT_FALSE(kst::outside::BridgeDriverInstalled(bridge))
        << "case " << c.number << ": the installed monitor did not run";
  }
}

}  // namespace
