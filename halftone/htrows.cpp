// Row resets outside a band, and the sizes the rows are allocated with.
#include "htrows.h"

#include "htengine.h"

namespace {

constexpr RowSlot kColourSlots[] = {RowC, RowM, RowY, RowLC, RowLM};

long ResetErrorRow(HalftoneWorld* world, RowSlot slot, DWORD row_bytes) {
  CSMemObject* row = world->tables.errorRows[slot];
  return row == NULL ? HT_Ok : FillRowObject(row, ErrorRowAllocation(row_bytes), 0);
}

long ResetByteRow(HalftoneWorld* world, RowSlot slot, DWORD row_bytes) {
  CSMemObject* row = world->tables.byteRows[slot];
  return row == NULL ? HT_Ok : FillRowObject(row, ByteRowAllocation(row_bytes), ByteRowFill(world->method));
}

}  // namespace

DWORD PaddedRowBytes(DWORD row_bytes) {
  return ((row_bytes + 7) & ~7UL) + 8;
}

DWORD ErrorRowAllocation(DWORD row_bytes) {
  return 2 * PaddedRowBytes(row_bytes) + 4;
}

DWORD ByteRowAllocation(DWORD row_bytes) {
  return PaddedRowBytes(row_bytes) + 1;
}

BYTE ByteRowFill(DWORD method) {
  return method == Method::SixDyeSpaced ? 9 : 72;
}

long FillRowObject(CSMemObject* row, DWORD bytes, BYTE fill) {
  unsigned char* data = NULL;
  long result = CSLockMemory(row, &data);
  if (result < 0) return result;
  CSZeroMemory(data, bytes);
  if (fill != 0) {
    for (DWORD at = 0; at < bytes; ++at) data[at] = fill;
  }
  result = CSUnlockMemory(row);
  return result < 0 ? result : HT_Ok;
}

long ResetKRows(HalftoneWorld* world) {
  const long result = ResetErrorRow(world, RowK, world->tables.kRowBytes);
  return result < 0 ? result : ResetByteRow(world, RowK, world->tables.kRowBytes);
}

long ResetKErrorRow(HalftoneWorld* world) {
  return ResetErrorRow(world, RowK, world->tables.kRowBytes);
}

long ResetColourRows(HalftoneWorld* world) {
  for (RowSlot slot : kColourSlots) {
    long result = ResetErrorRow(world, slot, world->tables.colourRowBytes);
    if (result >= 0) result = ResetByteRow(world, slot, world->tables.colourRowBytes);
    if (result < 0) return result;
  }
  return HT_Ok;
}

long ResetMethodRows(HalftoneWorld* world, ResetRule rule) {
  const bool colour = world->penType != 0;
  long result = HT_Ok;
  switch (world->method) {
    case Method::Diffusion:
      result = ResetKErrorRow(world);
      if (result >= 0 && colour) result = ResetColourErrorRows(world);
      break;
    case Method::Spaced:
      result = ResetKRows(world);
      if (result >= 0 && colour) result = ResetColourRows(world);
      break;
    case Method::SixDyeJoint:
      result = ResetKRows(world);
      if (result >= 0 && colour) result = ResetColourErrorRows(world);
      break;
    case Method::SixDyeSpaced:
      result = ResetKRows(world);
      if (result >= 0 && colour) {
        const bool byte_rows = rule == ResetRule::PageStart || world->penType == 3;
        result = byte_rows ? ResetColourRows(world) : ResetColourErrorRows(world);
      }
      break;
    default:
      break;
  }
  return result < 0 ? result : HT_Ok;
}

long ResetColourErrorRows(HalftoneWorld* world) {
  for (RowSlot slot : kColourSlots) {
    const long result = ResetErrorRow(world, slot, world->tables.colourRowBytes);
    if (result < 0) return result;
  }
  return HT_Ok;
}
