// A fresh machine whose current directory is the launcher's folder C:\Launcher (or another given
// one) while the test runs; the files of the folder are written through the machine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "test_machine.h"

namespace launcher_test {

constexpr char kFill = '\x5a';  // sentinel byte of output buffers

class LauncherFolder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_GT(GetCurrentDirectoryA(sizeof previous_, previous_), 0u);
    EnterFolder("C:\\Launcher");
  }
  void TearDown() override { SetCurrentDirectoryA(previous_); }

  // Makes folder (every level) and makes it the current directory.
  void EnterFolder(const std::string& folder) {
    for (size_t at = folder.find('\\', 3);; at = folder.find('\\', at + 1)) {
      CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
      if (at == std::string::npos) break;
    }
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    folder_ = folder;
  }

  std::string PathOf(const std::string& name) const {
    return folder_.back() == '\\' ? folder_ + name : folder_ + "\\" + name;
  }
  void WriteFile(const std::string& name, const std::string& content) {
    kst::test::FreshMachine::WriteHostFile(machine_.Host(PathOf(name)), content);
  }
  std::string ReadFile(const std::string& name) const {
    return kst::test::FreshMachine::ReadHostFile(machine_.Host(PathOf(name)));
  }
  // Writes a text value (REG_SZ) of the machine's registry; name null: the key's default value.
  void SetValue(HKEY root, const std::string& key, const char* name, const std::string& text) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
  }

  kst::test::FreshMachine machine_;
  std::string folder_;
  char previous_[MAX_PATH] = {};
};

// The text a getter (buffer, size) hands out, checked against the launcher's rule: terminated
// within size, nothing written past it; length receives the getter's answer.
template <typename Getter>
std::string HandedOut(Getter getter, int size, int& length) {
  char buffer[8192];
  std::memset(buffer, kFill, sizeof buffer);
  length = getter(buffer, size);
  for (size_t i = size > 0 ? size : 0; i < sizeof buffer; ++i) {
    if (buffer[i] != kFill) {
      ADD_FAILURE() << "byte " << i << " written past a buffer of " << size;
      break;
    }
  }
  if (size <= 0) return "<untouched>";
  if (std::memchr(buffer, '\0', size) == nullptr) {
    ADD_FAILURE() << "not terminated within " << size;
    return "";
  }
  return buffer;
}

}  // namespace launcher_test
