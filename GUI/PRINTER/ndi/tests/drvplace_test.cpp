// drvplace: the port of its command line, the settings it writes, its spooler registrations, the
// colour profile, and whole runs of the program on a fresh machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "commands.h"
#include "drvplace.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

constexpr char kPortSection[] = "LPT2,KESTRA T4500X Series";
constexpr char kDataFile[] = "C:\\WINDOWS\\KSTJWC02.INI";
constexpr char kMapFile[] = "C:\\WINDOWS\\KSTCSS02.INI";
constexpr char kModelIndexFile[] = "C:\\WINDOWS\\qvc.ini";
constexpr char kMonitorFile[] = "C:\\WINDOWS\\SYSTEM\\KSTlmn02.ini";

kst::MachineConfig MachineOf(kst::SystemVersion version) {
  kst::MachineConfig config;
  config.version = version;
  return config;
}

std::string Profile(const char* section, const char* key, const char* file) {
  char value[512];
  GetPrivateProfileStringA(section, key, "<missing>", value, sizeof value, file);
  return value;
}

// The key names of a section, in file order.
std::vector<std::string> KeysOf(const char* section, const char* file) {
  std::vector<char> buffer(32768);
  const DWORD length = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), buffer.size(), file);
  std::vector<std::string> keys;
  for (DWORD at = 0; at < length && buffer[at] != '\0';
       at += static_cast<DWORD>(std::strlen(&buffer[at]) + 1)) {
    keys.emplace_back(&buffer[at]);
  }
  return keys;
}

size_t EntryCount(const char* file) {
  std::vector<char> sections(32768);
  const DWORD length = GetPrivateProfileSectionNamesA(sections.data(), sections.size(), file);
  size_t count = 0;
  for (DWORD at = 0; at < length && sections[at] != '\0';
       at += static_cast<DWORD>(std::strlen(&sections[at]) + 1)) {
    count += KeysOf(&sections[at], file).size();
  }
  return count;
}

// The texts drvplace gave its trace hook (the machine journal's debug lines).
std::vector<std::string> ReportedErrors(const FreshMachine& machine) {
  std::vector<std::string> texts;
  for (const std::string& line : machine.JournalLines("debug")) {
    const size_t at = line.find("\"kind\":\"debug\",\"text\":\"drvplace: ");
    if (at == std::string::npos) continue;
    const size_t start = line.find("drvplace: ", at) + 10;
    texts.push_back(line.substr(start, line.find("\\n", start) - start));
  }
  return texts;
}

size_t JournalCount(const FreshMachine& machine, const std::string& text) {
  const std::string journal = machine.Journal();
  size_t count = 0;
  for (size_t at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1)) ++count;
  return count;
}

int RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = kst::tool::Run(arguments, out, err);
  EXPECT_EQ(status, 0) << err.str();
  return status;
}

// Puts the printer's own files where the installation puts them before it starts drvplace: the
// monitor in the system folder, the driver in the printer-driver directory, the profile in the
// colour folder (Windows 9x).
void PlacePrinterFiles(const FreshMachine& machine, bool with_monitor = true) {
  const std::string outside = KST_OUTSIDE_PRINTER_FILES;
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  char drivers[MAX_PATH];
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(drivers),
                                         sizeof drivers, &needed));
  if (with_monitor)
    fs::copy_file(outside + "/KSTLMN02.dll", machine.Host(std::string(system) + "\\KSTLMN02.dll"));
  fs::copy_file(outside + "/KSTJWC02.DRV", machine.Host(std::string(drivers) + "\\KSTJWC02.DRV"));
  const std::string colour = std::string(system) + "\\COLOR";
  if (fs::is_directory(machine.Host(colour))) {
    fs::copy_file(outside + "/qvjotw.icm", machine.Host(colour + "\\qvjotw.icm"));
  }
}

// A fresh Windows 98 machine with colour management, the port LPT2: and the printer's files.
struct InstallMachine {
  explicit InstallMachine(kst::SystemVersion version = kst::SystemVersion::Windows98,
                          bool with_monitor = true)
      : machine(MachineOf(version)) {
    RunTool({"port", "add", machine.Root(), "LPT2:"});
    RunTool({"colour", machine.Root(), "on"});
    PlacePrinterFiles(machine, with_monitor);
  }
  FreshMachine machine;
};

