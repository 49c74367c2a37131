// The job tables and buffers of a configuration: what it gets, what it costs, how it is released,
// and the locks around every band (memory objects may move while unlocked).
#include <initializer_list>

#include "htengine.h"
#include "htrows.h"

namespace {

constexpr WORD kMatrix0 = 100;
constexpr WORD kMatrixDiffusion = 102;
constexpr WORD kThresholdRows = 131;
constexpr DWORD kMatrix0Size = 517;
constexpr DWORD kMatrixDiffusionSize = 16389;
constexpr DWORD kThresholdRowsSize = 1536;
constexpr DWORD kSpecialMatrixSize = 68;
constexpr DWORD kPaletteShare = 1024;

bool Is1200x600(WORD x, WORD y) {
  return x == 1200 && y == 600;
}

// A row buffer of bytes bytes, made, filled with fill and unlocked again, into *out.
long MakeRow(DWORD bytes, BYTE fill, CSMemObject** out) {
  *out = NULL;
  CSMemObject* object = NULL;
  long result = CSAllocMemory(bytes, CSAlign_None, &object, NULL);
  if (result >= 0) result = FillRowObject(object, bytes, fill);
  if (result < 0) {
    if (object != NULL) CSDisposeMemory(object);
    return result;
  }
  *out = object;
  return HT_Ok;
}

// Loads resource id (in) into *out (out).
long Load(WORD id, void** out, HTClient client) {
  return QVLoadResource(kQVResourceType, id, out, client);
}

// The LevelTable for a dye's levels and resolution; 0 when refused.
WORD LevelTableFor(WORD levels, WORD x, WORD y) {
  switch (levels) {
    case 2:
      return Is1200x600(x, y) ? 805 : 800;
    case 3:
      return 801;
    case 4:
      return (x == 600 && y == 600) ? 803 : 802;
    case 8:
      return 804;
    default:
      return 0;
  }
}

long AllocateBody(HalftoneWorld* world, const HalftoneConfig* config, unsigned long* bytes, JobTableMode mode,
                  HTClient client) {
  if (!ValidateDyeSet(world, config)) return HT_ErrBadState;
  const bool allocate = mode == JobTableMode::Allocate;
  const DWORD width = config->maxInputWidth;
  const DWORD k_bytes = world->kXFactor * width;
  const DWORD c_bytes = world->colourXFactor * width;
  // Wider rows would wrap the 16-bit row fields and lose the dots past the wrap.
  if (k_bytes > kMaxDyeRowPixels || c_bytes > kMaxDyeRowPixels) return HT_ErrBadState;
  world->tables.kRowBytes = k_bytes;
  world->tables.colourRowBytes = c_bytes;
  const DWORD pen = world->penType;
  const DWORD method = world->method;
  const BYTE fill = ByteRowFill(method);
  long result = HT_Ok;
  CSMemObject* row = NULL;
  void* handle = NULL;

  unsigned long count = 0;
  switch (pen) {
    case 0:
      count = k_bytes;
      break;
    case 2:
      count = 3 * c_bytes + k_bytes;
      break;
    case 3:
      count = 5 * c_bytes + k_bytes;
      break;
    default:
      return HT_ErrBadState;
  }
  if (allocate) {
    const int dye_rows = pen == 0 ? 1 : pen == 2 ? 4 : 6;
    for (int index = 0; index < dye_rows; ++index) {
      // Each row is sized for its own dye's factor: the black dye need not come first.
      const bool black = index == world->dyeIndex[DyeSlot::K];
      result = MakeRow(PaddedRowBytes(black ? k_bytes : c_bytes), 0, &row);
      if (result < 0) return result;
      world->tables.dyeRows[index] = row;
    }
    if (world->kNonSquare) {
      const bool wide = Is1200x600(world->kXResolution, world->kYResolution);
      if ((result = Load(wide ? 152 : 151, &handle, client)) < 0) return result;
      world->tables.kReplicationEven = handle;
      if ((result = Load(wide ? 152 : 150, &handle, client)) < 0) return result;
      world->tables.kReplicationOdd = handle;
    }
    if (world->colourNonSquare) {
      const bool wide = Is1200x600(world->cXResolution, world->cYResolution);
      if ((result = Load(wide ? 162 : 161, &handle, client)) < 0) return result;
      world->tables.colourReplicationEven = handle;
      if ((result = Load(wide ? 162 : 160, &handle, client)) < 0) return result;
      world->tables.colourReplicationOdd = handle;
    }
  }

  const bool colour = pen != 0;
  switch (method) {
    case 0:
      count += kMatrix0Size;
      if (allocate) {
        if ((result = Load(kMatrix0, &handle, client)) < 0) return result;
        world->tables.thresholdMatrix = handle;
      }
      break;
    case 1:
      count += kMatrixDiffusionSize + kThresholdRowsSize + 2 * k_bytes + 4;
      if (colour) count += 6 * c_bytes + 12;
      if (pen == 3) count += 4 * c_bytes + 8;
      if (allocate) {
        if ((result = Load(kMatrixDiffusion, &handle, client)) < 0) return result;
        world->tables.thresholdMatrix = handle;
        if ((result = Load(kThresholdRows, &handle, client)) < 0) return result;
        world->tables.thresholdRows = handle;
        if ((result = MakeRow(ErrorRowAllocation(k_bytes), 0, &row)) < 0) return result;
        world->tables.errorRows[RowK] = row;
        const RowSlot slots[] = {RowC, RowM, RowY, RowLC, RowLM};
        const int made = pen == 3 ? 5 : colour ? 3 : 0;
        for (int at = 0; at < made; ++at) {
          if ((result = MakeRow(ErrorRowAllocation(c_bytes), 0, &row)) < 0) return result;
          world->tables.errorRows[slots[at]] = row;
        }
      }
      break;
    case 4:
    case 5:
    case 6: {
      count += kMatrixDiffusionSize + kThresholdRowsSize + 3 * k_bytes + 5;
      if (world->specialFlag) count += kSpecialMatrixSize;
      if (pen == 3) {
        count += 15 * c_bytes + 25;
      } else if (pen == 2) {
        count += method == 4 ? 9 * c_bytes + 15 : 6 * c_bytes + 12;
      }
      if (!allocate) break;
      if ((result = Load(kMatrixDiffusion, &handle, client)) < 0) return result;
      world->tables.thresholdMatrix = handle;
      if ((result = Load(kThresholdRows, &handle, client)) < 0) return result;
      world->tables.thresholdRows = handle;
      if ((result = MakeRow(ByteRowAllocation(k_bytes), fill, &row)) < 0) return result;
      world->tables.byteRows[RowK] = row;
      if ((result = MakeRow(ErrorRowAllocation(k_bytes), 0, &row)) < 0) return result;
      world->tables.errorRows[RowK] = row;
      if (!colour) break;
      const RowSlot primaries[] = {RowC, RowM, RowY};
      const bool primary_byte_rows = method == 4 || (method == 6 && pen == 3);
      for (RowSlot slot : primaries) {
        if (primary_byte_rows) {
          if ((result = MakeRow(ByteRowAllocation(c_bytes), fill, &row)) < 0) return result;
          world->tables.byteRows[slot] = row;
        }
        if ((result = MakeRow(ErrorRowAllocation(c_bytes), 0, &row)) < 0) return result;
        world->tables.errorRows[slot] = row;
      }
      if (pen == 3) {
        for (RowSlot slot : {RowLC, RowLM}) {
          if ((result = MakeRow(ErrorRowAllocation(c_bytes), 0, &row)) < 0) return result;
          world->tables.errorRows[slot] = row;
          if (method != 5) {
            if ((result = MakeRow(ByteRowAllocation(c_bytes), fill, &row)) < 0) return result;
            world->tables.byteRows[slot] = row;
          }
        }
      }
      break;
    }
    default:
      // Method 8, and the methods no mode entry produces.
      return HT_ErrBadState;
  }

  if (allocate && method == 0) {
    if (world->kLevels == 4) {
      for (int map = 0; map < 3; ++map) {
        if ((result = Load(static_cast<WORD>(750 + map), &handle, client)) < 0) return result;
        world->tables.kLevelMaps[map] = handle;
      }
    }
    if (colour && world->cLevels == 3) {
      for (int map = 0; map < 2; ++map) {
        if ((result = Load(static_cast<WORD>(753 + map), &handle, client)) < 0) return result;
        world->tables.colourLevelMaps[map] = handle;
      }
    } else if (colour && world->cLevels == 4) {
      const WORD first = (world->cXResolution == 600 && world->cYResolution == 600) ? 760 : 755;
      for (int map = 0; map < 3; ++map) {
        if ((result = Load(static_cast<WORD>(first + map), &handle, client)) < 0) return result;
        world->tables.colourLevelMaps[map] = handle;
      }
    }
  }

  if (allocate && (method == 1 || method == 5 || method == 6)) {
    const WORD k_table = LevelTableFor(world->kLevels, world->kXResolution, world->kYResolution);
    const WORD c_table = LevelTableFor(world->cLevels, world->cXResolution, world->cYResolution);
    if (k_table == 0 || c_table == 0) return HT_ErrBadState;
    if ((result = Load(k_table, &handle, client)) < 0) return result;
    world->tables.kLevelTable = handle;
    if (c_table == k_table) {
      world->tables.colourLevelTable = handle;  // one resource serves both, freed once
    } else {
      if ((result = Load(c_table, &handle, client)) < 0) return result;
      world->tables.colourLevelTable = handle;
    }
  }

  if (config->inputFormat == 3) count += kPaletteShare;
  *bytes = count;
  return HT_Ok;
}

long ReleaseResource(void* handle, HTClient client) {
  return handle == NULL ? 0 : QVDisposeResource(handle, client);
}

long ReleaseObject(CSMemObject* object) {
  return object == NULL ? 0 : CSDisposeMemory(object);
}

// Locks a memory object's data into *out; a lock result other than 0 counts as failure.
long LockObject(CSMemObject* object, BYTE** out) {
  *out = NULL;
  if (object == NULL) return HT_Ok;
  unsigned char* data = NULL;
  const long result = CSLockMemory(object, &data);
  if (result != 0) return result < 0 ? result : QV_ErrGeneral;
  *out = data;
  return HT_Ok;
}

long LockTable(void* handle, BYTE** out, HTClient client) {
  *out = NULL;
  if (handle == NULL) return HT_Ok;
  unsigned char* data = NULL;
  const long result = QVLockResource(handle, &data, client);
  if (result < 0) return result;
  *out = data;
  return HT_Ok;
}

// The byte-row and error-row slots in the order the band locks them: K, C, light C, M, light M, Y;
// with their places in the band record's position and base arrays.
struct BandRowOrder {
  RowSlot slot;
  int bytePosition;  // K, C, M, LC, LM, Y
  int base;          // K, C, M, Y, LC, LM
};
constexpr BandRowOrder kBandRows[] = {
    {RowK, 0, 0}, {RowC, 1, 1}, {RowLC, 3, 4}, {RowM, 2, 2}, {RowLM, 4, 5}, {RowY, 5, 3},
};

}  // namespace

