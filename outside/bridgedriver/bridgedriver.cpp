// The bridge's driver installation, done as its setup does it: through the Windows interface of
// the machine it installs into.
#include "bridgedriver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <windows.h>

#include "machine/paths.h"

namespace kst::outside {

namespace {

constexpr const char* kCrLf = "\r\n";

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// The host path of the layer's library this process runs on, which an installed program of the
// set needs beside it to start; empty when it is not found.
std::string LayerLibrary() {
  void* layer = dlopen("libkstwin.so", RTLD_LAZY | RTLD_NOLOAD);
  if (layer == nullptr) return {};
  std::string path;
  link_map* map = nullptr;
  if (dlinfo(layer, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    std::error_code error;
    path = std::filesystem::absolute(map->l_name, error).string();
  }
  dlclose(layer);
  return path;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string HardwareId(const BridgeDriverSetup& setup) {
  return "USB\\" + VendorProductOf(setup);
}
std::string RootName(const BridgeDriverSetup& setup) {
  return "*" + VendorProductOf(setup);
}
std::string ModuleName(const BridgeDriverSetup& setup) {
  return "LPMON" + setup.suffix + ".EXE";
}
std::string LibraryName(const BridgeDriverSetup& setup) {
  return "LPMOI" + setup.suffix + ".DLL";
}

// Lines joined with carriage return and line feed, as INF files are written.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

std::string WindowsFolder() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, sizeof folder);
  return folder;
}

std::string SystemFolder() {
  char folder[MAX_PATH] = "";
  GetSystemDirectoryA(folder, sizeof folder);
  return folder;
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != bytes.size()) return "cannot write " + path;
  return {};
}

// A key of HKEY_LOCAL_MACHINE, closed when it goes.
class MachineKey {
public:
  explicit MachineKey(const std::string& path) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~MachineKey() {
    if (key_) RegCloseKey(key_);
  }
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }

  bool Set(const char* name, const std::string& text) {
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }
  std::string Get(const char* name) const {
    char text[512] = "";
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      return {};
    }
    text[size] = '\0';
    return text;
  }
  std::vector<std::string> Subkeys() const {
    std::vector<std::string> names;
    char name[256];
    for (DWORD index = 0;; ++index) {
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name);
    }
    return names;
  }

private:
  HKEY key_ = nullptr;
};

std::string SetValues(const std::string& path,
                      const std::vector<std::pair<const char*, std::string>>& values) {
  MachineKey key(path);
  if (!key) return "cannot create HKEY_LOCAL_MACHINE\\" + path;
  for (const auto& [name, text] : values) {
    if (!key.Set(name, text)) return "cannot write " + std::string(name) + " in HKEY_LOCAL_MACHINE\\" + path;
  }
  return {};
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return Lower(a) == Lower(b);
}

// The driver key under Services\Class\<device class> whose MatchingDeviceId is the id (and, for
// the ports of one driver, whose PortInstance is the instance): the one there already, else the
// next free four-digit number.
std::string DriverKeyFor(const std::string& device_class, const std::string& matching_id,
                         const std::string& instance = {}) {
  const std::string class_path = "System\\CurrentControlSet\\Services\\Class\\" + device_class;
  MachineKey key(class_path);
  int next = 0;
  for (const std::string& name : key.Subkeys()) {
    MachineKey sub(class_path + "\\" + name);
    if (sub && EqualNoCase(sub.Get("MatchingDeviceId"), matching_id) &&
        (instance.empty() || sub.Get("PortInstance") == instance)) {
      return name;
    }
    if (name.size() == 4 && std::isdigit(static_cast<unsigned char>(name[0])))
      next = std::max(next, std::atoi(name.c_str()) + 1);
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04d", next % 10000);
  return text;
}

}  // namespace

std::string VendorProductOf(const BridgeDriverSetup& setup) {
  return "VID_" + Hex4(setup.vendor) + "&PID_" + Hex4(setup.product);
}

