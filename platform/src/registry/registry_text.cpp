// The registry's text form: REGEDIT4, as the registry editor exports it. The hive file uses the
// same form with an end marker, so a file cut short is noticed instead of read as fewer keys.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "host/text_lines.h"
#include "machine/names.h"
#include "registry/registry_hive.h"

namespace kst::registry {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kHiveComment =
    "; Registry hive of this machine. Rewritten whole on every change: keys in sorted order,\n"
    "; values in the order they were created. Keep the end marker as the last line. The \"; id\"\n"
    "; line under a key is its identity (open handles hold it); a new key takes the next id.";
constexpr std::string_view kNextIdPrefix = "; next id ";
constexpr std::string_view kKeyIdPrefix = "; id ";
constexpr std::string_view kEndMarker = "; end of hive";
constexpr size_t kHexLineWidth = 80;  // as the registry editor: no hex line beyond 80 columns

std::string_view TrimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start);
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(0, end);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A REG_SZ that the quoted form holds exactly: one terminator at the end and nothing that would
// break the line (tabs are kept as they are, as the registry editor does).
bool IsPlainString(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte == 0 || (byte < 0x20 && byte != '\t')) return false;
  }
  return true;
}

void AppendHexBytes(std::string& line, const std::string& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t width = line.size();
  for (size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    const bool last = i + 1 == data.size();
    const size_t token_size = last ? 2 : 3;
    // The continuation backslash must fit on the line too.
    if (i > 0 && width + token_size + 1 > kHexLineWidth) {
      line += "\\\n  ";
      width = 2;
    }
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0xf];
    if (!last) line += ',';
    width += token_size;
  }
}

void AppendValue(const Value& value, std::string& out) {
  const size_t line_start = out.size();
  if (value.name.empty()) {
    out += "@=";
  } else {
    out += Quote(value.name);
    out += '=';
  }
  if (value.type == REG_SZ && IsPlainString(value.data)) {
    out += Quote(std::string_view(value.data).substr(0, value.data.size() - 1));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data.data());
    const unsigned long number =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned long>(bytes[3]) << 24);
    char text[24];
    std::snprintf(text, sizeof text, "dword:%08lx", number);
    out += text;
  } else {
    if (value.type == REG_BINARY) {
      out += "hex:";
    } else {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%lx):", static_cast<unsigned long>(value.type));
      out += prefix;
    }
    // The line width counts from the start of this value's line.
    std::string line = out.substr(line_start);
    out.resize(line_start);
    AppendHexBytes(line, value.data);
    out += line;
  }
  out += '\n';
}

// Appends key (whose full name is *path) and everything below it; *path is restored after.
void FormatKey(const Key& key, std::string* path, TextKind kind, std::string& out) {
  out += '[';
  out += *path;
  out += "]\n";
  if (kind == TextKind::Hive && key.id != kRootKeyId) {
    out += kKeyIdPrefix;
    out += std::to_string(key.id);
    out += '\n';
  }
  for (const Value& value : key.Values()) AppendValue(value, out);
  out += '\n';
  const size_t length = path->size();
  for (const auto& [folded, subkey] : key.SubkeyMap()) {
    *path += '\\';
    *path += subkey.name;
    FormatKey(subkey, path, kind, out);
    path->resize(length);
  }
}

// A decimal identity of 1 to 19 digits; 0 when text is not one.
KeyId ReadId(std::string_view text) {
  if (text.empty() || text.size() > 19) return 0;
  KeyId id = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    id = id * 10 + static_cast<KeyId>(c - '0');
  }
  return id;
}

// Reads the quoted string at the start of text; *rest receives what follows the closing quote.
// Only \\ and \" are escapes; any other backslash stands for itself, as the editor reads it.
bool ReadQuoted(std::string_view text, std::string* result, std::string_view* rest) {
  if (text.empty() || text[0] != '"') return false;
  result->clear();
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      *rest = text.substr(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      *result += text[++i];
      continue;
    }
    *result += c;
  }
  return false;
}

class Parser {
public:
  Parser(std::string_view text, TextKind kind) : kind_(kind) {
    for (host::TextLines lines(text, host::CarriageReturn::Dropped); lines.Next();)
      lines_.push_back(lines.text());
  }

  ParsedText Run() {
    if (lines_.empty() || TrimRight(lines_[0]) != kHeader) {
      return Fail(1, "the first line is not REGEDIT4");
    }
    bool have_key = false;
    size_t current = 0;  // the key record values belong to
    bool ended = false;
    for (size_t index = 1; index < lines_.size(); ++index) {
      const int number = static_cast<int>(index + 1);
      const std::string_view line = TrimRight(TrimLeft(lines_[index]));
      if (line.empty()) continue;
      if (line[0] == ';') {
        if (kind_ == TextKind::Hive) ReadHiveComment(line, &ended);
        continue;
      }
      if (ended) return Fail(number, "text after the end marker");
      if (line[0] == '[') {
        if (!ReadKeyLine(line, number, &current)) return result_;
        have_key = true;
        continue;
      }
      if (line[0] == '"' || line[0] == '@') {
        if (!have_key) return Fail(number, "a value before the first key");
        if (!ReadValueLine(line, &index, current)) return result_;
        continue;
      }
      return Fail(number, "not a key, a value or a comment");
    }
    if (kind_ == TextKind::Hive && !ended) {
      return Fail(static_cast<int>(lines_.size()) + 1, "the end marker is missing (the file was cut short)");
    }
    return result_;
  }

private:
  // Records the first error; the records read so far are dropped, so a damaged text gives nothing.
  bool Error(int line, std::string message) {
    result_.records.clear();
    result_.error_line = line;
    result_.error = std::move(message);
    return false;
  }

