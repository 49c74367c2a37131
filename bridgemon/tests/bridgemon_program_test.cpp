// The bridge monitor as a program on a fresh machine: started as at logon, it sets up the printer
// of a plugged bridge, reports bridges without a port and unplugged ones; started with "/UNINST"
// it ends the running monitor and removes the bridge driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "bridgedriver.h"
#include "commands.h"
#include "test_machine.h"
#include "windows/window_internal.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

// kSystem is where SetUp puts the shared library, the monitor and the printer library, so kMonitor
// is the path under which Install places the monitor. kRegistration is the HKLM key where the
// monitor stores its window handle (value "LPMONH02.EXE") and its driver source folder (value
// "DrvSrcH02"). The uninstall tests expect the key's parent to be gone afterwards.
constexpr char kSystem[] = "C:\\WINDOWS\\SYSTEM";
constexpr char kMonitor[] = "C:\\WINDOWS\\SYSTEM\\lpmonh02.exe";
constexpr char kRegistration[] = "Software\\Tenmark\\USB";
// Generous: every program runs emulated on some machines, and slower again under the sanitizers.
constexpr DWORD kWait = 120000;

// Runs the host tool in this process. A nonzero result fails the test non-fatally, with the tool's
// error output attached, so the test goes on after a failed plug, unplug, port add or restart.
void RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(kst::tool::Run(arguments, out, err), 0) << err.str();
}

// Waits until condition holds, polling; false when it did not within timeout.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout = kWait) {
  // The unsigned subtraction still gives the elapsed milliseconds when GetTickCount wraps. The
  // condition is tested before the clock, so a condition that already holds returns true even with
  // a timeout of 0. Otherwise it is polled about every 100 ms.
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeout) return false;
    Sleep(100);
  }
  return true;
}

// Any failure to open counts as absent, not only a missing key.
bool KeyExists(const std::string& path) {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The query passes null buffers, so it asks only whether the value exists, whatever its type or
// size. A missing key counts as a missing value.
bool ValueExists(const std::string& path, const char* name) {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool exists = RegQueryValueExA(key, name, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

// Any attributes count, so a folder at that path also counts as there.
bool FileThere(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The subkeys of Services\Class\Ports that the bridge's ports use.
int BridgePortKeys() {
  HKEY ports = NULL;
  // A missing Ports class key gives a count of zero.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\Ports", 0, KEY_READ,
                    &ports) != ERROR_SUCCESS)
    return 0;
  int count = 0;
  char name[256];
  // Walks the subkeys by index until RegEnumKeyExA fails, which ends the list. size is reset each
  // round because the call overwrites it with the length of the name it found.
  for (DWORD index = 0;; ++index) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(ports, index, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    char id[256] = "";
    DWORD id_size = sizeof id;
    HKEY sub = NULL;
    // A subkey that cannot be opened is skipped, not counted.
    if (RegOpenKeyExA(ports, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    // The comparison ignores case. So "*Vid_0e45&Pid_4500" counts, while "VID_0E45&PID_4500"
    // without the star and "*VID_0E45&PID_4501" do not. PortsKeysOfOtherDevicesStay relies on
    // exactly this.
    if (RegQueryValueExA(sub, "MatchingDeviceId", NULL, NULL, reinterpret_cast<BYTE*>(id), &id_size) ==
            ERROR_SUCCESS &&
        lstrcmpiA(id, "*VID_0E45&PID_4500") == 0)
      ++count;
    RegCloseKey(sub);
  }
  RegCloseKey(ports);
  return count;
}

// Holds the three PRINTER_INFO_2 fields the tests compare. The defaulted == makes two printers
// equal only when name, port and driver all match.
struct Printer {
  std::string name;
  std::string port;
  std::string driver;
  bool operator==(const Printer&) const = default;
};

std::vector<Printer> Printers() {
  DWORD needed = 0;
  DWORD returned = 0;
  // The first call has no buffer and only learns the size needed.
  EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &returned);
  // The extra byte keeps data() non-null when no printers exist and needed stays 0.
  std::vector<BYTE> buffer(needed + 1);
  std::vector<Printer> printers;
  // If the second call fails, the result is an empty list.
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, buffer.data(), needed, &needed, &returned)) return printers;
  // The level-2 records lie at the buffer's start and point to strings stored later in the same
  // buffer. They are copied into std::string before the buffer goes out of scope.
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i)
    printers.push_back({info[i].pPrinterName, info[i].pPortName, info[i].pDriverName});
  return printers;
}

