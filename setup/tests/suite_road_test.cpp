// The whole suite's road on a fresh machine: installed as the setup would install it, then
// removed by suitewipe answered with its Uninstall and Restart buttons. Afterwards the machine's
// registry and files equal the fresh machine's but for what the removal leaves behind on purpose.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "machine/journal.h"
#include "machine/paths.h"
#include "setup_engine.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

void RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(kst::tool::Run(arguments, out, err), 0) << err.str();
}

// The registry as key -> its value lines, from the machine tool's export.
std::map<std::string, std::set<std::string>> Registry(const FreshMachine& machine) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(kst::tool::Run({"export", machine.Root()}, out, err), 0) << err.str();
  std::map<std::string, std::set<std::string>> keys;
  std::istringstream lines(out.str());
  std::string key;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "REGEDIT4") continue;
    if (line.front() == '[') {
      key = line;
      keys[key];
    } else {
      keys[key].insert(line);
    }
  }
  return keys;
}

// Every file and folder below the folder drive (paths below it, folders with a trailing slash).
std::set<std::string> Files(const fs::path& drive) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    const std::string path = fs::relative(entry.path(), drive).string();
    files.insert(entry.is_directory() ? path + "/" : path);
  }
  return files;
}

// Whether two host files hold the same bytes, compared piece by piece.
// NOTE: never whole files in memory: a sanitized build's platform library is some 56 MB and the
// machine holds several copies of it. Read whole, before and after, they grew this program until
// qemu-i386, which places mappings downwards from 0x40000000, wrapped to the top of the 4 GB
// space; AddressSanitizer takes that for the kernel's (its memory ends at 0xbfffffff there) and
// its allocator stopped in its own check (AddrIsInMem) on a 64 MB string buffer.
bool SameContent(const fs::path& first, const fs::path& second) {
  if (fs::file_size(first) != fs::file_size(second)) return false;
  std::ifstream first_in(first, std::ios::binary);
  std::ifstream second_in(second, std::ios::binary);
  std::vector<char> first_piece(1 << 16);
  std::vector<char> second_piece(first_piece.size());
  while (first_in && second_in) {
    first_in.read(first_piece.data(), static_cast<std::streamsize>(first_piece.size()));
    second_in.read(second_piece.data(), static_cast<std::streamsize>(second_piece.size()));
    if (first_in.gcount() != second_in.gcount() ||
        !std::equal(first_piece.begin(), first_piece.begin() + first_in.gcount(), second_piece.begin()))
      return false;
  }
  return first_in.eof() && second_in.eof();
}

// win.ini without the sections named.
std::string WithoutSections(const std::string& text, const std::set<std::string>& sections) {
  std::istringstream lines(text);
  std::string out;
  bool skipping = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') {
      std::string name = line.substr(1, line.find(']') - 1);
      skipping = sections.count(name) > 0;
    }
    if (!skipping) out += line + "\n";
  }
  return out;
}

std::vector<std::string> JournalOf(const FreshMachine& machine, const std::string& kind) {
  return machine.JournalLines(kind);
}

// Whether the bridge monitor the setup started still runs (its registered window).
bool RunningMonitor() {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tenmark\\USB", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD handle = 0;
  DWORD size = sizeof handle;
  const LONG read =
      RegQueryValueExA(key, "LPMONH02.EXE", NULL, NULL, reinterpret_cast<BYTE*>(&handle), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && IsWindow(reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle)));
}