  ParsedText Fail(int line, std::string message) {
    Error(line, std::move(message));
    return result_;
  }

  bool ReadKeyLine(std::string_view line, int number, size_t* current) {
    if (line.back() != ']') return Error(number, "a key line must end with ']'");
    std::string_view inner = line.substr(1, line.size() - 2);
    Record record;
    record.line = number;
    record.kind = Record::Kind::Key;
    if (!inner.empty() && inner[0] == '-') {
      if (kind_ == TextKind::Hive) return Error(number, "a key deletion inside the hive");
      record.kind = Record::Kind::DeleteKey;
      inner.remove_prefix(1);
    }
    std::vector<std::string> components = SplitKeyPath(inner);
    if (components.empty()) return Error(number, "a key line without a key");
    const PredefinedKey* root = FindPredefinedKey(components[0]);
    if (!root) return Error(number, "unknown root key \"" + components[0] + "\"");
    record.path.root = root->root;
    record.path.components = root->prefix;
    if (root->prefix.size() + components.size() - 1 > kMaxKeyDepth) {
      return Error(number, "a key deeper than " + std::to_string(kMaxKeyDepth) + " levels");
    }
    for (size_t i = 1; i < components.size(); ++i) {
      if (!IsValidName(components[i])) return Error(number, "a key name with control characters");
      if (components[i].size() > kMaxKeyNameLength) {
        return Error(number, "a key name longer than " + std::to_string(kMaxKeyNameLength) + " characters");
      }
      record.path.components.push_back(std::move(components[i]));
    }
    if (record.kind == Record::Kind::DeleteKey && record.path.components.empty()) {
      return Error(number, "a root key cannot be deleted");
    }
    *current = result_.records.size();
    result_.records.push_back(std::move(record));
    return true;
  }

  // In a hive: the end marker, the next identity, and the identity of the key just read.
  void ReadHiveComment(std::string_view line, bool* ended) {
    if (line == kEndMarker) {
      *ended = true;
    } else if (line.substr(0, kNextIdPrefix.size()) == kNextIdPrefix) {
      result_.next_id = ReadId(line.substr(kNextIdPrefix.size()));
    } else if (line.substr(0, kKeyIdPrefix.size()) == kKeyIdPrefix && !result_.records.empty() &&
               result_.records.back().kind == Record::Kind::Key && result_.records.back().key_id == 0) {
      result_.records.back().key_id = ReadId(line.substr(kKeyIdPrefix.size()));
    }
  }

