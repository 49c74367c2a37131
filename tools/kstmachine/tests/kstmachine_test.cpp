// The machine tool: a fresh machine has what a Windows 98 machine has that the set reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "commands.h"
#include "devices/devices_internal.h"
#include "kstmachine_test_support.h"
#include "kstwin/registry.h"
#include "kstwin/spooler.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "test_machine.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

using kstmachine_test::RunTool;
using kstmachine_test::TemporaryFolder;
using kstmachine_test::ToolResult;

TEST(KstMachineInit, FreshMachineHasTheWindows98Layout) {
  TemporaryFolder folder;
  const std::string root = folder.Sub("m");
  ToolResult result = RunTool({"init", root});
  ASSERT_EQ(result.status, 0) << result.err;

  const char* expected_folders[] = {
      "drive_c/WINDOWS",
      "drive_c/WINDOWS/SYSTEM",
      "drive_c/WINDOWS/SYSTEM/COLOR",
      "drive_c/WINDOWS/INF",
      "drive_c/WINDOWS/TEMP",
      "drive_c/Program Files",
      "run",
      "devices",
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
  ToolResult result =
      RunTool({"init", root, "--version", "NT4", "--processor", "pentium", "--language", "0x0409"});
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

  // A value in machine.ini that the tool would refuse is said, and replaced by its default.
  std::string ini = kst::test::FreshMachine::ReadHostFile(root + "/machine.ini");
  ini.replace(ini.find("Width=800"), 9, "Width=65536");
  kst::test::FreshMachine::WriteHostFile(root + "/machine.ini", ini);
  result = RunTool({"set", root, "Height=768"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("warning: machine.ini: bad screen width '65536'"), std::string::npos)
      << result.err;
  EXPECT_EQ(kst::ReadMachineConfig(root).screen_width, 800);
  EXPECT_EQ(kst::ReadMachineConfig(root).screen_height, 768);
}

// The screen sizes and languages a machine may be set to; a refused value leaves machine.ini as it
// was and the message says what is taken.
TEST(KstMachineSet, TakesTheValuesAMachineCanHaveAndRefusesOthers) {
  TemporaryFolder folder;
  const std::string root = folder.Sub("m");
  ASSERT_EQ(RunTool({"init", root}).status, 0);
  struct Case {
    int number;
    const char* setting;
    int status;           // 0: taken
    const char* message;  // in the error, when refused
    int width, height;    // the screen afterwards
    LANGID language;      // the language afterwards
  };
  const Case cases[] = {
      // The sizes of a Windows 9x screen: 640 x 480 the smallest (the default is 800 x 600).
      {1, "Height=600", 0, "", 800, 600, 0x0407},
      {2, "Height=480", 0, "", 800, 480, 0x0407},
      {3, "Width=640", 0, "", 640, 480, 0x0407},
      {4, "Width=4096", 0, "", 4096, 480, 0x0407},
      {5, "Height=4096", 0, "", 4096, 4096, 0x0407},
      {6, "Width=800", 0, "", 800, 4096, 0x0407},
      {7, "Height=600", 0, "", 800, 600, 0x0407},
      {8, "Height=479", 2, "bad screen height '479' (480 to 4096 pixels)", 800, 600, 0x0407},
      {9, "Width=639", 2, "bad screen width '639' (640 to 4096 pixels)", 800, 600, 0x0407},
      {10, "Width=4097", 2, "(640 to 4096 pixels)", 800, 600, 0x0407},
      {11, "Height=60x", 2, "bad screen height '60x'", 800, 600, 0x0407},
      {12, "Width=", 2, "bad screen width ''", 800, 600, 0x0407},
      // Languages: a language of code page 1252 with its country.
      {13, "Language=0x0409", 0, "", 800, 600, 0x0409},
      {14, "Language=0x0C0C", 0, "", 800, 600, 0x0C0C},
      {15, "Language=0x0410", 0, "", 800, 600, 0x0410},
      {16, "Language=1031", 0, "", 800, 600, 0x0407},
      {17, "Language=0x9999", 2, "unknown language id '0x9999'", 800, 600, 0x0407},
      {18, "Language=0x0007", 2, "unknown language id", 800, 600, 0x0407},  // German, no country
      {19, "Language=0x0400", 2, "unknown language id", 800, 600, 0x0407},  // the neutral language
      {20, "Language=0x0411", 2, "code page 1252", 800, 600, 0x0407},       // Japanese: code page 932
      {21, "Language=zz", 2, "bad language id", 800, 600, 0x0407},
  };
  for (const Case& c : cases) {
    const std::string before = kst::test::FreshMachine::ReadHostFile(root + "/machine.ini");
    const ToolResult result = RunTool({"set", root, c.setting});
    EXPECT_EQ(result.status, c.status) << "case " << c.number << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << "case " << c.number << ": " << result.err;
    if (c.status != 0) {
      EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(root + "/machine.ini"), before)
          << "case " << c.number << ": nothing written";
    }
    const kst::MachineConfig config = kst::ReadMachineConfig(root);
    EXPECT_EQ(config.screen_width, c.width) << "case " << c.number;
    EXPECT_EQ(config.screen_height, c.height) << "case " << c.number;
    EXPECT_EQ(config.language, c.language) << "case " << c.number;
  }
}

TEST(KstMachineShow, ListsSettingsDriveAndJournal) {
  kst::test::FreshMachine machine;
  kst::Journal("test", "\"detail\":1");
  ToolResult shown = RunTool({"show", machine.Root()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Version=98"), std::string::npos);
  EXPECT_NE(shown.out.find("WINDOWS\\"), std::string::npos);
  EXPECT_NE(shown.out.find("journal: 1 entries"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" keys, "), std::string::npos) << shown.out;
  ToolResult journal = RunTool({"journal", machine.Root()});
  ASSERT_EQ(journal.status, 0);
  EXPECT_NE(journal.out.find("\"kind\":\"test\",\"detail\":1}"), std::string::npos) << journal.out;

  // A journal moved aside (it had grown to its size) is shown and counted before the new one.
  fs::rename(machine.Root() + "/journal.jsonl", machine.Root() + "/journal.jsonl.1");
  kst::Journal("later", "");
  journal = RunTool({"journal", machine.Root()});
  ASSERT_EQ(journal.status, 0);
  const size_t older = journal.out.find("\"kind\":\"test\"");
  EXPECT_NE(older, std::string::npos) << journal.out;
  EXPECT_GT(journal.out.find("\"kind\":\"later\""), older) << journal.out;
  EXPECT_NE(RunTool({"show", machine.Root()}).out.find("journal: 2 entries"), std::string::npos);
}

TEST(KstMachineRegistry, FreshMachineHasTheKeysTheSetReads) {
  kst::test::FreshMachine machine;
  struct Case {
    int number;
    HKEY root;
    const char* key;
    const char* value;     // nullptr: the key alone is checked
    const char* expected;  // REG_SZ content, or nullptr
  };
  const Case cases[] = {
      {1, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
       "C:\\Program Files"},
      {2, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", nullptr, nullptr},
      {3, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", nullptr, nullptr},
      {4, HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Monitors\\Local Port", nullptr,
       nullptr},
      {5, HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Printers", nullptr, nullptr},
      {6, HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Environments\\Windows 4.0\\Drivers",
       nullptr, nullptr},
      {7, HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class", nullptr, nullptr},
      {8, HKEY_LOCAL_MACHINE, "Enum", nullptr, nullptr},
      {9, HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", nullptr,
       nullptr},
      {10, HKEY_USERS, ".DEFAULT\\Control Panel\\International", "Locale", "00000407"},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(c.root, c.key, 0, KEY_READ, &key), ERROR_SUCCESS)
        << "case " << c.number << ": " << c.key;
    if (c.value) {
      char data[MAX_PATH] = {};
      DWORD size = sizeof data;
      DWORD type = 0;
      ASSERT_EQ(RegQueryValueExA(key, c.value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
                ERROR_SUCCESS)
          << "case " << c.number;
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << "case " << c.number;
      EXPECT_STREQ(data, c.expected) << "case " << c.number;
    }
    RegCloseKey(key);
  }
}

TEST(KstMachineRegistry, ExportImportRoundTripAndRefusalOfBadFiles) {
  kst::test::FreshMachine source;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Deep", &key), ERROR_SUCCESS);
  const DWORD number = 0x12345678;
  ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string file = source.Root() + "/export.reg";
  ToolResult exported = RunTool({"export", source.Root(), file});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(file).rfind("REGEDIT4", 0), 0u);

  kst::test::FreshMachine target;
  ToolResult imported = RunTool({"import", target.Root(), file});
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Deep", &key), ERROR_SUCCESS);
  DWORD got = 0;
  DWORD size = sizeof got;
  EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(got, number);
  RegCloseKey(key);

  const std::string bad = target.Root() + "/bad.reg";
  kst::test::FreshMachine::WriteHostFile(
      bad, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\r\n\"x\"=garbage\r\n");
  ToolResult refused = RunTool({"import", target.Root(), bad});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("line"), std::string::npos) << refused.err;
  EXPECT_NE(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", &key), ERROR_SUCCESS) << "nothing was imported";
}

}  // namespace

namespace {

std::vector<std::string> PortsOfCurrentMachine() {
  DWORD needed = 0;
  DWORD returned = 0;
  EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  std::vector<std::string> ports;
  if (!EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &returned)) return ports;
  for (DWORD i = 0; i < returned; ++i)
    ports.emplace_back(reinterpret_cast<PORT_INFO_1A*>(buffer.data())[i].pName);
  return ports;
}

}  // namespace

TEST(KstMachinePort, AddedPortsAreTheSpoolersAndGoAgain) {
  kst::test::FreshMachine machine;
  // A port of another device, as a bridge's driver adds one: port remove leaves it alone.
  HKEY bridge_port = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Enum\\Root\\USBPRINT\\0000", &bridge_port), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(bridge_port, "PORTNAME", 0, REG_SZ, reinterpret_cast<const BYTE*>("LPT4"), 5),
            ERROR_SUCCESS);
  RegCloseKey(bridge_port);
  const struct {
    int number;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> ports;
    const char* message = "";  // in the error
  } steps[] = {
      {1, {"port", "add", machine.Root(), "LPT2:"}, 0, {"LPT1:", "LPT2:", "LPT4:", "FILE:"}},
      {2, {"port", "add", machine.Root(), "lpt3"}, 0, {"LPT1:", "LPT2:", "LPT3:", "LPT4:", "FILE:"}},
      {3,
       {"port", "add", machine.Root(), "LPT2:"},
       0,
       {"LPT1:", "LPT2:", "LPT3:", "LPT4:", "FILE:"}},  // once
      {4, {"port", "add", machine.Root(), "LPT1:"}, 2, {"LPT1:", "LPT2:", "LPT3:", "LPT4:", "FILE:"}},
      {5, {"port", "add", machine.Root(), "LPT2,X"}, 2, {"LPT1:", "LPT2:", "LPT3:", "LPT4:", "FILE:"}},
      {6, {"port", "remove", machine.Root(), "LPT2:"}, 0, {"LPT1:", "LPT3:", "LPT4:", "FILE:"}},
      {7, {"port", "add", machine.Root() + "/none", "LPT2:"}, 1, {"LPT1:", "LPT3:", "LPT4:", "FILE:"}},
      {8,
       {"port", "remove", machine.Root(), "LPT2:"},
       1,
       {"LPT1:", "LPT3:", "LPT4:", "FILE:"},
       "no port LPT2:"},
      {9,
       {"port", "remove", machine.Root(), "LPT5:"},
       1,
       {"LPT1:", "LPT3:", "LPT4:", "FILE:"},
       "no port LPT5:"},
      {10,
       {"port", "remove", machine.Root(), "LPT4:"},
       1,
       {"LPT1:", "LPT3:", "LPT4:", "FILE:"},
       "was not added by 'port add'"},
      {11, {"port", "remove", machine.Root(), "LPT1:"}, 2, {"LPT1:", "LPT3:", "LPT4:", "FILE:"}},
      {12, {"port", "remove", machine.Root(), "lpt3"}, 0, {"LPT1:", "LPT4:", "FILE:"}},
  };
  for (const auto& s : steps) {
    const ToolResult result = RunTool(s.arguments);
    EXPECT_EQ(result.status, s.status) << "step " << s.number << ": " << result.err;
    EXPECT_EQ(result.out.empty(), s.status != 0) << "step " << s.number << ": " << result.out;
    EXPECT_NE(result.err.find(s.message), std::string::npos) << "step " << s.number << ": " << result.err;
    EXPECT_EQ(PortsOfCurrentMachine(), s.ports) << "step " << s.number;
  }
}

TEST(KstMachineColour, InitInstallsColourManagementWhereTheSystemHasIt) {
  TemporaryFolder folder;
  const struct {
    int number;
    const char* version;
    const char* system;
    bool installed;
  } cases[] = {
      {1, "98", "SYSTEM", true},
      {2, "95", "SYSTEM", false},
      {3, "NT4", "SYSTEM32", false},
      {4, "2000", "SYSTEM32", true},
  };
  for (const auto& c : cases) {
    const std::string root = folder.Sub(std::string("m") + c.version);
    ASSERT_EQ(RunTool({"init", root, "--version", c.version}).status, 0) << "case " << c.number;
    const std::string library = root + "/drive_c/WINDOWS/" + c.system + "/mscms.dll";
    EXPECT_EQ(fs::exists(library), c.installed) << "case " << c.number;
  }
  const std::string root = folder.Sub("m95");
  EXPECT_EQ(RunTool({"colour", root, "without", "NoSuchExport"}).status, 2);
  EXPECT_EQ(RunTool({"colour", root, "on"}).status, 0);
  EXPECT_TRUE(fs::exists(root + "/drive_c/WINDOWS/SYSTEM/mscms.dll"));
  EXPECT_EQ(RunTool({"colour", root, "off"}).status, 0);
  EXPECT_FALSE(fs::exists(root + "/drive_c/WINDOWS/SYSTEM/mscms.dll"));
}

// --- Bridges and restarts -------------------------------------------------------------------------

namespace {

std::string MachineString(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char text[256] = "";
  DWORD size = sizeof text;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "<no value>";
}

// The ports of the bridge driver's port devices, as the spooler finds them (PORTNAME).
std::vector<std::string> BridgePorts() {
  std::vector<std::string> ports;
  for (const char* instance : {"0000", "0001", "0002"}) {
    const std::string port =
        MachineString(std::string("Enum\\Root\\*VID_0E45&PID_4500\\") + instance, "PORTNAME");
    if (port.rfind("<", 0) != 0) ports.push_back(port);
  }
  return ports;
}

// An INF as the bridge monitor reads it: sections in order, "key=value" split at the first "="
// and trimmed, every other line skipped; section names without regard to case.
class MonitorInf {
public:
  explicit MonitorInf(const std::string& text) {
    std::istringstream in(text);
    std::string* section = nullptr;
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      const size_t equals = line.find('=');
      if (equals != std::string::npos) {
        if (section)
          entries_[*section].emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
        continue;
      }
      const std::string trimmed = Trim(line);
      if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
        names_.push_back(kst::FoldName(trimmed.substr(1, trimmed.size() - 2)));
        section = &names_.back();
      }
    }
  }
  const std::vector<std::pair<std::string, std::string>>& Section(const std::string& name) {
    return entries_[kst::FoldName(name)];
  }
  std::string Value(const std::string& section, const std::string& key) {
    for (const auto& [k, v] : Section(section)) {
      if (kst::EqualNoCase(k, key)) return v;
    }
    return "<missing>";
  }
  // A "%name%" reference resolved through [Strings], whose values are quoted.
  std::string Resolve(const std::string& text) {
    if (text.size() < 2 || text.front() != '%' || text.back() != '%') return text;
    const std::string value = Value("Strings", text.substr(1, text.size() - 2));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "<unquoted>";
    return value.substr(1, value.size() - 2);
  }

private:
  static std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  }
  std::deque<std::string> names_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> entries_;
};

}  // namespace

