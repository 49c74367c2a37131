/*
 * Carries out the subcommands of the kstmachine tool on a machine folder. Run picks a handler by
 * the first argument and passes it the whole argument vector. Each handler returns 2 for bad use,
 * after printing the usage or the bad argument, 1 when the work fails, and 0 on success. Registry
 * changes are written as REGEDIT4 text and handed to ImportRegistry with the folder. Handlers that
 * call the device, registry, spooler or process layers first set KST_MACHINE to the folder through
 * MachineScope and keep it set until they return.
 */
#include "commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "bridgedriver.h"
#include "devices/devices_internal.h"
#include "imaging_commands.h"
#include "kstwin/kernel.h"
#include "kstwin/registry.h"
#include "kstwin/spooler.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "process/programs_in_use.h"
#include "registry/registry_hive.h"
#include "shutdown/wininit.h"

namespace fs = std::filesystem;

namespace kst::tool {

namespace {

// Printed to err with exit status 2 after most argument errors, and to out with status 0 for help,
// --help and -h.
constexpr const char* kUsage =
    "usage: kstmachine COMMAND [ARGUMENTS]\n"
    "  init FOLDER [--version 95|98|NT4|2000] [--language 0x0407] [--processor "
    "auto|386|486|pentium|mmx|alpha]\n"
    "                      create a fresh machine (Windows 98, German, this processor by default)\n"
    "  show [FOLDER]       settings, drive C: and the journal's size\n"
    "  set FOLDER KEY=VALUE...   change machine.ini (Version, Language, Processor, Width, Height)\n"
    "  journal [FOLDER]    print the journal (from 4 MB on, the part moved aside first)\n"
    "  export [FOLDER] [FILE]    write the registry as REGEDIT4 text (to standard output without FILE)\n"
    "  import FOLDER FILE  merge a REGEDIT4 file into the registry (all or nothing)\n"
    "  port add|remove FOLDER PORT   add a parallel or serial port (LPT2:-LPT9:, COM1:-COM9:), or remove\n"
    "                      one that port add added (the ports of bridges stay with their driver)\n"
    "  colour FOLDER on|off|without EXPORT   install the colour-management library (mscms.dll),\n"
    "                      remove it, or install it without one of its exports\n"
    "  imaging FOLDER on|off|without EXPORT   install the image-drawing library (msimg32.dll),\n"
    "                      remove it, or install it without one of its exports\n"
    "  picture FOLDER [WINDOW] [FILE.png]   save the picture a window painted last (WINDOW: its\n"
    "                      handle or a part of its title; default the newest) as a PNG file\n"
    "  plug FOLDER [--vendor 0x0E45] [--product 0x4500] [--text TEXT] [--first-lpt 2] [--monitor PROGRAM]\n"
    "                      plug in a USB-parallel bridge (the printer behind it answers TEXT, default\n"
    "                      \"KESTRA T4500X Series\"); installs the bridge driver (and PROGRAM as its\n"
    "                      monitor) when the machine does not know the bridge yet\n"
    "  unplug FOLDER [NUMBER]    unplug bridge NUMBER (\\\\.\\LpUsbNUMBER), the last one by default\n"
    "  restart FOLDER      restart Windows: apply WinInit.ini's [Rename] section\n"
    "  dialup FOLDER on|off|list   install or remove remote access (rasapi32.dll), list the phone book\n"
    "  dialup FOLDER add NAME [--phone N] [--user U] [--password P] [--domain D] [--callback N]\n"
    "                      [--result CODE] [--delay MS] [--network ADDRESS:PORT]\n"
    "                      add or replace a phone-book entry: dialling it waits MS, then fails with\n"
    "                      CODE or connects and serves a TCP listener at ADDRESS:PORT until hung up\n"
    "  dialup FOLDER remove NAME   remove a phone-book entry\n"
    "FOLDER defaults to $KST_MACHINE, else the default machine.\n";

// With "show" alone, index 1 is absent and the current machine's root is used; with "show m", "m"
// is used.
std::string MachineFolder(const std::vector<std::string>& arguments, size_t index) {
  if (arguments.size() > index) return arguments[index];
  return Machine::Current().Root();
}

// Any non-empty string from ApplyMachineSetting is a refusal: it is printed with the tool's
// prefix, and the false result makes Init and Set return 2.
bool ParseOption(MachineConfig& config, const std::string& key, const std::string& value, std::ostream& err) {
  if (const std::string error = ApplyMachineSetting(config, key, value); !error.empty()) {
    err << "kstmachine: " << error << "\n";
    return false;
  }
  return true;
}

// The journal files of the machine in root that exist, the older one first.
std::vector<std::string> JournalFilesOf(const std::string& root) {
  // The older file's name comes from OlderJournalOf; the error_code form of is_regular_file makes
  // a missing or unreadable file be skipped instead of throwing.
  const std::string current = root + "/journal.jsonl";
  std::vector<std::string> files;
  std::error_code error;
  for (const std::string& file : {OlderJournalOf(current), current})
    if (fs::is_regular_file(file, error)) files.push_back(file);
  return files;
}

// Returns the file's bytes unchanged, since it is opened in binary mode; Show calls it only after
// it has checked that machine.ini exists.
std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// arguments[1] is the folder, and options follow in pairs from index 2. For "init m --version 95
// --language", i = 4 and i + 1 = 5 equals the size, so the option is rejected with status 2.
int Init(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 2) {
    err << kUsage;
    return 2;
  }
  MachineConfig config;
  for (size_t i = 2; i < arguments.size(); i += 2) {
    const std::string& option = arguments[i];
    if (i + 1 >= arguments.size() || option.rfind("--", 0) != 0) {
      err << "kstmachine: bad option '" << option << "'\n" << kUsage;
      return 2;
    }
    if (!ParseOption(config, option.substr(2), arguments[i + 1], err)) return 2;
  }
  // Only a failure here fails the command (status 1); the module installs below only print
  // warnings, and the command still returns 0.
  const std::string error = Machine::Create(arguments[1], config);
  if (!error.empty()) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  // Every system comes with Dial-Up Networking, with an empty phone book.
  if (const std::string failure = InstallSystemModule(arguments[1], "rasapi32"); !failure.empty()) {
    err << "kstmachine: warning: " << failure << "\n";
  }
  // Windows 98 and 2000 come with colour management; 95 and NT 4 do not.
  if (config.version == SystemVersion::Windows98 || config.version == SystemVersion::Windows2000) {
    if (const std::string failure = InstallColourLibrary(arguments[1], ""); !failure.empty()) {
      err << "kstmachine: warning: " << failure << "\n";
    }
    // They come with image drawing too.
    if (const std::string failure = InstallImagingLibrary(arguments[1], ""); !failure.empty()) {
      err << "kstmachine: warning: " << failure << "\n";
    }
  }
  // canonical can resolve the folder now because Create has made it.
  out << "created machine " << fs::canonical(arguments[1]).string() << "\n";
  return 0;
}

int Set(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 3) {
    err << kUsage;
    return 2;
  }
  const std::string root = arguments[1];
  if (!fs::exists(root + "/machine.ini")) {
    err << "kstmachine: " << root << " is not a machine (no machine.ini)\n";
    return 1;
  }
  std::vector<RefusedSetting> refused;
  MachineConfig config = ReadMachineConfig(root, &refused);
  for (const RefusedSetting& setting : refused)
    err << "kstmachine: warning: machine.ini: " << setting.reason << "; it is taken as its default\n";
  for (size_t i = 2; i < arguments.size(); ++i) {
    // Splits at the first '=', so the value may itself hold '='; "Width=800" gives key "Width" and
    // value "800".
    const size_t equals = arguments[i].find('=');
    if (equals == std::string::npos) {
      err << "kstmachine: expected KEY=VALUE, got '" << arguments[i] << "'\n";
      return 2;
    }
    if (!ParseOption(config, arguments[i].substr(0, equals), arguments[i].substr(equals + 1), err)) return 2;
  }
  if (const std::string error = WriteMachineConfig(root, config); !error.empty()) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  out << "updated " << root << "/machine.ini\n";
  return 0;
}

