// What the process may touch and how much memory there is: IsBadReadPtr, IsBadWritePtr,
// IsBadStringPtrA and GlobalMemoryStatus, answered from the process's memory map
// (/proc/self/maps) and the host's memory counters (/proc/meminfo).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kstwin/kernel.h"

namespace kst {

namespace {

constexpr uint64_t kAddressSpaceEnd = 0x100000000ULL;
// The user part of a 32-bit Windows address space: 2 GB less the 64 KB at each end that Windows
// keeps unmapped.
constexpr uint64_t kUserAddressSpace = 0x7FFE0000ULL;
// What a 32-bit program that is not large-address aware is shown at most.
constexpr uint64_t kLargestReported = 0x7FFFFFFFULL;

struct MappedRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // one past the last byte
  bool readable = false;
  bool writable = false;
};

// The whole content of a file of /proc (whose size stat cannot tell), or empty.
std::string ReadProcFile(const char* path) {
  std::string content;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return content;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(file, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(chunk, static_cast<size_t>(got));
  }
  close(file);
  return content;
}

uint64_t ParseHex(std::string_view text, size_t& position) {
  uint64_t value = 0;
  while (position < text.size()) {
    const char c = text[position];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
    ++position;
  }
  return value;
}

// The process's mappings in address order. Lines read "begin-end perms offset device inode name".
std::vector<MappedRange> ReadMemoryMap() {
  std::vector<MappedRange> ranges;
  const std::string maps = ReadProcFile("/proc/self/maps");
  size_t line_start = 0;
  while (line_start < maps.size()) {
    size_t line_end = maps.find('\n', line_start);
    if (line_end == std::string::npos) line_end = maps.size();
    const std::string_view line(maps.data() + line_start, line_end - line_start);
    line_start = line_end + 1;
    size_t position = 0;
    MappedRange range;
    range.begin = ParseHex(line, position);
    if (position >= line.size() || line[position] != '-') continue;
    ++position;
    range.end = ParseHex(line, position);
    if (position + 3 >= line.size() || line[position] != ' ') continue;
    range.readable = line[position + 1] == 'r';
    range.writable = line[position + 2] == 'w';
    // NOTE: the kernel's clock pages ([vvar], [vvar_vclock]) say readable but some of their pages
    // fault when read; they are no memory of the program.
    if (line.find("[vvar") != std::string_view::npos) range.readable = range.writable = false;
    if (range.end > range.begin) ranges.push_back(range);
  }
  return ranges;
}

enum class Access { Read, Write };

bool Allows(const MappedRange& range, Access access) {
  return access == Access::Read ? range.readable : range.writable;
}

// Whether every byte of [begin, end) lies in mappings that allow the access.
bool RangeAllows(uint64_t begin, uint64_t end, Access access) {
  uint64_t covered_to = begin;
  for (const MappedRange& range : ReadMemoryMap()) {
    if (range.end <= covered_to) continue;
    if (range.begin > covered_to || !Allows(range, access)) return false;
    covered_to = range.end;
    if (covered_to >= end) return true;
  }
  return false;
}

// The shared answer of IsBadReadPtr and IsBadWritePtr.
BOOL IsBadRange(const void* address, UINT_PTR bytes, Access access) {
  if (bytes == 0) return FALSE;  // documented: nothing to check
  if (!address) return TRUE;
  const uint64_t begin = reinterpret_cast<uintptr_t>(address);
  const uint64_t end = begin + bytes;
  if (end > kAddressSpaceEnd) return TRUE;  // wraps around
  return RangeAllows(begin, end, access) ? FALSE : TRUE;
}

struct HostMemory {
  uint64_t total_physical = 0;
  uint64_t available_physical = 0;
  uint64_t total_swap = 0;
  uint64_t free_swap = 0;
};

// A "Name:   12345 kB" value of /proc/meminfo in bytes, or -1 when missing.
int64_t MemInfoValue(const std::string& meminfo, std::string_view name) {
  size_t at = 0;
  while ((at = meminfo.find(name, at)) != std::string::npos) {
    const bool line_start = at == 0 || meminfo[at - 1] == '\n';
    at += name.size();
    if (!line_start || at >= meminfo.size() || meminfo[at] != ':') continue;
    return std::strtoll(meminfo.c_str() + at + 1, nullptr, 10) * 1024;
  }
  return -1;
}

HostMemory ReadHostMemory() {
  HostMemory memory;
  const std::string meminfo = ReadProcFile("/proc/meminfo");
  const int64_t total = MemInfoValue(meminfo, "MemTotal");
  int64_t available = MemInfoValue(meminfo, "MemAvailable");
  if (available < 0) available = MemInfoValue(meminfo, "MemFree");
  memory.total_physical = total > 0 ? static_cast<uint64_t>(total) : 0;
  memory.available_physical = available > 0 ? static_cast<uint64_t>(available) : 0;
  memory.total_swap = static_cast<uint64_t>(std::max<int64_t>(0, MemInfoValue(meminfo, "SwapTotal")));
  memory.free_swap = static_cast<uint64_t>(std::max<int64_t>(0, MemInfoValue(meminfo, "SwapFree")));
  return memory;
}

// Bytes of address space the process has mapped with some access. NOTE: areas mapped with no
// access at all (guard pages, reservations) hold nothing and do not count.
uint64_t AddressSpaceInUse() {
  uint64_t in_use = 0;
  for (const MappedRange& range : ReadMemoryMap()) {
    if (range.readable || range.writable) in_use += range.end - range.begin;
  }
  return in_use;
}

SIZE_T Reported(uint64_t value) {
  return static_cast<SIZE_T>(std::min(value, kLargestReported));
}

}  // namespace

}  // namespace kst

