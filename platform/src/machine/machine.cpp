// The machine folder: where it is, what machine.ini says, and how a fresh one is made.
#include "machine/machine.h"
#include "machine/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "host/atomic_file.h"
#include "host/unique_fd.h"
#include "kstwin/errors.h"
#include "kstwin/kernel.h"
#include "machine/journal.h"

namespace fs = std::filesystem;

namespace kst {

namespace {

// Carriage returns are trimmed as well, so a machine.ini with CRLF line ends parses the same;
// getline has already removed the line feed.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(begin, end - begin));
}

// These names are written into machine.ini, and ParseSystemVersion compares against them, so
// renaming one changes which files are accepted. A value outside the four cases is named "98".
const char* VersionName(SystemVersion version) {
  switch (version) {
    case SystemVersion::Windows95:
      return "95";
    case SystemVersion::Windows98:
      return "98";
    case SystemVersion::WindowsNT4:
      return "NT4";
    case SystemVersion::Windows2000:
      return "2000";
  }
  return "98";
}

// Serves both writing and parsing, as VersionName does; a value outside the cases is named "auto".
const char* ProcessorName(ProcessorClass processor) {
  switch (processor) {
    case ProcessorClass::Automatic:
      return "auto";
    case ProcessorClass::I386:
      return "386";
    case ProcessorClass::I486:
      return "486";
    case ProcessorClass::Pentium:
      return "pentium";
    case ProcessorClass::PentiumMMX:
      return "mmx";
    case ProcessorClass::Alpha:
      return "alpha";
  }
  return "auto";
}

// Resolves symbolic links and relative parts. When realpath fails, for example because the folder
// does not exist yet, the path comes back unchanged.
std::string RealPathOr(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

}  // namespace

// The comparison ignores case, so "nt4" and "NT4" both give WindowsNT4.
std::optional<SystemVersion> ParseSystemVersion(std::string_view name) {
  for (SystemVersion v : {SystemVersion::Windows95, SystemVersion::Windows98, SystemVersion::WindowsNT4,
                          SystemVersion::Windows2000}) {
    if (EqualNoCase(name, VersionName(v))) return v;
  }
  return std::nullopt;
}

std::optional<ProcessorClass> ParseProcessorClass(std::string_view name) {
  for (ProcessorClass p : {ProcessorClass::Automatic, ProcessorClass::I386, ProcessorClass::I486,
                           ProcessorClass::Pentium, ProcessorClass::PentiumMMX, ProcessorClass::Alpha}) {
    if (EqualNoCase(name, ProcessorName(p))) return p;
  }
  return std::nullopt;
}

bool IsNtFamily(SystemVersion version) {
  return version == SystemVersion::WindowsNT4 || version == SystemVersion::Windows2000;
}

// Answers empty on success or a message naming the fault. config changes only on success, so a
// refused value leaves the earlier or default value in place.
std::string ApplyMachineSetting(MachineConfig& config, std::string_view key, std::string_view value) {
  const std::string text(value);
  if (EqualNoCase(key, "Version")) {
    const std::optional<SystemVersion> version = ParseSystemVersion(value);
    if (!version) return "unknown version '" + text + "' (95, 98, NT4 or 2000)";
    config.version = *version;
  } else if (EqualNoCase(key, "Processor")) {
    const std::optional<ProcessorClass> processor = ParseProcessorClass(value);
    if (!processor) return "unknown processor '" + text + "' (auto, 386, 486, pentium, mmx, alpha)";
    config.processor = *processor;
  } else if (EqualNoCase(key, "Language")) {
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts hexadecimal ("0x0409"), decimal ("1033") and octal with a leading 0. The
    // check below refuses empty text, trailing characters, overflow, 0 and anything above 0xFFFF.
    const unsigned long language = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || language == 0 || language > 0xFFFF)
      return "bad language id '" + text + "'";
    // A number that is no language the system has would be answered by every program as the
    // system's language.
    if (!IsValidLocale(MAKELCID(static_cast<LANGID>(language), SORT_DEFAULT), LCID_SUPPORTED)) {
      return "unknown language id '" + text +
             "' (a language of code page 1252 with its country, such as 0x0407, 0x0409 or 0x040C)";
    }
    config.language = static_cast<LANGID>(language);
  } else if (EqualNoCase(key, "Width") || EqualNoCase(key, "Height")) {
    // The sizes a Windows 9x screen can have: from 640 x 480 up.
    const bool width = EqualNoCase(key, "Width");
    const long smallest = width ? kSmallestScreenWidth : kSmallestScreenHeight;
    char* end = nullptr;
    errno = 0;
    // Base 10 only, so "0x280" stops at 'x' and is refused by the *end check.
    const long pixels = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || pixels < smallest || pixels > kLargestScreenSide) {
      return std::string("bad screen ") + (width ? "width" : "height") + " '" + text + "' (" +
             std::to_string(smallest) + " to " + std::to_string(kLargestScreenSide) + " pixels)";
    }
    (width ? config.screen_width : config.screen_height) = static_cast<int>(pixels);
  } else {
    return "unknown setting '" + std::string(key) + "'";
  }
  return {};
}

