// Stand-in of the USB-parallel bridge's own driver installation: what the bridge's setup leaves
// in a machine (its INF files, driver files, monitor program and registry entries), and the
// port device the driver makes for each bridge it serves. Used by the machine tool's "plug" and
// by tests; the bridge monitor reads and removes what it leaves.
#pragma once

#include <cstdint>
#include <string>

namespace kst::outside {

struct BridgeDriverSetup {
  uint16_t vendor = 0x0E45;
  uint16_t product = 0x4500;
  uint16_t revision = 0x0100;
  std::string provider = "Tenmark";  // [Version] Provider, and the prefix of the INF copied to Inf\Other
  std::string suffix = "H02";        // of LPMON<suffix>.EXE, LPMOI<suffix>.DLL, LpUsb<suffix>.inf
  std::string device_class = "USB";  // [Version] Class
  std::string setup_folder;          // [SetupPrinterDriver] Setup
  std::string model = "KESTRA T4500X Series";
  std::string driver = "KESTRA T4500X Series";
  // Host path of the program installed as LPMON<suffix>.EXE, with the layer's library it runs on
  // beside it; empty: a stand-in file.
  std::string monitor_program;
};

// "VID_0E45&PID_4500": the vendor/product part of the bridge's hardware id.
std::string VendorProductOf(const BridgeDriverSetup& setup);

// The text of the bridge's INF (LpUsb<suffix>.inf, installed as <provider>LpUsb<suffix>.inf in
// the Windows folder's Inf\Other), and of its port INF (Halvn<suffix>.inf in Inf).
std::string BridgeInfText(const BridgeDriverSetup& setup);
std::string PortInfText(const BridgeDriverSetup& setup);

// Whether the current machine knows the bridge as a device with its driver (Enum\USB\<vendor/product>
// names a driver key that is there): what Windows installs when it first sees the bridge, and what
// the bridge monitor's uninstall takes away.
bool BridgeDriverInstalled(const BridgeDriverSetup& setup);

// Installs the bridge driver into the current machine (KST_MACHINE): the INF files, LpUsb.sys,
// Halvane.vxd, the monitor program and its library in the system folder (a monitor_program with
// the layer's libkstwin.so, which this process runs on, beside it), the USB device's
// Enum\USB entry and driver key (Services\Class\<class>), Known16DLLs and the monitor's Run entry.
// Installing again changes nothing that is already there. Returns an error text, empty on success.
std::string InstallBridgeDriver(const BridgeDriverSetup& setup);

// The port device the driver makes for its bridge number (1, 2, ...): Enum\Root\*<vendor/product>
// instance number - 1 with PORTNAME "LPT<lpt>", and its driver key Services\Class\Ports\NNNN. The
// spooler lists it as port "LPT<lpt>:". Kept when the bridge is unplugged, as Windows keeps
// installed devices. Returns an error text, empty on success.
std::string AddBridgePort(const BridgeDriverSetup& setup, int number, int lpt);

}  // namespace kst::outside
