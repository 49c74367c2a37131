// lpusbsetup: the USB-parallel bridge's own setup program (stand-in). Installs the bridge driver
// and its monitor into the machine that KST_MACHINE names. lpusbsetup --help says how to use it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridgedriver.h"

namespace {

constexpr char kUsage[] =
    "usage: lpusbsetup [--vendor 0x0E45] [--product 0x4500] [--provider NAME] [--suffix H02] [--class USB]\n"
    "                  [--setup FOLDER] [--model TEXT] [--driver TEXT] [--monitor HOST-PATH]\n"
    "Installs the USB-parallel bridge's driver into the machine KST_MACHINE names: its INF files,\n"
    "driver files and registry entries, and the monitor program LPMON<suffix>.EXE in the system\n"
    "folder (--monitor: that program, with the layer's libkstwin.so beside it; else a stand-in file).\n"
    "  --setup FOLDER   the printer driver's setup folder, written to the INF's [SetupPrinterDriver]\n"
    "  --help, -h       this text\n";

bool ParseId(const char* text, uint16_t& id) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (*text == '\0' || *end != '\0' || value > 0xFFFF) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kst::outside::BridgeDriverSetup setup;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "lpusbsetup: %s needs a value\n%s", option.c_str(), kUsage);
      return 2;
    }
    const char* value = argv[i + 1];
    bool good = true;
    if (option == "--vendor") {
      good = ParseId(value, setup.vendor);
    } else if (option == "--product") {
      good = ParseId(value, setup.product);
    } else if (option == "--provider") {
      setup.provider = value;
    } else if (option == "--suffix") {
      good = std::strlen(value) == 3;
      setup.suffix = value;
    } else if (option == "--class") {
      setup.device_class = value;
    } else if (option == "--setup") {
      setup.setup_folder = value;
    } else if (option == "--model") {
      setup.model = value;
    } else if (option == "--driver") {
      setup.driver = value;
    } else if (option == "--monitor") {
      setup.monitor_program = value;
    } else {
      good = false;
    }
    if (!good) {
      std::fprintf(stderr, "lpusbsetup: bad option %s %s\n%s", option.c_str(), value, kUsage);
      return 2;
    }
  }
  if (const std::string failure = kst::outside::InstallBridgeDriver(setup); !failure.empty()) {
    std::fprintf(stderr, "lpusbsetup: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
