// The machine: a folder that holds one simulated Windows computer (drive C:, registry, named
// objects, journal). Every process of one machine sees the same state. Internal to the layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kstwin/types.h"

namespace kst {

enum class SystemVersion { Windows95, Windows98, WindowsNT4, Windows2000 };
enum class ProcessorClass { Automatic, I386, I486, Pentium, PentiumMMX, Alpha };

struct MachineConfig {
  SystemVersion version = SystemVersion::Windows98;
  LANGID language = 0x0407;  // German (Germany)
  ProcessorClass processor = ProcessorClass::Automatic;
  std::string windows_directory = "C:\\WINDOWS";
  int screen_width = 800;
  int screen_height = 600;
};

bool IsNtFamily(SystemVersion version);

class Machine {
public:
  // The machine of this process: $KST_MACHINE, or the default machine in the user's data folder,
  // created on first use. Read once per process (machine.ini is re-read by Reload()).
  // NOTE: defined with the machine's start-up (startup/machine_startup.cpp), which stands above
  // the machine and the registry, since a fresh machine needs its registry written.
  static Machine& Current();

  // Creates a fresh Windows 98-style machine in folder (which may exist and must be empty or
  // absent): MakeMachineFolder, then its registry. Returns an error text, empty on success.
  // Defined with the start-up too.
  static std::string Create(const std::string& folder, const MachineConfig& config);

  const std::string& Root() const { return root_; }
  const MachineConfig& Config() const { return config_; }
  // Reads machine.ini again; each setting it refuses is journalled ("machine-setting-refused").
  void Reload();

  // Host paths of the machine's parts.
  std::string DriveFolder(char drive_letter) const;  // "<root>/drive_c" for 'C'
  std::string RegistryFile() const { return root_ + "/registry.reg"; }
  std::string RunFolder() const { return root_ + "/run"; }
  std::string JournalFile() const { return root_ + "/journal.jsonl"; }
  std::string DevicesFolder() const { return root_ + "/devices"; }

  // Windows forms of the standard folders, without a trailing backslash.
  std::string WindowsDirectory() const { return config_.windows_directory; }
  std::string SystemDirectory() const;  // WINDOWS\SYSTEM on 9x, WINDOWS\SYSTEM32 on NT

  // A short stable tag for names of host objects (shared memory, semaphores) of this machine.
  const std::string& ObjectPrefix() const { return object_prefix_; }

private:
  explicit Machine(const std::string& folder);  // the root is the folder's real path
  std::string root_;
  std::string object_prefix_;
  MachineConfig config_;
};

// Names of the settings as machine.ini writes them ("98", "NT4", "mmx", ...); nullopt when unknown.
std::optional<SystemVersion> ParseSystemVersion(std::string_view name);
std::optional<ProcessorClass> ParseProcessorClass(std::string_view name);

// Makes the folders and files of a fresh machine in folder (which may exist and must be empty or
// absent), all but its registry. Returns an error text, empty on success, when *root is the
// machine's root (the folder's real path).
std::string MakeMachineFolder(const std::string& folder, const MachineConfig& config, std::string* root);

// The sizes a machine's screen can have (a Windows 9x screen: from 640 x 480 up).
inline constexpr long kSmallestScreenWidth = 640;
inline constexpr long kSmallestScreenHeight = 480;
inline constexpr long kLargestScreenSide = 4096;

// Sets one setting of machine.ini that a machine's user may change (Version, Language,
// Processor, Width, Height) in config from its text. Returns why the text is no value the
// setting can have ("bad screen width '639' (640 to 4096 pixels)"), config unchanged, or empty.
std::string ApplyMachineSetting(MachineConfig& config, std::string_view key, std::string_view value);

// Why windows_directory cannot be a machine's Windows folder (it must lie on drive C:), or empty.
std::string WindowsDirectoryError(std::string_view windows_directory);

// A line of machine.ini whose value a machine cannot have: the default stays.
struct RefusedSetting {
  std::string key;
  std::string value;
  std::string reason;  // as ApplyMachineSetting answers it
};

// Reads and writes machine.ini of a machine folder. Each setting outside what a machine can have
// keeps its default and, with refused, is listed there.
MachineConfig ReadMachineConfig(const std::string& root, std::vector<RefusedSetting>* refused = nullptr);
std::string WriteMachineConfig(const std::string& root, const MachineConfig& config);

}  // namespace kst
