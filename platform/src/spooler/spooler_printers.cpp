// Printers: adding, opening, reading, changing and deleting them, their data, and the list.
#include <algorithm>
#include <memory>

#include "handles/handles.h"
#include "host/exception_guard.h"
#include "machine/journal.h"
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

std::string TextOf(LPCSTR text) {
  return text ? text : "";
}

// An open printer. Printer handles share the process's handle table with the kernel objects,
// so a handle value never stands for two things.
class PrinterHandle : public KernelObject {
public:
  explicit PrinterHandle(std::string printer) : printer_(std::move(printer)) {}
  const std::string& Printer() const { return printer_; }

private:
  std::string printer_;
};

std::shared_ptr<PrinterHandle> HandleOf(HANDLE handle) {
  if (!handle) return nullptr;
  return LookupHandleAs<PrinterHandle>(handle);
}

// The print processors: WinPrint is the spooler's own; others are installed under the
// environment's "Print Processors" key.
bool IsKnownPrintProcessor(const std::string& processor) {
  if (EqualNoCase(processor, "WinPrint")) return true;
  const std::string key = std::string(kEnvironmentsKey) + "\\" + OwnEnvironment() + "\\Print Processors";
  return FindSubkey(key, processor).has_value();
}

// Every port of a comma-separated list is one of the machine's ports.
bool AreKnownPorts(const std::string& list) {
  if (list.empty()) return false;
  const std::vector<std::string> ports = MachinePorts();
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string port = list.substr(start, end - start);
    const bool known =
        std::any_of(ports.begin(), ports.end(), [&](const std::string& p) { return EqualNoCase(p, port); });
    if (!known) return false;
    start = end + 1;
  }
  return true;
}

// A printer name that its registry key and win.ini's "<printer>=<driver>,<port>" can hold.
bool IsValidPrinterName(LPCSTR name) {
  if (IsEmpty(name)) return false;
  const size_t length = std::strlen(name);
  if (length > 220) return false;  // the documented longest printer name
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == ',' || c == '\\' || c == '=') return false;
  }
  return true;
}

// Takes the changeable fields of a level-2 record into printer.
void TakeFields(PrinterRecord& printer, const PRINTER_INFO_2A& info) {
  printer.share = TextOf(info.pShareName);
  printer.port = TextOf(info.pPortName);
  printer.driver = TextOf(info.pDriverName);
  printer.comment = TextOf(info.pComment);
  printer.location = TextOf(info.pLocation);
  printer.separator = TextOf(info.pSepFile);
  printer.processor = TextOf(info.pPrintProcessor);
  printer.datatype = IsEmpty(info.pDatatype) ? "RAW" : info.pDatatype;
  printer.parameters = TextOf(info.pParameters);
  printer.attributes = info.Attributes;
  printer.priority = info.Priority;
  printer.default_priority = info.DefaultPriority;
  printer.start_time = info.StartTime;
  printer.until_time = info.UntilTime;
}

// The driver, port and print processor of a record exist; the error code when one does not.
DWORD CheckReferences(const PrinterRecord& printer) {
  if (printer.driver.empty() || !FindSubkey(DriversKeyOf(OwnEnvironment()), printer.driver)) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  if (!AreKnownPorts(printer.port)) return ERROR_UNKNOWN_PORT;
  if (!IsKnownPrintProcessor(printer.processor)) return ERROR_UNKNOWN_PRINTPROCESSOR;
  return ERROR_SUCCESS;
}

// --- Packing of printer records ---------------------------------------------------------------

struct PrinterStrings {
  std::string description;  // level 1: "<printer>,<driver>,<location>"
};

DWORD FixedSize(DWORD level) {
  switch (level) {
    case 1:
      return sizeof(PRINTER_INFO_1A);
    case 2:
      return sizeof(PRINTER_INFO_2A);
    case 5:
      return sizeof(PRINTER_INFO_5A);
  }
  return 0;
}

std::string DescriptionOf(const PrinterRecord& printer) {
  return printer.name + "," + printer.driver + "," + printer.location;
}

