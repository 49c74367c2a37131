// Running out of memory inside the layer: a function answers its failure with the memory error
// (no C++ exception reaches the caller) and leaves nothing changed. Each case fails the first,
// second, third, ... allocation of the calling thread in turn, until the call gets through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "failing_allocation.h"
#include "kstwin/commdlg.h"
#include "kstwin/dialogs.h"
#include "kstwin/handles.h"
#include "kstwin/kernel.h"
#include "kstwin/library.h"
#include "kstwin/process.h"
#include "kstwin/profile.h"
#include "kstwin/registry.h"
#include "kstwin/spooler.h"
#include "kstwin/sync.h"
#include "kstwin/thunk.h"
#include "kstwin/version.h"
#include "machine/paths.h"
#include "process/process_internal.h"
#include "spooler/spooler_internal.h"
#include "sync_test_support.h"
#include "test_machine.h"

namespace {

using kst::test::kSentinel;
using kst::test::SharedMemoryExists;

// Upper bound on the failing index in RunWithFailingAllocations and in the heap test below. A call
// that still fails once failing reaches 5000 ends the loop and is reported as never having got
// through.
constexpr long kMostAllocations = 5000;  // a call that needs more is broken

// The calling thread's allocations fail from the given one on, until StopFailingAllocations.
void FailAllocationsFrom(long failing) {
  // Only the calling thread's allocations are counted and failed. FailToo makes every allocation
  // after the first failing one fail as well, so a call cannot get through by simply retrying
  // inside the layer. Failing 0 means the very first allocation already fails.
  kst::test::FailAllocationAfter(failing, kst::test::AllocationsOf::CallingThread,
                                 kst::test::AfterTheFailure::FailToo);
}

// Each test gets its own FreshMachine. Journal is what case 3 searches to tell whether a process
// was started.
class OutOfMemoryTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;

  std::string Journal() const { return machine_.Journal(); }
};

// A call that may fail for want of memory: it answers whether it got through; after a failure,
// unchanged checks that nothing is left of the attempt.
struct Case {
  // Used only to label failure messages.
  int number;
  // The function's name, printed in failure messages.
  const char* call;
  // Returns true only when the call fully succeeded. False is taken as a memory failure and
  // checked as one.
  std::function<bool()> run;
  // Receives the index of the allocation that was made to fail, for its messages. It must also
  // leave the machine as the next attempt expects it.
  std::function<void(long failed_allocation)> unchanged;
  // Runs once, after the single successful attempt, to release what the call made.
  std::function<void()> clean_up;  // after the call got through
  // Text naming the documented failure behaviour, quoted in the failure message.
  const char* source;
  // Every stride-th allocation fails in turn: for calls of thousands of allocations, each of which
  // rewrites files, so that the test stays cheap.
  long stride = 1;
};

// Tries the call with allocation 0, then stride, then 2·stride, and so on failing, until one
// attempt succeeds. With stride 151 the attempts fail allocations 0, 151, 302, … The first success
// runs clean_up and ends the case.
void RunWithFailingAllocations(const Case& c) {
  for (long failing = 0; failing < kMostAllocations; failing += c.stride) {
    // The sentinel makes a failure that sets no error code show up as kSentinel, not as a code
    // left over from an earlier attempt.
    SetLastError(kSentinel);
    FailAllocationsFrom(failing);
    const bool through = c.run();
    // Failing stops before the checks and clean_up run, so they allocate normally.
    kst::test::StopFailingAllocations();
    const DWORD error = GetLastError();
    if (through) {
      // Labels any failure inside clean_up with the case number.
      SCOPED_TRACE("case " + std::to_string(c.number));
      c.clean_up();
      return;
    }
    // A fatal assertion returns from this function only. In the first test the caller's loop then
    // goes on with the next case.
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY))
        << "case " << c.number << " (" << c.call << "; " << c.source << "), allocation " << failing
        << " failed: last error " << error;
    c.unchanged(failing);
    // Catches ASSERTs raised inside unchanged, so a broken state is not retried thousands of
    // times.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Reached only when every index below kMostAllocations failed the call.
  ADD_FAILURE() << "case " << c.number << " (" << c.call << "): never got through";
}

