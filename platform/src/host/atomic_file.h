// The layer's one way of reading a host file's whole content and of replacing it (INI files,
// the registry hive, machine.ini, the attribute store). Internal to the layer.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace kst::host {

// Suffix of the temporary file a replacement writes beside its target. The layer never shows
// such files (find, open, folder removal); a stale one left by a killed writer is removed by the
// next replacement of its target.
inline constexpr std::string_view kReplacementSuffix = ".kstwin-new";

// True when a folder entry's name is a replacement's temporary file.
bool IsReplacementTemporary(std::string_view name);

// The host paths of the replacements' temporary files of host_path that are in its folder now,
// whether their writers still run or not.
std::vector<std::string> ReplacementTemporariesOf(const std::string& host_path);

// Replaces the content of host_path with bytes so that it is at every moment either the old
// content or the new: the bytes go to a temporary file of the replacement's own,
// "<host_path>.<process>-<number>.kstwin-new", made new (never one another writer has open),
// reach the disk, are renamed over host_path, and the folder is synced, so a power cut cannot
// roll an acknowledged write back. An existing file keeps its mode. The caller serialises
// writers of one file (a FileLock); two writers that reach one file by different names still
// never write into each other's temporary file. Returns 0 or the errno of the failure; on
// failure host_path is unchanged and no temporary file of this replacement is left.
[[nodiscard]] int ReplaceFileContents(const std::string& host_path, std::string_view bytes);

// A whole host file as ReadFileContents read it.
struct [[nodiscard]] FileContents {
  int error = 0;          // 0, or the errno of the failing step: ENOENT (or ENOTDIR) for a missing
                          // file, EISDIR for a folder
  std::string bytes;      // all of the file; empty on failure, never a part of it
  struct stat status {};  // of the file read (the open descriptor's), when error is 0
};

// Reads the whole of host_path through one descriptor, so status describes the bytes read.
// Running out of memory throws std::bad_alloc, as any allocation does.
[[nodiscard]] FileContents ReadFileContents(const std::string& host_path);

}  // namespace kst::host
