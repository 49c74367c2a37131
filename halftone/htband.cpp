// The band processing behind HTHalfToneBand, after its call-order checks: fetch, trim, convert,
// halftone and deliver every row of a band, with the host's values checked before they are used.
#include "htband.h"
#include "htdiag.h"

namespace {

constexpr DWORD kMaxDyeRows = 6;
// Checked against an output block's plane count only when tkWorld is non-zero; without it a block
// may list any number of planes at or above what its dyes need.
constexpr DWORD kMaxPlanes = 16;  // the 16-bit route's fixed plane slots

// Counts the output planes one dye fills in SetupBandPlanes, in the same order of conditions: a
// second plane for more than two levels or for a dye taller than the rows, and a third for eight
// levels. For example, levels 2 at the row resolution gives 1, levels 4 gives 2, levels 8 gives 3,
// and levels 2 at 600 against 300-dpi rows gives 2.
int PlanesOfDye(const DyeDescriptor& dye, WORD row_resolution) {
  int planes = 1;
  if (dye.levels > 2 || row_resolution < dye.yResolution) ++planes;
  if (dye.levels == 8) ++planes;
  return planes;
}

// The vertical resolution of the output rows the configuration produces.
WORD RowResolution(const HalftoneWorld* world) {
  // Pen type 0 takes the black resolution; every other pen type takes the colour one.
  return world->penType == 0 ? world->kYResolution : world->cYResolution;
}

// Input rows checked before anything reads them: a step, an address, a width within the
// configuration's maximum and a dirty span inside the row; three planes agree on step and width.
long CheckInputRows(const HalftoneWorld* world, const PlaneDescriptor* rows) {
  // Format 0 fetches three descriptors, one a plane, and every other format one; format 1 takes
  // four bytes a pixel and the others one byte.
  const int count = world->config.inputFormat == 0 ? 3 : 1;
  const DWORD pixel_bytes = world->config.inputFormat == 1 ? 4 : 1;
  for (int row = 0; row < count; ++row) {
    const PlaneDescriptor& plane = rows[row];
    // A step below one pixel's bytes would make neighbouring pixels overlap, and a zero step would
    // also break the divide by step in FillBlock.
    if (plane.data == NULL || plane.step == 0 || plane.step < pixel_bytes) return HT_ErrBadState;
    if (plane.width > world->config.maxInputWidth) return HT_ErrBadState;
    // The sum is taken in 32 bits, so a start of 30 and a length of 16 against a width of 40 gives
    // 46 and is refused.
    if (static_cast<DWORD>(plane.dirtyStart) + plane.dirtyLength > plane.width) return HT_ErrBadState;
    // Row 0 is compared with itself, so only formats with three descriptors can fail here.
    if (plane.step != rows[0].step || plane.width != rows[0].width) return HT_ErrBadState;
  }
  return HT_Ok;
}

// Positions of the error rows and byte rows relative to their bases, kept over an unlock.
struct RowPositions {
  // Offsets from the bases, not addresses, so they can be laid on whatever bases the next Lock
  // returns.
  LONG error[6];
  LONG bytes[6];
};

// A slot whose base is NULL saves 0.
RowPositions SavePositions(const BandRecord& band) {
  RowPositions saved{};
  for (int slot = 0; slot < 6; ++slot) {
    saved.error[slot] = band.errorRowBase[slot] == NULL
                            ? 0
                            : static_cast<LONG>(band.errorRowPosition[slot] - band.errorRowBase[slot]);
    // Byte positions find their base through kByteBaseOfPosition, so one base can serve more than
    // one position.
    const BYTE* base = band.byteRowBase[kByteBaseOfPosition[slot]];
    saved.bytes[slot] = base == NULL ? 0 : static_cast<LONG>(band.byteRowPosition[slot] - base);
  }
  return saved;
}

// Only slots that have a base after the re-lock are re-pointed; the others keep their old
// positions.
void RestorePositions(BandRecord& band, const RowPositions& saved) {
  for (int slot = 0; slot < 6; ++slot) {
    if (band.errorRowBase[slot] != NULL)
      band.errorRowPosition[slot] = band.errorRowBase[slot] + saved.error[slot];
    BYTE* base = band.byteRowBase[kByteBaseOfPosition[slot]];
    if (base != NULL) band.byteRowPosition[slot] = base + saved.bytes[slot];
  }
}

// The matrix header as the kernels rely on it: whole groups of 8 reach the end of a row exactly.
bool MatrixUsable(const HalftoneWorld* world, const BYTE* matrix) {
  // A NULL matrix fails for every method; every method but Matrix needs nothing more of it.
  if (matrix == NULL) return false;
  if (world->method != Method::Matrix) return true;
  // Byte 0 holds the period minus one. A header of 15 and 32 passes (period 16, length 32), but 16
  // and 32 fails because the period of 17 is not a multiple of 8.
  const DWORD period = static_cast<DWORD>(matrix[0]) + 1;
  const DWORD length = matrix[1];
  return length != 0 && length % 8 == 0 && period % 8 == 0 && period <= length && matrix[2] % 8 == 0 &&
         matrix[3] % 8 == 0 && matrix[4] % 8 == 0;
}

// The tables every conversion reads.
bool ConversionTablesLocked(const HalftoneWorld* world) {
  const BandRecord& band = world->band;
  // At most six dye rows are checked, matching kMaxDyeRows.
  if (band.colourTableA == NULL || band.interpolationOffsets == NULL) return false;
  for (int dye = 0; dye < world->config.dyeCount && dye < 6; ++dye) {
    if (world->dyeRows[dye].data == NULL) return false;
  }
  return true;
}

// The matrix rows of the current output row.
void PlaceMatrixRows(HalftoneWorld* world, BYTE* matrix, bool tall_black) {
  BandRecord& band = world->band;
  // matrixRowsMinus1 is a byte, so rows runs from 1 to 256 and the modulo below never divides by
  // zero.
  const DWORD rows = band.matrixRowsMinus1 + 1u;
  const DWORD length = band.matrixRowLength;
  // The rows follow the five header bytes that Run copies into the band record.
  BYTE* first = matrix + 5;
  const DWORD counter = world->rowCounter;
  const DWORD k_factor = world->kYFactor;
  const DWORD black =
      tall_black ? (band.matrixPhase[0] + k_factor * counter) % rows : (band.matrixPhase[0] + counter) % rows;
  band.matrixRows[0] = first + black * length;
  band.matrixRows[1] = NULL;
  // These rows stay NULL for pen types other than 2 and 3, so SetupBandPlanes skips their Matrix
  // planes.
  band.matrixRows[2] = band.matrixRows[3] = NULL;
  if (world->penType == 2 || world->penType == 3) {
    if (k_factor > world->colourYFactor) {
      // The row after the black row, which is the second row a tall black dye uses; with the
      // numbers above it is (10 + 3 + 1) % 16 = 14.
      band.matrixRows[1] = first + ((k_factor * counter + band.matrixPhase[0] + 1) % rows) * length;
      band.matrixRowsPhased[0] = band.matrixRows[1] + band.matrixPhase[0];
    }
    band.matrixRows[2] = first + ((band.matrixPhase[1] + counter) % rows) * length;
    band.matrixRows[3] = first + ((band.matrixPhase[2] + counter) % rows) * length;
    band.matrixRowsPhased[1] = band.matrixRows[2] + band.matrixPhase[1];
    band.matrixRowsPhased[2] = band.matrixRows[3] + band.matrixPhase[2];
  }
}

long InputCallbackFormat(const HalftoneWorld* world) {
  const DWORD format = world->config.inputFormat;
  // Only formats 0, 1 and 3 have a row callback; every other format ends the band with
  // HT_ErrBadState.
  return format == 0 || format == 1 || format == 3 ? HT_Ok : HT_ErrBadState;
}

// Holds the matrix address the lock returns. locked tells ProcessBand whether an unlock is still
// owed after Run returns.
struct BandLoop {
  HalftoneWorld* world;
  HTClient client;
  BYTE* matrix = NULL;
  bool locked = false;

