// CSMutex: the named system mutex behind the shared memory blocks.
#include "csmutex.h"

#include <windows.h>

#include "csstrcheck.h"
#include "csstring.h"

namespace {

constexpr char kMutexPrefix[] = "SHRMUT_";

}  // namespace

CSMutex::CSMutex(const char* name) : count_(0), handle_(nullptr) {
  (void)CreateTheMutex(name);
}

CSMutex::CSMutex(const CSMutex& other) : count_(0), handle_(nullptr) {
  DuplicateFrom(other);
}

CSMutex& CSMutex::operator=(const CSMutex& other) {
  if (this == &other) return *this;
  (void)DeleteTheMutex();  // as the destructor does: an acquired handle is left open
  count_ = 0;
  handle_ = nullptr;
  DuplicateFrom(other);
  return *this;
}

CSMutex::~CSMutex() {
  (void)DeleteTheMutex();
}

void CSMutex::DuplicateFrom(const CSMutex& other) {
  if (other.handle_ == nullptr) return;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), other.handle_, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    copy = nullptr;
  }
  handle_ = copy;
}

long CSMutex::CreateTheMutex(const char* name) {
  handle_ = nullptr;
  // A longer name would not fit the system name's buffer; it is refused rather than cut, which
  // would make two different names one mutex.
  if (csstrcheck::CheckedNameLength(name, CSMutex_MaxNameLength) < 0) return CSMutex_ErrSystem;
  char system_name[sizeof kMutexPrefix + CSMutex_MaxNameLength];
  CSStrcpy(system_name, kMutexPrefix);
  CSStrcat(system_name, name);
  handle_ = CreateMutexA(nullptr, FALSE, system_name);  // opens an existing one of the name too
  return handle_ != nullptr ? 0 : CSMutex_ErrSystem;
}

long CSMutex::DeleteTheMutex() {
  if (count_ > 0) return CSMutex_ErrDeleteAcquired;
  if (handle_ == nullptr) return CSMutex_ErrSystem;
  const BOOL closed = CloseHandle(handle_);
  handle_ = nullptr;
  return closed ? 0 : CSMutex_ErrSystem;
}

long CSMutex::WaitTheMutex(AbandonedWait abandoned) {
  if (handle_ == nullptr) return CSMutex_ErrSystem;
  const DWORD waited = WaitForSingleObject(handle_, INFINITE);
  if (waited == WAIT_OBJECT_0) return 0;
  if (waited == WAIT_ABANDONED) {
    if (abandoned == AbandonedWait::Acquires) return 0;
    // NOTE: an abandoned wait makes this thread the owner. It answers a failure, so no caller will
    // release it: the ownership is given back here, or every peer would wait on it forever.
    (void)ReleaseMutex(handle_);
  }
  return CSMutex_ErrSystem;
}

long CSMutex::AquireTheMutex() {
  return WaitTheMutex(AbandonedWait::Fails);
}

long CSMutex::ReleaseTheMutex() {
  if (handle_ == nullptr) return CSMutex_ErrSystem;
  return ReleaseMutex(handle_) ? 0 : CSMutex_ErrSystem;
}

long CSMutex::Aquire() {
  const long result = AquireTheMutex();
  if (result != 0) return result;
  ++count_;
  return 0;
}

long CSMutex::AquireTakingAbandoned() {
  const long result = WaitTheMutex(AbandonedWait::Acquires);
  if (result != 0) return result;
  ++count_;
  return 0;
}

long CSMutex::Release() {
  const long result = ReleaseTheMutex();
  if (result != 0) return result;
  // The thread may own the mutex through another object too; the count never goes below 0.
  if (count_ > 0) --count_;
  return count_ == 0 ? 0 : CSMutex_StillAcquired;
}
