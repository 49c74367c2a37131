// Resets of the diffusion kernels' error rows and byte rows outside a band: each row is locked
// just for its reset. Error rows are cleared with both guards, byte rows filled with the method's
// fill byte. A row that was not made is left out. 0 or the first failing memory-object code.
#pragma once

#include "htrecords.h"

long ResetKRows(HalftoneWorld* world);
long ResetColourRows(HalftoneWorld* world);
long ResetKErrorRow(HalftoneWorld* world);
long ResetColourErrorRows(HalftoneWorld* world);

// Whose rule decides the colour rows of the spaced six-dye method with a pen other than the six-dye
// pen, a pair the mode table never gives.
enum class ResetRule {
  PageStart,  // a page's first band and a white row: every colour row, error and byte rows
  SkipWhite,  // HTSkipWhiteSpace: the byte rows only with the six-dye pen
};
// The rows the world's method keeps, reset: error rows, and byte rows where the method has them;
// colour rows only with a colour pen. 0 or the first failing memory-object code.
long ResetMethodRows(HalftoneWorld* world, ResetRule rule);

// Bytes allocated for the error row and the byte row of a dye group of row_bytes bytes.
DWORD ErrorRowAllocation(DWORD row_bytes);
DWORD ByteRowAllocation(DWORD row_bytes);
// Clears (fill 0, error rows) or fills a row's whole allocation of bytes (in), locking it around.
long FillRowObject(CSMemObject* row, DWORD bytes, BYTE fill);
