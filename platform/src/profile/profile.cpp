// Profile (INI file) functions. One reader and one writer serve every form: the win.ini forms
// name the machine's WIN.INI and call the private-profile workers; the wide form narrows its
// arguments and calls the ANSI one.
//
// Files are real files of the machine. A write takes an exclusive lock, reads the file, changes
// it in memory, replaces it whole through the layer's atomic writer, so a reader or a crashed
// writer never sees half a file, and counts the write in the lock file. Reads take a shared lock.
// The lock files live in the machine's run folder (run/profile-locks), not beside the INI file, so
// that folders stay as Windows would leave them (an INI file on a read-only medium can still be
// read, and a folder whose INI file was deleted can be removed).
//
// Each process keeps the files it parsed, by path, and reuses one while its write count and its
// identity are unchanged (see the parsed-file cache below), so every process still sees the last
// write at once, and a read of an unchanged file costs one check and the section it reads, not
// the whole file. Nothing is ever held back from the file: there is no write cache.
//
// Every edit works in one pass over the file's lines, so a write costs time in proportion to the
// file's size, however many lines it writes.
#include "kstwin/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/atomic_file.h"
#include "host/file_change.h"
#include "host/unique_fd.h"
#include "machine/host_error.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"

namespace kst {

namespace {

// --- Results ----------------------------------------------------------------------------------

// Outcome of an internal step: ERROR_SUCCESS or the Windows error code the caller will see.
struct [[nodiscard]] ProfileStatus {
  DWORD error = ERROR_SUCCESS;
  bool ok() const { return error == ERROR_SUCCESS; }
};

constexpr ProfileStatus kProfileOk{};

// --- Host files -------------------------------------------------------------------------------

// Windows error for a host failure while a profile file is written.
DWORD WriteErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;  // the folder of the file does not exist
    case EFBIG:
    case EDQUOT:
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ErrorFromErrno(error_number);
  }
}

// Where a profile call's file is: the host path, or the error a call on it reports.
struct ProfileLocation {
  std::string host;
  ProfileStatus status;
};

std::string WinIniPath() {
  return Machine::Current().WindowsDirectory() + "\\WIN.INI";
}

// Finds the file a profile call names (in).
// NOTE: a name without any path (no backslash, slash or drive colon) is a file of the Windows
// directory, not of the current directory, as every Windows documents for the profile
// functions; NULL means WIN.INI (documented for GetPrivateProfileSectionNames, used for all).
ProfileLocation LocateProfile(LPCSTR file_name) {
  ProfileLocation location;
  std::string windows_path;
  if (!file_name) {
    windows_path = WinIniPath();
  } else if (std::string_view(file_name).find_first_of("\\/:") == std::string_view::npos) {
    windows_path = Machine::Current().WindowsDirectory() + "\\" + file_name;
  } else {
    windows_path = file_name;
  }
  const HostPath host = ToHostPath(windows_path);
  if (!host) {
    location.status.error = host.error == PathError::NoDrive ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
    return location;
  }
  location.host = host.host;
  // A host symbolic link (possible under Z:) is written through, not replaced by a file.
  struct stat info;
  if (lstat(location.host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(location.host.c_str(), resolved)) location.host = resolved;
  }
  return location;
}

// The lock file of a profile file: every spelling of one Windows name waits for the same lock.
// The path is folded as names are compared (beyond ASCII too) before LockFileFor hashes it.
std::string ProfileLockFile(const std::string& host_path) {
  return host::LockFileFor(Machine::Current().RunFolder() + "/profile-locks", FoldName(host_path));
}

// A profile file found and locked for one call.
struct LockedProfile {
  ProfileStatus status;                // why the file cannot be named (no lock is taken then)
  std::string host;                    // the host path, as found once the lock was held
  std::optional<host::FileLock> lock;  // may be held() false: see the callers
};

// Finds the file a profile call names and takes its lock (waiting for it).
// The path is found again once the lock is held: two processes that create one new file under
// names differing in case both find no file before the lock, and each would create its own
// spelling (two files, each with half the writes). Under the lock the second one finds the file
// the first created. When the path now leads to a file of another lock (a link or folder made
// meanwhile), that lock is taken instead, a few times at most.
// in: file_name (as the profile call got it), mode. out: locked.
void LockProfile(LPCSTR file_name, host::LockMode mode, LockedProfile& locked) {
  constexpr int kLastAttempt = 3;
  ProfileLocation location = LocateProfile(file_name);
  for (int attempt = 0;; ++attempt) {
    if (!location.status.ok()) {
      locked.lock.reset();
      locked.status = location.status;
      return;
    }
    const std::string lock_file = ProfileLockFile(location.host);
    locked.lock.reset();
    locked.lock.emplace(lock_file, mode);
    ProfileLocation again = LocateProfile(file_name);
    if (!again.status.ok() || ProfileLockFile(again.host) == lock_file || attempt == kLastAttempt) {
      locked.status = again.status;
      locked.host = std::move(again.host);
      if (!locked.status.ok()) locked.lock.reset();
      return;
    }
    location = std::move(again);
  }
}

