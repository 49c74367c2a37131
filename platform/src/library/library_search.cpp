// Where a module's file is: the names it may have and the folders Windows searches for it.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "library/library_internal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"

namespace kst {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// True when text ends with suffix, compared without regard to case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// True when host_path names a file (not a folder).
bool IsRegularFile(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder part of a host path.
std::string FolderOf(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

// The folders of PATH in Windows form. NOTE: the process inherits the host's PATH, whose folders
// are host paths separated by ':'; a PATH in Windows form (';' and drive letters) is read as such.
std::vector<std::string> PathFolders() {
  std::vector<std::string> folders;
  const char* path = std::getenv("PATH");
  if (!path) return folders;
  const std::string text = path;
  const char separator = text.find(';') != std::string::npos ? ';' : ':';
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    const std::string folder = text.substr(start, end - start);
    if (!folder.empty()) folders.push_back(folder[0] == '/' ? ToWindowsPath(folder) : folder);
    start = end + 1;
  }
  return folders;
}

// The folders LoadLibrary searches for a name without a folder, in order.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  folders.push_back(ToWindowsPath(FolderOf(ProgramHostPath())));  // the program's folder
  char current[PATH_MAX];
  if (getcwd(current, sizeof current)) folders.push_back(ToWindowsPath(current));
  const Machine& machine = Machine::Current();
  folders.push_back(machine.SystemDirectory());
  // Windows NT searches the 16-bit system folder after the 32-bit one.
  if (IsNtFamily(machine.Config().version)) folders.push_back(machine.WindowsDirectory() + "\\SYSTEM");
  folders.push_back(machine.WindowsDirectory());
  for (std::string& folder : PathFolders()) folders.push_back(std::move(folder));
  return folders;
}

// The host path of the first of names (in) in the Windows folder (in), or nullopt.
std::optional<std::string> FindInFolder(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string windows_path = folder;
    if (!windows_path.empty() && !IsSeparator(windows_path.back()) && windows_path.back() != ':') {
      windows_path += '\\';
    }
    windows_path += name;
    const HostPath host = ToHostPath(windows_path);
    if (host && IsRegularFile(host.host)) return host.host;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> ModuleFileNames(std::string_view file_name) {
  std::string name(file_name);
  if (name.empty()) return {};
  // A trailing dot says the name has no extension (documented for LoadLibrary).
  if (name.back() == '.') {
    name.pop_back();
    if (name.empty()) return {};
    return {name};
  }
  if (name.find('.') == std::string::npos) name += ".DLL";  // the default extension
  std::vector<std::string> names;
  if (EndsWithNoCase(name, ".DLL")) names.push_back(name.substr(0, name.size() - 4) + ".so");
  names.push_back(name);
  // A program has no extension on this machine unless it was installed under its Windows name.
  if (EndsWithNoCase(name, ".EXE")) names.push_back(name.substr(0, name.size() - 4));
  return names;
}

ModuleNameParts SplitModuleName(std::string_view name) {
  size_t split = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsSeparator(name[i]) ||
        (i == 1 && name[i] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))) {
      split = i;
    }
  }
  if (split == std::string_view::npos) return {"", std::string(name)};
  // Keep the separator of a root folder ("C:\", "\") so that it stays a root.
  const bool root = split == 0 || (split == 1 && name[1] == ':') || (split == 2 && name[1] == ':');
  return {std::string(name.substr(0, root ? split + 1 : split)), std::string(name.substr(split + 1))};
}

std::optional<std::string> FindModuleFile(std::string_view name) {
  const ModuleNameParts parts = SplitModuleName(name);
  const std::vector<std::string> names = ModuleFileNames(parts.file);
  if (names.empty()) return std::nullopt;
  // A name with a folder is looked for there only (documented for LoadLibrary).
  if (!parts.folder.empty()) return FindInFolder(parts.folder, names);
  for (const std::string& folder : SearchFolders()) {
    if (auto found = FindInFolder(folder, names)) return found;
  }
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace kst
