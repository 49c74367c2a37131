// Translation between Windows paths and host paths of the machine.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "machine/codepage.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"
#include "machine/short_names.h"

namespace kst {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Characters Windows refuses in a file name component.
bool IsBadNameCharacter(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':';
}

std::string CurrentWindowsDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return "C:\\";
  return ToWindowsPath(buffer);
}

struct WindowsPathParts {
  char drive = 'C';
  std::vector<std::string> components;
  PathError error = PathError::None;
};

// Splits a Windows path into a drive and canonical components (".", ".." and empty components
// resolved). NOTE: Windows drops trailing dots and blanks of each component ("name. " is
// "name"), so the same name is found however it is written.
WindowsPathParts ParseWindowsPath(std::string_view path) {
  WindowsPathParts parts;
  std::string full;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    parts.error = PathError::BadName;  // UNC names and devices are not files of the machine
    return parts;
  }
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (path.size() >= 3 && IsSeparator(path[2])) {
      full = std::string(path);
    } else {
      // Drive-relative: the current directory when it is on that drive, else the drive's root.
      const std::string current = CurrentWindowsDirectory();
      std::string base = (std::toupper(static_cast<unsigned char>(current[0])) == drive)
                             ? current
                             : std::string(1, drive) + ":\\";
      full = base + "\\" + std::string(path.substr(2));
    }
  } else if (!path.empty() && IsSeparator(path[0])) {
    full = CurrentWindowsDirectory().substr(0, 2) + std::string(path);
  } else {
    full = CurrentWindowsDirectory() + "\\" + std::string(path);
  }

  parts.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(full[0])));
  std::string component;
  auto flush = [&]() {
    if (component.empty() || component == ".") {
      component.clear();
      return;
    }
    if (component == "..") {
      if (!parts.components.empty()) parts.components.pop_back();
      component.clear();
      return;
    }
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
    if (component.empty()) return;
    for (unsigned char c : component) {
      if (IsBadNameCharacter(c)) parts.error = PathError::BadName;
    }
    parts.components.push_back(component);
    component.clear();
  };
  for (size_t i = 2; i < full.size(); ++i) {
    if (IsSeparator(full[i])) {
      flush();
    } else {
      component.push_back(full[i]);
    }
  }
  flush();
  return parts;
}

// NOTE: host file names are UTF-8, as the host's own programs write them, and the programs see them
// in the machine's code page (a character it lacks as '?'). A name that is not UTF-8 (one written
// in the code page itself) is the name it spells there, so either form of a name is found.
std::string HostNameOf(const std::string& windows_name) {
  return codepage::ToUtf8(windows_name);
}

// The host name of an entry of folder that matches the Windows name without regard to case, or
// the name's host form (a new entry's name).
std::string MatchEntry(const std::string& folder, const std::string& name, bool& found) {
  struct stat info;
  const std::string host_name = HostNameOf(name);
  for (const std::string* exact : {&host_name, &name}) {
    if (lstat((folder + "/" + *exact).c_str(), &info) == 0) {
      found = true;
      return *exact;
    }
    if (host_name == name) break;
  }
  found = false;
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return host_name;
  std::string match = host_name;
  while (dirent* entry = readdir(dir)) {
    if (EqualNoCase(codepage::FromUtf8(entry->d_name), name)) {
      match = entry->d_name;
      found = true;
      break;
    }
  }
  closedir(dir);
  // NOTE: a name a search handed out as an entry's 8.3 alternate name ("PROGRA~1") names that
  // entry, in the middle of a path too.
  if (!found && name.find('~') != std::string::npos) {
    const std::string entry = EntryOfShortName(folder.empty() ? "/" : folder, name);
    if (!entry.empty()) {
      found = true;
      return entry;
    }
  }
  return match;
}

}  // namespace

HostPath ToHostPath(std::string_view windows_path) {
  HostPath result;
  if (windows_path.empty()) {
    result.error = PathError::BadName;
    return result;
  }
  WindowsPathParts parts = ParseWindowsPath(windows_path);
  if (parts.error != PathError::None) {
    result.error = parts.error;
    return result;
  }
  std::string host = Machine::Current().DriveFolder(parts.drive);
  if (!host.empty()) {
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      result.error = PathError::NoDrive;
      return result;
    }
  }
  bool parent_exists = true;
  for (const std::string& component : parts.components) {
    if (parent_exists) {
      bool found = false;
      host += "/" + MatchEntry(host, component, found);
      parent_exists = found;
    } else {
      host += "/" + HostNameOf(component);
    }
  }
  if (host.empty()) host = "/";
  result.host = host;
  return result;
}

std::string FullWindowsPath(std::string_view windows_path) {
  WindowsPathParts parts = ParseWindowsPath(windows_path);
  std::string full(1, parts.drive);
  full += ":";
  if (parts.components.empty()) return full + "\\";
  for (const std::string& component : parts.components) full += "\\" + component;
  return full;
}

std::string ToWindowsPath(std::string_view host_path) {
  std::string absolute(host_path);
  if (absolute.empty() || absolute[0] != '/') {
    char buffer[PATH_MAX];
    absolute = std::string(getcwd(buffer, sizeof buffer) ? buffer : "/") + "/" + absolute;
  }
  const std::string drive_c = Machine::Current().DriveFolder('C');
  std::string windows;
  std::string rest;
  if (absolute.compare(0, drive_c.size(), drive_c) == 0 &&
      (absolute.size() == drive_c.size() || absolute[drive_c.size()] == '/')) {
    windows = "C:";
    rest = absolute.substr(drive_c.size());
  } else {
    windows = "Z:";
    rest = absolute;
  }
  // Collapse separators and resolve "." and ".." textually.
  std::vector<std::string> components;
  std::string component;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/') {
      if (component == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!component.empty() && component != ".") {
        components.push_back(component);
      }
      component.clear();
    } else {
      component.push_back(rest[i]);
    }
  }
  if (components.empty()) return windows + "\\";
  for (const std::string& c : components) windows += "\\" + codepage::FromUtf8(c);
  return windows;
}

}  // namespace kst