// Runs the built program, copied into the machine as the installation would have it, as a process.
DWORD RunProgram(const FreshMachine& machine, const std::string& arguments) {
  const std::string folder = machine.Host("C:\\KSTSETUP");
  fs::create_directories(folder);
  fs::copy_file(KST_DRVPLACE_PROGRAM, folder + "/drvplace.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(KST_KSTWIN_LIBRARY, folder + "/" + fs::path(KST_KSTWIN_LIBRARY).filename().string(),
                fs::copy_options::overwrite_existing);
  std::string command_line = "\"C:\\KSTSETUP\\drvplace.exe\" " + arguments;
  return kst::test::RunMachineProgram(std::move(command_line), 100000);
}

std::map<std::string, std::string> WrittenFiles(const FreshMachine& machine) {
  std::map<std::string, std::string> files;
  for (const char* file : {kDataFile, kMapFile, kModelIndexFile, kMonitorFile, "C:\\WINDOWS\\WIN.INI"}) {
    files[file] = FreshMachine::ReadHostFile(machine.Host(file));
  }
  return files;
}

// --- The port of the command line -------------------------------------------------------------

TEST(DrvplacePort, TakenFromTheWOption) {
  const std::string long_port(300, 'P');
  struct Case {
    int number;
    std::string command_line;
    std::string port;
  } cases[] = {
      {1, "", "LPT1"},
      {2, "/W \"LPT2\"", "LPT2"},
      {3, "/W LPT2", "LPT2"},
      {4, "/w LPT3", "LPT3"},
      {5, "/W LPT2:/D", "LPT2"},
      {6, "/D /W LPT2", "LPT2"},
      {7, "/W \t \"LPT2", "LPT2"},  // no closing quote: to the end
      {8, "/W", "LPT1"},
      {9, "/W \"   \"", "LPT1"},        // blanks only
      {10, "/w LPT3 /W LPT2", "LPT2"},  // "/W" is searched first
      {11, "/WLPT2 /D", "LPT2"},        // no blank needed; trailing blanks go
      {12, "/D", "LPT1"},
      {13, "/W \"LPT 2\" /D", "LPT 2"},
      {14, "/W " + long_port, std::string(259, 'P')},  // at most 259 characters
  };
  for (const Case& c : cases) {
    char port[KST_PORT_SIZE];
    std::memset(port, 0x5a, sizeof port);
    ParsePort(c.command_line.c_str(), port);
    EXPECT_EQ(std::string(port), c.port) << "case " << c.number << ": " << c.command_line;
  }
}

TEST(DrvplacePort, OnlyPortsThatWouldBreakTheSettingsOrTheSpoolerAreRefused) {
  struct Case {
    int number;
    std::string port;
    BOOL usable;
  } cases[] = {
      {1, "LPT2", TRUE},
      {2, "\\\\server\\printer", TRUE},  // a network port
      {3, "LPT[2", TRUE},                // "[" inside a section name is read back whole
      {4, "LPT 2", TRUE},
      {5, std::string(172, 'P'), TRUE},
      {6, std::string(259, 'P'), TRUE},  // the longest port the command line gives
      {7, "LPT,2", FALSE},               // a comma splits the spooler's port lists
      {8, "LPT]2", FALSE},               // "]" ends an INI section name
      {9, "LPT\x01", FALSE},             // control characters break INI lines
      {10, "LPT\t2", FALSE},
      {11, "LPT\x7f", FALSE},
      {12, " LPT2", FALSE},  // a leading blank is lost where the port starts a section name
      {13, "", FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsablePort(c.port.c_str()), c.usable) << "case " << c.number << ": " << c.port;
  }
}

TEST(DrvplacePort, ARefusedPortWritesNothingAndEndsWithAnError) {
  for (const char* command_line : {"/W \"LP,T2\"", "/W \"LPT]2\"", "/W \" LPT2\""}) {
    InstallMachine setup;
    const auto before = WrittenFiles(setup.machine);
    EXPECT_EQ(RunInstallation(command_line), KST_EXIT_PORT_REFUSED) << command_line;
    EXPECT_EQ(WrittenFiles(setup.machine), before) << command_line;
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>(KST_MODEL_NAME), &printer, nullptr)) << command_line;
    EXPECT_EQ(ReportedErrors(setup.machine), std::vector<std::string>{"PortName failed, error 87"})
        << command_line;
  }
  // The program's own exit code says so too.
  InstallMachine setup;
  EXPECT_EQ(RunProgram(setup.machine, "/W \"LP,T2\""), static_cast<DWORD>(KST_EXIT_PORT_REFUSED));
}

