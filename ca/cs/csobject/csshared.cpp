// CSSharedMemBlock: named shared memory on the paging file, guarded by the mutex of its name.
#include "csshared.h"

#include <windows.h>

#include <memory>
#include <new>
#include <utility>

#include "csmemfn.h"
#include "csmutex.h"
#include "csstrcheck.h"
#include "csstring.h"

namespace {

constexpr char kMappingPrefix[] = "SHRMEM_";

HANDLE AsHandle(unsigned long handle) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle));
}

unsigned long AsNumber(HANDLE handle) {
  return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handle));
}

}  // namespace

int CSSharedMemBlock::fIsFirstSharedMemoryOperation = 1;
long CSSharedMemBlock::fErr = 0;

// NOTE: a shared block keeps no memory object; the one every block is born with goes at once.
CSSharedMemBlock::CSSharedMemBlock() : CSMemBlock() {
  CSDisposeMemory(memory_object_);
  memory_object_ = nullptr;
  status_ = m_FirstOperation();
}

CSSharedMemBlock::CSSharedMemBlock(const char* name, unsigned long n, CSSharedMemInitProc initialiser,
                                   unsigned long reserved, unsigned long* created)
    : CSMemBlock() {
  CSDisposeMemory(memory_object_);
  memory_object_ = nullptr;
  if (created != nullptr) *created = 0;
  status_ = m_FirstOperation();
  if (status_ != 0) return;
  status_ = m_Attach(name, n, initialiser, created, AttachCodes::Constructor);
}

CSSharedMemBlock::CSSharedMemBlock(const CSSharedMemBlock& other) : CSMemBlock(other) {
  size_ = 0;
  status_ = other.status_;
  if (!m_AttachCopyOf(other)) status_ = CSShared_ErrMapping;
}

CSSharedMemBlock& CSSharedMemBlock::operator=(const CSSharedMemBlock& other) {
  if (this == &other) return *this;
  (void)Free();
  options_ = other.options_;
  status_ = other.status_;
  if (!m_AttachCopyOf(other)) status_ = CSShared_ErrMapping;
  return *this;
}

CSSharedMemBlock::~CSSharedMemBlock() {
  // Also a block of 0 bytes holds a mutex, a view and a mapping.
  if (m_IsAttached()) (void)Free();
}

long CSSharedMemBlock::m_FirstOperation() {
  if (fIsFirstSharedMemoryOperation) {
    const long reset = NameRegistry_Reset();
    if (reset != 0) return reset;
    fIsFirstSharedMemoryOperation = 0;
  }
  return 0;
}

long CSSharedMemBlock::m_Attach(const char* name, unsigned long n, CSSharedMemInitProc initialiser,
                                unsigned long* created, AttachCodes codes) {
  const long mapping_failure = codes == AttachCodes::Constructor ? CSShared_ErrMapping : CSShared_ErrAttach;
  if (created != nullptr) *created = 0;
  // A longer name would not fit the mapping name; it is refused rather than cut, which would make
  // two different names one block.
  if (csstrcheck::CheckedNameLength(name, CSShared_MaxNameLength) < 0) return mapping_failure;

  std::unique_ptr<CSMutex> mutex(new (std::nothrow) CSMutex(name));
  if (mutex == nullptr || mutex->handle_ == nullptr) return CSShared_ErrAttach;
  // NOTE: the mutex is held from before the mapping exists until its initialiser has run, so a peer
  // that opens the mapping meanwhile waits for the initialised data (every peer takes the mutex
  // here too). A lock that fails is reported: no block is made that nobody initialised. A lock
  // whose holder ended without releasing it (killed while it held the block) has passed to this
  // attach, which goes on: failing it would leave the block dead to this object for its whole life.
  if (mutex->AquireTakingAbandoned() != 0) return CSShared_ErrAttach;
  char mapping_name[sizeof mapping_name_];
  CSStrcpy(mapping_name, kMappingPrefix);
  CSStrcat(mapping_name, name);
  CSSharedMemBlockDesc* view = nullptr;
  unsigned long mapping = 0;
  unsigned long made = 0;
  // n + 1 wraps to 0 for the largest n: no mapping can be had then.
  if (GetASharedBlock(mapping_name, n + 1, &view, &made, &mapping) != 0) {
    (void)mutex->Release();
    return mapping_failure;
  }

  view_ = view;
  mapping_ = mapping;
  mutex_ = std::move(mutex);
  CSStrcpy(mapping_name_, mapping_name);
  size_ = n;
  data_ = reinterpret_cast<unsigned char*>(view) + 1;

  long result = 0;
  if (made) result = initialiser != nullptr ? initialiser(this, data_) : CSShared_ErrNoInitialiser;
  (void)mutex_->Release();
  if (created != nullptr) *created = made;
  return result;
}

