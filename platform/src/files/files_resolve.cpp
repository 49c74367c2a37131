// Windows names resolved to host files: what the file calls know of a name before they touch it
// (its host path, whether it and its folder exist), with the error Windows gives for a name that
// cannot name a file.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/files_internal.h"
#include "host/atomic_file.h"
#include "machine/paths.h"

namespace kst {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

HostFileInfo InfoFromStat(const struct stat& host) {
  HostFileInfo info;
  info.is_directory = S_ISDIR(host.st_mode);
  info.mode = host.st_mode;
  info.size = static_cast<uint64_t>(host.st_size);
  info.device = host.st_dev;
  info.inode = host.st_ino;
  info.modified = host.st_mtim;
  info.accessed = host.st_atim;
  return info;
}

}  // namespace

std::optional<HostFileInfo> StatHost(const std::string& host_path) {
  struct stat host;
  if (stat(host_path.c_str(), &host) != 0) return std::nullopt;
  return InfoFromStat(host);
}

std::string HostParent(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return host_path.substr(0, slash);
}

bool HostIsReadOnly(const HostFileInfo& info) {
  return (info.mode & S_IWUSR) == 0;
}

ResolvedName ResolveWindowsName(const char* windows_name) {
  ResolvedName result;
  if (windows_name == nullptr) {
    result.error = ERROR_INVALID_PARAMETER;
    return result;
  }
  const std::string_view name(windows_name);
  if (name.empty()) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  // NOTE: "\\server\share" and "\\.\device" name no file of this machine; Windows reports a
  // network path or device it cannot reach as a path it cannot find.
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  const HostPath host = ToHostPath(name);
  if (!host) {
    result.error = host.error == PathError::NoDrive ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
    return result;
  }
  result.host = host.host;
  // NOTE: the temporary file of one of the layer's writers ("WIN.INI.kstwin-new", left behind
  // when a writer was killed) is no file of the machine: no program may see, open or make one.
  if (host::IsReplacementTemporary(result.host.substr(result.host.rfind('/') + 1))) {
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  if (std::optional<HostFileInfo> info = StatHost(result.host)) {
    result.exists = true;
    result.parent_exists = true;
    result.info = *info;
  } else {
    std::optional<HostFileInfo> parent = StatHost(HostParent(result.host));
    result.parent_exists = parent && parent->is_directory;
  }
  return result;
}

DWORD MissingNameError(const ResolvedName& name) {
  return name.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace kst
