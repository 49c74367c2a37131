// The print spooler: monitors, drivers, printers, printer data, the lists of printers and ports,
// the printer-driver directory; the state in the registry and win.ini. Expected values come from
// the public documentation of each call (AddMonitor, AddPrinterDriver, AddPrinter, OpenPrinter,
// GetPrinter, SetPrinter, GetPrinterData, DeletePrinterDriver, DeleteMonitor, EnumPrinters,
// EnumPorts, GetPrinterDriverDirectory) and the system error table; where the documentation
// leaves the code open, the case names where it comes from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "test_machine.h"

namespace {

using kst::test::FreshMachine;

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr unsigned char kFill = 0xcc;
constexpr char kPrint[] = "System\\CurrentControlSet\\control\\Print";

kst::MachineConfig MachineOf(kst::SystemVersion version) {
  kst::MachineConfig config;
  config.version = version;
  return config;
}

LPSTR S(const char* text) {
  return const_cast<LPSTR>(text);
}

void PutFile(const FreshMachine& machine, const std::string& windows_path) {
  FreshMachine::WriteHostFile(machine.Host(windows_path), "stand-in\r\n");
}

// A parallel port device as the bridge driver adds one.
void AddPortDevice(const char* instance, const char* port_name) {
  HKEY key = nullptr;
  const std::string path = std::string("Enum\\Root\\*PNP0400\\") + instance;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "PORTNAME", 0, REG_SZ, reinterpret_cast<const BYTE*>(port_name),
                 static_cast<DWORD>(std::strlen(port_name) + 1));
  RegCloseKey(key);
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string WinIni(const char* section, const char* key) {
  char value[256];
  GetProfileStringA(section, key, "<missing>", value, sizeof value);
  return value;
}

MONITOR_INFO_2A Monitor(const char* name, const char* dll) {
  return MONITOR_INFO_2A{S(name), S("Windows 4.0"), S(dll)};
}

DRIVER_INFO_3A Driver(const char* name, const char* monitor) {
  DRIVER_INFO_3A info = {};
  info.cVersion = 0x400;
  info.pName = S(name);
  info.pEnvironment = S("Windows 4.0");
  info.pDriverPath = S("C:\\WINDOWS\\SYSTEM\\TESTDRV.DRV");
  info.pDataFile = S("TESTDRV.DRV");
  info.pConfigFile = S("TESTDRV.DRV");
  info.pHelpFile = S("");
  info.pDependentFiles = S("A.DLL\0B.DLL\0");
  info.pMonitorName = S(monitor);
  info.pDefaultDataType = S("EMF");
  return info;
}

PRINTER_INFO_2A Printer(const char* name, const char* port, const char* driver) {
  PRINTER_INFO_2A info = {};
  info.pPrinterName = S(name);
  info.pPortName = S(port);
  info.pDriverName = S(driver);
  info.pPrintProcessor = S("WinPrint");
  info.pDatatype = S("EMF");
  info.pComment = S("a comment");
  info.Attributes = PRINTER_ATTRIBUTE_DEFAULT;
  info.Priority = 1;
  return info;
}

// A machine with the monitor library and the driver's file in place, the monitor "TESTMON", the
// driver "Test Driver" (naming it), and the port LPT2:.
struct SpoolerMachine {
  SpoolerMachine() {
    PutFile(machine, "C:\\WINDOWS\\SYSTEM\\TESTMON.DLL");
    PutFile(machine, "C:\\WINDOWS\\SYSTEM\\TESTDRV.DRV");
    AddPortDevice("0002", "LPT2");
    MONITOR_INFO_2A monitor = Monitor("TESTMON", "TESTMON.DLL");
    EXPECT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)));
    DRIVER_INFO_3A driver = Driver("Test Driver", "TESTMON");
    EXPECT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)));
  }
  HANDLE Add(const char* name, const char* port = "LPT2:") {
    PRINTER_INFO_2A info = Printer(name, port, "Test Driver");
    return AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }
  FreshMachine machine;
};

