// WSAAsyncGetHostByName and WSACancelAsyncRequest: the look-up runs on a thread of its own; its
// answer is written into the caller's buffer and posted by the wait of the window's thread, so a
// cancelled task or a destroyed window never has its buffer touched.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "windows/wait_source.h"
#include "windows/window_shared.h"
#include "winsock/host_net.h"
#include "winsock/lookup_internal.h"
#include "winsock/winsock_internal.h"

namespace kst::winsock {

namespace {

enum class TaskState { Running, Finished, Delivered, Cancelled };

struct LookupTask {
  HANDLE handle = nullptr;
  HWND window = nullptr;
  pid_t thread = 0;
  UINT message = 0;
  char* buffer = nullptr;
  int length = 0;
  TaskState state = TaskState::Running;
  HostLookup result;
};

struct Tasks {
  std::mutex lock;
  std::map<HANDLE, std::shared_ptr<LookupTask>> tasks;  // running and finished, not yet delivered
  std::set<HANDLE> delivered;                           // to answer WSAEALREADY
  int finished = 0;                                     // tasks waiting for delivery
  uintptr_t next = 0x4000;
};

Tasks& AllTasks() {
  static auto* tasks = new Tasks;  // never destroyed: a look-up thread may outlive main
  return *tasks;
}

size_t Align(size_t offset) {
  return (offset + alignof(char*) - 1) & ~(alignof(char*) - 1);
}

// Lays result out in buffer as a hostent with its lists and texts; answers the bytes it takes
// (also when they do not fit, and then writes nothing).
size_t WriteHostEntry(const HostLookup& result, char* buffer, size_t length) {
  const size_t entry_size = Align(sizeof(hostent));
  const size_t aliases_at = entry_size;
  const size_t addresses_at = aliases_at + (result.aliases.size() + 1) * sizeof(char*);
  const size_t bytes_at = addresses_at + (result.addresses.size() + 1) * sizeof(char*);
  size_t texts_at = bytes_at + result.addresses.size() * 4;
  size_t needed = texts_at + result.name.size() + 1;
  for (const std::string& alias : result.aliases) needed += alias.size() + 1;
  if (needed > length) return needed;
  std::memset(buffer, 0, needed);
  auto* entry = reinterpret_cast<hostent*>(buffer);
  auto** aliases = reinterpret_cast<char**>(buffer + aliases_at);
  auto** addresses = reinterpret_cast<char**>(buffer + addresses_at);
  entry->h_addrtype = AF_INET;
  entry->h_length = 4;
  entry->h_aliases = aliases;
  entry->h_addr_list = addresses;
  for (size_t i = 0; i < result.addresses.size(); ++i) {
    addresses[i] = buffer + bytes_at + 4 * i;
    std::memcpy(addresses[i], &result.addresses[i], 4);
  }
  auto text = [&](const std::string& value) {
    char* at = buffer + texts_at;
    std::memcpy(at, value.c_str(), value.size() + 1);
    texts_at += value.size() + 1;
    return at;
  };
  entry->h_name = text(result.name);
  for (size_t i = 0; i < result.aliases.size(); ++i) aliases[i] = text(result.aliases[i]);
  return needed;
}

void WakeThreadOf(HWND window) {
  if (auto found = windows::FindLocal(window)) found->queue->Wake();
}

}  // namespace

void DeliverLookups(pid_t thread) {
  std::vector<std::shared_ptr<LookupTask>> finished;
  {
    Tasks& all = AllTasks();
    std::lock_guard guard(all.lock);
    if (all.finished == 0) return;
    for (auto it = all.tasks.begin(); it != all.tasks.end();) {
      const auto& task = it->second;
      if (task->state != TaskState::Finished || task->thread != thread) {
        ++it;
        continue;
      }
      task->state = TaskState::Delivered;
      --all.finished;
      all.delivered.insert(task->handle);
      finished.push_back(task);
      it = all.tasks.erase(it);
    }
  }
  for (const auto& task : finished) {
    if (!windows::FindLocal(task->window)) continue;  // the window went: its buffer may have gone too
    int error = task->result.error;
    size_t bytes = 0;
    if (error == 0) {
      bytes = WriteHostEntry(task->result, task->buffer, static_cast<size_t>(task->length));
      if (bytes > static_cast<size_t>(task->length)) error = WSAENOBUFS;
    }
    (void)windows::PostTo(task->window, task->message, reinterpret_cast<WPARAM>(task->handle),
                          WSAMAKEASYNCREPLY(bytes, error));
  }
}

}  // namespace kst::winsock

using namespace kst::winsock;

extern "C" {

KSTWIN_API HANDLE WINAPI WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer,
                                               int length) {
  return kst::host::GuardedCall(
      static_cast<HANDLE>(nullptr),
      [&]() -> HANDLE {
        auto found = kst::windows::FindLocal(window);
        if (!found) {
          SetLastError(WSAEINVAL);
          return nullptr;
        }
        if (!name || !buffer || length <= 0) {
          SetLastError(WSAEFAULT);
          return nullptr;
        }
        InstallSelection();
        auto task = std::make_shared<LookupTask>();
        task->window = window;
        task->thread = found->queue->Thread();
        task->message = message;
        task->buffer = buffer;
        task->length = length;
        const std::string wanted = name;
        Tasks& all = AllTasks();
        {
          std::lock_guard guard(all.lock);
          task->handle = reinterpret_cast<HANDLE>(all.next);
          all.next += 4;
          all.tasks[task->handle] = task;
        }
        try {
          std::thread([task, wanted] {
            HostLookup result = HostLookUp(wanted);
            Tasks& tasks = AllTasks();
            {
              std::lock_guard guard(tasks.lock);
              if (task->state != TaskState::Running) return;
              task->result = std::move(result);
              task->state = TaskState::Finished;
              ++tasks.finished;
            }
            WakeThreadOf(task->window);
          }).detach();
        } catch (...) {
          std::lock_guard guard(all.lock);
          all.tasks.erase(task->handle);
          throw;
        }
        return task->handle;
      },
      WSAENOBUFS);
}

KSTWIN_API int WINAPI WSACancelAsyncRequest(HANDLE handle) {
  return kst::host::GuardedCall(SOCKET_ERROR, [&]() -> int {
    Tasks& all = AllTasks();
    std::lock_guard guard(all.lock);
    if (all.delivered.count(handle)) {
      SetLastError(WSAEALREADY);
      return SOCKET_ERROR;
    }
    auto found = all.tasks.find(handle);
    if (found == all.tasks.end()) {
      SetLastError(WSAEINVAL);
      return SOCKET_ERROR;
    }
    // A finished task not yet delivered is cancelled too: its answer is never posted.
    if (found->second->state == TaskState::Finished) --all.finished;
    found->second->state = TaskState::Cancelled;
    all.tasks.erase(found);
    return 0;
  });
}

}  // extern "C"
