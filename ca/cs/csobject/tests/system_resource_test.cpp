// The resource wrappers on this program's own resources (system_resource_test.rc) and on a module
// without resources (this library itself): finding, sizing, loading, locking and freeing binary
// resources, and loading strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "cssystem.h"
#include "test_machine.h"

namespace {

// The bytes of resource 450 of type 300 and of COLOURS of type TABLES in system_resource_test.rc.
const std::string kTable450("\x01\x02\x03\x04\x34\x12\xef\xbe\xad\xde", 10);
const std::string kColours("\xff\x00\x80", 3);

class SystemResource : public ::testing::Test {
protected:
  void SetUp() override {
    program_ = reinterpret_cast<unsigned long>(GetModuleHandleA(nullptr));
    char library[] = "KSTC9502.DLL";
    ASSERT_EQ(CSLoadLibrary(library, &library_), 0);
  }
  void TearDown() override { EXPECT_EQ(CSFreeLibrary(library_), 0); }

  kst::test::FreshMachine machine_;
  unsigned long program_ = 0;
  unsigned long library_ = 0;
};

TEST_F(SystemResource, FindSizeLoadLockAndFree) {
  const struct {
    int number;
    unsigned long module;
    const char* name;
    const char* type;
    const std::string* bytes;  // NULL: not found
    const char* source;
  } cases[] = {
      {1, program_, MAKEINTRESOURCEA(450), MAKEINTRESOURCEA(300), &kTable450, "integer name and type"},
      {2, program_, "COLOURS", "TABLES", &kColours, "a name and a type of their own"},
      {3, 0, MAKEINTRESOURCEA(450), MAKEINTRESOURCEA(300), &kTable450,
       "FindResourceEx doc: module 0 is the program"},
      {4, program_, MAKEINTRESOURCEA(300), MAKEINTRESOURCEA(450), nullptr,
       "name and type swapped: FindResourceExA takes the type first"},
      {5, program_, MAKEINTRESOURCEA(451), MAKEINTRESOURCEA(300), nullptr, "no such name"},
      {6, library_, MAKEINTRESOURCEA(450), MAKEINTRESOURCEA(300), nullptr, "a module without resources"},
  };
  for (const auto& c : cases) {
    const unsigned long found = CSFindResource(c.module, c.name, c.type);
    if (c.bytes == nullptr) {
      EXPECT_EQ(found, 0ul) << "case " << c.number << " (" << c.source << ")";
      EXPECT_EQ(CSSizeofResource(c.module, found), 0ul) << "case " << c.number;
      EXPECT_EQ(CSLoadResource(c.module, found), 0ul) << "case " << c.number;
      continue;
    }
    ASSERT_NE(found, 0ul) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(CSSizeofResource(c.module, found), c.bytes->size()) << "case " << c.number;
    const unsigned long loaded = CSLoadResource(c.module, found);
    ASSERT_NE(loaded, 0ul) << "case " << c.number;
    const unsigned char* data = CSLockResource(loaded);
    ASSERT_NE(data, nullptr) << "case " << c.number;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), c.bytes->size()), *c.bytes)
        << "case " << c.number;
    EXPECT_EQ(CSUnlockResource(loaded), 0) << "case " << c.number;
    EXPECT_EQ(CSFreeResource(loaded), 0) << "case " << c.number << ": FreeResource doc: FALSE on success";
  }
  EXPECT_EQ(CSLockResource(0), nullptr) << "LockResource of no loaded resource";
  EXPECT_EQ(CSUnlockResource(0), 0);
}

TEST_F(SystemResource, LoadString) {
  const struct {
    int number;
    unsigned long module;
    unsigned long id;
    unsigned short buffer_size;
    const char* expected;  // the buffer's text afterwards; its length is the answer
    const char* source;
  } cases[] = {
      {1, program_, 1, 16, "Drucker", "LoadString doc: the characters copied"},
      {2, program_, 1, 8, "Drucker", "exact fit: seven characters and the terminator"},
      {3, program_, 1, 7, "Drucke", "one short: cut to size - 1 and terminated"},
      {4, program_, 1, 2, "D", "LoadString doc: cut and terminated"},
      {5, program_, 2, 16, "Gr\374\337e", "converted to code page 1252 (0xFC, 0xDF)"},
      {6, program_, 3, 16, "", "no such string"},
      {7, library_, 1, 16, "", "a module without resources"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, 'Z', sizeof(buffer));
    const size_t length = std::strlen(c.expected);
    EXPECT_EQ(CSLoadString(c.module, c.id, buffer, c.buffer_size), length)
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(std::string(buffer, length + 1), std::string(c.expected, length + 1))
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(buffer[length + 1], 'Z') << "case " << c.number << ": written past the terminator";
  }
}

}  // namespace