// --- Monitors and drivers -------------------------------------------------------------------------

TEST(SpoolerMonitor, AddMonitorChecksItsRecordTheLibraryAndDuplicates) {
  FreshMachine machine;
  PutFile(machine, "C:\\WINDOWS\\SYSTEM\\TESTMON.DLL");
  MONITOR_INFO_2A good = Monitor("TESTMON", "TESTMON.DLL");
  MONITOR_INFO_2A missing_dll = Monitor("OTHER", "NOWHERE.DLL");
  MONITOR_INFO_2A nt_environment = Monitor("OTHER", "TESTMON.DLL");
  nt_environment.pEnvironment = S("Windows NT x86");
  MONITOR_INFO_2A no_name = Monitor("", "TESTMON.DLL");
  const struct {
    int number;
    LPSTR server;
    DWORD level;
    MONITOR_INFO_2A* record;
    BOOL result;
    DWORD error;  // kSentinel: left alone
  } cases[] = {
      {1, nullptr, 2, &good, TRUE, kSentinel},
      {2, nullptr, 2, &good, FALSE, ERROR_ALREADY_EXISTS},  // installed already (183)
      {3, nullptr, 1, &good, FALSE, ERROR_INVALID_LEVEL},   // only level 2 installs
      {4, nullptr, 2, nullptr, FALSE, ERROR_INVALID_PARAMETER},
      {5, nullptr, 2, &no_name, FALSE, ERROR_INVALID_PARAMETER},
      {6, S("\\\\server"), 2, &good, FALSE, RPC_S_SERVER_UNAVAILABLE},  // no other machine here
      {7, nullptr, 2, &missing_dll, FALSE, ERROR_MOD_NOT_FOUND},  // loaded with LoadLibrary (KB Q232585)
      {8, nullptr, 2, &nt_environment, FALSE, ERROR_INVALID_ENVIRONMENT},  // Windows 98 has no NT drivers
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(AddMonitorA(c.server, c.level, reinterpret_cast<LPBYTE>(c.record)), c.result)
        << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kPrint) + "\\Monitors\\TESTMON").c_str(), 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char dll[64];
  DWORD size = sizeof dll;
  EXPECT_EQ(RegQueryValueExA(key, "Driver", nullptr, nullptr, reinterpret_cast<LPBYTE>(dll), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(dll, "TESTMON.DLL");
  RegCloseKey(key);
  EXPECT_FALSE(KeyExists(std::string(kPrint) + "\\Monitors\\OTHER"));
}

TEST(SpoolerDriver, AddPrinterDriverChecksFilesMonitorAndDuplicates) {
  FreshMachine machine;
  PutFile(machine, "C:\\WINDOWS\\SYSTEM\\TESTDRV.DRV");
  DRIVER_INFO_3A good = Driver("Test Driver", "");
  DRIVER_INFO_3A unknown_monitor = Driver("Other Driver", "NOMON");
  DRIVER_INFO_3A missing_file = Driver("Other Driver", "");
  missing_file.pDataFile = S("MISSING.DRV");
  DRIVER_INFO_3A no_path = Driver("Other Driver", "");
  no_path.pDriverPath = S("");
  const struct {
    int number;
    DWORD level;
    DRIVER_INFO_3A* record;
    BOOL result;
    DWORD error;
  } cases[] = {
      {1, 3, &good, TRUE, kSentinel},
      {2, 3, &good, FALSE, ERROR_PRINTER_DRIVER_ALREADY_INSTALLED},  // 1795
      {3, 3, &unknown_monitor, FALSE, ERROR_UNKNOWN_PRINT_MONITOR},  // 3000
      {4, 3, &missing_file, FALSE, ERROR_FILE_NOT_FOUND},            // files are copied before
      {5, 3, &no_path, FALSE, ERROR_INVALID_PARAMETER},
      {6, 4, &good, FALSE, ERROR_INVALID_LEVEL},
      {7, 3, nullptr, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(AddPrinterDriverA(nullptr, c.level, reinterpret_cast<LPBYTE>(c.record)), c.result)
        << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
  }
  const std::string key = std::string(kPrint) + "\\Environments\\Windows 4.0\\Drivers\\Test Driver";
  HKEY driver = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &driver), ERROR_SUCCESS);
  char files[64];
  DWORD size = sizeof files;
  DWORD type = 0;
  EXPECT_EQ(
      RegQueryValueExA(driver, "Dependent Files", nullptr, &type, reinterpret_cast<LPBYTE>(files), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(std::string(files, size), std::string("A.DLL\0B.DLL\0\0", 13));
  RegCloseKey(driver);
}

// --- Printers -----------------------------------------------------------------------------------

TEST(SpoolerPrinter, AddPrinterChecksNameDriverPortAndProcessor) {
  SpoolerMachine setup;
  PRINTER_INFO_2A good = Printer("Test Printer", "LPT2:", "Test Driver");
  PRINTER_INFO_2A unknown_driver = Printer("Other", "LPT2:", "No Driver");
  PRINTER_INFO_2A unknown_port = Printer("Other", "LPT3:", "Test Driver");
  PRINTER_INFO_2A unknown_processor = Printer("Other", "LPT2:", "Test Driver");
  unknown_processor.pPrintProcessor = S("NoProc");
  PRINTER_INFO_2A comma = Printer("Bad,Name", "LPT2:", "Test Driver");
  PRINTER_INFO_2A backslash = Printer("Bad\\Name", "LPT2:", "Test Driver");
  PRINTER_INFO_2A other_case = Printer("TEST PRINTER", "FILE:", "Test Driver");
  const struct {
    int number;
    DWORD level;
    PRINTER_INFO_2A* record;
    bool added;
    DWORD error;
  } cases[] = {
      {1, 2, &good, true, kSentinel},
      {2, 2, &other_case, false, ERROR_PRINTER_ALREADY_EXISTS},  // names compare without case (1802)
      {3, 2, &unknown_driver, false, ERROR_UNKNOWN_PRINTER_DRIVER},
      {4, 2, &unknown_port, false, ERROR_UNKNOWN_PORT},
      {5, 2, &unknown_processor, false, ERROR_UNKNOWN_PRINTPROCESSOR},
      {6, 2, &comma, false, ERROR_INVALID_PRINTER_NAME},      // a comma breaks win.ini's entries
      {7, 2, &backslash, false, ERROR_INVALID_PRINTER_NAME},  // a backslash breaks the key path
      {8, 1, &good, false, ERROR_INVALID_LEVEL},
      {9, 2, nullptr, false, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    HANDLE printer = AddPrinterA(nullptr, c.level, reinterpret_cast<LPBYTE>(c.record));
    EXPECT_EQ(printer != nullptr, c.added) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
    if (printer) {
      EXPECT_TRUE(ClosePrinter(printer)) << "case " << c.number;
    }
  }
  EXPECT_TRUE(KeyExists(std::string(kPrint) + "\\Printers\\Test Printer"));
  // Windows 9x's win.ini forms: the driver file's base name and the port; then the time-outs.
  EXPECT_EQ(WinIni("devices", "Test Printer"), "TESTDRV,LPT2:");
  EXPECT_EQ(WinIni("PrinterPorts", "Test Printer"), "TESTDRV,LPT2:,15,45");
  EXPECT_EQ(WinIni("devices", "Other"), "<missing>");
}

TEST(SpoolerPrinter, OpenAndCloseKnowTheirPrintersAndHandles) {
  SpoolerMachine setup;
  ClosePrinter(setup.Add("Test Printer"));
  HANDLE printer = nullptr;
  const struct {
    int number;
    const char* name;
    BOOL result;
    DWORD error;
  } cases[] = {
      {1, "Test Printer", TRUE, kSentinel},
      {2, "test printer", TRUE, kSentinel},
      {3, "No Printer", FALSE, ERROR_INVALID_PRINTER_NAME},  // 1801
      {4, "", FALSE, ERROR_INVALID_PRINTER_NAME},
  };
  for (const auto& c : cases) {
    SetLastError(kSentinel);
    printer = nullptr;
    EXPECT_EQ(OpenPrinterA(S(c.name), &printer, nullptr), c.result) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
    if (printer) {
      EXPECT_TRUE(ClosePrinter(printer)) << "case " << c.number;
      SetLastError(kSentinel);
      EXPECT_FALSE(ClosePrinter(printer)) << "case " << c.number << ": closed twice";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "case " << c.number;
    }
  }
}

TEST(SpoolerPrinter, GetPrinterFollowsTheBufferSizeProtocol) {
  SpoolerMachine setup;
  HANDLE printer = setup.Add("Test Printer");
  ASSERT_NE(printer, nullptr);
  for (DWORD level : {1ul, 2ul, 5ul}) {
    DWORD needed = kSentinel;
    SetLastError(kSentinel);
    EXPECT_FALSE(GetPrinterA(printer, level, nullptr, 0, &needed)) << "level " << level;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << "level " << level;
    ASSERT_NE(needed, kSentinel);
    const struct {
      int number;
      DWORD size;
      BOOL result;
    } cases[] = {{1, needed, TRUE}, {2, needed - 1, FALSE}, {3, 4, FALSE}};
    for (const auto& c : cases) {
      std::vector<BYTE> buffer(needed + 16, kFill);
      DWORD answer = kSentinel;
      SetLastError(kSentinel);
      EXPECT_EQ(GetPrinterA(printer, level, buffer.data(), c.size, &answer), c.result)
          << "level " << level << " case " << c.number;
      EXPECT_EQ(answer, needed) << "level " << level << " case " << c.number;
      EXPECT_EQ(GetLastError(), c.result ? kSentinel : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
          << "level " << level << " case " << c.number;
      for (DWORD i = c.result ? c.size : 0; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], kFill) << "level " << level << " case " << c.number << ": byte " << i
                                    << " written";
      }
      if (!c.result) continue;
      if (level == 1) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_1A*>(buffer.data());
        EXPECT_STREQ(info->pName, "Test Printer");
        EXPECT_STREQ(info->pDescription, "Test Printer,Test Driver,");
        EXPECT_STREQ(info->pComment, "a comment");
      } else if (level == 2) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
        EXPECT_STREQ(info->pPrinterName, "Test Printer");
        EXPECT_STREQ(info->pPortName, "LPT2:");
        EXPECT_STREQ(info->pDriverName, "Test Driver");
        EXPECT_STREQ(info->pPrintProcessor, "WinPrint");
        EXPECT_STREQ(info->pDatatype, "EMF");
        EXPECT_EQ(info->Attributes, PRINTER_ATTRIBUTE_DEFAULT);
        EXPECT_EQ(info->Priority, 1u);
        EXPECT_EQ(info->pDevMode, nullptr);
      } else {
        const auto* info = reinterpret_cast<const PRINTER_INFO_5A*>(buffer.data());
        EXPECT_STREQ(info->pPortName, "LPT2:");
        EXPECT_EQ(info->DeviceNotSelectedTimeout, 15000u);
        EXPECT_EQ(info->TransmissionRetryTimeout, 45000u);
      }
    }
  }
  SetLastError(kSentinel);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterA(printer, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  ClosePrinter(printer);
}

TEST(SpoolerPrinter, SetPrinterMovesThePrinterAndWinIniFollows) {
  SpoolerMachine setup;
  HANDLE printer = setup.Add("Test Printer");
  ASSERT_NE(printer, nullptr);
  std::vector<BYTE> buffer(1024);
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), buffer.size(), &needed));
  auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  info->pPortName = S("LPT1:");
  EXPECT_TRUE(SetPrinterA(printer, 2, buffer.data(), 0));
  EXPECT_EQ(WinIni("devices", "Test Printer"), "TESTDRV,LPT1:");
  info->pPortName = S("COM7:");
  SetLastError(kSentinel);
  EXPECT_FALSE(SetPrinterA(printer, 2, buffer.data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  EXPECT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), buffer.size(), &needed));
  EXPECT_EQ(info->Status, PRINTER_STATUS_PAUSED);
  EXPECT_STREQ(info->pPortName, "LPT1:");
  SetLastError(kSentinel);
  EXPECT_FALSE(SetPrinterA(printer, 0, nullptr, 99));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_COMMAND));
  ClosePrinter(printer);
}

