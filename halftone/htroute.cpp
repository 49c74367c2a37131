// The host's callbacks: through the HTCB addresses for a 32-bit host, or through the callback
// channel for a 16-bit client (tkWorld non-zero), whose 16:16 addresses are converted to flat ones
// before the engine uses them and put back before they return to the client.
#include "htengine.h"

namespace {

constexpr DWORD kMaxPlanes16 = 16;

// The channel call with tkWorld first and then the callback's own arguments.
DWORD CallClient16(HalftoneWorld* world, CallbackThunkEntry entry, DWORD first, DWORD second, DWORD third) {
  const DWORD arguments[4] = {world->tkWorld, first, second, third};
  return KstThunkCall16(&g_th3216ThunkData32, entry, arguments, 4);
}

DWORD CallClient16(HalftoneWorld* world, CallbackThunkEntry entry, DWORD first, DWORD second) {
  const DWORD arguments[3] = {world->tkWorld, first, second};
  return KstThunkCall16(&g_th3216ThunkData32, entry, arguments, 3);
}

DWORD CallClient16(HalftoneWorld* world, CallbackThunkEntry entry, DWORD first) {
  const DWORD arguments[2] = {world->tkWorld, first};
  return KstThunkCall16(&g_th3216ThunkData32, entry, arguments, 2);
}

bool OnRoute16(const HalftoneWorld* world) {
  return world->tkWorld != 0;
}

DWORD BytesPerPixel(DWORD input_format) {
  return input_format == 1 ? 4 : 1;
}

void Unfix(DWORD address) {
  if (address != 0) WOWGetVDMPointerUnfix(address);
}

// Releases the fixes of the current block's planes, once each, and forgets their addresses.
void ReleasePlaneFixes16(HalftoneWorld* world) {
  for (DWORD plane = 0; plane < world->planeCount16 && plane < kMaxPlanes16; ++plane) {
    Unfix(world->planeData16[plane]);
    world->planeData16[plane] = 0;
    world->planeDataFlat[plane] = NULL;
  }
  world->planeCount16 = 0;
}

// The 16:16 values of the current block go back into the block and its converted planes.
void PutBackBlock16(HalftoneWorld* world, OutputBlock* block) {
  PlaneDescriptor* descriptors = block->planes;
  for (DWORD plane = 0; plane < world->planeCount16 && plane < kMaxPlanes16; ++plane)
    descriptors[plane].data = reinterpret_cast<BYTE*>(world->planeData16[plane]);
  block->dyes = reinterpret_cast<DyeDescriptor*>(world->dyeArray16);
  block->planes = reinterpret_cast<PlaneDescriptor*>(world->planeArray16);
}

long GetOutputBlock16(HalftoneWorld* world, OutputBlock** block, HTClient client) {
  // A block that was never delivered (its band ended by an exception) still holds plane fixes.
  ReleasePlaneFixes16(world);
  DWORD block16 = 0;
  const SEGPTR variable = MapLS(&block16);
  const long result = static_cast<long>(CallClient16(world, TKGetOutputBlock, variable, client));
  UnMapLS(variable);
  if (result < 0) return result;
  OutputBlock* flat = static_cast<OutputBlock*>(WOWGetVDMPointer(block16, sizeof(OutputBlock), TRUE));
  if (flat == NULL || flat->planeCount > kMaxPlanes16) return HT_ErrBadState;
  const DWORD dyes16 = reinterpret_cast<DWORD>(flat->dyes);
  const DWORD planes16 = reinterpret_cast<DWORD>(flat->planes);
  const DWORD dye_bytes = sizeof(DyeDescriptor) * (flat->dyeCount == 0 ? 1 : flat->dyeCount);
  const DWORD plane_bytes = sizeof(PlaneDescriptor) * (flat->planeCount == 0 ? 1 : flat->planeCount);
  DyeDescriptor* dyes = static_cast<DyeDescriptor*>(WOWGetVDMPointer(dyes16, dye_bytes, TRUE));
  PlaneDescriptor* planes = static_cast<PlaneDescriptor*>(WOWGetVDMPointer(planes16, plane_bytes, TRUE));
  if (dyes == NULL || planes == NULL) return HT_ErrBadState;
  world->outputBlock16 = block16;
  world->dyeArray16 = dyes16;
  world->planeArray16 = planes16;
  world->planeCount16 = 0;
  flat->dyes = dyes;
  flat->planes = planes;
  for (DWORD plane = 0; plane < flat->planeCount; ++plane) {
    const DWORD data16 = reinterpret_cast<DWORD>(planes[plane].data);
    BYTE* data = static_cast<BYTE*>(WOWGetVDMPointerFix(data16, planes[plane].width, TRUE));
    if (data == NULL) {
      PutBackBlock16(world, flat);
      ReleasePlaneFixes16(world);
      return HT_ErrBadState;
    }
    world->planeData16[plane] = data16;
    world->planeDataFlat[plane] = data;
    planes[plane].data = data;
    world->planeCount16 = static_cast<WORD>(plane + 1);
  }
  *block = flat;
  return HT_Ok;
}

long DeliverPlanes16(HalftoneWorld* world, OutputBlock* block, HTClient client) {
  PutBackBlock16(world, block);
  const long result = static_cast<long>(CallClient16(world, TKDeliverPlanes, world->outputBlock16, client));
  ReleasePlaneFixes16(world);
  // Input rows that a later fetch has replaced are released once, after the first delivery.
  for (int plane = 0; plane < 3; ++plane) {
    Unfix(world->inputRows16[2 * plane]);
    world->inputRows16[2 * plane] = 0;
  }
  return result;
}

long GetInputRows16(HalftoneWorld* world, PlaneDescriptor* rows, CallbackThunkEntry entry, int planes,
                    HTClient client) {
  const SEGPTR descriptors = MapLS(rows);
  const long result = static_cast<long>(CallClient16(world, entry, descriptors, client));
  UnMapLS(descriptors);
  if (result < 0) return result;
  const DWORD bytes_per_pixel = BytesPerPixel(world->config.inputFormat);
  for (int plane = 0; plane < planes; ++plane) {
    const DWORD data16 = reinterpret_cast<DWORD>(rows[plane].data);
    BYTE* data = NULL;
    if (data16 != 0) {
      // The row's bytes, not its pixels, must lie inside the client's segment.
      data = static_cast<BYTE*>(WOWGetVDMPointerFix(data16, rows[plane].width * bytes_per_pixel, TRUE));
      if (data == NULL) return HT_ErrBadState;
    }
    // A row still held from two fetches ago (no delivery in between) is released now.
    Unfix(world->inputRows16[2 * plane]);
    world->inputRows16[2 * plane] = world->inputRows16[2 * plane + 1];
    world->inputRows16[2 * plane + 1] = data16;
    rows[plane].data = data;
  }
  return HT_Ok;
}

}  // namespace

