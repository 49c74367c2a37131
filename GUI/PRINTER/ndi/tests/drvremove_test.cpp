// drvremove: what it takes out of the spooler after drvplace, what it leaves when a step fails,
// and the colour profile's association on each system.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "commands.h"
#include "drvremove.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

constexpr char kMonitorKey[] = "System\\CurrentControlSet\\control\\Print\\Monitors\\KST00102";
constexpr char kDriverKey[] =
    "System\\CurrentControlSet\\control\\Print\\Environments\\Windows 4.0\\Drivers\\KESTRA T4500X Series";
constexpr char kPrinterKey[] = "System\\CurrentControlSet\\control\\Print\\Printers\\KESTRA T4500X Series";

kst::MachineConfig MachineOf(kst::SystemVersion version) {
  kst::MachineConfig config;
  config.version = version;
  return config;
}

bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(kst::tool::Run(arguments, out, err), 0) << err.str();
}

std::string Journal(const FreshMachine& machine) {
  return machine.Journal();
}

// The texts drvremove gave its trace hook.
std::vector<std::string> ReportedErrors(const FreshMachine& machine) {
  std::vector<std::string> texts;
  for (const std::string& line : machine.JournalLines("debug")) {
    const size_t at = line.find("\"kind\":\"debug\",\"text\":\"drvremove: ");
    if (at == std::string::npos) continue;
    const size_t start = line.find("drvremove: ", at) + 11;
    texts.push_back(line.substr(start, line.find("\\n", start) - start));
  }
  return texts;
}

// Runs a built program copied into the machine's C:\KSTSETUP; answers its exit code.
DWORD RunProgram(const FreshMachine& machine, const std::string& program, const std::string& arguments) {
  const std::string folder = machine.Host("C:\\KSTSETUP");
  fs::create_directories(folder);
  const std::string name = fs::path(program).filename().string() + ".exe";
  fs::copy_file(program, folder + "/" + name, fs::copy_options::overwrite_existing);
  fs::copy_file(KST_KSTWIN_LIBRARY, folder + "/" + fs::path(KST_KSTWIN_LIBRARY).filename().string(),
                fs::copy_options::overwrite_existing);
  std::string command_line = "\"C:\\KSTSETUP\\" + name + "\" " + arguments;
  return kst::test::RunMachineProgram(std::move(command_line), 100000);
}

// A machine with the printer installed on LPT2: by drvplace, as the installation does it.
struct InstalledMachine {
  explicit InstalledMachine(kst::SystemVersion version = kst::SystemVersion::Windows98)
      : machine(MachineOf(version)) {
    RunTool({"port", "add", machine.Root(), "LPT2:"});
    RunTool({"colour", machine.Root(), "on"});
    const std::string outside = KST_OUTSIDE_PRINTER_FILES;
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    char drivers[MAX_PATH];
    DWORD needed = 0;
    EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(drivers),
                                           sizeof drivers, &needed));
    fs::copy_file(outside + "/KSTLMN02.dll", machine.Host(std::string(system) + "\\KSTLMN02.dll"));
    fs::copy_file(outside + "/KSTJWC02.DRV", machine.Host(std::string(drivers) + "\\KSTJWC02.DRV"));
    const std::string colour = std::string(system) + "\\COLOR";
    if (fs::is_directory(machine.Host(colour)))
      fs::copy_file(outside + "/qvjotw.icm", machine.Host(colour + "\\qvjotw.icm"));
    EXPECT_EQ(RunProgram(machine, KST_DRVPLACE_PROGRAM, "/W \"LPT2\""), 0u);
    // NT keeps no "Windows 4.0" driver of its own: the printer is there on Windows 9x only.
    if (!kst::IsNtFamily(version)) {
      EXPECT_TRUE(KeyExists(kPrinterKey));
    }
  }
  FreshMachine machine;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(DrvremoveProgram, UndoesTheSpoolerRegistrationsOfDrvplace) {
  InstalledMachine setup;
  ASSERT_EQ(RunProgram(setup.machine, KST_DRVREMOVE_PROGRAM, ""), 0u);
  EXPECT_FALSE(KeyExists(kMonitorKey));
  EXPECT_FALSE(KeyExists(kDriverKey));
  EXPECT_FALSE(KeyExists(kPrinterKey));
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>(KST_MODEL_NAME), &printer, nullptr));
  char devices[256];
  GetProfileStringA("devices", KST_MODEL_NAME, "<none>", devices, sizeof devices);
  EXPECT_STREQ(devices, "<none>");
  EXPECT_TRUE(ReportedErrors(setup.machine).empty());

  // The profile's association goes before the printer does; the profile itself stays installed.
  const std::string journal = Journal(setup.machine);
  const size_t disassociated = journal.find("\"call\":\"DisassociateColorProfileFromDeviceA\"");
  const size_t deleted = journal.find("\"call\":\"DeletePrinter\"");
  ASSERT_NE(disassociated, std::string::npos);
  ASSERT_NE(deleted, std::string::npos);
  EXPECT_LT(disassociated, deleted);
  EXPECT_NE(journal.find("\"profile\":\"qvjotw.icm\",\"device\":\"KESTRA T4500X Series\"", disassociated),
            std::string::npos);
  EXPECT_TRUE(fs::exists(setup.machine.Host("C:\\WINDOWS\\SYSTEM\\COLOR\\qvjotw.icm")));

  // A second run finds no printer and leaves at once (-1, as the machine's 8-bit exit status).
  EXPECT_EQ(RunProgram(setup.machine, KST_DRVREMOVE_PROGRAM, ""), 255u);
  EXPECT_EQ(ReportedErrors(setup.machine), std::vector<std::string>{"OpenPrinter failed, error 1801"});
}

