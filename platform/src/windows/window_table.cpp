// The machine's window table (one small file per window in run/windows/, written atomically;
// handles come from a counter under the table's lock) and the delivery of messages between
// processes: each process that has windows listens on a local stream socket named after the
// machine and its process id; a sender connects, writes one request and, for a sent message,
// waits for the answer on the same connection.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "gdi/gdi_shared.h"
#include "host/atomic_file.h"
#include "host/thread_identity.h"
#include "host/unique_fd.h"
#include "machine/machine.h"
#include "windows/window_internal.h"

namespace fs = std::filesystem;

namespace kst::windows {

namespace {

constexpr uint32_t kFirstHandle = 0x00010000;

std::string TableFolder() {
  return Machine::Current().RunFolder() + "/windows";
}
std::string LockPath() {
  return TableFolder() + "/.lock";
}
std::string EntryPath(uint32_t handle) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", handle);
  return TableFolder() + "/" + name;
}

std::optional<TableEntry> ReadEntry(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  TableEntry entry;
  std::string first;
  if (!std::getline(in, first)) return std::nullopt;
  std::istringstream fields(first);
  unsigned long long start = 0;
  if (!(fields >> std::hex >> entry.handle >> std::dec >> entry.pid >> start >> entry.thread >> std::hex >>
        entry.parent))
    return std::nullopt;
  entry.start_time = start;
  std::getline(in, entry.class_name);
  std::getline(in, entry.title);
  return entry;
}

bool OwnerEnded(const TableEntry& entry) {
  return !sync::IsAlive(sync::ThreadIdentity{entry.pid, entry.pid, entry.start_time});
}

// The listener's address: an abstract socket, so the machine folder's length does not matter. It
// names only the process (one listener serves the windows of every machine a process has used).
sockaddr_un AddressOf(int32_t pid, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "kstwin.windows." + std::to_string(pid);
  const size_t size = std::min(name.size(), sizeof address.sun_path - 2);
  std::memcpy(address.sun_path + 1, name.data(), size);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return address;
}

enum class RequestKind : uint32_t { Post = 1, Send = 2 };

struct Request {
  uint32_t kind;
  uint32_t window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};

struct Answer {
  int32_t delivered;  // 1: the window exists here; 0: it does not
  int32_t result;
};

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// Reads size bytes, waiting at most timeout_ms between pieces (-1: no limit).
bool ReadAll(int fd, void* data, size_t size, int timeout_ms) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    pollfd wanted{fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t done = ::recv(fd, bytes, size, 0);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }

  return true;
}

void Serve(int connection) {
  host::UniqueFd fd(connection);
  Request request{};
  if (!ReadAll(fd.get(), &request, sizeof request, 10000)) return;
  const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard guard(WindowsLock());
    if (auto found = FindLocalLocked(window); found && !found->destroyed) queue = found->queue;
  }
  if (!queue) {
    const Answer none{0, 0};
    (void)WriteAll(fd.get(), &none, sizeof none);
    return;
  }
  if (static_cast<RequestKind>(request.kind) == RequestKind::Post) {
    {
      std::lock_guard guard(queue->lock);
      MSG posted{};
      posted.hwnd = window;
      posted.message = request.message;
      posted.wParam = request.wparam;
      posted.lParam = request.lparam;
      posted.time = 0;
      queue->posted.push_back(posted);
    }
    queue->Wake();
    const Answer done{1, 0};
    (void)WriteAll(fd.get(), &done, sizeof done);
    return;
  }
  auto reply = std::make_shared<Reply>();
  reply->remote_fd = fd.Release();
  {
    std::lock_guard guard(queue->lock);
    queue->sent.push_back(SentMessage{window, request.message, request.wparam, request.lparam, reply});
  }
  queue->Wake();
}

}  // namespace

std::string TableFailure::Text() const {
  return "cannot write " + path + ": " + std::strerror(error);
}

TableFailure NewHandle(uint32_t* handle) {
  host::FileLock lock(LockPath(), host::LockMode::Exclusive);
  if (!lock.held()) return TableFailure{lock.error(), LockPath()};
  const std::string counter = TableFolder() + "/.next";
  uint32_t next = kFirstHandle;
  {
    std::ifstream in(counter);
    if (in) in >> std::hex >> next;
  }
  if (next < kFirstHandle) next = kFirstHandle;
  char text[16];
  std::snprintf(text, sizeof text, "%08x\n", next + 2);
  // A handle whose successor is not written could be given again: it is not given.
  if (const int error = host::ReplaceFileContents(counter, text); error != 0)
    return TableFailure{error, counter};
  *handle = next;
  return {};
}

TableFailure PublishEntry(const TableEntry& entry) {
  char first[96];
  std::snprintf(first, sizeof first, "%08x %d %llu %d %08x\n", entry.handle, entry.pid,
                static_cast<unsigned long long>(entry.start_time), entry.thread, entry.parent);
  std::string content = first;
  auto single_line = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  content += single_line(entry.class_name) + "\n" + single_line(entry.title) + "\n";
  std::error_code ignored;
  fs::create_directories(TableFolder(), ignored);
  const std::string path = EntryPath(entry.handle);
  if (const int error = host::ReplaceFileContents(path, content); error != 0)
    return TableFailure{error, path};
  return {};
}

void RemoveEntry(uint32_t handle) {
  std::error_code ignored;
  fs::remove(EntryPath(handle), ignored);
}

