// The process's kernel handle table, CloseHandle, the wait functions and the last error.
#include "handles/handles.h"

#include <mutex>
#include <unordered_map>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "kstwin/handles.h"
#include "kstwin/types.h"

namespace kst {

namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<ULONG_PTR, std::shared_ptr<KernelObject>> entries;
  std::unordered_map<const KernelObject*, int> handle_counts;
  ULONG_PTR next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives until exit, also for late closers
  return *table;
}

thread_local DWORD t_last_error = 0;

}  // namespace

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

// See handles.h.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  // Handle values are multiples of 4 as on Windows; they are not reused while the process lives,
  // so a stale handle is recognised.
  ULONG_PTR value = table.next;
  // Both maps grow before either changes, so a failed allocation leaves the table as it was.
  const KernelObject* key = object.get();
  auto count = table.handle_counts.try_emplace(key, 0).first;
  try {
    table.entries.emplace(value, std::move(object));
  } catch (...) {
    if (count->second == 0) table.handle_counts.erase(count);
    throw;
  }
  ++count->second;
  table.next += 4;
  if (table.next >= 0x7FFFFFF0) table.next = 0x100;
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto found = table.entries.find(reinterpret_cast<ULONG_PTR>(handle));
  if (found == table.entries.end()) return nullptr;
  return found->second;
}

bool RemoveHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::shared_ptr<KernelObject> object;
  bool last = false;
  {
    std::lock_guard guard(table.lock);
    auto found = table.entries.find(reinterpret_cast<ULONG_PTR>(handle));
    if (found == table.entries.end()) return false;
    object = std::move(found->second);
    table.entries.erase(found);
    auto count = table.handle_counts.find(object.get());
    if (--count->second == 0) {
      table.handle_counts.erase(count);
      last = true;
    }
  }
  // Outside the table's lock: closing may wait for or signal other objects.
  if (last) object->OnLastHandleClosed();
  return true;
}

}  // namespace kst

extern "C" {

KSTWIN_API DWORD WINAPI GetLastError(void) {
  return kst::t_last_error;
}

KSTWIN_API void WINAPI SetLastError(DWORD code) {
  kst::t_last_error = code;
}

}  // extern "C"

extern "C" {

KSTWIN_API BOOL WINAPI CloseHandle(HANDLE object) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!kst::RemoveHandle(object)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return kst::host::GuardedCall(static_cast<DWORD>(WAIT_FAILED), [&]() -> DWORD {
    std::shared_ptr<kst::KernelObject> target = kst::LookupHandle(object);
    if (!target) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    return target->Wait(milliseconds);
  });
}

KSTWIN_API BOOL WINAPI DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process,
                                       LPHANDLE target, DWORD access, BOOL inherit, DWORD options) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    std::shared_ptr<kst::KernelObject> object = kst::LookupHandle(source);
    if (!object || !target) {
      SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
      return FALSE;
    }
    *target = kst::InsertHandle(object);
    if (options & DUPLICATE_CLOSE_SOURCE) kst::RemoveHandle(source);
    return TRUE;
  });
}

}  // extern "C"
