// The spooler's state: its keys in the machine's registry, win.ini's printer sections, the ports.
#include <algorithm>

#include "host/exception_guard.h"
#include "kstwin/files.h"
#include "kstwin/profile.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "spooler/spooler_internal.h"

namespace kst::spooler {

// Read access takes the lock file in the machine's run folder as shared and any other access as
// exclusive, so readers can overlap while a writer holds the file alone.
SpoolerLock::SpoolerLock(SpoolerAccess access)
    : lock_(Machine::Current().RunFolder() + "/spooler.lock",
            access == SpoolerAccess::Read ? host::LockMode::Shared : host::LockMode::Exclusive) {}

// Both modes work under HKEY_LOCAL_MACHINE with KEY_ALL_ACCESS; Create makes missing keys along
// the path, while OpenOnly fails on them.
Key OpenMachineKey(const std::string& path, KeyMode mode) {
  Key key;
  LONG result;
  if (mode == KeyMode::Create) {
    result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
  } else {
    result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, key.out());
  }
  host::ThrowIfOutOfMemory(result);  // no missing key
  // Any failure that did not throw above yields an empty Key, which every caller here tests with !
  // before use.
  if (result != ERROR_SUCCESS) return Key();
  return key;
}

std::optional<std::string> ReadRaw(HKEY key, const char* name) {
  DWORD type = 0;
  DWORD size = 0;
  // This first query passes no buffer and only learns the value's size in bytes; a missing value
  // gives nullopt.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::string data(size, '\0');
  // A value of zero bytes skips the second query and comes back as an empty string.
  if (size > 0 && RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) !=
                      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Trims to the byte count the second query reports having copied.
  data.resize(size);
  return data;
}

std::optional<std::string> ReadString(HKEY key, const char* name) {
  std::optional<std::string> data = ReadRaw(key, name);
  if (!data) return std::nullopt;
  // REG_SZ data counts its terminator, so cutting at the first NUL drops it and anything after it:
  // the bytes "LPT1:\0" read back as "LPT1:".
  const size_t end = data->find('\0');
  if (end != std::string::npos) data->resize(end);
  return data;
}

DWORD ReadDword(HKEY key, const char* name, DWORD fallback) {
  const std::optional<std::string> data = ReadRaw(key, name);
  // Only exactly four bytes count as a DWORD; a missing value or one of any other length yields
  // the fallback.
  if (!data || data->size() != sizeof(DWORD)) return fallback;
  DWORD value;
  std::memcpy(&value, data->data(), sizeof value);
  return value;
}

void WriteRaw(HKEY key, const char* name, DWORD type, const std::string& data) {
  host::ThrowIfOutOfMemory(static_cast<DWORD>(RegSetValueExA(
      key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()))));
}

void WriteString(HKEY key, const char* name, const char* text) {
  // A null text deletes the value and ignores the result, so deleting a value that is already
  // absent is harmless.
  if (!text) {
    (void)RegDeleteValueA(key, name);
    return;
  }
  // The terminator is stored in the data, which is the NUL ReadString later cuts at.
  WriteRaw(key, name, REG_SZ, std::string(text) + '\0');
}

void WriteDword(HKEY key, const char* name, DWORD value) {
  // Stores the DWORD's native bytes, the same four bytes ReadDword copies back.
  std::string data(sizeof value, '\0');
  std::memcpy(data.data(), &value, sizeof value);
  WriteRaw(key, name, REG_DWORD, data);
}