// Owns the handle of a program started on the machine. Copying is deleted so that the handle is
// closed once, by the destructor.
class Process {
public:
  explicit Process(std::string command_line)
      : process_(kst::test::StartMachineProgram(std::move(command_line))) {}
  ~Process() {
    if (process_) CloseHandle(process_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // The wait is up to timeout, and a timeout of 0 only polls. The result is false when the process
  // is still running or when no process was started.
  bool Ended(DWORD timeout = kWait) const {
    return process_ && WaitForSingleObject(process_, timeout) == WAIT_OBJECT_0;
  }
  // While the process runs, GetExitCodeProcess reports STILL_ACTIVE, so callers read this only
  // after Ended. If the call fails, 0xFFFFFFFF stays.
  DWORD ExitCode() const {
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process_, &code);
    return code;
  }

private:
  HANDLE process_ = NULL;
};

// A fresh Windows 98 machine with the printer's files, the bridge driver's installation with the
// monitor program, the driver setup's Setup.exe and drvplace in C:\KSTSETUP.
class MonitorMachine : public ::testing::Test {
protected:
  // Files go in first, then the printer driver goes into the directory the spooler names. The
  // bridge driver installation comes last, with the monitor's host path. The shared library is
  // placed both in the system folder and beside Setup.exe and drvplace.
  void SetUp() override {
    Install(KST_KSTWIN_LIBRARY, kSystem);
    Install(KST_MONITOR_PROGRAM, kSystem, "lpmonh02.exe");
    Install(KST_SETUP_PROGRAM, "C:\\KSTSETUP", "Setup.exe");
    Install(KST_DRVPLACE_PROGRAM, "C:\\KSTSETUP", "drvplace.exe");
    Install(KST_KSTWIN_LIBRARY, "C:\\KSTSETUP");
    Install(KST_OUTSIDE_PRINTER_FILES "/KSTLMN02.dll", kSystem);
    char drivers[MAX_PATH];
    DWORD needed = 0;
    // A fatal failure here ends SetUp, and gtest then skips the test body. Derived fixtures check
    // for it themselves.
    ASSERT_TRUE(GetPrinterDriverDirectoryA(NULL, NULL, 1, reinterpret_cast<LPBYTE>(drivers), sizeof drivers,
                                           &needed));
    Install(KST_OUTSIDE_PRINTER_FILES "/KSTJWC02.DRV", drivers);
    kst::outside::BridgeDriverSetup setup;
    setup.monitor_program = KST_MONITOR_PROGRAM;
    // An empty string from InstallBridgeDriver is what the test takes as success. Anything else is
    // printed as the failure.
    ASSERT_EQ(kst::outside::InstallBridgeDriver(setup), "");
  }
  void TearDown() override {
    // This runs only when StartMonitor made a monitor and the test did not reset it. Tests that
    // check a removed driver reset it, so nothing is sent to an ended monitor.
    if (monitor_) {
      // The message is sent only if the registry still names a live window. SendMessageTimeoutA
      // waits at most kWait for the monitor to take it.
      if (HWND window = MonitorWindow())
        SendMessageTimeoutA(window, WM_USER + 20, 0, 0, SMTO_NORMAL, kWait, NULL);
      EXPECT_TRUE(monitor_->Ended()) << "the monitor ends on its shutdown message";
    }
  }

