// The library's check of a caller's string: readable up to and including its terminator,
// checked a page at a time before the page is read, so a string that runs into memory the caller
// may not read is refused rather than read past. Internal to the library.
#pragma once

namespace csstrcheck {

// True when s is not NULL and readable up to and including its terminator.
bool IsReadableString(const char* s);

// The length of name when it is readable and at most limit characters long; -1 when it is NULL,
// unreadable, or longer (no more than limit + 1 of its bytes are read).
long CheckedNameLength(const char* name, unsigned long limit);

}  // namespace csstrcheck
