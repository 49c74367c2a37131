// CSObject: allocation of objects in memory blocks.
#include "csobject.h"

#include "cscollect.h"
#include "cslive.h"
#include "csmemblk.h"

namespace {

// The bookkeeping arguments of blocks made for objects of a collection (accepted, not used).
char kThisSourceFile[] = "csobject.cpp";
constexpr unsigned long kBookkeepingLine = 101;

// Destroys a block made by CSMemBlock::operator new and releases its object.
void DestroyPlacedBlock(CSMemBlock* block) {
  block->~CSMemBlock();
  CSMemBlock::operator delete(block);
}

}  // namespace

CSObject& CSObject::operator=(const CSObject& other) {
  return *this;
}

void* CSObject::operator new(std::size_t size) noexcept {
  CSMemBlock* block = new CSMemBlock(size, CSBlock_Align4);
  if (block == nullptr) return nullptr;
  unsigned char* data = block->GetSize() != 0 ? block->Lock() : nullptr;
  if (data == nullptr) {
    DestroyPlacedBlock(block);  // no block is left behind for an object that was never made
    return nullptr;
  }
  return data;
}

void* CSObject::operator new(std::size_t size, CSMemCollection* collection) noexcept {
  if (!cslive::IsLive(collection, cslive::kMemCollection)) return nullptr;
  CSMemBlock* block = nullptr;
  if (collection->NewBlockA(size, CSBlock_Align4, &block, kThisSourceFile, kBookkeepingLine) != 0)
    return nullptr;
  unsigned char* data = block->Lock();
  if (data == nullptr) {
    // A block whose lock failed does not stay in the collection (nor charged to it).
    collection->DeleteBlock(block);
    return nullptr;
  }
  return data;
}

void CSObject::operator delete(void* object) {
  if (object == nullptr) return;
  CSMemBlock* block = CSMemBlock::GetMemBlockObjPtr(static_cast<unsigned char*>(object));
  if (block == nullptr) return;
  block->Unlock();
  DestroyPlacedBlock(block);
}
