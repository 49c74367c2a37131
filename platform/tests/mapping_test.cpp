// File mappings: creating and opening, views and their access, file-backed mappings, and one
// mapping seen by two processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kstwin/files.h"
#include "kstwin/process.h"
#include "kstwin/sync.h"
#include "machine/machine.h"
#include "sync/sync_named.h"
#include "sync_test_support.h"
#include "test_machine.h"

namespace {

using kst::test::AwaitFile;
using kst::test::kNotChecked;
using kst::test::kSentinel;
using kst::test::SharedMemoryExists;

// Gives the byte expected at offset i: i * 7 + 3 cut to 8 bits, so offset 0 gives 3 and offset 40
// gives 283 - 256 = 27. The tests compare what the child wrote against this value, so the child
// must compute the same one.
unsigned char PatternByte(size_t i) {
  return static_cast<unsigned char>(i * 7 + 3);
}  // as kstwin_child_sync

// Each test gets its own FreshMachine as a member. It is built before the test body and destroyed
// after it. Tests use it for Root() and for Host() paths.
class MappingTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;

  // Passes INVALID_HANDLE_VALUE as the file, which backs the mapping with the paging file. The
  // high size word is always 0, so only sizes below 4 GB can be asked for here. A nullptr name
  // gives an unnamed mapping.
  static HANDLE PagingFileMapping(DWORD size, const char* name, DWORD protection = PAGE_READWRITE) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protection, 0, size, name);
  }

  // Runs kstwin_child_sync with arguments through CreateProcessA and answers its exit code.
  static DWORD RunChild(const std::string& arguments, DWORD terminate_after_marker = 0,
                        const std::string& marker = std::string()) {
    // A child that cannot be started yields 0xFFFFFFFF. No test expects that exit code, so the
    // failure shows up in its EXPECT.
    const HANDLE started = kst::test::StartChild(arguments);
    if (!started) return 0xFFFFFFFF;
    // With a marker, the parent waits for the child to create that file before ending it. This way
    // TerminateProcess only lands once the child holds what it was asked to hold. The child's exit
    // code then becomes terminate_after_marker.
    if (!marker.empty()) {
      EXPECT_TRUE(AwaitFile(marker));
      EXPECT_TRUE(TerminateProcess(started, terminate_after_marker));
    }
    return kst::test::FinishChild(started);
  }
};

// --- Creating and opening ----------------------------------------------------------------------

