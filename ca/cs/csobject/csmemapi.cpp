// The memory-object functions: the handle-based interface that the halftoning library and the
// printer driver bind to. Each tests the handle against the registry of live objects before it
// touches it, so a NULL, destroyed or foreign handle answers -2900 and is never read.
#include <windows.h>

#include <cstring>
#include <new>

#include "csheapmem.h"
#include "cslive.h"
#include "csmemobj.h"

namespace {

bool IsLiveObject(CSMemObject* object) {
  return cslive::IsLive(object, cslive::kMemObject);
}

}  // namespace

// The functions' way into the objects: one registry look-up, then the operation itself.
class CSMemObjectCalls {
public:
  // The object's validity test: live in the registry, sound mark and state bits.
  static bool IsValid(CSMemObject* object) { return IsLiveObject(object) && object->m_HasSoundState(); }
  // The same for an object already found live.
  static bool HasSoundState(CSMemObject* object) { return object->m_HasSoundState(); }
  static long ReAllocate(CSMemObject* object, unsigned long size, CSMemOSAlign align) {
    return object->m_ReAllocateSound(size, align);
  }
  static long Dispose(CSMemObject* object) { return object->m_DisposeSound(); }
  static long Lock(CSMemObject* object, unsigned char** out) { return object->m_LockSound(out); }
  static long Unlock(CSMemObject* object) { return object->m_UnlockSound(); }
  static long IsLocked(CSMemObject* object) { return object->m_IsLockedSound(); }
  static long GetSize(CSMemObject* object, unsigned long* out) { return object->m_GetSizeSound(out); }
  static long Valid(CSMemObject* object) { return object->m_ValidSound(); }
};

using Calls = CSMemObjectCalls;

long CSAllocMemory(unsigned long size, CSMemOSAlign align, CSMemObject** out, void* user) {
  CSMemObject* object = CSMemObjectFactory(user);
  *out = object;
  if (object == nullptr) return CSMem_ErrNoMemory;
  return object->Allocate(size, align);
}

long CSReAllocMemory(unsigned long size, CSMemOSAlign align, CSMemObject** object) {
  if (object == nullptr || !Calls::IsValid(*object)) return CSMem_ErrInvalidObject;
  return Calls::ReAllocate(*object, size, align);
}

// Disposes the object, then destroys it unless it was not a valid object; a locked object is
// destroyed as well (its destructor gives the heap block back) and -2902 is reported.
long CSDisposeMemory(CSMemObject* object) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  // A live object with unsound state bits answers -2900 and stays, as its Dispose would.
  if (!Calls::HasSoundState(object)) return CSMem_ErrInvalidObject;
  long result = Calls::Dispose(object);
  delete object;
  return result;
}

long CSLockMemory(CSMemObject* object, unsigned char** out) {
  if (!Calls::IsValid(object)) return CSMem_ErrInvalidObject;
  return Calls::Lock(object, out);
}

long CSUnlockMemory(CSMemObject* object) {
  if (!Calls::IsValid(object)) return CSMem_ErrInvalidObject;
  return Calls::Unlock(object);
}

long CSValidMemory(CSMemObject* object) {
  if (!Calls::IsValid(object)) return CSMem_ErrInvalidObject;
  return Calls::Valid(object);
}

long CSIsLocked(CSMemObject* object) {
  if (!Calls::IsValid(object)) return CSMem_ErrInvalidObject;
  return Calls::IsLocked(object);
}

long CSSizeMemory(CSMemObject* object, unsigned long* out) {
  if (!Calls::IsValid(object)) return CSMem_ErrInvalidObject;
  return Calls::GetSize(object, out);
}

// A new heap memory object from the free store; NULL when there is no memory for it or it could
// not be entered in the registry of live objects.
CSMemObject* CSMemObjectFactory(void* user) {
  CSHeapMemObject* object = new (std::nothrow) CSHeapMemObject(user);
  if (object == nullptr) return nullptr;
  if (!cslive::IsLive(object, cslive::kMemObject)) {
    delete object;
    return nullptr;
  }
  return object;
}

// Goes from a data address back to its object through the back pointer before it. The address is
// looked up first, so only the data address of a live heap object is ever read.
long CSGetUserPointer(unsigned char* data, void** out) {
  const void* owner = cslive::OwnerOf(data, cslive::kMemoryData);
  if (owner == nullptr) return CSMem_ErrInvalidObject;
  CSMemObject* object;
  std::memcpy(&object, data - sizeof object, sizeof object);
  // A back pointer overwritten by the caller (a write just before its data) leads nowhere.
  if (object != owner) return CSMem_ErrInvalidObject;
  // A live data address belongs to a live object (the object takes it out before it dies), so the
  // object needs no look-up of its own.
  if (!Calls::HasSoundState(object)) return CSMem_ErrInvalidObject;
  long result = Calls::Valid(object);
  if (result == 0) *out = object->GetUserPointer();
  return result;
}

long CSValidHeap() {
  return HeapValidate(GetProcessHeap(), 0, nullptr) ? 0 : CSMem_ErrHeap;
}

unsigned long CSGetFreeMemory() {
  MEMORYSTATUS status;
  std::memset(&status, 0, sizeof status);
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwAvailVirtual;
}