std::string BridgeInfText(const BridgeDriverSetup& setup) {
  const std::string id = HardwareId(setup);
  // NOTE: the monitor reads every line holding "=" as an entry, comments too: no comment has one.
  return Lines({
      "; Installation of the USB-parallel bridge driver and its monitor",
      "[Version]",
      "Signature=\"$CHICAGO$\"",
      "Class=" + setup.device_class,
      "Provider=%Provider%",
      "",
      "[Manufacturer]",
      "%Provider%=BridgeModels",
      "",
      "[BridgeModels]",
      "%LpUsb.DeviceDesc%=LpUsb.Install, " + id + "&REV_" + Hex4(setup.revision) + ", " + id,
      "",
      "[LpUsb.Install]",
      "CopyFiles=LpUsb.CopySystem, LpUsb.CopyInf",
      "AddReg=LpUsb.AddReg",
      "",
      "[LpUsb.AddReg]",
      "HKR,,DevLoader,,*ntkern",
      "HKR,,NTMPDriver,,LpUsb.sys",
      "",
      "[LpUsb.CopySystem]",
      "LpUsb.sys",
      "Halvane.vxd",
      ModuleName(setup),
      LibraryName(setup),
      "",
      "[LpUsb.CopyInf]",
      "Halvn" + setup.suffix + ".inf",
      "",
      "[DestinationDirs]",
      "LpUsb.CopySystem=11",
      "LpUsb.CopyInf=17",
      "",
      "[SourceDiskFiles]",
      "LpUsb.sys=1",
      "Halvane.vxd=1",
      ModuleName(setup) + "=1",
      LibraryName(setup) + "=1",
      "Halvn" + setup.suffix + ".inf=1",
      "",
      "[SetupPrinterDriver]",
      "Setup=\"" + setup.setup_folder + "\"",
      "Model=\"" + setup.model + "\"",
      "Driver=\"" + setup.driver + "\"",
      "",
      "[Strings]",
      "Provider=\"" + setup.provider + "\"",
      "LpUsb.DeviceDesc=\"" + setup.model + " USB Parallel Bridge\"",
  });
}

std::string PortInfText(const BridgeDriverSetup& setup) {
  return Lines({
      "; The printer port of the USB-parallel bridge",
      "[Version]",
      "Signature=\"$CHICAGO$\"",
      "Class=Ports",
      "Provider=%Provider%",
      "",
      "[Manufacturer]",
      "%Provider%=BridgePorts",
      "",
      "[BridgePorts]",
      "%Port.DeviceDesc%=Port.Install, " + RootName(setup),
      "",
      "[Port.Install]",
      "AddReg=Port.AddReg",
      "",
      "[Port.AddReg]",
      "HKR,,PortDriver,,Halvane.vxd",
      "",
      "[Strings]",
      "Provider=\"" + setup.provider + "\"",
      "Port.DeviceDesc=\"" + setup.model + " USB Printer Port\"",
  });
}

bool BridgeDriverInstalled(const BridgeDriverSetup& setup) {
  HKEY device = nullptr;
  const std::string path = "Enum\\USB\\" + VendorProductOf(setup) + "\\0000";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS) return false;
  char driver[256] = "";
  DWORD size = sizeof driver - 1;
  DWORD type = 0;
  const bool named = RegQueryValueExA(device, "Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver),
                                      &size) == ERROR_SUCCESS &&
                     type == REG_SZ && size > 1;
  RegCloseKey(device);
  if (!named) return false;
  driver[size] = '\0';
  HKEY driver_key = nullptr;
  const std::string driver_path = "System\\CurrentControlSet\\Services\\Class\\" + std::string(driver);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, driver_path.c_str(), 0, KEY_READ, &driver_key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(driver_key);
  return true;
}