  long Lock() {
    const long result = LockBandTables(world, &world->band, &matrix, client);
    locked = true;  // what the lock took is given back by the unlock, also after a failure
    return result;
  }
  long Unlock() {
    // Cleared before the call, so ProcessBand does not call UnlockBandTables again after this
    // unlock fails.
    locked = false;
    return UnlockBandTables(world, &world->band, &matrix, client);
  }

  long Run(DWORD fetches);
  long OutputRow(bool white, WORD first, WORD last, LONG input_offset, bool tall_black);
  long FillBlock(OutputBlock* block, bool white, WORD first, WORD last, LONG input_offset, bool tall_black,
                 bool* unlocked, RowPositions* positions);
};

// Takes one block from the host, fills it, and delivers it. If the host asked for an unlock, the
// tables are locked again and the row positions are restored. Only then does the row counter
// advance.
long BandLoop::OutputRow(bool white, WORD first, WORD last, LONG input_offset, bool tall_black) {
  OutputBlock* block = NULL;
  long result = CallGetOutputBlock(world, &block, client);
  if (result < 0) return result;
  // SetupBandPlanes and RunPlaneKernels read the block from the world.
  world->outputBlock = block;
  bool unlocked = false;
  RowPositions positions{};
  result = FillBlock(block, white, first, last, input_offset, tall_black, &unlocked, &positions);
  if (result < 0) {
    // The host gets its block back as it gave it, also when it is not delivered.
    AbandonOutputBlock(world, block);
    return result;
  }
  if ((result = CallDeliverPlanes(world, block, client)) < 0) return result;
  // If this re-lock fails, locked stays true, so ProcessBand still unlocks.
  if (unlocked) {
    if ((result = Lock()) < 0) return result;
    // The matrix may come back at a new address or not at all, and the next row's PlaceMatrixRows
    // needs it.
    if (matrix == NULL) return HT_ErrBadState;
    RestorePositions(world->band, positions);
  }
  // The counter picks the matrix rows, so a refused row leaves the next row on the same matrix
  // row.
  ++world->rowCounter;
  return HT_Ok;
}

// Everything between fetching the block (in) and delivering it: the checks, the conversion, the
// kernels and the unlock the host asks for (*unlocked, with the row positions kept in *positions).
long BandLoop::FillBlock(OutputBlock* block, bool white, WORD first, WORD last, LONG input_offset,
                         bool tall_black, bool* unlocked, RowPositions* positions) {
  BandRecord& band = world->band;
  long result = CheckOutputBlock(world, block);
  if (result < 0) return result;
  // A white row is still checked and delivered, and the host is still asked about an unlock.
  if (white) {
    // Nothing is converted or halftoned; the next row with ink has no previous row to reuse.
    band.previousInputRows[0] = band.previousInputRows[1] = band.previousInputRows[2] = NULL;
  } else {
    PlaceMatrixRows(world, matrix, tall_black);
    // Both ends come from TrimWhiteInput as multiples of 8, so the span is a whole number of
    // groups.
    band.span = static_cast<WORD>(last - first);
    band.inputOffset = input_offset;
    // A step is the size of one pixel here; for example, format 1 with step 4 and offset 32 gives
    // pixel 8. CheckInputRows has already refused a zero step.
    band.firstPixel = input_offset / static_cast<LONG>(band.input[0].step);
    const PixelGeneratorProc generator = reinterpret_cast<PixelGeneratorProc>(world->pixelGenerator);
    DiagnosticsStartTimer(world->diagnostics, DiagTimer::PixelGen);
    result = generator(world, client);
    DiagnosticsStopTimer(world->diagnostics, DiagTimer::PixelGen);
    if (result < 0) return result;
    DiagnosticsImageRow(world->diagnostics, world, band.input[0].width);
    DiagnosticsStartTimer(world->diagnostics, DiagTimer::Dither);
    // The kernels run only on planes that were fully set up, and the timer is stopped on both
    // paths before an error is returned.
    result = SetupBandPlanes(world, client);
    if (result >= 0) RunPlaneKernels(world, client);
    DiagnosticsStopTimer(world->diagnostics, DiagTimer::Dither);
    if (result < 0) return result;
  }
  // The positions are saved while the bases are still locked, since Unlock gives them back.
  if (CallQueryUnlock(world, client) != 0) {
    *positions = SavePositions(band);
    *unlocked = true;
    if ((result = Unlock()) < 0) return result;
  }
  return HT_Ok;
}

// Runs each fetch: it gets and checks the input rows, trims them to their inked span, and
// positions the error rows. It then makes rows_per_fetch output rows from the same span.
long BandLoop::Run(DWORD fetches) {
  BandRecord& band = world->band;
  long result = HT_Ok;
  DWORD rows_clear = 0;
  // On the first band of a page the error rows are reset, and rows_clear = 1 tells
  // PositionErrorRows that nothing earlier needs clearing.
  if (world->firstBand) {
    if ((result = ResetErrorRows(world, client)) < 0) return result;
    world->firstBand = 0;
    rows_clear = 1;
  }
  if (!MatrixUsable(world, matrix) || !ConversionTablesLocked(world)) return HT_ErrBadState;
  // Header bytes 0 to 4 hold the rows minus one, the row length and three phases.
  band.matrixRowsMinus1 = matrix[0];
  band.matrixRowLength = matrix[1];
  for (int phase = 0; phase < 3; ++phase) band.matrixPhase[phase] = matrix[2 + phase];
  if (world->config.inputFormat == 3) {
    // A paletteValid of 2 reuses the cache already built; any other value rebuilds it.
    if (world->paletteValid != 2 && (result = BuildPaletteCache(world, client)) < 0) return result;
    band.paletteCache = world->paletteCache;
  }
  if ((result = InputCallbackFormat(world)) < 0) return result;
  // Only pen type 2 steps its black row by the black factor; pen type 3 places the second black
  // row in PlaceMatrixRows without this stride.
  const bool tall_black = world->penType == 2 && world->kYFactor > world->colourYFactor;
  // For example, a colour factor of 2 makes two output rows for every fetched row.
  const WORD rows_per_fetch = world->penType == 0 ? world->kYFactor : world->colourYFactor;
  WORD previous_first = 0;
  // The first fetch treats the whole configured width as the previous span.
  WORD previous_last = world->config.maxInputWidth;
  PlaneDescriptor input[3] = {};
  for (DWORD fetch = 0; fetch < fetches; ++fetch) {
    previous_first = 0;
    // Fields the host leaves untouched read as 0, so a missing data address fails CheckInputRows.
    CSZeroMemory(input, sizeof input);
    if ((result = CallGetInputRows(world, input, client)) < 0) return result;
    if ((result = CheckInputRows(world, input)) < 0) return result;
    // The generator reads the rows through band.input, which points at this local array only while
    // Run is running.
    band.input = input;
    WORD first = kWhiteRow;
    WORD last = 0;
    LONG input_offset = 0;
    TrimWhiteInput(world, input, &first, &last, &input_offset);
    const bool white = first == kWhiteRow;
    DiagnosticsInputRow(world->diagnostics, &world->config, input, white ? TRUE : FALSE);
    result = PositionErrorRows(world, &first, &last, &previous_first, &previous_last, &rows_clear,
                               &input_offset, input[0].step);
    if (result < 0) return result;
    for (WORD row = 0; row < rows_per_fetch; ++row) {
      if ((result = OutputRow(white, first, last, input_offset, tall_black)) < 0) return result;
    }
  }
  return HT_Ok;
}

}  // namespace

