// CSObject: a base class whose objects are placed in memory blocks of this library (optionally in
// a given collection) instead of the free store of the caller's module.
#pragma once

#include <cstddef>

#include "csexport.h"

class CSMemCollection;

class CSObject {
public:
  CSObject() = default;
  CSObject(const CSObject&) = default;
  KSTC9502_API CSObject& operator=(const CSObject& other);

  // Room for size bytes in a new free-standing block (4-byte aligned), locked for the object's
  // life. NULL when the block or its memory cannot be had.
  KSTC9502_API static void* operator new(std::size_t size) noexcept;
  // Room for size bytes in a new block of collection (in), locked for the object's life. NULL when
  // the collection is not live or the block cannot be had or locked.
  KSTC9502_API static void* operator new(std::size_t size, CSMemCollection* collection) noexcept;
  // Unlocks and destroys the object's block; NULL and addresses of no block are ignored.
  KSTC9502_API static void operator delete(void* object);
};