// The strings of a printer's record at level, in the order they are placed.
std::vector<const std::string*> StringsOf(const PrinterRecord& printer, DWORD level,
                                          const std::string& description) {
  switch (level) {
    case 1:
      return {&description, &printer.name, &printer.comment};
    case 2:
      return {&printer.name,     &printer.share,     &printer.port,      &printer.driver,
              &printer.comment,  &printer.location,  &printer.separator, &printer.processor,
              &printer.datatype, &printer.parameters};
    case 5:
      return {&printer.name, &printer.port};
  }
  return {};
}

void PutRecord(Packer& packer, DWORD index, const PrinterRecord& printer, DWORD level,
               const std::string& description) {
  switch (level) {
    case 1: {
      auto* info = packer.Record<PRINTER_INFO_1A>(index);
      *info = {};
      info->Flags = PRINTER_ENUM_ICON8;
      info->pDescription = packer.PutString(&description);
      info->pName = packer.PutString(&printer.name);
      info->pComment = packer.PutString(&printer.comment);
      break;
    }
    case 2: {
      auto* info = packer.Record<PRINTER_INFO_2A>(index);
      *info = {};
      info->pPrinterName = packer.PutString(&printer.name);
      info->pShareName = packer.PutString(&printer.share);
      info->pPortName = packer.PutString(&printer.port);
      info->pDriverName = packer.PutString(&printer.driver);
      info->pComment = packer.PutString(&printer.comment);
      info->pLocation = packer.PutString(&printer.location);
      info->pSepFile = packer.PutString(&printer.separator);
      info->pPrintProcessor = packer.PutString(&printer.processor);
      info->pDatatype = packer.PutString(&printer.datatype);
      info->pParameters = packer.PutString(&printer.parameters);
      info->Attributes = printer.attributes;
      info->Priority = printer.priority;
      info->DefaultPriority = printer.default_priority;
      info->StartTime = printer.start_time;
      info->UntilTime = printer.until_time;
      info->Status = printer.status;
      break;
    }
    case 5: {
      auto* info = packer.Record<PRINTER_INFO_5A>(index);
      *info = {};
      info->pPrinterName = packer.PutString(&printer.name);
      info->pPortName = packer.PutString(&printer.port);
      info->Attributes = printer.attributes;
      // The time-outs [PrinterPorts] gives in seconds.
      info->DeviceNotSelectedTimeout = 15000;
      info->TransmissionRetryTimeout = 45000;
      break;
    }
  }
}

// Packs printers at level into buffer by the buffer-size protocol.
BOOL PackPrinters(const std::vector<PrinterRecord>& printers, DWORD level, LPBYTE buffer, DWORD size,
                  LPDWORD needed, LPDWORD returned) {
  std::vector<std::string> descriptions;
  for (const PrinterRecord& printer : printers) descriptions.push_back(DescriptionOf(printer));
  Packer packer(buffer, size);
  for (size_t i = 0; i < printers.size(); ++i) {
    packer.MeasureFixed(FixedSize(level));
    for (const std::string* text : StringsOf(printers[i], level, descriptions[i])) packer.MeasureString(text);
  }
  *needed = packer.Needed();
  if (returned) *returned = 0;
  if (!packer.Fits()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (size_t i = 0; i < printers.size(); ++i) {
    PutRecord(packer, static_cast<DWORD>(i), printers[i], level, descriptions[i]);
  }
  if (returned) *returned = static_cast<DWORD>(printers.size());
  return TRUE;
}

std::string PrinterKeyOf(const std::string& name) {
  return std::string(kPrintersKey) + "\\" + name;
}

}  // namespace

}  // namespace kst::spooler

using namespace kst::spooler;

