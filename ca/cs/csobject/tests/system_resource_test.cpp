// The resource wrappers on a module without the asked-for resources: every step answers its
// failure value, and a string buffer is left empty.
#include <gtest/gtest.h>

#include <windows.h>

#include "cssystem.h"
#include "test_machine.h"

namespace {

TEST(SystemResource, MissingResourcesAnswerTheirFailureValues) {
  kst::test::FreshMachine machine;
  char library[] = "KSTC9502.DLL";
  unsigned long module = 0;
  ASSERT_EQ(CSLoadLibrary(library, &module), 0);

  const unsigned long found = CSFindResource(module, MAKEINTRESOURCEA(450), MAKEINTRESOURCEA(300));
  EXPECT_EQ(found, 0ul) << "FindResourceExA: no such resource";
  EXPECT_EQ(CSSizeofResource(module, found), 0ul);
  EXPECT_EQ(CSLoadResource(module, found), 0ul);
  EXPECT_EQ(CSLockResource(0), nullptr);
  EXPECT_EQ(CSUnlockResource(0), 0);

  char buffer[16] = "untouched";
  EXPECT_EQ(CSLoadString(module, 1, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "") << "LoadStringA leaves an empty string when there is none";

  EXPECT_EQ(CSFreeLibrary(module), 0);
}

}  // namespace