std::vector<std::string> SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  const Key key = OpenMachineKey(path, KeyMode::OpenOnly);
  // A key that cannot be opened gives an empty list, not an error.
  if (!key) return names;
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH];
    // length is in and out: the buffer's capacity on entry, the name's length without its
    // terminator on return.
    DWORD length = sizeof name;
    const LONG result = RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    host::ThrowIfOutOfMemory(result);
    // The first result that is not success ends the walk, which is how reading past the last index
    // stops.
    if (result != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::optional<std::string> FindSubkey(const std::string& path, const std::string& name) {
  for (std::string& subkey : SubkeyNames(path)) {
    // Returns the stored spelling rather than the asked one, so paths built from it match the
    // registry's case.
    if (EqualNoCase(subkey, name)) return std::move(subkey);
  }
  return std::nullopt;
}

bool IsLocalServer(LPCSTR server) {
  return server == nullptr || server[0] == '\0';
}

std::string OwnEnvironment() {
  return IsNtFamily(Machine::Current().Config().version) ? "Windows NT x86" : "Windows 4.0";
}

std::optional<std::string> ResolveEnvironment(LPCSTR environment) {
  // A null or empty environment means this machine's own; an environment with no key gives
  // nullopt.
  const std::string wanted = (environment && *environment) ? environment : OwnEnvironment();
  return FindSubkey(kEnvironmentsKey, wanted);
}

std::string DriversKeyOf(const std::string& environment) {
  return std::string(kEnvironmentsKey) + "\\" + environment + "\\Drivers";
}

std::string DriverDirectory(const std::string& environment) {
  const Machine& machine = Machine::Current();
  // A non-NT machine keeps drivers in its system directory itself; on NT, "Windows 4.0" maps to
  // spool\drivers\win40 and every other environment to w32x86.
  if (!IsNtFamily(machine.Config().version)) return machine.SystemDirectory();
  return machine.SystemDirectory() + "\\spool\\drivers\\" +
         (EqualNoCase(environment, "Windows 4.0") ? "win40" : "w32x86");
}

// --- Printers ---------------------------------------------------------------------------------

std::optional<PrinterRecord> LoadPrinter(const std::string& name) {
  // The printer name is matched without regard to case.
  const std::optional<std::string> stored = FindSubkey(kPrintersKey, name);
  if (!stored) return std::nullopt;
  const Key key = OpenMachineKey(std::string(kPrintersKey) + "\\" + *stored, KeyMode::OpenOnly);
  if (!key) return std::nullopt;
  PrinterRecord printer;
  // A key without a Name value takes the key's own stored name.
  printer.name = ReadString(key.get(), "Name").value_or(*stored);
  const auto text = [&](const char* value) { return ReadString(key.get(), value).value_or(""); };
  printer.share = text("Share Name");
  printer.port = text("Port");
  printer.driver = text("Printer Driver");
  printer.comment = text("Description");
  printer.location = text("Location");
  printer.separator = text("Separator File");
  printer.processor = text("Print Processor");
  printer.datatype = text("Datatype");
  printer.parameters = text("Parameters");
  printer.attributes = ReadDword(key.get(), "Attributes", 0);
  // Priority falls back to 1 when absent or malformed; every other DWORD falls back to 0.
  printer.priority = ReadDword(key.get(), "Priority", 1);
  printer.default_priority = ReadDword(key.get(), "Default Priority", 0);
  printer.start_time = ReadDword(key.get(), "StartTime", 0);
  printer.until_time = ReadDword(key.get(), "UntilTime", 0);
  printer.status = ReadDword(key.get(), "Status", 0);
  return printer;
}

std::vector<PrinterRecord> LoadAllPrinters() {
  std::vector<PrinterRecord> printers;
  for (const std::string& name : SubkeyNames(kPrintersKey)) {
    // Names that fail to load are skipped, so the result may hold fewer printers than there are
    // subkeys.
    if (std::optional<PrinterRecord> printer = LoadPrinter(name)) printers.push_back(std::move(*printer));
  }
  return printers;
}

void SavePrinter(const PrinterRecord& printer) {
  // The key is named by printer.name exactly as given; if it cannot be created, nothing is written
  // and the call returns quietly.
  const Key key = OpenMachineKey(std::string(kPrintersKey) + "\\" + printer.name, KeyMode::Create);
  if (!key) return;
  // Every string comes from c_str() and is never null, so an empty field stores an empty string
  // rather than deleting the value.
  WriteString(key.get(), "Name", printer.name.c_str());
  WriteString(key.get(), "Share Name", printer.share.c_str());
  WriteString(key.get(), "Port", printer.port.c_str());
  WriteString(key.get(), "Printer Driver", printer.driver.c_str());
  WriteString(key.get(), "Description", printer.comment.c_str());
  WriteString(key.get(), "Location", printer.location.c_str());
  WriteString(key.get(), "Separator File", printer.separator.c_str());
  WriteString(key.get(), "Print Processor", printer.processor.c_str());
  WriteString(key.get(), "Datatype", printer.datatype.c_str());
  WriteString(key.get(), "Parameters", printer.parameters.c_str());
  WriteDword(key.get(), "Attributes", printer.attributes);
  WriteDword(key.get(), "Priority", printer.priority);
  WriteDword(key.get(), "Default Priority", printer.default_priority);
  WriteDword(key.get(), "StartTime", printer.start_time);
  WriteDword(key.get(), "UntilTime", printer.until_time);
  WriteDword(key.get(), "Status", printer.status);
}

namespace {

// The base name of a driver's file without folder and extension ("KSTJWC02" for
// "C:\WINDOWS\SYSTEM\KSTJWC02.DRV"): how win.ini names a printer's driver.
std::string DriverFileBaseName(const std::string& driver) {
  std::string file = driver;
  // The lookup always uses this machine's own environment, not the printer's.
  const std::optional<std::string> stored = FindSubkey(DriversKeyOf(OwnEnvironment()), driver);
  if (stored) {
    const Key key = OpenMachineKey(DriversKeyOf(OwnEnvironment()) + "\\" + *stored, KeyMode::OpenOnly);
    // With no Drivers entry or no Driver value, the driver name itself is trimmed instead.
    if (key) file = ReadString(key.get(), "Driver").value_or(driver);
  }
  const size_t slash = file.find_last_of("\\/:");
  // Cuts at the last backslash, slash or colon: "C:\WINDOWS\SYSTEM\KSTJWC02.DRV" becomes
  // "KSTJWC02.DRV".
  if (slash != std::string::npos) file.erase(0, slash + 1);
  const size_t dot = file.rfind('.');
  // The dot > 0 test keeps a name that only starts with a dot whole; "KSTJWC02.DRV" becomes
  // "KSTJWC02".
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  return file;
}

}  // namespace

void UpdateProfileEntries(const std::string& name, const std::optional<PrinterRecord>& printer) {
  // A write that fails for want of memory fails the call; other failures leave win.ini as it is.
  const auto write = [&](const char* section, const char* value) {
    if (!WriteProfileStringA(section, name.c_str(), value)) host::ThrowIfOutOfMemory(GetLastError());
  };
  // With no printer, the name is removed from both sections by writing a null value.
  if (!printer) {
    write("devices", nullptr);
    write("PrinterPorts", nullptr);
    return;
  }
  // Windows 9x writes "<driver>,<port>" and, with the two time-outs in seconds, the same in
  // [PrinterPorts] (the time-outs of a new printer: 15 s not selected, 45 s retry).
  const std::string devices = DriverFileBaseName(printer->driver) + "," + printer->port;
  // For driver file KSTJWC02 on LPT1: this gives "KSTJWC02,LPT1:" in [devices] and
  // "KSTJWC02,LPT1:,15,45" in [PrinterPorts].
  const std::string ports = devices + ",15,45";
  write("devices", devices.c_str());
  write("PrinterPorts", ports.c_str());
}

std::string MonitorOfDriver(const std::string& environment, const std::string& driver) {
  const std::optional<std::string> stored = FindSubkey(DriversKeyOf(environment), driver);
  // An unknown driver, an unopenable key or a missing Monitor value all give an empty string.
  if (!stored) return {};
  const Key key = OpenMachineKey(DriversKeyOf(environment) + "\\" + *stored, KeyMode::OpenOnly);
  if (!key) return {};
  return ReadString(key.get(), "Monitor").value_or("");
}

// --- Ports ------------------------------------------------------------------------------------

std::vector<std::string> MachinePorts() {
  // NOTE: Windows 9x keeps its parallel and serial ports as devices with a "PORTNAME" value
  // (HKEY_LOCAL_MACHINE\Enum\<enumerator>\<device>\<instance>); LPT1 is the machine's own port,
  // and FILE: belongs to the local port monitor.
  std::vector<std::string> found;
  // Walks three key levels, Enum\enumerator\device\instance, reading PORTNAME from each instance.
  for (const std::string& enumerator : SubkeyNames("Enum")) {
    const std::string enumerator_path = "Enum\\" + enumerator;
    for (const std::string& device : SubkeyNames(enumerator_path)) {
      const std::string device_path = enumerator_path + "\\" + device;
      for (const std::string& instance : SubkeyNames(device_path)) {
        const Key key = OpenMachineKey(device_path + "\\" + instance, KeyMode::OpenOnly);
        if (!key) continue;
        const std::optional<std::string> port = ReadString(key.get(), "PORTNAME");
        // A colon is appended, so "COM1" is listed as "COM1:"; empty names are skipped.
        if (port && !port->empty()) found.push_back(*port + ":");
      }
    }
  }
  // Sorting by folded name makes the order independent of the registry's enumeration order.
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return FoldName(a) < FoldName(b); });
  std::vector<std::string> ports = {"LPT1:"};
  for (const std::string& port : found) {
    // Duplicates are dropped without regard to case, so "LPT1:" found in the registry is not added
    // twice.
    const bool known =
        std::any_of(ports.begin(), ports.end(), [&](const std::string& p) { return EqualNoCase(p, port); });
    if (!known && !EqualNoCase(port, "FILE:")) ports.push_back(port);
  }
  // FILE: is always last and appears once, since any found copy was skipped above.
  ports.push_back("FILE:");
  return ports;
}

void JournalChange(const char* call, const std::string& details) {
  std::string line = "\"call\":" + JsonString(call);
  // details is appended as is after a comma, so it must already be a fragment in the same form;
  // empty details adds nothing.
  if (!details.empty()) line += "," + details;
  Journal("spooler", line);
}

}  // namespace kst::spooler