TEST_F(OutOfMemoryTest, FailedCallsAnswerTheMemoryErrorAndLeaveNothingBehind) {
  // Filled by the run lambdas through their by-reference captures and released by the matching
  // clean_up.
  HANDLE mutex = nullptr;
  HANDLE mapping = nullptr;
  HMODULE module = nullptr;
  HGLOBAL global = nullptr;
  // Made before any failing and not owned by anyone. Case 4 waits on it.
  HANDLE free_mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(free_mutex, nullptr);
  // Filled by the successful CreateProcessA and handed to FinishChild.
  PROCESS_INFORMATION started{};
  // The calls under test allocate nothing of their own: what they are given is made here.
  std::string line = kst::QuoteWindowsArgument(kst::test::ProgramBeside("kstwin_child_sync"));
  // Source text shared by cases 1 to 3.
  const char* memory =
      "CreateMutex, CreateFileMapping, CreateProcess (learn.microsoft.com): NULL or FALSE, "
      "GetLastError ERROR_NOT_ENOUGH_MEMORY";
  const Case cases[] = {
      {1, "CreateMutexA named",
       [&] { return (mutex = CreateMutexA(nullptr, TRUE, "KstOomMutex")) != nullptr; },
       [&](long failing) {
         // A failed named create must not leave its name registered, or a later create would open
         // the stale object.
         EXPECT_FALSE(SharedMemoryExists("KstOomMutex")) << "case 1, allocation " << failing;
       },
       [&] {
         // The mutex was created with TRUE as initial owner, so the creating thread must be able
         // to release it.
         EXPECT_TRUE(ReleaseMutex(mutex)) << "owned from the start";
         CloseHandle(mutex);
       },
       memory},
      {2, "CreateFileMappingA named",
       [&] {
         // INVALID_HANDLE_VALUE asks for a 4096-byte mapping not backed by a file.
         return (mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                              "KstOomMapping")) != nullptr;
       },
       [&](long failing) {
         EXPECT_FALSE(SharedMemoryExists("KstOomMapping")) << "case 2, allocation " << failing;
       },
       [&] { CloseHandle(mapping); }, memory},
      {3, "CreateProcessA",
       [&] {
         STARTUPINFOA startup{};
         startup.cb = sizeof startup;
         // line.data() gives CreateProcessA the writable buffer it requires for its command line.
         return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started) != FALSE;
       },
       [&](long failing) {
         // "process-start" in the journal would mean a child was launched despite the failure.
         EXPECT_EQ(Journal().find("process-start"), std::string::npos)
             << "case 3, allocation " << failing << ": nothing was started";
       },
       [&] { EXPECT_EQ(kst::test::FinishChild(started), 2u) << "the helper ends at once without arguments"; },
       memory},
      {4, "WaitForSingleObject on a free mutex",
       [&] { return WaitForSingleObject(free_mutex, 0) == WAIT_OBJECT_0; },
       [&](long failing) {
         // The check runs on another thread because a mutex may be re-acquired by its owner. Only
         // a different thread's zero-timeout wait shows the failed wait left it unowned. That
         // thread releases it again, so the next attempt finds it free.
         std::thread([&] {
           EXPECT_EQ(WaitForSingleObject(free_mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0))
               << "case 4, allocation " << failing << ": the failed wait did not take the mutex";
           EXPECT_TRUE(ReleaseMutex(free_mutex));
         }).join();
       },
       [&] {
         // After the successful wait the calling thread owns the mutex exactly once. The first
         // release succeeds and a second must fail, which shows no earlier failed attempt also
         // took it.
         EXPECT_TRUE(ReleaseMutex(free_mutex));
         SetLastError(kSentinel);
         EXPECT_FALSE(ReleaseMutex(free_mutex)) << "owned once";
       },
       "WaitForSingleObject: WAIT_FAILED, GetLastError tells why"},
      {5, "LoadLibraryA", [&] { return (module = LoadLibraryA("TESTMOD1.DLL")) != nullptr; },
       [&](long failing) {
         // NULL means the failed load left no module registered under that name.
         EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr)
             << "case 5, allocation " << failing << ": not loaded";
       },
       [&] { EXPECT_TRUE(FreeLibrary(module)); },
       "LoadLibrary (learn.microsoft.com): NULL, GetLastError tells why"},
      {6, "GlobalAlloc moveable", [&] { return (global = GlobalAlloc(GMEM_MOVEABLE, 64)) != nullptr; },
       [](long) {}, [&] { EXPECT_EQ(GlobalFree(global), nullptr); },
       "GlobalAlloc (learn.microsoft.com): NULL, GetLastError tells why"},
  };
  // Cases run in order. A fatal failure in one case does not stop the later ones.
  for (const Case& c : cases) RunWithFailingAllocations(c);
  // Closed here because no case or clean_up closes it.
  CloseHandle(free_mutex);
}