// Makes machine a Windows 98 machine as the suite finds one.
void PrepareWindows98(FreshMachine& machine) {
  // A Windows 98 machine as the machine tool makes one (colour management, image drawing) with
  // the setup engine, whose uninstallers stay in the Windows folder.
  RunTool({"colour", machine.Root(), "on"});
  RunTool({"imaging", machine.Root(), "on"});
  ASSERT_EQ(kst::outside::InstallSetupEngine(KST_SETUP_ENGINE_UNINSTALLER, KST_KSTWIN_LIBRARY), "");
  // The platform library every program of the machine needs beside it, in the system folder too.
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  fs::copy_file(KST_KSTWIN_LIBRARY,
                machine.Host(std::string(system) + "\\" + fs::path(KST_KSTWIN_LIBRARY).filename().string()));
  // What a Windows 98 machine has from its own setup and first logon, which the fresh machine of
  // the tests leaves out: the keys and sections the suite's programs write into, and Inf\Other.
  for (const char* path : {"Enum\\Root", "System\\CurrentControlSet\\control\\SessionManager\\Known16DLLs",
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM"}) {
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  for (const char* path :
       {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Printers",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\&Programs"}) {
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  CreateDirectoryA("C:\\WINDOWS\\INF", NULL);
  CreateDirectoryA("C:\\WINDOWS\\INF\\Other", NULL);
  FreshMachine::WriteHostFile(machine.Host("C:\\WINDOWS\\WIN.INI"), "[devices]\r\n[PrinterPorts]\r\n");
}

// The suite's setup with the programs of this build.
kst::outside::SuiteSetup BuiltSuite() {
  kst::outside::SuiteSetup setup;
  setup.drvremove_program = KST_DRVREMOVE_PROGRAM;
  setup.drvplace_program = KST_DRVPLACE_PROGRAM;
  setup.monitor_program = KST_MONITOR_PROGRAM;
  setup.suitewipe_program = KST_SUITEWIPE_PROGRAM;
  setup.platform_library = KST_KSTWIN_LIBRARY;
  setup.printer_files = KST_OUTSIDE_PRINTER_FILES;
  return setup;
}

// Runs suitewipe as a user answers it (Uninstall, then Restart); returns its command line.
std::string RunSuitewipe(const FreshMachine& machine) {
  machine.WriteScript(
      "dialog id=106 : wait 240000\n"
      "dialog id=102 : press 1\n"
      "dialog id=108 : press 1\n");
  // suitewipe runs from the installation medium, outside drive C:.
  std::string command = "\"" + kst::ToWindowsPath(KST_SUITEWIPE_PROGRAM) + "\"";
  kst::test::FinishMachineProgram(kst::test::StartMachineProgram(command), 280000);
  return command;
}

// The spooler's printers as name -> port, and the names of those whose driver is gone.
std::map<std::string, std::string> Printers(std::vector<std::string>* without_driver) {
  DWORD needed = 0;
  DWORD returned = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed + 1);
  std::map<std::string, std::string> printers;
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, buffer.data(), needed, &needed, &returned)) return printers;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    printers[info[i].pPrinterName] = info[i].pPortName;
    const std::string driver_key =
        std::string("System\\CurrentControlSet\\control\\Print\\Environments\\Windows 4.0\\Drivers\\") +
        info[i].pDriverName;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, driver_key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
    } else {
      without_driver->push_back(info[i].pPrinterName);
    }
  }
  return printers;
}