// The map sorts the entries by name, so the output does not depend on directory order. The
// error_code iterator makes an unreadable folder print nothing.
void ShowTree(const fs::path& folder, const std::string& indent, int depth, std::ostream& out) {
  std::map<std::string, fs::directory_entry> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    entries.emplace(entry.path().filename(), entry);
  for (const auto& [name, entry] : entries) {
    if (entry.is_directory()) {
      out << indent << name << "\\\n";
      // Show passes depth 3: drive_c is listed at 3, its subfolders at 2, theirs at 1, and the
      // next level at 0, whose own subfolders are named but not opened.
      if (depth > 0) ShowTree(entry.path(), indent + "  ", depth - 1, out);
    } else {
      out << indent << name << "  (" << entry.file_size() << " bytes)\n";
    }
  }
}

// Registry counts come from exporting into memory and counting lines. A line starting with "[" is
// a key, and one starting with a quote or "@=" is a value. A failed export is printed to out and
// does not change the exit status of 0.
int Show(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::string root = MachineFolder(arguments, 1);
  if (!fs::exists(root + "/machine.ini")) {
    err << "kstmachine: " << root << " is not a machine (no machine.ini)\n";
    return 1;
  }
  out << "machine " << root << "\n";
  out << TextOf(root + "/machine.ini");
  out << "drive C:\n";
  ShowTree(root + "/drive_c", "  ", 3, out);
  std::ostringstream hive;
  if (const std::string error = ExportRegistry(root, hive); !error.empty()) {
    out << "registry: " << error << "\n";
  } else {
    size_t keys = 0;
    size_t values = 0;
    std::istringstream text(hive.str());
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("[", 0) == 0) ++keys;
      if (line.rfind("\"", 0) == 0 || line.rfind("@=", 0) == 0) ++values;
    }
    out << "registry: " << keys << " keys, " << values << " values\n";
  }
  size_t lines = 0;
  // Entries are the lines of both journal files together.
  for (const std::string& file : JournalFilesOf(root)) {
    std::ifstream journal(file);
    for (std::string line; std::getline(journal, line);) ++lines;
  }
  out << "journal: " << lines << " entries\n";
  return 0;
}