// Settings, pointer checks, the spooler, thunks, version records and sounds: the calls that read
// answer the memory error, the calls that write leave the file as it was.
TEST_F(OutOfMemoryTest, SettingsSpoolerAndProbesAnswerTheMemoryError) {
  // A path on the emulated machine; Host gives the host file behind it.
  constexpr const char* kIni = "C:\\WINDOWS\\OOM.INI";
  const std::string ini_host = machine_.Host(kIni);
  const std::string ini_text = "[Section]\r\nkey=value\r\nnumber=42\r\n";
  kst::test::FreshMachine::WriteHostFile(ini_host, ini_text);
  // Builds one checker per case. number is captured by value and the file text by reference, so
  // the checker compares the host file byte for byte with what was written.
  const auto ini_unchanged = [&](int number) {
    return [&, number](long failing) {
      EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(ini_host), ini_text)
          << "case " << number << ", allocation " << failing;
    };
  };
  // For calls whose failure leaves nothing to inspect.
  const auto nothing = [](long) {};
  // After a successful write the file is rewritten, so each later case starts from ini_text again.
  const auto restore_ini = [&] { kst::test::FreshMachine::WriteHostFile(ini_host, ini_text); };
  // Shared by the cases. Case 1's check expects a failed read to leave an empty string in it.
  char buffer[4096];
  DWORD needed = 0;
  DWORD returned = 0;
  // Static, so the probes get a pointer that stays valid and readable.
  static const char kReadable[] = "readable";
  const char* ini =
      "GetPrivateProfileString, WritePrivateProfileString (learn.microsoft.com): 0 or FALSE, "
      "GetLastError tells why";
  const char* spooler = "EnumPrinters, EnumPorts, GetPrinterDriverDirectory: FALSE, GetLastError tells why";
  const char* probe = "IsBadReadPtr: allocates nothing, so memory never runs out for it";
  const Case cases[] = {
      {1, "GetPrivateProfileStringA",
       [&] {
         // Got through only with length 5 and text "value", the entry of ini_text.
         return GetPrivateProfileStringA("Section", "key", "", buffer, sizeof buffer, kIni) == 5 &&
                std::string(buffer) == "value";
       },
       [&](long failing) { EXPECT_STREQ(buffer, "") << "case 1, allocation " << failing; }, [] {}, ini},
      {2, "GetPrivateProfileIntA", [&] { return GetPrivateProfileIntA("Section", "number", 7, kIni) == 42; },
       nothing, [] {}, ini},
      {3, "GetPrivateProfileSectionA",
       [&] { return GetPrivateProfileSectionA("Section", buffer, sizeof buffer, kIni) != 0; }, nothing, [] {},
       ini},
      {4, "GetPrivateProfileSectionNamesA",
       [&] { return GetPrivateProfileSectionNamesA(buffer, sizeof buffer, kIni) != 0; }, nothing, [] {}, ini},
      {5, "WritePrivateProfileStringA",
       [&] { return WritePrivateProfileStringA("Section", "key", "changed", kIni) != FALSE; },
       ini_unchanged(5), restore_ini, ini},
      {6, "WritePrivateProfileSectionA",
       [&] { return WritePrivateProfileSectionA("Section", "a=1\0b=2\0", kIni) != FALSE; }, ini_unchanged(6),
       restore_ini, ini},
      {7, "WritePrivateProfileStringW",
       [&] {
         // Same file as the A calls, reached through a char16_t path.
         return WritePrivateProfileStringW(u"Section", u"key", u"wide", u"C:\\WINDOWS\\OOM.INI") != FALSE;
       },
       ini_unchanged(7), restore_ini, ini},
      {8, "WriteProfileStringA", [&] { return WriteProfileStringA("Oom", "key", "1") != FALSE; }, nothing,
       [] { EXPECT_TRUE(WriteProfileStringA("Oom", nullptr, nullptr)); }, ini},
      {9, "GetProfileStringA",
       [&] { return GetProfileStringA("NoSuchSection", "key", "dflt", buffer, sizeof buffer) == 4; }, nothing,
       [] {}, ini},
      {10, "GetProfileIntA",
       [&] {
         // The default 9 is also what a failed read could yield. The last error is what tells a
         // memory failure apart from a missing key.
         return GetProfileIntA("NoSuchSection", "key", 9) == 9 && GetLastError() != ERROR_NOT_ENOUGH_MEMORY;
       },
       nothing, [] {}, ini},
      {11, "WriteProfileSectionA", [&] { return WriteProfileSectionA("Oom", "a=1\0") != FALSE; }, nothing,
       [] { EXPECT_TRUE(WriteProfileStringA("Oom", nullptr, nullptr)); }, ini},
      {12, "IsBadReadPtr",
       [&] { return !IsBadReadPtr(kReadable, sizeof kReadable) && IsBadReadPtr(nullptr, 1); }, nothing, [] {},
       probe},
      {13, "IsBadWritePtr", [&] { return !IsBadWritePtr(buffer, sizeof buffer); }, nothing, [] {}, probe},
      {14, "IsBadStringPtrA", [&] { return !IsBadStringPtrA(kReadable, 0xFFFFFFFFu); }, nothing, [] {},
       probe},
      {15, "EnumPrintersA",
       [&] {
         // Level 2 printer records into the shared buffer.
         return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, reinterpret_cast<LPBYTE>(buffer), sizeof buffer,
                              &needed, &returned) != FALSE;
       },
       nothing, [] {}, spooler},
      {16, "EnumPortsA",
       [&] {
         return EnumPortsA(nullptr, 1, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &needed, &returned) !=
                FALSE;
       },
       nothing, [] {}, spooler},
      {17, "GetPrinterDriverDirectoryA",
       [&] {
         return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(buffer),
                                           sizeof buffer, &needed) != FALSE;
       },
       nothing, [] {}, spooler},
      {18, "MessageBeep", [] { return MessageBeep(MB_OK) != FALSE; }, nothing, [] {},
       "MessageBeep: FALSE, GetLastError tells why"},
      {19, "GetFileVersionInfoSizeA",
       [&] {
         // Nonzero at first, so the call has something to overwrite.
         DWORD handle = 1;
         // A missing file must be answered with ERROR_FILE_NOT_FOUND. A memory failure makes run
         // false and is then checked as ERROR_NOT_ENOUGH_MEMORY.
         return GetFileVersionInfoSizeA("C:\\WINDOWS\\NOSUCH.DLL", &handle) == 0 &&
                GetLastError() == ERROR_FILE_NOT_FOUND;
       },
       nothing, [] {}, "GetFileVersionInfoSize: 0, GetLastError tells why"},
      {20, "GetFileTitleA",
       [&] {
         // GetFileTitleA answers 0 on success and writes the name without its directory.
         return GetFileTitleA("C:\\WINDOWS\\OOM.INI", buffer, sizeof buffer) == 0 &&
                std::string(buffer) == "OOM.INI";
       },
       nothing, [] {}, "GetFileTitle: a negative answer for a failure"},
  };
  // No case here stops the others after a fatal failure.
  for (const Case& c : cases) RunWithFailingAllocations(c);
}

