// qvfinsta: its options, paths and licence text box in the test's process, and whole runs of the
// program in a fresh machine with the stand-in engine: the engine's calls in order, the licence
// accepted and rejected through the scripted user, Esc and the missing close box, the bound on
// the licence text, and a missing engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "dialogs/dialogs_internal.h"
#include "qvfinst.h"
#include "qvfinsta.h"
#include "qvfinsta_resource.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

std::vector<std::string> JournalLines(const FreshMachine& machine, const std::string& kind) {
  return machine.JournalLines(kind);
}

// The engine's calls as "Name" or "Name key=value" for the members asked for.
std::string Member(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "<none>";
  size_t start = at + key.size();
  if (line[start] == '"') {
    std::string value;
    for (size_t i = start + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return value;
  }
  size_t end = line.find_first_of(",}", start);
  return line.substr(start, end - start);
}

std::vector<std::string> EngineCalls(const FreshMachine& machine) {
  std::vector<std::string> calls;
  for (const std::string& line : JournalLines(machine, "qvfinst")) {
    const std::string call = Member(line, "call");
    std::string shown = call;
    if (call == "SetProcessString") shown += " " + Member(line, "name") + "=" + Member(line, "value");
    if (call == "GetProcessString") shown += " " + Member(line, "name");
    if (call == "InitProcess") shown += " mode=" + Member(line, "mode");
    if (call == "Process") shown += " " + Member(line, "script") + " text=" + Member(line, "text");
    if (call == "license-answer") shown += " " + Member(line, "answer") + " " + Member(line, "license");
    if (call == "Process-end") shown += " " + Member(line, "result");
    if (call == "DeInitProcess") shown += " unfinished=" + Member(line, "unfinished");
    if (call == "OutputToLogFile") shown += " " + Member(line, "text");
    calls.push_back(shown);
  }
  return calls;
}

// --- Options --------------------------------------------------------------------------------------

TEST(QvfinstaOptions, TakenAfterTheBlanksAreRemoved) {
  struct Case {
    int number;
    std::string line;
    std::string h;
    bool n;
    std::vector<std::string> v;
  };
  const std::string eleven = "-va=1 -vb=2 -vc=3 -vd=4 -ve=5 -vf=6 -vg=7 -vh=8 -vi=9 -vj=10 -vk=11";
  const Case cases[] = {
      {1, "-h setup text -n", "setuptext", true, {}},
      {2, "-vname=a/b", "", false, {"name=a"}},  // "b" is an option of its own, ignored
      {3, "/vdir=C:x/hy", "y", false, {"dir=C:x"}},
      {4, eleven, "", false, {"a=1", "b=2", "c=3", "d=4", "e=5", "f=6", "g=7", "h=8", "i=9", "j=10"}},
      {5, "-ha -hb", "b", false, {}},
      {6, "text -hz", "z", false, {}},
      {7, "-Hx -N -V", "", false, {}},                                      // options are case-sensitive
      {8, "-h" + std::string(300, 'x'), std::string(253, 'x'), false, {}},  // cut to 255 characters
      {9, "--/-", "", false, {}},
      {10, "-h", "", false, {}},
  };
  for (const Case& c : cases) {
    FrontEndOptions options;
    std::memset(&options, 0x5A, sizeof options);
    ParseOptions(c.line.c_str(), &options);
    EXPECT_EQ(options.process_text, c.h) << "case " << c.number;
    EXPECT_EQ(options.skip_strings != FALSE, c.n) << "case " << c.number;
    std::vector<std::string> v(options.variables, options.variables + options.variable_count);
    EXPECT_EQ(v, c.v) << "case " << c.number;
  }
}

// --- Paths ----------------------------------------------------------------------------------------

TEST(QvfinstaPaths, BoundedAndTerminated) {
  struct Case {
    int number;
    std::string start;
    std::string text;
    int count;
    int size;
    std::string expected;
  };
  const Case cases[] = {
      {1, "ab", "cdef", 10, 16, "abcdef"}, {2, "ab", "cdef", 2, 16, "abcd"},   // at most count
      {3, "ab", "cdef", 10, 7, "abcdef"},  {4, "ab", "cdef", 10, 6, "abcde"},  // exact fit, one short
      {5, "ab", "cdef", 10, 3, "ab"},      {6, "", "", 10, 4, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    std::memcpy(buffer, c.start.c_str(), c.start.size() + 1);
    AppendBounded(buffer, c.size, c.text.c_str(), c.count);
    EXPECT_EQ(std::string(buffer), c.expected) << "case " << c.number;
    EXPECT_EQ(buffer[c.size], '#') << "case " << c.number << ": nothing written past the buffer";
  }
  const std::pair<std::string, std::string> folders[] = {{"C:\\INSTALL\\qvfinsta.exe", "C:\\INSTALL\\"},
                                                         {"C:qvfinsta.exe", "C:"},
                                                         {"qvfinsta.exe", ""},
                                                         {"Z:/tmp/a/b.exe", "Z:/tmp/a/"}};
  for (const auto& [path, folder] : folders) {
    char out[QVF_PATH_SIZE];
    BuildPathParts(path.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), folder) << path;
  }
  char folder[QVF_PATH_SIZE] = "C:\\X";
  AddTrailingBackslash(folder, sizeof folder);
  AddTrailingBackslash(folder, sizeof folder);
  EXPECT_STREQ(folder, "C:\\X\\");

  char program[QVF_PATH_SIZE];
  GetModuleFileNameA(nullptr, program, sizeof program);
  char program_folder[QVF_PATH_SIZE];
  BuildPathParts(program, program_folder, sizeof program_folder);
  char path[QVF_PATH_SIZE];
  ModuleSiblingPath("license.txt", path, sizeof path);
  EXPECT_EQ(std::string(path), std::string(program_folder) + "license.txt");
  ModuleSiblingPath(std::string(300, 'n').c_str(), path, sizeof path);
  EXPECT_EQ(std::string(path), std::string(program_folder) + "?") << "a name that does not fit names no file";
}

// --- The licence text box -------------------------------------------------------------------------

TEST(QvfinstaLicenseDialog, TheTextCannotBeTypedInto) {
  FreshMachine machine;
  kst::test::NobodyAnswers nobody;
  SetProcessString("license_file", "no-such-licence.txt");
  SetLicenseContext(GetModuleHandleA(nullptr), "C:\\INSTALL\\master.qvi");
  std::string after_typing = "<not looked at>";
  std::string after_setting;
  kst::dialogs::SetModalObserver([&](HWND dialog) {
    HWND edit = GetDlgItem(dialog, IDC_LICENSE_TEXT);
    for (UINT message : {WM_KEYDOWN, WM_CHAR, WM_KEYUP}) SendMessageA(edit, message, 'x', 0);
    char text[64];
    GetWindowTextA(edit, text, sizeof text);
    after_typing = text;
    SetWindowTextA(edit, "set");
    GetWindowTextA(edit, text, sizeof text);
    after_setting = text;
  });
  const INT_PTR result =
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_LICENSE), nullptr, LicenseDlgProc, 0);
  kst::dialogs::SetModalObserver(nullptr);
  EXPECT_EQ(result, 1) << "nobody presses the default button, \"Accept >\"";
  EXPECT_EQ(after_typing, "") << "a missing licence file leaves the box empty, and typing changes nothing";
  EXPECT_EQ(after_setting, "set") << "other messages reach the edit control";
}

