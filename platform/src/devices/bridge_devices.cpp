// The bridge devices: their files in the machine, their names, plugging and unplugging, and the
// device-change broadcast.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "dbt.h"
#include "devices/devices_internal.h"
#include "host/atomic_file.h"
#include "host/text_lines.h"
#include "host/unique_fd.h"
#include "kstwin/windows_messages.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"

namespace kst::devices {

namespace {

// Prefix of the device files. Windows names match it without regard to case, but entries read from
// the devices folder must match it exactly.
constexpr std::string_view kFilePrefix = "LpUsb";

// Base 0 lets strtoul take decimal, "0x" hex or leading-zero octal ("0x0E45" -> 3653, "010" -> 8).
// The checks reject trailing characters, overflow (errno), values above limit, and a leading '-',
// which strtoul would otherwise turn into a huge positive value.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long limit) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > limit || text[0] == '-') return std::nullopt;
  return value;
}

// Masks to 16 bits, so 0x0E45 gives "0x0E45". The 8-byte buffer holds the 6 characters and their
// zero.
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

// "LpUsb<n>" with n a decimal number without leading zeros.
std::optional<int> NumberAfterPrefix(std::string_view name) {
  // The name must be longer than the prefix, so at least one character follows it.
  if (name.size() <= kFilePrefix.size() || !EqualNoCase(name.substr(0, kFilePrefix.size()), kFilePrefix))
    return std::nullopt;
  // These digits are non-empty, so digits[0] can be read. The 4-digit cap keeps the number at 9999
  // or less, so the sum below cannot overflow. For example, "LpUsb12" gives 12, "LpUsb012" gives
  // nullopt, and "LpUsb0" gives 0.
  const std::string_view digits = name.substr(kFilePrefix.size());
  // "LpUsb0" is a name the driver knows (the uninstaller probes it) but never serves.
  if (digits.size() > 4 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Serialises plugging and unplugging across the machine's processes.
host::FileLock DevicesLock() {
  // The lock is held for as long as the returned object lives. Callers keep it in a scoped block.
  return host::FileLock(Machine::Current().RunFolder() + "/devices.lock", host::LockMode::Exclusive);
}

// A function-local static, so it exists before any static initialiser can call
// SetChangeBroadcaster.
std::mutex& BroadcasterLock() {
  static std::mutex lock;
  return lock;
}

ChangeBroadcaster& TheBroadcaster() {
  // Made on first use: another area may install its broadcaster from a static initialiser. By
  // default the event goes to every top-level window of the machine, as Windows sends it; posted,
  // so a window whose thread does not answer cannot hold up the plug.
  static ChangeBroadcaster* broadcaster =
      new ChangeBroadcaster([](WPARAM event) { PostMessageA(HWND_BROADCAST, WM_DEVICECHANGE, event, 0); });
  return *broadcaster;
}

// The C++ literal is \\.\LpUsb, so 3 gives \\.\LpUsb3. Here it is used only in journal entries.
std::string DeviceName(int number) {
  return "\\\\.\\LpUsb" + std::to_string(number);
}

// device is null for an unplug, so those entries carry only the action and the device name.
void JournalDevice(const char* action, int number, const BridgeDevice* device) {
  std::string details = "\"action\":" + JsonString(action) + ",\"device\":" + JsonString(DeviceName(number));
  if (device) {
    details += ",\"vendor\":" + JsonString(Hex4(device->vendor)) +
               ",\"product\":" + JsonString(Hex4(device->product)) +
               ",\"first_lpt\":" + std::to_string(device->first_lpt) +
               ",\"text\":" + JsonString(device->text);
  }
  Journal("device", details);
}

}  // namespace

// The descriptor is 18 bytes, matching kDescriptorBytes. Each 16-bit field goes low byte first, so
// vendor 0x0E45 becomes 0x45, 0x0E. The string indexes are 1 for manufacturer, 2 for product and 0
// (none) for serial.
std::vector<uint8_t> DeviceDescriptorOf(const BridgeDevice& device) {
  // USB 1.1 device descriptor: length, type 1, bcdUSB, class/subclass/protocol 0 (per
  // interface), control packet size 8, vendor, product, release, string indexes, one configuration.
  return {18,
          1,
          0x10,
          0x01,
          0,
          0,
          0,
          8,
          static_cast<uint8_t>(device.vendor & 0xFF),
          static_cast<uint8_t>(device.vendor >> 8),
          static_cast<uint8_t>(device.product & 0xFF),
          static_cast<uint8_t>(device.product >> 8),
          static_cast<uint8_t>(device.revision & 0xFF),
          static_cast<uint8_t>(device.revision >> 8),
          1,
          2,
          0,
          1};
}

// Writes the INI form that ParseBridgeFile reads back. Text is written raw, which is why
// PlugBridge refuses line breaks in it. The Instance line appears only when an instance is set.
std::string BridgeFileText(const BridgeDevice& device) {
  return "; A USB-parallel bridge plugged into this machine. FirstLpt is the LPT number of bridge 1;\n"
         "; Text is the device text of the printer behind the bridge (empty: none answers).\n"
         "[Bridge]\n"
         "Vendor=" +
         Hex4(device.vendor) + "\nProduct=" + Hex4(device.product) + "\nRevision=" + Hex4(device.revision) +
         "\nFirstLpt=" + std::to_string(device.first_lpt) + "\nText=" + device.text + "\n" +
         (device.instance.empty() ? std::string() : "Instance=" + device.instance + "\n");
}

// Revision, FirstLpt and Text keep the BridgeDevice defaults when their lines are absent. Unknown
// keys are ignored, and a later duplicate key overrides an earlier one.
std::optional<BridgeDevice> ParseBridgeFile(std::string_view text, std::string* error) {
  BridgeDevice device;
  bool has_vendor = false;
  bool has_product = false;
  auto fail = [&](const std::string& why) -> std::optional<BridgeDevice> {
    if (error) *error = why;
    return std::nullopt;
  };
  for (host::TextLines lines(text, host::CarriageReturn::Dropped); lines.Next();) {
    const std::string_view line = lines.text();
    const size_t equals = line.find('=');
    // Section headers are skipped but never checked, so keys count in whatever section they
    // appear.
    if (line.empty() || line[0] == ';' || line[0] == '[' || equals == std::string_view::npos) continue;
    const std::string key(host::TrimLine(line.substr(0, equals)));
    // The key is trimmed, but Text keeps its value untrimmed so that leading or trailing spaces
    // survive the round trip.
    std::string value(line.substr(equals + 1));
    if (EqualNoCase(key, "Text")) {
      device.text = value;
      continue;
    }
    value = std::string(host::TrimLine(value));
    if (EqualNoCase(key, "Vendor") || EqualNoCase(key, "Product") || EqualNoCase(key, "Revision")) {
      const std::optional<unsigned long> number = ParseNumber(value, 0xFFFF);
      if (!number) return fail("bad " + key + " '" + value + "' (0x0000-0xFFFF)");
      const uint16_t id = static_cast<uint16_t>(*number);
      if (EqualNoCase(key, "Vendor")) {
        device.vendor = id;
        has_vendor = true;
      } else if (EqualNoCase(key, "Product")) {
        device.product = id;
        has_product = true;
      } else {
        device.revision = id;
      }
    } else if (EqualNoCase(key, "Instance")) {
      device.instance = value;
    } else if (EqualNoCase(key, "FirstLpt")) {
      const std::optional<unsigned long> number = ParseNumber(value, 9);
      // ParseNumber accepts 0, so zero is rejected here to keep FirstLpt within 1..9.
      if (!number || *number == 0) return fail("bad FirstLpt '" + value + "' (1-9)");
      device.first_lpt = static_cast<int>(*number);
    }
  }
  // Both identities are required; a file missing either is not a bridge.
  if (!has_vendor || !has_product) return fail("no Vendor or no Product");
  return device;
}

std::string BridgeFilePath(int number) {
  return Machine::Current().DevicesFolder() + "/" + std::string(kFilePrefix) + std::to_string(number);
}

std::optional<int> BridgeNumberOfName(std::string_view windows_name) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (windows_name.size() < 4 || !separator(windows_name[0]) || !separator(windows_name[1]) ||
      windows_name[2] != '.' || !separator(windows_name[3])) {
    return std::nullopt;
  }
  return NumberAfterPrefix(windows_name.substr(4));
}

std::vector<int> PluggedBridges() {
  std::vector<int> numbers;
  DIR* folder = opendir(Machine::Current().DevicesFolder().c_str());
  // A devices folder that does not exist yet means that no bridge is plugged.
  if (!folder) return numbers;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    // Skips the temporaries that ReplaceFileContents leaves while replacing a file.
    if (host::IsReplacementTemporary(name)) continue;
    // The folder's own names keep the exact spelling this layer writes.
    if (name.substr(0, kFilePrefix.size()) != kFilePrefix) continue;
    // LpUsb0 is parsed but never counted as plugged.
    if (const std::optional<int> number = NumberAfterPrefix(name); number && *number > 0)
      numbers.push_back(*number);
  }
  closedir(folder);
  // readdir gives no order, so the list is sorted before callers search it for gaps.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

int PlugBridge(const BridgeDevice& device, const std::function<std::string(int number)>& prepare,
               std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return 0;
  };
  // The text and its zero must fit kDeviceIdBytes, so at most 63 characters are allowed.
  if (device.text.size() >= kDeviceIdBytes) {
    return fail("the device text has more than " + std::to_string(kDeviceIdBytes - 1) + " characters");
  }
  // A string_view of length 3 makes the zero byte part of the searched set.
  if (device.text.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
    return fail("the device text holds a line break or a zero byte");
  }
  if (device.first_lpt < 1 || device.first_lpt > 9) return fail("the first LPT number must be 1-9");
  int number = 0;
  {
    // The lock covers numbering, prepare and the write, so two concurrent plugs cannot take the
    // same number.
    const host::FileLock lock = DevicesLock();
    // The mkdir result is ignored: an existing folder is fine, and any other failure shows up when
    // the file is written.
    mkdir(Machine::Current().DevicesFolder().c_str(), 0777);
    const std::vector<int> plugged = PluggedBridges();
    // Takes the lowest free number: with {1, 2, 4} plugged, this gives 3.
    number = 1;
    while (std::find(plugged.begin(), plugged.end(), number) != plugged.end()) ++number;
    if (prepare) {
      // When prepare fails, nothing has been written, so the number stays free.
      if (const std::string failure = prepare(number); !failure.empty()) return fail(failure);
    }
    BridgeDevice written = device;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds, nanoseconds and process id, so that plugs in different processes or at different
    // moments get different instances.
    written.instance =
        std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec) + "." + std::to_string(getpid());
    // ReplaceFileContents returns an errno value, and 0 means success.
    if (const int failure = host::ReplaceFileContents(BridgeFilePath(number), BridgeFileText(written));
        failure != 0) {
      return fail("cannot write " + BridgeFilePath(number) + ": " + std::strerror(failure));
    }
  }
  // Runs after the lock is released. The journal records the caller's device, which has no
  // instance.
  JournalDevice("plug", number, &device);
  BroadcastDeviceChange(DBT_DEVNODES_CHANGED);
  return number;
}