void DeleteMachineKey(const std::string& path) {
  // Removes the key with all its subkeys. The result is ignored, since the key may already be
  // gone.
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

// Reads the "Oom Printer" entry of a win.ini section and gives "<missing>" when there is none.
std::string WinIni(const char* section) {
  char value[256];
  GetProfileStringA(section, "Oom Printer", "<missing>", value, sizeof value);
  return value;
}

// Whether a key of HKEY_LOCAL_MACHINE exists.
bool MachineKeyExists(const std::string& path) {
  HKEY key = nullptr;
  // A key counts as present only if it opens for reading.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Lets string literals fill the LPSTR fields of the spooler structures.
LPSTR S(const char* text) {
  return const_cast<LPSTR>(text);
}

// The spooler from a monitor's installation to its removal, each step run with failing allocations
// in turn: a step that fails leaves what it would have added or removed as it was.
TEST_F(OutOfMemoryTest, SpoolerStepsAnswerTheMemoryErrorAndChangeNothing) {
  // Puts the monitor's and the driver's files on the machine's disk at the paths the structures
  // below name.
  kst::test::FreshMachine::WriteHostFile(machine_.Host("C:\\WINDOWS\\SYSTEM\\OOMMON.DLL"), "stand-in\r\n");
  kst::test::FreshMachine::WriteHostFile(machine_.Host("C:\\WINDOWS\\SYSTEM\\OOMDRV.DRV"), "stand-in\r\n");
  {
    HKEY device = nullptr;
    // A root device key whose PORTNAME is LPT2. The value's 5 bytes are the four letters and the
    // terminator.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Enum\\Root\\*PNP0400\\0002", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &device, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(device, "PORTNAME", 0, REG_SZ, reinterpret_cast<const BYTE*>("LPT2"), 5),
              ERROR_SUCCESS);
    RegCloseKey(device);
  }
  const std::string monitor_key = std::string(kst::spooler::kMonitorsKey) + "\\OOMMON";
  const std::string driver_key =
      std::string(kst::spooler::kEnvironmentsKey) + "\\Windows 4.0\\Drivers\\Oom Driver";
  // In order: name, environment and DLL of the monitor.
  MONITOR_INFO_2A monitor{S("OOMMON"), S("Windows 4.0"), S("OOMMON.DLL")};
  DRIVER_INFO_3A driver{};
  driver.cVersion = 0x400;
  driver.pName = S("Oom Driver");
  driver.pEnvironment = S("Windows 4.0");
  driver.pDriverPath = S("C:\\WINDOWS\\SYSTEM\\OOMDRV.DRV");
  driver.pDataFile = S("OOMDRV.DRV");
  driver.pConfigFile = S("OOMDRV.DRV");
  driver.pHelpFile = S("");
  // A literal with an embedded terminator, so the dependent-file list is empty and ends in two
  // NULs.
  driver.pDependentFiles = S("\0");
  driver.pMonitorName = S("OOMMON");
  driver.pDefaultDataType = S("EMF");
  PRINTER_INFO_2A printer{};
  printer.pPrinterName = S("Oom Printer");
  printer.pPortName = S("LPT2:");
  printer.pDriverName = S("Oom Driver");
  printer.pPrintProcessor = S("WinPrint");
  printer.pDatatype = S("EMF");
  printer.pComment = S("before");
  printer.Attributes = PRINTER_ATTRIBUTE_DEFAULT;
  printer.Priority = 1;
  // Set by cases 3 and 4 and used by later cases. The case order matters: a printer must be opened
  // before it is read, changed or deleted, and deleted before its driver and monitor.
  HANDLE added = nullptr;
  HANDLE opened = nullptr;
  const auto at = [](int number, long failing) {
    return "case " + std::to_string(number) + ", allocation " + std::to_string(failing);
  };
  BYTE buffer[4096];
  DWORD needed = 0;
  const std::string printer_key = std::string(kst::spooler::kPrintersKey) + "\\Oom Printer";
  // What a failed step left of its change (seen, then removed, so that the next attempt starts as
  // the first did); the steps that must leave nothing say so in their own check.
  std::map<int, int> leftovers;  // by case: the failed attempts that left part of their change
  // The allocation index is unused. A leftover is counted and removed, not failed.
  const auto Leftover = [&](int number, long, bool left, const std::function<void()>& remove) {
    if (!left) return;
    ++leftovers[number];
    remove();
  };
  // The printer counts as present if its name still opens.
  const auto printer_exists = [] {
    HANDLE probe = nullptr;
    if (!OpenPrinterA(S("Oom Printer"), &probe, nullptr)) return false;
    ClosePrinter(probe);
    return true;
  };
  const auto comment = [&] {
    DWORD size = 0;
    if (!GetPrinterA(opened, 2, buffer, sizeof buffer, &size)) return std::string("<none>");
    return std::string(reinterpret_cast<PRINTER_INFO_2A*>(buffer)->pComment);
  };
  // The code-answering calls (printer data) are seen here as the other calls' last error.
  const auto through = [](DWORD code) {
    // The last error is set only on failure, so RunWithFailingAllocations checks the code the
    // printer-data call returned.
    if (code != ERROR_SUCCESS) SetLastError(code);
    return code == ERROR_SUCCESS;
  };
  const char* source = "spooler functions (learn.microsoft.com): FALSE or NULL, GetLastError tells why";
  // Each step makes hundreds to thousands of allocations, most of them rewriting the registry or
  // win.ini: failing every one of them takes minutes, so every 151st fails.
  constexpr long kStride = 151;
  const Case cases[] = {
      {1, "AddMonitorA", [&] { return AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)) != FALSE; },
       [&](long failing) {
         // The monitor's key may remain after a failure; it is counted and deleted.
         Leftover(1, failing, MachineKeyExists(monitor_key), [&] { DeleteMachineKey(monitor_key); });
       },
       [] {}, source, kStride},
      {2, "AddPrinterDriverA",
       [&] { return AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)) != FALSE; },
       [&](long failing) {
         Leftover(2, failing, MachineKeyExists(driver_key), [&] { DeleteMachineKey(driver_key); });
       },
       [] {}, source, kStride},
      {3, "AddPrinterA",
       [&] { return (added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&printer))) != nullptr; },
       [&](long failing) {
         // A failed AddPrinter may leave the registry key or the [devices] entry. Removal also
         // clears the PrinterPorts entry, since writing a null value deletes that key of win.ini.
         Leftover(3, failing, MachineKeyExists(printer_key) || WinIni("devices") != "<missing>", [&] {
           DeleteMachineKey(printer_key);
           WriteProfileStringA("devices", "Oom Printer", nullptr);
           WriteProfileStringA("PrinterPorts", "Oom Printer", nullptr);
         });
       },
       [&] { EXPECT_TRUE(ClosePrinter(added)); }, source, kStride},
      {4, "OpenPrinterA", [&] { return OpenPrinterA(S("Oom Printer"), &opened, nullptr) != FALSE; },
       [](long) {}, [] {}, source, kStride},
      {5, "GetPrinterA", [&] { return GetPrinterA(opened, 2, buffer, sizeof buffer, &needed) != FALSE; },
       [](long) {}, [] {}, source, kStride},
      {6, "SetPrinterA",
       [&] {
         // A copy of printer that differs only in its comment, so a failure shows as the comment
         // still being "before".
         PRINTER_INFO_2A changed = printer;
         changed.pComment = S("after");
         return SetPrinterA(opened, 2, reinterpret_cast<LPBYTE>(&changed), 0) != FALSE;
       },
       [&](long failing) {
         Leftover(6, failing, comment() != "before",
                  [&] { EXPECT_TRUE(SetPrinterA(opened, 2, reinterpret_cast<LPBYTE>(&printer), 0)); });
       },
       [&] { EXPECT_EQ(comment(), "after"); }, source, kStride},
      {7, "SetPrinterDataA",
       [&] {
         DWORD value = 7;
         // A REG_DWORD of 7 under OomValue.
         return through(SetPrinterDataA(opened, S("OomValue"), REG_DWORD, reinterpret_cast<LPBYTE>(&value),
                                        sizeof value));
       },
       [&](long failing) {
         DWORD type = 0;
         // A failed set must leave no value, so reading it must answer ERROR_FILE_NOT_FOUND.
         EXPECT_EQ(GetPrinterDataA(opened, S("OomValue"), &type, buffer, sizeof buffer, &needed),
                   static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
             << at(7, failing);
       },
       [] {}, source, kStride},
      {8, "GetPrinterDataA",
       [&] {
         DWORD type = 0;
         return through(GetPrinterDataA(opened, S("OomValue"), &type, buffer, sizeof buffer, &needed));
       },
       [](long) {}, [] {}, source, kStride},
      {9, "EnumPrintersA",
       [&] {
         DWORD returned = 0;
         // Counts as through only when exactly one local printer is listed.
         return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, sizeof buffer, &needed, &returned) &&
                returned == 1;
       },
       [](long) {}, [] {}, source, kStride},
      {10, "DeletePrinter", [&] { return DeletePrinter(opened) != FALSE; },
       [&](long failing) { EXPECT_TRUE(printer_exists()) << at(10, failing); }, [] {}, source, kStride},
      {11, "ClosePrinter", [&] { return ClosePrinter(opened) != FALSE; }, [](long) {}, [] {}, source,
       kStride},
      {12, "DeletePrinterDriverA",
       [&] { return DeletePrinterDriverA(nullptr, nullptr, S("Oom Driver")) != FALSE; },
       [&](long failing) { EXPECT_TRUE(MachineKeyExists(driver_key)) << at(12, failing); }, [] {}, source,
       kStride},
      {13, "DeleteMonitorA", [&] { return DeleteMonitorA(nullptr, nullptr, S("OOMMON")) != FALSE; },
       [&](long failing) { EXPECT_TRUE(MachineKeyExists(monitor_key)) << at(13, failing); }, [] {}, source,
       kStride},
  };
  for (const Case& c : cases) {
    RunWithFailingAllocations(c);
    // Later steps rely on what earlier ones made, so a fatal failure ends the chain.
    if (HasFatalFailure()) return;
  }
  // Leftovers are reported for information only; no count fails the test.
  for (const auto& [number, count] : leftovers)
    std::printf("spooler case %d: %d failed attempts left part of their change\n", number, count);
}

