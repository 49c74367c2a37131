// Parses of files kept per process for the stores that read the same files again and again (the
// INI files, the registry hive), and the one rule by which a kept parse still stands for the file.
// Internal to the layer.
//
// The rule: a parse is the file as it stands while
//   1. the write count in the file's lock file (see file_change.h) is known and the same as
//      before the file was read: the layer's writers rename the new file in place first and count
//      it after, so a count read before the file never belongs to an older file than the one read;
//   2. the file's identity (device, inode, size, modification and status-change times) is the
//      same as when it was read: this sees the writes of other programs, which do not count; and
//   3. the file had settled when it was read: its last change lay more than two seconds
//      before the read. A program may rewrite a file in place within one timestamp tick of the
//      file system (up to two seconds on some) and keep its size; neither 1 nor 2 would show
//      that. A file read sooner after its change is parsed again on the next read, so such a
//      write is never missed; a file left alone for longer is parsed once.
// A store whose files change only through its own writers (FileChanges::OnlyCounted) drops 3:
// every change counts there, and each replacement makes a new inode, so 1 and 2 never both miss
// one, and a window would cost each process a full parse on every call for a while after every
// write.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/file_change.h"
#include "host/unique_fd.h"

namespace kst::host {

// Who changes a store's files, which decides whether the settle window applies (see above).
enum class FileChanges {
  AnyProgram,   // other programs edit them too: the settle window applies
  OnlyCounted,  // every change comes through the layer's writers, which count it
};

// What the cache judges a file by, besides the write count: its status and the file-system
// clock. Tests put in a file system whose times stand still and a clock they set, to show the
// settle window at work; a member left nullptr is the host's own.
struct CacheClock {
  void (*adjust_status)(struct stat& status) = nullptr;  // applied to every status the cache sees
  timespec (*now)() = nullptr;                           // the file-system clock
};

// The cache itself, of parses held as shared pointers to const objects of any type; use
// ParsedFileCache<T> below. Holds a few files by path; the one used longest ago goes first.
// Thread-safe: checks run side by side, never across a read or a parse of a file.
class ParsedFileCacheBase {
public:
  // What is taken before a file is read, for the parse made from it.
  struct Reading {
    UniqueFd count_file;  // the file's lock file, to read the write count
    uint64_t writes = kUnknownWrites;
    timespec read_at{};  // the file-system clock
  };

  ParsedFileCacheBase(FileChanges changes, size_t capacity);
  ~ParsedFileCacheBase();
  ParsedFileCacheBase(const ParsedFileCacheBase&) = delete;
  ParsedFileCacheBase& operator=(const ParsedFileCacheBase&) = delete;

  // The write count and the clock, taken before the file at path (whose lock file is lock_path)
  // is read: a write after them makes the next read parse again.
  Reading BeginRead(const std::string& lock_path) const;

  // Puts clock in place for the reads that follow, forgets every parse and answers the clock it
  // replaces. Not to be called while the store's calls run.
  CacheClock SetClock(CacheClock clock);

protected:
  // The parse kept of path when it is still the file as it stands (else nullptr; a stale one
  // is forgotten).
  std::shared_ptr<const void> FindAny(const std::string& path);
  // Keeps parsed, made of the file at path whose status (taken of the file read) is
  // file_status, read after reading began. A reading without a known write count keeps nothing.
  void KeepAny(const std::string& path, Reading reading, const struct stat& file_status,
               std::shared_ptr<const void> parsed);
  // Keeps parsed as what a writer of the store just put in place at path and counted as
  // writes, with the file's status after that. Never fails: when there is no room to keep it,
  // nothing is kept.
  void KeepWrittenAny(const std::string& path, UniqueFd count_file, uint64_t writes,
                      const struct stat& file_status, std::shared_ptr<const void> parsed) noexcept;

private:
  struct Entry {
    std::string path;
    std::shared_ptr<const void> parsed;
    FileIdentity identity;
    Reading reading;
    std::atomic<uint64_t> last_used{0};
  };

  timespec Now() const;
  FileIdentity Judge(const struct stat& status) const;
  // The rule at the head of this file. NoLock: the caller holds mutex_, shared or alone.
  bool IsCurrentNoLock(const Entry& entry) const;
  // The entry of path, or nullptr. NoLock: as above.
  Entry* FindNoLock(const std::string& path) const;
  // Puts an entry of path in place (the one there, or a new one, or the one used longest ago)
  // and fills it. NoLock: the caller holds mutex_ alone.
  void StoreNoLock(const std::string& path, Reading reading, const FileIdentity& identity,
                   std::shared_ptr<const void> parsed);

  const FileChanges changes_;
  const size_t capacity_;
  CacheClock clock_;
  // Guards entries_: checks share it, a change of the entries takes it alone.
  mutable std::shared_mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::atomic<uint64_t> uses_{0};
};

template <typename Parsed>
class ParsedFileCache : public ParsedFileCacheBase {
public:
  using Shared = std::shared_ptr<const Parsed>;
  using ParsedFileCacheBase::ParsedFileCacheBase;

  Shared Find(const std::string& path) { return std::static_pointer_cast<const Parsed>(FindAny(path)); }
  void Keep(const std::string& path, Reading reading, const struct stat& file_status, Shared parsed) {
    KeepAny(path, std::move(reading), file_status, std::move(parsed));
  }
  void KeepWritten(const std::string& path, UniqueFd count_file, uint64_t writes,
                   const struct stat& file_status, Shared parsed) noexcept {
    KeepWrittenAny(path, std::move(count_file), writes, file_status, std::move(parsed));
  }
};

}  // namespace kst::host
