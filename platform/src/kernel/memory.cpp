// What the process may touch and how much memory there is: IsBadReadPtr, IsBadWritePtr,
// IsBadStringPtrA and GlobalMemoryStatus. A short range is probed page by page by the kernel (a
// probe that cannot fault the process); a long one, and the address space in use, come from the
// process's memory map (/proc/self/maps), the host's memory counters from /proc/meminfo. Nothing
// here allocates: a probe answers the same when memory runs out.
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/exception_guard.h"
#include "host/text_lines.h"
#include "kstwin/kernel.h"

namespace kst {

namespace {

constexpr uint64_t kAddressSpaceEnd = 0x100000000ULL;
constexpr uint64_t kPageBytes = 4096;
// Up to this many pages a range is probed page by page; a longer one is looked up in the memory
// map, which costs one read of the map whatever the length (about as much as 60 probes in a small
// program) and writes nothing.
constexpr uint64_t kMostProbedPages = 32;
// The user part of a 32-bit Windows address space: 2 GB less the 64 KB at each end that Windows
// keeps unmapped.
constexpr uint64_t kUserAddressSpace = 0x7FFE0000ULL;
// What a 32-bit program that is not large-address aware is shown at most.
constexpr uint64_t kLargestReported = 0x7FFFFFFFULL;

enum class Access { Read, Write };

// --- Probes -------------------------------------------------------------------------------------

// A futex word of the probes' own: the second word of the futex calls below, which move or wake
// no waiter.
uint32_t g_probe_word = 0;

// Whether the page holding address may be accessed so, asked of the kernel, which answers EFAULT
// for a page it may not touch instead of faulting the process. A read compares the word with a
// value (FUTEX_CMP_REQUEUE moving no waiter: EAGAIN or 0, never a wait); a write adds 0 to the
// word atomically (FUTEX_WAKE_OP waking nobody), which leaves every byte as it was, also while
// other threads write the page.
bool PageAllows(uint64_t address, Access access) {
  const void* word = reinterpret_cast<const void*>(static_cast<uintptr_t>(address & ~uint64_t{3}));
  constexpr uint32_t kAddZeroWakeNobody = FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0);
  long result;
  do {
    // The fourth argument of both is a count (waiters to move; to wake at the second word): 0.
    result =
        access == Access::Read
            ? syscall(SYS_futex, word, FUTEX_CMP_REQUEUE_PRIVATE, 0, nullptr, &g_probe_word, 0)
            : syscall(SYS_futex, &g_probe_word, FUTEX_WAKE_OP_PRIVATE, 0, nullptr, word, kAddZeroWakeNobody);
  } while (result < 0 && errno == EINTR);
  return result >= 0 || errno != EFAULT;
}

// --- The memory map -----------------------------------------------------------------------------

struct MappedRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // one past the last byte
  bool readable = false;
  bool writable = false;
};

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

// One line of the map, "begin-end perms offset device inode name"; false for a line that is not.
bool ParseMapLine(std::string_view line, MappedRange& range) {
  size_t position = 0;
  range.begin = ParseHex(line, position);
  if (position >= line.size() || line[position] != '-') return false;
  ++position;
  range.end = ParseHex(line, position);
  if (position + 3 >= line.size() || line[position] != ' ') return false;
  range.readable = line[position + 1] == 'r';
  range.writable = line[position + 2] == 'w';
  // NOTE: the kernel's clock pages ([vvar], [vvar_vclock]) say readable but some of their pages
  // fault when read; they are no memory of the program.
  if (line.find("[vvar") != std::string_view::npos) range.readable = range.writable = false;
  return range.end > range.begin;
}