// --- Whole runs -----------------------------------------------------------------------------------

class QvfinstaRun : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = machine_.Host("C:\\INSTALL");
    fs::create_directories(folder_);
    fs::copy_file(KST_QVFINSTA_PROGRAM, folder_ + "/qvfinsta.exe");
    fs::copy_file(KST_KSTWIN_LIBRARY, folder_ + "/" + fs::path(KST_KSTWIN_LIBRARY).filename().string());
    fs::copy_file(KST_QVFINST_LIBRARY, folder_ + "/qvfinst.so");
    Write("master.qvi", "[Process]\nResult=1\n");
    Write("license.txt", "LIZENZVERTRAG\r\nBitte lesen.");
  }
  void Write(const std::string& name, const std::string& content) const {
    FreshMachine::WriteHostFile(folder_ + "/" + name, content);
  }
  void Script(const std::string& text) const { machine_.WriteScript(text); }
  DWORD Run(const std::string& arguments) const {
    std::string command_line = "\"C:\\INSTALL\\qvfinsta.exe\" " + arguments;
    return kst::test::RunMachineProgram(std::move(command_line), 120000);
  }
  std::string Dialog() const {
    const auto dialogs = JournalLines(machine_, "dialog");
    EXPECT_EQ(dialogs.size(), 1u);
    return dialogs.empty() ? "" : dialogs[0];
  }

  FreshMachine machine_;
  std::string folder_;
};