// Prints the lines of both files in turn, adding a newline after each; exit status 1 only when
// neither file exists.
int ShowJournal(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::string root = MachineFolder(arguments, 1);
  const std::vector<std::string> files = JournalFilesOf(root);
  if (files.empty()) {
    err << "kstmachine: " << root << " has no journal\n";
    return 1;
  }
  for (const std::string& file : files) {
    std::ifstream journal(file);
    for (std::string line; std::getline(journal, line);) out << line << "\n";
  }
  return 0;
}

// FILE is arguments[2]; with one argument after "export", that argument is the folder and the text
// goes to out. A FILE that cannot be opened fails before anything is exported.
int ExportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::string root = MachineFolder(arguments, 1);
  std::string error;
  if (arguments.size() > 2) {
    // trunc replaces an earlier export instead of leaving its tail behind shorter text.
    std::ofstream file(arguments[2], std::ios::binary | std::ios::trunc);
    if (!file) {
      err << "kstmachine: cannot write " << arguments[2] << "\n";
      return 1;
    }
    error = ExportRegistry(root, file);
  } else {
    error = ExportRegistry(root, out);
  }
  if (!error.empty()) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  return 0;
}

// Needs exactly the folder and the file; an import failure is reported with the file's name in
// front.
int ImportCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 3) {
    err << kUsage;
    return 2;
  }
  std::ifstream file(arguments[2], std::ios::binary);
  if (!file) {
    err << "kstmachine: cannot read " << arguments[2] << "\n";
    return 1;
  }
  if (const std::string error = ImportRegistry(arguments[1], file); !error.empty()) {
    err << "kstmachine: " << arguments[2] << ": " << error << "\n";
    return 1;
  }
  out << "imported " << arguments[2] << "\n";
  return 0;
}

// Sets KST_MACHINE to root while it lives and then restores the earlier value, or removes the
// variable if it had none. Copying is deleted, so the restore runs only once.
class MachineScope {
public:
  explicit MachineScope(const std::string& root) {
    // Both the value and whether it existed are kept, so a variable that was set to an empty
    // string is restored as set rather than removed.
    if (const char* previous = std::getenv("KST_MACHINE")) previous_ = previous;
    had_previous_ = std::getenv("KST_MACHINE") != nullptr;
    setenv("KST_MACHINE", root.c_str(), 1);
  }
  ~MachineScope() {
    if (had_previous_) {
      setenv("KST_MACHINE", previous_.c_str(), 1);
    } else {
      unsetenv("KST_MACHINE");
    }
  }
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

private:
  std::string previous_;
  bool had_previous_ = false;
};