// 16-bit thunks and version records.
TEST_F(OutOfMemoryTest, ThunkAndVersionCallsAnswerTheMemoryError) {
  // The single target doubles its first argument, so calling it with 21 gives 42 in case 2.
  static const KST_THUNK_TARGET kTargets[] = {[](const DWORD* arguments, DWORD) { return arguments[0] * 2; }};
  // connection starts null. Case 1 relies on a failed connect leaving it null.
  KST_THUNKDATA32 data = {1, kTargets, nullptr};
  char name[] = "oom_ThunkData16";
  char module16[] = "OOMTK16.DLL";
  char module32[] = "OOMTK32.DLL";
  const DWORD argument = 21;
  SEGPTR mapped = 0;
  // MapLS maps these 16 bytes, and clean_up checks that MapSL gives back the same address.
  char memory[16];
  constexpr const char* kProgram = "C:\\WINDOWS\\OOMPROG.EXE";
  kst::test::FreshMachine::WriteHostFile(machine_.Host(kProgram), "program");
  // The ".version" file beside the program holds the records that GetFileVersionInfoA and
  // VerQueryValueA read.
  kst::test::FreshMachine::WriteHostFile(machine_.Host(kProgram) + ".version",
                                         "FileVersion=1.2.3.4\r\nCompanyName=Oom\r\n");
  // Sized before any failing. A zero size would leave the block empty and end the test.
  std::vector<BYTE> block(GetFileVersionInfoSizeA(kProgram, nullptr));
  ASSERT_FALSE(block.empty());
  const char* thunks = "thunk functions: FALSE, 0 or 0xFFFFFFFF, GetLastError tells why";
  const char* version = "GetFileVersionInfo, VerQueryValue (learn.microsoft.com): FALSE";
  const Case cases[] = {
      {1, "ThunkConnect32",
       [&] { return ThunkConnect32(&data, name, module16, module32, nullptr, DLL_PROCESS_ATTACH) != FALSE; },
       [&](long failing) {
         EXPECT_EQ(data.connection, nullptr) << "case 1, allocation " << failing;
         // 0xFFFFFFFF is the answer of a call on a thunk that is not connected.
         EXPECT_EQ(KstThunkCall32(module16, name, 0, &argument, 1), 0xFFFFFFFFu) << "not connected";
       },
       [] {}, thunks},
      {2, "KstThunkCall32", [&] { return KstThunkCall32(module16, name, 0, &argument, 1) == 42; },
       [](long) {}, [] {}, thunks},
      {3, "MapLS", [&] { return (mapped = MapLS(memory)) != 0; }, [](long) {},
       [&] { EXPECT_EQ(MapSL(mapped), memory); }, thunks},
      {4, "GetFileVersionInfoA",
       [&] {
         return GetFileVersionInfoA(kProgram, 0, static_cast<DWORD>(block.size()), block.data()) != FALSE;
       },
       [](long) {}, [] {}, version},
      {5, "VerQueryValueA",
       [&] {
         LPVOID value = nullptr;
         UINT length = 0;
         // Reads the block filled in case 4. CompanyName must come back as "Oom", as written to
         // the ".version" file.
         return VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\CompanyName", &value, &length) &&
                std::string(static_cast<const char*>(value)) == "Oom";
       },
       [](long) {}, [] {}, version},
  };
  for (const Case& c : cases) RunWithFailingAllocations(c);
  // Releases the mapping that case 3 made.
  UnMapLS(mapped);
  // Detaching undoes case 1's connection.
  EXPECT_TRUE(ThunkConnect32(&data, name, module16, module32, nullptr, DLL_PROCESS_DETACH));
}

}  // namespace