// The block must repeat the configured dyes field for field and in the same order, at the
// configured row resolution.
long CheckOutputBlock(const HalftoneWorld* world, const OutputBlock* block) {
  if (block == NULL || block->dyes == NULL || block->planes == NULL) return HT_ErrBadState;
  const HalftoneConfig& config = world->config;
  if (block->dyeCount != config.dyeCount || block->dyeCount > kMaxDyeRows || config.dyes == NULL)
    return HT_ErrBadState;
  const WORD row_resolution = RowResolution(world);
  if (block->yResolution != row_resolution) return HT_ErrBadState;
  DWORD planes = 0;
  for (WORD dye = 0; dye < block->dyeCount; ++dye) {
    const DyeDescriptor& given = block->dyes[dye];
    const DyeDescriptor& kept = config.dyes[dye];
    if (given.dyeType != kept.dyeType || given.levels != kept.levels ||
        given.xResolution != kept.xResolution || given.yResolution != kept.yResolution)
      return HT_ErrBadState;
    // A multi-level dye taller than the row would share its second level plane with its second row.
    if (given.levels > 2 && given.yResolution > block->yResolution) return HT_ErrBadState;
    planes += static_cast<DWORD>(PlanesOfDye(given, row_resolution));
  }
  // Extra planes are allowed and stay unused. Four bi-level dyes at the row resolution need 4, and
  // a four-level magenta makes 5.
  if (block->planeCount < planes) return HT_ErrBadState;
  if (world->tkWorld != 0 && block->planeCount > kMaxPlanes) return HT_ErrBadState;
  return HT_Ok;
}