// Used by the port, plug, unplug and restart handlers; the error message matches the one Set, Show
// and ColourCommand print themselves.
bool IsMachine(const std::string& root, std::ostream& err) {
  if (fs::exists(root + "/machine.ini")) return true;
  err << "kstmachine: " << root << " is not a machine (no machine.ini)\n";
  return false;
}

// --- Ports ------------------------------------------------------------------------------------

// "LPT2:" or "lpt2" as the device's PORTNAME ("LPT2"); empty when it is no port this tool adds.
std::string PortNameOf(const std::string& text) {
  // "lpt2:" becomes "lpt2", then "LPT2". "COM10" has five characters and "LPT0" has a digit
  // outside 1-9, so both give empty, and so does LPT1.
  std::string name = text;
  if (!name.empty() && name.back() == ':') name.pop_back();
  if (name.size() != 4) return {};
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string kind = name.substr(0, 3);
  if ((kind != "LPT" && kind != "COM") || name[3] < '1' || name[3] > '9') return {};
  if (name == "LPT1") return {};  // every machine has it
  return name;
}

// The device key of a port this tool adds (under HKEY_LOCAL_MACHINE): a plug-and-play parallel
// (or serial) port device under Enum\Root, where the spooler finds ports by their PORTNAME.
std::string PortDeviceKey(const std::string& port_name) {
  // "LPT2" gives Enum\Root\*PNP0400\0002 and "COM3" gives Enum\Root\*PNP0500\0003; the digit is
  // the one PortNameOf already checked.
  const std::string device = port_name.substr(0, 3) == "LPT" ? "*PNP0400" : "*PNP0500";
  return "Enum\\Root\\" + device + "\\000" + port_name.substr(3);
}

// Whether the machine's spooler lists port ("LPT2:").
bool SpoolerHasPort(const std::string& port) {
  DWORD needed = 0;
  DWORD returned = 0;
  // The first call passes no buffer and only reports the size needed; a size of 0 means there is
  // nothing to list, or the call failed, and the answer is false.
  EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &returned)) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i)
    if (EqualNoCase(ports[i].pName, port)) return true;
  return false;
}

// Whether the device key of port_name is one `port add` made: it is there and names the port.
bool AddedPortDevice(const std::string& port_name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PortDeviceKey(port_name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  // One byte is held back so that a value filling the buffer still ends in a terminator. strnlen
  // bounded by size handles values stored with or without a trailing NUL. A value too long for the
  // buffer makes the query fail, so the device is not counted as named.
  char name[16] = "";
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const bool named = RegQueryValueExA(key, "PORTNAME", nullptr, &type, reinterpret_cast<BYTE*>(name),
                                      &size) == ERROR_SUCCESS &&
                     type == REG_SZ && EqualNoCase(std::string(name, strnlen(name, size)), port_name);
  RegCloseKey(key);
  return named;
}

// Both actions build REGEDIT4 text and import it. For "port add m COM3:", the text creates
// Enum\Root\*PNP0500\0003 with PORTNAME "COM3", Class "Ports" and DeviceDesc "Communications Port
// (COM3)". For remove, the "[-" form deletes that key.
int PortCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 4 || (arguments[1] != "add" && arguments[1] != "remove")) {
    err << kUsage;
    return 2;
  }
  const std::string& root = arguments[2];
  if (!IsMachine(root, err)) return 1;
  const std::string port = PortNameOf(arguments[3]);
  if (port.empty()) {
    err << "kstmachine: '" << arguments[3] << "' is not a port to add or remove (LPT2:-LPT9:, COM1:-COM9:)\n";
    return 2;
  }
  const bool add = arguments[1] == "add";
  std::string text = "REGEDIT4\n\n";
  if (add) {
    const std::string description =
        (port[0] == 'L' ? "Printer Port (" : "Communications Port (") + port + ")";
    text += "[HKEY_LOCAL_MACHINE\\" + PortDeviceKey(port) + "]\n\"PORTNAME\"=\"" + port +
            "\"\n\"Class\"=\"Ports\"\n" + "\"DeviceDesc\"=\"" + description + "\"\n";
  } else {
    // Only a port device this tool added goes: a bridge's port belongs to its driver.
    const MachineScope scope(root);
    if (!AddedPortDevice(port)) {
      // A port that the spooler lists but that has no added device key belongs to some other
      // device; a port in neither place does not exist.
      if (SpoolerHasPort(port + ":")) {
        err << "kstmachine: " << port << ": was not added by 'port add' (it belongs to another device, such "
            << "as a bridge's driver); only ports that 'port add' added can be removed\n";
      } else {
        err << "kstmachine: the machine has no port " << port << ":\n";
      }
      return 1;
    }
    text += "[-HKEY_LOCAL_MACHINE\\" + PortDeviceKey(port) + "]\n";
  }
  std::istringstream in(text);
  if (const std::string error = ImportRegistry(root, in); !error.empty()) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  out << (add ? "added port " : "removed port ") << port << ":\n";
  return 0;
}