extern "C" {

KSTWIN_API HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
  return kst::host::GuardedCall(static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    if (!IsLocalServer(pName)) {
      SetLastError(RPC_S_SERVER_UNAVAILABLE);
      return nullptr;
    }
    if (Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return nullptr;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter);
    if (!info || !info->pPrinterName || !info->pPortName || !info->pDriverName || !info->pPrintProcessor) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (!IsValidPrinterName(info->pPrinterName)) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
    SpoolerLock lock(SpoolerAccess::Change);
    if (FindSubkey(kPrintersKey, info->pPrinterName)) {
      SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
      return nullptr;
    }
    PrinterRecord printer;
    printer.name = info->pPrinterName;
    TakeFields(printer, *info);
    if (const DWORD error = CheckReferences(printer); error != ERROR_SUCCESS) {
      SetLastError(error);
      return nullptr;
    }
    // The stored driver name is spelled as installed.
    printer.driver = FindSubkey(DriversKeyOf(OwnEnvironment()), printer.driver).value_or(printer.driver);
    const std::string details = "\"printer\":" + kst::JsonString(printer.name) +
                                ",\"port\":" + kst::JsonString(printer.port) +
                                ",\"driver\":" + kst::JsonString(printer.driver);
    auto printer_handle = std::make_shared<PrinterHandle>(printer.name);
    SavePrinter(printer);
    UpdateProfileEntries(printer.name, printer);
    JournalChangeMade("AddPrinterA", details);
    return kst::InsertHandle(std::move(printer_handle));
  });
}

KSTWIN_API BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
    if (IsEmpty(pPrinterName)) return Fail(ERROR_INVALID_PRINTER_NAME);
    std::optional<std::string> stored;
    {
      SpoolerLock lock(SpoolerAccess::Read);
      stored = FindSubkey(kPrintersKey, pPrinterName);
    }
    if (!stored) return Fail(ERROR_INVALID_PRINTER_NAME);
    *phPrinter = kst::InsertHandle(std::make_shared<PrinterHandle>(*stored));
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!HandleOf(hPrinter)) return Fail(ERROR_INVALID_HANDLE);
    kst::RemoveHandle(hPrinter);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const auto handle = HandleOf(hPrinter);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    SpoolerLock lock(SpoolerAccess::Change);
    const std::optional<std::string> stored = FindSubkey(kPrintersKey, handle->Printer());
    if (!stored) return Fail(ERROR_INVALID_PRINTER_NAME);
    const std::string details = "\"printer\":" + kst::JsonString(*stored);
    const Key printers = OpenMachineKey(kPrintersKey, KeyMode::OpenOnly);
    if (!printers) return Fail(ERROR_INVALID_PRINTER_NAME);
    // The win.ini lines go first: a call that fails on the way leaves the printer, which a
    // second call deletes in full.
    UpdateProfileEntries(*stored, std::nullopt);
    const DWORD deleted = SHDeleteKeyA(printers.get(), stored->c_str());
    kst::host::ThrowIfOutOfMemory(deleted);
    if (deleted != ERROR_SUCCESS) return Fail(ERROR_INVALID_PRINTER_NAME);
    JournalChangeMade("DeletePrinter", details);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf,
                                   LPDWORD pcbNeeded) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const auto handle = HandleOf(hPrinter);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    if (Level != 1 && Level != 2 && Level != 5) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<PrinterRecord> printer;
    {
      SpoolerLock lock(SpoolerAccess::Read);
      printer = LoadPrinter(handle->Printer());
    }
    if (!printer) return Fail(ERROR_INVALID_PRINTER_NAME);
    return PackPrinters({*printer}, Level, pPrinter, cbBuf, pcbNeeded, nullptr);
  });
}