TEST_F(MappingTest, CreateAndOpenFollowWindowsRules) {
  // KstShared must already exist for case 7 (creating it again) and case 11 (opening it).
  HANDLE shared = PagingFileMapping(10000, "KstShared");
  // A PAGE_READONLY mapping, so case 16 can ask it for write access.
  HANDLE read_only = PagingFileMapping(4096, "KstReadOnly", PAGE_READONLY);
  // A mutex named KstMutex. Cases 9 and 14 use its name to show that mutexes and mappings share
  // one name space. Case 10 uses its handle as a handle that is not a file.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KstMutex");
  ASSERT_TRUE(shared && read_only && mutex);
  // Each entry gives a number, a label, the call to make, whether a handle is expected, the
  // expected last error (kNotChecked leaves it unchecked) and the rule it follows. In case 4 the
  // high word 1 and low word 0 ask for exactly 2^32 bytes. In case 7 the size 500 is ignored
  // because the existing object is returned.
  const kst::test::NamedObjectCase cases[] = {
      {1, "paging file, size 0", [] { return PagingFileMapping(0, "KstZero"); }, false,
       ERROR_INVALID_PARAMETER,
       "CreateFileMapping (learn.microsoft.com): with INVALID_HANDLE_VALUE a size must be given"},
      {2, "protection 0", [] { return PagingFileMapping(4096, "KstNoProtection", 0); }, false,
       ERROR_INVALID_PARAMETER, "CreateFileMapping: flProtect must be one of the page protections"},
      {3, "protection PAGE_NOACCESS", [] { return PagingFileMapping(4096, "KstNoAccess", PAGE_NOACCESS); },
       false, ERROR_INVALID_PARAMETER, "CreateFileMapping: flProtect must be one of the page protections"},
      {4, "size above 4 GB",
       [] { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 0, "KstHuge"); },
       false, ERROR_NOT_ENOUGH_MEMORY, "this layer: more than a 32-bit process can map"},
      {5, "new name", [] { return PagingFileMapping(4096, "KstNew"); }, true, ERROR_SUCCESS,
       "CreateFileMapping; the system tells a new mapping by a last error of 0"},
      {6, "new name with SEC_COMMIT",
       [] { return PagingFileMapping(4096, "KstCommit", PAGE_READWRITE | SEC_COMMIT); }, true, ERROR_SUCCESS,
       "CreateFileMapping: SEC_COMMIT is the default for paging-file mappings"},
      {7, "existing name", [] { return PagingFileMapping(500, "KstShared"); }, true, ERROR_ALREADY_EXISTS,
       "CreateFileMapping: an existing object, ERROR_ALREADY_EXISTS"},
      {8, "without a name", [] { return PagingFileMapping(4096, nullptr); }, true, ERROR_SUCCESS,
       "CreateFileMapping: NULL name, a mapping without a name"},
      {9, "name of a mutex", [] { return PagingFileMapping(4096, "KstMutex"); }, false, ERROR_INVALID_HANDLE,
       "CreateFileMapping: a mutex of the name, ERROR_INVALID_HANDLE (one name space)"},
      {10, "file handle that is not a file",
       [&] { return CreateFileMappingA(mutex, nullptr, PAGE_READONLY, 0, 0, nullptr); }, false,
       ERROR_INVALID_HANDLE, "CreateFileMapping: hFile must be a file handle"},
      {11, "OpenFileMappingA existing",
       [] { return OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "KstShared"); }, true, kNotChecked,
       "OpenFileMapping (learn.microsoft.com)"},
      {12, "OpenFileMappingA missing", [] { return OpenFileMappingA(FILE_MAP_READ, FALSE, "KstMissing"); },
       false, ERROR_FILE_NOT_FOUND, "OpenFileMapping: no object of the name, ERROR_FILE_NOT_FOUND"},
      {13, "OpenFileMappingA name in other case",
       [] { return OpenFileMappingA(FILE_MAP_READ, FALSE, "KSTSHARED"); }, false, ERROR_FILE_NOT_FOUND,
       "object names are case sensitive"},
      {14, "OpenFileMappingA name of a mutex",
       [] { return OpenFileMappingA(FILE_MAP_READ, FALSE, "KstMutex"); }, false, ERROR_INVALID_HANDLE,
       "one name space for mutexes and mappings"},
      {15, "OpenFileMappingA NULL name", [] { return OpenFileMappingA(FILE_MAP_READ, FALSE, nullptr); },
       false, ERROR_INVALID_PARAMETER, "this layer: a name is required to open"},
      {16, "OpenFileMappingA write access to a read-only mapping",
       [] { return OpenFileMappingA(FILE_MAP_WRITE, FALSE, "KstReadOnly"); }, false, ERROR_ACCESS_DENIED,
       "OpenFileMapping: the access must be allowed by the mapping's protection"},
  };
  kst::test::RunNamedObjectCases(cases);
  for (HANDLE handle : {shared, read_only, mutex}) CloseHandle(handle);
}

// --- Views -------------------------------------------------------------------------------------