// Requires "C:\" (c in either case), then checks each component between separators. For example,
// "C:\WINDOWS\..\X" fails at its ".." component, while "C:\" alone passes.
std::string WindowsDirectoryError(std::string_view windows_directory) {
  // The Windows folder lies on drive C: in every configuration this layer supports, inside the
  // machine's drive C: folder.
  bool inside = windows_directory.size() >= 3 &&
                std::tolower(static_cast<unsigned char>(windows_directory[0])) == 'c' &&
                windows_directory[1] == ':' && windows_directory[2] == '\\';
  // The loop runs while at <= size so that the last component, which has no separator after it, is
  // checked too. at = end + 1 steps past the separator.
  for (size_t at = 3; inside && at <= windows_directory.size();) {
    const size_t end = std::min(windows_directory.find_first_of("\\/", at), windows_directory.size());
    inside = windows_directory.substr(at, end - at) != "..";
    at = end + 1;
  }
  if (!inside) return "the Windows directory must be on drive C: (" + std::string(windows_directory) + ")";
  return {};
}

// Starts from MachineConfig's defaults, so a missing file yields the defaults. Section lines such
// as "[System]" have no '=' and are skipped, so keys are not tied to sections. A later duplicate
// key overrides an earlier one, and everything after ';' is cut, so no value can contain ';'.
MachineConfig ReadMachineConfig(const std::string& root, std::vector<RefusedSetting>* refused) {
  MachineConfig config;
  std::ifstream in(root + "/machine.ini");
  std::string line;
  while (std::getline(in, line)) {
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.erase(comment);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(std::string_view(line).substr(0, equals));
    const std::string value = Trim(std::string_view(line).substr(equals + 1));
    // A setting outside what a machine can be keeps its default (as `kstmachine set` refuses it).
    std::string error;
    // WindowsDirectory is handled here rather than in ApplyMachineSetting, and only a value that
    // passes WindowsDirectoryError is stored.
    if (EqualNoCase(key, "WindowsDirectory")) {
      error = WindowsDirectoryError(value);
      if (error.empty()) config.windows_directory = value;
    } else {
      error = ApplyMachineSetting(config, key, value);
    }
    if (!error.empty() && refused) refused->push_back(RefusedSetting{key, value, error});
  }
  return config;
}

std::string WriteMachineConfig(const std::string& root, const MachineConfig& config) {
  char language[16];
  // "0x%04X" writes the language so that the strtoul base-0 parse in ApplyMachineSetting reads it
  // back unchanged.
  std::snprintf(language, sizeof language, "0x%04X", static_cast<unsigned>(config.language));
  std::ostringstream out;
  out << "; A simulated Windows computer. Version: 95, 98, NT4 or 2000. Processor: auto, 386, 486,\n"
         "; pentium, mmx or alpha (auto reports this processor as a 32-bit process sees it).\n"
      << "[System]\n"
      << "Version=" << VersionName(config.version) << "\n"
      << "Language=" << language << "\n"
      << "Processor=" << ProcessorName(config.processor) << "\n"
      << "WindowsDirectory=" << config.windows_directory << "\n"
      << "[Screen]\n"
      << "Width=" << config.screen_width << "\n"
      << "Height=" << config.screen_height << "\n";
  // The same atomic replacement as every other file of the layer, serialised by a lock in the
  // machine's run folder: two `kstmachine set` at once must not interleave.
  const std::string path = root + "/machine.ini";
  // The lock lasts for the rest of the function and is released on every return.
  const host::FileLock lock(host::LockFileFor(root + "/run", path), host::LockMode::Exclusive);
  if (!lock.held()) return "cannot lock " + path + ": " + std::strerror(lock.error());
  if (const int error = host::ReplaceFileContents(path, out.str()); error != 0) {
    return "cannot write " + path + ": " + std::strerror(error);
  }
  return {};
}