bool UnplugBridge(int number) {
  {
    const host::FileLock lock = DevicesLock();
    // A failed unlink, for example when the bridge is not plugged, returns false without
    // journalling or broadcasting.
    if (unlink(BridgeFilePath(number).c_str()) != 0) return false;
  }
  JournalDevice("unplug", number, nullptr);
  BroadcastDeviceChange(DBT_DEVNODES_CHANGED);
  return true;
}

ChangeBroadcaster SetChangeBroadcaster(ChangeBroadcaster broadcaster) {
  std::lock_guard guard(BroadcasterLock());
  // Moving out of the stored broadcaster leaves it valid but unspecified, and the next line
  // assigns it at once. The lock keeps BroadcastDeviceChange from copying it in between.
  ChangeBroadcaster previous = std::move(TheBroadcaster());
  TheBroadcaster() = std::move(broadcaster);
  return previous;
}

void BroadcastDeviceChange(WPARAM event) {
  // Journalled even when the installed broadcaster is empty.
  Journal("device", "\"action\":\"broadcast\",\"event\":" + std::to_string(event));
  ChangeBroadcaster broadcaster;
  {
    std::lock_guard guard(BroadcasterLock());
    // Copied under the lock, so a concurrent SetChangeBroadcaster cannot replace it while it runs.
    broadcaster = TheBroadcaster();
  }
  // Called without the lock: the broadcaster may take a while, or plug a device itself.
  if (broadcaster) broadcaster(event);
}

}  // namespace kst::devices
