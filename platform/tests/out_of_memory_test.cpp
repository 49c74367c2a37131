// Running out of memory inside the layer: a function answers its failure with the memory error
// (no C++ exception reaches the caller) and leaves nothing changed. Each case fails the first,
// second, third, ... allocation of the calling thread in turn, until the call gets through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "failing_allocation.h"
#include "kstwin/dialogs.h"
#include "kstwin/handles.h"
#include "kstwin/kernel.h"
#include "kstwin/library.h"
#include "kstwin/process.h"
#include "kstwin/profile.h"
#include "kstwin/spooler.h"
#include "kstwin/sync.h"
#include "kstwin/version.h"
#include "machine/paths.h"
#include "process/process_internal.h"
#include "sync_test_support.h"
#include "test_machine.h"

namespace {

using kst::test::kSentinel;
using kst::test::SharedMemoryExists;

constexpr long kMostAllocations = 5000;  // a call that needs more is broken

// The calling thread's allocations fail from the given one on, until StopFailingAllocations.
void FailAllocationsFrom(long failing) {
  kst::test::FailAllocationAfter(failing, kst::test::AllocationsOf::CallingThread,
                                 kst::test::AfterTheFailure::FailToo);
}

class OutOfMemoryTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;

  std::string Journal() const {
    return kst::test::FreshMachine::ReadHostFile(machine_.Root() + "/journal.jsonl");
  }
};

// A call that may fail for want of memory: it answers whether it got through; after a failure,
// unchanged checks that nothing is left of the attempt.
struct Case {
  int number;
  const char* call;
  std::function<bool()> run;
  std::function<void(long failed_allocation)> unchanged;
  std::function<void()> clean_up;  // after the call got through
  const char* source;
};

void RunWithFailingAllocations(const Case& c) {
  for (long failing = 0; failing < kMostAllocations; ++failing) {
    SetLastError(kSentinel);
    FailAllocationsFrom(failing);
    const bool through = c.run();
    kst::test::StopFailingAllocations();
    const DWORD error = GetLastError();
    if (through) {
      SCOPED_TRACE("case " + std::to_string(c.number));
      c.clean_up();
      return;
    }
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY))
        << "case " << c.number << " (" << c.call << "; " << c.source << "), allocation " << failing
        << " failed: last error " << error;
    c.unchanged(failing);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ADD_FAILURE() << "case " << c.number << " (" << c.call << "): never got through";
}

TEST_F(OutOfMemoryTest, FailedCallsAnswerTheMemoryErrorAndLeaveNothingBehind) {
  HANDLE mutex = nullptr;
  HANDLE mapping = nullptr;
  HMODULE module = nullptr;
  HANDLE free_mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(free_mutex, nullptr);
  PROCESS_INFORMATION started{};
  // The calls under test allocate nothing of their own: what they are given is made here.
  std::string line =
      kst::QuoteWindowsArgument(kst::ToWindowsPath(kst::test::ProgramFolder() + "/kstwin_child_sync"));
  const char* memory =
      "CreateMutex, CreateFileMapping, CreateProcess (learn.microsoft.com): NULL or FALSE, "
      "GetLastError ERROR_NOT_ENOUGH_MEMORY";
  const Case cases[] = {
      {1, "CreateMutexA named",
       [&] { return (mutex = CreateMutexA(nullptr, TRUE, "KstOomMutex")) != nullptr; },
       [&](long failing) {
         EXPECT_FALSE(SharedMemoryExists("KstOomMutex")) << "case 1, allocation " << failing;
       },
       [&] {
         EXPECT_TRUE(ReleaseMutex(mutex)) << "owned from the start";
         CloseHandle(mutex);
       },
       memory},
      {2, "CreateFileMappingA named",
       [&] {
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
         return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started) != FALSE;
       },
       [&](long failing) {
         EXPECT_EQ(Journal().find("process-start"), std::string::npos)
             << "case 3, allocation " << failing << ": nothing was started";
       },
       [&] { EXPECT_EQ(kst::test::FinishChild(started), 2u) << "the helper ends at once without arguments"; },
       memory},
      {4, "WaitForSingleObject on a free mutex",
       [&] { return WaitForSingleObject(free_mutex, 0) == WAIT_OBJECT_0; },
       [&](long failing) {
         std::thread([&] {
           EXPECT_EQ(WaitForSingleObject(free_mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0))
               << "case 4, allocation " << failing << ": the failed wait did not take the mutex";
           EXPECT_TRUE(ReleaseMutex(free_mutex));
         }).join();
       },
       [&] {
         EXPECT_TRUE(ReleaseMutex(free_mutex));
         SetLastError(kSentinel);
         EXPECT_FALSE(ReleaseMutex(free_mutex)) << "owned once";
       },
       "WaitForSingleObject: WAIT_FAILED, GetLastError tells why"},
      {5, "LoadLibraryA", [&] { return (module = LoadLibraryA("TESTMOD1.DLL")) != nullptr; },
       [&](long failing) {
         EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr)
             << "case 5, allocation " << failing << ": not loaded";
       },
       [&] { EXPECT_TRUE(FreeLibrary(module)); },
       "LoadLibrary (learn.microsoft.com): NULL, GetLastError tells why"},
  };
  for (const Case& c : cases) RunWithFailingAllocations(c);
  CloseHandle(free_mutex);
}

