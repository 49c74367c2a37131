// How a Windows name reaches a bridge device: the one part of the devices area that the files
// area calls, when CreateFileA is given a device name. Internal to the layer.
#pragma once

#include <optional>
#include <string_view>

#include "kstwin/types.h"

namespace kst::devices {

// The device's number when a Windows name is a bridge device name ("\\.\LpUsb3" -> 3, without
// regard to case, either slash; "\\.\LpUsb0" -> 0, a bridge that never exists); nullopt for every
// other name.
std::optional<int> BridgeNumberOfName(std::string_view windows_name);

// Opens a bridge device as CreateFileA does for its name: the handle, or INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when no such bridge is plugged (every disposition: a device is never
// created, truncated or otherwise changed by opening it), ERROR_INVALID_PARAMETER for a bad
// disposition, ERROR_GEN_FAILURE for a device file that cannot be read.
HANDLE OpenBridgeDevice(int number, DWORD disposition);

}  // namespace kst::devices
