// suitewipe: the user's answers (each button, Esc), the texts by the system's language, the
// programs it starts and in which order, what it removes, the restart, the backdrop's picture,
// and the faults of the installation folder, the command lines and the restart's timing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "commands.h"
#include "gdi/gdi_shared.h"
#include "machine/journal.h"
#include "setup_engine.h"
#include "suitewipe.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

constexpr char kRoot[] = "C:\\Programme\\KESTRA";

kst::MachineConfig MachineIn(LANGID language) {
  kst::MachineConfig config;
  config.language = language;
  return config;
}

void RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(kst::tool::Run(arguments, out, err), 0) << err.str();
}

void SetRootDir(const std::string& value, DWORD type = REG_SZ) {
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KST_ENV_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  RegSetValueExA(key, KST_ROOT_VALUE, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                 static_cast<DWORD>(value.size()));
  RegCloseKey(key);
}

bool KeyExists(HKEY root, const char* path) {
  HKEY key = NULL;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void ResetProgram() {
  InstallRoot[0] = '\0';
  RestartNeeded = FALSE;
  CleanupRunning = FALSE;
  MessageLanguage = 0;
  BackdropDialog = NULL;
  BackdropPlaced = FALSE;
  WorkerStarted = FALSE;
  WorkerThread = NULL;
  GradientFillProc = NULL;
  TransparentBltProc = NULL;
  // Each run starts as a new process would: without the image-drawing library of a machine before.
  for (int i = 0; i < 16; ++i) {
    HMODULE loaded = GetModuleHandleA("msimg32.dll");
    if (!loaded) break;
    FreeLibrary(loaded);
  }
}

// A machine of a language with drvremove and a recording stand-in of the bridge monitor in the
// installation folder, the setup engine's uninstallers in the Windows folder and the
// image-drawing library; the uninstaller's steps run in this process.
class UninstallerMachine {
public:
  explicit UninstallerMachine(LANGID language = 0x0407,
                              std::vector<std::string> uninstallers = {"ISUNINST.EXE", "ISUN0407.EXE",
                                                                       "ISUN040c.EXE"})
      : machine_(MachineIn(language)) {
    ResetProgram();
    RunTool({"imaging", machine_.Root(), "on"});
    EXPECT_EQ(
        kst::outside::InstallSetupEngine(KST_SETUP_ENGINE_UNINSTALLER, KST_KSTWIN_LIBRARY, uninstallers), "");
    CreateDirectoryA("C:\\Programme", NULL);
    CreateDirectoryA(kRoot, NULL);
    Place(KST_DRVREMOVE_PROGRAM, "drvremove.exe");
    // The bridge monitor's part is played by the recording stand-in: it journals its command line.
    Place(KST_SETUP_ENGINE_UNINSTALLER, "lpmonh02.exe");
    Place(KST_KSTWIN_LIBRARY, fs::path(KST_KSTWIN_LIBRARY).filename().string());
    SetRootDir(kRoot);
  }
  ~UninstallerMachine() {
    WaitForWorker();
    if (MainWindow) DestroyWindow(MainWindow);
    MainWindow = NULL;
  }

  void Place(const std::string& host_file, const std::string& name) {
    const std::string target = machine_.Host(std::string(kRoot) + "\\" + name);
    fs::copy_file(host_file, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add);
  }
  void Script(const std::string& text) { machine_.WriteScript(text); }
  // Runs the program (its main thread here) and waits for its worker to end.
  void Run() {
    RunSuiteUninstaller(GetModuleHandleA(NULL));
    WaitForWorker();
  }
  // Runs the program; once its worker has ended, the user presses Esc on the backdrop.
  void RunThenEscOnTheBackdrop() {
    struct Esc {
      static DWORD WINAPI Run(LPVOID) {
        for (int i = 0; i < 2400 && !WorkerThread; ++i) Sleep(100);
        if (WorkerThread) WaitForSingleObject(WorkerThread, 240000);
        EndDialog(BackdropDialog, 2);
        return 0;
      }
    };
    HANDLE esc = CreateThread(NULL, 0, Esc::Run, NULL, 0, NULL);
    RunSuiteUninstaller(GetModuleHandleA(NULL));
    WaitForSingleObject(esc, 240000);
    CloseHandle(esc);
    WaitForWorker();
  }
  void WaitForWorker() {
    if (WorkerThread) {
      EXPECT_EQ(WaitForSingleObject(WorkerThread, 240000), WAIT_OBJECT_0) << "the worker ends";
      CloseHandle(WorkerThread);
      WorkerThread = NULL;
    }
  }
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  // The command lines of the programs started, in order.
  std::vector<std::string> Started() const {
    std::vector<std::string> lines;
    for (const std::string& line : Journal("process-start")) {
      const size_t at = line.find("\"command_line\":") + 15;
      lines.push_back(line.substr(at, line.find(",\"program\"", at) - at));
    }
    return lines;
  }
  // The journal line of the dialog prompt with template id ("#102").
  std::string Dialog(const std::string& id) const {
    for (const std::string& line : Journal("dialog"))
      if (line.find("\"id\":\"" + id + "\"") != std::string::npos) return line;
    return "";
  }
  const FreshMachine& machine() const { return machine_; }

private:
  FreshMachine machine_;
};

std::string Quoted(const std::string& text) {
  return kst::JsonString(text);
}

const std::string kRemoval = Quoted("\"C:\\Programme\\KESTRA\\drvremove.exe\"");
const std::string kMonitor = Quoted("\"C:\\Programme\\KESTRA\\lpmonh02.exe\" /UNINST /SILENT");
std::string SetupEngine(const std::string& program) {
  return Quoted(
      program +
      " -y -f\"C:\\Programme\\KESTRA\\kstuninst.isu\" -c\"C:\\Programme\\KESTRA\\register\\uninst32.dll\"");
}

// --- The user's answers -------------------------------------------------------------------

TEST(SuitewipeUser, UninstallRunsTheThreeProgramsRemovesTheLeftoversAndRestarts) {
  UninstallerMachine setup;
  // The leftovers the programs leave.
  const char* const kLeftoverKeys[] = {
      "Enum\\Root\\*VID_1F0B&PID_2A01",
      "Software\\CLASSES\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KESTRA T-4500X Series"};
  for (const char* path : kLeftoverKeys) {
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const char* kMenu =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\&Programs\\KESTRA "
      "T-4500X Series";
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kMenu, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Printers",
                      0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL),
      ERROR_SUCCESS);
  RegSetValueExA(key, "KESTRA T4500X Series", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegSetValueExA(key, "Other Printer", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegCloseKey(key);
  for (const char* file : {"C:\\WINDOWS\\KSTJWC02.INI", "C:\\WINDOWS\\KSTCSS02.INI", "C:\\WINDOWS\\qvc.ini"})
    FreshMachine::WriteHostFile(setup.machine().Host(file), "[x]\r\n");

  setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 1\ndialog id=108 : press 1\n");
  setup.Run();

  EXPECT_EQ(setup.Started(), (std::vector<std::string>{kRemoval, kMonitor, SetupEngine("ISUN0407.EXE")}));
  for (const char* path : kLeftoverKeys) EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, path)) << path;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kMenu));
  ASSERT_TRUE(
      KeyExists(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Printers"));
  for (const char* file : {"C:\\WINDOWS\\KSTJWC02.INI", "C:\\WINDOWS\\KSTCSS02.INI", "C:\\WINDOWS\\qvc.ini"})
    EXPECT_FALSE(fs::exists(setup.machine().Host(file))) << file;

  // The German texts, and the restart.
  const std::string confirm = setup.Dialog("#102");
  EXPECT_NE(confirm.find("\"caption\":" + Quoted("KESTRA T-4500X Series Deinstallation")), std::string::npos)
      << confirm;
  EXPECT_NE(confirm.find(Quoted("Deinstallieren")), std::string::npos);
  EXPECT_NE(confirm.find(Quoted("Das Deinstallationsprogramm ist zum Entfernen der KESTRA T-4500X "
                                "Series-Software bereit.\r\n")),
            std::string::npos);
  const std::string restart = setup.Dialog("#108");
  EXPECT_NE(restart.find("\"caption\":" + Quoted("KESTRA T-4500X Series Deinstallation")), std::string::npos)
      << restart;
  EXPECT_NE(restart.find(Quoted("Neu starten")), std::string::npos);
  EXPECT_EQ(setup.Journal("reboot").size(), 1u);
  EXPECT_TRUE(setup.Journal("box").empty());
}

TEST(SuitewipeUser, CancelEscAndTheCloseBoxOfTheConfirmationEndEverythingWithoutARestart) {
  // The Cancel button, Esc, and the close box, which is the Cancel button too.
  for (const char* answer : {"press 2", "press Cancel", "close"}) {
    UninstallerMachine setup;
    setup.Script(std::string("dialog id=106 : wait 240000\ndialog id=102 : ") + answer + "\n");
    setup.Run();
    EXPECT_TRUE(setup.Started().empty()) << answer;
    EXPECT_FALSE(RestartNeeded) << answer;
    EXPECT_TRUE(setup.Journal("reboot").empty()) << answer;
    EXPECT_TRUE(setup.Dialog("#108").empty()) << answer;
  }
}

TEST(SuitewipeUser, EscOnTheBackdropEndsTheProgramAtOnce) {
  UninstallerMachine setup;
  setup.Script("dialog id=106 : press Cancel\ndialog id=102 : press Cancel\n");
  RunSuiteUninstaller(GetModuleHandleA(NULL));
  EXPECT_TRUE(setup.Journal("reboot").empty());
  setup.WaitForWorker();
  EXPECT_TRUE(setup.Started().empty());
}

TEST(SuitewipeUser, EscOnTheBackdropOnceTheSetupEngineHasRunRestartsWithoutAsking) {
  UninstallerMachine setup;
  WorkerStarted = TRUE;  // the worker has done its part
  RestartNeeded = TRUE;
  setup.Script("dialog id=106 : press Cancel\n");
  RunSuiteUninstaller(GetModuleHandleA(NULL));
  EXPECT_EQ(setup.Journal("reboot").size(), 1u);
  EXPECT_TRUE(setup.Dialog("#108").empty());
}

TEST(SuitewipeUser, EscInTheRestartDialogDoesNothingUntilRestartIsPressed) {
  UninstallerMachine setup;
  setup.Script(
      "dialog id=106 : wait 240000\ndialog id=102 : press 1\ndialog id=108 : press Cancel ; wait 500 ; press "
      "1\n");
  setup.Run();
  EXPECT_EQ(setup.Journal("reboot").size(), 1u);
  bool answered_by_script = false;
  for (const std::string& line : setup.Journal("answer"))
    if (line.find("\"unanswered\":false") != std::string::npos &&
        line.find("1 (Neu starten)") != std::string::npos)
      answered_by_script = true;
  EXPECT_TRUE(answered_by_script);
}

// --- Languages ------------------------------------------------------------------------------

TEST(SuitewipeLanguage, TextsAndSetupEngineFollowTheSystemLanguage) {
  const struct {
    int number;
    LANGID system;
    LANGID message_language;
    const char* caption;
    const char* uninstall;
    const char* setup_engine;
  } cases[] = {
      {1, 0x0407, 0x0407, "KESTRA T-4500X Series Deinstallation", "Deinstallieren", "ISUN0407.EXE"},
      {2, 0x0807, 0x0407, "KESTRA T-4500X Series Deinstallation", "Deinstallieren", "ISUN0407.EXE"},  // Swiss
      {3, 0x040C, 0x040C, "KESTRA T-4500X Series Uninstaller", "D\xe9sinstaller", "ISUN040c.EXE"},
      {4, 0x0C0C, 0x040C, "KESTRA T-4500X Series Uninstaller", "D\xe9sinstaller", "ISUN040c.EXE"},  // Canada
      {5, 0x0809, 0x0809, "KESTRA T-4500X Series Uninstaller", "Uninstall", "ISUNINST.EXE"},
      {6, 0x0409, 0x0809, "KESTRA T-4500X Series Uninstaller", "Uninstall", "ISUNINST.EXE"},
      // Italian: the language stays 0 and the table is looked up in Windows' order, whose last
      // step (any language) finds the German texts, the table's first.
      {7, 0x0410, 0, "KESTRA T-4500X Series Deinstallation", "Deinstallieren", "ISUNINST.EXE"},
  };
  for (const auto& c : cases) {
    UninstallerMachine setup(c.system);
    setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 2\n");
    setup.Run();
    EXPECT_EQ(MessageLanguage, c.message_language) << "case " << c.number;
    const std::string confirm = setup.Dialog("#102");
    EXPECT_NE(confirm.find("\"caption\":" + Quoted(c.caption)), std::string::npos)
        << "case " << c.number << confirm;
    EXPECT_NE(confirm.find(Quoted(c.uninstall)), std::string::npos) << "case " << c.number;
    ASSERT_TRUE(ReadInstallRoot());
    char command[KST_COMMAND_SIZE];
    ASSERT_TRUE(BuildSetupEngineCommand(command)) << "case " << c.number;
    EXPECT_EQ(Quoted(command), SetupEngine(c.setup_engine)) << "case " << c.number;
  }
}

// --- Faults and choices -----------------------------------------------------------------------

TEST(SuitewipeFaults, RootDirIsReadWithinItsSize) {
  UninstallerMachine setup;
  const struct {
    int number;
    std::string value;
    DWORD type;
    const char* read;  // nullptr: as if it were missing
  } cases[] = {
      {1, std::string(kRoot) + '\0', REG_SZ, kRoot},
      {2, kRoot, REG_SZ, kRoot},      // stored without its terminator
      {3, kRoot, REG_BINARY, kRoot},  // the type is not examined
      {4, std::string(kRoot) + '\0', REG_EXPAND_SZ, kRoot},
      {5, "C:\\" + std::string(256, 'K'), REG_BINARY, nullptr},      // 259 characters without terminator
      {6, "C:\\" + std::string(257, 'K'), REG_BINARY, nullptr},      // 260 characters: one too many
      {11, "C:\\" + std::string(256, 'K') + '\0', REG_SZ, nullptr},  // 259 and the terminator
      {12, "C:\\" + std::string(256, 'K') + std::string(3, '\0'), REG_SZ, nullptr},  // too large a value
      {7, std::string(1, '\0'), REG_SZ, nullptr},                                    // empty
      {8, "", REG_SZ, nullptr},
      {9, "\"C:\\Programme\\KESTRA\"", REG_SZ, nullptr},  // quoted
      {10, "C:\\" + std::string(300, 'K') + '\0', REG_SZ, nullptr},
      // A folder that is not a full path would run programs from the current folder.
      {13, std::string("AAAA"), REG_DWORD, nullptr},  // RootDir=dword:41414141
      {14, std::string("Programme\\KESTRA") + '\0', REG_SZ, nullptr},
      {15, std::string("\\Programme\\KESTRA") + '\0', REG_SZ, nullptr},  // no drive
      {16, std::string("C:Programme") + '\0', REG_SZ, nullptr},          // relative to C:'s folder
      {17, std::string("\\\\") + '\0', REG_SZ, nullptr},                 // no server
      {18, std::string("\\\\server\\share\\KESTRA") + '\0', REG_SZ, "\\\\server\\share\\KESTRA"},
      {19, std::string("d:/KESTRA") + '\0', REG_SZ, "d:/KESTRA"},
  };
  for (const auto& c : cases) {
    SetRootDir(c.value, c.type);
    std::memset(InstallRoot, 'x', sizeof InstallRoot);
    const BOOL read = ReadInstallRoot();
    const std::string expected =
        c.number == 5 || c.number == 11 ? "C:\\" + std::string(256, 'K') : (c.read ? c.read : "");
    EXPECT_EQ(read, !expected.empty()) << "case " << c.number;
    EXPECT_EQ(std::string(InstallRoot), expected) << "case " << c.number;
  }

  // Missing key: the program ends silently with the backdrop's 2, and nothing runs.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, KST_ENV_KEY);
  setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 1\n");
  setup.Run();
  EXPECT_TRUE(setup.Started().empty());
  EXPECT_TRUE(setup.Journal("box").empty());
  EXPECT_TRUE(setup.Journal("reboot").empty());
}

TEST(SuitewipeFaults, ACommandLineThatDoesNotFitIsNotStarted) {
  UninstallerMachine setup(0x0809);
  const struct {
    int number;
    size_t root_length;
    BOOL removal, monitor, setup_engine;
    size_t setup_engine_length;
  } cases[] = {
      {1, 20, TRUE, TRUE, TRUE, 101},
      {2, 249, TRUE, TRUE, TRUE, 559},  // 61 characters and the folder twice
      {3, 250, TRUE, TRUE, FALSE, 0},   // 561: one too many
      {4, 259, TRUE, TRUE, FALSE, 0},
  };
  for (const auto& c : cases) {
    std::memset(InstallRoot, 0, sizeof InstallRoot);
    std::memcpy(InstallRoot, ("C:\\" + std::string(c.root_length - 3, 'K')).c_str(), c.root_length);
    char command[KST_COMMAND_SIZE];
    EXPECT_EQ(BuildRemovalCommand(command), c.removal) << "case " << c.number;
    EXPECT_EQ(BuildMonitorCommand(command), c.monitor) << "case " << c.number;
    EXPECT_EQ(BuildSetupEngineCommand(command), c.setup_engine) << "case " << c.number;
    EXPECT_EQ(std::strlen(command), c.setup_engine_length) << "case " << c.number;
  }
  // What does not fit is reported as the system reports a name too long, and nothing starts.
  setup.Script("box : press OK\n");
  char command[KST_COMMAND_SIZE] = "";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  EXPECT_FALSE(RunAndWait(command, &startup, NULL));
  const std::vector<std::string> boxes = setup.Journal("box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\"caption\":" + Quoted("KESTRA T-4500X Series Uninstaller") +
                          ",\"text\":" + Quoted("The filename or extension is too long.\r\n")),
            std::string::npos)
      << boxes[0];
  EXPECT_TRUE(setup.Started().empty());
}

