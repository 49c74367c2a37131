// The records that cross the engine interface and the per-client world block. Every record is
// packed and little-endian with 32-bit addresses: the host saves and restores the world whole and
// the 16-bit driver module lays the records out the same way, so each offset is fixed.
#pragma once

#include <windows.h>

#include <cstddef>

#include "kstc9502.h"

// The opaque 32-bit value a host passes last to every export; handed on to every callback.
typedef DWORD HTClient;

// The kernel family's form, which the plane records hold.
#include "htkernels.h"

// The halftoning methods the mode table names (HalftoneWorld::method).
namespace Method {
enum Value : DWORD { Matrix = 0, Diffusion = 1, Spaced = 4, SixDyeJoint = 5, SixDyeSpaced = 6 };
}  // namespace Method

// The dye types of a dye descriptor: high and low (light) variants of each ink.
namespace DyeType {
enum Value : DWORD { KHigh = 0, KLow = 1, CHigh = 2, CLow = 3, MHigh = 4, MLow = 5, YHigh = 6, YLow = 7 };
}  // namespace DyeType

#pragma pack(push, 1)

// One row of one plane: an input row, an output bit plane or one of the engine's dye rows.
struct PlaneDescriptor {
  BYTE* data;        // the row's first byte
  WORD width;        // input: pixels; output plane and dye row: bytes
  WORD dirtyStart;   // first pixel (input) or byte (output) holding data
  WORD dirtyLength;  // pixels or bytes from dirtyStart; 0: the row is empty
  DWORD step;        // input only: bytes between neighbouring pixels
};

// The widest dye row a configuration may ask for, in dye pixels (one byte each): a dye row's width
// and dirty span are 16-bit fields, and a span is rounded up to whole groups of 8 dots. Each dye's
// horizontal factor x the maximum input width must stay within it.
constexpr DWORD kMaxDyeRowPixels = 0xFFF8;

// One dye of the host's dye array.
struct DyeDescriptor {
  DWORD dyeType;     // 0 K-high, 1 K-low, 2 C-high, 3 C-low, 4 M-high, 5 M-low, 6 Y-high, 7 Y-low
  WORD levels;       // levels per pixel: 2, 3, 4 or 8
  WORD xResolution;  // dots per inch
  WORD yResolution;
  DWORD inkValue;  // not read by the engine
};

// The host's description of one output row.
struct OutputBlock {
  DyeDescriptor* dyes;
  PlaneDescriptor* planes;  // the output bit planes, leftmost dot in bit 7
  WORD planeCount;
  WORD dyeCount;
  WORD unused;
  WORD yResolution;  // of this output row
};

struct HalftoneWorld;

// The host's callbacks (caller cleans up; the client argument comes last). A negative status ends
// the running export and is passed through unchanged.
typedef long (*HTQueryUnlockProc)(HTClient client);  // non-zero: unlock the tables around the delivery
typedef long (*HTGetRowsProc)(PlaneDescriptor* rows, HTClient client);  // fills the next input row
typedef long (*HTGetOutputBlockProc)(OutputBlock** block, HTClient client);
typedef long (*HTDeliverPlanesProc)(OutputBlock* block, HTClient client);
typedef long (*HTStateProc)(HalftoneWorld* world, DWORD size, HTClient client);  // save or restore 2551 bytes
typedef DWORD (*HTGetPaletteEntryProc)(WORD index, HTClient client);  // the colour of palette index

struct HTCB {
  HTQueryUnlockProc QueryUnlock;
  HTGetRowsProc GetChunkyRows;  // input format 0: three descriptors
  HTGetRowsProc GetRGB32Rows;   // input format 1
  HTGetRowsProc GetIndex8Rows;  // input format 3
  HTGetOutputBlockProc GetOutputBlock;
  HTDeliverPlanesProc DeliverPlanes;
  HTStateProc SaveState;
  HTStateProc RestoreState;
  HTGetPaletteEntryProc GetPaletteEntry;
};