TEST(DrvplacePort, UnusualPortsGetThePrinterAndTheirSettings) {
  // Ports the machine knows as devices of its own (a PORTNAME, as Windows 9x keeps its ports).
  const struct {
    int number;
    std::string port;
  } cases[] = {
      {1, "\\\\server\\printer"},
      {2, "LPT[2"},
      {3, std::string(259, 'P')},
  };
  for (const auto& c : cases) {
    InstallMachine setup;
    HKEY device = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\PORTS\\0000", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &device, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(device, "PORTNAME", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.port.c_str()),
                   static_cast<DWORD>(c.port.size() + 1));
    RegCloseKey(device);

    EXPECT_EQ(RunInstallation(("/W \"" + c.port + "\"").c_str()), 0) << "case " << c.number;
    EXPECT_TRUE(ReportedErrors(setup.machine).empty()) << "case " << c.number;
    const std::string section = c.port + ",KESTRA T4500X Series";
    EXPECT_EQ(Profile(section.c_str(), "CustomWidth", kDataFile), "f609") << "case " << c.number;
    EXPECT_EQ(Profile(("DefMap;" + section).c_str(), "PERS0", kMapFile), "C:\\WINDOWS\\KSTJWC02.ini")
        << "case " << c.number;
    EXPECT_EQ(Profile("KST02", "curprinter", kDataFile), "KESTRA T4500X Series," + c.port)
        << "case " << c.number;
    char mode[16] = "";
    GetProfileStringA(("KSTECP02," + c.port).c_str(), "DefaultInputMode", "<missing>", mode, sizeof mode);
    EXPECT_STREQ(mode, "4") << "case " << c.number;
    GetProfileStringA(("KSTECP02,KESTRA T4500X Series," + c.port).c_str(), "DefaultOutputMode", "<missing>",
                      mode, sizeof mode);
    EXPECT_STREQ(mode, "6") << "case " << c.number;
    EXPECT_EQ(Profile("LPT1,KESTRA T4500X Series", "CustomWidth", kDataFile), "<missing>")
        << "case " << c.number;

    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(KST_MODEL_NAME), &printer, nullptr)) << "case " << c.number;
    DWORD needed = 0;
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed)) << "case " << c.number;
    EXPECT_EQ(std::string(reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())->pPortName), c.port + ":")
        << "case " << c.number;
    ClosePrinter(printer);
  }
}

// --- The system class ---------------------------------------------------------------------------

TEST(DrvplaceOsClass, FollowsTheSystemVersion) {
  const struct {
    int number;
    kst::SystemVersion version;
    int os_class;
  } cases[] = {
      {1, kst::SystemVersion::Windows95, 2},
      {2, kst::SystemVersion::Windows98, 3},
      {3, kst::SystemVersion::WindowsNT4, 0},
      {4, kst::SystemVersion::Windows2000, 1},
  };
  for (const auto& c : cases) {
    FreshMachine machine(MachineOf(c.version));
    OsClass = -1;
    EXPECT_EQ(DetectOsClass(), 1) << "case " << c.number;
    EXPECT_EQ(OsClass, c.os_class) << "case " << c.number;
  }
}

// --- Settings -------------------------------------------------------------------------------------

TEST(DrvplaceSettings, WritesEveryDefaultInItsSectionAndOrder) {
  FreshMachine machine;
  WriteDriverIniDefaults("LPT2");
  MarkPortMonitorInitialized();
  // 148 key writes: 8 in win.ini, 66 in the data file, 6 in the model index, 67 in the map, 1.
  EXPECT_EQ(KeysOf("KSTECP02,LPT2", "WIN.INI").size() +
                KeysOf("KSTECP02,KESTRA T4500X Series,LPT2", "WIN.INI").size(),
            8u);
  EXPECT_EQ(EntryCount(kDataFile), 66u);
  EXPECT_EQ(EntryCount(kModelIndexFile), 6u);
  EXPECT_EQ(EntryCount(kMapFile), 67u);
  EXPECT_EQ(EntryCount(kMonitorFile), 1u);

  const struct {
    int number;
    const char* file;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {1, "WIN.INI", "KSTECP02,LPT2", "DefaultOutputMode", "6"},
      {2, "WIN.INI", "KSTECP02,KESTRA T4500X Series,LPT2", "DigitalFilterEnable", "0"},
      {3, kDataFile, "KESTRA T4500X Series", "QVCFileName", "KST21002.qvc"},
      {4, kDataFile, "Common", "InkCartSelect", "0200"},  // the 16-bit value 2
      {5, kDataFile, "Common", "PERSRAW", "KSTDOS02.DLL,RAW"},
      {6, kDataFile, kPortSection, "CustomWidth", "f609"},   // 2550
      {7, kDataFile, kPortSection, "CustomLength", "e40c"},  // 3300
      {8, kDataFile, kPortSection, "NUpOptions", "0100010001000100"},
      {9, kDataFile, kPortSection, "YAxis", "ff"},
      {10, kDataFile, "KSTmlc02", "DoMLCSync", "0"},
      {11, kDataFile, "ASFX", "NoPenAlignPrompt0", "VWClass500"},
      {12, kDataFile, "KST02", "curprinter", "KESTRA T4500X Series,LPT2"},
      {13, kDataFile, "KST02", "x", "6400"},
      {14, kModelIndexFile, "IndexToQVC", "max", "02"},
      {15, kModelIndexFile, "ModelNameToIndex", "KESTRA T4500X Series", "02"},
      {16, kMapFile, "DefMap;Common", "BGCmd", "C:\\WINDOWS\\KSTJWC02.ini"},
      {17, kMapFile, "DefMap;LPT2,KESTRA T4500X Series", "CustomWidth", "C:\\WINDOWS\\KSTJWC02.ini"},
      {18, kMapFile, "DefMap;SharedMemoryBlocks", "SHRMEM_KSTTboxInst02", "SHAREMEM.INI"},
      {19, kMapFile, "DefMap;KST02", "audio", "C:\\WINDOWS\\KSTJWC02.ini"},
      {20, kMonitorFile, "KSTlmn02", "Initialized", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Profile(c.section, c.key, c.file), c.value) << "case " << c.number;
  }
  const std::vector<std::string> toolbox = KeysOf("KST02", kDataFile);
  EXPECT_EQ(toolbox, (std::vector<std::string>{"actvonpage", "trapfailok", "tracelevel", "curprinter", "x",
                                               "y", "audio"}));
}