TEST(KstMachineBridge, PlugAndUnplugBridgesWithTheirPorts) {
  kst::test::FreshMachine machine;
  std::vector<WPARAM> broadcasts;
  const kst::devices::ChangeBroadcaster previous =
      kst::devices::SetChangeBroadcaster([&](WPARAM event) { broadcasts.push_back(event); });
  const std::string root = machine.Root();
  const struct {
    int number;
    std::vector<std::string> arguments;
    int status;
    std::vector<int> bridges;
    std::vector<std::string> ports;
  } steps[] = {
      {1, {"plug", root}, 0, {1}, {"LPT2"}},
      {2, {"plug", root, "--text", ""}, 0, {1, 2}, {"LPT2", "LPT3"}},
      {3, {"plug", root}, 0, {1, 2, 3}, {"LPT2", "LPT3"}},  // no LPT4: the driver has no port left
      {4, {"unplug", root}, 0, {1, 2}, {"LPT2", "LPT3"}},   // installed port devices stay
      {5, {"unplug", root, "1"}, 0, {2}, {"LPT2", "LPT3"}},
      {6, {"unplug", root, "1"}, 1, {2}, {"LPT2", "LPT3"}},
      {7, {"unplug", root, "x"}, 2, {2}, {"LPT2", "LPT3"}},
      {8, {"plug", root, "--vendor", "0x10000"}, 2, {2}, {"LPT2", "LPT3"}},
      {9, {"plug", root, "--first-lpt", "0"}, 2, {2}, {"LPT2", "LPT3"}},
      {10, {"plug", root, "--text"}, 2, {2}, {"LPT2", "LPT3"}},
      {11, {"plug", root, "--text", std::string(64, 'K')}, 1, {2}, {"LPT2", "LPT3"}},
      {12, {"plug", root + "/none"}, 1, {2}, {"LPT2", "LPT3"}},
      {13, {"plug", root, "--text", "KESTRA T4500X SERIES PRINTER"}, 0, {1, 2}, {"LPT2", "LPT3"}},
  };
  size_t changes = 0;
  for (const auto& s : steps) {
    const ToolResult result = RunTool(s.arguments);
    EXPECT_EQ(result.status, s.status) << "step " << s.number << ": " << result.err;
    EXPECT_EQ(kst::devices::PluggedBridges(), s.bridges) << "step " << s.number;
    EXPECT_EQ(BridgePorts(), s.ports) << "step " << s.number;
    if (s.status == 0) ++changes;
    EXPECT_EQ(broadcasts, std::vector<WPARAM>(changes, 0x0007))
        << "step " << s.number << ": DBT_DEVNODES_CHANGED";
  }
  kst::devices::SetChangeBroadcaster(previous);

  // What the bridge answers is what was plugged.
  HANDLE device =
      CreateFileA("\\\\.\\LpUsb1", GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char text[64] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(device, 0x222648, text, 64, text, 64, &returned, nullptr));
  EXPECT_STREQ(text, "KESTRA T4500X SERIES PRINTER");
  unsigned char descriptor[18] = {};
  EXPECT_TRUE(DeviceIoControl(device, 0x222000, nullptr, 0, descriptor, 18, &returned, nullptr));
  EXPECT_EQ(descriptor[8] | descriptor[9] << 8, 0x0E45);
  EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0x4500);
  CloseHandle(device);
}