// The bytes of a profile file as they are now.
struct ProfileBytes {
  ProfileStatus status;
  bool exists = false;
  mode_t mode = 0;
  host::FileIdentity identity;  // of the file read (exists only)
  std::string bytes;
};

// Reads a whole profile file; the caller holds its lock. A missing file (or missing folder) is
// not an error here: it reads as empty with exists false.
ProfileBytes ReadProfileBytesNoLock(const std::string& host_path) {
  ProfileBytes result;
  host::FileContents contents = host::ReadFileContents(host_path);
  if (contents.error == ENOENT || contents.error == ENOTDIR) return result;
  // A folder is not a profile: EISDIR is ERROR_ACCESS_DENIED, as Windows answers.
  if (contents.error != 0) {
    result.status.error = ErrorFromErrno(contents.error);
    return result;
  }
  result.exists = true;
  result.mode = contents.status.st_mode;
  result.identity = host::IdentityOf(contents.status);
  result.bytes = std::move(contents.bytes);
  return result;
}

// --- The parser -------------------------------------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

enum class LineKind { Blank, Comment, Section, Entry };

struct ProfileLine {
  std::string text;    // the line without its line end
  std::string ending;  // "\r\n", "\n", or "" for a last line without one
  LineKind kind = LineKind::Blank;
  std::string name;   // section name (Section) or key name (Entry), without surrounding blanks
  std::string value;  // Entry: the text after the first '=', without surrounding blanks
  bool has_equals = false;
};

// Sorts one line of text into its kind, name and value (in: line.text; out: the rest).
// NOTE: only a line whose first non-blank character is ';' is a comment; a ';' later in a line
// is part of the key or value (Windows has no end-of-line comments). A section name ends at
// the first ']' (or the line end); text after it is ignored. A line without '=' is a key with
// no value. Names are not unquoted.
void ClassifyLine(ProfileLine& line) {
  const std::string_view text = TrimBlanks(line.text);
  line.name.clear();
  line.value.clear();
  line.has_equals = false;
  if (text.empty()) {
    line.kind = LineKind::Blank;
  } else if (text[0] == ';') {
    line.kind = LineKind::Comment;
  } else if (text[0] == '[') {
    line.kind = LineKind::Section;
    const size_t close = text.find(']', 1);
    const size_t length = close == std::string_view::npos ? std::string_view::npos : close - 1;
    line.name = TrimBlanks(text.substr(1, length));
  } else {
    line.kind = LineKind::Entry;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      line.name = text;
    } else {
      line.has_equals = true;
      line.name = TrimBlanks(text.substr(0, equals));
      line.value = TrimBlanks(text.substr(equals + 1));
    }
  }
}

// A profile file in memory: its lines in order, each with its own line end, so that a write
// changes only the lines it must and every other byte stays as it was. A parsed file knows where
// each section begins, so a read costs the section it reads, not the file; an edit that moves
// lines drops that index and the (one) edit after it searches line by line.
class ProfileDocument {
public:
  // Splits bytes into lines. CRLF and LF both end a line; new lines take the end the file
  // already uses (its first one), CRLF in a file that has none.
  static ProfileDocument Parse(std::string_view bytes) {
    ProfileDocument document;
    document.lines_.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    bool ending_seen = false;
    size_t begin = 0;
    while (begin < bytes.size()) {
      const size_t newline = bytes.find('\n', begin);
      ProfileLine line;
      if (newline == std::string_view::npos) {
        line.text = bytes.substr(begin);
        begin = bytes.size();
      } else {
        size_t end = newline;
        line.ending = "\n";
        if (end > begin && bytes[end - 1] == '\r') {
          --end;
          line.ending = "\r\n";
        }
        line.text = bytes.substr(begin, end - begin);
        begin = newline + 1;
        if (!ending_seen) {
          document.line_end_ = line.ending;
          ending_seen = true;
        }
      }
      ClassifyLine(line);
      if (line.kind == LineKind::Section)
        document.section_index_.try_emplace(FoldName(line.name), document.lines_.size());
      document.lines_.push_back(std::move(line));
    }
    document.indexed_ = true;
    return document;
  }