// root_ is resolved before hashing, so two paths to one folder give the same object_prefix_. %08zx
// pads to at least 8 hex digits and fits in 32 characters. Reload must run after root_ is set
// because it reads machine.ini from root_.
Machine::Machine(const std::string& folder) : root_(RealPathOr(folder)) {
  const size_t hash = std::hash<std::string>{}(root_);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "kst%08zx", hash);
  object_prefix_ = prefix;
  Reload();
}

// Replaces config_ whole with a fresh reading; each refused setting costs one journal line.
void Machine::Reload() {
  std::vector<RefusedSetting> refused;
  config_ = ReadMachineConfig(root_, &refused);
  // NOTE: written straight to this machine's journal: the machine of the process is still being
  // made while the first reading runs.
  for (const RefusedSetting& setting : refused) {
    AppendJournalLine(JournalFile(), "machine-setting-refused",
                      "\"file\":\"machine.ini\",\"setting\":" + JsonString(setting.key) + ",\"value\":" +
                          JsonString(setting.value) + ",\"reason\":" + JsonString(setting.reason));
  }
}

// The letter is folded to lower case. 'z' gets an empty path; every other letter maps to its
// folder whether or not that folder exists.
std::string Machine::DriveFolder(char drive_letter) const {
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(drive_letter)));
  if (letter == 'z') return "";
  return root_ + "/drive_" + letter;
}

// The NT versions use SYSTEM32, the others SYSTEM; MakeMachineFolder makes the same choice.
std::string Machine::SystemDirectory() const {
  return config_.windows_directory + (IsNtFamily(config_.version) ? "\\SYSTEM32" : "\\SYSTEM");
}

// An existing empty folder is accepted.
std::string MakeMachineFolder(const std::string& folder, const MachineConfig& config, std::string* root_out) {
  std::error_code error;
  if (fs::exists(folder, error)) {
    if (!fs::is_directory(folder, error)) return folder + " exists and is not a folder";
    if (!fs::is_empty(folder, error)) return folder + " is not empty";
  }
  fs::create_directories(folder, error);
  if (error) return "cannot create " + folder + ": " + error.message();
  const std::string root = RealPathOr(folder);

  if (std::string failure = WindowsDirectoryError(config.windows_directory); !failure.empty()) return failure;
  // substr(3) drops the "C:\" that WindowsDirectoryError has just guaranteed. For example,
  // "C:\WINDOWS\X" becomes "WINDOWS/X" under drive_c.
  std::string windows_relative = config.windows_directory.substr(3);
  for (char& c : windows_relative) {
    if (c == '\\') c = '/';
  }
  const std::string drive_c = root + "/drive_c";
  const std::string windows_host = drive_c + "/" + windows_relative;
  const std::string system_name = IsNtFamily(config.version) ? "SYSTEM32" : "SYSTEM";
  const std::vector<std::string> folders = {
      drive_c,
      windows_host,
      windows_host + "/" + system_name,
      windows_host + "/" + system_name + "/COLOR",
      windows_host + "/INF",
      windows_host + "/TEMP",
      drive_c + "/Program Files",
      root + "/run",
      root + "/devices",
  };
  for (const std::string& path : folders) {
    fs::create_directories(path, error);
    if (error) return "cannot create " + path + ": " + error.message();
  }
  // Only NT versions get the spool folder.
  if (IsNtFamily(config.version)) {
    fs::create_directories(windows_host + "/SYSTEM32/spool/drivers/w32x86", error);
  }
  // WIN.INI and SYSTEM.INI start empty; trunc empties any file already there.
  for (const char* name : {"WIN.INI", "SYSTEM.INI"}) {
    std::ofstream file(windows_host + "/" + name, std::ios::binary | std::ios::trunc);
    if (!file) return std::string("cannot create ") + name;
  }
  { std::ofstream journal(root + "/journal.jsonl", std::ios::binary | std::ios::app); }
  // machine.ini is written last, and root_out is set only when every step has succeeded.
  if (std::string failure = WriteMachineConfig(root, config); !failure.empty()) return failure;
  *root_out = root;
  return {};
}

}  // namespace kst