long SetupBandPlanes(HalftoneWorld* world, HTClient client) {
  OutputBlock* block = world->outputBlock;
  BandRecord& band = world->band;
  // The counter returns to 0 after 65535. Its low bit gives each row's direction, so the direction
  // alternates from row to row.
  if (++world->directionCounter > 65535) world->directionCounter = 0;
  const bool six_dye_product = world->config.product == 12 && block->dyeCount == 6;
  const DWORD method = world->method;
  const bool diffusion = method == Method::Diffusion || method == Method::Spaced ||
                         method == Method::SixDyeJoint || method == Method::SixDyeSpaced;
  DWORD next_plane = 0;
  int cyan = -1, magenta = -1, light_cyan = -1, light_magenta = -1;
  for (WORD dye = 0; dye < block->dyeCount; ++dye) {
    PlaneState& state = world->planes[dye];
    const DyeDescriptor& descriptor = block->dyes[dye];
    const PlaneDescriptor& row = world->dyeRows[dye];
    CSZeroMemory(&state, sizeof state);
    const DWORD type = descriptor.dyeType;
    state.dyeType = type;
    // High cyan and high magenta are always linked; low cyan and low magenta are linked only on
    // the six-dye product.
    state.linked = (type == DyeType::CHigh || type == DyeType::MHigh ||
                    ((type == DyeType::CLow || type == DyeType::MLow) && six_dye_product))
                       ? 1
                       : 0;
    state.square = descriptor.xResolution == descriptor.yResolution ? 1 : 0;
    state.matrixRowsMinus1 = band.matrixRowsMinus1;
    state.matrixRowLength = band.matrixRowLength;
    state.levels = descriptor.levels;
    state.direction = static_cast<WORD>(world->directionCounter & 1);
    state.pixelCount = row.dirtyLength;
    // A dye row with no dirty pixels gets its planes but runs no kernel.
    state.skip = row.dirtyLength == 0 ? 1 : 0;
    state.dyeRow = row.data + row.dirtyStart;
    state.firstX = row.dirtyStart;
    // Pixels become plane bytes at eight to a byte: a start of 16 and a length of 24 give byte 2
    // and 3 bytes.
    const DWORD start_byte = row.dirtyStart / 8u;
    const DWORD length_bytes = row.dirtyLength / 8u;
    // Every plane of the dye must hold the row's bytes: checked before a kernel writes.
    // The record is packed: its fields are written by value.
    auto take_plane = [&]() -> BYTE* {
      // Planes are handed out in dye order, so the block must list them in the order PlanesOfDye
      // counts them.
      if (next_plane >= block->planeCount) return NULL;
      PlaneDescriptor& plane = block->planes[next_plane++];
      BYTE* data = plane.data;
      if (data == NULL || start_byte + length_bytes > plane.width) return NULL;
      plane.dirtyStart = static_cast<WORD>(start_byte);
      plane.dirtyLength = static_cast<WORD>(length_bytes);
      return data + start_byte;
    };
    BYTE* out = take_plane();
    if (out == NULL) return HT_ErrBadState;
    state.outRow0 = out;
    SelectPlaneKernel(world, &state);
    // The second plane of a taller dye holds its second row, which runs in direction 1 on matrix
    // row 1. Without that matrix row the dye is skipped.
    const bool taller = block->yResolution < descriptor.yResolution;
    if (descriptor.levels > 2 || taller) {
      if ((out = take_plane()) == NULL) return HT_ErrBadState;
      state.outRow1 = out;
      if (taller) {
        state.matrixRow2 = band.matrixRows[1];
        state.direction = 1;
        if (state.matrixRow2 == NULL) state.skip = 1;
      }
      if (descriptor.levels > 2) {
        for (int map = 0; map < 3; ++map)
          state.levelMaps[map] = type == DyeType::KHigh ? band.kLevelMaps[map] : band.colourLevelMaps[map];
      }
    }
    if (descriptor.levels == 8) {
      if ((out = take_plane()) == NULL) return HT_ErrBadState;
      state.outRow2 = out;
    }
    if (diffusion) {
      state.thresholdRow = band.thresholdRow;
      // Black gets group code 3 and every other dye 4.
      state.groupCode = type == DyeType::KHigh ? 3 : 4;
    }
    state.spareTable = band.spareTable;
    // By dye group: matrix row and phase; the diffusion rows and the threshold start.
    int error_slot = -1, byte_position = -1, byte_base = -1;
    switch (type) {
      case DyeType::KHigh:
        state.matrixRow = band.matrixRows[0];
        state.matrixPhase = band.matrixPhase[0];
        error_slot = ErrorRow::K, byte_position = BytePosition::K, byte_base = ErrorRow::K;
        state.levelTable = band.kLevelTable;
        if (world->kPlaneFlag == 0) state.skip = 1;
        break;
      case DyeType::CHigh:
      case DyeType::CLow:
        state.matrixRow = band.matrixRows[2];
        state.matrixPhase = band.matrixPhase[1];
        error_slot = type == DyeType::CHigh ? ErrorRow::Cyan : ErrorRow::LightCyan;
        byte_position = type == DyeType::CHigh ? BytePosition::Cyan : BytePosition::LightCyan;
        byte_base = error_slot;
        state.levelTable = band.colourLevelTable;
        (type == DyeType::CHigh ? cyan : light_cyan) = dye;
        break;
      case DyeType::MHigh:
      case DyeType::MLow:
      case DyeType::YHigh:
        state.matrixRow = band.matrixRows[3];
        state.matrixPhase = band.matrixPhase[2];
        error_slot = type == DyeType::MHigh  ? ErrorRow::Magenta
                     : type == DyeType::MLow ? ErrorRow::LightMagenta
                                             : ErrorRow::Yellow;
        byte_position = type == DyeType::MHigh  ? BytePosition::Magenta
                        : type == DyeType::MLow ? BytePosition::LightMagenta
                                                : BytePosition::Yellow;
        byte_base = error_slot;
        state.levelTable = band.colourLevelTable;
        if (type == DyeType::MHigh) magenta = dye;
        if (type == DyeType::MLow) light_magenta = dye;
        break;
      // Dyes of other types still use up their planes but are skipped.
      default:
        state.skip = 1;
        break;
    }
    if (diffusion && error_slot >= 0) {
      state.errRow = band.errorRowPosition[error_slot];
      // When the byte row's base was not locked, the plane gets no byte row.
      state.byteRow = band.byteRowBase[byte_base] == NULL ? NULL : band.byteRowPosition[byte_position];
      // Each row draws a new threshold start from 0 to 255.
      state.thresholdStart = static_cast<WORD>(HTRandom() & 0xFF);
    }
    if (!diffusion) state.levelTable = NULL;
    // A matrix plane whose rule needs level maps that were never loaded places no dots.
    if (method == Method::Matrix && state.levels > 2) {
      // Three levels need two maps and four levels need three; other level counts are not checked
      // here.
      const int needed = state.levels == 3 ? 2 : state.levels == 4 ? 3 : 0;
      for (int map = 0; map < needed; ++map) {
        if (state.levelMaps[map] == NULL) state.skip = 1;
      }
    }
    if (state.matrixRow == NULL && method == Method::Matrix) state.skip = 1;
  }
  // Partners are linked after the loop because each plane needs its partner's dye row and byte
  // row. A pair is skipped when either dye is missing, and light cyan pairs with light magenta
  // only on the six-dye product.
  if (method == Method::Spaced && block->dyeCount > 1) {
    auto pair = [&](int a, int b) {
      if (a < 0 || b < 0) return;
      PlaneState& pa = world->planes[a];
      PlaneState& pb = world->planes[b];
      pa.partnerIndex = static_cast<BYTE>(b), pb.partnerIndex = static_cast<BYTE>(a);
      pa.partnerDyeRow = pb.dyeRow, pb.partnerDyeRow = pa.dyeRow;
      pa.partnerByteRow = pb.byteRow, pb.partnerByteRow = pa.byteRow;
    };
    pair(cyan, magenta);
    if (six_dye_product) pair(light_cyan, light_magenta);
  }
  return HT_Ok;
}