long AllocateJobTables(HalftoneWorld* world, const HalftoneConfig* config, unsigned long* bytes,
                       JobTableMode mode, HTClient client) {
  const long result = AllocateBody(world, config, bytes, mode, client);
  if (result < 0) {
    if (mode == JobTableMode::Allocate) ReleaseJobTables(world, client);
    *bytes = 0;
  }
  return result;
}

long ReleaseJobTables(HalftoneWorld* world, HTClient client) {
  JobTables& tables = world->tables;
  long result = 0;
  result |= ReleaseResource(tables.thresholdMatrix, client);
  result |= ReleaseResource(tables.kReplicationEven, client);
  result |= ReleaseResource(tables.kReplicationOdd, client);
  result |= ReleaseResource(tables.colourReplicationEven, client);
  result |= ReleaseResource(tables.colourReplicationOdd, client);
  for (int map = 0; map < 3; ++map) {
    result |= ReleaseResource(tables.kLevelMaps[map], client);
    result |= ReleaseResource(tables.colourLevelMaps[map], client);
    tables.kLevelMaps[map] = NULL;
    tables.colourLevelMaps[map] = NULL;
  }
  result |= ReleaseResource(tables.kLevelTable, client);
  if (tables.colourLevelTable != tables.kLevelTable)
    result |= ReleaseResource(tables.colourLevelTable, client);
  result |= ReleaseResource(tables.spareTable, client);
  result |= ReleaseResource(tables.interpolationOffsets, client);
  result |= ReleaseResource(tables.thresholdRows, client);
  result |= ReleaseObject(tables.colourCache);
  result |= ReleaseObject(tables.colourTableA);
  result |= ReleaseObject(tables.colourTableB);
  for (int index = 0; index < 6; ++index) {
    result |= ReleaseObject(tables.dyeRows[index]);
    result |= ReleaseObject(tables.byteRows[index]);
    result |= ReleaseObject(tables.errorRows[index]);
    tables.dyeRows[index] = NULL;
    tables.byteRows[index] = NULL;
    tables.errorRows[index] = NULL;
  }
  tables.thresholdMatrix = tables.kReplicationEven = tables.kReplicationOdd = NULL;
  tables.colourReplicationEven = tables.colourReplicationOdd = NULL;
  tables.kLevelTable = tables.colourLevelTable = tables.spareTable = NULL;
  tables.interpolationOffsets = tables.thresholdRows = NULL;
  tables.colourCache = tables.colourTableA = tables.colourTableB = NULL;
  ReleaseDyeCopy(world);
  world->paletteValid = 0;
  world->configured = 0;
  return result;
}