  std::string Serialize() const {
    size_t size = 0;
    for (const ProfileLine& line : lines_) size += line.text.size() + line.ending.size();
    std::string bytes;
    bytes.reserve(size);
    for (const ProfileLine& line : lines_) {
      bytes += line.text;
      bytes += line.ending;
    }
    return bytes;
  }

  // The first entry named key in the first section named section, or nullptr.
  // NOTE: with a section or key twice in a file, the first one wins and the later ones are
  // never read (observed on Windows; the same holds for writes below).
  const ProfileLine* FindEntry(std::string_view section, std::string_view key) const {
    const std::optional<size_t> header = FindSection(section);
    if (!header) return nullptr;
    const size_t end = SectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
      if (lines_[i].kind == LineKind::Entry && EqualNoCase(lines_[i].name, key)) return &lines_[i];
    }
    return nullptr;
  }

  // Every section name in file order, repeated names included.
  std::vector<std::string> SectionNames() const {
    std::vector<std::string> names;
    for (const ProfileLine& line : lines_) {
      if (line.kind == LineKind::Section) names.push_back(line.name);
    }
    return names;
  }

  // The key names of the first section named section, in file order (comments left out).
  std::vector<std::string> KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    ForEachEntry(section, [&](const ProfileLine& line) { names.push_back(line.name); });
    return names;
  }

  // The entries of the first section named section as "key=value" (the value as written, quotes
  // kept, blanks around the key and value dropped); a line without '=' as its text.
  std::vector<std::string> SectionEntries(std::string_view section) const {
    std::vector<std::string> entries;
    ForEachEntry(section, [&](const ProfileLine& line) {
      entries.push_back(line.has_equals ? line.name + "=" + line.value : line.name);
    });
    return entries;
  }

  // --- Edits: each returns whether the document changed. --------------------------------------

  // Sets key to value in section, creating the section (at the end of the file) or the key (at
  // the end of the section) when missing. An existing line is rewritten as "key=value" with
  // the key spelled as the file spells it.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value) {
    std::optional<size_t> header = FindSection(section);
    if (!header) header = AppendSection(section);
    const size_t end = SectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
      ProfileLine& line = lines_[i];
      if (line.kind != LineKind::Entry || !EqualNoCase(line.name, key)) continue;
      std::string text = line.name + "=" + std::string(value);
      if (text == line.text) return false;
      line.text = std::move(text);
      ClassifyLine(line);
      return true;
    }
    InsertLine(EndOfSectionContent(*header), std::string(key) + "=" + std::string(value));
    return true;
  }

  // Deletes every line of key in the first section named section (the only one reads see).
  bool DeleteKey(std::string_view section, std::string_view key) {
    const std::optional<size_t> header = FindSection(section);
    if (!header) return false;
    const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(*header + 1);
    const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*header));
    const auto kept_end = std::remove_if(first, last, [&](const ProfileLine& line) {
      return line.kind == LineKind::Entry && EqualNoCase(line.name, key);
    });
    if (kept_end == last) return false;
    lines_.erase(kept_end, last);
    LinesMoved();
    return true;
  }

  // Deletes every section named section with its keys and blank lines, so that no later read
  // finds any of it.
  // NOTE: comment lines of a deleted section stay in the file, as Windows documents for its
  // section deletion ("does not delete any lines beginning with the semicolon"); Windows 9x
  // keeps this rule from Windows 3.x.
  bool DeleteSection(std::string_view section) {
    if (!FindSection(section)) return false;
    std::vector<ProfileLine> kept;
    kept.reserve(lines_.size());
    bool in_deleted = false;
    for (ProfileLine& line : lines_) {
      if (line.kind == LineKind::Section) in_deleted = EqualNoCase(line.name, section);
      if (in_deleted && line.kind != LineKind::Comment) continue;
      kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    LinesMoved();
    return true;
  }

  // Replaces the entries of the first section named section with items (each a "key=value"
  // line, written as given), creating the section at the end of the file when missing.
  // NOTE: as Windows documents, old and new keys are not matched up: the i-th old entry line
  // becomes the i-th new one, so comments and blank lines stay where they were (and may then
  // sit beside other keys); extra old entries go, extra new ones follow the section's last
  // non-blank line.
  bool ReplaceSection(std::string_view section, const std::vector<std::string>& items) {
    std::optional<size_t> header = FindSection(section);
    bool changed = false;
    if (!header) {
      header = AppendSection(section);
      changed = true;
    }
    // Entries are non-blank, so all of them lie before the section's trailing blank lines.
    const size_t content_end = EndOfSectionContent(*header);
    std::vector<ProfileLine> rebuilt;
    rebuilt.reserve(lines_.size() + items.size());
    for (size_t i = 0; i <= *header; ++i) rebuilt.push_back(std::move(lines_[i]));
    size_t next_item = 0;
    for (size_t i = *header + 1; i < content_end; ++i) {
      ProfileLine& line = lines_[i];
      if (line.kind == LineKind::Entry) {
        if (next_item == items.size()) {
          changed = true;  // an old entry beyond the new list goes
          continue;
        }
        if (line.text != items[next_item]) {
          line.text = items[next_item];
          ClassifyLine(line);
          changed = true;
        }
        ++next_item;
      }
      rebuilt.push_back(std::move(line));
    }
    for (; next_item < items.size(); ++next_item) {
      AppendLine(rebuilt, items[next_item]);
      changed = true;
    }
    for (size_t i = content_end; i < lines_.size(); ++i) rebuilt.push_back(std::move(lines_[i]));
    lines_ = std::move(rebuilt);
    LinesMoved();
    return changed;
  }

private:
  // Index of the header of the first section named name.
  std::optional<size_t> FindSection(std::string_view name) const {
    if (indexed_) {
      const auto found = section_index_.find(FoldName(name));
      if (found == section_index_.end()) return std::nullopt;
      return found->second;
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == LineKind::Section && EqualNoCase(lines_[i].name, name)) return i;
    }
    return std::nullopt;
  }

  // Index one past the last line of the section whose header is at header.
  size_t SectionEnd(size_t header) const {
    size_t end = header + 1;
    while (end < lines_.size() && lines_[end].kind != LineKind::Section) ++end;
    return end;
  }

  // Where a new line of a section goes: after its last non-blank line, so the blank lines that
  // part it from the next section stay after it.
  size_t EndOfSectionContent(size_t header) const {
    size_t position = SectionEnd(header);
    while (position > header + 1 && lines_[position - 1].kind == LineKind::Blank) --position;
    return position;
  }

  void ForEachEntry(std::string_view section, const std::function<void(const ProfileLine&)>& visit) const {
    const std::optional<size_t> header = FindSection(section);
    if (!header) return;
    const size_t end = SectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
      if (lines_[i].kind == LineKind::Entry) visit(lines_[i]);
    }
  }

  // A new line of text with the file's line end.
  ProfileLine MakeLine(std::string text) const {
    ProfileLine line;
    line.text = std::move(text);
    line.ending = line_end_;
    ClassifyLine(line);
    return line;
  }

  // Appends a line of text to lines, ending the line before it if it had no end (the file's
  // last line).
  void AppendLine(std::vector<ProfileLine>& lines, std::string text) const {
    if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = line_end_;
    lines.push_back(MakeLine(std::move(text)));
  }

  // Inserts a line of text before index position, ending the line before it if it had no end.
  void InsertLine(size_t position, std::string text) {
    if (position > 0 && lines_[position - 1].ending.empty()) lines_[position - 1].ending = line_end_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position), MakeLine(std::move(text)));
    LinesMoved();
  }

  // Appends "[name]" at the end of the file and returns its index. No blank line is put before
  // it: the profile functions write sections one after the other.
  size_t AppendSection(std::string_view name) {
    AppendLine(lines_, "[" + std::string(name) + "]");
    LinesMoved();
    return lines_.size() - 1;
  }

  // Lines were inserted or removed: the section index no longer holds.
  void LinesMoved() {
    indexed_ = false;
    section_index_.clear();
  }

  std::vector<ProfileLine> lines_;
  std::string line_end_ = "\r\n";
  // The first header line of each section, by folded name; used while indexed_.
  std::unordered_map<std::string, size_t> section_index_;
  bool indexed_ = false;
};