TEST_F(QvfinstaRun, TheLicenceAcceptedLetsTheEngineInstall) {
  Script("dialog id=2816 : press \"Accept >\"\n");
  EXPECT_EQ(Run("-h setup  text"), 0u);
  const std::vector<std::string> expected = {"InitProcessStrings",
                                             "InitProcess mode=1",
                                             "OutputToLogFile -h setup  text",
                                             "SetProcessString reboot_batch=false",
                                             "Process C:\\INSTALL\\master.qvi text=setuptext",
                                             "ProcessExpandString",
                                             "GetProcessString license_file",
                                             "SetProcessString license=accepted",
                                             "license-answer 0 accepted",
                                             "Process-end 1",
                                             "DeInitProcess unfinished=0"};
  EXPECT_EQ(EngineCalls(machine_), expected);
  const std::string dialog = Dialog();
  EXPECT_NE(dialog.find("\"caption\":\"KESTRA T4500X Series Installer\""), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("\"id\":1005,\"class\":\"EDIT\",\"text\":\"LIZENZVERTRAG\\r\\nBitte lesen.\""),
            std::string::npos)
      << dialog;
  EXPECT_NE(dialog.find("\"text\":\"Click \\\"Accept >\\\" to agree to the terms of the license.\""),
            std::string::npos)
      << dialog;
  EXPECT_EQ(FindWindowA("insta", nullptr), nullptr) << "the hidden window is gone with the program";
}

TEST_F(QvfinstaRun, TheLicenceRejectedStopsTheEngine) {
  Script("dialog id=2816 : press Reject\n");
  EXPECT_EQ(Run(""), 0u);
  const auto calls = EngineCalls(machine_);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(calls.end() - 3, calls.end()),
      (std::vector<std::string>{"license-answer 3 rejected", "Process-end 0", "DeInitProcess unfinished=1"}));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetProcessString license=rejected"), calls.end());
}

TEST_F(QvfinstaRun, EscapeDoesNothingAndThereIsNoCloseBox) {
  Script("dialog id=2816 : escape ; close ; press 5502\n");
  EXPECT_EQ(Run(""), 0u);
  const auto calls = EngineCalls(machine_);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "license-answer 0 accepted"), calls.end());
  const auto refused = JournalLines(machine_, "user-refused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("no close box"), std::string::npos) << refused[0];
}

