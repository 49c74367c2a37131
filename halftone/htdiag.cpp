// The world's diagnostics record: opened by HTInitWorld, closed and freed by HTEndJob (or by
// HTDeinitWorld for a job that was not ended). Four recordings hang off the switches of resource
// 995: the timing file, the configuration printout, the input dump and the dye-row image; every
// failure switches its recording off silently.
#include "htdiag.h"

#include <new>

#include "htband.h"
#include "htengine.h"

namespace {

constexpr WORD kSwitchesId = 995;
constexpr WORD kBaseNameId = 996;
constexpr DWORD kMaxBaseName = 255;
constexpr DWORD kStopwatchObjectSize = 16;
// QVFWrite moves at most 65535 bytes a call; longer blocks go in pieces of this size.
constexpr DWORD kWritePiece = 32768;
// The dye-row image holds this many inches of output rows.
constexpr LONG kImageInches = 14;

// Opens base name + "." + extension with QVFOpen(path, 2, create); 0 when there is none.
HFILE OpenRecording(DiagnosticsRecord* record, const char* extension, int create) {
  char path[sizeof record->path + 8];
  CSSprintf(path, "%s.%s", reinterpret_cast<const char*>(record->path), extension);
  return QVFOpen(path, 2, create);
}

// Writes all bytes (in), in pieces the 16-bit count of QVFWrite can carry; false when one failed.
bool WriteWhole(HFILE file, const void* data, DWORD bytes) {
  const BYTE* at = static_cast<const BYTE*>(data);
  while (bytes > 0) {
    const DWORD piece = bytes < kWritePiece ? bytes : kWritePiece;
    if (QVFWrite(file, at, piece) != piece) return false;
    at += piece;
    bytes -= piece;
  }
  return true;
}

void WriteLine(HFILE file, const char* format, long value = 0) {
  char line[128];
  const int length = CSSprintf(line, format, value);
  if (length > 0) QVFWrite(file, line, static_cast<unsigned long>(length));
}

void WriteText(HFILE file, const char* format, const char* text) {
  char line[128];
  const int length = CSSprintf(line, format, text);
  if (length > 0) QVFWrite(file, line, static_cast<unsigned long>(length));
}

const char* Named(DWORD value, const char* const* names, DWORD count, const char* other) {
  return value < count && names[value] != NULL ? names[value] : other;
}

// Makes and locks one stopwatch's memory object; false (nothing left) when that fails.
bool MakeStopwatch(CSMemObject** object, Stopwatch** watch) {
  *object = NULL;
  *watch = NULL;
  CSMemObject* made = NULL;
  if (CSAllocMemory(kStopwatchObjectSize, CSAlign_None, &made, NULL) < 0) {
    if (made != NULL) CSDisposeMemory(made);
    return false;
  }
  unsigned char* data = NULL;
  if (CSLockMemory(made, &data) < 0) {
    CSDisposeMemory(made);
    return false;
  }
  *object = made;
  *watch = reinterpret_cast<Stopwatch*>(data);
  StopwatchReset(*watch);
  return true;
}

void DisposeStopwatch(CSMemObject** object, Stopwatch** watch) {
  if (*object != NULL) {
    CSUnlockMemory(*object);
    CSDisposeMemory(*object);
  }
  *object = NULL;
  *watch = NULL;
}

void DisposeStopwatches(DiagnosticsRecord* record) {
  DisposeStopwatch(&record->pixelGenWatchObject, &record->pixelGenWatch);
  DisposeStopwatch(&record->ditherWatchObject, &record->ditherWatch);
}

void StopInputDump(DiagnosticsRecord* record) {
  if (record->inputDumpOn) QVFClose(record->inputFile);
  record->inputDumpOn = 0;
  record->inputFile = 0;
}

void StopImageDump(DiagnosticsRecord* record) {
  if (record->image != NULL) {
    record->image->Free();
    delete record->image;
  }
  record->image = NULL;
  record->imageCreated = 0;
  record->imageDumpOn = 0;
}

// Channel c of the image's row y from dye row (in): its dirty bytes in place, zeros elsewhere,
// never more than the channel's row holds.
bool FillImageRow(IppObject* image, LONG y, LONG channel, const PlaneDescriptor& dye) {
  BYTE* row = IppRowPointer(image, y, channel, 0, 0);
  if (row == NULL) return false;
  const DWORD row_bytes = static_cast<DWORD>(IppChannelRowBytes(image, channel));
  CSZeroMemory(row, row_bytes);
  const BYTE* data = dye.data;
  DWORD width = dye.width;
  if (data == NULL || dye.dirtyLength == 0) return true;
  if (width > row_bytes) width = row_bytes;
  const DWORD start = dye.dirtyStart;
  if (start >= width) return true;
  DWORD length = dye.dirtyLength;
  if (length > width - start) length = width - start;
  CSCopyMemory(data + start, row + start, length);
  return true;
}

// The dye type a channel of the image is labelled with: colorants 4 to 7 are black, cyan, magenta
// and yellow, and a strength below 100 is the light dye of its colorant.
DWORD ChannelDyeType(const IppObject* image, LONG channel) {
  const LONG colorant = IppChannelColorant(image, channel);
  const LONG light = IppChannelStrength(image, channel) < 100 ? 1 : 0;
  return static_cast<DWORD>(2 * (colorant - 4) + light);
}

// The channel records of the dye-row image for the world's pen type; 0 channels when it has none.
LONG ImageChannels(const HalftoneWorld* world, ChannelRecord* channels, LONG* colour_type) {
  const LONG kx = world->kXResolution, ky = world->kYResolution;
  const LONG cx = world->cXResolution, cy = world->cYResolution;
  switch (world->penType) {
    case 0:
      *colour_type = kIppColourBlack;
      channels[0] = {256, kx, ky, 4, 100};
      return 1;
    case 2:
      *colour_type = kIppColourKCMY;
      channels[0] = {256, kx, cy, 4, 100};
      for (LONG colorant = 5; colorant <= 7; ++colorant)
        channels[colorant - 4] = {256, cx, cy, colorant, 100};
      return 4;
    case 3:
      *colour_type = kIppColourOther;
      channels[0] = {256, kx, ky, 4, 100};
      channels[1] = {256, cx, cy, 5, 100};
      channels[2] = {256, cx, cy, 5, 50};
      channels[3] = {256, cx, cy, 6, 100};
      channels[4] = {256, cx, cy, 6, 50};
      channels[5] = {256, cx, cy, 7, 100};
      return 6;
    default:
      return 0;
  }
}

// Rows at the finest vertical resolution that hold row_groups row groups of the channels (in).
LONG HeightForRowGroups(const ChannelRecord* channels, LONG count, LONG row_groups) {
  LONG min_y = 0, max_y = 0;
  for (LONG channel = 0; channel < count; ++channel) {
    const LONG y = channels[channel].yResolution;
    if (y > max_y) max_y = y;
    if (min_y == 0 || y < min_y) min_y = y;
  }
  return min_y > 0 ? row_groups * (max_y / min_y) : 0;
}

// When fewer rows were added than the image holds, a copy with exactly the rows added takes its
// place. False when the copy cannot be made.
bool CutImageToRowsAdded(DiagnosticsRecord* record) {
  IppObject* image = record->image->Image();
  const LONG rows = record->imageRowsAdded;
  if (rows >= IppRowGroups(image)) return true;
  const LONG count = IppChannelCount(image);
  ChannelRecord channels[6];
  if (count < 1 || count > 6) return false;
  for (LONG channel = 0; channel < count; ++channel) {
    channels[channel] = {IppChannelLevels(image, channel), IppChannelXRes(image, channel),
                         IppChannelYRes(image, channel), IppChannelColorant(image, channel),
                         IppChannelStrength(image, channel)};
  }
  IppImage* cut = new (std::nothrow) IppImage;
  if (cut == NULL) return false;
  bool copied = cut->Create(IppWidth(image), HeightForRowGroups(channels, count, rows),
                            IppOrganisation(image), IppColourType(image), count, channels, 1) != 0 &&
                IppRowGroups(cut->Image()) == rows;
  for (LONG y = 0; copied && y < rows; ++y) {
    for (LONG channel = 0; copied && channel < count; ++channel) {
      const BYTE* from = IppRowPointer(image, y, channel, 0, 0);
      BYTE* to = from == NULL ? NULL : IppRowPointer(cut->Image(), y, channel, 0, 0);
      if (to == NULL) {
        copied = false;
        break;
      }
      CSCopyMemory(from, to, static_cast<unsigned long>(IppChannelRowBytes(image, channel)));
    }
  }
  if (!copied) {
    delete cut;
    return false;
  }
  record->image->Free();
  delete record->image;
  record->image = cut;
  return true;
}

}  // namespace

