// The spooler's state in the machine's registry, its lock, and the packing of records into the
// callers' buffers. Internal to the spooler (spooler*.cpp).
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/unique_fd.h"
#include "kstwin/registry.h"
#include "kstwin/spooler.h"

namespace kst::spooler {

inline constexpr char kPrintKey[] = "System\\CurrentControlSet\\control\\Print";
inline constexpr char kMonitorsKey[] = "System\\CurrentControlSet\\control\\Print\\Monitors";
inline constexpr char kPrintersKey[] = "System\\CurrentControlSet\\control\\Print\\Printers";
inline constexpr char kEnvironmentsKey[] = "System\\CurrentControlSet\\control\\Print\\Environments";
inline constexpr char kPrinterDataKey[] = "PrinterDriverData";

// Serialises the spooler's calls across the machine's processes: each call reads and writes
// several keys and win.ini, which must change together.
enum class SpoolerAccess { Read, Change };
class SpoolerLock {
public:
  explicit SpoolerLock(SpoolerAccess access);

private:
  host::FileLock lock_;
};

// An open registry key, closed when it goes.
class Key {
public:
  Key() = default;
  ~Key() { Reset(); }
  Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      Reset();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  HKEY get() const { return key_; }
  PHKEY out() {
    Reset();
    return &key_;
  }
  explicit operator bool() const { return key_ != nullptr; }

private:
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }
  HKEY key_ = nullptr;
};

enum class KeyMode { OpenOnly, Create };
// Opens (or creates) HKEY_LOCAL_MACHINE\path; an empty Key when it cannot.
Key OpenMachineKey(const std::string& path, KeyMode mode);

// Values of a key.
std::optional<std::string> ReadString(HKEY key, const char* name);  // REG_SZ without the terminator
std::optional<std::string> ReadRaw(HKEY key, const char* name);     // the stored bytes
DWORD ReadDword(HKEY key, const char* name, DWORD fallback);
void WriteString(HKEY key, const char* name, const char* text);  // NULL text deletes the value
void WriteRaw(HKEY key, const char* name, DWORD type, const std::string& data);
void WriteDword(HKEY key, const char* name, DWORD value);

// The subkey names of HKEY_LOCAL_MACHINE\path, in the registry's order.
std::vector<std::string> SubkeyNames(const std::string& path);

// The stored name of the subkey of path that matches name without regard to case, or nullopt.
std::optional<std::string> FindSubkey(const std::string& path, const std::string& name);

// The server argument: NULL or "" is this machine.
[[nodiscard]] bool IsLocalServer(LPCSTR server);

// The environment a call names (NULL: this system's own) as the machine stores it; nullopt
// when the machine has no such environment.
std::optional<std::string> ResolveEnvironment(LPCSTR environment);
std::string DriversKeyOf(const std::string& environment);
// This system's own environment name.
std::string OwnEnvironment();

// The printer-driver directory of an environment, in Windows form without a trailing backslash.
std::string DriverDirectory(const std::string& environment);

// --- Records ------------------------------------------------------------------------------------

struct PrinterRecord {
  std::string name;  // as stored
  std::string share, port, driver, comment, location, separator, processor, datatype, parameters;
  DWORD attributes = 0;
  DWORD priority = 1;
  DWORD default_priority = 0;
  DWORD start_time = 0;
  DWORD until_time = 0;
  DWORD status = 0;
};

std::optional<PrinterRecord> LoadPrinter(const std::string& name);
std::vector<PrinterRecord> LoadAllPrinters();
void SavePrinter(const PrinterRecord& printer);

// Keeps win.ini's [devices] and [PrinterPorts] entry of a printer in step with its record;
// removed when printer is nullopt.
void UpdateProfileEntries(const std::string& name, const std::optional<PrinterRecord>& printer);

// The monitor that the driver of a printer names ("" when none).
std::string MonitorOfDriver(const std::string& environment, const std::string& driver);

// The ports of the machine, in the order EnumPorts lists them.
std::vector<std::string> MachinePorts();

// --- Packing into callers' buffers ------------------------------------------------------------

// Lays records out as Windows does: the fixed records from the start of the buffer, their
// strings from its end. Measure first (Fits false), then write.
class Packer {
public:
  Packer(LPBYTE buffer, DWORD size) : buffer_(buffer), size_(size), string_end_(size) {}

  // Accounts for one string (NULL stays NULL and takes no room).
  void MeasureString(const std::string* text) {
    if (text) needed_ += static_cast<DWORD>(text->size() + 1);
  }
  void MeasureFixed(DWORD bytes) { needed_ += bytes; }
  DWORD Needed() const { return needed_; }
  bool Fits() const { return size_ >= needed_ && (buffer_ != nullptr || needed_ == 0); }

  // Places a string at the end and returns where it went.
  LPSTR PutString(const std::string* text) {
    if (!text) return nullptr;
    string_end_ -= static_cast<DWORD>(text->size() + 1);
    std::memcpy(buffer_ + string_end_, text->c_str(), text->size() + 1);
    return reinterpret_cast<LPSTR>(buffer_ + string_end_);
  }
  template <class T>
  T* Record(DWORD index) {
    return reinterpret_cast<T*>(buffer_ + index * sizeof(T));
  }

private:
  LPBYTE buffer_;
  DWORD size_;
  DWORD needed_ = 0;
  DWORD string_end_;
};

// Records a change in the machine's journal (kind "spooler").
void JournalChange(const char* call, const std::string& details);

// The same for a change that is made: a line that cannot be written for want of memory is left
// out, so that the call still answers what it did to the spooler. The caller makes details before
// the change.
inline void JournalChangeMade(const char* call, const std::string& details) noexcept {
  try {
    JournalChange(call, details);
  } catch (...) {
  }
}

}  // namespace kst::spooler
