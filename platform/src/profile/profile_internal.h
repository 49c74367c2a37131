// Internal parts of the profile (INI file) functions, shared by the files of profile/: the
// result of a step, the profile's host file and its lock, the parser and its document, the
// reader and the writer, and the answers into callers' buffers. Internal to the profile area.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/file_change.h"
#include "host/parsed_file_cache.h"
#include "host/unique_fd.h"
#include "kstwin/profile.h"

namespace kst::profile {

// --- Results ----------------------------------------------------------------------------------

// Outcome of an internal step: ERROR_SUCCESS or the Windows error code the caller will see.
struct [[nodiscard]] ProfileStatus {
  DWORD error = ERROR_SUCCESS;
  bool ok() const { return error == ERROR_SUCCESS; }
};

constexpr ProfileStatus kProfileOk{};

// --- Host files (profile_files.cpp) -----------------------------------------------------------

// Windows error for a host failure while a profile file is written.
DWORD WriteErrorFromErrno(int error_number);

// The Windows name of the machine's WIN.INI.
std::string WinIniPath();

// Where a profile call's file is: the host path, or the error a call on it reports.
struct ProfileLocation {
  std::string host;  // every symbolic link in it resolved, so each name of one file gives one path
  ProfileStatus status;
};

// Finds the file a profile call names (in: file_name, as the profile call got it). Takes no lock.
ProfileLocation LocateProfile(LPCSTR file_name);

// The lock file of a profile file: every spelling of one Windows name waits for the same lock.
std::string ProfileLockFile(const std::string& host_path);

// A profile file found and locked for one write.
struct LockedProfile {
  ProfileStatus status;                // why the file cannot be named (no lock is taken then)
  std::string host;                    // the host path, as found once the lock was held
  std::optional<host::FileLock> lock;  // may be held() false: see the callers
};

// Finds the file a profile call names and takes its (exclusive) lock, waiting for it, finding
// the path again once the lock is held. in: file_name (as the profile call got it). out: locked.
void LockProfile(LPCSTR file_name, LockedProfile& locked);

// The bytes of a profile file as they are now.
struct ProfileBytes {
  ProfileStatus status;
  bool exists = false;
  struct stat file_status {};  // of the file read (exists only)
  std::string bytes;
};

// Reads a whole profile file. A missing file (or missing folder) is not an error here: it reads
// as empty with exists false. NoLock: takes none; a writer reads under its lock, and a reader
// needs none, since writers replace files whole by rename.
ProfileBytes ReadProfileBytesNoLock(const std::string& host_path);

// --- The parser (profile_parser.cpp) ----------------------------------------------------------

// text without the blanks (spaces and tabs) around it.
std::string_view TrimBlanks(std::string_view text);

// True when text holds a line break (CR or LF).
bool HasLineBreak(std::string_view text);

enum class LineKind { Blank, Comment, Section, Entry };

struct ProfileLine {
  std::string text;    // the line without its line end
  std::string ending;  // "\r\n", "\n", or "" for a last line without one
  LineKind kind = LineKind::Blank;
  std::string name;   // section name (Section) or key name (Entry), without surrounding blanks
  std::string value;  // Entry: the text after the first '=', without surrounding blanks
  bool has_equals = false;
};

// A profile file in memory: its lines in order, each with its own line end, so that a write
// changes only the lines it must and every other byte stays as it was. A parsed file knows where
// each section begins, so a read costs the section it reads, not the file; an edit that moves
// lines drops that index and the (one) edit after it searches line by line.
class ProfileDocument {
public:
  // Splits bytes into lines. CRLF and LF both end a line; new lines take the end the file
  // already uses (its first one), CRLF in a file that has none.
  static ProfileDocument Parse(std::string_view bytes);

  std::string Serialize() const;

  // The first entry named key in the first section named section, or nullptr.
  // NOTE: with a section or key twice in a file, the first one wins and the later ones are
  // never read (observed on Windows; the same holds for writes below).
  const ProfileLine* FindEntry(std::string_view section, std::string_view key) const;

  // Every section name in file order, repeated names included.
  std::vector<std::string> SectionNames() const;

  // The key names of the first section named section, in file order (comments left out).
  std::vector<std::string> KeyNames(std::string_view section) const;

  // The entries of the first section named section as "key=value" (the value as written, quotes
  // kept, blanks around the key and value dropped); a line without '=' as its text.
  std::vector<std::string> SectionEntries(std::string_view section) const;

  // --- Edits: each returns whether the document changed. --------------------------------------

  // Sets key to value in section, creating the section (at the end of the file) or the key (at
  // the end of the section) when missing. An existing line is rewritten as "key=value" with
  // the key spelled as the file spells it.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value);

  // Deletes every line of key in the first section named section (the only one reads see).
  bool DeleteKey(std::string_view section, std::string_view key);

  // Deletes every section named section with its keys and blank lines, so that no later read
  // finds any of it.
  // NOTE: comment lines of a deleted section stay in the file, as Windows documents for its
  // section deletion ("does not delete any lines beginning with the semicolon"); Windows 9x
  // keeps this rule from Windows 3.x.
  bool DeleteSection(std::string_view section);

