// The printer as drvplace leaves it on a fresh machine: its identity through the spooler and
// WIN.INI, the settings sections read through the section classes, the printer enumeration, and
// the move of its settings to another port. Also the printer data cases the spooler can answer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "cisstrlst.h"
#include "commands.h"
#include "cspercis.h"
#include "csperprinter.h"
#include "store_test_support.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using storetest::kDataFile;
using storetest::kMapFile;

constexpr char kPrinter[] = "KESTRA T4500X Series";
constexpr char kDriverFile[] = "KSTJWC02";
constexpr char kLpt2Section[] = "LPT2,KESTRA T4500X Series";
constexpr char kLpt3Section[] = "LPT3,KESTRA T4500X Series";

void RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(kst::tool::Run(arguments, out, err), 0) << err.str();
}

// The section's entries as the profile functions read them.
std::map<std::string, std::string> Entries(const std::string& file, const std::string& section) {
  std::map<std::string, std::string> entries;
  std::stringstream keys(storetest::Keys(file, section));
  for (std::string key; std::getline(keys, key, ',');) entries[key] = storetest::Get(file, section, key);
  return entries;
}

// A fresh Windows 98 machine prepared as the installation prepares it (the port LPT2:, colour
// management, the printer's files in place), then drvplace /W "LPT2" run as a process.
class InstalledPrinter : public ::testing::Test {
protected:
  void SetUp() override {
    kst::MachineConfig config;
    config.version = kst::SystemVersion::Windows98;
    machine_ = std::make_unique<kst::test::FreshMachine>(config);
    RunTool({"port", "add", machine_->Root(), "LPT2:"});
    RunTool({"colour", machine_->Root(), "on"});
    PlaceFiles();
    ASSERT_EQ(RunDrvplace("/W \"LPT2\""), 0u);
  }

  void PlaceFiles() {
    const std::string outside = KST_OUTSIDE_PRINTER_FILES;
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    char drivers[MAX_PATH];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(drivers),
                                           sizeof drivers, &needed));
    fs::copy_file(outside + "/KSTLMN02.dll", machine_->Host(std::string(system) + "\\KSTLMN02.dll"));
    fs::copy_file(outside + "/KSTJWC02.DRV", machine_->Host(std::string(drivers) + "\\KSTJWC02.DRV"));
    const std::string colour = std::string(system) + "\\COLOR";
    if (fs::is_directory(machine_->Host(colour))) {
      fs::copy_file(outside + "/qvjotw.icm", machine_->Host(colour + "\\qvjotw.icm"));
    }
  }

  DWORD RunDrvplace(const std::string& arguments) {
    const std::string folder = machine_->Host("C:\\KSTSETUP");
    fs::create_directories(folder);
    fs::copy_file(KST_DRVPLACE_PROGRAM, folder + "/drvplace.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(KST_KSTWIN_LIBRARY, folder + "/" + fs::path(KST_KSTWIN_LIBRARY).filename().string(),
                  fs::copy_options::overwrite_existing);
    std::string command_line = "\"C:\\KSTSETUP\\drvplace.exe\" " + arguments;
    return kst::test::RunMachineProgram(std::move(command_line), 280000);  // sanitized and emulated: slow
  }

  // Replaces the printer's "Printer Model Name" data with size bytes of data.
  void SetModelData(const void* data, DWORD size) {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(kPrinter), &printer, nullptr));
    EXPECT_EQ(SetPrinterDataA(printer, const_cast<LPSTR>("Printer Model Name"), REG_SZ,
                              static_cast<LPBYTE>(const_cast<void*>(data)), size),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(printer);
  }

  std::unique_ptr<kst::test::FreshMachine> machine_;
};

std::string Text(CSPerPrinter& printer, CSPerPrinterWellKnown id) {
  char buffer[1025];
  const PerPrinterErr result = printer.GetStr(id, buffer, 1024);
  return result == PP_Success ? std::string(buffer) : "<error " + std::to_string(result) + ">";
}