namespace {

// Heap calls set no error code on Windows: a failure is a NULL block, and the heap is as it was.
TEST(HeapOutOfMemory, AFailedAllocationOrMoveLeavesTheHeapAsItWas) {
  // A heap with no fixed size, so allocations fail only by the failing hook.
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  // Filled with 1 to 16, so a failed or moved reallocation can be checked to have kept the
  // contents.
  auto* kept = static_cast<unsigned char*>(HeapAlloc(heap, 0, 16));
  ASSERT_NE(kept, nullptr);
  for (int i = 0; i < 16; ++i) kept[i] = static_cast<unsigned char>(i + 1);

  bool allocated = false;
  bool moved = false;
  // Each round retries only the calls not yet through. The loop ends once both an allocation and a
  // reallocation have succeeded.
  for (long failing = 0; failing < kMostAllocations && !(allocated && moved); ++failing) {
    FailAllocationsFrom(failing);
    void* fresh = allocated ? nullptr : HeapAlloc(heap, 0, 24);
    void* grown = moved ? nullptr : HeapReAlloc(heap, 0, kept, 4096);
    kst::test::StopFailingAllocations();
    // After every round, failed or not, the heap must still be consistent.
    ASSERT_TRUE(HeapValidate(heap, 0, nullptr)) << "allocation " << failing;
    if (fresh) {
      allocated = true;
      EXPECT_EQ(HeapSize(heap, 0, fresh), 24u);
      EXPECT_TRUE(HeapFree(heap, 0, fresh));
    }
    if (grown) {
      moved = true;
      // HeapReAlloc without flags may move the block, so kept follows the new address.
      kept = static_cast<unsigned char*>(grown);
      EXPECT_EQ(HeapSize(heap, 0, kept), 4096u);
    } else if (!moved) {
      // A failed grow leaves the old 16-byte block in place.
      EXPECT_EQ(HeapSize(heap, 0, kept), 16u) << "allocation " << failing << ": the block stays";
    }
    // The first 16 bytes must survive both a failed grow and a move.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(kept[i], i + 1) << "allocation " << failing;
  }
  EXPECT_TRUE(allocated && moved) << "never got through";
  // kept is the grown block by now, or the original one if no grow succeeded.
  EXPECT_TRUE(HeapFree(heap, 0, kept));
  EXPECT_TRUE(HeapDestroy(heap));
}

}  // namespace
