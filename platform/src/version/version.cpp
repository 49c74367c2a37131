// Version information from the version records beside the machine's files (kstwin/version.h).
#include "kstwin/version.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "kstwin/kernel.h"
#include "machine/names.h"
#include "machine/paths.h"

namespace {

constexpr char kRecordSuffix[] = ".version";
constexpr size_t kMostRecordBytes = 64 * 1024;

struct VersionRecord {
  DWORD file_version[2] = {0, 0};
  DWORD product_version[2] = {0, 0};
  std::string language = "040904E4";
  DWORD file_type = VFT_APP;
  std::vector<std::pair<std::string, std::string>> strings;
};

// "a.b.c.d" as the two 32-bit halves; nullopt when it is not one.
std::optional<std::pair<DWORD, DWORD>> ParseVersion(const std::string& text) {
  DWORD parts[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 4 && at <= text.size(); ++i) {
    const size_t dot = text.find('.', at);
    const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    parts[i] = static_cast<DWORD>(std::stoul(part));
    if (parts[i] > 0xFFFF) return std::nullopt;
    if (dot == std::string::npos) {
      at = text.size() + 1;
      break;
    }
    at = dot + 1;
  }
  if (at <= text.size()) return std::nullopt;  // more than four numbers
  return std::make_pair(parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]);
}

enum class Lookup { Found, NoFile, NoRecord };