KSTWIN_API BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const auto handle = HandleOf(hPrinter);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    if (Level != 0 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
    SpoolerLock lock(SpoolerAccess::Change);
    std::optional<PrinterRecord> printer = LoadPrinter(handle->Printer());
    if (!printer) return Fail(ERROR_INVALID_PRINTER_NAME);
    if (Level == 0) {
      switch (Command) {
        case PRINTER_CONTROL_PAUSE:
          printer->status |= PRINTER_STATUS_PAUSED;
          break;
        case PRINTER_CONTROL_RESUME:
          printer->status &= ~PRINTER_STATUS_PAUSED;
          break;
        case PRINTER_CONTROL_PURGE:
          break;  // no jobs are ever queued here
        default:
          return Fail(ERROR_INVALID_PRINTER_COMMAND);
      }
      SavePrinter(*printer);
      return TRUE;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter);
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    if (Command != 0) return Fail(ERROR_INVALID_PRINTER_COMMAND);
    PrinterRecord changed = *printer;
    TakeFields(changed, *info);
    if (const DWORD error = CheckReferences(changed); error != ERROR_SUCCESS) return Fail(error);
    changed.driver = FindSubkey(DriversKeyOf(OwnEnvironment()), changed.driver).value_or(changed.driver);
    const std::string details = "\"printer\":" + kst::JsonString(changed.name) +
                                ",\"port\":" + kst::JsonString(changed.port) +
                                ",\"driver\":" + kst::JsonString(changed.driver);
    SavePrinter(changed);
    UpdateProfileEntries(changed.name, changed);
    JournalChangeMade("SetPrinterA", details);
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData,
                                        DWORD cbData) {
  return kst::host::GuardedCode(ERROR_GEN_FAILURE, [&]() -> DWORD {
    const auto handle = HandleOf(hPrinter);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (!pValueName || (!pData && cbData != 0)) return ERROR_INVALID_PARAMETER;
    SpoolerLock lock(SpoolerAccess::Change);
    const std::optional<std::string> stored = FindSubkey(kPrintersKey, handle->Printer());
    if (!stored) return ERROR_INVALID_PRINTER_NAME;
    const Key key = OpenMachineKey(PrinterKeyOf(*stored) + "\\" + kPrinterDataKey, KeyMode::Create);
    if (!key) return ERROR_NOT_ENOUGH_MEMORY;
    const std::string details = "\"printer\":" + kst::JsonString(*stored) +
                                ",\"value\":" + kst::JsonString(pValueName) +
                                ",\"size\":" + std::to_string(cbData);
    const LONG result = RegSetValueExA(key.get(), pValueName, 0, Type, pData, cbData);
    if (result == ERROR_SUCCESS) JournalChangeMade("SetPrinterDataA", details);
    return static_cast<DWORD>(result);
  });
}

KSTWIN_API DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData,
                                        DWORD nSize, LPDWORD pcbNeeded) {
  return kst::host::GuardedCode(ERROR_GEN_FAILURE, [&]() -> DWORD {
    const auto handle = HandleOf(hPrinter);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (!pValueName || !pcbNeeded) return ERROR_INVALID_PARAMETER;
    SpoolerLock lock(SpoolerAccess::Read);
    const std::optional<std::string> stored = FindSubkey(kPrintersKey, handle->Printer());
    if (!stored) return ERROR_INVALID_PRINTER_NAME;
    const Key key = OpenMachineKey(PrinterKeyOf(*stored) + "\\" + kPrinterDataKey, KeyMode::OpenOnly);
    if (!key) return ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    DWORD size = 0;
    if (const LONG result = RegQueryValueExA(key.get(), pValueName, nullptr, &type, nullptr, &size);
        result != ERROR_SUCCESS) {
      return static_cast<DWORD>(result);
    }
    *pcbNeeded = size;
    if (pType) *pType = type;
    if (!pData || nSize < size) return ERROR_MORE_DATA;
    DWORD read = nSize;
    return static_cast<DWORD>(RegQueryValueExA(key.get(), pValueName, nullptr, &type, pData, &read));
  });
}

KSTWIN_API BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (Level != 1 && Level != 2 && Level != 5) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    // Only this machine's printers exist: a named server or the network lists none.
    std::vector<PrinterRecord> printers;
    const bool local = (Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT)) != 0 ||
                       ((Flags & PRINTER_ENUM_NAME) != 0 && IsLocalServer(Name));
    if (local) {
      SpoolerLock lock(SpoolerAccess::Read);
      printers = LoadAllPrinters();
      if ((Flags & PRINTER_ENUM_DEFAULT) != 0 && (Flags & PRINTER_ENUM_LOCAL) == 0) {
        std::erase_if(printers,
                      [](const PrinterRecord& p) { return (p.attributes & PRINTER_ATTRIBUTE_DEFAULT) == 0; });
        if (printers.size() > 1) printers.resize(1);
      }
    }
    return PackPrinters(printers, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
  });
}

}  // extern "C"