// --- The reader and the writer ----------------------------------------------------------------

// --- The parsed-file cache --------------------------------------------------------------------

using SharedDocument = std::shared_ptr<const ProfileDocument>;

// How long after a file's last change its parse is trusted. A program other than the layer may
// rewrite a file in place within one timestamp tick of the file system (up to two seconds on some)
// and keep its size: neither the write count nor the identity would show that. A file parsed
// less than this after its last change is parsed again on the next read, so such a write is never
// missed; a file left alone for longer is parsed once.
constexpr time_t kSettleSeconds = 2;
// Files kept per process; the one used longest ago goes first.
constexpr size_t kCachedFiles = 16;

// One parsed file and what it was parsed from.
struct CachedProfile {
  SharedDocument document;
  host::FileIdentity identity;
  uint64_t writes = 0;        // the lock file's write count before the file was read
  host::UniqueFd count_file;  // the lock file, to read the write count
  timespec read_at{};         // the file-system clock before the file was read
  uint64_t last_used = 0;
};

// Guards the cache; held only for a check or an update, never across a read or a parse.
std::mutex g_cache_mutex;
std::unordered_map<std::string, CachedProfile> g_cache;  // by host path
uint64_t g_cache_uses = 0;

// The clock file times are taken from (the coarse one, so a change after a reading can never
// carry an earlier time than the reading).
timespec FileClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// True when a file last changed at changed (its status-change time, which every write and every
// change of its times moves to the present) had settled when it was read at read_at.
bool SettledBefore(const timespec& changed, const timespec& read_at) {
  return changed.tv_sec + kSettleSeconds < read_at.tv_sec ||
         (changed.tv_sec + kSettleSeconds == read_at.tv_sec && changed.tv_nsec < read_at.tv_nsec);
}

