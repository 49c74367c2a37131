// The machine's start-up: finding the machine of this process and making a fresh one. It stands
// above the machine folder (machine/) and the registry (registry/), since a fresh machine is its
// folder and then its registry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "registry/registry_hive.h"

namespace fs = std::filesystem;

namespace kst {

namespace {

std::string DefaultMachineFolder() {
  std::string base;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home) {
    base = data_home;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return base + "/kestra/machine";
}

// Makes the machine a process finds missing. Several processes may start at once on a new machine:
// each builds one in a folder of its own and renames it into place; the first rename wins.
void CreateOnFirstUse(const std::string& folder) {
  std::error_code error;
  fs::create_directories(fs::path(folder).parent_path(), error);
  if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
    std::fprintf(stderr, "kstwin: %s is not a machine (no machine.ini) and not empty\n", folder.c_str());
    return;
  }
  const std::string building = folder + ".new-" + std::to_string(getpid());
  fs::remove_all(building, error);
  const std::string failure = Machine::Create(building, MachineConfig{});
  if (!failure.empty()) {
    std::fprintf(stderr, "kstwin: cannot create machine %s: %s\n", folder.c_str(), failure.c_str());
    fs::remove_all(building, error);
    return;
  }
  fs::remove(folder, error);  // an empty folder given by the user
  if (std::rename(building.c_str(), folder.c_str()) != 0) fs::remove_all(building, error);
}

}  // namespace

std::string Machine::Create(const std::string& folder, const MachineConfig& config) {
  std::string root;
  if (std::string failure = MakeMachineFolder(folder, config, &root); !failure.empty()) return failure;
  return WriteFreshRegistry(root, config);
}

Machine& Machine::Current() {
  static std::mutex lock;
  // Machines are kept for the life of the process: a caller may hold a reference while a test
  // switches KST_MACHINE to another folder.
  static std::vector<std::unique_ptr<Machine>> machines;
  static std::string current_setting;
  std::lock_guard guard(lock);
  const char* setting = std::getenv("KST_MACHINE");
  const std::string wanted = (setting && *setting) ? setting : DefaultMachineFolder();
  if (!machines.empty() && wanted == current_setting) return *machines.back();

  if (!fs::exists(wanted + "/machine.ini")) CreateOnFirstUse(wanted);
  machines.push_back(std::unique_ptr<Machine>(new Machine(wanted)));
  current_setting = wanted;
  return *machines.back();
}

}  // namespace kst
