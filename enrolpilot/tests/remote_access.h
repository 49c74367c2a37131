// The machine's remote-access library and phone book, for the launcher's tests that dial.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "ras/phonebook.h"
#include "test_machine.h"

namespace launcher_test {

// Puts rasapi32.dll into the machine's SYSTEM folder and writes its phone book with entries.
inline void InstallRemoteAccess(const kst::test::FreshMachine& machine,
                                const std::vector<kst::ras::PhonebookEntry>& entries) {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  std::filesystem::create_directories(machine.Host(system));
  // Once only: the library stays loaded, and a mapped library must not be overwritten.
  std::filesystem::copy_file(std::string(KST_SYSTEM_MODULES_DIR) + "/rasapi32.so",
                             machine.Host(std::string(system) + "\\rasapi32.dll"),
                             std::filesystem::copy_options::skip_existing);
  ASSERT_EQ(kst::ras::WritePhonebook(machine.Root(), entries), "");
}

}  // namespace launcher_test