// --- Colour management ----------------------------------------------------------------------

const char* const kColourExports[] = {"GetColorDirectoryA", "InstallColorProfileA",
                                      "AssociateColorProfileWithDeviceA",
                                      "DisassociateColorProfileFromDeviceA"};

}  // namespace

// Where the build keeps the machines' system modules: beside the folder of this program.
std::string SystemModulesFolder() {
  // /proc/self/exe names the running program; two parent steps turn /x/bin/kstmachine into
  // /x/system-modules. If the link cannot be read, the path is empty and the result is the
  // relative "system-modules".
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return (program.parent_path().parent_path() / "system-modules").string();
}

std::string SystemFolderOf(const std::string& root) {
  const MachineConfig config = ReadMachineConfig(root);
  // "C:\WINDOWS" loses its first three characters and becomes "WINDOWS", and "C:\WIN\SUB" becomes
  // "WIN/SUB". A setting of three characters or fewer falls back to WINDOWS. The NT family uses
  // SYSTEM32 and the others use SYSTEM.
  std::string windows = config.windows_directory.size() > 3 ? config.windows_directory.substr(3) : "WINDOWS";
  for (char& c : windows) {
    if (c == '\\') c = '/';
  }
  return root + "/drive_c/" + windows + "/" + (IsNtFamily(config.version) ? "SYSTEM32" : "SYSTEM");
}

// Without an export name, the build's mscms.so is copied. With one, the copy comes from its
// without-NAME subfolder. The copy replaces any mscms.dll already there, and an empty result means
// it was installed.
std::string InstallColourLibrary(const std::string& root, const std::string& without_export) {
  std::string source = SystemModulesFolder();
  if (!without_export.empty()) source += "/without-" + without_export;
  source += "/mscms.so";
  const std::string target = SystemFolderOf(root) + "/mscms.dll";
  std::error_code error;
  fs::create_directories(SystemFolderOf(root), error);
  // The error_code is reset by copy_file on success, so the reported error is the copy's; a folder
  // that could not be made shows up as the copy failing.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return "cannot install " + source + " as " + target + ": " + error.message();
  return {};
}

namespace {

// "off" takes no further argument, "on" takes none, and "without" takes exactly one export name;
// any other shape prints the usage with status 2.
int ColourCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 3) {
    err << kUsage;
    return 2;
  }
  const std::string& root = arguments[1];
  if (!fs::exists(root + "/machine.ini")) {
    err << "kstmachine: " << root << " is not a machine (no machine.ini)\n";
    return 1;
  }
  const std::string& mode = arguments[2];
  if (mode == "off" && arguments.size() == 3) {
    std::error_code error;
    // Both names are removed and missing ones are ignored, so "off" succeeds even on a machine
    // without the library.
    for (const char* name : {"mscms.dll", "mscms.so"}) fs::remove(SystemFolderOf(root) + "/" + name, error);
    out << "removed the colour-management library\n";
    return 0;
  }
  std::string without;
  if (mode == "without" && arguments.size() == 4) {
    // Only an exact match with a listed export selects a without-NAME build; any other name is
    // refused before any file is touched.
    for (const char* name : kColourExports) {
      if (arguments[3] == name) without = name;
    }
    if (without.empty()) {
      err << "kstmachine: mscms.dll has no export '" << arguments[3] << "'\n";
      return 2;
    }
  } else if (mode != "on" || arguments.size() != 3) {
    err << kUsage;
    return 2;
  }
  if (const std::string error = InstallColourLibrary(root, without); !error.empty()) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  out << "installed the colour-management library" << (without.empty() ? "" : " without " + without) << "\n";
  return 0;
}