TEST(SpoolerPrinterData, ValuesRoundTripWithTheirSizes) {
  SpoolerMachine setup;
  HANDLE printer = setup.Add("Test Printer");
  ASSERT_NE(printer, nullptr);
  char model[] = "KESTRA T4500X Series";
  EXPECT_EQ(SetPrinterDataA(printer, S("Printer Model Name"), REG_SZ, reinterpret_cast<LPBYTE>(model),
                            sizeof model),
            static_cast<DWORD>(ERROR_SUCCESS));
  const struct {
    int number;
    const char* value;
    DWORD size;
    DWORD result;
    DWORD needed;
  } cases[] = {
      {1, "Printer Model Name", 21, ERROR_SUCCESS, 21},  // exact fit, zero byte included
      {2, "Printer Model Name", 64, ERROR_SUCCESS, 21},
      {3, "Printer Model Name", 20, ERROR_MORE_DATA, 21},  // one short
      {4, "Printer Model Name", 0, ERROR_MORE_DATA, 21},
      {5, "Missing", 64, ERROR_FILE_NOT_FOUND, kSentinel},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> buffer(80, kFill);
    DWORD needed = kSentinel;
    DWORD type = kSentinel;
    SetLastError(kSentinel);
    EXPECT_EQ(GetPrinterDataA(printer, S(c.value), &type, buffer.data(), c.size, &needed), c.result)
        << "case " << c.number;
    EXPECT_EQ(needed, c.needed) << "case " << c.number;
    EXPECT_EQ(GetLastError(), kSentinel) << "case " << c.number << ": the code is the result";
    const DWORD written = c.result == ERROR_SUCCESS ? 21 : 0;
    if (written) {
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << "case " << c.number;
      EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), model) << "case " << c.number;
    }
    for (size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kFill) << "case " << c.number;
  }
  EXPECT_EQ(GetPrinterDataA(reinterpret_cast<HANDLE>(0x1234), S("Missing"), nullptr, nullptr, 0, nullptr),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ClosePrinter(printer);
}

