// Library loading, entry points and freeing, with the printer-driver directory as the NT fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "csstring.h"
#include "cssystem.h"
#include "test_machine.h"

namespace {

using kst::MachineConfig;
using kst::SystemVersion;

constexpr unsigned long kUntouched = 0xDEADBEEFul;

MachineConfig Machine(SystemVersion version) {
  MachineConfig config;
  config.version = version;
  return config;
}

// This library itself, beside the test program: the application folder comes first in the
// Windows search order.
char kThisLibrary[] = "KSTC9502.DLL";

TEST(SystemLibrary, LoadBindAndFree) {
  kst::test::FreshMachine machine;
  unsigned long module = kUntouched;
  ASSERT_EQ(CSLoadLibrary(kThisLibrary, &module), 0);
  ASSERT_NE(module, kUntouched);
  ASSERT_NE(module, 0ul);

  char present[] = "CSStrlen";
  FARPROC procedure = nullptr;
  EXPECT_EQ(CSGetProcAddress(module, present, &procedure), 0);
  ASSERT_NE(procedure, nullptr);
  auto strlen_entry = reinterpret_cast<unsigned short (*)(const char*)>(reinterpret_cast<void*>(procedure));
  EXPECT_EQ(strlen_entry("four"), 4);

  char missing[] = "CSNoSuchEntry";
  procedure = reinterpret_cast<FARPROC>(kUntouched);
  EXPECT_EQ(CSGetProcAddress(module, missing, &procedure), CSSys_ErrEntryNotFound);
  EXPECT_EQ(procedure, nullptr) << "the NULL answer is stored too";

  EXPECT_EQ(CSFreeLibrary(module), 0);
  EXPECT_EQ(CSFreeLibrary(0), CSSys_ErrLibraryNotFreed);
}

TEST(SystemLibrary, MissingLibraryLeavesTheHandleAlone) {
  const struct {
    int number;
    SystemVersion version;
  } cases[] = {
      {1, SystemVersion::Windows98}, {2, SystemVersion::WindowsNT4}, {3, SystemVersion::Windows2000}};
  for (const auto& c : cases) {
    kst::test::FreshMachine machine(Machine(c.version));
    char missing[] = "NOSUCHLB.DLL";
    unsigned long module = kUntouched;
    EXPECT_EQ(CSLoadLibrary(missing, &module), CSSys_ErrLibraryNotLoaded) << "case " << c.number;
    EXPECT_EQ(module, kUntouched) << "case " << c.number;
    EXPECT_EQ(CSDrvLoadLibrary(missing, &module), CSSys_ErrLibraryNotLoaded) << "case " << c.number;
    EXPECT_EQ(module, kUntouched) << "case " << c.number;
  }
}

// On Windows NT a library that the search order does not find is looked for in the printer-driver
// directory; on 9x it is not. The library is placed in the NT layout below the system directory
// on every machine (on 9x the driver directory is the system directory, which the ordinary search
// order covers anyway).
TEST(SystemLibrary, DriverDirectoryIsTheFallbackOnNt) {
  const struct {
    int number;
    SystemVersion version;
    const char* version_folder;
    long expected;
  } cases[] = {
      {1, SystemVersion::Windows98, "2", CSSys_ErrLibraryNotLoaded},
      {2, SystemVersion::WindowsNT4, "2", 0},
      {3, SystemVersion::Windows2000, "3", 0},
  };
  const std::string library_file = kst::test::ProgramFolder() + "/KSTC9502.so";
  ASSERT_TRUE(std::filesystem::exists(library_file));
  for (const auto& c : cases) {
    kst::test::FreshMachine machine(Machine(c.version));
    char system_directory[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system_directory, sizeof(system_directory)), 0u) << "case " << c.number;
    const std::string directory =
        std::string(system_directory) + "\\spool\\drivers\\w32x86\\" + c.version_folder;
    const std::string host_directory = machine.Host(directory);
    std::filesystem::create_directories(host_directory);
    std::filesystem::copy_file(library_file, host_directory + "/KSTDRVT.so");

    char name[] = "KSTDRVT.DLL";
    unsigned long module = kUntouched;
    EXPECT_EQ(CSDrvLoadLibrary(name, &module), c.expected) << "case " << c.number << " in " << directory;
    if (c.expected == 0) {
      EXPECT_NE(module, kUntouched) << "case " << c.number;
      char entry[] = "CSStrcmp";
      FARPROC procedure = nullptr;
      EXPECT_EQ(CSGetProcAddress(module, entry, &procedure), 0) << "case " << c.number;
      EXPECT_EQ(CSFreeLibrary(module), 0) << "case " << c.number;
    } else {
      EXPECT_EQ(module, kUntouched) << "case " << c.number;
    }
  }
}

}  // namespace

// These tests load the library a second time under another module name, as Windows allows; the
// sanitizer would take its exported variables for one definition made twice.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:detect_odr_violation=0";
}