  // Copies a host file into a folder of the machine (under name, else its own).
  void Install(const std::string& host_file, const std::string& folder, const std::string& name = {}) {
    // An empty host path is skipped silently, so a file that the build did not provide is simply
    // not installed.
    if (host_file.empty()) return;
    // The result is ignored, so an existing folder is fine.
    CreateDirectoryA(folder.c_str(), NULL);
    // machine_.Host gives the host-side path of the machine path. For example,
    // Install(KST_MONITOR_PROGRAM, kSystem, "lpmonh02.exe") targets C:\WINDOWS\SYSTEM\lpmonh02.exe
    // on the machine.
    const std::string target =
        machine_.Host(folder + "\\" + (name.empty() ? fs::path(host_file).filename().string() : name));
    fs::copy_file(host_file, target, fs::copy_options::overwrite_existing);
    // Execute bits are added so that copied programs can be started. overwrite_existing lets the
    // same target be written again.
    fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  void Script(const std::string& text) { machine_.WriteScript(text); }
  // Returns the machine's journal lines of one kind. The tests use "box", "answer", "setup-start"
  // and "reboot".
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  // The port is given without a colon, as in "LPT1", and the resulting printer shows it as
  // "LPT1:". Only the program's end within kWait is asserted, not its exit code.
  void Drvplace(const std::string& port) {
    Process drvplace("\"C:\\KSTSETUP\\drvplace.exe\" /W \"" + port + "\"");
    ASSERT_TRUE(drvplace.Ended());
  }

  // Starts the monitor as its Run entry does at logon, once with the driver source folder.
  void StartMonitor() {
    // The command comes from the Run value that InstallBridgeDriver wrote, so the monitor starts
    // with the same command line as at logon, plus "/P C:\KSTSETUP".
    HKEY run = NULL;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                            KEY_READ, &run),
              ERROR_SUCCESS);
    char command[MAX_PATH] = "";
    DWORD size = sizeof command;
    ASSERT_EQ(RegQueryValueExA(run, "LPMONH02.EXE", NULL, NULL, reinterpret_cast<BYTE*>(command), &size),
              ERROR_SUCCESS);
    RegCloseKey(run);
    monitor_ = std::make_unique<Process>(std::string(command) + " /P C:\\KSTSETUP");
    // The monitor counts as started once its window handle is in the registry and names a live
    // window.
    ASSERT_TRUE(WaitUntil([&] { return MonitorWindow() != NULL; })) << "the monitor registers its window";
  }
  // Returns NULL when the key or value is missing or when the stored handle names no existing
  // window. A live window of another program still passes IsWindow, as the decoy test sets up.
  HWND MonitorWindow() const {
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistration, 0, KEY_READ, &key) != ERROR_SUCCESS) return NULL;
    DWORD handle = 0;
    DWORD size = sizeof handle;
    const LONG read =
        RegQueryValueExA(key, "LPMONH02.EXE", NULL, NULL, reinterpret_cast<BYTE*>(&handle), &size);
    RegCloseKey(key);
    // The handle is stored as a 32-bit DWORD and widened through UINT_PTR to an HWND.
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
    return read == ERROR_SUCCESS && IsWindow(window) ? window : NULL;
  }
  // The monitor's status line (control 1000 of its hidden dialog).
  std::string Status() const {
    const HWND window = MonitorWindow();
    // The two marker strings differ from every status the tests expect, including the empty one
    // expected right after start.
    if (!window) return "<no monitor>";
    // Only the first entry with the monitor window as parent is read. The loop returns on it.
    for (const auto& entry :
         kst::windows::EntriesWithParent(static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window))))
      return entry.title;
    return "<no status line>";
  }
  // The default text is the printer driver's own name, which leads to setup or a printer copy.
  // Other text stands for a printer the driver does not know.
  void Plug(const std::string& text = "KESTRA T4500X Series") {
    RunTool({"plug", machine_.Root(), "--text", text});
  }

  // Members are destroyed in reverse order, so monitor_ closes its process handle before nobody_
  // and machine_ go.
  FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
  std::unique_ptr<Process> monitor_;
};

TEST_F(MonitorMachine, PluggingDeliversDeviceChangeToTheRunningMonitor) {
  StartMonitor();
  // Right after start, before any plug, the status line is empty.
  EXPECT_EQ(Status(), "");
  Plug("Other Maker Inkjet");
  EXPECT_TRUE(WaitUntil([&] { return Status() == "LPT2: Other Maker Inkjet device connected"; })) << Status();
  RunTool({"unplug", machine_.Root()});
  EXPECT_TRUE(WaitUntil([&] { return Status() == "LPT2: Other Maker Inkjet device removed"; })) << Status();

  // A second monitor ends at once, without a window.
  Process second(kMonitor);
  ASSERT_TRUE(second.Ended());
  EXPECT_EQ(second.ExitCode(), 0u);
  EXPECT_TRUE(Journal("box").empty());
  EXPECT_TRUE(Journal("setup-start").empty());
}

