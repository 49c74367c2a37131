// The engine's exports: call order, the world block's life and the exception frame. Each body
// runs inside RunHandled, so a C++ exception or a processor fault inside it (also inside a host
// callback it calls) makes the export answer HT_ErrException with nothing undone.
#include <cstring>

#include "htdiag.h"
#include "htengine.h"
#include "htrows.h"

namespace {

constexpr DWORD kInJob = 2;
constexpr DWORD kInPage = 2;

bool HasDiagnostics(const HalftoneWorld* world) {
  return world->diagnostics != NULL;
}

// The table handles, the row sizes, the diagnostics address and the kept dye copy: what a restored
// block must share with the live one, since the engine owns what they point to.
bool SameOwnedMemory(const HalftoneWorld& restored, const HalftoneWorld& live) {
  return std::memcmp(&restored.tables, &live.tables, sizeof live.tables) == 0 &&
         restored.diagnostics == live.diagnostics && restored.config.dyes == live.config.dyes;
}

long InitWorldBody(CSMemObject** worldObject, HalftoneWorld** world, HTClient client) {
  if (worldObject == NULL || world == NULL) return HT_ErrBadState;
  CSMemObject* object = NULL;
  long result = CSAllocMemory(kWorldSize, CSAlign_None, &object, NULL);
  if (result < 0) {
    if (object != NULL) CSDisposeMemory(object);
    return result;
  }
  unsigned char* data = NULL;
  result = CSLockMemory(object, &data);
  if (result < 0) {
    CSDisposeMemory(object);
    return result;
  }
  CSZeroMemory(data, kWorldSize);
  HalftoneWorld* made = reinterpret_cast<HalftoneWorld*>(data);
  CSZeroMemory(&made->directionCounter, kCountersAndTablesSize);
  *worldObject = object;
  *world = made;

  CSMemObject* record_object = NULL;
  result = CSAllocMemory(kDiagnosticsRecordSize, CSAlign_None, &record_object, NULL);
  if (result < 0) {
    made->diagnostics = NULL;
    if (record_object != NULL) CSDisposeMemory(record_object);
    return result;
  }
  unsigned char* record = NULL;
  result = CSLockMemory(record_object, &record);
  if (result < 0) {
    made->diagnostics = NULL;
    CSDisposeMemory(record_object);
    return result;
  }
  made->diagnostics = reinterpret_cast<DiagnosticsRecord*>(record);
  OpenDiagnostics(made->diagnostics, record_object);
  made->tkWorld = 0;
  return HT_Ok;
}

long SetHTCBBody(HalftoneWorld* world, const HTCB* callbacks) {
  if (world == NULL) return HT_ErrBadState;
  if (world->tkWorld != 0) {
    // A 16-bit host is called back through the callback channel, never through addresses.
    CSZeroMemory(&world->callbacks, sizeof world->callbacks);
    return HT_Ok;
  }
  if (callbacks == NULL) return HT_ErrBadState;
  CSCopyMemory(callbacks, &world->callbacks, sizeof world->callbacks);
  return HT_Ok;
}

long SkipWhiteSpaceBody(HalftoneWorld* world, long rows, HTClient client) {
  if (world == NULL || world->pageState != kInPage) return HT_ErrBadState;
  if (rows == 0) return HT_Ok;
  world->rowCounter += static_cast<DWORD>(rows);
  return ResetMethodRows(world, ResetRule::SkipWhite);
}

long RestoreStateBody(HalftoneWorld* world, HTClient client) {
  if (world == NULL || world->pageState != kInPage) return HT_ErrBadState;
  HalftoneWorld before;
  CSCopyMemory(world, &before, sizeof before);
  const long result = CallRestoreState(world, client);
  if (!SameOwnedMemory(*world, before)) {
    // A block from another configuration would make the engine use or free memory it no longer
    // owns: the world goes back to what it was.
    CSCopyMemory(&before, world, sizeof before);
    return HT_ErrBadState;
  }
  return result;
}

long EndJobBody(HalftoneWorld* world, HTClient client) {
  if (world == NULL || world->jobState != kInJob || !HasDiagnostics(world)) return HT_ErrBadState;
  ReleaseRouteFixes(world);
  const long result = ReleaseJobTables(world, client);
  world->jobState = 0;
  CloseDiagnostics(world);
  CSZeroMemory(world, kWorldSize);
  return result;
}

long DeinitWorldBody(CSMemObject** worldObject, HTClient client) {
  if (worldObject == NULL) return HT_ErrBadState;
  CSMemObject* object = *worldObject;
  if (object == NULL) return HT_Ok;
  unsigned char* data = NULL;
  // NOTE: the world stays locked from HTInitWorld on, so this lock only reaches the block; it is
  // given back at once.
  if (CSLockMemory(object, &data) >= 0) {
    HalftoneWorld* world = reinterpret_cast<HalftoneWorld*>(data);
    if (world->diagnostics != NULL) {
      // A job that was not ended: its tables and the diagnostics record go with the world.
      ReleaseRouteFixes(world);
      ReleaseJobTables(world, client);
      CloseDiagnostics(world);
    }
    CSUnlockMemory(object);
  }
  CSUnlockMemory(object);
  const long result = CSDisposeMemory(object);
  return result < 0 ? result : HT_Ok;
}

}  // namespace

long HTInitWorld(CSMemObject** worldObject, HalftoneWorld** world, HTClient client) {
  return RunHandled([&] { return InitWorldBody(worldObject, world, client); });
}

long HTSetHTCB(HalftoneWorld* world, const HTCB* callbacks, HTClient client) {
  return RunHandled([&] { return SetHTCBBody(world, callbacks); });
}

long HTStartJob(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] {
    if (world == NULL || world->jobState != 0 || !HasDiagnostics(world)) return HT_ErrBadState;
    world->jobState = kInJob;
    return HT_Ok;
  });
}

long HTStartPage(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] {
    if (world == NULL || world->jobState != kInJob || world->pageState != 0) return HT_ErrBadState;
    world->firstBand = 1;
    world->paletteValid = 0;
    world->pageState = kInPage;
    return HT_Ok;
  });
}

long HTHalfToneBand(HalftoneWorld* world, long fetches, HTClient client) {
  return RunHandled([&] {
    if (world == NULL || world->pageState != kInPage || world->configured != 1 || !HasDiagnostics(world))
      return HT_ErrBadState;
    return ProcessBand(world, fetches, client);
  });
}

long HTSkipWhiteSpace(HalftoneWorld* world, long rows, HTClient client) {
  return RunHandled([&] { return SkipWhiteSpaceBody(world, rows, client); });
}

long HTFlushRasters(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] { return HT_Ok; });
}

long HTSaveState(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] {
    if (world == NULL || world->pageState != kInPage) return HT_ErrBadState;
    return CallSaveState(world, client);
  });
}

long HTRestoreState(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] { return RestoreStateBody(world, client); });
}

long HTEndPage(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] {
    if (world == NULL || world->jobState != kInJob || world->pageState != kInPage) return HT_ErrBadState;
    world->pageState = 0;
    return HT_Ok;
  });
}

long HTEndJob(HalftoneWorld* world, HTClient client) {
  return RunHandled([&] { return EndJobBody(world, client); });
}

long HTDeinitWorld(CSMemObject** worldObject, HTClient client) {
  return RunHandled([&] { return DeinitWorldBody(worldObject, client); });
}

long HT_STDCALL _TKSaveTKWorld(DWORD tkWorld, HalftoneWorld* world) {
  if (world == NULL) return HT_ErrBadState;
  world->tkWorld = tkWorld;
  return HT_Ok;
}