  // Replaces the entries of the first section named section with items (each a "key=value"
  // line, written as given), creating the section at the end of the file when missing.
  // NOTE: as Windows documents, old and new keys are not matched up: the i-th old entry line
  // becomes the i-th new one, so comments and blank lines stay where they were (and may then
  // sit beside other keys); extra old entries go, extra new ones follow the section's last
  // non-blank line.
  bool ReplaceSection(std::string_view section, const std::vector<std::string>& items);

private:
  // Index of the header of the first section named name.
  std::optional<size_t> FindSection(std::string_view name) const;

  // Index one past the last line of the section whose header is at header.
  size_t SectionEnd(size_t header) const;

  // Where a new line of a section goes: after its last non-blank line, so the blank lines that
  // part it from the next section stay after it.
  size_t EndOfSectionContent(size_t header) const;

  void ForEachEntry(std::string_view section, const std::function<void(const ProfileLine&)>& visit) const;

  // A new line of text with the file's line end.
  ProfileLine MakeLine(std::string text) const;

  // Appends a line of text to lines, ending the line before it if it had no end (the file's
  // last line).
  void AppendLine(std::vector<ProfileLine>& lines, std::string text) const;

  // Inserts a line of text before index position, ending the line before it if it had no end.
  void InsertLine(size_t position, std::string text);

  // Appends "[name]" at the end of the file and returns its index. No blank line is put before
  // it: the profile functions write sections one after the other.
  size_t AppendSection(std::string_view name);

  // Lines were inserted or removed: the section index no longer holds.
  void LinesMoved();

  std::vector<ProfileLine> lines_;
  std::string line_end_ = "\r\n";
  // The first header line of each section, by folded name; used while indexed_.
  std::unordered_map<std::string, size_t> section_index_;
  bool indexed_ = false;
};

// --- The reader and the writer (profile_store.cpp) --------------------------------------------

using SharedDocument = std::shared_ptr<const ProfileDocument>;

// A profile file as one read call sees it.
struct ProfileSnapshot {
  ProfileStatus status;     // ERROR_FILE_NOT_FOUND when the file is missing, or why it was unreadable
  SharedDocument document;  // never nullptr
};

// Reads the profile a call names without any lock, or takes the parse kept from an earlier read
// while the file is unchanged. A file that cannot be read reads as empty, with the reason in
// status (the callers then answer with their defaults).
ProfileSnapshot ReadProfile(LPCSTR file_name);

// What the parsed-file cache judges a file by, besides the write count (see the host's cache).
using CacheClock = host::CacheClock;

// Puts clock in place for the reads that follow and answers the one it replaces. Not to be
// called while profile calls run.
CacheClock SetCacheClock(CacheClock clock);

// Applies edit to the profile a call names under the exclusive lock and writes the result back
// when edit reports a change. An edit that changes nothing writes nothing.
ProfileStatus ModifyProfile(LPCSTR file_name, const std::function<bool(ProfileDocument&)>& edit);

// --- Answers into callers' buffers (profile_answers.cpp) --------------------------------------

// Copies text into buffer of size characters: all of it and a terminator when it fits, else
// the first size - 1 characters and a terminator. Returns the characters copied, without the
// terminator; truncated tells whether text was cut. A size of 0 writes nothing.
DWORD CopyStringOut(std::string_view text, LPSTR buffer, DWORD size, bool& truncated);

// Copies names into buffer as consecutive zero-terminated strings followed by one more zero.
// Returns the characters copied without that last zero. When the list does not fit, the last
// string that fits is cut, two zeros follow, and the answer is size - 2 (0 for a size below 2).
// NOTE: an empty list is written as two zeros (one when size is 1), so callers walking the list
// to its empty name stop at once.
DWORD CopyListOut(const std::vector<std::string>& names, LPSTR buffer, DWORD size, bool& truncated);

// A value as GetPrivateProfileString gives it: one pair of matching quotes around it removed.
// Windows documents this ("the marks are discarded") so that a value can keep outer blanks;
// quotes that do not match ('a") stay.
std::string_view UnquoteValue(std::string_view value);

// The integer of a profile value as GetPrivateProfileInt answers it: blanks and one pair of
// quotes already removed, an optional '+' or '-', then the decimal digits up to the first other
// character ("102abc" is 102, "abc" and "" are 0, "0x10" is 0: no hexadecimal). Digits beyond
// 32 bits wrap around.
// NOTE: a negative value answers 0: Windows documents "If the value of the key is less than
// zero, the return value is zero" (Win32 SDK, for Windows 95, 98 and NT 4).
UINT ParseProfileInteger(std::string_view text);

// The default of GetPrivateProfileString without its trailing blanks.
// NOTE: Windows 95 and 98 cut the blanks by writing a zero into the caller's default string
// although it is const; here the caller's string is never written (a default in read-only
// memory would crash there), only the copy in the answer is cut. Only spaces count as blanks.
std::string_view TrimDefault(LPCSTR default_text);

// Splits a double-zero-terminated list of "key=value" strings.
std::vector<std::string> SplitItemList(LPCSTR list);

// The ANSI (Windows-1252) form of a UTF-16 string; characters it cannot hold become '?'.
std::optional<std::string> NarrowToAnsi(LPCWSTR text);

const char* OrNull(const std::optional<std::string>& text);

}  // namespace kst::profile