// Calls visit(range) for the process's mappings in address order until it answers false.
// Answers false when the map cannot be read. The map is read in pieces into a buffer of the
// stack; of a line longer than the buffer (a long file name) only its start is needed.
template <class Visit>
bool VisitMemoryMap(Visit&& visit) {
  const int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[4096];
  size_t held = 0;
  bool skipping_to_line_end = false;  // the rest of a line already parsed from its start
  bool going = true;
  while (going) {
    const ssize_t got = read(file, buffer + held, sizeof buffer - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    // The whole lines held; a line without its end yet waits for the next piece.
    size_t line_start = 0;
    for (host::TextLines lines({buffer, held}, host::CarriageReturn::Kept);
         going && lines.Next() && lines.ended();) {
      MappedRange range;
      if (!skipping_to_line_end && ParseMapLine(lines.text(), range)) going = visit(range);
      skipping_to_line_end = false;
      line_start += lines.raw().size();
    }
    if (line_start == 0 && held == sizeof buffer) {
      // One line fills the buffer: its start says all that is needed.
      MappedRange range;
      if (!skipping_to_line_end && ParseMapLine({buffer, held}, range)) going = visit(range);
      skipping_to_line_end = true;
      line_start = held;
    }
    std::memmove(buffer, buffer + line_start, held - line_start);
    held -= line_start;
  }
  close(file);
  return true;
}

bool Allows(const MappedRange& range, Access access) {
  return access == Access::Read ? range.readable : range.writable;
}

// Whether every byte of [begin, end) lies in mappings that allow the access, by the memory map.
bool MapAllows(uint64_t begin, uint64_t end, Access access) {
  uint64_t covered_to = begin;
  bool allowed = false;
  VisitMemoryMap([&](const MappedRange& range) {
    if (range.end <= covered_to) return true;
    if (range.begin > covered_to || !Allows(range, access)) return false;
    covered_to = range.end;
    allowed = covered_to >= end;
    return !allowed;
  });
  return allowed;
}

// Whether every byte of [begin, end) may be accessed so; end <= kAddressSpaceEnd.
bool RangeAllows(uint64_t begin, uint64_t end, Access access) {
  const uint64_t first_page = begin / kPageBytes;
  const uint64_t last_page = (end - 1) / kPageBytes;
  if (last_page - first_page >= kMostProbedPages) return MapAllows(begin, end, access);
  for (uint64_t page = first_page; page <= last_page; ++page) {
    if (!PageAllows(page == first_page ? begin : page * kPageBytes, access)) return false;
  }
  return true;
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

// Whether the string at text may not be read up to its terminator or max_characters (> 0): each
// page is probed before it is searched, so the search cannot fault.
BOOL IsBadString(const char* text, UINT_PTR max_characters) {
  const uint64_t begin = reinterpret_cast<uintptr_t>(text);
  const uint64_t limit = std::min<uint64_t>(begin + max_characters, kAddressSpaceEnd);
  for (uint64_t scanned_to = begin; scanned_to < limit;) {
    if (!PageAllows(scanned_to, Access::Read)) return TRUE;
    const uint64_t stop = std::min((scanned_to / kPageBytes + 1) * kPageBytes, limit);
    const char* from = reinterpret_cast<const char*>(static_cast<uintptr_t>(scanned_to));
    if (std::memchr(from, 0, static_cast<size_t>(stop - scanned_to))) return FALSE;
    scanned_to = stop;
  }
  return FALSE;  // the limit was reached on readable bytes
}

// --- Memory status ------------------------------------------------------------------------------

struct HostMemory {
  uint64_t total_physical = 0;
  uint64_t available_physical = 0;
  uint64_t total_swap = 0;
  uint64_t free_swap = 0;
};

// A "Name:   12345 kB" value of /proc/meminfo in bytes, or -1 when missing.
int64_t MemInfoValue(std::string_view meminfo, std::string_view name) {
  size_t at = 0;
  while ((at = meminfo.find(name, at)) != std::string_view::npos) {
    const bool line_start = at == 0 || meminfo[at - 1] == '\n';
    at += name.size();
    if (!line_start || at >= meminfo.size() || meminfo[at] != ':') continue;
    return std::strtoll(meminfo.data() + at + 1, nullptr, 10) * 1024;
  }
  return -1;
}

HostMemory ReadHostMemory() {
  HostMemory memory;
  // The counters read here stand in the first lines of the file.
  char buffer[4096];
  size_t held = 0;
  const int file = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    while (held < sizeof buffer - 1) {
      const ssize_t got = read(file, buffer + held, sizeof buffer - 1 - held);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      held += static_cast<size_t>(got);
    }
    close(file);
  }
  buffer[held] = '\0';  // ends the last number for strtoll
  const std::string_view meminfo(buffer, held);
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
  VisitMemoryMap([&](const MappedRange& range) {
    if (range.readable || range.writable) in_use += range.end - range.begin;
    return true;
  });
  return in_use;
}

SIZE_T Reported(uint64_t value) {
  return static_cast<SIZE_T>(std::min(value, kLargestReported));
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API BOOL WINAPI IsBadReadPtr(const VOID* address, UINT_PTR bytes) {
  return kst::host::GuardedCall(TRUE, [&] { return kst::IsBadRange(address, bytes, kst::Access::Read); });
}

KSTWIN_API BOOL WINAPI IsBadWritePtr(LPVOID address, UINT_PTR bytes) {
  return kst::host::GuardedCall(TRUE, [&] { return kst::IsBadRange(address, bytes, kst::Access::Write); });
}

KSTWIN_API BOOL WINAPI IsBadStringPtrA(LPCSTR text, UINT_PTR max_characters) {
  return kst::host::GuardedCall(TRUE, [&]() -> BOOL {
    if (max_characters == 0) return FALSE;
    if (!text) return TRUE;
    return kst::IsBadString(text, max_characters);
  });
}

KSTWIN_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status) {
  kst::host::GuardedVoidCall([&] {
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
  });
}

}  // extern "C"