TEST(SuitewipeFaults, ARestartWaitsForTheCleanUpUnderWay) {
  UninstallerMachine setup;
  RestartNeeded = TRUE;
  CleanupRunning = TRUE;
  struct Finish {
    static DWORD WINAPI Run(LPVOID) {
      FinishAfterBackdrop(2);  // Esc on the backdrop
      return 0;
    }
  };
  HANDLE finishing = CreateThread(NULL, 0, Finish::Run, NULL, 0, NULL);
  ASSERT_NE(finishing, nullptr);
  EXPECT_EQ(WaitForSingleObject(finishing, 1500), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(setup.Journal("reboot").empty()) << "no restart while the leftovers are removed";
  CleanupRunning = FALSE;
  EXPECT_EQ(WaitForSingleObject(finishing, 60000), WAIT_OBJECT_0);
  CloseHandle(finishing);
  EXPECT_EQ(setup.Journal("reboot").size(), 1u);
}

TEST(SuitewipeChoices, AMissingLocalisedUninstallerFallsBackToTheNeutralOne) {
  {
    UninstallerMachine setup(0x0407, {"ISUNINST.EXE"});
    setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 1\ndialog id=108 : press 1\n");
    setup.Run();
    EXPECT_EQ(setup.Started(), (std::vector<std::string>{kRemoval, kMonitor, SetupEngine("ISUNINST.EXE")}));
    EXPECT_EQ(setup.Journal("reboot").size(), 1u);
  }
  {
    // Without any uninstaller the start fails with the system's text and no restart is offered;
    // the backdrop stays until the user presses Esc on it, once the worker is done.
    UninstallerMachine setup(0x0407, {});
    setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 1\nbox : press OK\n");
    setup.RunThenEscOnTheBackdrop();
    EXPECT_EQ(setup.Started(), (std::vector<std::string>{kRemoval, kMonitor}));
    const std::vector<std::string> boxes = setup.Journal("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(Quoted("Das System kann die angegebene Datei nicht finden.\r\n")),
              std::string::npos)
        << boxes[0];
    EXPECT_FALSE(RestartNeeded);
    EXPECT_TRUE(setup.Dialog("#108").empty());
    EXPECT_TRUE(setup.Journal("reboot").empty());
  }
}

TEST(SuitewipeChoices, AFailingSetupEngineUninstallerStillCountsAsRunForTheRestart) {
  // Its exit code is not read: it was started and has ended.
  UninstallerMachine setup;
  kst::outside::ScriptSetupEngine("ISUN0407.EXE", "fail");
  setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 1\ndialog id=108 : press 1\n");
  setup.Run();
  EXPECT_EQ(setup.Started().size(), 3u);
  EXPECT_EQ(setup.Journal("reboot").size(), 1u);
}

// --- The backdrop -------------------------------------------------------------------------------

TEST(SuitewipeBackdrop, AGradientOverTheWholeScreenWithTheBanner) {
  const struct {
    int number;
    const char* bits;  // the display's colour depth (nullptr: 16 bits)
    bool solid;
  } cases[] = {{1, nullptr, false}, {2, "8", true}, {3, "4", true}, {4, "24", false}};
  for (const auto& c : cases) {
    UninstallerMachine setup;
    if (c.bits) {
      HKEY key = NULL;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Config\\0001\\Display\\Settings", 0, NULL, 0,
                                KEY_ALL_ACCESS, NULL, &key, NULL),
                ERROR_SUCCESS);
      RegSetValueExA(key, "BitsPerPixel", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.bits),
                     static_cast<DWORD>(std::strlen(c.bits) + 1));
      RegCloseKey(key);
    }
    setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 2\n");
    setup.Run();
    const std::string file = kst::gdi::PictureFile(
        setup.machine().Root(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(BackdropDialog)));
    const auto picture = kst::gdi::DecodePortablePixmap(FreshMachine::ReadHostFile(file));
    ASSERT_NE(picture, nullptr) << "case " << c.number;
    // The desktop (800 x 600) with the menu bar's 19 lines above it.
    ASSERT_EQ(picture->width, 800) << "case " << c.number;
    ASSERT_EQ(picture->height, 619) << "case " << c.number;
    // From RGB(100, 160, 255) at the desktop's top less the menu bar (-19) to black 20 lines below
    // its bottom (620).
    // The gradient is given in screen coordinates and drawn in the window's, so its first 19 lines
    // lie above the picture: row y is step y + 19 of 639.
    auto gradient = [](int y) {
      const int step = y + 19;
      return RGB((0x6400 - 0x6400 * step / 639) >> 8, (0xA000 - 0xA000 * step / 639) >> 8,
                 (0xFF00 - 0xFF00 * step / 639) >> 8);
    };
    for (int y : {0, 10, 300, 618}) {
      const COLORREF expected = c.solid ? RGB(0, 0, 170) : gradient(y);
      EXPECT_EQ(picture->At(5, y), expected) << "case " << c.number << " row " << y;
      EXPECT_EQ(picture->At(799, y), expected) << "case " << c.number << " row " << y;
    }
    // The banner at (10, 20): its dark blue field and white bars; its red corners show the backdrop.
    EXPECT_EQ(picture->At(10 + 8, 20 + 20), RGB(0, 0, 96)) << "case " << c.number;
    EXPECT_EQ(picture->At(10 + 30, 20 + 50), RGB(255, 255, 255)) << "case " << c.number;
    EXPECT_EQ(picture->At(10 + 2, 20 + 2), c.solid ? RGB(0, 0, 170) : gradient(22)) << "case " << c.number;
    // The banner is drawn 503 x 115 from its origin: its dark field reaches its edges, but its last
    // four columns and two rows stay away.
    EXPECT_EQ(picture->At(10 + 502, 20 + 50), RGB(0, 0, 96)) << "case " << c.number;
    EXPECT_EQ(picture->At(10 + 503, 20 + 50), c.solid ? RGB(0, 0, 170) : gradient(70)) << "case " << c.number;
    EXPECT_EQ(picture->At(10 + 100, 20 + 114), RGB(0, 0, 96)) << "case " << c.number;
    EXPECT_EQ(picture->At(10 + 100, 20 + 115), c.solid ? RGB(0, 0, 170) : gradient(135))
        << "case " << c.number;
    if (c.number == 1) {
      // A person saves it as a PNG file with the machine tool.
      const std::string png = setup.machine().Root() + "/backdrop.png";
      RunTool({"picture", setup.machine().Root(), png});
      EXPECT_TRUE(fs::exists(png));
    }
  }
}

TEST(SuitewipeBackdrop, WithoutTheImageDrawingLibraryNothingIsDrawn) {
  UninstallerMachine setup;
  RunTool({"imaging", setup.machine().Root(), "off"});
  setup.Script("dialog id=106 : wait 240000\ndialog id=102 : press 2\n");
  setup.Run();
  EXPECT_EQ(GradientFillProc, nullptr);
  EXPECT_FALSE(fs::exists(kst::gdi::PictureFile(
      setup.machine().Root(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(BackdropDialog)))));
}

}  // namespace