// The parsed file of host_path when it is still the file as it stands, else nullptr.
SharedDocument CachedDocument(const std::string& host_path) {
  std::lock_guard guard(g_cache_mutex);
  const auto found = g_cache.find(host_path);
  if (found == g_cache.end()) return nullptr;
  CachedProfile& cached = found->second;
  struct stat info;
  const uint64_t writes = host::ReadWriteCount(cached.count_file);
  if (writes == host::kUnknownWrites || writes != cached.writes || ::stat(host_path.c_str(), &info) != 0 ||
      !(host::IdentityOf(info) == cached.identity) || !SettledBefore(info.st_ctim, cached.read_at)) {
    g_cache.erase(found);
    return nullptr;
  }
  cached.last_used = ++g_cache_uses;
  return cached.document;
}

// Keeps a file just parsed for later reads.
void RememberDocument(const std::string& host_path, CachedProfile parsed) {
  std::lock_guard guard(g_cache_mutex);
  if (g_cache.size() >= kCachedFiles && g_cache.find(host_path) == g_cache.end()) {
    const auto oldest = std::min_element(g_cache.begin(), g_cache.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    g_cache.erase(oldest);
  }
  parsed.last_used = ++g_cache_uses;
  g_cache.insert_or_assign(host_path, std::move(parsed));
}

// --- The reader and the writer ----------------------------------------------------------------

// A profile file as one read call sees it.
struct ProfileSnapshot {
  ProfileStatus status;     // ERROR_FILE_NOT_FOUND when the file is missing, or why it was unreadable
  SharedDocument document;  // never nullptr
};

SharedDocument EmptyDocument() {
  static const SharedDocument empty = std::make_shared<const ProfileDocument>();
  return empty;
}

// Reads the profile a call names under a shared lock, or takes the parse kept from an earlier
// read while the file is unchanged. A file that cannot be read reads as empty, with the reason in
// status (the callers then answer with their defaults).
ProfileSnapshot ReadProfile(LPCSTR file_name) {
  ProfileSnapshot snapshot;
  snapshot.document = EmptyDocument();
  // Renames keep the file whole for readers even without the lock, so a lock that cannot be
  // taken (a read-only machine) does not stop the read.
  LockedProfile locked;
  LockProfile(file_name, host::LockMode::Shared, locked);
  if (!locked.status.ok()) {
    snapshot.status = locked.status;
    return snapshot;
  }
  if (SharedDocument cached = CachedDocument(locked.host)) {
    snapshot.document = std::move(cached);
    return snapshot;
  }
  // The count and the clock before the file: a write after them makes the next read parse again.
  CachedProfile parsed;
  parsed.count_file = host::OpenCountFile(ProfileLockFile(locked.host));
  parsed.writes = host::ReadWriteCount(parsed.count_file);
  parsed.read_at = FileClockNow();
  ProfileBytes file = ReadProfileBytesNoLock(locked.host);
  if (!file.status.ok()) {
    snapshot.status = file.status;
    return snapshot;
  }
  if (!file.exists) {
    snapshot.status.error = ERROR_FILE_NOT_FOUND;
    return snapshot;
  }
  snapshot.document = std::make_shared<const ProfileDocument>(ProfileDocument::Parse(file.bytes));
  if (parsed.writes != host::kUnknownWrites) {
    parsed.document = snapshot.document;
    parsed.identity = file.identity;
    RememberDocument(locked.host, std::move(parsed));
  }
  return snapshot;
}

// Applies edit to the profile a call names under the exclusive lock and writes the result back
// when edit reports a change. An edit that changes nothing writes nothing, so deleting from a
// missing file succeeds without creating it. A stale temporary file of a writer killed before
// its rename is replaced by this write's own.
ProfileStatus ModifyProfile(LPCSTR file_name, const std::function<bool(ProfileDocument&)>& edit) {
  LockedProfile locked;
  LockProfile(file_name, host::LockMode::Exclusive, locked);
  if (!locked.status.ok()) return locked.status;
  if (!locked.lock->held()) return ProfileStatus{ErrorFromErrno(locked.lock->error())};
  const ProfileBytes file = ReadProfileBytesNoLock(locked.host);
  if (!file.status.ok()) return file.status;
  ProfileDocument document = ProfileDocument::Parse(file.bytes);
  if (!edit(document)) return kProfileOk;
  // A rename would get past the read-only attribute, which Windows honours for profiles.
  if (file.exists && (file.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return ProfileStatus{ERROR_ACCESS_DENIED};
  }
  const host::UniqueFd count_file = host::OpenCountFile(ProfileLockFile(locked.host));
  if (const int error = host::ReplaceFileContents(locked.host, document.Serialize()); error != 0) {
    return ProfileStatus{WriteErrorFromErrno(error)};
  }
  // Counted under the lock, so a reader sees the new file and the new count together.
  const uint64_t before = host::ReadWriteCount(count_file);
  if (before != host::kUnknownWrites) host::WriteWriteCount(count_file, before + 1);
  return kProfileOk;
}

// --- Answers into callers' buffers ------------------------------------------------------------

// Copies text into buffer of size characters: all of it and a terminator when it fits, else
// the first size - 1 characters and a terminator. Returns the characters copied, without the
// terminator; truncated tells whether text was cut. A size of 0 writes nothing.
DWORD CopyStringOut(std::string_view text, LPSTR buffer, DWORD size, bool& truncated) {
  truncated = false;
  if (size == 0) {
    truncated = !text.empty();
    return 0;
  }
  size_t count = text.size();
  if (count + 1 > size) {
    count = size - 1;
    truncated = true;
  }
  if (count > 0) std::memcpy(buffer, text.data(), count);  // text.data() may be null when empty
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

// Copies names into buffer as consecutive zero-terminated strings followed by one more zero.
// Returns the characters copied without that last zero. When the list does not fit, the last
// string that fits is cut, two zeros follow, and the answer is size - 2 (0 for a size below 2).
// NOTE: an empty list is written as two zeros (one when size is 1), so callers walking the list
// to its empty name stop at once.
DWORD CopyListOut(const std::vector<std::string>& names, LPSTR buffer, DWORD size, bool& truncated) {
  std::string flat;
  for (const std::string& name : names) {
    flat += name;
    flat += '\0';
  }
  truncated = false;
  if (flat.size() + 1 <= size) {
    std::memcpy(buffer, flat.data(), flat.size());
    buffer[flat.size()] = '\0';
    if (flat.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<DWORD>(flat.size());
  }
  truncated = true;
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, flat.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

// A value as GetPrivateProfileString gives it: one pair of matching quotes around it removed.
// Windows documents this ("the marks are discarded") so that a value can keep outer blanks;
// quotes that do not match ('a") stay.
std::string_view UnquoteValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The integer of a profile value as GetPrivateProfileInt answers it: blanks and one pair of
// quotes already removed, an optional '+' or '-', then the decimal digits up to the first other
// character ("102abc" is 102, "abc" and "" are 0, "0x10" is 0: no hexadecimal). Digits beyond
// 32 bits wrap around.
// NOTE: a negative value answers 0: Windows documents "If the value of the key is less than
// zero, the return value is zero" (Win32 SDK, for Windows 95, 98 and NT 4).
UINT ParseProfileInteger(std::string_view text) {
  size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  uint32_t value = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    value = value * 10u + static_cast<uint32_t>(text[position] - '0');
    ++position;
  }
  return negative ? 0u : static_cast<UINT>(value);
}

// The default of GetPrivateProfileString without its trailing blanks.
// NOTE: Windows 95 and 98 cut the blanks by writing a zero into the caller's default string
// although it is const; here the caller's string is never written (a default in read-only
// memory would crash there), only the copy in the answer is cut. Only spaces count as blanks.
std::string_view TrimDefault(LPCSTR default_text) {
  std::string_view text = default_text ? std::string_view(default_text) : std::string_view();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Splits a double-zero-terminated list of "key=value" strings.
std::vector<std::string> SplitItemList(LPCSTR list) {
  std::vector<std::string> items;
  for (const char* item = list; *item; item += std::strlen(item) + 1) items.emplace_back(item);
  return items;
}

// Windows-1252 bytes for the code units 0x80..0x9F that differ from Latin-1.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The ANSI (Windows-1252) form of a UTF-16 string; characters it cannot hold become '?'.
std::optional<std::string> NarrowToAnsi(LPCWSTR text) {
  if (!text) return std::nullopt;
  std::string narrow;
  for (const WCHAR* unit = text; *unit; ++unit) {
    const char16_t c = *unit;
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == c) byte = static_cast<char>(0x80 + i);
      }
    }
    narrow += byte;
  }
  return narrow;
}

const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

}  // namespace kst

using kst::ProfileDocument;

extern "C" {

// Reads a value, or a list (lpAppName NULL: the section names; lpKeyName NULL: the key names of
// the section), from a profile file.
// in: lpAppName, lpKeyName (may be NULL), lpDefault (NULL is ""), nSize, lpFileName (a bare name
// is in the Windows directory). out: lpReturnedString.
// Returns the characters copied without the terminator: size - 1 when a value was cut, size - 2
// when a list was cut (ERROR_MORE_DATA then). The default is answered when the file, section or
// key is missing (ERROR_FILE_NOT_FOUND when the file is); a NULL buffer answers 0.
KSTWIN_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                                 LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const kst::ProfileSnapshot snapshot = kst::ReadProfile(lpFileName);
  if (!snapshot.status.ok()) SetLastError(snapshot.status.error);
  bool truncated = false;
  DWORD copied = 0;
  if (!lpAppName) {
    copied = kst::CopyListOut(snapshot.document->SectionNames(), lpReturnedString, nSize, truncated);
  } else if (!lpKeyName) {
    copied = kst::CopyListOut(snapshot.document->KeyNames(kst::TrimBlanks(lpAppName)), lpReturnedString,
                              nSize, truncated);
  } else {
    const kst::ProfileLine* entry =
        snapshot.document->FindEntry(kst::TrimBlanks(lpAppName), kst::TrimBlanks(lpKeyName));
    const std::string_view answer = entry ? kst::UnquoteValue(entry->value) : kst::TrimDefault(lpDefault);
    copied = kst::CopyStringOut(answer, lpReturnedString, nSize, truncated);
  }
  if (truncated) SetLastError(ERROR_MORE_DATA);
  return copied;
}

// Reads a value of a profile file as an unsigned integer (see kst::ParseProfileInteger).
// in: lpAppName, lpKeyName, nDefault, lpFileName. Returns nDefault when the file, section or key
// is missing (ERROR_FILE_NOT_FOUND when the file is) or a name is NULL (ERROR_INVALID_PARAMETER).
KSTWIN_API UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                             LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(nDefault);
  }
  const kst::ProfileSnapshot snapshot = kst::ReadProfile(lpFileName);
  if (!snapshot.status.ok()) SetLastError(snapshot.status.error);
  const kst::ProfileLine* entry =
      snapshot.document->FindEntry(kst::TrimBlanks(lpAppName), kst::TrimBlanks(lpKeyName));
  if (!entry) return static_cast<UINT>(nDefault);
  return kst::ParseProfileInteger(kst::UnquoteValue(entry->value));
}

