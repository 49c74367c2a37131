// Inside the band processing: trimming and error rows, the pixel generators' helpers and the plane
// records (the kernels and their choice: htkernels.h).
#pragma once

#include "htengine.h"

// --- White trimming and error rows ---------------------------------------------------------------

// first of a row without ink.
constexpr WORD kWhiteRow = 0xFFFF;

// The span of the fetched row(s) (in; three descriptors for input format 0) to convert: first and
// last pixel, rounded outwards to multiples of 8, and the byte offset of first; first = kWhiteRow
// for a row without ink.
void TrimWhiteInput(HalftoneWorld* world, const PlaneDescriptor* rows, WORD* first, WORD* last,
                    LONG* inputOffset);
// Points the error rows and byte rows of the diffusion methods at the row's first pixel and clears
// the columns that left the span since the previous row. 0.
long PositionErrorRows(HalftoneWorld* world, WORD* first, WORD* last, WORD* previousFirst, WORD* previousLast,
                       DWORD* rowsClear, LONG* inputOffset, DWORD step);
// Every row of the method cleared, and the page's row counter back to 0.
long ResetErrorRows(HalftoneWorld* world, HTClient client);

enum class GroupShape { Square = 0, NonSquare = 1 };
// Margin clearing inside a band (the rows are locked): the columns between the previous and the
// new span. 0.
long ClearKMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst, WORD previousLast,
                   GroupShape shape);
long ClearColourMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst, WORD previousLast,
                        GroupShape shape);
long ClearKErrorMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst, WORD previousLast,
                        GroupShape shape);
long ClearColourErrorMargins(HalftoneWorld* world, WORD first, WORD last, WORD previousFirst,
                             WORD previousLast, GroupShape shape);

// --- Pixel generation ------------------------------------------------------------------------------

// The 256 dye words (or six-dye colours) of the host's palette. 0.
long BuildPaletteCache(HalftoneWorld* world, HTClient client);
// Rounds the dirty spans of dye rows 0 to dyeCount - 1 up to whole groups of 8 (method 0: after
// shrinking them to their non-zero bytes).
void FinishDyeRowSpans(HalftoneWorld* world, WORD dyeCount);
// The dye row that dye type (in) writes; -1 when the configuration has none.
int DyeRowOfType(const HalftoneWorld* world, DWORD type);
// One pixel through the eight-sample interpolation of colour table (in).
DWORD InterpolateDyeWord(const BYTE* table, const BYTE* offsets, DWORD c0, DWORD c1, DWORD c2);

// --- Band processing -------------------------------------------------------------------------------

// Fills every plane record for the current output row; -1400 when the block cannot take the row.
long SetupBandPlanes(HalftoneWorld* world, HTClient client);
void RunPlaneKernels(HalftoneWorld* world, HTClient client);
// 0 when the host's output block (in) lists the configured dyes and planes enough for them.
long CheckOutputBlock(const HalftoneWorld* world, const OutputBlock* block);

// The band's fetch limit: the fetch counter of the host interface is 16-bit.
constexpr DWORD kMaxFetches = 65534;