long LockBandTables(HalftoneWorld* world, BandRecord* band, BYTE** matrix, HTClient client) {
  JobTables& tables = world->tables;
  BYTE* data = NULL;
  long result = HT_Ok;
  if ((result = LockObject(tables.colourTableA, &data)) < 0) return result;
  band->colourTableA = data;
  if ((result = LockObject(tables.colourTableB, &data)) < 0) return result;
  band->colourTableB = data;
  if ((result = LockObject(tables.colourCache, &data)) < 0) return result;
  band->colourCache = data;
  if ((result = LockTable(tables.interpolationOffsets, &data, client)) < 0) return result;
  band->interpolationOffsets = data;
  for (int index = 0; index < 6; ++index) {
    if (tables.dyeRows[index] == NULL) continue;
    if ((result = LockObject(tables.dyeRows[index], &data)) < 0) return result;
    world->dyeRows[index].data = data;
    const bool black = index == world->dyeIndex[DyeSlot::K];
    world->dyeRows[index].width = static_cast<WORD>(black ? tables.kRowBytes : tables.colourRowBytes);
  }
  if ((result = LockTable(tables.kReplicationEven, &data, client)) < 0) return result;
  band->kReplicationEven = data;
  if ((result = LockTable(tables.kReplicationOdd, &data, client)) < 0) return result;
  band->kReplicationOdd = data;
  if ((result = LockTable(tables.colourReplicationEven, &data, client)) < 0) return result;
  band->colourReplicationEven = data;
  if ((result = LockTable(tables.colourReplicationOdd, &data, client)) < 0) return result;
  band->colourReplicationOdd = data;
  if (matrix != NULL) {
    if ((result = LockTable(tables.thresholdMatrix, &data, client)) < 0) return result;
    *matrix = data;
  }
  for (const BandRowOrder& order : kBandRows) {
    if ((result = LockObject(tables.byteRows[order.slot], &data)) < 0) return result;
    band->byteRowBase[order.base] = data;
    band->byteRowPosition[order.bytePosition] = data;
  }
  for (const BandRowOrder& order : kBandRows) {
    if ((result = LockObject(tables.errorRows[order.slot], &data)) < 0) return result;
    short* entry0 = data == NULL ? NULL : reinterpret_cast<short*>(data + 2);
    band->errorRowBase[order.base] = entry0;
    band->errorRowPosition[order.base] = entry0;
  }
  if ((result = LockTable(tables.thresholdRows, &data, client)) < 0) return result;
  band->thresholdRow = data;
  for (int map = 0; map < 3; ++map) {
    if ((result = LockTable(tables.kLevelMaps[map], &data, client)) < 0) return result;
    band->kLevelMaps[map] = data;
  }
  for (int map = 0; map < 3; ++map) {
    if ((result = LockTable(tables.colourLevelMaps[map], &data, client)) < 0) return result;
    band->colourLevelMaps[map] = data;
  }
  if ((result = LockTable(tables.kLevelTable, &data, client)) < 0) return result;
  band->kLevelTable = data;
  if ((result = LockTable(tables.colourLevelTable, &data, client)) < 0) return result;
  band->colourLevelTable = data;
  if ((result = LockTable(tables.spareTable, &data, client)) < 0) return result;
  band->spareTable = data;
  return HT_Ok;
}