// Reads the record beside the file; lines that cannot be read are skipped.
Lookup ReadRecord(LPCSTR file_name, VersionRecord* record) {
  if (!file_name || !*file_name) return Lookup::NoFile;
  const kst::HostPath file = kst::ToHostPath(file_name);
  struct stat info {};
  if (!file || ::stat(file.host.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Lookup::NoFile;
  const kst::HostPath beside = kst::ToHostPath(std::string(file_name) + kRecordSuffix);
  if (!beside || ::stat(beside.host.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<size_t>(info.st_size) > kMostRecordBytes) {
    return Lookup::NoRecord;
  }
  std::ifstream in(beside.host);
  if (!in) return Lookup::NoRecord;
  bool product_given = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    // NOTE: a key with a zero byte would end early in the block, and its value be read from the
    // key's rest.
    if (equals == std::string::npos || equals == 0 || line.find('\0') < equals) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (kst::EqualNoCase(key, "FileVersion") || kst::EqualNoCase(key, "ProductVersion")) {
      const auto version = ParseVersion(value);
      if (!version) continue;
      DWORD* target = kst::EqualNoCase(key, "FileVersion") ? record->file_version : record->product_version;
      target[0] = version->first;
      target[1] = version->second;
      if (target == record->product_version) product_given = true;
      record->strings.emplace_back(kst::EqualNoCase(key, "FileVersion") ? "FileVersion" : "ProductVersion",
                                   value);
    } else if (kst::EqualNoCase(key, "Language")) {
      if (value.size() == 8 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        record->language = value;
      }
    } else if (kst::EqualNoCase(key, "FileType")) {
      if (!value.empty() && value.size() < 4 && value.find_first_not_of("0123456789") == std::string::npos) {
        record->file_type = static_cast<DWORD>(std::stoul(value));
      }
    } else if (key.size() < 200 && value.size() < 1000) {
      record->strings.emplace_back(key, value);
    }
  }
  if (!product_given) {
    record->product_version[0] = record->file_version[0];
    record->product_version[1] = record->file_version[1];
  }
  return Lookup::Found;
}

// Writes version-block nodes: length, value length, key, value, children, 4-byte aligned.
class BlockWriter {
public:
  // Starts a node; returns its offset for End.
  size_t Begin(const std::string& key, const void* value, size_t value_bytes) {
    const size_t start = bytes_.size();
    Put16(0);
    Put16(static_cast<WORD>(value_bytes));
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    bytes_.push_back(0);
    Align();
    const auto* data = static_cast<const BYTE*>(value);
    bytes_.insert(bytes_.end(), data, data + value_bytes);
    Align();
    return start;
  }
  void End(size_t start) {
    const WORD length = static_cast<WORD>(bytes_.size() - start);
    std::memcpy(&bytes_[start], &length, 2);
  }
  std::vector<BYTE> Take() { return std::move(bytes_); }

private:
  void Put16(WORD value) {
    bytes_.push_back(static_cast<BYTE>(value & 0xFF));
    bytes_.push_back(static_cast<BYTE>(value >> 8));
  }
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<BYTE> bytes_;
};

std::vector<BYTE> BuildBlock(const VersionRecord& record) {
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileVersionMS = record.file_version[0];
  fixed.dwFileVersionLS = record.file_version[1];
  fixed.dwProductVersionMS = record.product_version[0];
  fixed.dwProductVersionLS = record.product_version[1];
  fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  fixed.dwFileOS = VOS__WINDOWS32;
  fixed.dwFileType = record.file_type;
  BlockWriter writer;
  const size_t root = writer.Begin("VS_VERSION_INFO", &fixed, sizeof fixed);
  const size_t string_info = writer.Begin("StringFileInfo", nullptr, 0);
  const size_t table = writer.Begin(record.language, nullptr, 0);
  for (const auto& [key, value] : record.strings)
    writer.End(writer.Begin(key, value.c_str(), value.size() + 1));
  writer.End(table);
  writer.End(string_info);
  const size_t var_info = writer.Begin("VarFileInfo", nullptr, 0);
  const DWORD code = std::stoul(record.language, nullptr, 16);
  const WORD translation[2] = {static_cast<WORD>(code >> 16), static_cast<WORD>(code & 0xFFFF)};
  writer.End(writer.Begin("Translation", translation, sizeof translation));
  writer.End(var_info);
  writer.End(root);
  return writer.Take();
}

std::vector<BYTE> BlockOf(LPCSTR file_name, DWORD* error) {
  VersionRecord record;
  switch (ReadRecord(file_name, &record)) {
    case Lookup::NoFile:
      *error = ERROR_FILE_NOT_FOUND;
      return {};
    case Lookup::NoRecord:
      *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
      return {};
    case Lookup::Found:
      break;
  }
  std::vector<BYTE> block = BuildBlock(record);
  if (block.size() > 0xFFFF) {  // more strings than a block holds
    *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return {};
  }
  return block;
}

WORD Read16(const BYTE* at) {
  return static_cast<WORD>(at[0] | at[1] << 8);
}

size_t Aligned(size_t offset) {
  return (offset + 3) & ~size_t{3};
}

// One node of a block, read within its limit; nullopt when the bytes do not form one.
struct Node {
  const BYTE* start;
  size_t length;        // whole node
  size_t value_offset;  // from start
  size_t value_length;
  size_t children;  // offset of the first child
  std::string key;
};

std::optional<Node> ReadNode(const BYTE* start, size_t limit) {
  if (limit < 4) return std::nullopt;
  Node node{start, Read16(start), 0, Read16(start + 2), 0, {}};
  if (node.length < 4 || node.length > limit) return std::nullopt;
  const BYTE* key_end = static_cast<const BYTE*>(std::memchr(start + 4, 0, node.length - 4));
  if (!key_end) return std::nullopt;
  node.key.assign(reinterpret_cast<const char*>(start + 4), key_end - (start + 4));
  node.value_offset = Aligned(static_cast<size_t>(key_end - start) + 1);
  if (node.value_offset + node.value_length > node.length) return std::nullopt;
  node.children = std::min(Aligned(node.value_offset + node.value_length), node.length);
  return node;
}

}  // namespace

extern "C" {

KSTWIN_API DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file_name, LPDWORD handle) {
  return kst::host::GuardedCall(DWORD{0}, [&]() -> DWORD {
    if (handle) *handle = 0;
    DWORD error = ERROR_SUCCESS;
    const std::vector<BYTE> block = BlockOf(file_name, &error);
    if (block.empty()) {
      SetLastError(error);
      return 0;
    }
    return static_cast<DWORD>(block.size());
  });
}

KSTWIN_API BOOL WINAPI GetFileVersionInfoA(LPCSTR file_name, DWORD, DWORD size, LPVOID data) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!data || size < 4) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    std::vector<BYTE> block = BlockOf(file_name, &error);
    if (block.empty()) {
      SetLastError(error);
      return FALSE;
    }
    const size_t copied = std::min<size_t>(block.size(), size);
    std::memcpy(data, block.data(), copied);
    if (copied < block.size()) {
      // The root's length is cut with the copy, so no look-up reads past the buffer.
      const WORD length = static_cast<WORD>(copied);
      std::memcpy(data, &length, 2);
    }
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* buffer, PUINT length) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!block || !sub_block || !buffer || !length) return FALSE;
    const auto* bytes = static_cast<const BYTE*>(block);
    std::optional<Node> node = ReadNode(bytes, Read16(bytes));
    if (!node) return FALSE;
    std::string path = sub_block;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    size_t at = 0;
    while (at < path.size()) {
      while (at < path.size() && path[at] == '\\') ++at;
      if (at == path.size()) break;
      const size_t end = std::min(path.find('\\', at), path.size());
      const std::string wanted = path.substr(at, end - at);
      at = end;
      std::optional<Node> found;
      for (size_t child = node->children; child < node->length;) {
        const std::optional<Node> candidate = ReadNode(node->start + child, node->length - child);
        if (!candidate) break;
        if (kst::EqualNoCase(candidate->key, wanted)) {
          found = candidate;
          break;
        }
        child = Aligned(child + candidate->length);
      }
      if (!found) return FALSE;
      node = found;
    }
    if (node->value_length == 0 && node->start != bytes) return FALSE;
    *buffer = const_cast<BYTE*>(node->start + node->value_offset);
    *length = static_cast<UINT>(node->value_length);
    return TRUE;
  });
}

}  // extern "C"
