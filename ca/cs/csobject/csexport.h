// The export mark of KSTC9502. The library is built with hidden visibility, so only declarations
// that carry this mark are bound by other modules; each one is exported under its own name (plain
// for extern "C" functions, type-encoded for everything else).
#pragma once

#ifndef KSTC9502_API
#define KSTC9502_API __attribute__((visibility("default")))
#endif