TEST_F(InstalledPrinter, IdentityAndSectionsOfThePrinterOnLpt2) {
  PerPrinterErr err = PP_ErrFailure;
  CSPerPrinter printer(err, "LPT2:", kPrinter);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(Text(printer, WK_ModelName), kPrinter);
  EXPECT_EQ(Text(printer, WK_CISPrinterName), kLpt2Section);
  EXPECT_EQ(Text(printer, WK_Port), "LPT2");
  EXPECT_EQ(Text(printer, WK_QVCFileName), "KST21002.qvc");
  EXPECT_EQ(printer.IsNetworked(), 0);
  EXPECT_EQ(printer.IsInvariant(), 1);

  // The defaults drvplace wrote, read through the section classes.
  PerFriendlyName settings(err, printer);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(settings.RetrieveWord("CustomWidth"), 2550);
  EXPECT_EQ(settings.RetrieveWord("CustomLength"), 3300);
  unsigned char axis = 0;
  unsigned short count = 0;
  EXPECT_EQ(settings.RetrieveGenericBytes("YAxis", &axis, 1, &count), PP_Success);
  EXPECT_EQ(axis, 0xFF);
  EXPECT_EQ(count, 1);
  PerUserFriendlyName user_settings(err, printer);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(user_settings.RetrieveWord("CustomWidth"), 2550);
  PerMachine machine(err);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(machine.RetrieveWord("InkCartSelect"), 2);
  char text[64];
  EXPECT_EQ(machine.RetrieveStr("PERSRAW", text, sizeof text), PP_Success);
  EXPECT_STREQ(text, "KSTDOS02.DLL,RAW");
  PerProduct product(err);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(product.RetrieveStr("curprinter", text, sizeof text), PP_Success);
  EXPECT_STREQ(text, "KESTRA T4500X Series,LPT2");
  PerModelNumber model(err, printer);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(model.RetrieveStr("QVCFileName", text, sizeof text), PP_Success);
  EXPECT_STREQ(text, "KST21002.qvc");
  EXPECT_EQ(FindASFXEnum("NoPenAlignPrompt", 0, text, sizeof text), PP_Success);
  EXPECT_STREQ(text, "VWClass500");
}

TEST_F(InstalledPrinter, EnumerationListsThePrinterWithItsPort) {
  CISStringList names;
  CISStringList ports;
  EXPECT_EQ(CSGetAllFriendlyNamesAndPorts(kPrinter, kDriverFile, &names, &ports), PP_Success);
  ASSERT_EQ(names.Count(), 1);
  ASSERT_EQ(ports.Count(), 1);
  EXPECT_STREQ(names.Find(1), kPrinter);
  EXPECT_STREQ(ports.Find(1), "LPT2");

  CISStringList only_names;
  EXPECT_EQ(CSGetAllFriendlyNames(kPrinter, kDriverFile, &only_names), PP_Success);
  ASSERT_EQ(only_names.Count(), 1);
  EXPECT_STREQ(only_names.Find(1), kPrinter);

  const struct {
    int number;
    const char* model;
    const char* driver;
  } misses[] = {
      {1, "KESTRA T4500X", kDriverFile},         // the model must match whole
      {2, "kestra t4500x series", kDriverFile},  // and in case
      {3, kPrinter, "KSTJWC0"},                  // the driver must be followed by the comma
      {4, kPrinter, "kstjwc02"},
  };
  for (const auto& c : misses) {
    CISStringList none;
    CISStringList none_ports;
    EXPECT_EQ(CSGetAllFriendlyNamesAndPorts(c.model, c.driver, &none, &none_ports), PP_Success)
        << "case " << c.number;
    EXPECT_EQ(none.Count(), 0) << "case " << c.number;
    EXPECT_EQ(none_ports.Count(), 0) << "case " << c.number;
  }
  // Lists that are not empty are refused.
  EXPECT_EQ(CSGetAllFriendlyNamesAndPorts(kPrinter, kDriverFile, &names, &ports), PP_ErrFailure);
  EXPECT_EQ(names.Count(), 1);
}

// The names of [devices] are read whole: a printer listed after more than 1024 bytes of other
// names is still found.
TEST_F(InstalledPrinter, EnumerationReadsEveryDeviceName) {
  char line[256];
  GetProfileStringA("devices", kPrinter, "", line, sizeof line);
  ASSERT_STREQ(line, "KSTJWC02,LPT2:");
  ASSERT_TRUE(WriteProfileStringA("devices", kPrinter, nullptr));
  for (int i = 0; i < 120; ++i) {
    const std::string name = "Other printer number " + std::to_string(i);
    ASSERT_TRUE(WriteProfileStringA("devices", name.c_str(), "OTHERDRV,LPT1:"));
  }
  ASSERT_TRUE(WriteProfileStringA("devices", kPrinter, line));
  CISStringList names;
  CISStringList ports;
  EXPECT_EQ(CSGetAllFriendlyNamesAndPorts(kPrinter, kDriverFile, &names, &ports), PP_Success);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_STREQ(names.Find(1), kPrinter);
  EXPECT_STREQ(ports.Find(1), "LPT2");
}