// --- Lists --------------------------------------------------------------------------------------

TEST(SpoolerEnum, EnumPrintersListsByNameWithTheBufferSizeProtocol) {
  SpoolerMachine setup;
  DWORD needed = kSentinel;
  DWORD returned = kSentinel;
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));  // none yet
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  ClosePrinter(setup.Add("Zeta", "LPT1:"));
  ClosePrinter(setup.Add("Alpha"));
  for (DWORD level : {1ul, 2ul, 5ul}) {
    SetLastError(kSentinel);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    const struct {
      int number;
      DWORD size;
      BOOL result;
      DWORD returned;
    } cases[] = {{1, needed, TRUE, 2}, {2, needed - 1, FALSE, 0}, {3, 1, FALSE, 0}};
    for (const auto& c : cases) {
      std::vector<BYTE> buffer(needed + 8, kFill);
      DWORD answer = kSentinel;
      returned = kSentinel;
      EXPECT_EQ(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, buffer.data(), c.size, &answer, &returned),
                c.result)
          << "level " << level << " case " << c.number;
      EXPECT_EQ(answer, needed) << "level " << level << " case " << c.number;
      EXPECT_EQ(returned, c.returned) << "level " << level << " case " << c.number;
      for (DWORD i = c.result ? c.size : 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kFill);
      if (!c.result) continue;
      const char* names[2];
      if (level == 1) {
        for (int i = 0; i < 2; ++i) names[i] = reinterpret_cast<PRINTER_INFO_1A*>(buffer.data())[i].pName;
      } else if (level == 2) {
        for (int i = 0; i < 2; ++i)
          names[i] = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())[i].pPrinterName;
      } else {
        for (int i = 0; i < 2; ++i)
          names[i] = reinterpret_cast<PRINTER_INFO_5A*>(buffer.data())[i].pPrinterName;
      }
      EXPECT_STREQ(names[0], "Alpha");
      EXPECT_STREQ(names[1], "Zeta");
    }
  }
  // Another server has no printers of this machine.
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_NAME, S("\\\\other"), 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(returned, 0u);
}