long OpenDiagnostics(DiagnosticsRecord* record, CSMemObject* object) {
  CSZeroMemory(record, sizeof *record);
  record->recordObject = object;
  void* handle = NULL;
  BYTE* data = NULL;
  WORD flags = 0;
  if (QVLoadTable(kSwitchesId, 2, &handle, &data, 0) >= 0) {
    flags = static_cast<WORD>(data[0] | (data[1] << 8));
    QVUnlockResource(handle, 0);
    QVDisposeResource(handle, 0);
  }
  if (flags == 0) return HT_Ok;
  if (QVLoadTable(kBaseNameId, 2, &handle, &data, 0) < 0) return HT_Ok;
  // The length byte, then the name up to its 0 byte, at most 255 characters, never past the
  // resource's end.
  const DWORD size = QVResourceSize(handle);
  char name[kMaxBaseName + 1];
  DWORD length = 0;
  while (length < kMaxBaseName && 1 + length < size && data[1 + length] != 0) {
    name[length] = static_cast<char>(data[1 + length]);
    ++length;
  }
  name[length] = 0;
  CSChar2iChar(record->path, name);
  record->baseNameLength = static_cast<WORD>(length);
  QVUnlockResource(handle, 0);
  QVDisposeResource(handle, 0);
  if (length == 0) return HT_Ok;

  if (flags & kDiagTiming) {
    if (!MakeStopwatch(&record->pixelGenWatchObject, &record->pixelGenWatch) ||
        !MakeStopwatch(&record->ditherWatchObject, &record->ditherWatch)) {
      DisposeStopwatches(record);
      return HT_Ok;  // every later recording stays off as well
    }
    record->timingFile = OpenRecording(record, "tmg", 0);
    record->timingOn = record->timingFile != 0 ? 1 : 0;
    if (!record->timingOn) DisposeStopwatches(record);
  }
  if (flags & kDiagConfiguration) {
    record->configurationFile = OpenRecording(record, "cfg", 0);
    record->configurationPrintOn = record->configurationFile != 0 ? 1 : 0;
  }
  if (flags & kDiagInputDump) {
    record->inputFile = OpenRecording(record, "inp", 1);
    record->inputDumpOn = record->inputFile != 0 ? 1 : 0;
    record->inputRowsWritten = 0;
    record->inputHeaderWritten = 0;
    CSZeroMemory(record->palette, sizeof record->palette);
  }
  if (flags & kDiagImageDump) {
    // The saved path must fit its 255 characters; a longer one leaves the image dump off.
    if (length + 4 <= kMaxBaseName) {
      CSSprintf(record->imagePath, "%s.ipp", name);
      record->imageRowsAdded = 0;
      record->imageDumpOn = 1;
    }
  }
  return HT_Ok;
}