// What the bridge's driver installation leaves, read as the bridge monitor reads it.
TEST(KstMachineBridge, DriverInstallationIsWhatTheMonitorReads) {
  kst::test::FreshMachine machine;
  const kst::devices::ChangeBroadcaster previous = kst::devices::SetChangeBroadcaster(nullptr);
  ASSERT_EQ(RunTool({"plug", machine.Root(), "--vendor", "0xABCD", "--product", "0x0E0F"}).status, 0);
  kst::devices::SetChangeBroadcaster(previous);

  const std::string windows = machine.Root() + "/drive_c/WINDOWS";
  for (const char* file :
       {"INF/Other/TenmarkLpUsbH02.inf", "INF/HalvnH02.inf", "INF/HalvnH02.pnf", "SYSTEM/LpUsb.sys",
        "SYSTEM/Halvane.vxd", "SYSTEM/LPMONH02.EXE", "SYSTEM/LPMOIH02.DLL"}) {
    EXPECT_TRUE(fs::is_regular_file(windows + "/" + file)) << file;
  }
  MonitorInf inf(kst::test::FreshMachine::ReadHostFile(windows + "/INF/Other/TenmarkLpUsbH02.inf"));
  EXPECT_EQ(inf.Value("Version", "Class"), "USB");
  EXPECT_EQ(inf.Resolve(inf.Value("Version", "Provider")), "Tenmark");
  bool lists_monitor = false;
  for (const auto& [key, value] : inf.Section("SourceDiskFiles"))
    lists_monitor |= kst::EqualNoCase(key, "lpmonh02.exe");
  EXPECT_TRUE(lists_monitor);
  ASSERT_FALSE(inf.Section("Manufacturer").empty());
  const std::string models = inf.Section("Manufacturer")[0].second;
  ASSERT_FALSE(inf.Section(models).empty()) << models;
  const auto& [description, install] = inf.Section(models)[0];
  EXPECT_EQ(inf.Resolve(description), "KESTRA T4500X Series USB Parallel Bridge");
  std::string hardware_id = install.substr(install.find(',') + 1);
  hardware_id = hardware_id.substr(hardware_id.find_first_not_of(' '));
  hardware_id = hardware_id.substr(0, hardware_id.find("VID_") + 17);
  EXPECT_EQ(hardware_id, "USB\\VID_ABCD&PID_0E0F");
  EXPECT_EQ(inf.Value("SetupPrinterDriver", "Model"), "\"KESTRA T4500X Series\"");
  EXPECT_EQ(inf.Value("SetupPrinterDriver", "Driver"), "\"KESTRA T4500X Series\"");

  const std::string klass = "System\\CurrentControlSet\\Services\\Class\\";
  EXPECT_TRUE(kst::EqualNoCase(MachineString(klass + "USB\\0000", "MatchingDeviceId"), hardware_id));
  EXPECT_TRUE(
      kst::EqualNoCase(MachineString(klass + "Ports\\0000", "MatchingDeviceId"), "*VID_ABCD&PID_0E0F"));
  EXPECT_EQ(MachineString("Enum\\Root\\*VID_ABCD&PID_0E0F\\0000", "PORTNAME"), "LPT2");
  EXPECT_EQ(MachineString("Enum\\USB\\VID_ABCD&PID_0E0F\\0000", "Class"), "USB");
  const std::string known = "System\\CurrentControlSet\\Control\\SessionManager\\Known16DLLs";
  EXPECT_EQ(MachineString(known, "LPMOIH02.DLL"), "LPMOIH02.DLL");
  EXPECT_EQ(MachineString(known, "LPMONH02.EXE"), "LPMONH02.EXE");
  EXPECT_EQ(MachineString("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "LPMONH02.EXE"),
            "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE");

  // Plugging a second bridge installs nothing twice.
  ASSERT_EQ(RunTool({"plug", machine.Root(), "--vendor", "0xABCD", "--product", "0x0E0F"}).status, 0);
  EXPECT_EQ(MachineString(klass + "USB\\0001", "MatchingDeviceId"), "<no key>");
  EXPECT_EQ(MachineString(klass + "Ports\\0001", "PortInstance"), "0001");
  EXPECT_EQ(MachineString("Enum\\Root\\*VID_ABCD&PID_0E0F\\0001", "PORTNAME"), "LPT3");
}

// Windows installs a bridge's driver when it first sees the bridge: a changed INF stays through
// later plugs, until the bridge's device entry is gone (as the monitor's uninstall leaves it).
TEST(KstMachineBridge, TheBridgeDriverIsInstalledOnlyWhenTheBridgeIsNew) {
  kst::test::FreshMachine machine;
  const kst::devices::ChangeBroadcaster previous = kst::devices::SetChangeBroadcaster(nullptr);
  const std::string inf = machine.Root() + "/drive_c/WINDOWS/INF/Other/TenmarkLpUsbH02.inf";
  const std::string changed = "[Version]\r\nClass=USB\r\nProvider=%Provider%\r\n; changed by hand\r\n";
  struct Step {
    int number;
    bool change_inf;       // write the changed INF first
    bool forget_device;    // delete Enum\USB\<vendor/product> first
    bool changed_remains;  // after the plug
  } const steps[] = {
      {1, false, false, false},
      {2, true, false, true},  // a second plug of the same bridge
      {3, false, false, true},
      {4, false, true, false},  // a bridge the machine does not know: installed again
  };
  for (const Step& step : steps) {
    if (step.change_inf) kst::test::FreshMachine::WriteHostFile(inf, changed);
    if (step.forget_device) {
      ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\USB\\VID_0E45&PID_4500"), 0u);
    }
    const ToolResult result = RunTool({"plug", machine.Root()});
    ASSERT_EQ(result.status, 0) << "step " << step.number << ": " << result.err;
    EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(inf) == changed, step.changed_remains)
        << "step " << step.number;
    EXPECT_NE(MachineString("Enum\\USB\\VID_0E45&PID_4500\\0000", "Driver"), "<no key>")
        << "step " << step.number;
    ASSERT_EQ(RunTool({"unplug", machine.Root()}).status, 0) << "step " << step.number;
  }
  kst::devices::SetChangeBroadcaster(previous);
}