std::string InstallBridgeDriver(const BridgeDriverSetup& setup) {
  const std::string windows = WindowsFolder();
  const std::string system = SystemFolder();
  if (windows.empty() || system.empty()) return "the machine has no Windows folder";
  CreateDirectoryA((windows + "\\INF").c_str(), nullptr);
  CreateDirectoryA((windows + "\\INF\\Other").c_str(), nullptr);

  const std::string stand_in = "Stand-in of the USB-parallel bridge's ";
  const std::pair<std::string, std::string> files[] = {
      {windows + "\\INF\\Other\\" + setup.provider + "LpUsb" + setup.suffix + ".inf", BridgeInfText(setup)},
      {windows + "\\INF\\Halvn" + setup.suffix + ".inf", PortInfText(setup)},
      {windows + "\\INF\\Halvn" + setup.suffix + ".pnf", "PNF\x01" + stand_in + "precompiled port INF\r\n"},
      {system + "\\LpUsb.sys", stand_in + "USB driver\r\n"},
      {system + "\\Halvane.vxd", stand_in + "port driver\r\n"},
      {system + "\\" + LibraryName(setup), stand_in + "monitor library\r\n"},
  };
  for (const auto& [path, bytes] : files) {
    if (std::string failure = WriteWholeFile(path, bytes); !failure.empty()) return failure;
  }
  const std::string monitor = system + "\\" + ModuleName(setup);
  if (setup.monitor_program.empty()) {
    if (GetFileAttributesA(monitor.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (std::string failure = WriteWholeFile(monitor, stand_in + "monitor program\r\n"); !failure.empty())
        return failure;
    }
  } else if (!CopyFileA(("Z:" + setup.monitor_program).c_str(), monitor.c_str(), FALSE)) {
    // An installed monitor that runs stays (Windows keeps a running program's file).
    if (GetLastError() != ERROR_ACCESS_DENIED)
      return "cannot install " + setup.monitor_program + " as " + monitor;
  } else {
    // The host runs only files it may execute; a copy does not keep that.
    const kst::HostPath host = kst::ToHostPath(monitor);
    struct stat info;
    if (host && stat(host.host.c_str(), &info) == 0) chmod(host.host.c_str(), info.st_mode | 0111);
    // The program finds the libraries it needs beside it. Only a new copy of the program takes a
    // new library: a running one keeps the library it has loaded.
    const std::string layer = LayerLibrary();
    if (layer.empty()) return "the layer's library libkstwin.so is not loaded";
    const std::string library = system + "\\" + layer.substr(layer.find_last_of('/') + 1);
    if (!CopyFileA(("Z:" + layer).c_str(), library.c_str(), FALSE))
      return "cannot install " + layer + " as " + library;
  }

  const std::string hardware_id = HardwareId(setup);
  const std::string description = setup.model + " USB Parallel Bridge";
  const std::string driver_key = DriverKeyFor(setup.device_class, Lower(hardware_id));
  const std::string class_path = "System\\CurrentControlSet\\Services\\Class\\" + setup.device_class;
  const std::string inf_name = setup.provider + "LpUsb" + setup.suffix + ".inf";
  if (std::string failure =
          SetValues(class_path + "\\" + driver_key, {{"MatchingDeviceId", Lower(hardware_id)},
                                                     {"DriverDesc", description},
                                                     {"ProviderName", setup.provider},
                                                     {"InfPath", inf_name},
                                                     {"InfSection", "LpUsb.Install"},
                                                     {"DevLoader", "*ntkern"},
                                                     {"NTMPDriver", "LpUsb.sys"}});
      !failure.empty()) {
    return failure;
  }
  const std::string full_id = hardware_id + "&REV_" + Hex4(setup.revision);
  if (std::string failure = SetValues("Enum\\USB\\" + VendorProductOf(setup) + "\\0000",
                                      {{"HardwareID", full_id + "," + hardware_id},
                                       {"Class", setup.device_class},
                                       {"Driver", setup.device_class + "\\" + driver_key},
                                       {"DeviceDesc", description},
                                       {"Mfg", setup.provider}});
      !failure.empty()) {
    return failure;
  }
  if (std::string failure = SetValues(
          "System\\CurrentControlSet\\Control\\SessionManager\\Known16DLLs",
          {{LibraryName(setup).c_str(), LibraryName(setup)}, {ModuleName(setup).c_str(), ModuleName(setup)}});
      !failure.empty()) {
    return failure;
  }
  return SetValues("Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                   {{ModuleName(setup).c_str(), monitor}});
}

std::string AddBridgePort(const BridgeDriverSetup& setup, int number, int lpt) {
  if (number < 1 || number > 9999 || lpt < 1 || lpt > 9)
    return "no port for bridge " + std::to_string(number);
  char instance[8];
  std::snprintf(instance, sizeof instance, "%04d", number - 1);
  const std::string port = "LPT" + std::to_string(lpt);
  const std::string root_name = RootName(setup);
  const std::string driver_key = DriverKeyFor("Ports", Lower(root_name), instance);
  if (std::string failure = SetValues("System\\CurrentControlSet\\Services\\Class\\Ports\\" + driver_key,
                                      {{"MatchingDeviceId", Lower(root_name)},
                                       {"DriverDesc", setup.model + " USB Printer Port"},
                                       {"ProviderName", setup.provider},
                                       {"InfPath", "Halvn" + setup.suffix + ".inf"},
                                       {"InfSection", "Port.Install"},
                                       {"PortDriver", "Halvane.vxd"},
                                       {"PortInstance", instance}});
      !failure.empty()) {
    return failure;
  }
  return SetValues("Enum\\Root\\" + root_name + "\\" + instance,
                   {{"PORTNAME", port},
                    {"Class", "Ports"},
                    {"Driver", "Ports\\" + driver_key},
                    {"HardwareID", root_name},
                    {"DeviceDesc", setup.model + " USB Printer Port (" + port + ")"},
                    {"Mfg", setup.provider}});
}

}  // namespace kst::outside