TEST_F(MappingTest, MapViewOfFileChecksAccessOffsetAndSize) {
  // 200000 bytes spans the granules at 0, 65536 and 131072. Case 3 ends exactly at the end: 131072
  // + 68928 = 200000. Case 6 starts at 196608 = 3 * 65536 but runs to 200608. Case 7 starts at
  // 262144 = 4 * 65536, past the end.
  HANDLE mapping = PagingFileMapping(200000, "KstViews");
  HANDLE read_only = PagingFileMapping(4096, "KstViewsReadOnly", PAGE_READONLY);
  // A second handle to KstViews limited to FILE_MAP_READ, so case 10 can show that a view cannot
  // exceed the handle's own access.
  HANDLE opened_for_reading = OpenFileMappingA(FILE_MAP_READ, FALSE, "KstViews");
  // An unnamed mutex gives case 13 a valid handle of the wrong type.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_TRUE(mapping && read_only && opened_for_reading && mutex);
  // offset_low is the low word of the view's offset; the call below always passes 0 as the high
  // word.
  struct Case {
    int number;
    HANDLE handle;
    DWORD access;
    DWORD offset_low;
    SIZE_T bytes;
    DWORD last_error;  // kSentinel: a view is expected
    const char* source;
  };
  const Case cases[] = {
      {1, mapping, FILE_MAP_WRITE, 0, 0, kSentinel, "MapViewOfFile: 0 bytes map the whole mapping"},
      {2, mapping, FILE_MAP_ALL_ACCESS, 65536, 0, kSentinel,
       "offset a multiple of the allocation granularity"},
      {3, mapping, FILE_MAP_READ, 131072, 68928, kSentinel, "a view that ends at the mapping's end"},
      {4, mapping, FILE_MAP_COPY, 0, 100, kSentinel, "FILE_MAP_COPY: a copy-on-write view"},
      {5, mapping, FILE_MAP_WRITE, 4096, 100, ERROR_MAPPED_ALIGNMENT,
       "MapViewOfFile: the offset must be a multiple of the allocation granularity (64 KB)"},
      {6, mapping, FILE_MAP_READ, 196608, 4000, ERROR_ACCESS_DENIED, "NT: a view past the mapping's end"},
      {7, mapping, FILE_MAP_READ, 262144, 0, ERROR_ACCESS_DENIED, "NT: an offset past the mapping's end"},
      {8, read_only, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED,
       "MapViewOfFile: FILE_MAP_WRITE needs a PAGE_READWRITE mapping"},
      {9, read_only, FILE_MAP_READ, 0, 0, kSentinel, "FILE_MAP_READ on a PAGE_READONLY mapping"},
      {10, opened_for_reading, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED,
       "MapViewOfFile: the handle was opened for FILE_MAP_READ only"},
      {11, opened_for_reading, FILE_MAP_READ, 0, 0, kSentinel, "the handle's own access"},
      {12, nullptr, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE, "MapViewOfFile: not a mapping handle"},
      {13, mutex, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE, "MapViewOfFile: not a mapping handle"},
  };
  for (const Case& c : cases) {
    // The sentinel is set before every call. A successful case expects it still there afterwards,
    // so MapViewOfFile must leave the last error alone on success and overwrite it on failure.
    SetLastError(kSentinel);
    void* view = MapViewOfFile(c.handle, c.access, 0, c.offset_low, c.bytes);
    const DWORD error = GetLastError();
    // A view is expected exactly when the case's last_error is the sentinel.
    EXPECT_EQ(view != nullptr, c.last_error == kSentinel) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(error, c.last_error) << "case " << c.number << " (" << c.source << "): last error " << error
                                   << ", expected " << c.last_error;
    // Each successful view is unmapped at once, so no view outlives the handles closed after the
    // loop.
    if (view) {
      EXPECT_TRUE(UnmapViewOfFile(view)) << "case " << c.number;
    }
  }
  for (HANDLE handle : {mapping, read_only, opened_for_reading, mutex}) CloseHandle(handle);
}