TEST(DrvplaceSettings, RewritingEmptiesEachSectionFirst) {
  FreshMachine machine;
  WritePrivateProfileStringA("Common", "UserAdded", "1", kDataFile);
  WritePrivateProfileStringA("Other", "Kept", "1", kDataFile);
  WriteDriverSettingsIni("LPT2");
  EXPECT_EQ(Profile("Common", "UserAdded", kDataFile), "<missing>");
  EXPECT_EQ(Profile("Other", "Kept", kDataFile), "1");
}

// --- Spooler registrations -------------------------------------------------------------------

TEST(DrvplaceSpooler, AMissingMonitorLibraryRegistersTheDriverWithoutMonitor) {
  InstallMachine setup(kst::SystemVersion::Windows98, /*with_monitor=*/false);
  EXPECT_EQ(RunInstallation("/W LPT2"), 0);
  const std::vector<std::string> reported = ReportedErrors(setup.machine);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "AddMonitor failed, error 126");  // ERROR_MOD_NOT_FOUND
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "System\\CurrentControlSet\\control\\Print\\Environments\\Windows 4.0\\Drivers\\"
                          "KESTRA T4500X Series",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  char monitor[64] = "x";
  DWORD size = sizeof monitor;
  EXPECT_EQ(RegQueryValueExA(key, "Monitor", nullptr, nullptr, reinterpret_cast<LPBYTE>(monitor), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(monitor, "");
  RegCloseKey(key);
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterA(const_cast<LPSTR>("KESTRA T4500X Series"), &printer, nullptr));
  ClosePrinter(printer);
}

TEST(DrvplaceSpooler, AnUnknownPortSkipsThePrinterDataAndTheMonitorFile) {
  InstallMachine setup;
  EXPECT_EQ(RunInstallation("/W LPT3"), 0);  // LPT3: does not exist on this machine
  const std::vector<std::string> reported = ReportedErrors(setup.machine);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "AddPrnt failed, error 1796");  // ERROR_UNKNOWN_PORT
  EXPECT_EQ(Profile("KSTlmn02", "Initialized", kMonitorFile), "<missing>");
  EXPECT_EQ(Profile("LPT3,KESTRA T4500X Series", "CustomWidth", kDataFile), "f609");
}

// --- Colour profile -------------------------------------------------------------------------------

TEST(DrvplaceColour, OnlyWindows98ClassSystemsTouchTheProfile) {
  const struct {
    int number;
    kst::SystemVersion version;
    size_t installs;
  } cases[] = {
      {1, kst::SystemVersion::Windows95, 0},
      {2, kst::SystemVersion::Windows98, 1},
      {3, kst::SystemVersion::WindowsNT4, 0},
      {4, kst::SystemVersion::Windows2000, 0},
  };
  for (const auto& c : cases) {
    InstallMachine setup(c.version);
    EXPECT_EQ(RunInstallation("/W LPT2"), 0) << "case " << c.number;
    EXPECT_EQ(JournalCount(setup.machine, "\"call\":\"InstallColorProfileA\""), c.installs)
        << "case " << c.number;
    EXPECT_EQ(JournalCount(setup.machine, "\"call\":\"AssociateColorProfileWithDeviceA\""), c.installs)
        << "case " << c.number;
  }
}

