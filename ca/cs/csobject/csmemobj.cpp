// CSMemObject: the lock count, state bits, validity mark and alignment of a memory object, and the
// state rules every kind of memory shares.
#include "csmemobj.h"

#include "cslive.h"
#include "csmemfn.h"
#include "csmemlock.h"

namespace {

constexpr unsigned short kLockCountBits = 0x3FFF;
constexpr unsigned short kAllocatedBit = 0x4000;
constexpr unsigned short kZeroSizedBit = 0x8000;

bool IsKnownAlignment(CSMemOSAlign align) {
  return align >= CSAlign_None && align <= CSAlign_64;
}

}  // namespace

// A new, empty object; it becomes live (registered) here.
CSMemObject::CSMemObject(void* user)
    : flags_(0), validity_mark_(CSMem_ValidMark), user_pointer_(user), alignment_(CSAlign_None) {
  // NOTE: when the registry cannot grow the object never becomes live; CSMemObjectFactory then
  // reports it as not made (a kind made elsewhere finds every operation answering -2900).
  cslive::LiveRegistration registration(this, cslive::kMemObject);
  if (registration.IsHeld()) registration.Keep();
}

CSMemObject::CSMemObject(const CSMemObject& other)
    : flags_(other.flags_),
      validity_mark_(other.validity_mark_),
      user_pointer_(other.user_pointer_),
      alignment_(other.alignment_) {
  cslive::LiveRegistration registration(this, cslive::kMemObject);
  if (registration.IsHeld()) registration.Keep();
}

CSMemObject& CSMemObject::operator=(const CSMemObject& other) {
  if (this == &other) return *this;
  flags_ = other.flags_;
  validity_mark_ = other.validity_mark_;
  user_pointer_ = other.user_pointer_;
  alignment_ = other.alignment_;
  return *this;
}

CSMemObject::~CSMemObject() {
  cslive::LiveRegistration::Leave(this, cslive::kMemObject);
  flags_ = 0;
  user_pointer_ = nullptr;
  validity_mark_ = 0;
  alignment_ = CSAlign_None;
}

void* CSMemObject::GetUserPointer() {
  return user_pointer_;
}

// Copies min(other's size, own size) bytes from other (in) into this object. Returns the first
// failing GetSize or own Lock, else other's Lock result; 0 when there is nothing to copy.
long CSMemObject::Copy(CSMemObject* other) {
  if (!cslive::IsLive(other, cslive::kMemObject)) return CSMem_ErrInvalidObject;
  unsigned long other_size = 0;
  long result = other->GetSize(&other_size);
  if (result != 0) return result;
  unsigned long own_size = 0;
  result = GetSize(&own_size);
  if (result != 0) return result;
  unsigned long count = other_size < own_size ? other_size : own_size;
  if (count == 0) return 0;

  ScopedMemoryLock own_lock(this);
  if (own_lock.Result() != 0) return own_lock.Result();
  ScopedMemoryLock other_lock(other);
  if (other_lock.Result() == 0 && other_lock.Data() != own_lock.Data()) {  // a copy onto itself is a no-op
    CSCopyMemory(other_lock.Data(), own_lock.Data(), count);
  }
  return other_lock.Result();
}

// Allocate(size, align): see the header. The alignment is stored first, since OSAllocate works at
// the object's alignment, and put back on any failure.
long CSMemObject::Allocate(unsigned long size, CSMemOSAlign align) {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  CSMemOSAlign previous_alignment = alignment_;
  alignment_ = align;
  long result;
  if (IsAllocated() || IsZero()) {
    result = CSMem_ErrAllocated;
  } else if (!IsKnownAlignment(align)) {
    result = CSMem_ErrBadAlign;
  } else if (size == 0) {
    SetZero(1);  // a zero-sized object holds no heap block
    result = 0;
  } else {
    result = OSAllocate(size);
    if (result == 0) SetAllocated(1);
  }
  if (result != 0) alignment_ = previous_alignment;
  return result;
}

// ReAllocate(size, align): see the header. An allocated object keeps its alignment; an empty or
// zero-sized one may take a new one.
long CSMemObject::ReAllocate(unsigned long size, CSMemOSAlign align) {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_ReAllocateSound(size, align);
}

long CSMemObject::m_ReAllocateSound(unsigned long size, CSMemOSAlign align) {
  CSMemOSAlign previous_alignment = alignment_;
  if (align != CSAlign_None) alignment_ = align;
  long result;
  if (GetLockCount() != 0) {
    result = CSMem_ErrLocked;
  } else if (!IsKnownAlignment(alignment_)) {
    result = CSMem_ErrBadAlign;
  } else if (IsAllocated()) {
    if (alignment_ != previous_alignment) {
      result = CSMem_ErrAlignChanged;
    } else if (size == 0) {
      result = OSFree();
      if (result == 0) {
        SetAllocated(0);
        SetZero(1);
      }
    } else {
      result = OSReAllocate(size);
    }
  } else if (size == 0) {
    SetZero(1);
    result = 0;
  } else {
    result = OSAllocate(size);
    if (result == 0) {
      SetAllocated(1);
      SetZero(0);
    }
  }
  if (result != 0) alignment_ = previous_alignment;
  return result;
}

// Gives the memory back; the object is empty afterwards. Refused while locked.
long CSMemObject::Dispose() {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_DisposeSound();
}