extern "C" {

// Whether any of the bytes may not be read; see the header.
KSTWIN_API BOOL WINAPI IsBadReadPtr(const VOID* address, UINT_PTR bytes) {
  return kst::IsBadRange(address, bytes, kst::Access::Read);
}

// Whether any of the bytes may not be written; see the header. NOTE: Windows probes by writing;
// the memory map tells the same without touching the memory.
KSTWIN_API BOOL WINAPI IsBadWritePtr(LPVOID address, UINT_PTR bytes) {
  return kst::IsBadRange(address, bytes, kst::Access::Write);
}

// Whether the string may not be read up to its terminator or max_characters; see the header.
KSTWIN_API BOOL WINAPI IsBadStringPtrA(LPCSTR text, UINT_PTR max_characters) {
  if (max_characters == 0) return FALSE;
  if (!text) return TRUE;
  const uint64_t begin = reinterpret_cast<uintptr_t>(text);
  const uint64_t limit = std::min<uint64_t>(begin + max_characters, kst::kAddressSpaceEnd);
  uint64_t scanned_to = begin;
  for (const kst::MappedRange& range : kst::ReadMemoryMap()) {
    if (range.end <= scanned_to) continue;
    if (range.begin > scanned_to || !range.readable) return TRUE;
    // Only bytes of a readable mapping are read, so the scan cannot fault.
    const uint64_t stop = std::min(range.end, limit);
    const char* from = reinterpret_cast<const char*>(static_cast<uintptr_t>(scanned_to));
    if (std::memchr(from, 0, static_cast<size_t>(stop - scanned_to))) return FALSE;
    scanned_to = stop;
    if (scanned_to >= limit) return FALSE;
  }
  return TRUE;
}

// Fills the memory status; see the header.
KSTWIN_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  const kst::HostMemory host = kst::ReadHostMemory();
  const uint64_t in_use = kst::AddressSpaceInUse();
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = host.total_physical == 0
                             ? 0
                             : static_cast<DWORD>((host.total_physical -
                                                   std::min(host.available_physical, host.total_physical)) *
                                                  100 / host.total_physical);
  status->dwTotalPhys = kst::Reported(host.total_physical);
  status->dwAvailPhys = kst::Reported(host.available_physical);
  // The page file of Windows is what can be committed: memory and swap together.
  status->dwTotalPageFile = kst::Reported(host.total_physical + host.total_swap);
  status->dwAvailPageFile = kst::Reported(host.available_physical + host.free_swap);
  status->dwTotalVirtual = static_cast<SIZE_T>(kst::kUserAddressSpace);
  status->dwAvailVirtual =
      static_cast<SIZE_T>(kst::kUserAddressSpace - std::min(in_use, kst::kUserAddressSpace));
}

}  // extern "C"
