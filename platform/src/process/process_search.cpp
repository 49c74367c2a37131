// Finding the program a start names, in the order Windows searches for it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/program_path.h"
#include "machine/machine.h"
#include "machine/paths.h"
#include "process/process_internal.h"

namespace kst {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsRegularFile(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HasFolder(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos;
}

std::string_view LastComponent(std::string_view name) {
  const size_t separator = name.find_last_of("\\/:");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// The names tried for one file name. NOTE: Windows adds ".exe" to a name without an extension
// (not to one that ends in a dot). An installed program here is a host binary copied under its
// Windows name, while the layer's own helper programs have no extension: the name is also tried
// as it is.
std::vector<std::string> NameForms(std::string_view name) {
  const std::string_view last = LastComponent(name);
  const size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) return {std::string(name)};
  return {std::string(name) + ".exe", std::string(name)};
}

std::string HostFolderOf(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// The folders searched for a name without a folder, in Windows' order, as Windows paths: the
// folder of this program, the current directory, the system folder (and on NT the 16-bit
// system folder), the Windows folder, then the folders of PATH.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  if (const std::string program = ProgramHostPath(); !program.empty())
    folders.push_back(ToWindowsPath(HostFolderOf(program)));
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) folders.push_back(ToWindowsPath(buffer));
  const Machine& machine = Machine::Current();
  folders.push_back(machine.SystemDirectory());
  if (IsNtFamily(machine.Config().version)) folders.push_back(machine.WindowsDirectory() + "\\SYSTEM");
  folders.push_back(machine.WindowsDirectory());
  // NOTE: PATH holds Windows folders separated by ';'. A host-style PATH ("/usr/bin:/bin") names
  // no Windows folder, so host programs are not found by accident under a Windows name.
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      std::string entry(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      while (!entry.empty() && IsBlank(entry.front())) entry.erase(entry.begin());
      while (!entry.empty() && IsBlank(entry.back())) entry.pop_back();
      if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
        entry = entry.substr(1, entry.size() - 2);
      if (entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/'))
        folders.push_back(entry);
    }
  }
  return folders;
}

enum class Search { Folders, CurrentDirectoryOnly };
enum class Extension { Add, AsGiven };

// Looks for one name: with a folder (or Search::CurrentDirectoryOnly), only there; without, in the
// search folders.
FoundProgram FindName(std::string_view name, Extension extension, Search search) {
  FoundProgram found;
  const std::vector<std::string> forms =
      extension == Extension::Add ? NameForms(name) : std::vector<std::string>{std::string(name)};
  if (HasFolder(name) || search == Search::CurrentDirectoryOnly) {
    for (const std::string& form : forms) {
      const HostPath host = ToHostPath(form);
      if (!host) {
        found.error = host.error == PathError::NoDrive ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
        return found;
      }
      if (IsRegularFile(host.host)) {
        found.host_path = host.host;
        return found;
      }
    }
    const HostPath first = ToHostPath(forms.front());
    found.error = IsFolder(HostFolderOf(first.host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return found;
  }
  for (const std::string& folder : SearchFolders()) {
    for (const std::string& form : forms) {
      const HostPath host = ToHostPath(folder + "\\" + form);
      if (host && IsRegularFile(host.host)) {
        found.host_path = host.host;
        return found;
      }
    }
  }
  found.error = ERROR_FILE_NOT_FOUND;
  return found;
}

}  // namespace

// See process_internal.h.
FoundProgram FindProgram(const char* application_name, std::string_view command_line) {
  // NOTE: Windows takes the application name as it is: relative to the current directory, no
  // search, no extension added.
  if (application_name) {
    if (*application_name == '\0') return FoundProgram{std::string(), ERROR_PATH_NOT_FOUND};
    return FindName(application_name, Extension::AsGiven, Search::CurrentDirectoryOnly);
  }
  size_t start = 0;
  while (start < command_line.size() && IsBlank(command_line[start])) ++start;
  const std::string_view rest = command_line.substr(start);
  if (rest.empty()) return FoundProgram{std::string(), ERROR_FILE_NOT_FOUND};
  if (rest.front() == '"') {
    const size_t close = rest.find('"', 1);
    const std::string_view name =
        rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (name.empty()) return FoundProgram{std::string(), ERROR_FILE_NOT_FOUND};
    return FindName(name, Extension::Add, Search::Folders);
  }
  // NOTE: Windows reads an unquoted name with blanks ("C:\Program Files\A\b.exe x") by trying
  // it up to each blank in turn: "C:\Program", "C:\Program Files\A\b.exe", ... The first that
  // exists is the program; the error of the first try is reported when none does.
  FoundProgram first;
  bool tried = false;
  for (size_t end = 0; end <= rest.size(); ++end) {
    if (end < rest.size() && !IsBlank(rest[end])) continue;
    if (end == 0 || IsBlank(rest[end - 1])) continue;  // runs of blanks give one try
    FoundProgram found = FindName(rest.substr(0, end), Extension::Add, Search::Folders);
    if (!found.host_path.empty()) return found;
    if (!tried) {
      first = found;
      tried = true;
    }
  }
  return first;
}

}  // namespace kst
