// Inside the engine: the steps of configuration, job tables, colour tables and the host route.
#pragma once

#include "kstimg02.h"

// --- The exception frame -----------------------------------------------------------------------

// Runs body() so that a C++ exception or a processor fault inside it gives HT_ErrException.
template <class Body>
long RunHandled(Body&& body) {
  struct Call {
    Body* body;
  } call{&body};
  const KST_GUARDED_BODY trampoline = [](void* context) -> LONG {
    try {
      return (*static_cast<Call*>(context)->body)();
    } catch (...) {
      return HT_ErrException;
    }
  };
  return KstCallGuarded(trampoline, &call, HT_ErrException, NULL);
}

// --- Pseudo-random numbers of the calling thread -----------------------------------------------

void HTSeedRandom(unsigned int seed);
int HTRandom();  // 0 to 32767

// --- Configuration -----------------------------------------------------------------------------

// 1 when the dye set of config (in) is valid; fills the validated dye set into world.
int ValidateDyeSet(HalftoneWorld* world, const HalftoneConfig* config);
// 1 when config (in) equals the accepted configuration; a difference releases the job tables.
int SameConfiguration(HalftoneWorld* world, const HalftoneConfig* config, HTClient client);
// Product and media classes; -1 when refused.
int ProductClassOf(DWORD product);
int MediaClassOf(DWORD media);
// Reads the mode entry at offset (in) of the mode table into world. 0 or a status.
long SelectModeEntry(HalftoneWorld* world, const HalftoneConfig* config, DWORD offset, HTClient client);
long SelectPixelGenerator(HalftoneWorld* world, const HalftoneConfig* config, HTClient client);

// The mode table: 72 entries of 5 bytes.
constexpr WORD kModeTableId = 450;
constexpr DWORD kModeTableSize = 360;
constexpr int kModeEntrySize = 5;

// The pixel generators (world field pixelGenerator): they turn one input row into the dye rows.
// Their work comes with the band processing; each is here under its name so the choice is fixed.
typedef long (*PixelGeneratorProc)(HalftoneWorld* world, HTClient client);
long GenerateChunky(HalftoneWorld* world, HTClient client);
long GenerateChunkyMMX(HalftoneWorld* world, HTClient client);
long GenerateRGB32(HalftoneWorld* world, HTClient client);
long GenerateIndex8(HalftoneWorld* world, HTClient client);
long GenerateSixDye(HalftoneWorld* world, HTClient client);

// A private copy of the host's dye array, taken when a configuration is accepted, that later
// configurations are compared with. Kept in a locked memory object of its own.
[[nodiscard]] long KeepDyeCopy(HalftoneWorld* world, const HalftoneConfig* config);
void ReleaseDyeCopy(HalftoneWorld* world);

// --- Job tables --------------------------------------------------------------------------------

enum class JobTableMode { CountOnly = 0, Allocate = 1 };

long AllocateJobTables(HalftoneWorld* world, const HalftoneConfig* config, unsigned long* bytes,
                       JobTableMode mode, HTClient client);
long ReleaseJobTables(HalftoneWorld* world, HTClient client);
long LockBandTables(HalftoneWorld* world, BandRecord* band, BYTE** matrix, HTClient client);
long UnlockBandTables(HalftoneWorld* world, BandRecord* band, BYTE** matrix, HTClient client);

// The fill byte of a freshly made byte row, by halftoning method.
BYTE ByteRowFill(DWORD method);
// Bytes allocated for a row of row_bytes bytes: rounded up to whole 8-byte groups, plus one group
// of guard bytes, so that kernels working in groups of 8 stay inside.
DWORD PaddedRowBytes(DWORD row_bytes);

// --- Colour tables -----------------------------------------------------------------------------

constexpr DWORD kColorTableSize = 19652;
constexpr DWORD kColorCacheSize = 32768;
long PrepareColorTable(HalftoneWorld* world, const HalftoneConfig* config, HTClient client);
long PrepareColorTable6(HalftoneWorld* world, const HalftoneConfig* config, HTClient client);

// --- Diagnostics -------------------------------------------------------------------------------

constexpr DWORD kDiagnosticsRecordSize = 1616;
// Opens the record (in) made in object (in). 0 or a status.
long OpenDiagnostics(DiagnosticsRecord* record, CSMemObject* object);
int DiagnosticsWantConfigurationPrint(const DiagnosticsRecord* record);
void PrintConfiguration(DiagnosticsRecord* record, const HalftoneConfig* config, DWORD processor_class);
// Closes the recordings and gives back the record's memory object (results ignored).
void CloseDiagnostics(HalftoneWorld* world);

// --- Band processing ---------------------------------------------------------------------------

// The work of one band after the call-order checks: the band processing's own hook.
long ProcessBand(HalftoneWorld* world, long fetches, HTClient client);

// --- The host's callbacks, directly or through the 16-bit client route --------------------------

long CallQueryUnlock(HalftoneWorld* world, HTClient client);
// Fetches the next input row(s) of the configured input format into rows (out; three descriptors
// for format 0). On the 16-bit route the data addresses come back flat and fixed.
long CallGetInputRows(HalftoneWorld* world, PlaneDescriptor* rows, HTClient client);
// The next output block into *block (out), with flat addresses.
long CallGetOutputBlock(HalftoneWorld* world, OutputBlock** block, HTClient client);
long CallDeliverPlanes(HalftoneWorld* world, OutputBlock* block, HTClient client);
// A block (in/out) that CallGetOutputBlock handed out and that will not be delivered: on the 16-bit
// route the client's 16:16 values go back into it and its planes' fixes are released.
void AbandonOutputBlock(HalftoneWorld* world, OutputBlock* block);
long CallSaveState(HalftoneWorld* world, HTClient client);
long CallRestoreState(HalftoneWorld* world, HTClient client);
DWORD CallGetPaletteEntry(HalftoneWorld* world, WORD index, HTClient client);
// Releases every fix the 16-bit route still holds (input rows, output planes not yet delivered).
void ReleaseRouteFixes(HalftoneWorld* world);

// The channels of the 16-bit client route, connected by the load entry. FALSE when one failed.
BOOL ConnectThunkChannels(HINSTANCE instance, DWORD reason);
// The 16-bit module and the names of the two channels' 16-bit halves.
extern const char kThunkModule16[];
extern const char kThunkEntryData16[];
extern const char kThunkCallbackData16[];
// The 32-bit half of the 32-to-16-bit channel through which a 16-bit client is called back.
extern KST_THUNKDATA32 g_th3216ThunkData32;

// Entries of the callback channel.
enum CallbackThunkEntry : DWORD {
  TKGetPaletteEntry = 0,
  TKRestoreState = 1,
  TKSaveState = 2,
  TKDeliverPlanes = 3,
  TKGetOutputBlock = 4,
  TKGetRGB32Rows = 5,
  TKGetIndex8Rows = 6,
  TKGetChunkyRows = 7,
  TKQueryUnlock = 8,
};