int DiagnosticsWantConfigurationPrint(const DiagnosticsRecord* record) {
  return record != NULL && record->configurationPrintOn != 0 ? 1 : 0;
}

void PrintConfiguration(DiagnosticsRecord* record, const HalftoneConfig* config, DWORD processor_class) {
  static const char* const kArchitectures[] = {
      NULL, NULL, "Intel 386", "Intel 486", "Intel Pentium", "Intel Pentium MMX"};
  static const char* const kFormats[] = {"RGB Chunky Row", "RGB 32", NULL, "RGB Index 8"};
  static const char* const kDyes[] = {
      "  Dye: %d                      K High\n", "  Dye: %d                     K Low\n",
      "  Dye: %d                     C High\n",  "  Dye: %d                     C Low\n",
      "  Dye: %d                     M High\n",  "  Dye: %d                     M Low\n",
      "  Dye: %d                     Y High\n",  "  Dye: %d                     Y Low\n"};
  static const char* const kSettings[] = {"Auto ", "Scatter ", "Pattern "};
  static const char* const kMedia[] = {"Plain ",       "Old Special ",   "Sandrel ",     "Transparency ",
                                       "Glossy ",      "Fennick ",       "Tobrel ",      "Galwick ",
                                       "Kodak Media ", "Quendle Media ", "Ostry Media ", "Yarnel Media "};
  static const char* const kProducts[] = {
      "Mono JW ", "Mono Drevak ",    "Color Drevak ",   "One Pen JW ", "Two Pen JW ",
      "Pellum ",  "One PC Kastrel ", "Two PC Kastrel ", "Rovelt ",     "Tanshaw ",
      "Olvane ",  "Brascum ",        "Vintrel ",        "Corvesh ",    NULL,
      NULL,       "Ardwyn ",         "Ardwyn Plus ",    "Pemberlo ",   NULL,
      NULL,       "Lusgard "};
  static const char* const kQualities[] = {"Best ", "Normal ", "Draft "};
  static const char* const kSliders[] = {"Darkest ", "Dark ", "Middle ", "Light ", "Lightest "};
  const HFILE file = record->configurationFile;
  char version[12];
  QVBenchkitVersion(version, 0);
  WriteLine(file, "Softgrain Configuration: \n");
  WriteText(file, "Benchkit Version:             %s\n", version);
  WriteText(file, " System Architecture:         %s\n", Named(processor_class, kArchitectures, 6, "Invalid"));
  WriteText(file, " Input Format:                %s\n",
            Named(config->inputFormat, kFormats, 4, "not defined"));
  WriteLine(file, " Horizontal Input Resolution: %5d\n", config->xInputResolution);
  WriteLine(file, " Vertical Input Resolution:   %5d\n", config->yInputResolution);
  WriteLine(file, " Max Input Raster Width:      %5d\n", config->maxInputWidth);
  WriteLine(file, " Number of Dyes:              %5d\n", config->dyeCount);
  for (WORD dye = 0; config->dyes != NULL && dye < config->dyeCount && dye < 6; ++dye) {
    const DyeDescriptor& entry = config->dyes[dye];
    WriteLine(file, entry.dyeType < 8 ? kDyes[entry.dyeType] : "  Dye: %d                     not defined\n",
              dye);
    WriteLine(file, "  Levels Per Pixel:           %5d\n", entry.levels);
    WriteLine(file, "  Horizontal Resolution:      %5d\n", entry.xResolution);
    WriteLine(file, "  Vertical Resolution:        %5d\n", entry.yResolution);
  }
  WriteText(file, " Halftoning Setting:          %s\n", Named(config->setting, kSettings, 3, "not defined "));
  WriteText(file, " Media Type:                  %s\n", Named(config->media, kMedia, 12, "not defined"));
  WriteText(file, " Product Type:                %s\n", Named(config->product, kProducts, 22, "not defined"));
  WriteText(file, " Print Quality:               %s\n",
            Named(static_cast<DWORD>(config->quality), kQualities, 3, "not defined"));
  WriteText(file, " Slider Setting:              %s\n", Named(config->slider, kSliders, 5, "not defined "));
  WriteLine(file, config->grayscale != 0 ? " GrayscaleFlag:              True \n"
                                         : " GrayscaleFlag:              False \n");
  WriteLine(file, "\n");
}

