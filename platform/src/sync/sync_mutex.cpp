// Mutexes: CreateMutexA, OpenMutexA, ReleaseMutex, and what a wait on a mutex does.
//
// A Windows mutex is one futex word in the object's block holding the owner thread's host id
// (0: free), beside a record of who the owner is (process, thread, the thread's start time).
// The host's robust-mutex lists are not used: not every host that runs this program cleans them
// when a thread or process dies. An owner that ended is found instead by what the host always
// gives:
// - a thread of this process that ends owning a mutex abandons it on its way out (the layer's
//   thread-exit hook below), which wakes the waiters at once;
// - a process that ended owning a mutex (killed, or ended without the hook) is found by a waiter
//   that sees no progress: the owner's thread no longer exists with its start time.
// Either way the next owner is told WAIT_ABANDONED.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "handles/handles.h"
#include "host/exception_guard.h"
#include "host/thread_identity.h"
#include "kstwin/sync.h"
#include "sync/sync_named.h"

namespace kst {

namespace {

constexpr uint32_t kMutexStateMagic = 0x324D534B;  // "KSM2"

// How long a waiter sleeps before it looks again whether the owner still lives. A release wakes
// it at once; only an owner that died unnoticed costs up to this much.
constexpr long kOwnerCheckMilliseconds = 100;

// The mutex in the object's block, shared by every process that maps it.
struct MutexState {
  uint32_t magic;
  std::atomic<uint32_t> owner_word;  // the owner thread's host id, 0 when free (the futex word)
  std::atomic<uint32_t> waiters;     // threads asleep on owner_word
  std::atomic<uint32_t> abandoned;   // the last owner ended without releasing it
  // Who the owner is. Written only by the owner, under a sequence count (odd while it changes),
  // so a reader never takes half of one record for another.
  std::atomic<uint32_t> record_sequence;
  std::atomic<int32_t> record_pid;
  std::atomic<int32_t> record_tid;
  std::atomic<uint32_t> record_start_low;
  std::atomic<uint32_t> record_start_high;
};
static_assert(sizeof(MutexState) <= named::kStateBytes, "the mutex state must fit its page");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the state is shared between processes");

MutexState& StateOf(named::Attachment& attachment) {
  return *static_cast<MutexState*>(attachment.State());
}

// The process-shared futex calls (not the private ones std::atomic::wait uses).
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, long milliseconds) {
  timespec relative;
  relative.tv_sec = static_cast<time_t>(milliseconds / 1000);
  relative.tv_nsec = (milliseconds % 1000) * 1000000L;
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WriteRecord(MutexState& state, const sync::ThreadIdentity& owner) {
  uint32_t sequence = state.record_sequence.load();
  if (sequence & 1) ++sequence;  // a writer died halfway; the record is rewritten whole
  state.record_sequence.store(sequence + 1);
  state.record_pid.store(owner.pid);
  state.record_tid.store(owner.tid);
  state.record_start_low.store(static_cast<uint32_t>(owner.start_time));
  state.record_start_high.store(static_cast<uint32_t>(owner.start_time >> 32));
  state.record_sequence.store(sequence + 2);
}

// The owner record, when one is readable whole; false while the owner is writing it.
bool ReadRecord(const MutexState& state, sync::ThreadIdentity& owner) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = state.record_sequence.load();
    if (before & 1) continue;
    owner.pid = state.record_pid.load();
    owner.tid = state.record_tid.load();
    owner.start_time =
        (static_cast<uint64_t>(state.record_start_high.load()) << 32) | state.record_start_low.load();
    if (state.record_sequence.load() == before) return true;
  }
  return false;
}

// Whether the owner seen in the futex word has surely ended. NOTE: an owner that has not written
// its record yet (it is between taking the word and writing) counts as alive while a thread of
// its id exists.
bool OwnerEnded(const MutexState& state, uint32_t owner_word) {
  sync::ThreadIdentity owner;
  const bool recorded = ReadRecord(state, owner) && owner.tid == static_cast<int32_t>(owner_word);
  if (!recorded) {
    const auto tid = static_cast<pid_t>(owner_word);
    if (!sync::CanTellEnded() || sync::ThreadStartTime(tid, tid) != 0) return false;
  } else if (sync::IsAlive(owner)) {
    return false;
  }
  return state.owner_word.load() == owner_word;  // still the same owner: it has ended
}

// The mutexes the calling thread owns, each with a view lease that keeps its block mapped; they
// are abandoned when the thread ends owning them.
class OwnedMutexes {
public:
  OwnedMutexes() = default;
  OwnedMutexes(const OwnedMutexes&) = delete;
  OwnedMutexes& operator=(const OwnedMutexes&) = delete;
  ~OwnedMutexes();

