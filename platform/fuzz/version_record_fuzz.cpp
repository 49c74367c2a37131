// libFuzzer target for the version records beside the machine's files ("<file>.version", read by
// GetFileVersionInfoSizeA and GetFileVersionInfoA) and for VerQueryValueA over the blocks they
// give, whole and cut, and over the input's own bytes taken as a block. Every block goes into a
// heap buffer of exactly its size, so the sanitizers catch a read past it; the checks below catch
// answers that point outside the block or strings without their terminator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_machine.h"
#include "kstwin/files.h"
#include "kstwin/version.h"

namespace {

constexpr const char* kFile = "C:\\WINDOWS\\FUZZ.EXE";
std::string g_host_record;  // kFile's record on the host

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "version_record_fuzz: %s\n", what);
  std::abort();
}

void PutRecord(std::string_view bytes) {
  FILE* file = std::fopen(g_host_record.c_str(), "wb");
  Check(file != nullptr, "cannot write the record");
  if (!bytes.empty()) Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "short write");
  std::fclose(file);
}

// What a block is: one the layer built holds terminated strings, any bytes need not.
enum class Made { ByTheLayer, FromTheInput };

// Looks sub_block up in block; a value found must lie inside the block, and in a block the layer
// built a string (a value under StringFileInfo) must end in its terminator.
void Query(const std::vector<BYTE>& block, const std::string& sub_block, Made made) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), sub_block.c_str(), &value, &length)) return;
  const auto* at = static_cast<const BYTE*>(value);
  Check(at >= block.data() && at <= block.data() + block.size(), "a value outside the block");
  Check(length <= static_cast<size_t>(block.data() + block.size() - at), "a value past the block's end");
  if (sub_block.rfind("\\StringFileInfo\\", 0) == 0 &&
      std::count(sub_block.begin(), sub_block.end(), '\\') == 3)
    Check(length > 0 && at[length - 1] == '\0', "a string without its terminator");
}

// The look-ups a program makes: the fixed information, the translations, and each string the
// record's lines name, under the record's language and the default one.
void QueryAll(const std::vector<BYTE>& block, const std::vector<std::string>& keys,
              const std::string& language, Made made) {
  Query(block, "\\", made);
  Query(block, "\\VarFileInfo\\Translation", made);
  Query(block, "\\StringFileInfo", made);
  for (const std::string& key : keys) {
    Query(block, "\\StringFileInfo\\" + language + "\\" + key, made);
    Query(block, "\\StringFileInfo\\040904E4\\" + key, made);
  }
}

// The record's keys (each line's text before its '='), and the language it names last.
std::vector<std::string> KeysOf(std::string_view bytes, std::string* language) {
  std::vector<std::string> keys;
  *language = "040904E4";
  for (size_t at = 0; at < bytes.size() && keys.size() < 16;) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string key(line.substr(0, equals));
    if (key == "Language") *language = std::string(line.substr(equals + 1));
    if (key.find_first_of(std::string_view("\\/\0", 3)) == std::string::npos) keys.push_back(key);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = kst::fuzz::UseFreshMachine("version-record-fuzz");
  DWORD handle = 0;
  (void)GetFileVersionInfoSizeA(kFile, &handle);  // makes the machine
  const std::string host_file = folder + "/machine/drive_c/WINDOWS/FUZZ.EXE";
  FILE* file = std::fopen(host_file.c_str(), "wb");
  Check(file != nullptr, "cannot make the file the record stands beside");
  std::fclose(file);
  g_host_record = host_file + ".version";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string language;
  const std::vector<std::string> keys = KeysOf(bytes, &language);

  // The input as a record: its block, whole and cut.
  PutRecord(bytes);
  DWORD handle = 99;
  const DWORD block_size = GetFileVersionInfoSizeA(kFile, &handle);
  Check(handle == 0, "the handle is not 0");
  if (block_size != 0) {
    Check(block_size >= 4 && block_size <= 0xFFFF, "a block of a size no block has");
    std::vector<BYTE> block(block_size);
    Check(GetFileVersionInfoA(kFile, 0, block_size, block.data()), "the block of a known size is not given");
    Check(static_cast<DWORD>(block[0] | block[1] << 8) == block_size, "the block's length is not its size");
    void* value = nullptr;
    UINT length = 0;
    Check(VerQueryValueA(block.data(), "\\", &value, &length) && length == sizeof(VS_FIXEDFILEINFO),
          "the block has no fixed information");
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    Check(fixed.dwSignature == VS_FFI_SIGNATURE, "the fixed information lacks its signature");
    QueryAll(block, keys, language, Made::ByTheLayer);
    for (const DWORD cut : {block_size - 1, block_size / 2, DWORD{4}}) {
      if (cut < 4 || cut >= block_size) continue;
      std::vector<BYTE> part(cut);
      Check(GetFileVersionInfoA(kFile, 0, cut, part.data()), "a cut block is not given");
      QueryAll(part, keys, language, Made::ByTheLayer);
    }
  }

  // The input's bytes as a block, its length cut to what there is (a block's length is its
  // first 16 bits, which VerQueryValueA trusts as Windows does).
  if (size >= 4) {
    const size_t usable = std::min<size_t>(size, 0xFFFF);
    std::vector<BYTE> raw(data, data + usable);
    if (static_cast<size_t>(raw[0] | raw[1] << 8) > usable) {
      raw[0] = static_cast<BYTE>(usable & 0xFF);
      raw[1] = static_cast<BYTE>(usable >> 8);
    }
    QueryAll(raw, keys, language, Made::FromTheInput);
  }
  return 0;
}