// The host's configuration record.
struct HalftoneConfig {
  DyeDescriptor* dyes;  // kept by the world and read again later
  WORD dyeCount;        // 1, 4 or 6
  DWORD inputFormat;    // 0 chunky rows, 1 RGB 32, 3 index 8
  WORD xInputResolution;
  WORD yInputResolution;
  WORD maxInputWidth;  // pixels
  DWORD setting;       // 0 Auto, 1 Scatter, 2 Pattern
  DWORD media;
  DWORD product;
  LONG quality;    // 0 Best, 1 Normal, 2 Draft
  DWORD slider;    // 0 Darkest to 4 Lightest
  WORD grayscale;  // non-zero: colour input prints as gray
};

// Handles of the job tables and buffers and the row sizes: resource handles (void*) and memory
// objects; 0 when not made.
struct JobTables {
  void* thresholdMatrix;
  void* kReplicationEven;
  void* kReplicationOdd;
  void* colourReplicationEven;
  void* colourReplicationOdd;
  void* kLevelMaps[3];
  void* colourLevelMaps[3];
  void* kLevelTable;
  void* colourLevelTable;
  void* spareTable;            // resource 133
  void* interpolationOffsets;  // resource 132
  CSMemObject* colourCache;
  CSMemObject* colourTableA;
  CSMemObject* colourTableB;
  CSMemObject* dyeRows[6];
  DWORD kRowBytes;
  DWORD colourRowBytes;
  void* thresholdRows;  // resource 131
  // Byte rows and error rows in the order C, M, K, light C, light M, Y.
  CSMemObject* byteRows[6];
  CSMemObject* errorRows[6];
};

// Positions of the byte-row and error-row handles above.
enum RowSlot { RowC = 0, RowM = 1, RowK = 2, RowLC = 3, RowLM = 4, RowY = 5 };

// Slots of the band record's error rows (errorRowPosition, errorRowBase) and byte-row bases
// (byteRowBase): K, C, M, Y, light C, light M.
namespace ErrorRow {
enum Index { K = 0, Cyan = 1, Magenta = 2, Yellow = 3, LightCyan = 4, LightMagenta = 5 };
}  // namespace ErrorRow
// Slots of the band record's byte-row positions (byteRowPosition): K, C, M, light C, light M, Y.
namespace BytePosition {
enum Index { K = 0, Cyan = 1, Magenta = 2, LightCyan = 3, LightMagenta = 4, Yellow = 5 };
}  // namespace BytePosition
// Slots of the world's dye index (dyeIndex): the host's dye of K, C, M, Y, light C and light M.
namespace DyeSlot {
enum Index { K = 0, Cyan = 1, Magenta = 2, Yellow = 3, LightCyan = 4, LightMagenta = 5 };
}  // namespace DyeSlot
// The dye-index slot of each dye type (DyeType); -1 for K low and Y low, which have none.
constexpr int kDyeSlotOfType[8] = {
    DyeSlot::K,      -1, DyeSlot::Cyan, DyeSlot::LightCyan, DyeSlot::Magenta, DyeSlot::LightMagenta,
    DyeSlot::Yellow, -1};
// The byte-row base slot of each byte-row position.
constexpr int kByteBaseOfPosition[6] = {ErrorRow::K,         ErrorRow::Cyan,         ErrorRow::Magenta,
                                        ErrorRow::LightCyan, ErrorRow::LightMagenta, ErrorRow::Yellow};

// The band's working record; cleared at the start of every band.
struct BandRecord {
  WORD span;
  PlaneDescriptor* input;
  LONG inputOffset;
  LONG firstPixel;
  LONG previousInputOffset;
  WORD previousSpan;
  LONG previousFirstPixel;
  BYTE* kLevelMaps[3];
  BYTE* colourLevelMaps[3];
  BYTE* kLevelTable;
  BYTE* colourLevelTable;
  BYTE* spareTable;
  BYTE* interpolationOffsets;
  BYTE* colourCache;
  BYTE* colourTableA;
  BYTE* colourTableB;
  BYTE* kReplicationEven;
  BYTE* kReplicationOdd;
  BYTE* colourReplicationEven;
  BYTE* colourReplicationOdd;
  BYTE matrixRowsMinus1;
  BYTE matrixRowLength;
  WORD matrixPhase[3];
  BYTE* matrixRows[4];
  DWORD unused;
  BYTE* matrixRowsPhased[3];
  BYTE* paletteCache;
  BYTE* thresholdRow;
  // Error rows in the order K, C, M, Y, light C, light M.
  short* errorRowPosition[6];
  // Byte rows in the order K, C, M, light C, light M, Y.
  BYTE* byteRowPosition[6];
  short* errorRowBase[6];  // K, C, M, Y, light C, light M
  BYTE* byteRowBase[6];    // K, C, M, Y, light C, light M
  BYTE* previousInputRows[3];
  DWORD bandStarted;
};

