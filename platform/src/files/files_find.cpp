// Searches of a folder: FindFirstFileA, FindNextFileA and FindClose, with the MS-DOS wildcard
// rules and the classic 8.3 alternate names Windows keeps.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/files_internal.h"
#include "handles/handles.h"
#include "host/atomic_file.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "kstwin/files.h"
#include "machine/codepage.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/short_names.h"

namespace kst {

namespace {

// Patterns match names without regard to case, as names are compared (machine/names.h).
char Upper(char c) {
  return static_cast<char>(codepage::ToUpper(static_cast<unsigned char>(c)));
}

// The pattern characters of the MS-DOS rules, as the NT file systems name them
// (FsRtlIsNameInExpression documentation): DOS_STAR, DOS_QM, DOS_DOT.
constexpr char kDosStar = '<';
constexpr char kDosQuestionMark = '>';
constexpr char kDosDot = '"';

// Turns a Win32 pattern into one with the MS-DOS pattern characters: every '?' is DOS_QM, a '.'
// followed by '?', '*' or the end is DOS_DOT, a '*' followed by '.' is DOS_STAR. So "*.*" is
// every name, "*." every name without an extension, "a??" also "a" and "ab".
std::string DosPattern(std::string_view pattern) {
  std::string converted;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '?') {
      converted.push_back(kDosQuestionMark);
    } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
      converted.push_back(kDosDot);
    } else if (c == '*' && next == '.') {
      converted.push_back(kDosStar);
    } else {
      converted.push_back(Upper(c));
    }
  }
  return converted;
}

// Matches an upper-cased name against a converted pattern. memo holds, per (pattern position,
// name position), 0 unknown, 1 no, 2 yes, so no pattern costs more than its length times the
// name's length squared.
bool MatchFrom(const std::string& pattern, size_t p, const std::string& name, size_t n, size_t last_dot,
               std::vector<char>& memo) {
  char& known = memo[p * (name.size() + 1) + n];
  if (known != 0) return known == 2;
  bool result = false;
  if (p == pattern.size()) {
    result = n == name.size();
  } else {
    const char c = pattern[p];
    if (c == '*') {
      for (size_t k = n; k <= name.size() && !result; ++k)
        result = MatchFrom(pattern, p + 1, name, k, last_dot, memo);
    } else if (c == kDosStar) {
      // Zero or more characters, but never past the name's final period.
      const size_t limit = (last_dot == std::string::npos || last_dot < n) ? name.size() : last_dot;
      for (size_t k = n; k <= limit && !result; ++k)
        result = MatchFrom(pattern, p + 1, name, k, last_dot, memo);
    } else if (c == kDosQuestionMark) {
      if (n < name.size() && name[n] != '.') {
        result = MatchFrom(pattern, p + 1, name, n + 1, last_dot, memo);
      } else {
        // At a period or the end of the name the run of DOS_QMs matches nothing.
        size_t after = p;
        while (after < pattern.size() && pattern[after] == kDosQuestionMark) ++after;
        result = MatchFrom(pattern, after, name, n, last_dot, memo);
      }
    } else if (c == kDosDot) {
      if (n < name.size() && name[n] == '.') {
        result = MatchFrom(pattern, p + 1, name, n + 1, last_dot, memo);
      } else if (n == name.size()) {
        result = MatchFrom(pattern, p + 1, name, n, last_dot, memo);
      }
    } else if (n < name.size() && name[n] == c) {
      result = MatchFrom(pattern, p + 1, name, n + 1, last_dot, memo);
    }
  }
  known = result ? 2 : 1;
  return result;
}

}  // namespace

bool WildcardMatches(std::string_view pattern, std::string_view name) {
  const std::string converted = DosPattern(pattern);
  std::string upper(name);
  for (char& c : upper) c = Upper(c);
  std::vector<char> memo((converted.size() + 1) * (upper.size() + 1), 0);
  return MatchFrom(converted, 0, upper, 0, upper.rfind('.'), memo);
}

FILETIME FileTimeFromHost(const struct timespec& time) {
  // FILETIME counts 100-nanosecond intervals since 1 January 1601; the host counts from 1970.
  constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
  const uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
                         static_cast<uint64_t>(time.tv_nsec) / 100;
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return result;
}