  // Makes room for one more, so that noting an acquisition cannot fail.
  void Reserve() { leases_.reserve(leases_.size() + 1); }
  void Add(std::shared_ptr<named::Lease> lease) { leases_.push_back(std::move(lease)); }
  // Takes the lease of attachment out of the list (the caller drops it once done with the block).
  std::shared_ptr<named::Lease> Remove(const named::Attachment& attachment) {
    for (auto entry = leases_.begin(); entry != leases_.end(); ++entry) {
      if (&(*entry)->Get() != &attachment) continue;
      std::shared_ptr<named::Lease> lease = std::move(*entry);
      leases_.erase(entry);
      return lease;
    }
    return nullptr;
  }

private:
  std::vector<std::shared_ptr<named::Lease>> leases_;
};

OwnedMutexes& ThisThreadsMutexes() {
  thread_local OwnedMutexes owned;
  return owned;
}

enum class Giving { Released, Abandoned };

// Gives up the calling thread's ownership entirely and wakes the waiters.
void GiveUpOwnership(named::Attachment& attachment, Giving giving) {
  MutexState& state = StateOf(attachment);
  // This process's owner fields change first: another thread of it sets them after taking the word.
  attachment.owner_recursion = 0;
  attachment.owner_thread.store(0);
  WriteRecord(state, sync::ThreadIdentity{});
  if (giving == Giving::Abandoned) state.abandoned.store(1);
  state.owner_word.store(0);
  if (state.waiters.load() != 0) FutexWakeAll(state.owner_word);
}

// The thread-exit hook: what the thread still owns is abandoned, as Windows does.
OwnedMutexes::~OwnedMutexes() {
  const pid_t me = sync::CurrentThreadId();
  for (std::shared_ptr<named::Lease>& lease : leases_) {
    named::Attachment& attachment = lease->Get();
    if (attachment.owner_thread.load() == me) GiveUpOwnership(attachment, Giving::Abandoned);
    lease.reset();
  }
}

// Records that the calling thread took the futex word: the owner record, this process's owner
// fields, and the thread's list (room was made before).
void NoteTaken(named::Attachment& attachment, std::shared_ptr<named::Lease> view) {
  WriteRecord(StateOf(attachment), sync::CurrentThreadIdentity());
  attachment.owner_recursion = 1;
  attachment.owner_thread.store(sync::CurrentThreadId());
  ThisThreadsMutexes().Add(std::move(view));
}

enum class Taken { No, Free, Abandoned };

// One attempt to take the word: free, or from an owner that has ended.
Taken TryTake(MutexState& state, uint32_t me) {
  uint32_t seen = state.owner_word.load();
  if (seen == 0) {
    if (!state.owner_word.compare_exchange_strong(seen, me)) return Taken::No;
    return state.abandoned.exchange(0) != 0 ? Taken::Abandoned : Taken::Free;
  }
  if (!OwnerEnded(state, seen)) return Taken::No;
  if (!state.owner_word.compare_exchange_strong(seen, me)) return Taken::No;
  state.abandoned.store(0);
  return Taken::Abandoned;
}

// Makes the state of a new mutex; with initial_owner the calling thread owns it before any other
// process can open it. Runs under the machine's lock for a named mutex.
DWORD InitialiseMutex(named::Attachment& attachment, bool initial_owner) {
  auto* state = new (attachment.State()) MutexState{};
  state->magic = kMutexStateMagic;
  if (initial_owner) {
    const sync::ThreadIdentity& me = sync::CurrentThreadIdentity();
    state->owner_word.store(static_cast<uint32_t>(me.tid));
    WriteRecord(*state, me);
    attachment.owner_recursion = 1;
    attachment.owner_thread.store(me.tid);
  }
  return ERROR_SUCCESS;
}

class MutexObject : public KernelObject {
public:
  explicit MutexObject(std::shared_ptr<named::Lease> lease) : lease_(std::move(lease)) {}

  const std::shared_ptr<named::Lease>& Lease() const { return lease_; }

