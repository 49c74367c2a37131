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

bool IsLiveObject(CSMemObject* object) { return cslive::IsLive(object, cslive::kMemObject); }

}  // namespace

long CSAllocMemory(unsigned long size, CSMemOSAlign align, CSMemObject** out, void* user) {
  CSMemObject* object = CSMemObjectFactory(user);
  *out = object;
  if (object == nullptr) return CSMem_ErrNoMemory;
  return object->Allocate(size, align);
}

long CSReAllocMemory(unsigned long size, CSMemOSAlign align, CSMemObject** object) {
  if (object == nullptr || !IsLiveObject(*object)) return CSMem_ErrInvalidObject;
  return (*object)->ReAllocate(size, align);
}

// Disposes the object, then destroys it unless it was not a valid object; a locked object is
// destroyed as well (its destructor gives the heap block back) and -2902 is reported.
long CSDisposeMemory(CSMemObject* object) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  long result = object->Dispose();
  if (result != CSMem_ErrInvalidObject) delete object;
  return result;
}

long CSLockMemory(CSMemObject* object, unsigned char** out) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  return object->Lock(out);
}

long CSUnlockMemory(CSMemObject* object) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  return object->Unlock();
}

long CSValidMemory(CSMemObject* object) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  return object->Valid();
}

long CSIsLocked(CSMemObject* object) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  return object->IsLocked();
}

long CSSizeMemory(CSMemObject* object, unsigned long* out) {
  if (!IsLiveObject(object)) return CSMem_ErrInvalidObject;
  return object->GetSize(out);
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
  long result = object->Valid();
  if (result == 0) *out = object->GetUserPointer();
  return result;
}

long CSValidHeap() { return HeapValidate(GetProcessHeap(), 0, nullptr) ? 0 : CSMem_ErrHeap; }

unsigned long CSGetFreeMemory() {
  MEMORYSTATUS status;
  std::memset(&status, 0, sizeof status);
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwAvailVirtual;
}