long UnlockBandTables(HalftoneWorld* world, BandRecord* band, BYTE** matrix, HTClient client) {
  JobTables& tables = world->tables;
  long result = HT_Ok;
  auto unlock_object = [&](CSMemObject* object, bool locked) -> long {
    return locked && object != NULL ? CSUnlockMemory(object) : 0;
  };
  auto unlock_table = [&](void* handle, bool locked) -> long {
    return locked && handle != NULL ? QVUnlockResource(handle, client) : 0;
  };
  if ((result = unlock_object(tables.colourTableA, band->colourTableA != NULL)) < 0) return result;
  band->colourTableA = NULL;
  if ((result = unlock_object(tables.colourTableB, band->colourTableB != NULL)) < 0) return result;
  band->colourTableB = NULL;
  if ((result = unlock_object(tables.colourCache, band->colourCache != NULL)) < 0) return result;
  band->colourCache = NULL;
  if ((result = unlock_table(tables.interpolationOffsets, band->interpolationOffsets != NULL)) < 0)
    return result;
  band->interpolationOffsets = NULL;
  for (int index = 0; index < 6; ++index) {
    if ((result = unlock_object(tables.dyeRows[index], world->dyeRows[index].data != NULL)) < 0)
      return result;
    world->dyeRows[index].data = NULL;
  }
  if ((result = unlock_table(tables.kReplicationEven, band->kReplicationEven != NULL)) < 0) return result;
  band->kReplicationEven = NULL;
  if ((result = unlock_table(tables.kReplicationOdd, band->kReplicationOdd != NULL)) < 0) return result;
  band->kReplicationOdd = NULL;
  if ((result = unlock_table(tables.colourReplicationEven, band->colourReplicationEven != NULL)) < 0)
    return result;
  band->colourReplicationEven = NULL;
  if ((result = unlock_table(tables.colourReplicationOdd, band->colourReplicationOdd != NULL)) < 0)
    return result;
  band->colourReplicationOdd = NULL;
  if (matrix != NULL) {
    if ((result = unlock_table(tables.thresholdMatrix, *matrix != NULL)) < 0) return result;
    *matrix = NULL;
  }
  for (const BandRowOrder& order : kBandRows) {
    if ((result = unlock_object(tables.byteRows[order.slot], band->byteRowBase[order.base] != NULL)) < 0)
      return result;
    band->byteRowBase[order.base] = NULL;
  }
  for (const BandRowOrder& order : kBandRows) {
    if ((result = unlock_object(tables.errorRows[order.slot], band->errorRowBase[order.base] != NULL)) < 0)
      return result;
    band->errorRowBase[order.base] = NULL;
  }
  if ((result = unlock_table(tables.thresholdRows, band->thresholdRow != NULL)) < 0) return result;
  band->thresholdRow = NULL;
  for (int map = 0; map < 3; ++map) {
    if ((result = unlock_table(tables.kLevelMaps[map], band->kLevelMaps[map] != NULL)) < 0) return result;
    band->kLevelMaps[map] = NULL;
  }
  for (int map = 0; map < 3; ++map) {
    if ((result = unlock_table(tables.colourLevelMaps[map], band->colourLevelMaps[map] != NULL)) < 0)
      return result;
    band->colourLevelMaps[map] = NULL;
  }
  if ((result = unlock_table(tables.kLevelTable, band->kLevelTable != NULL)) < 0) return result;
  band->kLevelTable = NULL;
  if ((result = unlock_table(tables.colourLevelTable, band->colourLevelTable != NULL)) < 0) return result;
  band->colourLevelTable = NULL;
  if ((result = unlock_table(tables.spareTable, band->spareTable != NULL)) < 0) return result;
  band->spareTable = NULL;
  return HT_Ok;
}
