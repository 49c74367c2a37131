// CreateThread: a thread of this process running the program's start routine; and stopping the
// program's other threads when the process ends.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "handles/handles.h"
#include "host/exception_guard.h"
#include "kstwin/handles.h"
#include "kstwin/threads.h"
#include "process/process_internal.h"
#include "process/program_threads.h"

namespace kst {

namespace {

// The program's threads: its first thread and those CreateThread started that have not ended.
struct ProgramThreads {
  std::mutex lock;
  std::set<pthread_t> running;
  pthread_t first = {};
};

// Never destroyed: threads leave the set while the process ends.
ProgramThreads& Threads() {
  static auto* threads = new ProgramThreads;
  return *threads;
}

// Taken at load, on the program's first thread.
[[maybe_unused]] const bool g_first_thread_known = [] {
  Threads().running.insert(pthread_self());
  Threads().first = pthread_self();
  return true;
}();

// The signal that StopOtherProgramThreads stops a thread with.
int StopForExitSignal() {
  return SIGRTMIN + 2;
}

// Counts the threads that have stopped for the end of the process.
sem_t g_stopped;

// The signal that stops a thread for good: it says so, then sleeps until the process is gone.
void StopForExit(int) {
  sem_post(&g_stopped);
  for (;;) pause();
}

// The handle's object: signalled once the start routine has returned.
class WorkerThread : public KernelObject {
public:
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock guard(lock_);
    if (milliseconds == INFINITE) {
      ended_changed_.wait(guard, [&] { return ended_; });
      return WAIT_OBJECT_0;
    }
    return ended_changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return ended_; })
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
  }

  void MarkEnded() {
    std::lock_guard guard(lock_);
    ended_ = true;
    ended_changed_.notify_all();
  }

  // The new thread's id, once it is known.
  DWORD Id() {
    std::unique_lock guard(lock_);
    id_known_.wait(guard, [&] { return id_ != 0; });
    return id_;
  }
  void SetId(DWORD id) {
    std::lock_guard guard(lock_);
    id_ = id;
    id_known_.notify_all();
  }

private:
  std::mutex lock_;
  std::condition_variable ended_changed_;
  std::condition_variable id_known_;
  bool ended_ = false;
  DWORD id_ = 0;
};

}  // namespace

// See program_threads.h.
bool StartedThreadsRunning() {
  std::lock_guard guard(Threads().lock);
  for (pthread_t thread : Threads().running)
    if (!pthread_equal(thread, Threads().first) && !pthread_equal(thread, pthread_self())) return true;
  return false;
}

// See program_threads.h.
void StopOtherProgramThreads() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    sem_init(&g_stopped, 0, 0);
    struct sigaction action = {};
    action.sa_handler = StopForExit;
    sigfillset(&action.sa_mask);
    sigaction(StopForExitSignal(), &action, nullptr);
  });
  // NOTE: the set stays locked, so that no thread starts or leaves it any more; a thread that is
  // about to leave it is stopped where it waits for the lock.
  Threads().lock.lock();
  int signalled = 0;
  for (pthread_t thread : Threads().running)
    if (!pthread_equal(thread, pthread_self()) && pthread_kill(thread, StopForExitSignal()) == 0) ++signalled;
  // Generous: under emulation a signal reaches a busy thread late.
  timespec deadline = {};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 30;
  for (int stopped = 0; stopped < signalled; ++stopped)
    while (sem_timedwait(&g_stopped, &deadline) != 0)
      if (errno != EINTR) return;
}

}  // namespace kst

extern "C" {

// CreateThread: see kstwin/threads.h.
KSTWIN_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                      LPDWORD thread_id) {
  using namespace kst;
  return host::GuardedCall(static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    if (start == nullptr || flags != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto object = std::make_shared<WorkerThread>();
    HANDLE handle = InsertHandle(object);
    try {
      // The thread holds the object, not the handle: the program may close its handle at once.
      std::thread([object, start, parameter] {
        {
          std::lock_guard guard(Threads().lock);
          Threads().running.insert(pthread_self());
        }
        object->SetId(static_cast<DWORD>(syscall(SYS_gettid)));
        start(parameter);
        object->MarkEnded();
        std::lock_guard guard(Threads().lock);
        Threads().running.erase(pthread_self());
      }).detach();
    } catch (...) {
      RemoveHandle(handle);
      throw;
    }
    // Once its id is known the thread is one of the program's running threads.
    const DWORD id = object->Id();
    if (thread_id) *thread_id = id;
    return handle;
  });
}

}  // extern "C"