bool CSSharedMemBlock::m_AttachCopyOf(const CSSharedMemBlock& other) {
  if (!other.m_IsAttached()) return true;
  if (other.mutex_ == nullptr || other.mapping_ == 0) return false;
  std::unique_ptr<CSMutex> mutex(new (std::nothrow) CSMutex(*other.mutex_));
  if (mutex == nullptr || mutex->handle_ == nullptr) return false;
  HANDLE mapping = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), AsHandle(other.mapping_), GetCurrentProcess(), &mapping, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  void* base = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, other.size_ + 1);
  if (base == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  view_ = static_cast<CSSharedMemBlockDesc*>(base);
  mapping_ = AsNumber(mapping);
  mutex_ = std::move(mutex);
  CSStrcpy(mapping_name_, other.mapping_name_);
  size_ = other.size_;
  data_ = static_cast<unsigned char*>(base) + 1;
  return true;
}

void CSSharedMemBlock::m_ClearAttachment() {
  view_ = nullptr;
  mapping_name_[0] = '\0';
  mapping_ = 0;
  mutex_.reset();
  data_ = nullptr;
  size_ = 0;
}

long CSSharedMemBlock::GetASharedBlock(const char* mapping_name, unsigned long size,
                                       CSSharedMemBlockDesc** view, unsigned long* created,
                                       unsigned long* mapping) {
  *view = nullptr;
  *mapping = 0;
  if (created != nullptr) *created = 0;
  if (size == 0) return CSShared_ErrMapping;
  HANDLE handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, mapping_name);
  if (handle == nullptr) return CSShared_ErrMapping;
  const bool made = GetLastError() == 0;  // an existing mapping answers ERROR_ALREADY_EXISTS
  // NOTE: the view is exactly size bytes, so an existing mapping that is smaller (it keeps its own
  // size) is refused here instead of being read and written past its end.
  void* base = MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, size);
  if (base == nullptr) {
    CloseHandle(handle);
    return CSShared_ErrMapping;
  }
  *view = static_cast<CSSharedMemBlockDesc*>(base);
  *mapping = AsNumber(handle);
  if (created != nullptr && made) *created = 1;
  return 0;
}

long CSSharedMemBlock::ReleaseASharedBlock(unsigned char* view, const char* name, unsigned long mapping) {
  if (!UnmapViewOfFile(view)) return CSShared_ErrMapping;
  return CloseHandle(AsHandle(mapping)) ? 0 : CSShared_ErrMapping;
}

long CSSharedMemBlock::NameRegistry_Reset() {
  return 0;
}

long CSSharedMemBlock::NameRegistry_Lookup(const char* name, MemBlockDescriptor* descriptor) {
  return 0;
}

long CSSharedMemBlock::NameRegistry_Update(const char* name, MemBlockDescriptor* descriptor) {
  return 0;
}

long CSSharedMemBlock::NameRegistry_Delete(const char* name) {
  return 0;
}

long CSSharedMemBlock::Free() {
  if (!m_IsAttached()) return 0;
  mutex_.reset();  // closes its handle
  long result = 0;
  if (view_ != nullptr)
    result = ReleaseASharedBlock(reinterpret_cast<unsigned char*>(view_), mapping_name_, mapping_);
  m_ClearAttachment();
  return result;
}

CSMemCollection* CSSharedMemBlock::GetCollectionPtr() {
  return nullptr;
}

unsigned long CSSharedMemBlock::GetSize() const {
  return size_;
}

unsigned char* CSSharedMemBlock::Lock() {
  if (mutex_ == nullptr || mutex_->Aquire() != 0) return nullptr;
  return data_;
}

void CSSharedMemBlock::LockInChunks(unsigned char** base, unsigned short size1, unsigned char** chunk1, ...) {
}

void CSSharedMemBlock::Set(unsigned char value) {
  if (mutex_ != nullptr && mutex_->Aquire() == 0) (void)mutex_->Release();
}

int CSSharedMemBlock::Unlock() {
  if (mutex_ == nullptr) return 0;
  return mutex_->Release() == 0 ? 1 : 0;
}

int CSSharedMemBlock::Valid() {
  if (status_ != 0 || !m_IsAttached() || data_ == nullptr) return 0;
  return CSIsValidWritePtr(data_, size_);
}

long CSSharedMemBlock::Allocate(const char* name, unsigned long n, CSSharedMemInitProc initialiser,
                                unsigned long reserved, unsigned long* created) {
  // What the block held goes first: attaching over it would leak its handles and view.
  (void)Free();
  return m_Attach(name, n, initialiser, created, AttachCodes::AllocateByName);
}

long CSSharedMemBlock::Allocate(unsigned long size, CSMemNewBlkOpt options, char* file, unsigned long line) {
  return 0;
}

unsigned char* CSSharedMemBlock::Lock(int reserved) {
  return nullptr;
}

long CSSharedMemBlock::ReAllocate(unsigned long size, CSMemNewBlkOpt options) {
  return 0;
}

CSMemBlock* CSSharedMemBlock::GetMemBlockObjPtr(unsigned char* data) {
  return nullptr;
}