TEST_F(MonitorMachine, ABridgeWithoutAPrinterOfTheDriverStartsTheDriverSetup) {
  StartMonitor();
  Plug();
  // Journal lines are JSON, so the expected command line is compared in its JSON-escaped form.
  ASSERT_TRUE(WaitUntil([&] { return !Journal("setup-start").empty(); }));
  const std::string started = Journal("setup-start")[0];
  EXPECT_NE(started.find("\"command_line\":" + kst::JsonString("\"C:\\KSTSETUP\\Setup.exe\" /W \"LPT2\"")),
            std::string::npos)
      << started;
  EXPECT_EQ(Status(), "LPT2: KESTRA T4500X Series device connected");
  // The driver source folder of "/P" is stored for later logons.
  char stored[MAX_PATH] = "";
  HKEY key = NULL;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistration, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD size = sizeof stored;
  EXPECT_EQ(RegQueryValueExA(key, "DrvSrcH02", NULL, NULL, reinterpret_cast<BYTE*>(stored), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(stored, "C:\\KSTSETUP");
  // The size reported includes the terminating null. "C:\KSTSETUP" has 11 characters, so 12 bytes.
  EXPECT_EQ(size, sizeof "C:\\KSTSETUP");
}

TEST_F(MonitorMachine, ABridgeWithAPrinterOfTheDriverGetsACopyOfIt) {
  // The driver's printer on LPT1 must exist before the monitor starts, so that the plugged bridge
  // on LPT2 gets a copy rather than a setup run.
  Drvplace("LPT1");
  ASSERT_EQ(Printers(), (std::vector<Printer>{{"KESTRA T4500X Series", "LPT1:", "KESTRA T4500X Series"}}));
  StartMonitor();
  Plug();
  const Printer copy{"KESTRA T4500X Series (2)", "LPT2:", "KESTRA T4500X Series"};
  // The copy is expected as the second printer enumerated, named with " (2)", on LPT2: and with
  // the same driver.
  EXPECT_TRUE(WaitUntil([&] { return Printers().size() == 2 && Printers()[1] == copy; }))
      << Printers().size();
  EXPECT_TRUE(Journal("setup-start").empty());
  EXPECT_TRUE(Journal("box").empty());
}

TEST_F(MonitorMachine, AThirdBridgeGetsTheNoResourcesBox) {
  // "~" matches a caption that contains the text. The rule presses OK on the box.
  Script("box caption~\"Keine Ressourcen\" : press OK\n");
  StartMonitor();
  // One bridge at a time: the status line shows what the last scan found, and a scan that finds
  // nothing new blanks it, so three quick plugs seen by one scan would leave it blank.
  for (int lpt = 2; lpt <= 3; ++lpt) {
    Plug("Other Maker Inkjet");
    const std::string connected = "LPT" + std::to_string(lpt) + ": Other Maker Inkjet device connected";
    ASSERT_TRUE(WaitUntil([&] { return Status() == connected; })) << Status();
  }
  // The bridge is plugged a third time after LPT2 and LPT3.
  Plug("Other Maker Inkjet");
  ASSERT_TRUE(WaitUntil([&] { return !Journal("box").empty(); }));
  const std::string box = Journal("box")[0];
  EXPECT_NE(box.find("Keine Ressourcen mehr f\xc3\xbcr LPT-Anschlu\xc3\x9f."), std::string::npos) << box;
  EXPECT_NE(box.find("\"icon\":\"warning\""), std::string::npos) << box;
  // The expected status has an empty device text between "LPT4: " and "device", hence the two
  // spaces.
  EXPECT_TRUE(WaitUntil([&] { return Status() == "LPT4:  device connected"; })) << Status();
  // Every answer record must say unanswered false, that is, each box met a script rule.
  for (const std::string& answer : Journal("answer"))
    EXPECT_NE(answer.find("\"unanswered\":false"), std::string::npos) << answer;
}

TEST_F(MonitorMachine, APrinterOnComTwoIsNotOnTheBridgesPortTwo) {
  // COM2: is added as a port and the driver's printer is placed on it before the bridge appears on
  // LPT2.
  RunTool({"port", "add", machine_.Root(), "COM2:"});
  Drvplace("COM2");
  StartMonitor();
  Plug();
  // The printer on COM2 does not stand for the bridge's port 2, so the monitor still makes a copy
  // on LPT2:.
  const Printer copy{"KESTRA T4500X Series (2)", "LPT2:", "KESTRA T4500X Series"};
  EXPECT_TRUE(WaitUntil([&] { return Printers().size() == 2 && Printers()[1] == copy; }))
      << Printers().size();
}

TEST_F(MonitorMachine, TheSetupProgramIsStartedOnlyFromAFullPathElseTheUserIsAsked) {
  // A source folder stored once wins over "/P"; a relative one is not taken.
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistration, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  // The 9 bytes are "KSTSETUP" plus its null. The relative folder stored here wins over "/P", so
  // the monitor must ask the user.
  RegSetValueExA(key, "DrvSrcH02", 0, REG_SZ, reinterpret_cast<const BYTE*>("KSTSETUP"), 9);
  RegCloseKey(key);
  // "=" matches the caption exactly. The file-open dialog is answered by picking Setup.exe and
  // pressing OK.
  Script(
      "box caption=\"Neuer Drucker gefunden\" : press OK\n"
      "dialog id=file-open : pick C:\\KSTSETUP\\Setup.exe ; press OK\n");
  StartMonitor();
  Plug();
  ASSERT_TRUE(WaitUntil([&] { return !Journal("setup-start").empty(); }));
  const std::string started = Journal("setup-start")[0];
  EXPECT_NE(started.find("\"command_line\":" + kst::JsonString("\"C:\\KSTSETUP\\Setup.exe\" /W \"LPT2\"")),
            std::string::npos)
      << started;
  // There is one box, the one with buttons that asks the user, and the setup is then started from
  // the picked full path.
  ASSERT_EQ(Journal("box").size(), 1u);
  EXPECT_NE(Journal("box")[0].find("\"buttons\""), std::string::npos);
  for (const std::string& answer : Journal("answer"))
    EXPECT_NE(answer.find("\"unanswered\":false"), std::string::npos) << answer;
}

// This is global because a window procedure gets no context pointer. Only messages at WM_USER and
// above are recorded.
std::vector<UINT> g_decoy_messages;
LRESULT CALLBACK Decoy(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_USER) g_decoy_messages.push_back(message);
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(MonitorMachine, TheUninstallSendsNothingToAStoredWindowThatIsNotTheMonitors) {
  // The handle stored by a monitor long gone now names another program's window.
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = Decoy;
  window_class.lpszClassName = "Decoy";
  RegisterClassA(&window_class);
  // The window's title is "LpMon". The test needs only a live window that is not the monitor's.
  HWND decoy = CreateWindowExA(0, "Decoy", "LpMon", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
  ASSERT_NE(decoy, nullptr);
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistration, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  // The handle is stored truncated to a DWORD, the same form MonitorWindow reads back.
  const DWORD handle = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(decoy));
  RegSetValueExA(key, "LPMONH02.EXE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&handle), sizeof handle);
  RegCloseKey(key);
  // The list is cleared after creation, so only messages that arrive during the uninstall count.
  g_decoy_messages.clear();

  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  // Pump this thread's messages meanwhile, so that a message sent to the decoy would arrive.
  EXPECT_TRUE(WaitUntil([&] {
    // A message sent from another process to this thread's window is delivered only while this
    // thread retrieves messages. Without the pump, a wrongly sent message would never reach Decoy
    // and the check below would pass regardless. Ended(0) only polls.
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return uninstall.Ended(0);
  }));
  // WM_USER + 20 is the message TearDown sends to end the monitor.
  EXPECT_TRUE(std::find(g_decoy_messages.begin(), g_decoy_messages.end(), WM_USER + 20) ==
              g_decoy_messages.end());
  // Even with no monitor to end, the uninstall still removes the registration.
  EXPECT_FALSE(KeyExists("Software\\Tenmark"));
  DestroyWindow(decoy);
}

TEST_F(MonitorMachine, TheProgramsIconHasAnImage) {
  // The program is loaded as a data file, so its resources are read without running it.
  HMODULE program = LoadLibraryExA(kMonitor, NULL, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << GetLastError();
  const HRSRC group = FindResourceA(program, MAKEINTRESOURCEA(128), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* header = static_cast<const BYTE*>(LockResource(LoadResource(program, group)));
  // The group header is 6 bytes, with the image count little-endian at bytes 4 and 5.
  ASSERT_GE(SizeofResource(program, group), 6u);
  const WORD count = static_cast<WORD>(header[4] | header[5] << 8);
  ASSERT_GE(count, 1) << "the group names at least one image";
  // Each directory entry is 14 bytes, so a group of two images must be exactly 34 bytes.
  ASSERT_EQ(SizeofResource(program, group), 6u + 14u * count);
  for (WORD i = 0; i < count; ++i) {
    // Entry byte 0 is the width and byte 1 the height. Bytes 8 to 11 give the image's size in
    // bytes, and bytes 12 and 13 give its RT_ICON id.
    const BYTE* entry = header + 6 + 14 * i;
    const WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
    const DWORD size = entry[8] | entry[9] << 8 | entry[10] << 16 | static_cast<DWORD>(entry[11]) << 24;
    const HRSRC image = FindResourceA(program, MAKEINTRESOURCEA(id), RT_ICON);
    ASSERT_NE(image, nullptr) << "image " << id;
    EXPECT_EQ(SizeofResource(program, image), size) << "image " << id;
    // The image starts with a 40-byte bitmap header: its size, width and height (picture and mask).
    const auto* bitmap = static_cast<const BYTE*>(LockResource(LoadResource(program, image)));
    ASSERT_GE(size, 40u);
    auto dword_at = [&](int at) {
      return bitmap[at] | bitmap[at + 1] << 8 | bitmap[at + 2] << 16 |
             static_cast<DWORD>(bitmap[at + 3]) << 24;
    };
    EXPECT_EQ(dword_at(0), 40u) << "image " << id;
    EXPECT_EQ(dword_at(4), entry[0]) << "image " << id;
    // The bitmap height counts picture and mask, so a 32 by 32 entry must show width 32 and height
    // 64.
    EXPECT_EQ(dword_at(8), 2u * entry[1]) << "image " << id;
  }
  FreeLibrary(program);
}

// The bridge was plugged once (its port LPT2: stays installed) and the printer is on LPT2:.
class UninstallMachine : public MonitorMachine {
protected:
  // After a fatal failure in the base SetUp nothing more is set up. Plug then unplug leaves the
  // bridge's LPT2 port installed for drvplace to use. The monitor is started so that each
  // uninstall must end a running one.
  void SetUp() override {
    MonitorMachine::SetUp();
    if (HasFatalFailure()) return;
    Plug("Other Maker Inkjet");
    RunTool({"unplug", machine_.Root()});
    Drvplace("LPT2");
    ASSERT_EQ(Printers(), (std::vector<Printer>{{"KESTRA T4500X Series", "LPT2:", "KESTRA T4500X Series"}}));
    StartMonitor();
  }
  void ExpectDriverRemoved() {
    // monitor_ is reset after the check so that TearDown sends nothing to an ended monitor.
    EXPECT_TRUE(monitor_->Ended()) << "the running monitor ended";
    monitor_.reset();
    // The driver's printer moves from the removed LPT2: to LPT1:.
    EXPECT_EQ(Printers(), (std::vector<Printer>{{"KESTRA T4500X Series", "LPT1:", "KESTRA T4500X Series"}}));
    EXPECT_FALSE(KeyExists("Software\\Tenmark"));
    EXPECT_FALSE(ValueExists("Software\\Microsoft\\Windows\\CurrentVersion\\Run", "LPMONH02.EXE"));
    const std::string known = "System\\CurrentControlSet\\Control\\SessionManager\\Known16DLLs";
    EXPECT_FALSE(ValueExists(known, "LPMONH02.EXE"));
    EXPECT_FALSE(ValueExists(known, "LPMOIH02.DLL"));
    EXPECT_FALSE(KeyExists("System\\CurrentControlSet\\Services\\Class\\USB"));
    EXPECT_FALSE(KeyExists("Enum\\USB"));
    EXPECT_FALSE(KeyExists("Enum\\Root\\*VID_0E45&PID_4500"));
    // No Ports subkey may still carry the bridge's device id, in any letter case.
    EXPECT_EQ(BridgePortKeys(), 0);
    for (const char* file :
         {"C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL", "C:\\WINDOWS\\INF\\Other\\TenmarkLpUsbH02.inf",
          "C:\\WINDOWS\\INF\\HalvnH02.inf", "C:\\WINDOWS\\INF\\HalvnH02.pnf",
          "C:\\WINDOWS\\SYSTEM\\LpUsb.sys", "C:\\WINDOWS\\SYSTEM\\Halvane.vxd"})
      EXPECT_FALSE(FileThere(file)) << file;
    // The uninstalling program itself is in use: it goes at the next start.
    EXPECT_TRUE(FileThere(kMonitor));
    char pending[MAX_PATH] = "";
    // A [Rename] entry of NUL=path in WININIT.INI deletes that file at the next start.
    GetPrivateProfileStringA("Rename", "NUL", "", pending, sizeof pending, "C:\\WINDOWS\\WININIT.INI");
    EXPECT_STREQ(pending, "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE");
    // After the machine restarts, the monitor program must be gone.
    RunTool({"restart", machine_.Root()});
    EXPECT_FALSE(FileThere(kMonitor));
  }
};

TEST_F(UninstallMachine, EndsTheMonitorRemovesTheDriverAndOffersTheRestart) {
  // The first rule confirms the uninstall, and the second presses OK at the restart prompt.
  Script("box text~\"deinstallieren?\" : press Yes\nbox text~\"jetzt neu gestartet\" : press OK\n");
  Process uninstall(std::string(kMonitor) + " /UNINST");
  ASSERT_TRUE(uninstall.Ended());
  ExpectDriverRemoved();
  const auto boxes = Journal("box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("Sie m\xc3\xbcssen den Computer neu starten"), std::string::npos) << boxes[1];
  // There is one reboot, following the OK at the restart prompt.
  EXPECT_EQ(Journal("reboot").size(), 1u);
  for (const std::string& answer : Journal("answer"))
    EXPECT_NE(answer.find("\"unanswered\":false"), std::string::npos) << answer;
}

TEST_F(UninstallMachine, SilentlyShowsNothingAndDoesNotRestart) {
  // With /SILENT there are no boxes and no reboot, yet the removal is the same.
  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  ASSERT_TRUE(uninstall.Ended());
  ExpectDriverRemoved();
  EXPECT_TRUE(Journal("box").empty());
  EXPECT_TRUE(Journal("reboot").empty());
}

TEST_F(UninstallMachine, AnotherBridgesInfKeepsTheSharedDriverFiles) {
  // An INF of another bridge, holding only a [Version] section, is enough to keep the shared
  // LpUsb.sys and Halvane.vxd. The bridge's own INF still goes.
  FreshMachine::WriteHostFile(machine_.Host("C:\\WINDOWS\\INF\\Other\\OtherLpUsbX01.inf"), "[Version]\r\n");
  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  ASSERT_TRUE(uninstall.Ended());
  EXPECT_TRUE(monitor_->Ended());
  monitor_.reset();
  EXPECT_FALSE(FileThere("C:\\WINDOWS\\INF\\Other\\TenmarkLpUsbH02.inf"));
  EXPECT_TRUE(FileThere("C:\\WINDOWS\\INF\\Other\\OtherLpUsbX01.inf"));
  EXPECT_TRUE(FileThere("C:\\WINDOWS\\SYSTEM\\LpUsb.sys"));
  EXPECT_TRUE(FileThere("C:\\WINDOWS\\SYSTEM\\Halvane.vxd"));
}

TEST_F(UninstallMachine, CancelAtTheRestartPromptShowsTheLaterRestartNote) {
  Script("box text~\"deinstallieren?\" : press Yes\nbox text~\"jetzt neu gestartet\" : press Cancel\n");
  Process uninstall(std::string(kMonitor) + " /UNINST");
  ASSERT_TRUE(uninstall.Ended());
  ExpectDriverRemoved();
  const auto boxes = Journal("box");
  // After Cancel at the restart prompt, a third box tells the user to restart later, and no reboot
  // is journaled.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[2].find("Starten Sie den Computer zu einem sp\xc3\xa4teren Zeitpunkt neu"),
            std::string::npos)
      << boxes[2];
  EXPECT_TRUE(Journal("reboot").empty());
}

TEST_F(UninstallMachine, APluggedBridgeAsksForTheCableUntilCancelAndChangesNothing) {
  Plug();
  // A rule marked "once" answers only the first matching box. The second prompt therefore falls to
  // the next rule, Cancel.
  Script("box text~\"USB-Kabel heraus\" once : press Retry\nbox text~\"USB-Kabel heraus\" : press Cancel\n");
  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  ASSERT_TRUE(uninstall.Ended());
  std::vector<std::string> answers;
  for (const std::string& box : Journal("box"))
    if (box.find("USB-Kabel heraus") != std::string::npos) answers.push_back(box);
  EXPECT_EQ(answers.size(), 2u) << "Retry asks again, Cancel ends";
  // Answered by the script's first rule (Retry), then by its second (Cancel).
  std::vector<std::string> rules;
  for (const std::string& answer : Journal("answer")) {
    const size_t at = answer.find("\"rule\":");
    // The rule number is taken as the text between "rule": and the next '}'. For `..."rule":2}`
    // that is "2". An answer without a rule field is kept whole so that a mismatch shows it.
    rules.push_back(at == std::string::npos ? answer : answer.substr(at + 7, answer.find('}', at) - at - 7));
  }
  EXPECT_EQ(rules, (std::vector<std::string>{"1", "2"}));
  // Nothing was changed: the monitor runs on, its registration and the bridge's keys stay.
  EXPECT_FALSE(monitor_->Ended(0));
  EXPECT_NE(MonitorWindow(), nullptr);
  EXPECT_TRUE(KeyExists("Enum\\Root\\*VID_0E45&PID_4500"));
  EXPECT_GT(BridgePortKeys(), 0);
  EXPECT_TRUE(FileThere("C:\\WINDOWS\\INF\\Other\\TenmarkLpUsbH02.inf"));
  const std::vector<Printer> printers = Printers();
  EXPECT_TRUE(std::any_of(printers.begin(), printers.end(), [](const Printer& p) {
    return p.name == "KESTRA T4500X Series" && p.port == "LPT2:";
  }));
}

TEST_F(UninstallMachine, RetryGoesOnOnceTheCableIsOut) {
  Plug();
  // Without "once" this rule answers every cable prompt with Retry. The uninstall therefore keeps
  // asking until the bridge is unplugged.
  Script("box text~\"USB-Kabel heraus\" : press Retry\n");
  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  // The first answer shows that the prompt appeared while the bridge was plugged.
  ASSERT_TRUE(WaitUntil([&] { return !Journal("answer").empty(); })) << "the cable prompt is answered";
  EXPECT_FALSE(uninstall.Ended(0)) << "a plugged bridge holds the uninstall at the prompt";
  RunTool({"unplug", machine_.Root()});
  ASSERT_TRUE(uninstall.Ended());
  // In silent mode, every box shown must be the cable prompt.
  for (const std::string& box : Journal("box"))
    EXPECT_NE(box.find("USB-Kabel heraus"), std::string::npos) << box;
  ExpectDriverRemoved();
}

TEST_F(UninstallMachine, WithLptOneAmongTheBridgePortsPrintersGoToFile) {
  // A second instance of the bridge's root device on LPT1, and a printer there beside the one on
  // LPT2; a printer on a port of no bridge stays where it is.
  HKEY instance = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\*VID_0E45&PID_4500\\0001", 0, NULL, 0,
                            KEY_ALL_ACCESS, NULL, &instance, NULL),
            ERROR_SUCCESS);
  // The 5 bytes are "LPT1" plus its null. This makes LPT1 a port of the bridge too.
  RegSetValueExA(instance, "PORTNAME", 0, REG_SZ, reinterpret_cast<const BYTE*>("LPT1"), 5);
  RegCloseKey(instance);
  RunTool({"port", "add", machine_.Root(), "COM1:"});
  for (const char* port : {"LPT1:", "COM1:"}) {
    // AddPrinterA takes non-const strings, hence the local arrays and the data() of std::string.
    PRINTER_INFO_2A info = {};
    std::string name = std::string("KESTRA T4500X Series on ") + port;
    char driver[] = "KESTRA T4500X Series";
    char processor[] = "WinPrint";
    std::string port_name = port;
    info.pPrinterName = name.data();
    info.pPortName = port_name.data();
    info.pDriverName = driver;
    info.pPrintProcessor = processor;
    HANDLE added = AddPrinterA(NULL, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(added, nullptr) << port << " " << GetLastError();
    ClosePrinter(added);
  }
  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  ASSERT_TRUE(uninstall.Ended());
  EXPECT_TRUE(monitor_->Ended());
  monitor_.reset();
  std::vector<Printer> printers = Printers();
  // Sorting by name makes the comparison independent of enumeration order.
  std::sort(printers.begin(), printers.end(),
            [](const Printer& a, const Printer& b) { return a.name < b.name; });
  // Printers on either bridge port, LPT1: or LPT2:, end on FILE:, while the one on COM1: keeps its
  // port.
  EXPECT_EQ(printers,
            (std::vector<Printer>{{"KESTRA T4500X Series", "FILE:", "KESTRA T4500X Series"},
                                  {"KESTRA T4500X Series on COM1:", "COM1:", "KESTRA T4500X Series"},
                                  {"KESTRA T4500X Series on LPT1:", "FILE:", "KESTRA T4500X Series"}}));
}

TEST_F(UninstallMachine, PortsKeysOfOtherDevicesStay) {
  // Around the bridge's own Ports keys: keys of other devices, and one of the bridge's root name
  // in another letter case, which is the bridge's too.
  const struct {
    int number;
    const char* key;
    const char* id;
    bool stays;
  } cases[] = {
      {1, "0", "*PNP0400", true},
      {2, "9999", "*PNP0501", true},
      {3, "0050", "*VID_0E45&PID_4501", true},
      {4, "0051", "*Vid_0e45&Pid_4500", false},
      {5, "0052", "VID_0E45&PID_4500", true},
  };
  const std::string ports = "System\\CurrentControlSet\\Services\\Class\\Ports\\";
  for (const auto& c : cases) {
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (ports + c.key).c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                              &key, NULL),
              ERROR_SUCCESS);
    // The size includes the terminating null.
    RegSetValueExA(key, "MatchingDeviceId", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.id),
                   static_cast<DWORD>(strlen(c.id) + 1));
    RegCloseKey(key);
  }
  Process uninstall(std::string(kMonitor) + " /UNINST /SILENT");
  ASSERT_TRUE(uninstall.Ended());
  EXPECT_TRUE(monitor_->Ended());
  monitor_.reset();
  // Only case 4 goes, because the id match ignores case. Case 5 lacks the leading star and case 3
  // has another product number, so they stay, like the keys of other devices.
  for (const auto& c : cases) EXPECT_EQ(KeyExists(ports + c.key), c.stays) << "case " << c.number;
  EXPECT_EQ(BridgePortKeys(), 0);
}

}  // namespace
