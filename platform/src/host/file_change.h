// How a process tells that a file it parsed earlier is still the file it parsed: the file's
// identity (what stat shows of it) and a write count that the layer's writers keep in the file's
// lock file. Either alone could miss a change: the count misses edits by other programs, the
// identity misses a write within one timestamp tick that reuses the freed inode. Internal to the
// layer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "host/unique_fd.h"

namespace kst::host {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& other) const;
};

FileIdentity IdentityOf(const struct stat& status);

// A write count that could not be read: never equal to one that was.
inline constexpr uint64_t kUnknownWrites = ~uint64_t{0};

// Opens a lock file to read and count writes in (creating it and its folder when missing;
// read-only when it cannot be written). Invalid when it cannot be opened at all.
UniqueFd OpenCountFile(const std::string& lock_path);

// The write count in the first eight bytes of a lock file: 0 while nobody has written,
// kUnknownWrites when it cannot be read.
uint64_t ReadWriteCount(const UniqueFd& file);

// Stores count in the lock file. The writer holds the file's lock. A failed store is not
// reported: the readers still have the file's identity, which a replacement changes anyway.
void WriteWriteCount(const UniqueFd& file, uint64_t count);

}  // namespace kst::host