TEST(KstMachineRestart, AppliesThePendingRenamesOnce) {
  kst::test::FreshMachine machine;
  const std::string windows = machine.Root() + "/drive_c/WINDOWS";
  kst::test::FreshMachine::WriteHostFile(windows + "/SYSTEM/LPMONH02.EXE", "monitor");
  kst::test::FreshMachine::WriteHostFile(windows + "/WinInit.ini",
                                         "[Rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n\r\n");
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  ToolResult result = RunTool({"restart", machine.Root()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("NUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE: deleted"), std::string::npos)
      << result.out;
  EXPECT_FALSE(fs::exists(windows + "/SYSTEM/LPMONH02.EXE"));
  EXPECT_FALSE(fs::exists(windows + "/WinInit.ini"));
  const std::string journal = machine.Journal();
  const size_t reboot = journal.find("\"kind\":\"reboot\"");
  const size_t boot = journal.find("\"kind\":\"boot\"");
  const size_t applied = journal.find("\"kind\":\"wininit\"");
  ASSERT_NE(reboot, std::string::npos);
  EXPECT_TRUE(reboot < boot && boot < applied) << journal;

  result = RunTool({"restart", machine.Root()});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("(0 pending renames)"), std::string::npos) << result.out;
  EXPECT_EQ(RunTool({"restart"}).status, 2);
  EXPECT_EQ(RunTool({"restart", machine.Root() + "/none"}).status, 1);
}