TEST(SuiteRoad, InstallAndUninstallLeaveAFreshMachineButForWhatTheRemovalKeeps) {
  kst::test::NobodyAnswers nobody;
  FreshMachine machine;
  PrepareWindows98(machine);
  if (HasFatalFailure()) return;
  const auto registry_before = Registry(machine);
  // The fresh machine's drive C: as it was, kept aside in the machine's folder.
  const fs::path drive = machine.Root() + "/drive_c";
  const fs::path drive_before = machine.Root() + "/drive_c.before";
  fs::copy(drive, drive_before, fs::copy_options::recursive);

  const kst::outside::SuiteSetup setup = BuiltSuite();
  ASSERT_EQ(kst::outside::InstallSuite(setup), "");
  HANDLE printer = NULL;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("KESTRA T4500X Series"), &printer, NULL));
  ClosePrinter(printer);
  const std::string command = RunSuitewipe(machine);

  // The three programs in turn, then the restart.
  std::vector<std::string> started;
  for (const std::string& line : JournalOf(machine, "process-start")) {
    const size_t at = line.find("\"command_line\":") + 15;
    started.push_back(line.substr(at, line.find(",\"program\"", at) - at));
  }
  const std::string root = setup.root_dir;
  const std::vector<std::string> expected_tail = {
      kst::JsonString(command), kst::JsonString("\"" + root + "\\drvremove.exe\""),
      kst::JsonString("\"" + root + "\\lpmonh02.exe\" /UNINST /SILENT"),
      kst::JsonString("ISUN0407.EXE -y -f\"" + root + "\\kstuninst.isu\" -c\"" + root +
                      "\\register\\uninst32.dll\"")};
  ASSERT_GE(started.size(), expected_tail.size());
  EXPECT_EQ(std::vector<std::string>(started.end() - static_cast<long>(expected_tail.size()), started.end()),
            expected_tail);
  EXPECT_EQ(JournalOf(machine, "reboot").size(), 1u);
  EXPECT_TRUE(JournalOf(machine, "box").empty());
  for (const std::string& line : JournalOf(machine, "answer"))
    EXPECT_NE(line.find("\"unanswered\":false"), std::string::npos) << line;
  // Windows starts again: what was in use is deleted now.
  for (int i = 0; i < 100 && RunningMonitor(); ++i) Sleep(100);
  RunTool({"restart", machine.Root()});

  // The registry: the installation folder's key stays, and the printer's colour association key,
  // emptied (the profile is only disassociated). Under HKEY_CLASSES_ROOT the uninstall entry goes,
  // and with RegDeleteKeyA only the entry: the keys the setup made above it stay, empty.
  const auto registry_after = Registry(machine);
  std::vector<std::string> added, removed;
  for (const auto& [key, values] : registry_after) {
    const auto before = registry_before.find(key);
    if (before == registry_before.end()) {
      added.push_back(key);
    } else if (before->second != values) {
      added.push_back(key + " (values)");
    }
  }
  for (const auto& [key, values] : registry_before)
    if (!registry_after.count(key)) removed.push_back(key);
  const std::set<std::string> kept_keys = {
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Software\\Microsoft\\Windows]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Software\\Microsoft]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Software]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\Associations\\KESTRA T4500X "
      "Series]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\Associations]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\KST]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\KST\\02]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\KST\\02\\T4500X]",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\KST\\02\\T4500X\\Env]"};
  EXPECT_EQ(std::set<std::string>(added.begin(), added.end()), kept_keys);
  EXPECT_EQ(registry_after.at("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvane\\KST\\02\\T4500X\\Env]"),
            std::set<std::string>{"\"RootDir\"=\"C:\\\\Programme\\\\KESTRA\\\\T4500X\""});
  EXPECT_TRUE(removed.empty()) << removed.front();

  // The files: the port monitor's file, the colour profile and win.ini's port sections stay.
  const auto files_before = Files(drive_before);
  const auto files_after = Files(drive);
  std::vector<std::string> added_files, removed_files, changed_files;
  for (const std::string& path : files_after) {
    if (!files_before.count(path))
      added_files.push_back(path);
    else if (path.back() != '/' && !SameContent(drive_before / path, drive / path))
      changed_files.push_back(path);
  }
  for (const std::string& path : files_before)
    if (!files_after.count(path)) removed_files.push_back(path);
  EXPECT_EQ(added_files,
            (std::vector<std::string>{"WINDOWS/SYSTEM/COLOR/qvjotw.icm", "WINDOWS/SYSTEM/KSTlmn02.ini"}));
  EXPECT_TRUE(removed_files.empty()) << removed_files.front();
  EXPECT_EQ(changed_files, std::vector<std::string>{"WINDOWS/WIN.INI"});
  const std::string win_ini = FreshMachine::ReadHostFile((drive / "WINDOWS/WIN.INI").string());
  EXPECT_EQ(WithoutSections(win_ini, {"KSTECP02,LPT1", "KSTECP02,KESTRA T4500X Series,LPT1"}),
            FreshMachine::ReadHostFile((drive_before / "WINDOWS/WIN.INI").string()));
  EXPECT_NE(win_ini.find("[KSTECP02,KESTRA T4500X Series,LPT1]"), std::string::npos);
  std::vector<std::string> without_driver;
  EXPECT_TRUE(Printers(&without_driver).empty());
}

TEST(SuiteRoad, ACopyOfThePrinterOnABridgeKeepsItsDriverThroughTheRemoval) {
  kst::test::NobodyAnswers nobody;
  FreshMachine machine;
  PrepareWindows98(machine);
  if (HasFatalFailure()) return;
  ASSERT_EQ(kst::outside::InstallSuite(BuiltSuite()), "");
  // A bridge with the printer: the running monitor adds a copy of the printer on its port. The
  // bridge is unplugged again before the removal, as its cable prompt asks.
  RunTool({"plug", machine.Root(), "--text", "KESTRA T4500X Series"});
  std::vector<std::string> without_driver;
  for (int i = 0; i < 1200 && !Printers(&without_driver).count("KESTRA T4500X Series (2)"); ++i) Sleep(100);
  ASSERT_EQ(Printers(&without_driver).count("KESTRA T4500X Series (2)"), 1u);
  RunTool({"unplug", machine.Root()});

  RunSuitewipe(machine);
  for (int i = 0; i < 100 && RunningMonitor(); ++i) Sleep(100);
  RunTool({"restart", machine.Root()});

  // The copy stays, moved off the bridge's port, and the spooler still has the driver it uses.
  without_driver.clear();
  EXPECT_EQ(Printers(&without_driver),
            (std::map<std::string, std::string>{{"KESTRA T4500X Series (2)", "LPT1:"}}));
  EXPECT_TRUE(without_driver.empty()) << without_driver.front();
}

}  // namespace