TEST(DrvplaceColour, AMissingExportOrLibrarySkipsTheProfileQuietly) {
  for (const char* mode :
       {"off", "GetColorDirectoryA", "InstallColorProfileA", "AssociateColorProfileWithDeviceA"}) {
    InstallMachine setup;
    if (std::string(mode) == "off") {
      RunTool({"colour", setup.machine.Root(), "off"});
    } else {
      RunTool({"colour", setup.machine.Root(), "without", mode});
    }
    InstallColourProfile();
    EXPECT_EQ(JournalCount(setup.machine, "\"kind\":\"colour\""), 0u) << mode;
    EXPECT_TRUE(ReportedErrors(setup.machine).empty()) << mode;
  }
}

TEST(DrvplaceColour, AFailingColourFolderSkipsTheProfileWithAReport) {
  // A Windows folder so long that the colour folder does not fit the program's 260 characters.
  kst::MachineConfig config;
  config.windows_directory = "C:\\" + std::string(245, 'W');
  FreshMachine machine(config);
  RunTool({"colour", machine.Root(), "on"});
  InstallColourProfile();
  const std::vector<std::string> reported = ReportedErrors(machine);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "GetColorDirectoryA failed, error 122");  // ERROR_INSUFFICIENT_BUFFER
  EXPECT_EQ(JournalCount(machine, "\"kind\":\"colour\""), 0u);
}

// --- The whole program, as the installation starts it ---------------------------------------------

TEST(DrvplaceProgram, InstallsThePrinterOnTheBridgePortAndRepeatsCleanly) {
  InstallMachine setup;
  ASSERT_EQ(RunProgram(setup.machine, "/W \"LPT2\""), 0u);

  // The store's files.
  EXPECT_EQ(Profile(kPortSection, "CustomWidth", kDataFile), "f609");  // 2550, low byte first
  EXPECT_EQ(Profile("Common", "InkCartSelect", kDataFile), "0200");    // 2
  EXPECT_EQ(Profile("KSTlmn02", "Initialized", kMonitorFile), "1");

  // The spooler: the monitor, the driver and the printer on LPT2:.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Monitors\\KST00102",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  DWORD needed = 0;
  DWORD returned = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 1u);
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  EXPECT_STREQ(info->pPrinterName, "KESTRA T4500X Series");
  EXPECT_STREQ(info->pPortName, "LPT2:");
  EXPECT_STREQ(info->pDriverName, "KESTRA T4500X Series");
  EXPECT_STREQ(info->pPrintProcessor, "WinPrint");
  EXPECT_STREQ(info->pDatatype, "EMF");
  EXPECT_EQ(info->Attributes, PRINTER_ATTRIBUTE_DEFAULT);

  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("KESTRA T4500X Series"), &printer, nullptr));
  char model[64];
  DWORD type = 0;
  EXPECT_EQ(GetPrinterDataA(printer, const_cast<LPSTR>("Printer Model Name"), &type,
                            reinterpret_cast<LPBYTE>(model), sizeof model, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(needed, 21u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(model, "KESTRA T4500X Series");
  ClosePrinter(printer);

  char devices[256];
  GetProfileStringA("devices", "KESTRA T4500X Series", "", devices, sizeof devices);
  EXPECT_STREQ(devices, "KSTJWC02,LPT2:");
  GetProfileStringA("PrinterPorts", "KESTRA T4500X Series", "", devices, sizeof devices);
  EXPECT_STREQ(devices, "KSTJWC02,LPT2:,15,45");
  EXPECT_EQ(JournalCount(setup.machine, "\"call\":\"AssociateColorProfileWithDeviceA\""), 1u);
  EXPECT_TRUE(ReportedErrors(setup.machine).empty());

  // A second run rewrites the same files and reports the registrations that exist already.
  const auto first = WrittenFiles(setup.machine);
  ASSERT_EQ(RunProgram(setup.machine, "/W \"LPT2\""), 0u);
  const auto second = WrittenFiles(setup.machine);
  for (const auto& [file, content] : first) EXPECT_EQ(second.at(file), content) << file;
  EXPECT_EQ(ReportedErrors(setup.machine),
            (std::vector<std::string>{"AddMonitor failed, error 183", "AddPrntDrv failed, error 1795",
                                      "AddPrnt failed, error 1802"}));
}

}  // namespace