// UnmapViewOfFile accepts only the exact base address that MapViewOfFile returned.
TEST_F(MappingTest, UnmapViewOfFileNeedsAViewsBaseAddress) {
  HANDLE mapping = PagingFileMapping(8192, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // A stack address, which lies in no view.
  int local = 0;
  const std::pair<const void*, const char*> cases[] = {
      {nullptr, "NULL"}, {view + 1, "inside the view"}, {&local, "memory that is not a view"}};
  int number = 0;
  for (const auto& [address, what] : cases) {
    ++number;
    SetLastError(kSentinel);
    EXPECT_FALSE(UnmapViewOfFile(address)) << "case " << number << ": " << what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS)) << "case " << number << ": " << what;
  }
  // Only the base itself succeeds. Once it is unmapped, the same address fails with the same error
  // as any address that is not a view.
  EXPECT_TRUE(UnmapViewOfFile(view));
  SetLastError(kSentinel);
  EXPECT_FALSE(UnmapViewOfFile(view)) << "a view is unmapped once";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  CloseHandle(mapping);
}

TEST_F(MappingTest, ViewsOfOneMappingShareItsBytes) {
  HANDLE mapping = PagingFileMapping(200000, "KstShareBytes");
  // The name exists, so this returns the same 200000-byte object and the requested 100 bytes are
  // ignored. That is why second[199999] is a valid byte.
  HANDLE again = PagingFileMapping(100, "KstShareBytes");  // keeps the first size
  ASSERT_TRUE(mapping && again);
  auto* whole = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  auto* second = static_cast<unsigned char*>(MapViewOfFile(again, FILE_MAP_WRITE, 0, 0, 0));
  // This view starts at 65536, so tail[5] is the same byte as whole[65541].
  auto* tail = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0));
  // A 4096-byte copy-on-write view of the start of the mapping.
  auto* copy = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 4096));
  ASSERT_TRUE(whole && second && tail && copy);
  bool all_zero = true;
  // Every one of the 200000 bytes is read through the whole view.
  for (size_t i = 0; i < 200000; ++i) all_zero = all_zero && whole[i] == 0;
  EXPECT_TRUE(all_zero) << "a new paging-file mapping is zero";
  whole[0] = 0x11;
  whole[65536 + 5] = 0x22;
  second[199999] = 0x33;
  EXPECT_EQ(second[0], 0x11) << "the second handle's view has the first size and the same bytes";
  EXPECT_EQ(tail[5], 0x22) << "a view at an offset";
  EXPECT_EQ(whole[199999], 0x33);
  EXPECT_EQ(copy[0], 0x11) << "a copy-on-write view starts with the mapping's bytes";
  // A write to the copy gives that view its own page. The mapping's byte stays 0x11.
  copy[0] = 0x44;
  EXPECT_EQ(whole[0], 0x11) << "writes to a copy-on-write view stay private";
  for (void* view : {static_cast<void*>(whole), static_cast<void*>(second), static_cast<void*>(tail),
                     static_cast<void*>(copy)}) {
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
  CloseHandle(again);
  CloseHandle(mapping);
  // Only after all four views are unmapped and both handles closed must the shared memory be gone.
  // A view still mapped would keep it.
  EXPECT_FALSE(SharedMemoryExists("KstShareBytes")) << "no handle or view is left";
}

TEST_F(MappingTest, AViewKeepsTheBytesAndTheLastHandleTakesTheName) {
  HANDLE mapping = PagingFileMapping(4096, "KstViewOutlives");
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  view[0] = 0x5A;
  // The only handle is closed while the view stays mapped. The bytes must survive, but the name
  // must not.
  CloseHandle(mapping);
  EXPECT_EQ(view[0], 0x5A) << "UnmapViewOfFile (learn.microsoft.com): views keep the mapping's memory";
  // NOTE: Windows NT removes an object's name with its last handle, also while views remain.
  SetLastError(kSentinel);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "KstViewOutlives"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(kSentinel);
  // The old name is free again, so this creates a new object with zero bytes rather than reopening
  // the old one.
  HANDLE fresh = PagingFileMapping(4096, "KstViewOutlives");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new mapping of the same name";
  auto* fresh_view = static_cast<unsigned char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(fresh_view, nullptr);
  EXPECT_EQ(fresh_view[0], 0) << "the new mapping does not share the old bytes";
  EXPECT_TRUE(UnmapViewOfFile(fresh_view));
  CloseHandle(fresh);
  // The old view still shows its own byte after the new mapping of the same name is gone.
  EXPECT_EQ(view[0], 0x5A);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // Unmapping the last view of the old mapping leaves no shared memory under the name.
  EXPECT_FALSE(SharedMemoryExists("KstViewOutlives"));
}