// The kernels receive the whole plane array, so paired planes can see each other. A dye taller
// than the rows runs a second pass with its direction flipped and secondRow set.
void RunPlaneKernels(HalftoneWorld* world, HTClient client) {
  const OutputBlock* block = world->outputBlock;
  for (WORD dye = 0; dye < block->dyeCount; ++dye) {
    PlaneState& state = world->planes[dye];
    if (state.skip != 0 || state.kernel == NULL) continue;
    state.kernel(world->planes, dye, world->dyeIndex, client);
    if (block->yResolution < block->dyes[dye].yResolution) {
      state.direction = state.direction ? 0 : 1;
      state.secondRow = 1;
      state.kernel(world->planes, dye, world->dyeIndex, client);
    }
  }
}

long ProcessBand(HalftoneWorld* world, long fetches, HTClient client) {
  // The host interface counts fetches in 16 bits.
  if (static_cast<DWORD>(fetches) > kMaxFetches) return HT_ErrBadState;
  // The band record starts empty on each call, so no row position or matrix row carries over from
  // the last band.
  CSZeroMemory(&world->band, sizeof world->band);
  world->band.bandStarted = 1;
  BandLoop loop{world, client};
  long result = loop.Lock();
  if (result >= 0) result = loop.Run(static_cast<DWORD>(fetches));
  if (loop.locked) {
    // An error from Run takes precedence; the unlock's result is reported only when Run succeeded.
    const long unlocked = loop.Unlock();
    if (result >= 0) result = unlocked;
  }
  // The last fetch's rows stay fixed only for this call: a fix kept in the world would be copied
  // by a saved state and released twice, or never, after a restore.
  ReleaseRouteFixes(world);
  return result;
}
