// The input of the band-record fuzz target: a host's configuration record, its dye descriptors and a
// script of calls, all as bytes. Read from the front, little-endian; bytes past the end read as 0,
// which makes the host honest from there on.
//
//   HalftoneConfig      38 bytes as the engine lays it out; a non-zero dyes field gives the dyes
//                       that follow, 0 gives NULL
//   DyeDescriptor x n   14 bytes each, n = min(dyeCount, kMaxScriptDyes)
//   palette seed        1 byte: the index-8 palette's colours
//   commands            1 byte each (BandCommand in the low 2 bits, its argument above), until the
//                       end or kMaxScriptCommands; the host's callbacks take their bytes from the
//                       same stream as they are called (RowFlags, BlockFlags, ...)
#pragma once

#include <cstddef>
#include <cstdint>

namespace htfuzz {

constexpr size_t kMaxScriptDyes = 8;
constexpr size_t kMaxScriptCommands = 12;

enum BandCommand : uint8_t {
  Band = 0,         // argument % 4 fetches
  SkipWhite = 1,    // argument rows
  NewPage = 2,      // HTEndPage, then HTStartPage
  Reconfigure = 3,  // one field of the record changed (ConfigEdit byte, then a 16-bit value)
};

constexpr uint8_t Command(BandCommand command, uint8_t argument) {
  return static_cast<uint8_t>(command | (argument << 2));
}

// GetChunkyRows / GetRGB32Rows / GetIndex8Rows: one flags byte, then per set flag its values in
// this order (16-bit each, a byte for the step and the fill), then for RowRefuse a code byte.
enum RowFlags : uint8_t {
  RowWidth = 1,    // the row's width (otherwise the record's maximum)
  RowDirty = 2,    // dirty start and length (otherwise the whole row)
  RowStep = 4,     // the step in bytes
  RowNoData = 8,   // a NULL data address
  RowFill = 16,    // a fill byte: 0 white, else the seed of the row's pixels (otherwise white)
  RowRefuse = 128  // the callback answers -(100 + code)
};

// GetOutputBlock: one flags byte; (flags & BlockEdits) edits follow, each an edit byte (BlockEdit)
// and a 16-bit value; then for BlockRefuse a code byte. DeliverPlanes and QueryUnlock take one
// byte each: bit 7 refuses the delivery, bit 0 asks for the unlock.
enum BlockFlags : uint8_t {
  BlockEdits = 3,
  BlockInkedPlanes = 4,  // the planes come filled with 0xFF instead of cleared
  BlockRefuse = 128
};

enum BlockEdit : uint8_t {
  EditPlaneCount = 0,
  EditDyeCount = 1,
  EditYResolution = 2,
  EditPlaneWidth = 3,  // value: the plane; then a 16-bit width
  EditPlaneData = 4,   // value: the plane, given a NULL address
  EditDye = 5,         // value: the dye; then a field byte (0 type, 1 levels, 2 x, 3 y) and a 16-bit value
  EditNoDyes = 6,
  EditNoPlanes = 7,
  kBlockEdits = 8
};

enum ConfigEdit : uint8_t {
  ConfigDyeCount = 0,
  ConfigFormat = 1,
  ConfigXInput = 2,
  ConfigYInput = 3,
  ConfigWidth = 4,
  ConfigSetting = 5,
  ConfigMedia = 6,
  ConfigProduct = 7,
  ConfigQuality = 8,
  ConfigSlider = 9,
  ConfigGrayscale = 10,
  ConfigDyeLevels = 11,  // value: dye index in the low byte, levels in the high byte
  ConfigDyeX = 12,       // the first dye's resolutions
  ConfigDyeY = 13,
  kConfigEdits = 14
};

}  // namespace htfuzz