// --- File-backed mappings ----------------------------------------------------------------------

TEST_F(MappingTest, AFileMappingShowsAndChangesTheFile) {
  // The host-side path of C:\data.bin. It lets the test write and read the file's bytes without
  // going through the Windows API.
  const std::string host = machine_.Host("C:\\data.bin");
  kst::test::FreshMachine::WriteHostFile(host, "0123456789");
  // Both handles allow shared reading and writing so they can be open at the same time. The reader
  // has only GENERIC_READ, which cases 2 and 3 rely on.
  HANDLE reader = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  HANDLE writer = CreateFileA("C:\\data.bin", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  struct Case {
    int number;
    HANDLE file;
    DWORD protection;
    DWORD size;
    DWORD last_error;  // ERROR_SUCCESS: a mapping is expected
    const char* source;
  };
  const Case cases[] = {
      {1, reader, PAGE_READONLY, 0, ERROR_SUCCESS, "CreateFileMapping: size 0 is the file's size"},
      {2, reader, PAGE_READWRITE, 0, ERROR_ACCESS_DENIED,
       "CreateFileMapping: PAGE_READWRITE needs a file opened for reading and writing"},
      {3, reader, PAGE_READONLY, 20, ERROR_NOT_ENOUGH_MEMORY,
       "NT: a read-only mapping larger than its file (the file cannot grow)"},
      {4, writer, PAGE_READWRITE, 0, ERROR_SUCCESS, "CreateFileMapping on a read-write file"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    // Each case makes an unnamed mapping, so no case finds an object left by an earlier one.
    HANDLE got = CreateFileMappingA(c.file, nullptr, c.protection, 0, c.size, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(got != nullptr, c.last_error == ERROR_SUCCESS)
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(error, c.last_error) << "case " << c.number << " (" << c.source << "): last error " << error;
    if (got) CloseHandle(got);
  }

  // Size 0 maps the file's current 10 bytes.
  HANDLE mapping = CreateFileMappingA(writer, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  CloseHandle(writer);  // the mapping keeps the file
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 10), "0123456789");
  view[0] = 'X';
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
  // The file is read only after the view is unmapped and the mapping closed.
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(host), "X123456789") << "the view's writes reach the file";

  // The reader must be closed first. The grower opens with share mode 0, which would fail while
  // any other handle to the file is open; the writer was already closed above.
  CloseHandle(reader);
  HANDLE grower =
      CreateFileA("C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(grower, INVALID_HANDLE_VALUE);
  // Asking for 16 bytes of a 10-byte file opened for writing extends the file to 16 bytes.
  HANDLE larger = CreateFileMappingA(grower, nullptr, PAGE_READWRITE, 0, 16, nullptr);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(host).size(), 16u)
      << "CreateFileMapping: a writable mapping larger than the file grows the file";
  CloseHandle(larger);
  CloseHandle(grower);

  kst::test::FreshMachine::WriteHostFile(machine_.Host("C:\\empty.bin"), "");
  // A file of 0 bytes with size 0 asks for a mapping of nothing, which CreateFileMapping refuses.
  HANDLE empty = CreateFileA("C:\\empty.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(empty, INVALID_HANDLE_VALUE);
  SetLastError(kSentinel);
  EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(1006))
      << "CreateFileMapping: an empty file, ERROR_FILE_INVALID";
  CloseHandle(empty);
}

// --- Two processes -----------------------------------------------------------------------------

TEST_F(MappingTest, AChildWritesWhatTheParentReads) {
  // 70000 is above 65536, so the pattern crosses from the first allocation granule into the
  // second.
  constexpr size_t kSize = 70000;  // more than one allocation unit
  HANDLE mapping = PagingFileMapping(kSize, "KstCrossMapping");
  ASSERT_NE(mapping, nullptr);
  // The child is given the mapping's name and size. RunChild returns only after the child has
  // ended, so its writes are complete before the parent maps a view.
  EXPECT_EQ(RunChild("write-mapping KstCrossMapping " + std::to_string(kSize)), 0u);
  auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // kSize here means "no difference found". The loop stops at the first wrong byte, so a failure
  // reports a single offset.
  size_t first_wrong = kSize;
  for (size_t i = 0; i < kSize && first_wrong == kSize; ++i) {
    if (view[i] != PatternByte(i)) first_wrong = i;
  }
  EXPECT_EQ(first_wrong, kSize) << "the child's bytes, first difference at this offset";
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
}

TEST_F(MappingTest, AChildWritesANamedFileMapping) {
  const std::string host = machine_.Host("C:\\shared.bin");
  // 64 dots, so any byte the child does not write stays a '.' and fails the pattern check.
  kst::test::FreshMachine::WriteHostFile(host, std::string(64, '.'));
  HANDLE file = CreateFileA("C:\\shared.bin", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, "KstCrossFile");
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(RunChild("write-mapping KstCrossFile 64"), 0u);
  // The mapping and the file are closed before the host file is read.
  CloseHandle(mapping);
  CloseHandle(file);
  const std::string content = kst::test::FreshMachine::ReadHostFile(host);
  ASSERT_EQ(content.size(), 64u);
  for (size_t i = 0; i < content.size(); ++i) {
    EXPECT_EQ(static_cast<unsigned char>(content[i]), PatternByte(i)) << "offset " << i;
  }
}

TEST_F(MappingTest, TheNameGoesWithTheLastHolderHoweverItEnded) {
  struct Case {
    int number;
    const char* name;
    const char* mode;
    const char* how;
    // The first case checks right after the child exits that the shared memory is already gone.
    // The killed case is checked only after the OpenFileMappingA attempt.
    bool gone_at_once;  // removed by the child itself at its exit
  };
  const Case cases[] = {
      {1, "KstLeftOpen", "leave-mapping", "the child exits without closing its handle", true},
      {2, "KstKilledOpen", "keep-mapping", "the child is ended by TerminateProcess", false},
  };
  for (const Case& c : cases) {
    const std::string marker = machine_.Root() + "/run/held";
    // The marker is removed first. Otherwise a file left from an earlier run would end the wait
    // before this child holds its mapping.
    unlink(marker.c_str());
    const bool killed = std::string(c.mode) == "keep-mapping";
    // Only the keep-mapping child is given the run folder, in which the parent waits for the file
    // named held.
    const std::string arguments =
        std::string(c.mode) + " " + c.name + (killed ? " " + machine_.Root() + "/run" : "");
    // A killed child exits with the 7 passed to TerminateProcess. A child that leaves normally
    // exits with 0.
    EXPECT_EQ(RunChild(arguments, 7, killed ? marker : std::string()), killed ? 7u : 0u)
        << "case " << c.number;
    if (c.gone_at_once) {
      EXPECT_FALSE(SharedMemoryExists(c.name)) << "case " << c.number << ": " << c.how;
    }
    SetLastError(kSentinel);
    // However the child ended, its name must be gone. Opening the name must fail with
    // ERROR_FILE_NOT_FOUND, and no shared memory may remain.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, c.name), nullptr)
        << "case " << c.number << ": " << c.how;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
        << "case " << c.number << ": " << c.how;
    EXPECT_FALSE(SharedMemoryExists(c.name)) << "case " << c.number << ": " << c.how;
  }
}

}  // namespace