  // Waits for ownership: WAIT_OBJECT_0, WAIT_ABANDONED (the owner ended owning it; the caller
  // now owns it), WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
  DWORD Wait(DWORD milliseconds) override {
    named::Attachment& attachment = lease_->Get();
    MutexState& state = StateOf(attachment);
    const auto me = static_cast<uint32_t>(sync::CurrentThreadId());
    if (attachment.owner_thread.load() == static_cast<pid_t>(me) && state.owner_word.load() == me) {
      if (attachment.owner_recursion == LONG_MAX) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // the owner's recursion count is exhausted
        return WAIT_FAILED;
      }
      ++attachment.owner_recursion;
      return WAIT_OBJECT_0;
    }
    // Everything an acquisition needs is made first, so that taking the mutex cannot fail.
    std::shared_ptr<named::Lease> view = lease_->Share(named::LeaseKind::View);
    ThisThreadsMutexes().Reserve();

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      switch (TryTake(state, me)) {
        case Taken::Free:
          NoteTaken(attachment, std::move(view));
          return WAIT_OBJECT_0;
        case Taken::Abandoned:
          NoteTaken(attachment, std::move(view));
          return WAIT_ABANDONED;
        case Taken::No:
          break;
      }
      long sleep = kOwnerCheckMilliseconds;
      if (milliseconds != INFINITE) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waited =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (waited >= static_cast<long long>(milliseconds)) return WAIT_TIMEOUT;
        const long long remaining = static_cast<long long>(milliseconds) - waited;
        if (remaining < sleep) sleep = static_cast<long>(remaining);
      }
      const uint32_t seen = state.owner_word.load();
      if (seen == 0) continue;
      state.waiters.fetch_add(1);
      FutexWait(state.owner_word, seen, sleep);
      state.waiters.fetch_sub(1);
    }
  }

  // Gives up one level of ownership. FALSE with ERROR_NOT_OWNER when the calling thread does not
  // own the mutex.
  BOOL Release() {
    named::Attachment& attachment = lease_->Get();
    const pid_t me = sync::CurrentThreadId();
    if (attachment.owner_thread.load() != me ||
        StateOf(attachment).owner_word.load() != static_cast<uint32_t>(me)) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--attachment.owner_recursion > 0) return TRUE;
    GiveUpOwnership(attachment, Giving::Released);
    // The view lease goes last: it may unmap the block.
    std::shared_ptr<named::Lease> view = ThisThreadsMutexes().Remove(attachment);
    return TRUE;
  }

private:
  std::shared_ptr<named::Lease> lease_;
};

// A handle for a mutex just attached. A new mutex the calling thread owns from the start joins
// the thread's list; when that cannot be done, the ownership is given back and the exception
// goes on (the lease then lets go of the object).
HANDLE InsertMutexHandle(named::AttachResult& attached, bool owned_from_start) {
  named::Attachment& attachment = attached.lease->Get();
  try {
    auto object = std::make_shared<MutexObject>(attached.lease);
    if (owned_from_start) ThisThreadsMutexes().Add(object->Lease()->Share(named::LeaseKind::View));
    return InsertHandle(std::move(object));
  } catch (...) {
    if (owned_from_start) {
      GiveUpOwnership(attachment, Giving::Released);
      std::shared_ptr<named::Lease> view = ThisThreadsMutexes().Remove(attachment);
    }
    throw;
  }
}

HANDLE CreateMutexWorker(bool initial_owner, LPCSTR name) {
  ThisThreadsMutexes().Reserve();
  auto initialise = [initial_owner](named::Attachment& attachment) {
    return InitialiseMutex(attachment, initial_owner);
  };
  const bool unnamed = name == nullptr || *name == '\0';
  named::AttachResult attached =
      unnamed ? named::AttachPrivate(named::ObjectKind::Mutex, named::kDataOffset, initialise)
              : named::Attach(name, named::ObjectKind::Mutex, named::OpenMode::CreateOrOpen,
                              named::kDataOffset, initialise);
  if (!attached.lease) {
    SetLastError(attached.error);
    return nullptr;
  }
  HANDLE handle = InsertMutexHandle(attached, attached.created && initial_owner);
  // NOTE: Windows clears the last error when it made the mutex; callers tell a new mutex from an
  // existing one by ERROR_ALREADY_EXISTS alone (and the initial ownership is then not granted).
  SetLastError(attached.created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE OpenMutexWorker(LPCSTR name) {
  named::AttachResult attached =
      named::Attach(name, named::ObjectKind::Mutex, named::OpenMode::OpenExisting, named::kDataOffset,
                    [](named::Attachment&) { return static_cast<DWORD>(ERROR_FILE_NOT_FOUND); });
  if (!attached.lease) {
    SetLastError(attached.error);
    return nullptr;
  }
  return InsertMutexHandle(attached, false);
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name) {
  return kst::host::GuardedCall(static_cast<HANDLE>(nullptr),
                                [&] { return kst::CreateMutexWorker(initial_owner != FALSE, name); });
}

KSTWIN_API HANDLE WINAPI OpenMutexA(DWORD desired_access, BOOL inherit, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kst::host::GuardedCall(static_cast<HANDLE>(nullptr), [&] { return kst::OpenMutexWorker(name); });
}

KSTWIN_API BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    std::shared_ptr<kst::MutexObject> object = kst::LookupHandleAs<kst::MutexObject>(mutex);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return object->Release();
  });
}

}  // extern "C"