TEST(SpoolerEnum, EnumPortsListsTheMachinesPorts) {
  FreshMachine machine;
  const auto ports = [] {
    DWORD needed = 0;
    DWORD returned = 0;
    SetLastError(kSentinel);
    EXPECT_FALSE(EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed, kFill);
    EXPECT_FALSE(EnumPortsA(nullptr, 1, buffer.data(), needed - 1, &needed, &returned));  // one short
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &returned));  // exact fit
    std::vector<std::string> names;
    for (DWORD i = 0; i < returned; ++i)
      names.emplace_back(reinterpret_cast<PORT_INFO_1A*>(buffer.data())[i].pName);
    return names;
  };
  EXPECT_EQ(ports(), (std::vector<std::string>{"LPT1:", "FILE:"}));
  AddPortDevice("0003", "LPT3");
  AddPortDevice("0002", "LPT2");
  EXPECT_EQ(ports(), (std::vector<std::string>{"LPT1:", "LPT2:", "LPT3:", "FILE:"}));
  // Two devices may name one port (a bridge's driver and a parallel port of the machine, the
  // machine's own LPT1, the local monitor's FILE): it is listed once.
  AddPortDevice("0004", "LPT2");
  AddPortDevice("0005", "LPT3");
  AddPortDevice("0006", "LPT1");
  AddPortDevice("0007", "FILE");
  EXPECT_EQ(ports(), (std::vector<std::string>{"LPT1:", "LPT2:", "LPT3:", "FILE:"}));
  DWORD needed = 0;
  DWORD returned = 0;
  SetLastError(kSentinel);
  EXPECT_FALSE(EnumPortsA(nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST(SpoolerDriverDirectory, FollowsTheSystemAndTheBufferSizeProtocol) {
  const struct {
    int number;
    kst::SystemVersion version;
    const char* environment;
    const char* folder;
  } cases[] = {
      {1, kst::SystemVersion::Windows98, nullptr, "C:\\WINDOWS\\SYSTEM"},
      {2, kst::SystemVersion::Windows95, "Windows 4.0", "C:\\WINDOWS\\SYSTEM"},
      {3, kst::SystemVersion::WindowsNT4, nullptr, "C:\\WINDOWS\\SYSTEM32\\spool\\drivers\\w32x86"},
      {4, kst::SystemVersion::WindowsNT4, "Windows 4.0", "C:\\WINDOWS\\SYSTEM32\\spool\\drivers\\win40"},
  };
  for (const auto& c : cases) {
    FreshMachine machine(MachineOf(c.version));
    const DWORD size = static_cast<DWORD>(std::strlen(c.folder) + 1);
    for (DWORD given : {size, size - 1, 0ul}) {
      char buffer[128];
      std::memset(buffer, kFill, sizeof buffer);
      DWORD needed = kSentinel;
      SetLastError(kSentinel);
      const BOOL result = GetPrinterDriverDirectoryA(nullptr, S(c.environment), 1,
                                                     reinterpret_cast<LPBYTE>(buffer), given, &needed);
      EXPECT_EQ(result, given == size) << "case " << c.number << " size " << given;
      EXPECT_EQ(needed, size) << "case " << c.number;
      EXPECT_EQ(GetLastError(), result ? kSentinel : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
          << "case " << c.number;
      if (result) {
        EXPECT_STREQ(buffer, c.folder) << "case " << c.number;
      }
      for (DWORD i = result ? size : 0; i < sizeof buffer; ++i) {
        ASSERT_EQ(static_cast<unsigned char>(buffer[i]), kFill) << "case " << c.number;
      }
    }
  }
  FreshMachine machine;
  DWORD needed = 0;
  SetLastError(kSentinel);
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, S("Windows NT x86"), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
}

// --- Removal --------------------------------------------------------------------------------------

TEST(SpoolerRemoval, ObjectsInUseStayUntilTheirUsersGo) {
  SpoolerMachine setup;
  HANDLE printer = setup.Add("Test Printer");
  ASSERT_NE(printer, nullptr);
  const struct {
    int number;
    const char* call;
    BOOL (*run)();
    BOOL result;
    DWORD error;
  } steps[] = {
      {1, "driver in use", [] { return DeletePrinterDriverA(nullptr, S("Windows 4.0"), S("Test Driver")); },
       FALSE, ERROR_PRINTER_DRIVER_IN_USE},
      {2, "monitor in use", [] { return DeleteMonitorA(nullptr, S("Windows 4.0"), S("TESTMON")); }, FALSE,
       ERROR_PRINT_MONITOR_IN_USE},
      {3, "unknown driver", [] { return DeletePrinterDriverA(nullptr, nullptr, S("No Driver")); }, FALSE,
       ERROR_UNKNOWN_PRINTER_DRIVER},
      {4, "unknown monitor", [] { return DeleteMonitorA(nullptr, nullptr, S("NOMON")); }, FALSE,
       ERROR_UNKNOWN_PRINT_MONITOR},
  };
  for (const auto& s : steps) {
    SetLastError(kSentinel);
    EXPECT_EQ(s.run(), s.result) << "step " << s.number << ": " << s.call;
    EXPECT_EQ(GetLastError(), s.error) << "step " << s.number << ": " << s.call;
  }
  EXPECT_TRUE(DeletePrinter(printer));
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_EQ(WinIni("devices", "Test Printer"), "<missing>");
  EXPECT_EQ(WinIni("PrinterPorts", "Test Printer"), "<missing>");
  EXPECT_FALSE(KeyExists(std::string(kPrint) + "\\Printers\\Test Printer"));
  SetLastError(kSentinel);
  EXPECT_TRUE(DeletePrinterDriverA(nullptr, S("Windows 4.0"), S("test driver")));
  EXPECT_TRUE(DeleteMonitorA(nullptr, S("Windows 4.0"), S("TESTMON")));
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_FALSE(KeyExists(std::string(kPrint) + "\\Monitors\\TESTMON"));
  EXPECT_TRUE(KeyExists(std::string(kPrint) + "\\Monitors\\Local Port"));
}

TEST(SpoolerRemoval, KeysDeletedDirectlyAreSeenByTheSpooler) {
  SpoolerMachine setup;
  ClosePrinter(setup.Add("Test Printer"));
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kPrint) + "\\Printers\\Test Printer").c_str()),
            static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE printer = nullptr;
  SetLastError(kSentinel);
  EXPECT_FALSE(OpenPrinterA(S("Test Printer"), &printer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  DWORD needed = kSentinel;
  DWORD returned = kSentinel;
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(returned, 0u);
  // With its printer gone, the driver is free again.
  EXPECT_TRUE(DeletePrinterDriverA(nullptr, nullptr, S("Test Driver")));
}

TEST(SpoolerJournal, ChangesAreJournalled) {
  SpoolerMachine setup;
  ClosePrinter(setup.Add("Test Printer"));
  const std::string journal = setup.machine.Journal();
  for (const char* call : {"AddMonitorA", "AddPrinterDriverA", "AddPrinterA"}) {
    EXPECT_NE(journal.find("\"kind\":\"spooler\",\"call\":\"" + std::string(call) + "\""), std::string::npos)
        << call;
  }
}

}  // namespace