void SweepEndedWindows() {
  static std::mutex lock;
  static auto* swept = new std::set<std::string>;  // machine roots; kept while threads end
  {
    std::lock_guard guard(lock);
    if (!swept->insert(Machine::Current().Root()).second) return;
  }
  std::error_code error;
  for (const auto& item : fs::directory_iterator(TableFolder(), error)) {
    const std::string name = item.path().filename().string();
    if (name.size() != 8 || host::IsReplacementTemporary(name)) continue;
    if (auto entry = ReadEntry(item.path().string()); entry && OwnerEnded(*entry)) RemoveEntry(entry->handle);
  }
  gdi::RemovePicturesOfEndedProcesses(
      Machine::Current().Root(), [](uint32_t handle) { return ReadEntry(EntryPath(handle)).has_value(); });
}

std::optional<TableEntry> LookUpEntry(uint32_t handle) {
  if (handle < kFirstHandle) return std::nullopt;
  auto entry = ReadEntry(EntryPath(handle));
  if (!entry || entry->handle != handle) return std::nullopt;
  if (OwnerEnded(*entry)) {
    RemoveEntry(handle);
    return std::nullopt;
  }
  return entry;
}

std::vector<TableEntry> TopLevelEntries() {
  return EntriesWithParent(0);
}

std::vector<TableEntry> EntriesWithParent(uint32_t parent) {
  std::vector<TableEntry> entries;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(TableFolder(), error)) {
    const std::string name = item.path().filename().string();
    if (name.size() != 8 || host::IsReplacementTemporary(name)) continue;
    auto entry = ReadEntry(item.path().string());
    if (!entry) continue;
    // Every entry read whose owner has ended goes, whatever its parent: children of an ended
    // process would otherwise stay for ever.
    if (OwnerEnded(*entry)) {
      RemoveEntry(entry->handle);
      continue;
    }
    if (entry->parent == parent) entries.push_back(*entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const TableEntry& a, const TableEntry& b) { return a.handle < b.handle; });
  return entries;
}

void StartListener() {
  static std::once_flag once;
  std::call_once(once, [] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    socklen_t length = 0;
    const sockaddr_un address = AddressOf(static_cast<int32_t>(getpid()), length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0) {
      ::close(fd);
      return;
    }
    std::thread([fd] {
      for (;;) {
        const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        Serve(connection);
      }
    }).detach();
  });
}

namespace {

host::UniqueFd Connect(const TableEntry& target, const Request& request) {
  host::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  socklen_t length = 0;
  const sockaddr_un address = AddressOf(target.pid, length);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
  if (!WriteAll(fd.get(), &request, sizeof request)) return {};
  return fd;
}

}  // namespace

bool RemotePost(const TableEntry& target, UINT message, WPARAM wparam, LPARAM lparam) {
  const Request request{static_cast<uint32_t>(RequestKind::Post), target.handle, message,
                        static_cast<uint32_t>(wparam), static_cast<int32_t>(lparam)};
  host::UniqueFd fd = Connect(target, request);
  Answer answer{};
  if (!fd.valid() || !ReadAll(fd.get(), &answer, sizeof answer, 30000) || answer.delivered != 1) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

std::optional<LRESULT> RemoteSend(const TableEntry& target, UINT message, WPARAM wparam, LPARAM lparam,
                                  std::optional<DWORD> timeout) {
  const Request request{static_cast<uint32_t>(RequestKind::Send), target.handle, message,
                        static_cast<uint32_t>(wparam), static_cast<int32_t>(lparam)};
  const auto deadline = timeout ? std::optional(Clock::now() + std::chrono::milliseconds(*timeout))
                                : std::optional<Clock::time_point>();
  host::UniqueFd fd = Connect(target, request);
  if (!fd.valid()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  // Messages sent to this thread meanwhile are processed, so two threads sending to each other
  // do not wait for ever.
  auto queue = CurrentQueue();
  Answer answer{};
  size_t got = 0;
  for (;;) {
    {
      std::unique_lock guard(queue->lock);
      if (!queue->sent.empty()) {
        guard.unlock();
        PumpOne();
        continue;
      }
    }
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        SetLastError(ERROR_TIMEOUT);
        return std::nullopt;
      }
      wait_ms = static_cast<int>(left);
    }
    pollfd wanted[2] = {{fd.get(), POLLIN, 0}, {queue->WakeDescriptor(), POLLIN, 0}};
    const int ready = ::poll(wanted, 2, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (wanted[1].revents & POLLIN)) queue->Wait(Clock::now());
    if (ready > 0 && (wanted[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t done = ::recv(fd.get(), reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
      if (done <= 0) break;
      got += static_cast<size_t>(done);
      if (got == sizeof answer) break;
    }
  }
  if (got != sizeof answer || answer.delivered != 1) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return std::nullopt;
  }
  return static_cast<LRESULT>(answer.result);
}

void CompleteReply(const std::shared_ptr<Reply>& reply, LRESULT result) {
  std::function<void()> wake;
  int remote = -1;
  {
    std::lock_guard guard(reply->lock);
    if (reply->done) return;
    reply->done = true;
    reply->result = result;
    wake = reply->wake;
    remote = reply->remote_fd;
    reply->remote_fd = -1;
  }
  if (remote >= 0) {
    const Answer answer{1, static_cast<int32_t>(result)};
    (void)WriteAll(remote, &answer, sizeof answer);
    ::close(remote);
  }
  if (wake) wake();
}

std::string Narrow(const std::u16string& text) {
  // Windows-1252 differs from Latin-1 only in 0x80..0x9F.
  static const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out += static_cast<char>(c);
      continue;
    }
    const auto* at = std::find(std::begin(kHigh), std::end(kHigh), c);
    out += (c != 0 && at != std::end(kHigh)) ? static_cast<char>(0x80 + (at - kHigh)) : '?';
  }
  return out;
}

}  // namespace kst::windows