void DiagnosticsRecordPaletteEntry(DiagnosticsRecord* record, DWORD colour, WORD index) {
  if (record == NULL || !record->inputDumpOn) return;
  record->palette[index & 0xFF] = colour;
}

void DiagnosticsInputRow(DiagnosticsRecord* record, const HalftoneConfig* config, const PlaneDescriptor* rows,
                         BOOL white) {
  if (record == NULL || !record->inputDumpOn) return;
  const HFILE file = record->inputFile;
  if (!record->inputHeaderWritten) {
    record->inputHeaderWritten = 1;
    record->inputBytesPerPixel = config->inputFormat == 1 ? 4 : 1;
    const BYTE version = 0x01;
    const BYTE block[10] = {2,
                            0,
                            3,
                            static_cast<BYTE>(config->inputFormat),
                            static_cast<BYTE>(config->xInputResolution),
                            static_cast<BYTE>(config->xInputResolution >> 8),
                            static_cast<BYTE>(config->yInputResolution),
                            static_cast<BYTE>(config->yInputResolution >> 8),
                            static_cast<BYTE>(config->maxInputWidth),
                            static_cast<BYTE>(config->maxInputWidth >> 8)};
    bool written = WriteWhole(file, &version, 1) && WriteWhole(file, block, sizeof block);
    if (written && config->inputFormat == 3) {
      BYTE palette[9 + 256 * 8] = {0x0A};
      for (DWORD index = 0; index < 256; ++index) {
        BYTE* entry = palette + 9 + 8 * index;
        const DWORD colour = record->palette[index];
        entry[0] = 0;
        entry[1] = static_cast<BYTE>(index);
        for (int channel = 0; channel < 3; ++channel)
          entry[2 + 2 * channel] = entry[3 + 2 * channel] = static_cast<BYTE>(colour >> (8 * (channel + 1)));
      }
      written = WriteWhole(file, palette, sizeof palette);
    }
    if (!written) {
      StopInputDump(record);
      return;
    }
  }
  // White rows before the first row with ink are left out; every later row is written.
  if (record->inputRowsWritten == 0 && white) return;
  const int planes = config->inputFormat == 0 ? 3 : 1;
  for (int plane = 0; plane < planes; ++plane) {
    const PlaneDescriptor& row = rows[plane];
    const DWORD bytes = static_cast<DWORD>(row.width) * record->inputBytesPerPixel;
    if (row.data == NULL || !WriteWhole(file, row.data, bytes)) {
      StopInputDump(record);
      return;
    }
  }
  if (record->inputRowsWritten < 0xFFFF) ++record->inputRowsWritten;  // stays non-zero once a row is out
}