// The per-dye working record of the band processing, rebuilt for every output row.
struct PlaneState {
  DWORD dyeType;
  DWORD linked;       // cyan and magenta; light cyan and light magenta of the six-dye product
  BYTE partnerIndex;  // the linked partner's plane (spaced diffusion)
  WORD pixelCount;    // dye pixels to halftone
  BYTE* dyeRow;       // the dye row at its dirty start
  BYTE* partnerDyeRow;
  BYTE* outRow0;  // output planes at the byte of the first pixel
  BYTE* outRow1;
  BYTE* outRow2;
  BYTE* matrixRow;
  BYTE* matrixRow2;  // the second matrix row of a dye taller than the output row
  BYTE unused[8];
  WORD matrixPhase;
  WORD firstX;  // dye pixel of the first pixel, a multiple of 8
  WORD matrixRowsMinus1;
  WORD matrixRowLength;
  BYTE* levelMaps[3];  // highest level first
  WORD levels;
  BYTE* levelTable;
  BYTE* spareTable;
  BYTE* thresholdRow;
  BYTE groupCode;  // 3 black, 4 the others
  short* errRow;
  BYTE* byteRow;
  BYTE* partnerByteRow;
  WORD thresholdStart;
  WORD direction;
  DWORD square;
  DWORD secondRow;
  DWORD skip;
  PlaneKernel kernel;
};

// The per-client state block.
struct HalftoneWorld {
  HTCB callbacks;
  DWORD tkWorld;  // the 16-bit client's world handle; 0 for a 32-bit host
  // 16-bit route: per input plane the previous and the current fixed row, by the 16:16 address
  // its fix is released with (planes 1, 2, 3: 40/44, 48/52, 56/60).
  DWORD inputRows16[6];
  DWORD outputBlock16;  // the 16-bit host's block, its dye array and plane array as it gave them
  DWORD dyeArray16;
  DWORD planeArray16;
  DWORD planeData16[16];
  BYTE* planeDataFlat[16];
  WORD planeCount16;
  HalftoneConfig config;  // the last accepted configuration
  WORD kLevels;
  WORD cLevels;
  WORD kXResolution;
  WORD cXResolution;
  WORD kYResolution;
  WORD cYResolution;
  DWORD penType;  // 0 K only, 2 KCMY, 3 six dyes
  DWORD kNonSquare;
  DWORD colourNonSquare;
  WORD colourXFactor;
  WORD colourYFactor;
  WORD kXFactor;
  WORD kYFactor;
  DWORD processorClass;
  DWORD method;
  DWORD specialFlag;
  BYTE sliderFactors[4];
  BYTE kPlaneFlag;
  WORD colourTableId;
  WORD curveId;
  WORD scaleId;
  void* pixelGenerator;
  DWORD directionCounter;
  DWORD rowCounter;
  JobTables tables;
  BandRecord band;
  BYTE paletteCache[1024];
  DWORD jobState;   // 0 idle, 2 in a job
  DWORD pageState;  // 0 idle, 2 in a page
  DWORD paletteValid;
  DWORD firstBand;
  DWORD configured;
  PlaneDescriptor dyeRows[6];
  OutputBlock* outputBlock;
  PlaneState planes[6];
  WORD dyeIndex[6];  // positions in the host's dye array of K, C, M, Y, light C, light M (DyeSlot)
  struct DiagnosticsRecord* diagnostics;
};

#pragma pack(pop)

static_assert(sizeof(void*) == 4, "the records hold 32-bit addresses");
static_assert(sizeof(PlaneDescriptor) == 14);
static_assert(offsetof(PlaneDescriptor, width) == 4 && offsetof(PlaneDescriptor, dirtyStart) == 6 &&
              offsetof(PlaneDescriptor, dirtyLength) == 8 && offsetof(PlaneDescriptor, step) == 10);
