// The printer-driver directory on Windows 95, 98, NT 4 and 2000 machines.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "cssystem.h"
#include "test_machine.h"

namespace {

using kst::MachineConfig;
using kst::SystemVersion;

MachineConfig Machine(SystemVersion version, const std::string& windows_directory = "C:\\WINDOWS") {
  MachineConfig config;
  config.version = version;
  config.windows_directory = windows_directory;
  return config;
}

TEST(SystemDriverDirectory, DirectoryOfEachSystem) {
  const struct {
    int number;
    SystemVersion version;
    const char* windows_directory;
    const char* expected;
    const char* source;
  } cases[] = {
      {1, SystemVersion::Windows95, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "9x: the system directory itself"},
      {2, SystemVersion::Windows98, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "9x: the system directory itself"},
      {3, SystemVersion::WindowsNT4, "C:\\WINNT", "C:\\WINNT\\SYSTEM32\\spool\\drivers\\w32x86\\2",
       "NT 4 (major version 4): version folder 2"},
      {4, SystemVersion::Windows2000, "C:\\WINNT", "C:\\WINNT\\SYSTEM32\\spool\\drivers\\w32x86\\3",
       "Windows 2000 (major version 5): version folder 3"},
      {5, SystemVersion::WindowsNT4, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM32\\spool\\drivers\\w32x86\\2",
       "NT 4 installed into WINDOWS"},
  };
  for (const auto& c : cases) {
    kst::test::FreshMachine machine(Machine(c.version, c.windows_directory));
    char system_directory[MAX_PATH] = {};
    const UINT system_length = GetSystemDirectoryA(system_directory, sizeof(system_directory));
    ASSERT_GT(system_length, 0u) << "case " << c.number;

    // The size to give includes the terminator; on NT it exceeds the system directory's length
    // by 24 (backslash, "spool\drivers\w32x86", "\2" or "\3", terminator).
    const unsigned short needed = CSGetPrinterDriverDirectory(nullptr);
    const bool nt = c.version == SystemVersion::WindowsNT4 || c.version == SystemVersion::Windows2000;
    EXPECT_EQ(needed, system_length + (nt ? 24u : 1u)) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(needed, std::strlen(c.expected) + 1) << "case " << c.number << " (" << c.source << ")";

    char buffer[MAX_PATH + 64];
    std::memset(buffer, 'Z', sizeof(buffer));
    const unsigned short length = CSGetPrinterDriverDirectory(buffer);
    EXPECT_EQ(length, std::strlen(c.expected)) << "case " << c.number << " (" << c.source << ")";
    EXPECT_STREQ(buffer, c.expected) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(buffer[length + 1], 'Z') << "case " << c.number << ": wrote past the terminator";
  }
}

// A buffer must be writable for the size the NULL call answers plus one byte; a smaller one is
// left alone and the answer is 0.
TEST(SystemDriverDirectory, BufferTooSmallToWriteAnswersZero) {
  const size_t page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 2 * page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* pages = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(pages + page_size, page_size, PROT_READ), 0);

  const struct {
    int number;
    SystemVersion version;
    int extra_writable;  // writable bytes beyond the NULL call's answer
    bool fills;
  } cases[] = {
      {1, SystemVersion::Windows98, 1, true},    {2, SystemVersion::Windows98, 0, false},
      {3, SystemVersion::Windows98, -5, false},  {4, SystemVersion::WindowsNT4, 1, true},
      {5, SystemVersion::WindowsNT4, 0, false},  {6, SystemVersion::Windows2000, 1, true},
      {7, SystemVersion::Windows2000, 0, false},
  };
  for (const auto& c : cases) {
    kst::test::FreshMachine machine(Machine(c.version));
    const unsigned short needed = CSGetPrinterDriverDirectory(nullptr);
    ASSERT_GT(needed, 0) << "case " << c.number;
    const size_t writable = static_cast<size_t>(needed + c.extra_writable);
    char* buffer = pages + page_size - writable;
    std::memset(pages + page_size - 256, 'W', 256);
    const unsigned short answer = CSGetPrinterDriverDirectory(buffer);
    if (c.fills) {
      EXPECT_EQ(answer, needed - 1) << "case " << c.number;
      EXPECT_EQ(std::strlen(buffer), needed - 1u) << "case " << c.number;
    } else {
      EXPECT_EQ(answer, 0) << "case " << c.number;
      EXPECT_EQ(std::string(pages + page_size - 256, 256), std::string(256, 'W'))
          << "case " << c.number << ": written although refused";
    }
  }
  EXPECT_EQ(CSGetPrinterDriverDirectory(pages + page_size), 0) << "a read-only buffer";
  munmap(mapped, 2 * page_size);
}

}  // namespace
