// Port monitors, printer drivers, the printer-driver directory and the ports.
#include "host/exception_guard.h"
#include "kstwin/files.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "spooler/spooler_internal.h"

namespace kst::spooler {

namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool IsEmpty(LPCSTR text) {
  return text == nullptr || text[0] == '\0';
}

bool FileExists(const std::string& windows_path) {
  const DWORD attributes = GetFileAttributesA(windows_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) kst::host::ThrowIfOutOfMemory(GetLastError());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HasFolder(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

// A driver's file: a name without a folder lies in the printer-driver directory.
std::string DriverFilePath(const std::string& environment, const std::string& name) {
  if (HasFolder(name)) return name;
  return DriverDirectory(environment) + "\\" + name;
}

// The size of a multi-string with its final empty name.
size_t MultiStringSize(const char* names) {
  if (!names) return 0;
  size_t at = 0;
  while (names[at] != '\0') at += std::strlen(names + at) + 1;
  return at + 1;
}

// True when a printer whose driver names monitor is installed.
bool MonitorInUse(const std::string& monitor) {
  for (const PrinterRecord& printer : LoadAllPrinters()) {
    if (EqualNoCase(MonitorOfDriver(OwnEnvironment(), printer.driver), monitor)) return true;
  }
  return false;
}

}  // namespace

}  // namespace kst::spooler

using namespace kst::spooler;

extern "C" {

KSTWIN_API BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    const auto* info = reinterpret_cast<const MONITOR_INFO_2A*>(pMonitors);
    if (!info || IsEmpty(info->pName) || IsEmpty(info->pDLLName)) return Fail(ERROR_INVALID_PARAMETER);
    if (std::strchr(info->pName, '\\')) return Fail(ERROR_INVALID_PARAMETER);
    SpoolerLock lock(SpoolerAccess::Change);
    if (!ResolveEnvironment(info->pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    if (FindSubkey(kMonitorsKey, info->pName)) return Fail(ERROR_ALREADY_EXISTS);
    // The spooler loads the monitor's library from the system folder (LoadLibrary), so a missing
    // one fails as LoadLibrary does.
    const std::string dll = info->pDLLName;
    const std::string path = HasFolder(dll) ? dll : kst::Machine::Current().SystemDirectory() + "\\" + dll;
    if (!FileExists(path)) return Fail(ERROR_MOD_NOT_FOUND);
    const std::string details =
        "\"monitor\":" + kst::JsonString(info->pName) + ",\"dll\":" + kst::JsonString(dll);
    const Key key = OpenMachineKey(std::string(kMonitorsKey) + "\\" + info->pName, KeyMode::Create);
    if (!key) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    WriteString(key.get(), "Driver", info->pDLLName);
    JournalChangeMade("AddMonitorA", details);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (IsEmpty(pMonitorName)) return Fail(ERROR_INVALID_PARAMETER);
    SpoolerLock lock(SpoolerAccess::Change);
    if (!ResolveEnvironment(pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    const std::optional<std::string> stored = FindSubkey(kMonitorsKey, pMonitorName);
    if (!stored) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
    if (MonitorInUse(*stored)) return Fail(ERROR_PRINT_MONITOR_IN_USE);
    const std::string details = "\"monitor\":" + kst::JsonString(*stored);
    const Key monitors = OpenMachineKey(kMonitorsKey, KeyMode::OpenOnly);
    if (!monitors) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
    const DWORD deleted = SHDeleteKeyA(monitors.get(), stored->c_str());
    kst::host::ThrowIfOutOfMemory(deleted);
    if (deleted != ERROR_SUCCESS) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
    JournalChangeMade("DeleteMonitorA", details);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 2 && Level != 3) return Fail(ERROR_INVALID_LEVEL);
    if (!pDriverInfo) return Fail(ERROR_INVALID_PARAMETER);
    // Level 3 begins with the level-2 record.
    const auto* info2 = reinterpret_cast<const DRIVER_INFO_2A*>(pDriverInfo);
    const auto* info3 = Level == 3 ? reinterpret_cast<const DRIVER_INFO_3A*>(pDriverInfo) : nullptr;
    if (IsEmpty(info2->pName) || std::strchr(info2->pName, '\\')) return Fail(ERROR_INVALID_PARAMETER);
    if (IsEmpty(info2->pDriverPath) || IsEmpty(info2->pDataFile) || IsEmpty(info2->pConfigFile)) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    SpoolerLock lock(SpoolerAccess::Change);
    const std::optional<std::string> environment = ResolveEnvironment(info2->pEnvironment);
    if (!environment) return Fail(ERROR_INVALID_ENVIRONMENT);
    if (FindSubkey(DriversKeyOf(*environment), info2->pName))
      return Fail(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
    // The caller copies the driver's files into place before it installs the driver.
    for (LPCSTR file : {info2->pDriverPath, info2->pDataFile, info2->pConfigFile}) {
      if (!FileExists(DriverFilePath(*environment, file))) return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (info3 && !IsEmpty(info3->pMonitorName) && !FindSubkey(kMonitorsKey, info3->pMonitorName)) {
      return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
    }
    const std::string details =
        "\"driver\":" + kst::JsonString(info2->pName) + ",\"environment\":" + kst::JsonString(*environment);
    const Key key = OpenMachineKey(DriversKeyOf(*environment) + "\\" + info2->pName, KeyMode::Create);
    if (!key) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    WriteDword(key.get(), "Version", info2->cVersion);
    WriteString(key.get(), "Driver", info2->pDriverPath);
    WriteString(key.get(), "Data File", info2->pDataFile);
    WriteString(key.get(), "Configuration File", info2->pConfigFile);
    if (info3) {
      WriteString(key.get(), "Help File", info3->pHelpFile ? info3->pHelpFile : "");
      const size_t size = MultiStringSize(info3->pDependentFiles);
      WriteRaw(key.get(), "Dependent Files", REG_MULTI_SZ,
               size ? std::string(info3->pDependentFiles, size) : std::string(2, '\0'));
      WriteString(key.get(), "Monitor", info3->pMonitorName ? info3->pMonitorName : "");
      WriteString(key.get(), "Datatype", info3->pDefaultDataType ? info3->pDefaultDataType : "");
    }
    JournalChangeMade("AddPrinterDriverA", details);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (IsEmpty(pDriverName)) return Fail(ERROR_INVALID_PARAMETER);
    SpoolerLock lock(SpoolerAccess::Change);
    const std::optional<std::string> environment = ResolveEnvironment(pEnvironment);
    if (!environment) return Fail(ERROR_INVALID_ENVIRONMENT);
    const std::optional<std::string> stored = FindSubkey(DriversKeyOf(*environment), pDriverName);
    if (!stored) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    if (kst::EqualNoCase(*environment, OwnEnvironment())) {
      for (const PrinterRecord& printer : LoadAllPrinters()) {
        if (kst::EqualNoCase(printer.driver, *stored)) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
      }
    }
    const std::string details = "\"driver\":" + kst::JsonString(*stored);
    const Key drivers = OpenMachineKey(DriversKeyOf(*environment), KeyMode::OpenOnly);
    if (!drivers) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    const DWORD deleted = SHDeleteKeyA(drivers.get(), stored->c_str());
    kst::host::ThrowIfOutOfMemory(deleted);
    if (deleted != ERROR_SUCCESS) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    JournalChangeMade("DeletePrinterDriverA", details);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    const std::optional<std::string> environment = ResolveEnvironment(pEnvironment);
    if (!environment) return Fail(ERROR_INVALID_ENVIRONMENT);
    const std::string folder = DriverDirectory(*environment);
    *pcbNeeded = static_cast<DWORD>(folder.size() + 1);
    if (!pDriverDirectory || cbBuf < *pcbNeeded) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pDriverDirectory, folder.c_str(), folder.size() + 1);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                                  LPDWORD pcReturned) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!IsLocalServer(pName)) return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<std::string> ports;
    {
      SpoolerLock lock(SpoolerAccess::Read);
      ports = MachinePorts();
    }
    Packer packer(pPorts, cbBuf);
    for (const std::string& port : ports) {
      packer.MeasureFixed(sizeof(PORT_INFO_1A));
      packer.MeasureString(&port);
    }
    *pcbNeeded = packer.Needed();
    *pcReturned = 0;
    if (!packer.Fits()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    for (DWORD i = 0; i < ports.size(); ++i)
      packer.Record<PORT_INFO_1A>(i)->pName = packer.PutString(&ports[i]);
    *pcReturned = static_cast<DWORD>(ports.size());
    return TRUE;
  });
}

}  // extern "C"