// Reads every entry of a section as "key=value" strings, each zero-terminated, one more zero
// after the last.
// in: lpAppName, nSize, lpFileName. out: lpReturnedString.
// Returns the characters copied without the last zero; size - 2 when the list was cut
// (ERROR_MORE_DATA). A missing file or section gives an empty list; a NULL section or buffer
// answers 0 with ERROR_INVALID_PARAMETER.
KSTWIN_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                                  LPCSTR lpFileName) {
  if (!lpReturnedString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!lpAppName) {
    if (nSize > 0) lpReturnedString[0] = '\0';
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const kst::ProfileSnapshot snapshot = kst::ReadProfile(lpFileName);
  if (!snapshot.status.ok()) SetLastError(snapshot.status.error);
  bool truncated = false;
  const DWORD copied = kst::CopyListOut(snapshot.document->SectionEntries(kst::TrimBlanks(lpAppName)),
                                        lpReturnedString, nSize, truncated);
  if (truncated) SetLastError(ERROR_MORE_DATA);
  return copied;
}

// Reads the names of every section of a profile file (lpFileName NULL: WIN.INI), as
// GetPrivateProfileStringA with a NULL section does.
KSTWIN_API DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize,
                                                       LPCSTR lpFileName) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

// Writes a value into a profile file, or deletes a key (lpString NULL) or a whole section
// (lpKeyName NULL). Missing files and sections are created; other lines keep their place.
// in: lpAppName, lpKeyName, lpString, lpFileName.
// Returns TRUE on success. FALSE: the flush form (all three names NULL: no write is ever held
// back, and Windows answers FALSE after a flush), a NULL section (ERROR_INVALID_PARAMETER), a name or value
// with a line break (ERROR_INVALID_PARAMETER), or the file's error (ERROR_PATH_NOT_FOUND for a
// missing folder, ERROR_ACCESS_DENIED for a read-only file, ...), the file then unchanged.
KSTWIN_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                  LPCSTR lpFileName) {
  // NOTE: Windows 95 and 98 document that the flush form "always returns FALSE after flushing
  // the cache, regardless of whether the flush succeeds"; the last error is left alone.
  if (!lpAppName && !lpKeyName && !lpString) return FALSE;
  if (!lpAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A line break would start new lines in the file (a forged section or key): refused, where
  // Windows would write it.
  if (kst::HasLineBreak(lpAppName) || (lpKeyName && kst::HasLineBreak(lpKeyName)) ||
      (lpString && kst::HasLineBreak(lpString))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string_view section = kst::TrimBlanks(lpAppName);
  const kst::ProfileStatus status = kst::ModifyProfile(lpFileName, [&](ProfileDocument& document) {
    if (!lpKeyName) return document.DeleteSection(section);
    const std::string_view key = kst::TrimBlanks(lpKeyName);
    if (!lpString) return document.DeleteKey(section, key);
    return document.SetValue(section, key, lpString);
  });
  if (!status.ok()) {
    SetLastError(status.error);
    return FALSE;
  }
  return TRUE;
}

// Replaces the entries of a section with a double-zero-terminated list of "key=value" strings,
// creating the file and section when missing (see ProfileDocument::ReplaceSection).
// in: lpAppName, lpString, lpFileName. Returns TRUE on success; FALSE with ERROR_INVALID_PARAMETER
// for a NULL section or list or a line break in them, or with the file's error.
KSTWIN_API BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  if (!lpAppName || !lpString || kst::HasLineBreak(lpAppName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<std::string> items = kst::SplitItemList(lpString);
  for (const std::string& item : items) {
    if (kst::HasLineBreak(item)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  const std::string_view section = kst::TrimBlanks(lpAppName);
  const kst::ProfileStatus status = kst::ModifyProfile(
      lpFileName, [&](ProfileDocument& document) { return document.ReplaceSection(section, items); });
  if (!status.ok()) {
    SetLastError(status.error);
    return FALSE;
  }
  return TRUE;
}

// The win.ini forms: the private-profile functions on the machine's WIN.INI.

KSTWIN_API DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, DWORD nSize) {
  return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                                  kst::WinIniPath().c_str());
}

KSTWIN_API UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntA(lpAppName, lpKeyName, nDefault, kst::WinIniPath().c_str());
}

KSTWIN_API BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return WritePrivateProfileStringA(lpAppName, lpKeyName, lpString, kst::WinIniPath().c_str());
}

KSTWIN_API BOOL WINAPI WriteProfileSectionA(LPCSTR lpAppName, LPCSTR lpString) {
  return WritePrivateProfileSectionA(lpAppName, lpString, kst::WinIniPath().c_str());
}

// The wide form, for the one use the system has: the profile-cache flush (NULL section, key and
// value) after it changed an INI-file mapping in the registry. No write is ever held back, so the
// flush does nothing and answers TRUE, the last error left alone. Any other use is narrowed to
// Windows-1252 and written by WritePrivateProfileStringA.
KSTWIN_API BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                  LPCWSTR lpFileName) {
  if (!lpAppName && !lpKeyName && !lpString) return TRUE;
  const std::optional<std::string> section = kst::NarrowToAnsi(lpAppName);
  const std::optional<std::string> key = kst::NarrowToAnsi(lpKeyName);
  const std::optional<std::string> value = kst::NarrowToAnsi(lpString);
  const std::optional<std::string> file = kst::NarrowToAnsi(lpFileName);
  return WritePrivateProfileStringA(kst::OrNull(section), kst::OrNull(key), kst::OrNull(value),
                                    kst::OrNull(file));
}

}  // extern "C"
