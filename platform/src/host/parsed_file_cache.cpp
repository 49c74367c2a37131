// The parsed-file cache of the stores, and its rule (see the header).
#include "host/parsed_file_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kst::host {

namespace {

constexpr time_t kSettleSeconds = 2;

// True when a file last changed at changed had settled when it was read at read_at.
bool SettledBefore(const timespec& changed, const timespec& read_at) {
  return changed.tv_sec + kSettleSeconds < read_at.tv_sec ||
         (changed.tv_sec + kSettleSeconds == read_at.tv_sec && changed.tv_nsec < read_at.tv_nsec);
}

}  // namespace

ParsedFileCacheBase::ParsedFileCacheBase(FileChanges changes, size_t capacity)
    : changes_(changes), capacity_(std::max<size_t>(capacity, 1)) {
  entries_.reserve(capacity_);
}

ParsedFileCacheBase::~ParsedFileCacheBase() = default;

// The clock file times are taken from (the coarse one, so a change after a reading can never
// carry an earlier time than the reading).
timespec ParsedFileCacheBase::Now() const {
  if (clock_.now) return clock_.now();
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

FileIdentity ParsedFileCacheBase::Judge(const struct stat& status) const {
  if (!clock_.adjust_status) return IdentityOf(status);
  struct stat adjusted = status;
  clock_.adjust_status(adjusted);
  return IdentityOf(adjusted);
}

ParsedFileCacheBase::Reading ParsedFileCacheBase::BeginRead(const std::string& lock_path) const {
  Reading reading;
  reading.count_file = OpenCountFile(lock_path);
  reading.writes = ReadWriteCount(reading.count_file);
  reading.read_at = Now();
  return reading;
}

CacheClock ParsedFileCacheBase::SetClock(CacheClock clock) {
  std::unique_lock alone(mutex_);
  entries_.clear();
  std::swap(clock_, clock);
  return clock;
}

bool ParsedFileCacheBase::IsCurrentNoLock(const Entry& entry) const {
  const uint64_t writes = ReadWriteCount(entry.reading.count_file);
  if (writes == kUnknownWrites || writes != entry.reading.writes) return false;
  struct stat status;
  if (::stat(entry.path.c_str(), &status) != 0) return false;
  if (!(Judge(status) == entry.identity)) return false;
  // The identity compared equal, so the change time judged is the one kept.
  return changes_ == FileChanges::OnlyCounted || SettledBefore(entry.identity.changed, entry.reading.read_at);
}

ParsedFileCacheBase::Entry* ParsedFileCacheBase::FindNoLock(const std::string& path) const {
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->path == path) return entry.get();
  }
  return nullptr;
}

std::shared_ptr<const void> ParsedFileCacheBase::FindAny(const std::string& path) {
  {
    std::shared_lock shared(mutex_);
    Entry* entry = FindNoLock(path);
    if (!entry) return nullptr;
    if (IsCurrentNoLock(*entry)) {
      // A file read again and again is the one used last already: no need to count the use.
      if (entry->last_used.load(std::memory_order_relaxed) != uses_.load(std::memory_order_relaxed))
        entry->last_used.store(++uses_, std::memory_order_relaxed);
      return entry->parsed;
    }
  }
  // Stale: forgotten, unless another thread kept a current parse meanwhile.
  std::unique_lock alone(mutex_);
  Entry* entry = FindNoLock(path);
  if (!entry) return nullptr;
  if (IsCurrentNoLock(*entry)) return entry->parsed;
  entries_.erase(
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.get() == entry; }));
  return nullptr;
}

void ParsedFileCacheBase::StoreNoLock(const std::string& path, Reading reading, const FileIdentity& identity,
                                      std::shared_ptr<const void> parsed) {
  Entry* entry = FindNoLock(path);
  if (!entry) {
    if (entries_.size() < capacity_) {
      entries_.push_back(std::make_unique<Entry>());  // no reallocation: reserved to capacity_
      entry = entries_.back().get();
    } else {
      entry = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a->last_used < b->last_used;
              })->get();
    }
    entry->path = path;  // the last step that may fail: the entry is filled whole or left as it was
  }
  entry->parsed = std::move(parsed);
  entry->identity = identity;
  entry->reading = std::move(reading);
  entry->last_used.store(++uses_, std::memory_order_relaxed);
}

void ParsedFileCacheBase::KeepAny(const std::string& path, Reading reading, const struct stat& file_status,
                                  std::shared_ptr<const void> parsed) {
  if (reading.writes == kUnknownWrites) return;
  const FileIdentity identity = Judge(file_status);
  std::unique_lock alone(mutex_);
  StoreNoLock(path, std::move(reading), identity, std::move(parsed));
}

void ParsedFileCacheBase::KeepWrittenAny(const std::string& path, UniqueFd count_file, uint64_t writes,
                                         const struct stat& file_status,
                                         std::shared_ptr<const void> parsed) noexcept {
  Reading reading;
  reading.count_file = std::move(count_file);
  reading.writes = writes;
  reading.read_at = Now();
  const FileIdentity identity = Judge(file_status);
  std::unique_lock alone(mutex_);
  try {
    StoreNoLock(path, std::move(reading), identity, std::move(parsed));
  } catch (...) {
    // No room for a new entry (an entry of path would have been reused, which cannot fail): the
    // next read parses the file.
  }
}

}  // namespace kst::host