TEST_F(InstalledPrinter, SwitchPortMovesTheSettingsWhole) {
  const auto before = Entries(kDataFile, kLpt2Section);
  ASSERT_GT(before.size(), 10u);
  ASSERT_FALSE(Entries(kMapFile, std::string("DefMap;") + kLpt2Section).empty());

  PerPrinterErr err = PP_ErrFailure;
  CSPerPrinter from(err, "LPT2:", kPrinter);
  ASSERT_EQ(err, PP_Success);
  CSPerPrinter to(err, "LPT3:", kPrinter);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(SwitchPort(from, to), PP_Success);

  EXPECT_EQ(Entries(kDataFile, kLpt3Section), before);
  EXPECT_TRUE(Entries(kDataFile, kLpt2Section).empty());
  // Every moved entry is registered under its new section.
  const auto registrations = Entries(kMapFile, std::string("DefMap;") + kLpt3Section);
  for (const auto& [key, value] : before) EXPECT_EQ(registrations.count(key), 1u) << key;
  EXPECT_TRUE(Entries(kMapFile, std::string("DefMap;") + kLpt2Section).empty());
  PerFriendlyName settings(err, to);
  ASSERT_EQ(err, PP_Success);
  EXPECT_EQ(settings.RetrieveWord("CustomWidth"), 2550);
}

// More printers of the model than a list holds: the enumeration says so with a code of its own
// and leaves the two lists full and in step.
TEST_F(InstalledPrinter, EnumerationReportsAFullList) {
  // The printers are entered where the spooler keeps them (its printer key with the printer data,
  // and WIN.INI's [devices]) rather than one AddPrinterA each, which would take minutes emulated.
  for (int i = 1; i <= 255; ++i) {
    const std::string name = "Copy " + std::to_string(i);
    const std::string data_key =
        "System\\CurrentControlSet\\control\\Print\\Printers\\" + name + "\\PrinterDriverData";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, data_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "Printer Model Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(kPrinter),
                             sizeof kPrinter),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(WriteProfileStringA("devices", name.c_str(), "KSTJWC02,LPT2:"));
  }
  CISStringList names;
  CISStringList ports;
  EXPECT_EQ(CSGetAllFriendlyNamesAndPorts(kPrinter, kDriverFile, &names, &ports), PP_ErrListFull);
  EXPECT_EQ(names.Count(), 255);
  EXPECT_EQ(ports.Count(), 255);
  EXPECT_STREQ(ports.Find(0), "LPT2");
  CISStringList only_names;
  EXPECT_EQ(CSGetAllFriendlyNames(kPrinter, kDriverFile, &only_names), PP_ErrListFull);
  EXPECT_EQ(only_names.Count(), 255);
}

// Whatever the spooler holds as the model, the model name is a terminated string of at most 32
// characters, or the friendly name when there is none.
TEST_F(InstalledPrinter, ModelNameFromAnyPrinterData) {
  const std::string long_model(40, 'M');
  const char unterminated[33] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K',
                                 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
                                 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4', '5', '6'};
  const struct {
    int number;
    std::string data;
    std::string model;
  } cases[] = {
      {1, std::string("Short\0", 6), "Short"},
      {2, "NoTerminator", "NoTerminator"},
      {3, std::string(unterminated, 33), std::string(unterminated, 32)},
      {4, long_model + '\0', long_model.substr(0, 32)},  // longer than the 33-byte read
      {5, std::string("\0", 1), kPrinter},               // empty: the friendly name
      {6, std::string(31, 'x') + '\0', std::string(31, 'x')},
  };
  for (const auto& c : cases) {
    SetModelData(c.data.data(), static_cast<DWORD>(c.data.size()));
    PerPrinterErr err = PP_ErrFailure;
    CSPerPrinter printer(err, "LPT2:", kPrinter);
    ASSERT_EQ(err, PP_Success) << "case " << c.number;
    EXPECT_EQ(Text(printer, WK_ModelName), c.model) << "case " << c.number;
    EXPECT_EQ(printer.GetStrLen(WK_ModelName), c.model.size()) << "case " << c.number;
  }
}

}  // namespace
