// Global and local memory objects on the process heap: GlobalAlloc, GlobalFree, GlobalLock,
// GlobalUnlock, GlobalSize and their Local forms, which are the same on 32-bit Windows.
//
// A fixed object's handle is its address (a block of the process heap). A moveable object's
// handle is the address of the slot that holds its data pointer, as on Windows, so the two kinds
// never share a value; the slots are kept in a table, so a handle is recognised without reading
// the memory it points to.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "kstwin/kernel.h"

namespace kst {

namespace {

struct MoveableObject {
  LPVOID data = nullptr;  // the handle points here; NULL for an object of 0 bytes
  DWORD lock_count = 0;
};

struct MoveableTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::unique_ptr<MoveableObject>> objects;  // by handle
};

MoveableTable& Moveables() {
  static MoveableTable* table = new MoveableTable;  // lives until exit, for late frees
  return *table;
}

HGLOBAL HandleOf(MoveableObject* object) {
  return reinterpret_cast<HGLOBAL>(&object->data);
}

// The moveable object of a handle; the caller holds the table's lock.
MoveableObject* FindMoveableNoLock(MoveableTable& table, HGLOBAL memory) {
  auto found = table.objects.find(reinterpret_cast<uintptr_t>(memory));
  return found == table.objects.end() ? nullptr : found->second.get();
}

bool IsFixedObject(HGLOBAL memory) {
  return memory && HeapValidate(GetProcessHeap(), 0, memory);
}

DWORD HeapFlagsOf(UINT flags) {
  return (flags & GMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0;
}

// Allocates a fixed or moveable object. Result: the handle; NULL with ERROR_NOT_ENOUGH_MEMORY.
HGLOBAL AllocateObject(UINT flags, SIZE_T bytes) {
  if (!(flags & GMEM_MOVEABLE)) {
    LPVOID block = HeapAlloc(GetProcessHeap(), HeapFlagsOf(flags), bytes);
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
  }
  auto object = std::make_unique<MoveableObject>();
  // NOTE: a moveable object of 0 bytes is born discarded: it has a handle but no data.
  if (bytes > 0) {
    object->data = HeapAlloc(GetProcessHeap(), HeapFlagsOf(flags), bytes);
    if (!object->data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  const HGLOBAL handle = HandleOf(object.get());
  LPVOID data = object->data;
  MoveableTable& table = Moveables();
  std::lock_guard guard(table.lock);
  try {
    table.objects.emplace(reinterpret_cast<uintptr_t>(handle), std::move(object));
  } catch (...) {
    if (data) HeapFree(GetProcessHeap(), 0, data);  // the table cannot hold the object: nothing made
    throw;
  }
  return handle;
}

// Frees an object, locked or not. Result: NULL; the handle with ERROR_INVALID_HANDLE when it is
// not an object.
HGLOBAL FreeObject(HGLOBAL memory) {
  if (!memory) return nullptr;
  {
    MoveableTable& table = Moveables();
    std::lock_guard guard(table.lock);
    if (MoveableObject* object = FindMoveableNoLock(table, memory)) {
      if (object->data) HeapFree(GetProcessHeap(), 0, object->data);
      table.objects.erase(reinterpret_cast<uintptr_t>(memory));
      return nullptr;
    }
  }
  if (!IsFixedObject(memory) || !HeapFree(GetProcessHeap(), 0, memory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}

// The data of an object; a moveable one's lock count goes up.
LPVOID LockObject(HGLOBAL memory) {
  {
    MoveableTable& table = Moveables();
    std::lock_guard guard(table.lock);
    if (MoveableObject* object = FindMoveableNoLock(table, memory)) {
      if (!object->data) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
      }
      ++object->lock_count;
      return object->data;
    }
  }
  if (!IsFixedObject(memory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return memory;
}

// Lowers a moveable object's lock count; see GlobalUnlock in the header.
BOOL UnlockObject(HGLOBAL memory) {
  {
    MoveableTable& table = Moveables();
    std::lock_guard guard(table.lock);
    if (MoveableObject* object = FindMoveableNoLock(table, memory)) {
      if (object->lock_count == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
      }
      if (--object->lock_count > 0) return TRUE;
      SetLastError(NO_ERROR);
      return FALSE;
    }
  }
  if (!IsFixedObject(memory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // NOTE: fixed objects have no lock count; Windows answers TRUE for them.
  return TRUE;
}

SIZE_T SizeOfObject(HGLOBAL memory) {
  {
    MoveableTable& table = Moveables();
    std::lock_guard guard(table.lock);
    if (MoveableObject* object = FindMoveableNoLock(table, memory)) {
      return object->data ? HeapSize(GetProcessHeap(), 0, object->data) : 0;
    }
  }
  if (!IsFixedObject(memory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return HeapSize(GetProcessHeap(), 0, memory);
}

}  // namespace

}  // namespace kst

extern "C" {

// Each Global function is its worker above; see the header for parameters and results.
KSTWIN_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  return kst::host::GuardedCall(static_cast<HGLOBAL>(nullptr),
                                [&] { return kst::AllocateObject(flags, bytes); });
}
KSTWIN_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  return kst::host::GuardedCall(memory, [&] { return kst::FreeObject(memory); });
}
KSTWIN_API LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  return kst::host::GuardedCall(static_cast<LPVOID>(nullptr), [&] { return kst::LockObject(memory); });
}
KSTWIN_API BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  return kst::host::GuardedCall(FALSE, [&] { return kst::UnlockObject(memory); });
}
KSTWIN_API SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  return kst::host::GuardedCall(SIZE_T{0}, [&] { return kst::SizeOfObject(memory); });
}

// The LMEM_ flags that matter have the values of their GMEM_ twins.
KSTWIN_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  return kst::host::GuardedCall(static_cast<HLOCAL>(nullptr),
                                [&] { return kst::AllocateObject(flags, bytes); });
}
KSTWIN_API HLOCAL WINAPI LocalFree(HLOCAL memory) {
  return kst::host::GuardedCall(memory, [&] { return kst::FreeObject(memory); });
}
KSTWIN_API LPVOID WINAPI LocalLock(HLOCAL memory) {
  return kst::host::GuardedCall(static_cast<LPVOID>(nullptr), [&] { return kst::LockObject(memory); });
}
KSTWIN_API BOOL WINAPI LocalUnlock(HLOCAL memory) {
  return kst::host::GuardedCall(FALSE, [&] { return kst::UnlockObject(memory); });
}
KSTWIN_API SIZE_T WINAPI LocalSize(HLOCAL memory) {
  return kst::host::GuardedCall(SIZE_T{0}, [&] { return kst::SizeOfObject(memory); });
}

}  // extern "C"