  // Reads a value line starting at lines_[*index]; hex data may continue on the next lines,
  // and *index moves to the last line used.
  bool ReadValueLine(std::string_view line, size_t* index, size_t current) {
    const int number = static_cast<int>(*index + 1);
    Record record;
    record.line = number;
    record.kind = Record::Kind::Value;
    record.key_record = current;
    std::string_view rest;
    if (line[0] == '@') {
      rest = line.substr(1);
    } else if (!ReadQuoted(line, &record.value_name, &rest)) {
      return Error(number, "a value name without its closing quote");
    }
    if (!IsValidName(record.value_name)) return Error(number, "a value name with control characters");
    if (record.value_name.size() > kMaxValueNameLength) {
      return Error(number, "a value name longer than " + std::to_string(kMaxValueNameLength) + " characters");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest[0] != '=') return Error(number, "'=' missing after the value name");
    rest = TrimLeft(rest.substr(1));

    if (rest == "-") {
      if (kind_ == TextKind::Hive) return Error(number, "a value deletion inside the hive");
      record.kind = Record::Kind::DeleteValue;
    } else if (!rest.empty() && rest[0] == '"') {
      std::string_view after;
      if (!ReadQuoted(rest, &record.data, &after)) return Error(number, "a string without its closing quote");
      if (!TrimLeft(after).empty()) return Error(number, "text after the closing quote");
      record.type = REG_SZ;
      record.data += '\0';
    } else if (StartsWithNoCase(rest, "dword:")) {
      const std::string_view digits = rest.substr(6);
      if (digits.empty() || digits.size() > 8) return Error(number, "dword data needs 1 to 8 hex digits");
      unsigned long number_value = 0;
      for (const char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) return Error(number, "dword data needs 1 to 8 hex digits");
        number_value = (number_value << 4) | static_cast<unsigned long>(digit);
      }
      record.type = REG_DWORD;
      for (int shift = 0; shift < 32; shift += 8)
        record.data += static_cast<char>((number_value >> shift) & 0xff);
    } else if (StartsWithNoCase(rest, "hex")) {
      if (!ReadHexData(rest.substr(3), index, &record)) return false;
    } else {
      return Error(number, "value data is not a string, dword: or hex:");
    }
    result_.records.push_back(std::move(record));
    return true;
  }

  // Reads "(type):bytes" or ":bytes"; a line ending in a backslash continues on the next one.
  bool ReadHexData(std::string_view text, size_t* index, Record* record) {
    const int number = record->line;
    record->type = REG_BINARY;
    if (!text.empty() && text[0] == '(') {
      const size_t close = text.find(')');
      if (close == std::string_view::npos || close == 1 || close > 9) {
        return Error(number, "hex(type) needs a hex type number");
      }
      unsigned long type = 0;
      for (const char c : text.substr(1, close - 1)) {
        const int digit = HexDigit(c);
        if (digit < 0) return Error(number, "hex(type) needs a hex type number");
        type = (type << 4) | static_cast<unsigned long>(digit);
      }
      record->type = type;
      text.remove_prefix(close + 1);
    }
    if (text.empty() || text[0] != ':') return Error(number, "':' missing after hex");
    std::string bytes_text(text.substr(1));
    while (!bytes_text.empty() && bytes_text.back() == '\\') {
      bytes_text.pop_back();
      if (*index + 1 >= lines_.size()) return Error(number, "hex data continues past the end");
      ++*index;
      bytes_text += TrimRight(TrimLeft(lines_[*index]));
    }
    std::string_view remaining = bytes_text;
    while (true) {
      const size_t comma = remaining.find(',');
      const std::string_view token = TrimRight(TrimLeft(remaining.substr(0, comma)));
      const bool last = comma == std::string_view::npos;
      if (token.empty()) {
        // Nothing at all, or the comma the editor leaves before a continuation.
        if (last) break;
        return Error(number, "an empty byte in hex data");
      }
      if (token.size() > 2 || HexDigit(token[0]) < 0 || (token.size() == 2 && HexDigit(token[1]) < 0)) {
        return Error(number, "hex data holds \"" + std::string(token) + "\", not a byte");
      }
      int byte = HexDigit(token[0]);
      if (token.size() == 2) byte = byte * 16 + HexDigit(token[1]);
      record->data += static_cast<char>(byte);
      if (last) break;
      remaining.remove_prefix(comma + 1);
    }
    return true;
  }

  TextKind kind_;
  std::vector<std::string_view> lines_;
  ParsedText result_;
};

}  // namespace

ParsedText ParseRegistryText(std::string_view text, TextKind kind) {
  return Parser(text, kind).Run();
}

std::string FormatRegistryText(const Hive& hive, TextKind kind) {
  std::string out(kHeader);
  out += "\n";
  if (kind == TextKind::Hive) {
    out += kHiveComment;
    out += "\n";
    out += kNextIdPrefix;
    out += std::to_string(hive.next_id);
    out += "\n";
  }
  out += "\n";
  std::string path;
  for (const Key* root : {&hive.local_machine, &hive.users}) {
    path = root->name;
    FormatKey(*root, &path, kind, out);
  }
  if (kind == TextKind::Hive) {
    out += kEndMarker;
    out += "\n";
  }
  return out;
}

Hive BuildHive(const ParsedText& parsed) {
  Hive hive;
  std::unordered_set<KeyId> taken;
  KeyId next_id = parsed.next_id;
  Key* current = nullptr;
  for (const Record& record : parsed.records) {
    if (record.kind == Record::Kind::Key) {
      current = &hive.RootKey(record.path.root);
      for (const std::string& component : record.path.components)
        current = &current->FindOrAddSubkey(component);
      // The first key to claim an identity keeps it; a repeated one gets a new identity below.
      if (record.key_id != 0 && current->id == kRootKeyId && !record.path.components.empty() &&
          taken.insert(record.key_id).second) {
        current->id = record.key_id;
        next_id = std::max(next_id, record.key_id + 1);
      }
    } else if (record.kind == Record::Kind::Value && current) {
      current->SetValue(record.value_name, record.type, record.data);
    }
  }
  hive.next_id = std::max<KeyId>(next_id, 1);
  // Keys without an identity, depth first in sorted order.
  std::vector<Key*> pending = {&hive.users, &hive.local_machine};
  while (!pending.empty()) {
    Key* key = pending.back();
    pending.pop_back();
    const size_t first = pending.size();
    for (auto& [folded, subkey] : key->SubkeysInPlace()) {
      if (subkey.id == kRootKeyId) subkey.id = hive.next_id++;
      pending.push_back(&subkey);
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
  EnsureAliasTargets(hive);
  hive.RefreshOrder();
  return hive;
}

}  // namespace kst::registry