// --- Bridges and restarts ---------------------------------------------------------------------

// Makes the layer work on the machine in root while it lives (the device, registry and file calls
// take their machine from KST_MACHINE).
bool ParseId(const std::string& text, uint16_t& id) {
  // Base 0 accepts "0x0E45", "3653" and octal such as "07". Empty text, trailing characters,
  // values above 0xFFFF and a leading '-' are refused; strtoul would otherwise wrap "-1" to a
  // large value. "0x10000" is 65536, which is too large.
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value > 0xFFFF || text[0] == '-') return false;
  id = static_cast<uint16_t>(value);
  return true;
}

// The highest LPT number the bridge driver can give a port (the parallel ports of a PC).
constexpr int kLastBridgeLpt = 3;

// After the folder, options come in pairs, so the argument count must be even. --first-lpt takes
// one digit from 1 to 9. --monitor is kept as an absolute path and must name a regular file.
int Plug(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 2 || arguments.size() % 2 != 0) {
    err << kUsage;
    return 2;
  }
  const std::string root = arguments[1];
  if (!IsMachine(root, err)) return 1;
  devices::BridgeDevice device;
  outside::BridgeDriverSetup setup;
  bool first_lpt_given = false;
  for (size_t i = 2; i < arguments.size(); i += 2) {
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    bool good = true;
    if (option == "--vendor") {
      good = ParseId(value, device.vendor);
    } else if (option == "--product") {
      good = ParseId(value, device.product);
    } else if (option == "--text") {
      device.text = value;
    } else if (option == "--first-lpt") {
      good = value.size() == 1 && value[0] >= '1' && value[0] <= '9';
      if (good) device.first_lpt = value[0] - '0';
      first_lpt_given = true;
    } else if (option == "--monitor") {
      std::error_code error;
      setup.monitor_program = fs::absolute(value, error).string();
      good = fs::is_regular_file(value, error);
    } else {
      good = false;
    }
    if (!good) {
      err << "kstmachine: bad option " << option << " '" << value << "'\n" << kUsage;
      return 2;
    }
  }
  // The driver setup takes its identity from the device, including any ids the options gave.
  setup.vendor = device.vendor;
  setup.product = device.product;
  setup.revision = device.revision;

  // Everything from here on (the bridge list, the driver install and the plug) works on root's
  // machine.
  const MachineScope scope(root);
  // The driver numbers its ports once: every bridge it serves counts from the first one's number.
  const std::vector<int> plugged = devices::PluggedBridges();
  // Without --first-lpt, the first plugged bridge's own first_lpt is used. A file that cannot be
  // read or parsed leaves the default or the given value.
  if (!first_lpt_given && !plugged.empty()) {
    std::ifstream first(devices::BridgeFilePath(plugged.front()));
    std::ostringstream text;
    text << first.rdbuf();
    if (std::optional<devices::BridgeDevice> existing = devices::ParseBridgeFile(text.str(), nullptr))
      device.first_lpt = existing->first_lpt;
  }
  // Windows installs the driver of a bridge it sees for the first time only: a later plug keeps
  // what is installed (an INF changed since stays as it is).
  if (!outside::BridgeDriverInstalled(setup)) {
    if (const std::string failure = outside::InstallBridgeDriver(setup); !failure.empty()) {
      err << "kstmachine: " << failure << "\n";
      return 1;
    }
  }
  int lpt = 0;
  std::string error;
  const int number = devices::PlugBridge(
      device,
      [&](int new_number) -> std::string {
        // With first_lpt 2, bridge 1 gets LPT2 and bridge 2 gets LPT3. Bridge 3 would need LPT4,
        // above kLastBridgeLpt, so the callback returns empty without adding a port, and the
        // output below says so.
        lpt = device.first_lpt + new_number - 1;
        if (lpt > kLastBridgeLpt) return {};  // the driver has no port left for it
        return outside::AddBridgePort(setup, new_number, lpt);
      },
      &error);
  // A number of 0 means PlugBridge failed and filled error.
  if (number == 0) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  char identity[32];
  // Vendor 0x0E45 and product 0x4500 give "VID_0E45&PID_4500", 17 characters, which fit the
  // 32-byte buffer.
  std::snprintf(identity, sizeof identity, "VID_%04X&PID_%04X", device.vendor, device.product);
  out << "plugged \\\\.\\LpUsb" << number << " (" << identity << ")";
  if (lpt <= kLastBridgeLpt) {
    out << " on LPT" << lpt << ":\n";
  } else {
    out << " without a port (no LPT" << lpt << ")\n";
  }
  return 0;
}

