// libFuzzer target for the profile (INI file) reader and writer. The input is an INI file's
// bytes; its last line (after the last line feed) also names a section, key and value to write,
// split at '\0'. Every list, section and value read goes into a buffer of exactly the size it
// claims, and each write is read back: the sanitizers catch overruns, the checks below catch
// writes that are lost or land elsewhere.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_machine.h"
#include "kstwin/profile.h"

namespace {

constexpr const char* kFile = "C:\\WINDOWS\\FUZZ.INI";
std::string g_host_file;  // kFile on the host

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "profile_fuzz: %s\n", what);
  std::abort();
}

void PutFile(std::string_view bytes) {
  FILE* file = std::fopen(g_host_file.c_str(), "wb");
  Check(file != nullptr, "cannot write the input file");
  if (!bytes.empty()) Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "short write");
  std::fclose(file);
}

// A double-zero-terminated list split into its strings.
std::vector<std::string> SplitList(const std::vector<char>& buffer, DWORD length) {
  std::vector<std::string> items;
  for (DWORD at = 0; at < length && buffer[at] != '\0';) {
    const std::string item(&buffer[at]);
    at += static_cast<DWORD>(item.size()) + 1;
    items.push_back(item);
  }
  return items;
}

// A list read whole: grows the buffer until the answer fits, each try with a heap buffer of
// exactly the size passed.
template <typename Read>
std::vector<std::string> ReadList(Read read) {
  for (DWORD size = 16;; size *= 4) {
    std::vector<char> buffer(size);
    const DWORD length = read(buffer.data(), size);
    Check(length <= size, "list longer than its buffer");
    if (size >= 2 && length == size - 2) continue;  // cut: try a bigger buffer
    Check(length == 0 || buffer[length] == '\0', "list without its terminator");
    return SplitList(buffer, length);
  }
}

std::string ReadValue(const char* section, const char* key, DWORD size) {
  std::vector<char> buffer(size);
  const DWORD length = GetPrivateProfileStringA(section, key, "dflt", buffer.data(), size, kFile);
  Check(size == 0 ? length == 0 : length < size, "value longer than its buffer");
  if (size == 0) return {};
  Check(buffer[length] == '\0', "value without its terminator");
  return std::string(buffer.data(), length);
}

// True when a name written through the profile functions must read back under itself: no
// character that the file's syntax gives a meaning, no blank at its ends.
bool PlainName(const std::string& name, bool is_key) {
  if (name.find_first_of(is_key ? "[]=;\r\n" : "[]\r\n") != std::string::npos) return false;
  if (!name.empty() &&
      (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t')) {
    return false;
  }
  return true;
}

void WriteAndReadBack(const std::string& section, const std::string& key, const std::string& value) {
  const BOOL written = WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), kFile);
  const bool plain_value = value.find_first_of("\r\n\"' \t") == std::string::npos;
  if (!written || !PlainName(section, false) || !PlainName(key, true) || !plain_value) return;
  Check(ReadValue(section.c_str(), key.c_str(), static_cast<DWORD>(value.size()) + 1) == value,
        "a written value did not read back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = kst::fuzz::UseFreshMachine("profile-fuzz");
  g_host_file = folder + "/machine/drive_c/WINDOWS/FUZZ.INI";
  char probe[4];
  GetPrivateProfileStringA("s", "k", "", probe, sizeof probe, kFile);  // makes the machine
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PutFile(bytes);

  // Every read, into exact buffers and cut ones.
  const std::vector<std::string> sections = ReadList(
      [](char* buffer, DWORD length) { return GetPrivateProfileSectionNamesA(buffer, length, kFile); });
  const std::vector<std::string> also = ReadList([](char* buffer, DWORD length) {
    return GetPrivateProfileStringA(nullptr, nullptr, "", buffer, length, kFile);
  });
  Check(sections == also, "two forms of the section list differ");
  size_t visited = 0;
  for (const std::string& section : sections) {
    if (++visited > 4) break;
    ReadList([&](char* buffer, DWORD length) {
      return GetPrivateProfileSectionA(section.c_str(), buffer, length, kFile);
    });
    const std::vector<std::string> keys = ReadList([&](char* buffer, DWORD length) {
      return GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, length, kFile);
    });
    size_t keys_visited = 0;
    for (const std::string& key : keys) {
      if (++keys_visited > 4) break;
      const std::string whole = ReadValue(section.c_str(), key.c_str(), 256);
      for (DWORD cut : {0u, 1u, 2u}) {
        const std::string part = ReadValue(section.c_str(), key.c_str(), cut);
        Check(whole.compare(0, part.size(), part) == 0, "a cut value is not the start of the whole one");
      }
      (void)GetPrivateProfileIntA(section.c_str(), key.c_str(), 7, kFile);
    }
  }

  // Writes: into the file's own first section and key, then under the names the input's last
  // line gives; deletions must leave nothing to read.
  if (!sections.empty()) {
    const std::string& section = sections.front();
    const std::vector<std::string> keys = ReadList([&](char* buffer, DWORD length) {
      return GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, length, kFile);
    });
    const std::string key = keys.empty() ? "new" : keys.front();
    WriteAndReadBack(section, key, "written");
    if (WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, kFile) &&
        PlainName(section, false) && PlainName(key, true)) {
      Check(ReadValue(section.c_str(), key.c_str(), 16) == "dflt", "a deleted key still reads");
    }
    std::string list = "a=1";
    list += '\0';
    list += "b=2";
    list += '\0';
    list += '\0';
    if (WritePrivateProfileSectionA(section.c_str(), list.data(), kFile) && PlainName(section, false)) {
      Check(ReadValue(section.c_str(), "b", 16) == "2", "a section written did not read back");
    }
    if (WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, kFile) && PlainName(section, false)) {
      Check(ReadValue(section.c_str(), "a", 16) == "dflt", "a deleted section still reads");
    }
  }
  const size_t last_line = bytes.rfind('\n');
  const std::string tail(last_line == std::string_view::npos ? bytes : bytes.substr(last_line + 1));
  const std::vector<std::string> names = SplitList(
      std::vector<char>(tail.c_str(), tail.c_str() + tail.size() + 1), static_cast<DWORD>(tail.size()));
  if (names.size() >= 3) WriteAndReadBack(names[0], names[1], names[2]);
  return 0;
}
