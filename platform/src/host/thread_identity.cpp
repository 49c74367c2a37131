// Identities of processes and threads, and whether they still live. See thread_identity.h.
#include "host/thread_identity.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kst::sync {

pid_t CurrentThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

uint64_t ThreadStartTime(pid_t pid, pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", static_cast<int>(pid), static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  ssize_t length;
  while ((length = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  // The command name (field 2) is in parentheses and may hold blanks: count from the last ')'.
  const char* cursor = std::strrchr(text, ')');
  if (!cursor || cursor[1] != ' ') return 0;
  cursor += 2;  // field 3, the state
  if (*cursor == 'Z' || *cursor == 'X' || *cursor == 'x') return 0;
  for (int field = 3; field < 22; ++field) {
    cursor = std::strchr(cursor, ' ');
    if (!cursor) return 0;
    ++cursor;
  }
  return std::strtoull(cursor, nullptr, 10);
}

const ThreadIdentity& CurrentProcessIdentity() {
  // NOTE: a child made by fork() without exec gets its own identity; none of the layer's
  // processes does that, so the identity is taken once.
  static const ThreadIdentity identity = [] {
    ThreadIdentity self;
    self.pid = getpid();
    self.tid = self.pid;
    self.start_time = ThreadStartTime(self.pid, self.pid);
    return self;
  }();
  return identity;
}

const ThreadIdentity& CurrentThreadIdentity() {
  thread_local const ThreadIdentity identity = [] {
    ThreadIdentity self;
    self.pid = getpid();
    self.tid = CurrentThreadId();
    self.start_time = ThreadStartTime(self.pid, self.tid);
    return self;
  }();
  return identity;
}

bool IsAlive(const ThreadIdentity& identity) {
  if (identity.pid <= 0 || identity.tid <= 0) return false;
  // Without the host's process table nothing can be told: everyone counts as alive.
  if (!CanTellEnded()) return true;
  const uint64_t now = ThreadStartTime(identity.pid, identity.tid);
  // A start time that could not be read when the identity was taken cannot be compared: then
  // the thread counts as alive while it exists.
  if (identity.start_time == 0) return now != 0;
  return now == identity.start_time;
}

bool CanTellEnded() {
  return CurrentProcessIdentity().start_time != 0;
}

}  // namespace kst::sync
