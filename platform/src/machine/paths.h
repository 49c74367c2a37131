// Path translation between Windows paths of the machine and host paths. Internal to the layer.
#pragma once

#include <string>
#include <string_view>

namespace kst {

// Windows paths: drive letters map to folders of the machine (Z: is the host's root), both
// slashes separate, each existing component is matched without regard to case, and components
// that do not exist keep the case they were given (so a new file keeps its case). Host file names
// are UTF-8 and Windows names are in the machine's code page: a host name is seen converted (a
// character the code page lacks as '?'), and a new file gets the UTF-8 form of its name; a host
// name that is not UTF-8 is taken as the code page's bytes it is.

enum class PathError { None, BadName, NoDrive };

struct HostPath {
  std::string host;  // absolute host path
  PathError error = PathError::None;
  explicit operator bool() const { return error == PathError::None; }
};

// Translates a Windows path (absolute, drive-relative or relative to the current directory).
HostPath ToHostPath(std::string_view windows_path);

// The Windows form of an absolute host path: "C:\..." inside drive C:, else "Z:\...".
std::string ToWindowsPath(std::string_view host_path);

// Makes a Windows path absolute and canonical ("C:\A\..\B" -> "C:\B"), keeping its case.
std::string FullWindowsPath(std::string_view windows_path);

}  // namespace kst