// Without a number, the last bridge in the plugged list is unplugged. A given number must be one
// to four digits: "0" gives 0 and "12345" gives -1, and both are refused with status 2. The
// four-digit limit also keeps atoi within range.
int Unplug(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 2 || arguments.size() > 3) {
    err << kUsage;
    return 2;
  }
  const std::string root = arguments[1];
  if (!IsMachine(root, err)) return 1;
  const MachineScope scope(root);
  const std::vector<int> plugged = devices::PluggedBridges();
  int number = plugged.empty() ? 0 : plugged.back();
  if (arguments.size() == 3) {
    const std::string& text = arguments[2];
    number = text.find_first_not_of("0123456789") == std::string::npos && !text.empty() && text.size() < 5
                 ? std::atoi(text.c_str())
                 : -1;
    if (number <= 0) {
      err << "kstmachine: bad bridge number '" << text << "'\n";
      return 2;
    }
  }
  // number stays 0 only when nothing is plugged and no number was given; an unplug that fails is
  // reported as that bridge not being plugged.
  if (number == 0 || !devices::UnplugBridge(number)) {
    err << "kstmachine: no bridge "
        << (number == 0 ? std::string("is plugged") : std::to_string(number) + " is plugged") << "\n";
    return 1;
  }
  out << "unplugged \\\\.\\LpUsb" << number << "\n";
  return 0;
}

// Takes only the folder. Programs of the machine that still run are listed as warnings, leaving
// out this process itself, and the restart then goes ahead anyway.
int Restart(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 2) {
    err << kUsage;
    return 2;
  }
  const std::string root = arguments[1];
  if (!IsMachine(root, err)) return 1;
  const MachineScope scope(root);
  // A restart ends every program; the tool does not end processes of the machine that still run.
  for (const process::RunningProgram& program : process::RunningPrograms()) {
    if (program.pid == getpid()) continue;
    err << "kstmachine: warning: process " << program.pid << " (" << program.host_path << ") still runs\n";
  }
  // The restart is journalled while KST_MACHINE names root, before WinInit.ini's renames are
  // applied. Each rename's outcome is then printed as destination=source.
  Journal("boot", "\"call\":\"restart\"");
  const std::vector<shutdown::PendingRename> renames = shutdown::ApplyPendingRenames();
  for (const shutdown::PendingRename& rename : renames) {
    out << rename.destination << "=" << rename.source << ": " << rename.outcome << "\n";
  }
  out << "restarted " << root << " (" << renames.size() << " pending renames)\n";
  return 0;
}

}  // namespace

// Handlers get the whole vector, so their index 1 is the first argument after the command. An
// empty vector or an unknown command prints the usage with status 2.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string& command = arguments[0];
  if (command == "init") return Init(arguments, out, err);
  if (command == "set") return Set(arguments, out, err);
  if (command == "show") return Show(arguments, out, err);
  if (command == "journal") return ShowJournal(arguments, out, err);
  if (command == "export") return ExportCommand(arguments, out, err);
  if (command == "import") return ImportCommand(arguments, out, err);
  if (command == "port") return PortCommand(arguments, out, err);
  if (command == "colour") return ColourCommand(arguments, out, err);
  if (command == "imaging") return ImagingCommand(arguments, out, err);
  if (command == "picture") return PictureCommand(arguments, out, err);
  if (command == "plug") return Plug(arguments, out, err);
  if (command == "unplug") return Unplug(arguments, out, err);
  if (command == "restart") return Restart(arguments, out, err);
  if (command == "dialup") return DialupCommand(arguments, out, err);
  if (command == "help" || command == "--help" || command == "-h") {
    out << kUsage;
    return 0;
  }
  err << "kstmachine: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

}  // namespace kst::tool
