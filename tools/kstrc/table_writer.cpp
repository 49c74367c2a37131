// Lays out the resource and export tables and writes them as C++ source.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <tuple>

#include "kstrc.h"

namespace kstrc {

namespace {

constexpr char kResourceMagic[8] = {'K', 'S', 'T', 'R', 'S', 'R', 'C', '1'};
constexpr char kExportMagic[8] = {'K', 'S', 'T', 'E', 'X', 'P', 'T', '1'};
constexpr size_t kHeaderSize = 24;
constexpr size_t kResourceEntrySize = 20;
constexpr size_t kExportEntrySize = 12;
constexpr uint32_t kNameFlag = 0x80000000u;
constexpr size_t kDataAlignment = 8;
constexpr uint16_t kStringType = 6;

void PutU16(std::vector<unsigned char>& out, size_t at, uint16_t value) {
  out[at] = static_cast<unsigned char>(value);
  out[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutU32(std::vector<unsigned char>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void Align(std::vector<unsigned char>& out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

std::string Describe(const Key& key) {
  return key.is_id ? std::to_string(key.id) : key.name;
}

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string At(const Location& where) {
  return where.file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

// Integer ids sort before names, as in a Windows resource directory.
bool KeyLess(const Key& a, const Key& b) {
  if (a.is_id != b.is_id) return a.is_id;
  return a.is_id ? a.id < b.id : a.name < b.name;
}

bool KeyEqual(const Key& a, const Key& b) {
  return a.is_id == b.is_id && (a.is_id ? a.id == b.id : a.name == b.name);
}

struct Item {
  Key type;
  Key name;
  uint16_t language;
  std::vector<unsigned char> data;
  Location where;
};

// String tables as blocks of 16 counted UTF-16 strings: string id is in block id / 16 + 1.
bool StringBlocks(const Model& model, std::vector<Item>& items, Diagnostics& diagnostics) {
  struct Block {
    std::array<const StringEntry*, 16> slots{};
  };
  std::map<std::pair<uint16_t, uint16_t>, Block> blocks;  // (language, block id)
  bool sound = true;
  for (const StringEntry& entry : model.strings) {
    Block& block = blocks[{entry.language, static_cast<uint16_t>(entry.id / 16 + 1)}];
    const StringEntry*& slot = block.slots[entry.id % 16];
    if (slot) {
      diagnostics.Error(entry.where, "string " + std::to_string(entry.id) + " (language " +
                                         Hex4(entry.language) + ") is defined twice; first at " +
                                         At(slot->where));
      sound = false;
      continue;
    }
    slot = &entry;
  }
  for (const auto& [key, block] : blocks) {
    Item item;
    item.type.id = kStringType;
    item.name.id = key.second;
    item.language = key.first;
    for (const StringEntry* entry : block.slots) {
      if (entry && !item.where.line) item.where = entry->where;
      const size_t length = entry ? entry->text.size() : 0;
      item.data.push_back(static_cast<unsigned char>(length));
      item.data.push_back(static_cast<unsigned char>(length >> 8));
      if (!entry) continue;
      for (char16_t unit : entry->text) {
        item.data.push_back(static_cast<unsigned char>(unit));
        item.data.push_back(static_cast<unsigned char>(unit >> 8));
      }
    }
    items.push_back(std::move(item));
  }
  return sound;
}

}  // namespace

bool BuildResourceTable(const Model& model, std::vector<unsigned char>& table, Diagnostics& diagnostics) {
  std::vector<Item> items;
  for (const Resource& resource : model.resources) {
    items.push_back(Item{resource.type, resource.name, resource.language, resource.data, resource.where});
  }
  bool sound = StringBlocks(model, items, diagnostics);
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (!KeyEqual(a.type, b.type)) return KeyLess(a.type, b.type);
    if (!KeyEqual(a.name, b.name)) return KeyLess(a.name, b.name);
    return a.language < b.language;
  });
  for (size_t i = 1; i < items.size(); ++i) {
    const Item& before = items[i - 1];
    const Item& item = items[i];
    if (KeyEqual(before.type, item.type) && KeyEqual(before.name, item.name) &&
        before.language == item.language) {
      const std::string what = item.type.is_id && item.type.id == kStringType
                                   ? "string block " + Describe(item.name) + " (strings " +
                                         std::to_string((item.name.id - 1) * 16) + " to " +
                                         std::to_string((item.name.id - 1) * 16 + 15) + ")"
                                   : "resource " + Describe(item.name) + " of type " + Describe(item.type);
      diagnostics.Error(item.where, what + " (language " + Hex4(item.language) +
                                        ") is defined twice; first at " + At(before.where));
      sound = false;
    }
  }
  if (!sound) return false;

  table.assign(kHeaderSize + items.size() * kResourceEntrySize, 0);
  std::map<std::string, uint32_t> name_offsets;
  auto encode = [&](const Key& key) -> uint32_t {
    if (key.is_id) return key.id;
    auto found = name_offsets.find(key.name);
    if (found == name_offsets.end()) {
      found = name_offsets.emplace(key.name, static_cast<uint32_t>(table.size())).first;
      table.insert(table.end(), key.name.begin(), key.name.end());
      table.push_back(0);
    }
    return kNameFlag | found->second;
  };
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (const Item& item : items) keys.emplace_back(encode(item.type), encode(item.name));
  for (size_t i = 0; i < items.size(); ++i) {
    Align(table, kDataAlignment);
    const size_t entry = kHeaderSize + i * kResourceEntrySize;
    PutU32(table, entry, keys[i].first);
    PutU32(table, entry + 4, keys[i].second);
    PutU16(table, entry + 8, items[i].language);
    PutU32(table, entry + 12, static_cast<uint32_t>(table.size()));
    PutU32(table, entry + 16, static_cast<uint32_t>(items[i].data.size()));
    table.insert(table.end(), items[i].data.begin(), items[i].data.end());
  }
  Align(table, kDataAlignment);
  if (table.size() >= kNameFlag) {
    diagnostics.Error("the resource table would be larger than 2 GB");
    return false;
  }
  std::memcpy(table.data(), kResourceMagic, sizeof kResourceMagic);
  PutU32(table, 8, static_cast<uint32_t>(table.size()));
  PutU32(table, 12, static_cast<uint32_t>(items.size()));
  PutU32(table, 16, kHeaderSize);
  return true;
}

bool BuildExportTable(const Model& model, std::vector<unsigned char>& table, Diagnostics& diagnostics) {
  std::vector<const Export*> exports;
  for (const Export& entry : model.exports) exports.push_back(&entry);
  std::stable_sort(exports.begin(), exports.end(), [](const Export* a, const Export* b) {
    return std::tie(a->ordinal, a->name) < std::tie(b->ordinal, b->name);
  });
  bool sound = true;
  std::map<std::string, const Export*> by_name;
  std::map<uint16_t, const Export*> by_ordinal;
  for (const Export* entry : exports) {
    if (!by_name.emplace(entry->name, entry).second) {
      diagnostics.Error(entry->where, "export " + entry->name + " is defined twice; first at " +
                                          At(by_name[entry->name]->where));
      sound = false;
    }
    if (entry->ordinal != 0 && !by_ordinal.emplace(entry->ordinal, entry).second) {
      diagnostics.Error(entry->where, "ordinal " + std::to_string(entry->ordinal) + " of " + entry->name +
                                          " is taken by " + by_ordinal[entry->ordinal]->name);
      sound = false;
    }
  }
  if (!sound) return false;
  table.assign(kHeaderSize + exports.size() * kExportEntrySize, 0);
  auto add_string = [&](const std::string& text) {
    const uint32_t offset = static_cast<uint32_t>(table.size());
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
    return offset;
  };
  for (size_t i = 0; i < exports.size(); ++i) {
    const Export& entry = *exports[i];
    const size_t at = kHeaderSize + i * kExportEntrySize;
    PutU16(table, at, entry.ordinal);
    PutU16(table, at + 2, entry.no_name ? 1 : 0);
    PutU32(table, at + 4, add_string(entry.name));
    PutU32(table, at + 8, add_string(entry.symbol.empty() ? entry.name : entry.symbol));
  }
  Align(table, 4);
  std::memcpy(table.data(), kExportMagic, sizeof kExportMagic);
  PutU32(table, 8, static_cast<uint32_t>(table.size()));
  PutU32(table, 12, static_cast<uint32_t>(exports.size()));
  PutU32(table, 16, kHeaderSize);
  return true;
}

namespace {

void EmitBytes(std::ostringstream& out, const std::vector<unsigned char>& bytes) {
  char hex[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    std::snprintf(hex, sizeof hex, " 0x%02x,", bytes[i]);
    out << hex;
  }
  out << "\n";
}

}  // namespace

std::string EmitSource(const std::vector<unsigned char>& resources, const std::vector<unsigned char>* exports,
                       const std::set<std::string>& inputs) {
  std::ostringstream out;
  out << "// Generated by kstrc: do not edit. Inputs:\n";
  for (const std::string& input : inputs) out << "//   " << input << "\n";
  out << "//\n"
         "// The module's resource table (in its own section, so that a data-file load finds it in the\n"
         "// file), its export table, and the calls that tell the platform layer when the module starts\n"
         "// and ends, so that its entry point is called as Windows calls it.\n\n"
         "extern \"C\" void kstwin_module_attach(const void* address_in_module);\n"
         "extern \"C\" void kstwin_module_detach(const void* address_in_module);\n\n";
  out << "extern \"C\" __attribute__((visibility(\"default\"), used, section(\".kst_resources\"), "
         "aligned(16)))\n"
      << "const unsigned char kst_module_resources[" << resources.size() << "] = {";
  EmitBytes(out, resources);
  out << "};\n\n";
  if (exports) {
    out << "extern \"C\" __attribute__((visibility(\"default\"), used, aligned(8)))\n"
        << "const unsigned char kst_module_exports[" << exports->size() << "] = {";
    EmitBytes(out, *exports);
    out << "};\n\n";
  }
  out << "namespace {\n\n"
         "__attribute__((constructor)) void KstModuleStarted() { kstwin_module_attach(kst_module_resources); "
         "}\n\n"
         "__attribute__((destructor)) void KstModuleEnding() { kstwin_module_detach(kst_module_resources); "
         "}\n\n"
         "}  // namespace\n";
  return out.str();
}

std::string EmitDependencies(const std::string& output, const std::set<std::string>& inputs) {
  auto escape = [](const std::string& path) {
    std::string out;
    for (char c : path) {
      if (c == ' ' || c == '#' || c == '\\') out += '\\';
      if (c == '$') out += '$';
      out += c;
    }
    return out;
  };
  std::string text = escape(output) + ":";
  for (const std::string& input : inputs) text += " \\\n  " + escape(input);
  return text + "\n";
}

}  // namespace kstrc