long CallQueryUnlock(HalftoneWorld* world, HTClient client) {
  if (OnRoute16(world)) {
    return static_cast<SHORT>(LOWORD(CallClient16(world, TKQueryUnlock, client)));
  }
  return world->callbacks.QueryUnlock == NULL ? 0 : world->callbacks.QueryUnlock(client);
}

long CallGetInputRows(HalftoneWorld* world, PlaneDescriptor* rows, HTClient client) {
  if (rows == NULL) return HT_ErrBadState;
  const HTCB& callbacks = world->callbacks;
  switch (world->config.inputFormat) {
    case 0:
      if (OnRoute16(world)) return GetInputRows16(world, rows, TKGetChunkyRows, 3, client);
      return callbacks.GetChunkyRows == NULL ? HT_ErrBadState : callbacks.GetChunkyRows(rows, client);
    case 1:
      if (OnRoute16(world)) return GetInputRows16(world, rows, TKGetRGB32Rows, 1, client);
      return callbacks.GetRGB32Rows == NULL ? HT_ErrBadState : callbacks.GetRGB32Rows(rows, client);
    case 3:
      if (OnRoute16(world)) return GetInputRows16(world, rows, TKGetIndex8Rows, 1, client);
      return callbacks.GetIndex8Rows == NULL ? HT_ErrBadState : callbacks.GetIndex8Rows(rows, client);
    default:
      return HT_ErrBadState;
  }
}

long CallGetOutputBlock(HalftoneWorld* world, OutputBlock** block, HTClient client) {
  if (block == NULL) return HT_ErrBadState;
  if (OnRoute16(world)) return GetOutputBlock16(world, block, client);
  return world->callbacks.GetOutputBlock == NULL ? HT_ErrBadState
                                                 : world->callbacks.GetOutputBlock(block, client);
}

long CallDeliverPlanes(HalftoneWorld* world, OutputBlock* block, HTClient client) {
  if (block == NULL) return HT_ErrBadState;
  if (OnRoute16(world)) return DeliverPlanes16(world, block, client);
  return world->callbacks.DeliverPlanes == NULL ? HT_ErrBadState
                                                : world->callbacks.DeliverPlanes(block, client);
}

void AbandonOutputBlock(HalftoneWorld* world, OutputBlock* block) {
  if (!OnRoute16(world) || block == NULL) return;
  PutBackBlock16(world, block);
  ReleasePlaneFixes16(world);
}

long CallSaveState(HalftoneWorld* world, HTClient client) {
  if (OnRoute16(world)) {
    const SEGPTR block = MapLS(world);
    const long result = static_cast<long>(CallClient16(world, TKSaveState, block, kWorldSize, client));
    UnMapLS(block);
    return result;
  }
  return world->callbacks.SaveState == NULL ? HT_ErrBadState
                                            : world->callbacks.SaveState(world, kWorldSize, client);
}

long CallRestoreState(HalftoneWorld* world, HTClient client) {
  if (OnRoute16(world)) {
    const SEGPTR block = MapLS(world);
    const long result = static_cast<long>(CallClient16(world, TKRestoreState, block, kWorldSize, client));
    UnMapLS(block);
    return result;
  }
  return world->callbacks.RestoreState == NULL ? HT_ErrBadState
                                               : world->callbacks.RestoreState(world, kWorldSize, client);
}

DWORD CallGetPaletteEntry(HalftoneWorld* world, WORD index, HTClient client) {
  if (OnRoute16(world)) return CallClient16(world, TKGetPaletteEntry, index, client);
  return world->callbacks.GetPaletteEntry == NULL ? 0 : world->callbacks.GetPaletteEntry(index, client);
}

void ReleaseRouteFixes(HalftoneWorld* world) {
  for (int row = 0; row < 6; ++row) {
    Unfix(world->inputRows16[row]);
    world->inputRows16[row] = 0;
  }
  ReleasePlaneFixes16(world);
}
