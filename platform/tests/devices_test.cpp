// Conformance of the bridge devices: CreateFileA on "\\.\LpUsbN" names, DeviceIoControl with the
// bridge driver's three control codes and their buffer rules, plugging and unplugging with the
// device-change broadcast; ExitWindowsEx; WinInit.ini's renames at a restart; and DeleteFileA of
// the program of a running process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbt.h"
#include "devices/devices_internal.h"
#include "process/programs_in_use.h"
#include "shutdown/wininit.h"
#include "test_machine.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr unsigned char kSentinelByte = 0xCC;

constexpr const char* kDriverRule = "the bridge monitor's use of the bridge driver";
constexpr const char* kCreateFileDoc = "CreateFile documentation";
constexpr const char* kOurChoice = "the stand-in driver's choice (left to it)";

using kst::devices::BridgeDevice;

// A fresh machine with bridges plugged through the devices area, and no broadcaster.
class DevicesTest : public ::testing::Test {
protected:
  void SetUp() override { previous_ = kst::devices::SetChangeBroadcaster(nullptr); }
  void TearDown() override { kst::devices::SetChangeBroadcaster(previous_); }

  int Plug(const BridgeDevice& device) {
    std::string error;
    const int number = kst::devices::PlugBridge(device, nullptr, &error);
    EXPECT_NE(number, 0) << error;
    return number;
  }
  std::string DeviceFile(int number) const {
    return machine_.Root() + "/devices/LpUsb" + std::to_string(number);
  }
  std::vector<std::string> JournalKinds(const std::string& kind) const { return machine_.JournalLines(kind); }

  kst::test::FreshMachine machine_;
  kst::devices::ChangeBroadcaster previous_;
};

TEST_F(DevicesTest, OpeningByNameNeverCreatesOrChangesADevice) {
  ASSERT_EQ(Plug({}), 1);
  const std::string before = kst::test::FreshMachine::ReadHostFile(DeviceFile(1));
  struct Case {
    int number;
    const char* name;
    DWORD access;
    DWORD disposition;
    bool opens;
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, "\\\\.\\LpUsb1", GENERIC_READ, OPEN_ALWAYS, true, 0, kDriverRule},  // the scan's open
      {2, "\\\\.\\LpUsb1", 0, CREATE_ALWAYS, true, 0, kDriverRule},           // the cable check's open
      {3, "\\\\.\\LpUsb1", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true, 0, kCreateFileDoc},
      {4, "\\\\.\\LpUsb1", GENERIC_WRITE, CREATE_NEW, true, 0, kOurChoice},
      {5, "\\\\.\\LpUsb1", GENERIC_WRITE, TRUNCATE_EXISTING, true, 0, kOurChoice},
      {6, "\\\\.\\LPUSB1", GENERIC_READ, OPEN_EXISTING, true, 0,
       "device names are found without regard to case"},
      {7, "//./lpusb1", GENERIC_READ, OPEN_EXISTING, true, 0, "both slashes separate"},
      {8, "\\\\.\\LpUsb2", GENERIC_READ, OPEN_ALWAYS, false, ERROR_FILE_NOT_FOUND, kCreateFileDoc},
      {9, "\\\\.\\LpUsb2", 0, CREATE_ALWAYS, false, ERROR_FILE_NOT_FOUND, kCreateFileDoc},
      {10, "\\\\.\\LpUsb0", 0, CREATE_ALWAYS, false, ERROR_FILE_NOT_FOUND, "bridges count from 1"},
      {11, "\\\\.\\LpUsb1", GENERIC_READ, 0, false, ERROR_INVALID_PARAMETER, kCreateFileDoc},
      {12, "\\\\.\\LpUsb1", GENERIC_READ, 6, false, ERROR_INVALID_PARAMETER, kCreateFileDoc},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    HANDLE handle = CreateFileA(c.name, c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(error, c.error) << "case " << c.number << " (" << c.source << ")";
    if (handle != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(handle)) << "case " << c.number;
    }
    EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(DeviceFile(1)), before) << "case " << c.number;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(machine_.Root() + "/devices")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"LpUsb1"}) << "case " << c.number;
  }
}

// One DeviceIoControl call with sentinel-filled buffers.
struct Call {
  BOOL result;
  DWORD error;
  DWORD returned;
  std::vector<unsigned char> output;
};