static_assert(sizeof(DyeDescriptor) == 14);
static_assert(offsetof(DyeDescriptor, levels) == 4 && offsetof(DyeDescriptor, xResolution) == 6 &&
              offsetof(DyeDescriptor, yResolution) == 8 && offsetof(DyeDescriptor, inkValue) == 10);
static_assert(sizeof(OutputBlock) == 16);
static_assert(offsetof(OutputBlock, planes) == 4 && offsetof(OutputBlock, planeCount) == 8 &&
              offsetof(OutputBlock, dyeCount) == 10 && offsetof(OutputBlock, yResolution) == 14);
static_assert(sizeof(HTCB) == 36);
static_assert(offsetof(HTCB, GetOutputBlock) == 16 && offsetof(HTCB, GetPaletteEntry) == 32);
static_assert(sizeof(HalftoneConfig) == 38);
static_assert(offsetof(HalftoneConfig, dyeCount) == 4 && offsetof(HalftoneConfig, inputFormat) == 6 &&
              offsetof(HalftoneConfig, xInputResolution) == 10 &&
              offsetof(HalftoneConfig, yInputResolution) == 12 &&
              offsetof(HalftoneConfig, maxInputWidth) == 14 && offsetof(HalftoneConfig, setting) == 16 &&
              offsetof(HalftoneConfig, media) == 20 && offsetof(HalftoneConfig, product) == 24 &&
              offsetof(HalftoneConfig, quality) == 28 && offsetof(HalftoneConfig, slider) == 32 &&
              offsetof(HalftoneConfig, grayscale) == 36);
static_assert(sizeof(JobTables) == 156);
static_assert(offsetof(JobTables, kLevelTable) == 44 && offsetof(JobTables, colourCache) == 60 &&
              offsetof(JobTables, dyeRows) == 72 && offsetof(JobTables, kRowBytes) == 96 &&
              offsetof(JobTables, thresholdRows) == 104 && offsetof(JobTables, byteRows) == 108 &&
              offsetof(JobTables, errorRows) == 132);
static_assert(sizeof(BandRecord) == 252);
static_assert(offsetof(BandRecord, input) == 2 && offsetof(BandRecord, kLevelMaps) == 24 &&
              offsetof(BandRecord, kLevelTable) == 48 && offsetof(BandRecord, spareTable) == 56 &&
              offsetof(BandRecord, interpolationOffsets) == 60 && offsetof(BandRecord, colourCache) == 64 &&
              offsetof(BandRecord, colourTableA) == 68 && offsetof(BandRecord, kReplicationEven) == 76 &&
              offsetof(BandRecord, matrixRowsMinus1) == 92 && offsetof(BandRecord, matrixPhase) == 94 &&
              offsetof(BandRecord, matrixRows) == 100 && offsetof(BandRecord, matrixRowsPhased) == 120 &&
              offsetof(BandRecord, paletteCache) == 132 && offsetof(BandRecord, thresholdRow) == 136 &&
              offsetof(BandRecord, errorRowPosition) == 140 && offsetof(BandRecord, byteRowPosition) == 164 &&
              offsetof(BandRecord, errorRowBase) == 188 && offsetof(BandRecord, byteRowBase) == 212 &&
              offsetof(BandRecord, previousInputRows) == 236 && offsetof(BandRecord, bandStarted) == 248);
static_assert(sizeof(PlaneState) == 114);
static_assert(offsetof(PlaneState, linked) == 4 && offsetof(PlaneState, partnerIndex) == 8 &&
              offsetof(PlaneState, pixelCount) == 9 && offsetof(PlaneState, dyeRow) == 11 &&
              offsetof(PlaneState, partnerDyeRow) == 15 && offsetof(PlaneState, outRow0) == 19 &&
              offsetof(PlaneState, outRow1) == 23 && offsetof(PlaneState, outRow2) == 27 &&
              offsetof(PlaneState, matrixRow) == 31 && offsetof(PlaneState, matrixRow2) == 35 &&
              offsetof(PlaneState, matrixPhase) == 47 && offsetof(PlaneState, firstX) == 49 &&
              offsetof(PlaneState, matrixRowsMinus1) == 51 && offsetof(PlaneState, matrixRowLength) == 53 &&
              offsetof(PlaneState, levelMaps) == 55 && offsetof(PlaneState, levels) == 67 &&
              offsetof(PlaneState, levelTable) == 69 && offsetof(PlaneState, spareTable) == 73 &&
              offsetof(PlaneState, thresholdRow) == 77 && offsetof(PlaneState, groupCode) == 81 &&
              offsetof(PlaneState, errRow) == 82 && offsetof(PlaneState, byteRow) == 86 &&
              offsetof(PlaneState, partnerByteRow) == 90 && offsetof(PlaneState, thresholdStart) == 94 &&
              offsetof(PlaneState, direction) == 96 && offsetof(PlaneState, square) == 98 &&
              offsetof(PlaneState, secondRow) == 102 && offsetof(PlaneState, skip) == 106 &&
              offsetof(PlaneState, kernel) == 110);
