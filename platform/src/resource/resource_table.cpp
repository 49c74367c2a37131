// A module's compiled resource table: reading it, finding an entry by type, name and language,
// and the language Windows picks when the caller asks for none.
#include <cctype>
#include <cstring>

#include "kstwin/resource.h"
#include "library/library_shared.h"
#include "machine/machine.h"
#include "resource/resource_internal.h"

namespace kst {

namespace {

// Layout written by kstrc (tools/kstrc/README.md): a header, fixed-size entries, upper-case names
// and the data, all little-endian with offsets from the table's start.
constexpr char kResourceMagic[8] = {'K', 'S', 'T', 'R', 'S', 'R', 'C', '1'};
constexpr size_t kHeaderSize = 24;
constexpr size_t kEntrySize = 20;
constexpr uint32_t kNameFlag = 0x80000000u;

struct Entry {
  const unsigned char* at;  // the entry in the table: the HRSRC
  uint32_t type;
  uint32_t name;
  LANGID language;
  uint32_t data_offset;
  uint32_t data_size;
};

class ResourceTable {
public:
  // Checks the table whole; nullopt when it is not a sound table.
  static std::optional<ResourceTable> Open(const TableBytes& bytes) {
    if (bytes.data == nullptr || bytes.size < kHeaderSize) return std::nullopt;
    if (std::memcmp(bytes.data, kResourceMagic, sizeof kResourceMagic) != 0) return std::nullopt;
    ResourceTable table;
    table.data_ = bytes.data;
    table.size_ = ReadU32(bytes.data + 8);
    const uint32_t count = ReadU32(bytes.data + 12);
    table.first_ = ReadU32(bytes.data + 16);
    if (table.size_ > bytes.size || table.first_ > table.size_ ||
        count > (table.size_ - table.first_) / kEntrySize) {
      return std::nullopt;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* at = bytes.data + table.first_ + i * kEntrySize;
      Entry entry{at, ReadU32(at), ReadU32(at + 4), ReadU16(at + 8), ReadU32(at + 12), ReadU32(at + 16)};
      if (entry.data_offset > table.size_ || entry.data_size > table.size_ - entry.data_offset)
        return std::nullopt;
      if (!table.KeyIsSound(entry.type) || !table.KeyIsSound(entry.name)) return std::nullopt;
      table.entries_.push_back(entry);
    }
    return table;
  }

  const std::vector<Entry>& Entries() const { return entries_; }

  bool Matches(uint32_t stored, const ResourceKey& key) const {
    if (key.is_id) return stored == key.id;
    if ((stored & kNameFlag) == 0) return false;
    return key.name == reinterpret_cast<const char*>(data_ + (stored & ~kNameFlag));
  }

  const unsigned char* Data(const Entry& entry) const { return data_ + entry.data_offset; }

private:
  bool KeyIsSound(uint32_t key) const {
    if ((key & kNameFlag) == 0) return key <= 0xFFFF;
    const uint32_t offset = key & ~kNameFlag;
    return offset < size_ && std::memchr(data_ + offset, '\0', size_ - offset) != nullptr;
  }

  const unsigned char* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t first_ = 0;
  std::vector<Entry> entries_;
};

// The checked resource table of module (in); nullopt with *error set when it has none.
std::optional<ResourceTable> OpenModuleTable(HMODULE module, DWORD* error) {
  const auto bytes = ModuleResourceTable(module, error);
  if (!bytes) return std::nullopt;
  auto table = ResourceTable::Open(*bytes);
  if (!table) *error = ERROR_RESOURCE_DATA_NOT_FOUND;
  return table;
}

// The languages tried, in order, when the caller asks for the neutral language: the system's
// language ahead of English and of whatever else the module has. The order differs between string
// tables and other resources and between 9x and NT (Microsoft Knowledge Base Q169483, "Resource
// Language Loading Order").
std::vector<LANGID> PreferredLanguages(bool string_table) {
  const MachineConfig& config = Machine::Current().Config();
  const LANGID system = config.language;
  const LANGID neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  const LANGID neutral_default = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
  const LANGID neutral_system = MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT);
  const LANGID english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
  if (IsNtFamily(config.version)) {
    if (string_table) return {neutral, system, english_us, english, neutral_default, neutral_system};
    return {neutral, system, english_us, neutral_default};
  }
  if (string_table) return {neutral, neutral_default, neutral_system, system, english_us, english};
  const LANGID system_primary = MAKELANGID(PRIMARYLANGID(system), SUBLANG_NEUTRAL);
  return {neutral, system, system_primary, english_us, english};
}

}  // namespace

ResourceKey ResourceKeyFrom(LPCSTR argument) {
  ResourceKey key;
  if (IS_INTRESOURCE(argument)) {
    key.id = LOWORD(reinterpret_cast<ULONG_PTR>(argument));
    return key;
  }
  const std::string_view text(argument);
  // "#258" stands for the integer id 258 (documented for FindResource).
  if (text.size() >= 2 && text.size() <= 6 && text[0] == '#') {
    uint32_t value = 0;
    bool digits = true;
    for (char c : text.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) digits = false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (digits && value <= 0xFFFF) {
      key.id = static_cast<WORD>(value);
      return key;
    }
  }
  key.is_id = false;
  key.name.reserve(text.size());
  for (char c : text) key.name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return key;
}

ResourceLookup FindResourceEntry(HMODULE module, const ResourceKey& type, const ResourceKey& name,
                                 WORD language) {
  ResourceLookup lookup;
  const auto table = OpenModuleTable(module, &lookup.error);
  if (!table) return lookup;
  bool type_found = false;
  std::vector<const Entry*> candidates;  // this type and name, in the table's language order
  for (const Entry& entry : table->Entries()) {
    if (!table->Matches(entry.type, type)) continue;
    type_found = true;
    if (table->Matches(entry.name, name)) candidates.push_back(&entry);
  }
  if (!type_found) {
    lookup.error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return lookup;
  }
  if (candidates.empty()) {
    lookup.error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return lookup;
  }
  if (language != MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) {
    for (const Entry* entry : candidates) {
      if (entry->language == language) {
        lookup.entry = entry->at;
        return lookup;
      }
    }
    lookup.error = ERROR_RESOURCE_LANG_NOT_FOUND;
    return lookup;
  }
  const bool string_table = type.is_id && type.id == LOWORD(reinterpret_cast<ULONG_PTR>(RT_STRING));
  for (LANGID preferred : PreferredLanguages(string_table)) {
    for (const Entry* entry : candidates) {
      if (entry->language == preferred) {
        lookup.entry = entry->at;
        return lookup;
      }
    }
  }
  lookup.entry = candidates.front()->at;  // whatever else the module has
  return lookup;
}

std::optional<ResourceData> ResourceEntryData(HMODULE module, HRSRC resource, DWORD* error) {
  const auto table = OpenModuleTable(module, error);
  if (!table) {
    if (*error != ERROR_MOD_NOT_FOUND) *error = ERROR_INVALID_HANDLE;
    return std::nullopt;
  }
  const auto* wanted = reinterpret_cast<const unsigned char*>(resource);
  for (const Entry& entry : table->Entries()) {
    if (wanted != nullptr && entry.at == wanted) return ResourceData{table->Data(entry), entry.data_size};
  }
  *error = ERROR_INVALID_HANDLE;
  return std::nullopt;
}

}  // namespace kst
