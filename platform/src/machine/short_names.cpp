// Short names: their form (How Windows Generates 8.3 File Names from Long File Names) and the
// record of the ones handed out.
//
// The record of a folder is "<run>/short_names/<device>-<inode>", one line per assignment:
// "<SHORT NAME> <long name>". It is named by the folder's identity rather than its path, so a
// folder that moves keeps its entries' short names, as on Windows. Assignments whose long name is
// gone are dropped when the record is next written; until then they bind nothing.
#include "machine/short_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "host/atomic_file.h"
#include "host/text_lines.h"
#include "host/unique_fd.h"
#include "machine/codepage.h"
#include "machine/machine.h"
#include "machine/names.h"

namespace kst {

namespace {

// Characters an 8.3 name cannot hold (How Windows Generates 8.3 File Names from Long File Names).
bool IsNotInShortNames(char c) {
  return std::strchr(".\"/\\[]:;=, +*?<>|", c) != nullptr || static_cast<unsigned char>(c) < 0x20;
}

std::string ShortNameCharacters(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (!IsNotInShortNames(c))
      kept.push_back(static_cast<char>(codepage::ToUpper(static_cast<unsigned char>(c))));
  }
  return kept;
}

std::string RecordFolder() {
  return Machine::Current().RunFolder() + "/short_names";
}

// One lock for every folder's record: short names are assigned rarely, when new names appear.
std::string RecordLock() {
  return Machine::Current().RunFolder() + "/short_names.lock";
}

std::string RecordOf(uint64_t device, uint64_t inode) {
  return RecordFolder() + "/" + std::to_string(device) + "-" + std::to_string(inode);
}

using Assignments = std::map<std::string, std::string>;  // long name -> short name

// The assignments of a record; none when there is no record. NOTE: read without iostreams, which
// would swallow a failed allocation and hand back part of the record, and with it changed names.
Assignments ReadRecord(const std::string& record) {
  Assignments assignments;
  const host::FileContents contents = host::ReadFileContents(record);
  if (contents.error != 0 && contents.error != ENOENT) {
    throw std::system_error(contents.error, std::generic_category());
  }
  for (host::TextLines lines(contents.bytes, host::CarriageReturn::Kept); lines.Next();) {
    const std::string_view line = lines.text();
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == line.size()) continue;  // damaged
    assignments.emplace(std::string(line.substr(space + 1)), std::string(line.substr(0, space)));
  }
  return assignments;
}

// The assignments of a record whose long names are among entries.
Assignments LiveAssignments(const std::string& record, const std::set<std::string>& entries) {
  Assignments live = ReadRecord(record);
  for (auto it = live.begin(); it != live.end();) {
    it = entries.count(it->first) != 0 ? std::next(it) : live.erase(it);
  }
  return live;
}

// Name order without regard to case, as searches list names.
bool LessWithoutCase(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = codepage::ToUpper(static_cast<unsigned char>(a[i]));
    const unsigned char y = codepage::ToUpper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

bool IsValidShortName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  for (char c : base) {
    if (IsNotInShortNames(c)) return false;
  }
  for (char c : extension) {
    if (IsNotInShortNames(c)) return false;
  }
  return true;
}

std::string ShortNameFor(std::string_view long_name, int numeric_tail) {
  if (IsValidShortName(long_name) || long_name == "." || long_name == "..") return "";
  // How Windows Generates 8.3 File Names from Long File Names: spaces and invalid characters
  // go, the extension is what follows the last period that has characters after it, the name is
  // cut to six characters with "~N" appended, the extension to three, all upper case.
  std::string_view trimmed = long_name;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  const size_t dot = trimmed.rfind('.');
  std::string base = ShortNameCharacters(trimmed.substr(0, dot));
  std::string extension = dot == std::string::npos ? "" : ShortNameCharacters(trimmed.substr(dot + 1));
  if (extension.size() > 3) extension.resize(3);
  const std::string tail = "~" + std::to_string(numeric_tail);
  if (base.size() + tail.size() > 8) base.resize(8 - std::min<size_t>(tail.size(), 8));
  return base + tail + (extension.empty() ? "" : "." + extension);
}

std::map<std::string, std::string> ShortNamesOfFolder(const std::string& host_folder,
                                                      const std::vector<std::string>& entries) {
  struct stat folder;
  if (stat(host_folder.c_str(), &folder) != 0) return {};
  const std::string record = RecordOf(folder.st_dev, folder.st_ino);
  const std::set<std::string> present(entries.begin(), entries.end());
  std::vector<std::string> needing;
  for (const std::string& entry : entries) {
    if (!ShortNameFor(entry, 1).empty() && entry.find('\n') == std::string::npos) needing.push_back(entry);
  }
  if (needing.empty()) return {};
  Assignments live = LiveAssignments(record, present);
  auto all_assigned = [&] {
    return std::all_of(needing.begin(), needing.end(),
                       [&](const std::string& e) { return live.count(e) != 0; });
  };
  if (all_assigned()) return live;

  // Assigning is one step for all processes of the machine: read again under the lock.
  host::FileLock lock(RecordLock(), host::LockMode::Exclusive);
  live = LiveAssignments(record, present);
  if (all_assigned()) return live;
  std::set<std::string> taken;
  for (const std::string& entry : entries) {
    if (IsValidShortName(entry)) taken.insert(FoldName(entry));
  }
  for (const auto& [long_name, short_name] : live) taken.insert(FoldName(short_name));
  std::sort(needing.begin(), needing.end(), LessWithoutCase);
  for (const std::string& entry : needing) {
    if (live.count(entry) != 0) continue;
    std::string short_name = ShortNameFor(entry, 1);
    for (int tail = 2; taken.count(short_name) != 0; ++tail) short_name = ShortNameFor(entry, tail);
    taken.insert(short_name);
    live.emplace(entry, std::move(short_name));
  }
  std::string bytes;
  for (const auto& [long_name, short_name] : live) bytes += short_name + " " + long_name + "\n";
  // NOTE: where the record cannot be written (no lock, a full disk) the names still serve this
  // call; the next one assigns them again.
  if (lock.held()) {
    mkdir(RecordFolder().c_str(), 0777);  // made on first use; an existing folder is fine
    (void)host::ReplaceFileContents(record, bytes);
  }
  return live;
}

std::string EntryOfShortName(const std::string& host_folder, std::string_view short_name) {
  if (!IsValidShortName(short_name)) return "";
  std::vector<std::string> entries;
  DIR* dir = opendir(host_folder.empty() ? "/" : host_folder.c_str());
  if (dir == nullptr) return "";
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && !host::IsReplacementTemporary(name)) entries.emplace_back(name);
  }
  closedir(dir);
  for (const auto& [long_name, assigned] :
       ShortNamesOfFolder(host_folder.empty() ? "/" : host_folder, entries)) {
    if (EqualNoCase(assigned, short_name)) return long_name;
  }
  return "";
}

void ForgetShortNamesOfFolder(uint64_t device, uint64_t inode) noexcept {
  try {
    host::FileLock lock(RecordLock(), host::LockMode::Exclusive);
    unlink(RecordOf(device, inode).c_str());
  } catch (...) {
    // Out of memory: the record stays; it binds only names that exist in a folder of its inode.
  }
}

}  // namespace kst
