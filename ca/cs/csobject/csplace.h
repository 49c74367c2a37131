// Placement of block and collection objects in memory objects of their own instead of the free
// store of the module that creates them. Internal to the library.
//
// The memory object's data starts with 2 bytes of padding, then a header of the memory object's
// address (32 bits) and a 16-bit tag (live or freed, set and never tested: they are for a reader
// of memory), and the object follows the header directly. NOTE: the padding keeps the object on a
// 4-byte boundary; without it the object would start 2 bytes off, which x86 tolerates but C++
// does not.
#pragma once

#include <cstddef>

namespace csplace {

// Room for size bytes (in) in a new memory object locked for the object's life, headed by
// live_tag. Returns the object's address, NULL when no memory could be had.
void* PlaceInOwnMemory(std::size_t size, unsigned short live_tag);

// Writes freed_tag over the object's tag, then unlocks and disposes its memory object. NULL, and
// any address that PlaceInOwnMemory did not hand out, is ignored.
void ReleaseOwnMemory(void* object, unsigned short freed_tag);

}  // namespace csplace