Call Control(HANDLE device, DWORD code, const std::vector<unsigned char>& input, DWORD output_size) {
  Call call;
  std::vector<unsigned char> in = input;
  call.output.assign(output_size + 8, kSentinelByte);  // 8 bytes past the size given
  call.returned = kSentinelError;
  SetLastError(kSentinelError);
  call.result =
      DeviceIoControl(device, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                      output_size == 0 ? nullptr : call.output.data(), output_size, &call.returned, nullptr);
  call.error = GetLastError();
  return call;
}

TEST_F(DevicesTest, ControlCodesAnswerWithTheDriversBufferRules) {
  BridgeDevice device;
  device.vendor = 0xABCD;
  device.product = 0x0E0F;
  device.first_lpt = 2;
  device.text = "KESTRA T4500X SERIES PRINTER";
  ASSERT_EQ(Plug(device), 1);
  HANDLE handle = CreateFileA("\\\\.\\LpUsb1", 0, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);

  const std::vector<unsigned char> descriptor = {18,   1,    0x10, 0x01, 0,    0, 0, 8, 0xCD,
                                                 0xAB, 0x0F, 0x0E, 0x00, 0x01, 1, 2, 0, 1};
  std::vector<unsigned char> text(device.text.begin(), device.text.end());
  text.push_back(0);
  const std::vector<unsigned char> seven = {7, 0, 0, 0};
  const std::vector<unsigned char> zeros64(64, 0);
  struct Case {
    int number;
    DWORD code;
    std::vector<unsigned char> input;
    DWORD output_size;
    BOOL result;
    DWORD error;  // last error after the call (left alone on success)
    DWORD returned;
    std::vector<unsigned char> answer;  // the bytes written; the rest stays sentinel
    const char* source;
  };
  const Case cases[] = {
      {1,
       0x222000,
       {},
       18,
       TRUE,
       kSentinelError,
       18,
       descriptor,
       "USB device descriptor, vendor at 8, product at 10"},
      {2, 0x222000, {}, 64, TRUE, kSentinelError, 18, descriptor, kOurChoice},
      {3, 0x222000, {}, 17, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, {}, kOurChoice},
      {4, 0x222644, seven, 4, TRUE, kSentinelError, 4, {1, 0, 0, 0}, "the first LPT number less one"},
      {5, 0x222644, {7, 0, 0}, 4, FALSE, ERROR_INVALID_PARAMETER, 0, {}, kOurChoice},
      {6, 0x222644, seven, 3, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, {}, kOurChoice},
      {7, 0x222648, zeros64, 64, TRUE, kSentinelError, static_cast<DWORD>(text.size()), text,
       "the device text, zero-terminated"},
      {8, 0x222648, zeros64, 63, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, {}, kOurChoice},
      {9, 0x222648, std::vector<unsigned char>(63, 0), 64, FALSE, ERROR_INVALID_PARAMETER, 0, {}, kOurChoice},
      {10,
       0x222004,
       {},
       64,
       FALSE,
       ERROR_INVALID_FUNCTION,
       0,
       {},
       "an unknown code: STATUS_INVALID_DEVICE_REQUEST"},
      {11, 0x222640, seven, 4, FALSE, ERROR_INVALID_FUNCTION, 0, {}, "an unknown code"},
  };
  for (const Case& c : cases) {
    const Call call = Control(handle, c.code, c.input, c.output_size);
    EXPECT_EQ(call.result, c.result) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(call.error, c.error) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(call.returned, c.returned) << "case " << c.number;
    std::vector<unsigned char> expected = c.answer;
    expected.resize(c.output_size + 8, kSentinelByte);
    EXPECT_EQ(call.output, expected) << "case " << c.number << ": bytes written, then the sentinel";
  }

  // The port number's query passes one buffer both ways, as the monitor does.
  unsigned char both[4] = {7, 0, 0, 0};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(handle, 0x222644, both, 4, both, 4, &returned, nullptr));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(both[0], 1);
  EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(DevicesTest, DeviceTextsAtTheDriversLimitAndBeyond) {
  struct Case {
    int number;
    std::string file_text;  // as the device file holds it
    std::string answered;
  };
  const std::string sixty_three(63, 'K');
  const Case cases[] = {
      {1, "", ""},                            // a bridge without a printer: an empty text
      {2, sixty_three, sixty_three},          // exact fit with the zero
      {3, sixty_three + "XYZ", sixty_three},  // a longer text (a hand-made file) is cut
      {4, "  KESTRA  ", "  KESTRA  "},        // blanks are the device's own
  };
  for (const Case& c : cases) {
    BridgeDevice device;
    device.first_lpt = 3;
    kst::test::FreshMachine::WriteHostFile(
        DeviceFile(c.number), kst::devices::BridgeFileText(device) + "Text=" + c.file_text + "\n");
    const std::string name = "\\\\.\\LpUsb" + std::to_string(c.number);
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "case " << c.number;
    char buffer[64];
    std::memset(buffer, 0, sizeof buffer);
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle, 0x222648, buffer, 64, buffer, 64, &returned, nullptr))
        << "case " << c.number;
    EXPECT_EQ(std::string(buffer), c.answered) << "case " << c.number;
    EXPECT_EQ(returned, c.answered.size() + 1) << "case " << c.number;
    unsigned char base[4] = {7, 0, 0, 0};
    EXPECT_TRUE(DeviceIoControl(handle, 0x222644, base, 4, base, 4, &returned, nullptr));
    EXPECT_EQ(base[0], 2) << "case " << c.number << ": FirstLpt=3";
    EXPECT_TRUE(CloseHandle(handle));
  }
}

