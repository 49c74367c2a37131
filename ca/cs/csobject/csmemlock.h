// One lock of a memory object held for a scope. Internal to the library.
#pragma once

#include "csmemobj.h"

class ScopedMemoryLock {
public:
  // Locks object (in, live); Result() tells whether that worked.
  explicit ScopedMemoryLock(CSMemObject* object) : object_(object) { result_ = object_->Lock(&data_); }
  ~ScopedMemoryLock() {
    if (result_ == 0) object_->Unlock();
  }
  ScopedMemoryLock(const ScopedMemoryLock&) = delete;
  ScopedMemoryLock& operator=(const ScopedMemoryLock&) = delete;

  long Result() const { return result_; }
  unsigned char* Data() const { return data_; }  // NULL unless Result() is 0

private:
  CSMemObject* object_;
  unsigned char* data_ = nullptr;
  long result_;
};
