// Asynchronous selection: WSAAsyncSelect, and the watch of the selected sockets by the waits of
// their windows' threads, which post the notifications by the rules of Windows.
#include <poll.h>

#include <vector>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "windows/wait_source.h"
#include "windows/window_shared.h"
#include "winsock/host_net.h"
#include "winsock/lookup_internal.h"
#include "winsock/winsock_internal.h"

namespace kst::winsock {

namespace {

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// The sockets of the last collect of this thread, in the order of their descriptors.
thread_local std::vector<std::shared_ptr<SocketEntry>> t_collected;

// Every socket that has a selection, in handle order (lock held by the caller).
std::map<SOCKET, std::weak_ptr<SocketEntry>>& SelectedLocked() {
  static auto* selected = new std::map<SOCKET, std::weak_ptr<SocketEntry>>;
  return *selected;
}

bool Wants(const SocketEntry& entry, long event) {
  return (entry.events & event) != 0;
}

// What the wait should watch on entry (0: nothing); include tells whether to watch at all
// (a socket that only waits for a reset is watched with no events: errors always show).
short WatchedEventsLocked(const SocketEntry& entry, bool& include) {
  include = false;
  if (!entry.window || entry.events == 0 || entry.parked) return 0;
  short events = 0;
  if (entry.listening) {
    if (Wants(entry, FD_ACCEPT) && entry.accept_enabled) events |= POLLIN;
  } else if (entry.connecting) {
    events |= POLLOUT;  // the outcome of the connect, whatever is selected
  } else if (entry.connected) {
    const bool read = Wants(entry, FD_READ) && entry.read_enabled && !entry.input_ended;
    const bool close = Wants(entry, FD_CLOSE) && entry.close_enabled;
    if (read) events |= POLLIN;
    if (close) {
      if (entry.input_ended || !Wants(entry, FD_READ)) events |= POLLIN | POLLRDHUP;
      include = true;  // with the input unread: only a reset (an error) is seen
    }
    if (Wants(entry, FD_WRITE) && entry.write_enabled && !entry.shut_send) events |= POLLOUT;
  }
  include = include || events != 0;
  return events;
}

struct Notification {
  HWND window;
  UINT message;
  SOCKET socket;
  long event;
  int error;
};

// Decides what entry's readiness posts (lock held); parks it when nothing.
void EvaluateLocked(SocketEntry& entry, short ready, std::vector<Notification>& out) {
  const size_t before = out.size();
  auto post = [&](long event, int error) {
    out.push_back(Notification{entry.window, entry.message, entry.handle, event, error});
  };
  const int fd = entry.fd.get();
  if (entry.listening) {
    if ((ready & POLLIN) && Wants(entry, FD_ACCEPT) && entry.accept_enabled) {
      entry.accept_enabled = false;
      post(FD_ACCEPT, 0);
    }
  } else if (entry.connecting) {
    if (ready & (POLLOUT | POLLERR | POLLHUP)) {
      const int error = entry.connect_error >= 0 ? entry.connect_error : HostPendingError(fd);
      entry.connecting = false;
      entry.connected = error == 0;
      if (Wants(entry, FD_CONNECT) && entry.connect_enabled) post(FD_CONNECT, error);
      entry.connect_enabled = false;
      if (error == 0 && Wants(entry, FD_WRITE) && entry.write_enabled) {
        entry.write_enabled = false;
        post(FD_WRITE, 0);
      }
    }
  } else if (entry.connected) {
    if (ready & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) {
      const InputState input = HostPeekInput(fd);
      if (input == InputState::Data && Wants(entry, FD_READ) && entry.read_enabled) {
        entry.read_enabled = false;
        post(FD_READ, 0);
      } else if (input == InputState::End || input == InputState::Reset || input == InputState::Failed) {
        entry.input_ended = true;
        if (input == InputState::Reset) entry.reset = true;  // the host tells a reset only once
        if (Wants(entry, FD_CLOSE) && entry.close_enabled) {
          entry.close_enabled = false;
          int error = 0;
          if (input == InputState::Reset) error = WSAECONNRESET;
          if (input == InputState::Failed)
            error = HostPendingError(fd) ? HostPendingError(fd) : WSAECONNABORTED;
          post(FD_CLOSE, error);
        }
      }
    }
    if ((ready & POLLOUT) && Wants(entry, FD_WRITE) && entry.write_enabled && !entry.shut_send) {
      entry.write_enabled = false;
      post(FD_WRITE, 0);
    }
  }
  if (out.size() == before) entry.parked = true;
}

void Post(const std::vector<Notification>& notifications) {
  for (const Notification& n : notifications)
    (void)windows::PostTo(n.window, n.message, static_cast<WPARAM>(n.socket),
                          WSAMAKESELECTREPLY(n.event, n.error));
}

void Collect(pid_t thread, std::vector<pollfd>& descriptors) {
  const DWORD saved = GetLastError();
  DeliverLookups(thread);
  t_collected.clear();
  std::lock_guard guard(SocketsLock());
  auto& selected = SelectedLocked();
  for (auto it = selected.begin(); it != selected.end();) {
    auto entry = it->second.lock();
    if (!entry || entry->events == 0) {
      it = selected.erase(it);
      continue;
    }
    ++it;
    if (entry->thread != thread) continue;
    bool include = false;
    const short events = WatchedEventsLocked(*entry, include);
    if (!include) continue;
    descriptors.push_back(pollfd{entry->fd.get(), events, 0});
    t_collected.push_back(std::move(entry));
  }
  SetLastError(saved);
}

void Ready(pid_t, const std::vector<pollfd>& descriptors) {
  const DWORD saved = GetLastError();
  std::vector<Notification> notifications;
  {
    std::lock_guard guard(SocketsLock());
    for (size_t i = 0; i < descriptors.size() && i < t_collected.size(); ++i) {
      SocketEntry& entry = *t_collected[i];
      if (descriptors[i].revents == 0 || entry.events == 0 || !entry.window) continue;
      EvaluateLocked(entry, descriptors[i].revents, notifications);
    }
    // Posted with the lock held, so that nothing is posted once closesocket has returned.
    Post(notifications);
  }
  t_collected.clear();
  SetLastError(saved);
}

const windows::WaitSource kSource{&Collect, &Ready};

}  // namespace

void InstallSelection() {
  windows::SetWaitSource(&kSource);
}

void SelectionChangedLocked(const std::shared_ptr<SocketEntry>& entry) {
  entry->parked = false;
  if (entry->events != 0) SelectedLocked()[entry->handle] = entry;
  if (!entry->window) return;
  if (auto window = windows::FindLocal(entry->window)) window->queue->Wake();
}

void ReenableLocked(SocketEntry& entry, long event) {
  if (event == FD_READ) entry.read_enabled = true;
  if (event == FD_WRITE) entry.write_enabled = true;
  if (event == FD_ACCEPT) entry.accept_enabled = true;
  if (event == FD_CONNECT) entry.connect_enabled = true;
  if (entry.events == 0) return;
  entry.parked = false;
  if (auto window = windows::FindLocal(entry.window)) window->queue->Wake();
}

}  // namespace kst::winsock

using namespace kst::winsock;

extern "C" {

KSTWIN_API int WINAPI WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  return kst::host::GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = FindSocket(s);
    if (!entry) {
      SetLastError(WSAENOTSOCK);
      return SOCKET_ERROR;
    }
    if ((events & ~kAllEvents) != 0) {
      SetLastError(WSAEINVAL);
      return SOCKET_ERROR;
    }
    std::shared_ptr<kst::windows::Window> found;
    if (events != 0) {
      found = kst::windows::FindLocal(window);
      if (!found) {
        SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
      }
    }
    InstallSelection();
    const int result = HostSetNonBlocking(entry->fd.get(), true);
    if (result < 0) {
      SetLastError(static_cast<DWORD>(-result));
      return SOCKET_ERROR;
    }
    std::lock_guard guard(SocketsLock());
    entry->non_blocking = true;
    entry->window = events ? window : nullptr;
    entry->thread = found ? found->queue->Thread() : 0;
    entry->message = message;
    entry->events = events;
    // A condition that already holds is posted at once: every event may be posted again.
    entry->read_enabled = entry->write_enabled = entry->accept_enabled = entry->close_enabled = true;
    SelectionChangedLocked(entry);
    return 0;
  });
}

}  // extern "C"