TEST_F(DevicesTest, HandlesThatAreNoDeviceOrWhoseBridgeWentAway) {
  ASSERT_EQ(Plug({}), 1);
  HANDLE device = CreateFileA("\\\\.\\LpUsb1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  HANDLE file = CreateFileA((machine_.Root() + "/plain.txt").insert(0, "Z:").c_str(),
                            GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  unsigned char out[18];
  DWORD returned = 0;

  struct Case {
    int number;
    HANDLE handle;
    LPDWORD returned;
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, reinterpret_cast<HANDLE>(0x7777), &returned, ERROR_INVALID_HANDLE, "DeviceIoControl documentation"},
      {2, INVALID_HANDLE_VALUE, &returned, ERROR_INVALID_HANDLE, "DeviceIoControl documentation"},
      {3, file, &returned, ERROR_INVALID_FUNCTION, "a file system takes no driver's codes"},
      {4, device, nullptr, ERROR_INVALID_PARAMETER, "lpBytesReturned may be NULL only with an OVERLAPPED"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    EXPECT_FALSE(DeviceIoControl(c.handle, 0x222000, nullptr, 0, out, sizeof out, c.returned, nullptr))
        << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number << " (" << c.source << ")";
  }

  OVERLAPPED overlapped{};
  EXPECT_TRUE(DeviceIoControl(device, 0x222000, nullptr, 0, out, sizeof out, nullptr, &overlapped));
  EXPECT_EQ(overlapped.InternalHigh, 18u) << "the OVERLAPPED carries the byte count";

  // Unplugged: the open handle stops answering, also when another bridge takes the number.
  ASSERT_TRUE(kst::devices::UnplugBridge(1));
  SetLastError(kSentinelError);
  EXPECT_FALSE(DeviceIoControl(device, 0x222000, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_EQ(Plug({}), 1);
  SetLastError(kSentinelError);
  EXPECT_FALSE(DeviceIoControl(device, 0x222000, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  HANDLE again = CreateFileA("\\\\.\\LpUsb1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(DeviceIoControl(again, 0x222000, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_TRUE(CloseHandle(file));

  // A device file that cannot be read.
  kst::test::FreshMachine::WriteHostFile(DeviceFile(2), "[Bridge]\nVendor=0x10000\nProduct=1\n");
  SetLastError(kSentinelError);
  EXPECT_EQ(CreateFileA("\\\\.\\LpUsb2", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(DevicesTest, PlugAndUnplugBroadcastDeviceNodesChanged) {
  std::vector<std::pair<WPARAM, std::vector<int>>> seen;  // event, bridges plugged when it came
  kst::devices::SetChangeBroadcaster([&](WPARAM event) {
    seen.push_back({event, kst::devices::PluggedBridges()});
  });
  std::vector<int> prepared;
  std::string error;
  EXPECT_EQ(kst::devices::PlugBridge(
                {},
                [&](int number) {
                  prepared.push_back(number);
                  return std::string();
                },
                &error),
            1);
  EXPECT_EQ(kst::devices::PlugBridge(
                {},
                [&](int number) {
                  prepared.push_back(number);
                  return std::string();
                },
                &error),
            2);
  EXPECT_TRUE(kst::devices::UnplugBridge(1));
  // The lowest free number comes again.
  EXPECT_EQ(kst::devices::PlugBridge(
                {},
                [&](int number) {
                  prepared.push_back(number);
                  return std::string();
                },
                &error),
            1);
  // A failed preparation plugs nothing and tells nobody.
  EXPECT_EQ(kst::devices::PlugBridge(
                {}, [](int) { return std::string("no port"); }, &error),
            0);
  EXPECT_EQ(error, "no port");
  EXPECT_FALSE(kst::devices::UnplugBridge(7));

  const std::vector<std::pair<WPARAM, std::vector<int>>> expected = {{DBT_DEVNODES_CHANGED, {1}},
                                                                     {DBT_DEVNODES_CHANGED, {1, 2}},
                                                                     {DBT_DEVNODES_CHANGED, {2}},
                                                                     {DBT_DEVNODES_CHANGED, {1, 2}}};
  EXPECT_EQ(seen, expected) << "each event comes after the device is there or gone";
  EXPECT_EQ(prepared, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(JournalKinds("device").size(), 8u) << "plug, unplug and broadcast lines";

  struct Refused {
    int number;
    BridgeDevice device;
  };
  BridgeDevice long_text;
  long_text.text = std::string(64, 'K');
  BridgeDevice line_break;
  line_break.text = "A\nVendor=0x0001";
  BridgeDevice bad_lpt;
  bad_lpt.first_lpt = 0;
  for (const Refused& r : {Refused{1, long_text}, Refused{2, line_break}, Refused{3, bad_lpt}}) {
    error.clear();
    EXPECT_EQ(kst::devices::PlugBridge(r.device, nullptr, &error), 0) << "refused " << r.number;
    EXPECT_FALSE(error.empty()) << "refused " << r.number;
  }
  EXPECT_EQ(kst::devices::PluggedBridges(), (std::vector<int>{1, 2}));
}

TEST_F(DevicesTest, ExitWindowsExJournalsTheRequest) {
  struct Case {
    int number;
    UINT flags;
    BOOL result;
    DWORD error;
    const char* kind;  // journalled, or nullptr
  };
  const Case cases[] = {
      {1, EWX_REBOOT, TRUE, kSentinelError, "reboot"},
      {2, EWX_REBOOT | EWX_FORCE, TRUE, kSentinelError, "reboot"},
      {3, EWX_SHUTDOWN, TRUE, kSentinelError, "shutdown"},
      {4, EWX_POWEROFF | EWX_SHUTDOWN, TRUE, kSentinelError, "shutdown"},
      {5, EWX_LOGOFF, TRUE, kSentinelError, "logoff"},
      {6, 0x100, FALSE, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const Case& c : cases) {
    const size_t before = c.kind ? JournalKinds(c.kind).size() : 0;
    SetLastError(kSentinelError);
    EXPECT_EQ(ExitWindowsEx(c.flags, 0), c.result) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
    if (c.kind) {
      EXPECT_EQ(JournalKinds(c.kind).size(), before + 1) << "case " << c.number;
    }
  }
  EXPECT_NE(JournalKinds("reboot").front().find("\"flags\":\"0x00000002\""), std::string::npos);
}

TEST_F(DevicesTest, RestartAppliesWinInitRenamesInOrder) {
  const std::string windows = machine_.Root() + "/drive_c/WINDOWS";
  const std::string system = windows + "/SYSTEM";
  struct Case {
    int number;
    std::string wininit;                // the file before the restart
    std::vector<std::string> outcomes;  // per [Rename] line
    std::optional<std::string> after;   // the file afterwards; nullopt: gone
    std::vector<std::string> present;   // host files that exist afterwards (under drive_c/)
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      // The bridge monitor's line, as its INF writer saves it.
      {1,
       "[Rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n\r\n",
       {"deleted"},
       std::nullopt,
       {},
       {"WINDOWS/SYSTEM/LPMONH02.EXE"}},
      {2,
       "[rename]\r\nC:\\WINDOWS\\New.txt=C:\\WINDOWS\\Old.txt\r\nnul=c:\\windows\\system\\lpmonh02.exe\r\n"
       "NUL=C:\\WINDOWS\\Missing.txt\r\n[Other]\r\nKey=Value\r\n",
       {"moved", "deleted", "not found"},
       "[Other]\r\nKey=Value\r\n",
       {"WINDOWS/New.txt"},
       {"WINDOWS/Old.txt", "WINDOWS/SYSTEM/LPMONH02.EXE"}},
      {3,
       "[Other]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n",
       {},
       "[Other]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n",
       {"WINDOWS/SYSTEM/LPMONH02.EXE"},
       {}},
      {4,
       "[Rename]\r\n; a comment\r\nC:\\WINDOWS\\SYSTEM\\LPMONH02.EXE=C:\\WINDOWS\\Old.txt\r\n",
       {"moved"},
       std::nullopt,
       {"WINDOWS/SYSTEM/LPMONH02.EXE"},
       {"WINDOWS/Old.txt"}},  // the destination is replaced
  };
  for (const Case& c : cases) {
    kst::test::FreshMachine::WriteHostFile(system + "/LPMONH02.EXE", "monitor");
    kst::test::FreshMachine::WriteHostFile(windows + "/Old.txt", "old");
    fs::remove(windows + "/New.txt");
    kst::test::FreshMachine::WriteHostFile(windows + "/WININIT.INI", c.wininit);
    std::vector<std::string> outcomes;
    for (const kst::shutdown::PendingRename& rename : kst::shutdown::ApplyPendingRenames())
      outcomes.push_back(rename.outcome);
    EXPECT_EQ(outcomes, c.outcomes) << "case " << c.number;
    if (c.after) {
      EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(windows + "/WININIT.INI"), *c.after)
          << "case " << c.number;
    } else {
      EXPECT_FALSE(fs::exists(windows + "/WININIT.INI")) << "case " << c.number;
    }
    for (const std::string& path : c.present)
      EXPECT_TRUE(fs::exists(machine_.Root() + "/drive_c/" + path)) << "case " << c.number << " " << path;
    for (const std::string& path : c.absent)
      EXPECT_FALSE(fs::exists(machine_.Root() + "/drive_c/" + path)) << "case " << c.number << " " << path;
  }
  EXPECT_EQ(JournalKinds("wininit").size(), 5u);
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(system + "/LPMONH02.EXE"), "old") << "case 4 replaced it";
  EXPECT_TRUE(kst::shutdown::ApplyPendingRenames().empty()) << "no file, nothing to do";
}

// The program of a running process of the machine cannot be deleted; once it ended, it can.
TEST_F(DevicesTest, DeleteFileRefusesTheProgramOfARunningProcess) {
  const std::string system = machine_.Root() + "/drive_c/WINDOWS/SYSTEM";
  fs::create_symlink(kst::test::ProgramFolder() + "/kstwin_child_process", system + "/LPMONH02.EXE");
  kst::test::FreshMachine::WriteHostFile(system + "/LPMOIH02.DLL", "library");
  const std::string report = machine_.Root() + "/report.txt";
  setenv("KST_TEST_REPORT", report.c_str(), 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  char command_line[] = "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE wait";
  ASSERT_TRUE(CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &started));
  unsetenv("KST_TEST_REPORT");
  // Generous for an emulated start: the child records itself when the layer loads.
  bool recorded = false;
  for (int i = 0; i < 600 && !recorded; ++i) {
    for (const kst::process::RunningProgram& program : kst::process::RunningPrograms())
      recorded = recorded || program.pid == static_cast<int>(started.dwProcessId);
    if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(recorded);

  struct Case {
    int number;
    const char* name;
    BOOL result;
    DWORD error;
    const char* source;
  };
  const Case while_running[] = {
      {1, "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE", FALSE, ERROR_ACCESS_DENIED,
       "DeleteFile documentation: a running program"},
      {2, "c:\\windows\\system\\lpmonh02.exe", FALSE, ERROR_ACCESS_DENIED, "any spelling of its name"},
      {3, "C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL", TRUE, kSentinelError, "a file nobody runs"},
  };
  for (const Case& c : while_running) {
    SetLastError(kSentinelError);
    EXPECT_EQ(DeleteFileA(c.name), c.result) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
  }
  EXPECT_TRUE(fs::is_symlink(system + "/LPMONH02.EXE"));

  EXPECT_TRUE(TerminateProcess(started.hProcess, 1));
  EXPECT_EQ(WaitForSingleObject(started.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  SetLastError(kSentinelError);
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE")) << "case 4: the process ended (killed)";
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_FALSE(fs::is_symlink(system + "/LPMONH02.EXE"));
}

}  // namespace
