// The bridge devices of the machine: one file per plugged USB-parallel bridge in the machine's
// devices/ folder ("LpUsb1", "LpUsb2", ...), opened by programs as "\\.\LpUsb1", ...; and the
// hook that tells the machine's windows that the device tree changed. Internal to the layer
// (the machine tool uses it; the files area opens devices through devices/device_open.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/device_open.h"
#include "kstwin/devices.h"

namespace kst::devices {

// --- The bridge driver's interface --------------------------------------------------------------

// The three control codes of the bridge driver (device type 0x22, buffered, any access).
inline constexpr DWORD kGetDeviceDescriptor = 0x222000;  // function 0x800: no input, 18 bytes out
inline constexpr DWORD kGetPortBase = 0x222644;          // function 0x991: 4 bytes in, 4 out
inline constexpr DWORD kGetDeviceId = 0x222648;          // function 0x992: 64 bytes in, 64 out

inline constexpr DWORD kDescriptorBytes = 18;
inline constexpr DWORD kPortBaseBytes = 4;
inline constexpr DWORD kDeviceIdBytes = 64;  // the device text with its terminating zero

// What a plugged bridge is: its USB identity, the LPT numbering of the driver, and the device
// text of the printer behind it (empty: no printer answers).
struct BridgeDevice {
  uint16_t vendor = 0x0E45;
  uint16_t product = 0x4500;
  uint16_t revision = 0x0100;
  int first_lpt = 2;  // LPT number of bridge 1; the driver answers it less one
  std::string text = "KESTRA T4500X Series";
  // Set by PlugBridge to a value no other plug gives, so that a handle of an unplugged bridge is
  // never taken for one of a bridge plugged later at the same number (the host reuses inodes).
  std::string instance;
};

// The 18-byte USB device descriptor of a bridge (little-endian fields).
std::vector<uint8_t> DeviceDescriptorOf(const BridgeDevice& device);

// The text of a device file, and back. Parsing fails (nullopt, with *error set) for a file
// without a valid Vendor and Product, or with a FirstLpt outside 1..9.
std::string BridgeFileText(const BridgeDevice& device);
std::optional<BridgeDevice> ParseBridgeFile(std::string_view text, std::string* error);

// Host path of the device file of bridge number (1, 2, ...) of the current machine.
std::string BridgeFilePath(int number);

// The plugged bridges of the current machine, by number.
std::vector<int> PluggedBridges();

// Plugs a bridge into the current machine: takes the lowest free number, calls prepare(number)
// (the driver's own set-up for the new device, for example its port; a non-empty result is an
// error that stops the plug), writes the device file, journals the arrival and broadcasts
// DBT_DEVNODES_CHANGED. Returns the number, or 0 with *error set.
int PlugBridge(const BridgeDevice& device, const std::function<std::string(int number)>& prepare,
               std::string* error);

// Unplugs bridge number: removes its device file, journals and broadcasts DBT_DEVNODES_CHANGED.
// False when no such bridge is plugged.
bool UnplugBridge(int number);

// --- Device-change broadcasts -------------------------------------------------------------------

// Receives each device-change event (the WM_DEVICECHANGE wParam, for example DBT_DEVNODES_CHANGED)
// to pass to the top-level windows of the machine. Called on the thread that plugs or unplugs,
// in the process that does it (the machine tool), so it must reach other processes' windows.
using ChangeBroadcaster = std::function<void(WPARAM event)>;

// Installs the broadcaster (an empty one: nothing is passed on); the default posts WM_DEVICECHANGE
// to HWND_BROADCAST. Returns the previous one.
ChangeBroadcaster SetChangeBroadcaster(ChangeBroadcaster broadcaster);

// Journals the event (kind "device", "action":"broadcast") and hands it to the broadcaster.
void BroadcastDeviceChange(WPARAM event);

}  // namespace kst::devices
