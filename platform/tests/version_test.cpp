// Version information: GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA over the
// version records beside the machine's files; and the thread's locale.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kstwin/files.h"
#include "kstwin/kernel.h"
#include "kstwin/version.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

constexpr char kProgram[] = "C:\\Programme\\Internet Explorer\\IEXPLORE.EXE";

class VersionInfo : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(machine_.Host("C:\\Programme\\Internet Explorer"));
    FreshMachine::WriteHostFile(machine_.Host(kProgram), "program");
  }

  void Record(const std::string& text) {
    FreshMachine::WriteHostFile(machine_.Host("C:\\Programme\\Internet Explorer") + "/IEXPLORE.EXE.version",
                                text);
  }

  std::vector<BYTE> Block(const char* file = kProgram) {
    DWORD handle = 99;
    const DWORD size = GetFileVersionInfoSizeA(file, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size) {
      EXPECT_TRUE(GetFileVersionInfoA(file, 0, size, block.data()));
    }
    return block;
  }

  FreshMachine machine_;
};

TEST_F(VersionInfo, TheFixedInformationCarriesTheRecordsVersions) {
  Record("FileVersion=5.0.2920.1\r\nProductVersion=5.50.4134.600\r\nCompanyName=Browser Werke\r\n");
  std::vector<BYTE> block = Block("c:\\programme\\internet explorer\\iexplore.exe");
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00050000u);
  EXPECT_EQ(fixed.dwFileVersionLS, (2920u << 16) | 1u);
  EXPECT_EQ(fixed.dwProductVersionMS, (5u << 16) | 50u);
  EXPECT_EQ(fixed.dwProductVersionLS, (4134u << 16) | 600u);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\CompanyName", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "Browser Werke");
  EXPECT_EQ(length, sizeof "Browser Werke");
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  WORD translation[2];
  std::memcpy(translation, value, sizeof translation);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04E4);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductName", &value, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\Nothing", &value, &length));
}

TEST_F(VersionInfo, MissingFilesRecordsAndPartsOfARecord) {
  DWORD handle = 0;
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\Programme\\Nichts.exe", &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileVersionInfoSizeA(kProgram, &handle), 0u) << "no record beside the program";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

  // Product version from the file version; numbers that are not a version are skipped.
  const struct {
    int number;
    const char* record;
    DWORD product_ms;
    DWORD product_ls;
  } cases[] = {
      {1, "FileVersion=4.72\n", 0x00040048, 0},
      {2, "FileVersion=3.0.0.1\nProductVersion=70000.1\n", 0x00030000, 1},
      {3, "FileVersion=3.0.0.1\nProductVersion=1.2.3.4.5\n", 0x00030000, 1},
      {4, "ProductVersion=6.0.2600.0\n", 0x00060000, 2600u << 16},
      {5, "garbage\n=1\n", 0, 0},
  };
  for (const auto& c : cases) {
    Record(c.record);
    std::vector<BYTE> block = Block();
    ASSERT_FALSE(block.empty()) << "case " << c.number;
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length)) << "case " << c.number;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwProductVersionMS, c.product_ms) << "case " << c.number;
    EXPECT_EQ(fixed.dwProductVersionLS, c.product_ls) << "case " << c.number;
  }

  // A key with a zero byte is skipped: it would end early in the block and give a value taken
  // from its own rest.
  const std::string zero_key("Compa\0ny=x\nCompanyName=Firma\n", 29);
  Record(zero_key);
  std::vector<BYTE> block = Block();
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\Compa", &value, &length));
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\CompanyName", &value, &length));
  EXPECT_EQ(std::string(static_cast<const char*>(value), length), std::string("Firma", 6));
}

// A buffer smaller than the block gets its beginning, and look-ups stay within it.
TEST_F(VersionInfo, ACutBlockIsReadOnlyWithinItself) {
  Record("FileVersion=1.2.3.4\nComments=" + std::string(300, 'x') + "\n");
  const std::vector<BYTE> whole = Block();
  ASSERT_GT(whole.size(), 200u);
  const DWORD sizes[] = {4, 60, 100, 200, static_cast<DWORD>(whole.size() - 1)};
  for (DWORD size : sizes) {
    std::vector<BYTE> cut(size);
    ASSERT_TRUE(GetFileVersionInfoA(kProgram, 0, size, cut.data())) << size;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(cut.data(), "\\StringFileInfo\\040904E4\\Comments", &value, &length)) {
      EXPECT_LE(static_cast<BYTE*>(value) + length, cut.data() + cut.size()) << size;
    }
    if (VerQueryValueA(cut.data(), "\\", &value, &length)) {
      EXPECT_LE(static_cast<BYTE*>(value) + length, cut.data() + cut.size()) << size;
    }
  }
}

TEST(ThreadLocale, IsTheUsersUntilTheThreadSetsOne) {
  FreshMachine machine;
  EXPECT_EQ(GetThreadLocale(), GetUserDefaultLCID());
  EXPECT_TRUE(SetThreadLocale(MAKELCID(0x040C, SORT_DEFAULT)));
  EXPECT_EQ(GetThreadLocale(), 0x040Cu);
  SetLastError(0);
  EXPECT_FALSE(SetThreadLocale(MAKELCID(0x0400, SORT_DEFAULT))) << "a neutral language";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetThreadLocale(), 0x040Cu);
}

}  // namespace