TEST_F(QvfinstaRun, OptionsReachTheEngine) {
  Write("master.qvi", "[Process]\nResult=0\nLicense=never\n");
  EXPECT_EQ(Run("-n -h setup text -vuser=anna -vnovalue -vdir=C:x/y -v=empty -vpair=a=b"), 0u);
  const std::vector<std::string> expected = {
      "InitProcess mode=1",
      "OutputToLogFile -n -h setup text -vuser=anna -vnovalue -vdir=C:x/y -v=empty -vpair=a=b",
      "SetProcessString user=anna",
      "SetProcessString dir=C:x",
      "SetProcessString pair=a",
      "SetProcessString reboot_batch=false",
      "Process C:\\INSTALL\\master.qvi text=setuptext",
      "Process-end 0",
      "DeInitProcess unfinished=1"};
  EXPECT_EQ(EngineCalls(machine_), expected)
      << "no InitProcessStrings; \"novalue\" and \"=empty\" are skipped";
  EXPECT_TRUE(JournalLines(machine_, "dialog").empty());
}

TEST_F(QvfinstaRun, TheEnginesLicenceFileAndAMissingOne) {
  Write("master.qvi", "[Strings]\nlicense_file=agree.txt\nproduct=T-Serie\n[Process]\nOnReject=continue\n");
  Write("agree.txt", "AGREE");
  Script("dialog id=2816 once : press Reject\ndialog id=2816 : press Accept\n");
  EXPECT_EQ(Run("-n"), 0u);
  std::string dialog = Dialog();
  EXPECT_NE(dialog.find("\"caption\":\"KESTRA T-Serie Installer\""), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("\"text\":\"AGREE\""), std::string::npos) << dialog;
  auto calls = EngineCalls(machine_);
  EXPECT_EQ(
      std::vector<std::string>(calls.end() - 3, calls.end()),
      (std::vector<std::string>{"license-answer 3 rejected", "Process-end 1", "DeInitProcess unfinished=0"}))
      << "the engine's script goes on after a rejection";

  fs::remove(machine_.Root() + "/journal.jsonl");
  Write("master.qvi", "[Strings]\nlicense_file=missing.txt\n");
  EXPECT_EQ(Run(""), 0u);
  dialog = Dialog();
  EXPECT_NE(dialog.find("\"id\":1005,\"class\":\"EDIT\",\"text\":\"\""), std::string::npos) << dialog;
  calls = EngineCalls(machine_);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "license-answer 0 accepted"), calls.end());
}

TEST_F(QvfinstaRun, TheLicenceTextIsReadUpToItsBoundAndSaysWhenItWasCut) {
  const std::string note =
      "\\r\\n\\r\\n[The license text is longer than 1 MB and was cut here; the rest is not shown.]";
  const struct {
    int number;
    size_t extra;  // bytes beyond the bound
  } cases[] = {{1, 0}, {2, 1}, {3, 4}};
  for (const auto& c : cases) {
    fs::remove(machine_.Root() + "/journal.jsonl");
    std::string text(QVF_LICENSE_LIMIT - 1, 'a');
    text += "Z";
    Write("license.txt", text + std::string("TAIL").substr(0, c.extra));
    Script("dialog id=2816 : press Accept\n");
    EXPECT_EQ(Run(""), 0u) << "case " << c.number;
    const std::string dialog = Dialog();
    const bool cut = c.extra > 0;
    EXPECT_NE(dialog.find(cut ? "aaaaZ" + note + "\"" : "aaaaZ\""), std::string::npos) << "case " << c.number;
    EXPECT_EQ(dialog.find("ZT"), std::string::npos) << "case " << c.number;
    EXPECT_EQ(dialog.find("was cut here") != std::string::npos, cut) << "case " << c.number;
  }
}

TEST_F(QvfinstaRun, WithoutTheEngineBesideItTheProgramDoesNotStart) {
  fs::remove(folder_ + "/qvfinst.so");
  // The layer's processes keep the low 8 bits of the exit code (STATUS_DLL_NOT_FOUND, 0xC0000135).
  EXPECT_EQ(Run("") & 0xFF, 0x35u);
  EXPECT_TRUE(JournalLines(machine_, "qvfinst").empty());
  const auto boxes = JournalLines(machine_, "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("QVFINST.DLL"), std::string::npos) << boxes[0];
}

}  // namespace