void DiagnosticsImageRow(DiagnosticsRecord* record, const HalftoneWorld* world, WORD input_width) {
  if (record == NULL || !record->imageDumpOn) return;
  if (!record->imageCreated) {
    record->imageCreated = 1;
    ChannelRecord channels[6];
    LONG colour_type = 0;
    const LONG count = ImageChannels(world, channels, &colour_type);
    // As wide as the widest channel; 14 inches of output rows.
    const LONG factor = world->kXFactor > world->colourXFactor ? world->kXFactor : world->colourXFactor;
    const LONG row_groups = static_cast<LONG>(world->cYResolution) * kImageInches;
    record->image = count == 0 ? NULL : new (std::nothrow) IppImage;
    if (record->image == NULL ||
        !record->image->Create(factor * input_width, HeightForRowGroups(channels, count, row_groups),
                               kIppRowsOfSamples, colour_type, count, channels, 1)) {
      StopImageDump(record);
      return;
    }
  }
  IppObject* image = record->image->Image();
  const LONG y = record->imageRowsAdded;
  if (y >= IppRowGroups(image)) return;  // rows beyond the height are dropped
  const LONG count = IppChannelCount(image);
  const PlaneDescriptor none = {};
  for (LONG channel = 0; channel < count; ++channel) {
    // Each channel shows the dye its label names, wherever the host put that dye in its array; a
    // later configuration without that dye leaves the channel empty.
    const int row = DyeRowOfType(world, ChannelDyeType(image, channel));
    const PlaneDescriptor& dye = row >= 0 && row < world->config.dyeCount ? world->dyeRows[row] : none;
    if (!FillImageRow(image, y, channel, dye)) {
      StopImageDump(record);
      return;
    }
  }
  ++record->imageRowsAdded;
}

void DiagnosticsStartTimer(DiagnosticsRecord* record, DiagTimer timer) {
  if (record == NULL || !record->timingOn) return;
  StopwatchStart(timer == DiagTimer::PixelGen ? record->pixelGenWatch : record->ditherWatch);
}

void DiagnosticsStopTimer(DiagnosticsRecord* record, DiagTimer timer) {
  if (record == NULL || !record->timingOn) return;
  StopwatchStop(timer == DiagTimer::PixelGen ? record->pixelGenWatch : record->ditherWatch);
}

void CloseDiagnostics(HalftoneWorld* world) {
  DiagnosticsRecord* record = world->diagnostics;
  if (record == NULL) return;
  if (record->timingOn) {
    WriteLine(record->timingFile, "Pixel Gen Elapsed Time: %d\n",
              static_cast<long>(StopwatchElapsed(record->pixelGenWatch)));
    WriteLine(record->timingFile, "   Dither Elapsed Time: %d\n",
              static_cast<long>(StopwatchElapsed(record->ditherWatch)));
    DisposeStopwatches(record);
  }
  StopInputDump(record);
  if (record->timingOn) QVFClose(record->timingFile);
  if (record->configurationPrintOn) QVFClose(record->configurationFile);
  record->timingOn = record->configurationPrintOn = 0;
  if (record->imageDumpOn && record->image != NULL && CutImageToRowsAdded(record)) {
    iChar path[sizeof record->imagePath];
    CSChar2iChar(path, record->imagePath);
    (void)record->image->SaveAs(reinterpret_cast<const char*>(path));
  }
  StopImageDump(record);  // the spool file goes with the image
  CSMemObject* object = record->recordObject;
  world->diagnostics = NULL;
  CSUnlockMemory(object);
  CSDisposeMemory(object);
}