// Settings, pointer checks, the spooler, thunks, version records and sounds: the calls that read
// answer the memory error, the calls that write leave the file as it was.
TEST_F(OutOfMemoryTest, SettingsSpoolerAndProbesAnswerTheMemoryError) {
  constexpr const char* kIni = "C:\\WINDOWS\\OOM.INI";
  const std::string ini_host = machine_.Host(kIni);
  const std::string ini_text = "[Section]\r\nkey=value\r\nnumber=42\r\n";
  kst::test::FreshMachine::WriteHostFile(ini_host, ini_text);
  const auto ini_unchanged = [&](int number) {
    return [&, number](long failing) {
      EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(ini_host), ini_text)
          << "case " << number << ", allocation " << failing;
    };
  };
  const auto nothing = [](long) {};
  const auto restore_ini = [&] { kst::test::FreshMachine::WriteHostFile(ini_host, ini_text); };
  char buffer[4096];
  DWORD needed = 0;
  DWORD returned = 0;
  static const char kReadable[] = "readable";
  const char* ini =
      "GetPrivateProfileString, WritePrivateProfileString (learn.microsoft.com): 0 or FALSE, "
      "GetLastError tells why";
  const char* spooler = "EnumPrinters, EnumPorts, GetPrinterDriverDirectory: FALSE, GetLastError tells why";
  const char* probe = "IsBadReadPtr: allocates nothing, so memory never runs out for it";
  const Case cases[] = {
      {1, "GetPrivateProfileStringA",
       [&] {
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
         DWORD handle = 1;
         return GetFileVersionInfoSizeA("C:\\WINDOWS\\NOSUCH.DLL", &handle) == 0 &&
                GetLastError() == ERROR_FILE_NOT_FOUND;
       },
       nothing, [] {}, "GetFileVersionInfoSize: 0, GetLastError tells why"},
  };
  for (const Case& c : cases) RunWithFailingAllocations(c);
}

}  // namespace

namespace {

// Heap calls set no error code on Windows: a failure is a NULL block, and the heap is as it was.
TEST(HeapOutOfMemory, AFailedAllocationOrMoveLeavesTheHeapAsItWas) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  auto* kept = static_cast<unsigned char*>(HeapAlloc(heap, 0, 16));
  ASSERT_NE(kept, nullptr);
  for (int i = 0; i < 16; ++i) kept[i] = static_cast<unsigned char>(i + 1);

  bool allocated = false;
  bool moved = false;
  for (long failing = 0; failing < kMostAllocations && !(allocated && moved); ++failing) {
    FailAllocationsFrom(failing);
    void* fresh = allocated ? nullptr : HeapAlloc(heap, 0, 24);
    void* grown = moved ? nullptr : HeapReAlloc(heap, 0, kept, 4096);
    kst::test::StopFailingAllocations();
    ASSERT_TRUE(HeapValidate(heap, 0, nullptr)) << "allocation " << failing;
    if (fresh) {
      allocated = true;
      EXPECT_EQ(HeapSize(heap, 0, fresh), 24u);
      EXPECT_TRUE(HeapFree(heap, 0, fresh));
    }
    if (grown) {
      moved = true;
      kept = static_cast<unsigned char*>(grown);
      EXPECT_EQ(HeapSize(heap, 0, kept), 4096u);
    } else if (!moved) {
      EXPECT_EQ(HeapSize(heap, 0, kept), 16u) << "allocation " << failing << ": the block stays";
    }
    for (int i = 0; i < 16; ++i) ASSERT_EQ(kept[i], i + 1) << "allocation " << failing;
  }
  EXPECT_TRUE(allocated && moved) << "never got through";
  EXPECT_TRUE(HeapFree(heap, 0, kept));
  EXPECT_TRUE(HeapDestroy(heap));
}

}  // namespace