static_assert(sizeof(HalftoneWorld) == 2551);
static_assert(offsetof(HalftoneWorld, tkWorld) == 36 && offsetof(HalftoneWorld, inputRows16) == 40 &&
              offsetof(HalftoneWorld, outputBlock16) == 64 && offsetof(HalftoneWorld, dyeArray16) == 68 &&
              offsetof(HalftoneWorld, planeArray16) == 72 && offsetof(HalftoneWorld, planeData16) == 76 &&
              offsetof(HalftoneWorld, planeDataFlat) == 140 && offsetof(HalftoneWorld, planeCount16) == 204 &&
              offsetof(HalftoneWorld, config) == 206 && offsetof(HalftoneWorld, kLevels) == 244 &&
              offsetof(HalftoneWorld, cLevels) == 246 && offsetof(HalftoneWorld, kXResolution) == 248 &&
              offsetof(HalftoneWorld, cXResolution) == 250 && offsetof(HalftoneWorld, kYResolution) == 252 &&
              offsetof(HalftoneWorld, cYResolution) == 254 && offsetof(HalftoneWorld, penType) == 256 &&
              offsetof(HalftoneWorld, kNonSquare) == 260 && offsetof(HalftoneWorld, colourNonSquare) == 264 &&
              offsetof(HalftoneWorld, colourXFactor) == 268 &&
              offsetof(HalftoneWorld, colourYFactor) == 270 && offsetof(HalftoneWorld, kXFactor) == 272 &&
              offsetof(HalftoneWorld, kYFactor) == 274 && offsetof(HalftoneWorld, processorClass) == 276 &&
              offsetof(HalftoneWorld, method) == 280 && offsetof(HalftoneWorld, specialFlag) == 284 &&
              offsetof(HalftoneWorld, sliderFactors) == 288 && offsetof(HalftoneWorld, kPlaneFlag) == 292 &&
              offsetof(HalftoneWorld, colourTableId) == 293 && offsetof(HalftoneWorld, curveId) == 295 &&
              offsetof(HalftoneWorld, scaleId) == 297 && offsetof(HalftoneWorld, pixelGenerator) == 299 &&
              offsetof(HalftoneWorld, directionCounter) == 303 &&
              offsetof(HalftoneWorld, rowCounter) == 307 && offsetof(HalftoneWorld, tables) == 311 &&
              offsetof(HalftoneWorld, band) == 467 && offsetof(HalftoneWorld, paletteCache) == 719 &&
              offsetof(HalftoneWorld, jobState) == 1743 && offsetof(HalftoneWorld, pageState) == 1747 &&
              offsetof(HalftoneWorld, paletteValid) == 1751 && offsetof(HalftoneWorld, firstBand) == 1755 &&
              offsetof(HalftoneWorld, configured) == 1759 && offsetof(HalftoneWorld, dyeRows) == 1763 &&
              offsetof(HalftoneWorld, outputBlock) == 1847 && offsetof(HalftoneWorld, planes) == 1851 &&
              offsetof(HalftoneWorld, dyeIndex) == 2535 && offsetof(HalftoneWorld, diagnostics) == 2547);

// Sizes the engine uses for the world.
constexpr DWORD kWorldSize = sizeof(HalftoneWorld);
// The row counters, the table handles and the row sizes, cleared together.
constexpr DWORD kCountersAndTablesSize = 164;
static_assert(offsetof(HalftoneWorld, tables) + sizeof(JobTables) -
                  offsetof(HalftoneWorld, directionCounter) ==
              kCountersAndTablesSize);