namespace {

// The results of one search, taken when it starts.
class FindObject : public KernelObject {
public:
  explicit FindObject(std::vector<WIN32_FIND_DATAA> results) : results_(std::move(results)) {}
  bool Next(WIN32_FIND_DATAA& data) {
    if (next_ >= results_.size()) return false;
    data = results_[next_++];
    return true;
  }

private:
  std::vector<WIN32_FIND_DATAA> results_;
  size_t next_ = 0;
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Name order without regard to case (the order of FoldName); names equal so are ordered by
// their bytes.
bool LessWithoutCase(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(Upper(a[i]));
    const auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

WIN32_FIND_DATAA FindDataFor(const std::string& name, const std::string& alternate, const std::string& host,
                             const HostFileInfo& info) {
  WIN32_FIND_DATAA data;
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = AttributesOfHostFile(host, info);
  // The host keeps no creation time: the time of last writing stands in for it.
  data.ftCreationTime = FileTimeFromHost(info.modified);
  data.ftLastAccessTime = FileTimeFromHost(info.accessed);
  data.ftLastWriteTime = FileTimeFromHost(info.modified);
  if (!info.is_directory) {
    data.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFF);
  }
  std::memcpy(data.cFileName, name.data(), std::min(name.size(), sizeof data.cFileName - 1));
  std::memcpy(data.cAlternateFileName, alternate.data(),
              std::min(alternate.size(), sizeof data.cAlternateFileName - 1));
  return data;
}

HANDLE FailFind(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  return kst::host::GuardedCall(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (lpFileName == nullptr || lpFindFileData == nullptr) return kst::FailFind(ERROR_INVALID_PARAMETER);
    const std::string_view request(lpFileName);
    size_t split = std::string_view::npos;
    for (size_t i = request.size(); i-- > 0;) {
      if (kst::IsSeparator(request[i])) {
        split = i;
        break;
      }
    }
    // The folder part ("C:\\WINDOWS\\", "C:", or the current folder) and the pattern after it.
    size_t pattern_start = 0;
    if (split != std::string_view::npos) {
      pattern_start = split + 1;
    } else if (request.size() >= 2 && request[1] == ':') {
      pattern_start = 2;
    }
    const std::string folder = pattern_start > 0 ? std::string(request.substr(0, pattern_start)) : ".";
    const std::string pattern(request.substr(pattern_start));
    // FindFirstFile documentation: the name must not be empty or end in a backslash.
    if (pattern.empty()) return kst::FailFind(ERROR_FILE_NOT_FOUND);
    for (char c : pattern) {
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|:", c) != nullptr) {
        return kst::FailFind(ERROR_INVALID_NAME);
      }
    }
    const kst::ResolvedName where = kst::ResolveWindowsName(folder.c_str());
    if (where.error != ERROR_SUCCESS) return kst::FailFind(where.error);
    if (!where.exists || !where.info.is_directory) return kst::FailFind(ERROR_PATH_NOT_FOUND);

    std::vector<std::string> names;
    if (DIR* dir = opendir(where.host.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The temporary files of the layer's writers are no files of the machine.
        if (name != "." && name != ".." && !kst::host::IsReplacementTemporary(name)) names.push_back(name);
      }
      closedir(dir);
    } else {
      return kst::FailFind(kst::ErrorFromErrno(errno));
    }
    std::sort(names.begin(), names.end(), kst::LessWithoutCase);
    // NOTE: the root of a drive has no "." and ".." entries; every other folder lists them first.
    const bool is_root = where.host == "/" || where.host == kst::Machine::Current().DriveFolder('C');
    if (!is_root) names.insert(names.begin(), {".", ".."});

    // Alternate names as they were first handed out (machine/short_names.h).
    const std::map<std::string, std::string> short_names = kst::ShortNamesOfFolder(where.host, names);
    std::vector<WIN32_FIND_DATAA> results;
    for (const std::string& name : names) {
      const auto assigned = short_names.find(name);
      const std::string alternate = assigned == short_names.end() ? "" : assigned->second;
      const std::string shown = kst::codepage::FromUtf8(name);  // as machine/paths.h names host files
      if (!kst::WildcardMatches(pattern, shown) &&
          (alternate.empty() || !kst::WildcardMatches(pattern, alternate))) {
        continue;
      }
      const std::string host = name == "."    ? where.host
                               : name == ".." ? kst::HostParent(where.host)
                                              : where.host + (where.host == "/" ? "" : "/") + name;
      std::optional<kst::HostFileInfo> info = kst::StatHost(host);
      if (!info) continue;  // a dangling link or an entry that went away meanwhile
      if (shown.size() >= MAX_PATH) continue;
      results.push_back(kst::FindDataFor(shown, alternate, host, *info));
    }
    if (results.empty()) return kst::FailFind(ERROR_FILE_NOT_FOUND);
    auto search = std::make_shared<kst::FindObject>(std::move(results));
    const HANDLE handle = kst::InsertHandle(search);  // before the caller's data is written
    search->Next(*lpFindFileData);
    return handle;
  });
}

KSTWIN_API BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    std::shared_ptr<kst::FindObject> search = kst::LookupHandleAs<kst::FindObject>(hFindFile);
    if (!search) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (lpFindFileData == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!search->Next(*lpFindFileData)) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI FindClose(HANDLE hFindFile) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!kst::LookupHandleAs<kst::FindObject>(hFindFile) || !kst::RemoveHandle(hFindFile)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}

}  // extern "C"