TEST(DrvremoveSteps, WithoutThePrinterTheDriverMonitorAndKeysStay) {
  InstalledMachine setup;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(KST_MODEL_NAME), &printer, nullptr));
  ASSERT_TRUE(DeletePrinter(printer));
  ClosePrinter(printer);
  EXPECT_EQ(RunRemoval(), -1);
  EXPECT_EQ(ReportedErrors(setup.machine), std::vector<std::string>{"OpenPrinter failed, error 1801"});
  EXPECT_TRUE(KeyExists(kMonitorKey));
  EXPECT_TRUE(KeyExists(kDriverKey));
}

TEST(DrvremoveSteps, ADriverAndMonitorStillInUseKeepTheirKeysWhileThePrinterKeyGoes) {
  InstalledMachine setup;
  // A copy of the printer on the bridge port, as the bridge monitor adds one, keeps the driver and
  // the monitor in use.
  PRINTER_INFO_2A copy = {};
  char name[] = "KESTRA T4500X Series (Kopie 2)";
  char port[] = "LPT2:";
  char driver[] = KST_MODEL_NAME;
  char processor[] = "WinPrint";
  char environment[] = KST_ENVIRONMENT;
  copy.pPrinterName = name;
  copy.pPortName = port;
  copy.pDriverName = driver;
  copy.pPrintProcessor = processor;
  HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&copy));
  ASSERT_NE(added, nullptr);
  ClosePrinter(added);

  EXPECT_EQ(RunRemoval(), 0);
  EXPECT_EQ(
      ReportedErrors(setup.machine),
      (std::vector<std::string>{"DeletePrinterDriver failed, error 3001",  // ERROR_PRINTER_DRIVER_IN_USE
                                "DeleteMonitor failed, error 3008"}));     // ERROR_PRINT_MONITOR_IN_USE
  EXPECT_TRUE(KeyExists(kMonitorKey));
  EXPECT_TRUE(KeyExists(kDriverKey));
  EXPECT_FALSE(KeyExists(kPrinterKey));
  // Printers under other names are not touched, and the copy keeps a driver the spooler knows.
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterA(name, &other, nullptr));
  DWORD needed = 0;
  GetPrinterA(other, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterA(other, 2, buffer.data(), needed, &needed));
  EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())->pDriverName, KST_MODEL_NAME);
  // Once the copy is gone the kept driver can still be taken out through the spooler.
  ASSERT_TRUE(DeletePrinter(other));
  ClosePrinter(other);
  EXPECT_TRUE(DeletePrinterDriverA(nullptr, environment, driver));
  EXPECT_FALSE(KeyExists(kDriverKey));
}

TEST(DrvremoveColour, OnlyWindows98ClassSystemsTouchTheProfile) {
  const struct {
    int number;
    kst::SystemVersion version;
    size_t disassociations;
    int exit_code;  // NT has no printer of the "Windows 4.0" driver to remove
  } cases[] = {
      {1, kst::SystemVersion::Windows95, 0, 0},
      {2, kst::SystemVersion::Windows98, 1, 0},
      {3, kst::SystemVersion::WindowsNT4, 0, -1},
      {4, kst::SystemVersion::Windows2000, 0, -1},
  };
  for (const auto& c : cases) {
    InstalledMachine setup(c.version);
    OsClass = -1;
    EXPECT_EQ(RunRemoval(), c.exit_code) << "case " << c.number;
    EXPECT_EQ(Count(Journal(setup.machine), "\"call\":\"DisassociateColorProfileFromDeviceA\""),
              c.disassociations)
        << "case " << c.number;
    EXPECT_FALSE(KeyExists(kPrinterKey)) << "case " << c.number;
  }
}

TEST(DrvremoveColour, AColourFolderThatCannotBeReadSkipsTheProfile) {
  // A missing library or export, and a Windows folder so long that the colour folder does not fit
  // the program's 260 characters (GetColorDirectoryA fails and leaves the buffer unset).
  for (const char* mode : {"off", "GetColorDirectoryA", "DisassociateColorProfileFromDeviceA", "long"}) {
    kst::MachineConfig config;
    if (std::string(mode) == "long") config.windows_directory = "C:\\" + std::string(245, 'W');
    FreshMachine machine(config);
    if (std::string(mode) == "off" || std::string(mode) == "long") {
      RunTool({"colour", machine.Root(), std::string(mode) == "off" ? "off" : "on"});
    } else {
      RunTool({"colour", machine.Root(), "without", mode});
    }
    DisassociateColourProfile();
    EXPECT_EQ(Count(Journal(machine), "\"kind\":\"colour\""), 0u) << mode;
    EXPECT_TRUE(ReportedErrors(machine).empty()) << mode;
  }
}

TEST(DrvremoveColour, AColourFolderThatFillsTheBufferExactlyIsCutInsideIt) {
  // "C:\<w>\SYSTEM\COLOR" of 259 characters: GetColorDirectoryA answers 260 with the terminator,
  // so cutting at the answered size must stay inside the 260-character buffer.
  kst::MachineConfig config;
  config.windows_directory = "C:\\" + std::string(259 - 3 - 13, 'W');
  FreshMachine machine(config);
  RunTool({"colour", machine.Root(), "on"});
  DisassociateColourProfile();  // no association exists: the call fails quietly
  EXPECT_TRUE(ReportedErrors(machine).empty());
}

}  // namespace