long CSMemObject::m_DisposeSound() {
  if (GetLockCount() != 0) return CSMem_ErrLocked;
  if (IsZero()) {
    SetZero(0);
    return 0;
  }
  if (!IsAllocated()) return CSMem_ErrNotAllocated;
  long result = OSFree();
  if (result == 0) SetAllocated(0);
  return result;
}

// Locks the object and hands out its data address through *out.
long CSMemObject::Lock(unsigned char** out) {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_LockSound(out);
}

long CSMemObject::m_LockSound(unsigned char** out) {
  *out = nullptr;
  if (!IsAllocated() && !IsZero()) return CSMem_ErrNotAllocated;
  // A 15th bit of lock count would carry into the state bits: the lock is refused instead.
  unsigned short count = GetLockCount();
  if (count >= CSMem_MaxLockCount) return CSMem_ErrLockFailed;
  unsigned char* data;
  if (IsZero()) {
    // NOTE: a zero-sized object has no data; the address handed out is that of the object's own
    // validity mark, non-NULL and never to be read or written through, since the object has 0 bytes.
    data = reinterpret_cast<unsigned char*>(&validity_mark_);
  } else {
    data = OSLock();
    if (data == nullptr) return CSMem_ErrLockFailed;
  }
  SetLockCount(static_cast<unsigned short>(count + 1));
  *out = data;
  return 0;
}

long CSMemObject::Unlock() {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_UnlockSound();
}

long CSMemObject::m_UnlockSound() {
  unsigned short count = GetLockCount();
  if (count == 0) return CSMem_ErrNotLocked;
  SetLockCount(static_cast<unsigned short>(count - 1));
  OSUnlock();  // also for a zero-sized object
  return 0;
}

long CSMemObject::IsLocked() {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_IsLockedSound();
}

long CSMemObject::m_IsLockedSound() {
  return GetLockCount() == 0 ? 0 : CSMem_ErrLocked;
}

long CSMemObject::GetSize(unsigned long* out) {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_GetSizeSound(out);
}

long CSMemObject::m_GetSizeSound(unsigned long* out) {
  if (IsZero()) {
    *out = 0;
    return 0;
  }
  if (!IsAllocated()) return CSMem_ErrNotAllocated;
  return OSGetSize(out);
}

long CSMemObject::Valid() {
  if (!IsDataValid()) return CSMem_ErrInvalidObject;
  return m_ValidSound();
}

long CSMemObject::m_ValidSound() {
  return IsAllocated() ? OSValid() : 0;
}

void CSMemObject::SetLockCount(unsigned short count) {
  flags_ = static_cast<unsigned short>((flags_ & ~kLockCountBits) | (count & kLockCountBits));
}

unsigned short CSMemObject::GetLockCount() {
  return flags_ & kLockCountBits;
}

void CSMemObject::SetAllocated(int allocated) {
  flags_ = static_cast<unsigned short>(allocated ? (flags_ | kAllocatedBit) : (flags_ & ~kAllocatedBit));
}

void CSMemObject::SetZero(int zero) {
  flags_ = static_cast<unsigned short>(zero ? (flags_ | kZeroSizedBit) : (flags_ & ~kZeroSizedBit));
}

int CSMemObject::IsAllocated() {
  return (flags_ & kAllocatedBit) != 0 ? 1 : 0;
}

int CSMemObject::IsZero() {
  return (flags_ & kZeroSizedBit) != 0 ? 1 : 0;
}

// The validity test. The registry is asked first, so neither a NULL nor a destroyed nor a foreign
// address is ever read; the mark and the state bits are then tested as they always were.
int CSMemObject::IsDataValid() {
  if (!cslive::IsLive(this, cslive::kMemObject)) return 0;
  return m_HasSoundState() ? 1 : 0;
}

// The validity test after the registry: the mark and the state bits.
bool CSMemObject::m_HasSoundState() {
  if (validity_mark_ != CSMem_ValidMark) return false;
  bool allocated = (flags_ & kAllocatedBit) != 0;
  bool zero_sized = (flags_ & kZeroSizedBit) != 0;
  if (allocated && zero_sized) return false;
  return allocated || zero_sized || (flags_ & kLockCountBits) == 0;
}

void CSMemObject::SetPointer(void* user) {
  user_pointer_ = user;
}

CSMemOSAlign CSMemObject::GetAlignVal() {
  return alignment_;
}

unsigned short CSMemObject::GetAlignNum() {
  switch (alignment_) {
    case CSAlign_1:
      return 1;
    case CSAlign_2:
      return 2;
    case CSAlign_4:
      return 4;
    case CSAlign_8:
      return 8;
    case CSAlign_64:
      return 64;
    default:
      return 0;  // CSAlign_None and anything else
  }
}

// Takes over other's members (in, out); other keeps its mark. Nothing when other is not live.
void CSMemObject::MoveMembers(CSMemObject* other) {
  if (!cslive::IsLive(other, cslive::kMemObject)) return;
  flags_ = other->flags_;
  validity_mark_ = other->validity_mark_;
  user_pointer_ = other->user_pointer_;
  alignment_ = other->alignment_;
  other->user_pointer_ = nullptr;
  other->alignment_ = CSAlign_None;
  other->flags_ = 0;
}
