// Configuration: the dye-set check, the mode selection, the pixel generator, and the exports that
// apply a configuration or count what it needs.
#include <initializer_list>

#include "htengine.h"

namespace {

constexpr DWORD kPatternSetting = 2;
constexpr WORD kColorTableBase = 200;
constexpr WORD kCurveBase = 650;
constexpr WORD kScaleBase = 500;

struct ResolutionPair {
  WORD x;
  WORD y;
};
constexpr ResolutionPair kAllowedPairs[] = {{300, 300}, {600, 300}, {600, 600}, {1200, 600}, {1200, 1200}};
constexpr int kSixDyePairs = 3;  // the six-dye pen allows only the first three

// A dye's factors over the input resolution; usable when its pair is allowed and both resolutions
// are whole multiples (at least 1) of the input's.
struct DyeFit {
  bool usable = false;
  WORD xFactor = 0;
  WORD yFactor = 0;
};

DyeFit FitOf(const DyeDescriptor& dye, const HalftoneConfig* config, int pairs) {
  DyeFit fit;
  if (config->xInputResolution == 0 || config->yInputResolution == 0) return fit;
  bool allowed = false;
  for (int pair = 0; pair < pairs; ++pair) {
    allowed =
        allowed || (dye.xResolution == kAllowedPairs[pair].x && dye.yResolution == kAllowedPairs[pair].y);
  }
  if (!allowed) return fit;
  if (dye.xResolution % config->xInputResolution != 0 || dye.yResolution % config->yInputResolution != 0)
    return fit;
  fit.xFactor = static_cast<WORD>(dye.xResolution / config->xInputResolution);
  fit.yFactor = static_cast<WORD>(dye.yResolution / config->yInputResolution);
  fit.usable = fit.xFactor >= 1 && fit.yFactor >= 1;
  return fit;
}

// The dye-index slot of a dye type; -1 for K low, Y low and unknown types.
int PositionOfType(DWORD type) {
  return type < 8 ? kDyeSlotOfType[type] : -1;
}

bool IsNonSquare(const DyeDescriptor& dye) {
  return dye.xResolution != dye.yResolution;
}

bool FactorWritten(WORD factor, bool six_dyes) {
  return factor == 1 || factor == 2 || (factor == 4 && !six_dyes);
}

// The joint six-dye kernels take all six planes by type from one black row: each type exactly once,
// every dye on black's grid, and bi-level light dyes and yellow (a multi-level yellow would be
// halftoned twice into one plane, and multi-level light dyes get no kernel).
// Only HTMemoryReq meets another dye count here (it counts product 12 as given); it keeps its count.
bool JointKernelsServe(const HalftoneConfig* config) {
  if (config->dyeCount != 6) return true;
  int seen[DyeType::YLow + 1] = {};
  const DyeDescriptor* black = NULL;
  for (WORD dye = 0; dye < config->dyeCount; ++dye) {
    const DWORD type = config->dyes[dye].dyeType;
    if (type > DyeType::YLow || type == DyeType::KLow || type == DyeType::YLow || ++seen[type] > 1)
      return false;
    if (type == DyeType::KHigh) black = &config->dyes[dye];
  }
  if (black == NULL) return false;
  for (WORD dye = 0; dye < config->dyeCount; ++dye) {
    const DyeDescriptor& descriptor = config->dyes[dye];
    if (descriptor.xResolution != black->xResolution || descriptor.yResolution != black->yResolution)
      return false;
    const DWORD type = descriptor.dyeType;
    if ((type == DyeType::CLow || type == DyeType::MLow || type == DyeType::YHigh) && descriptor.levels > 2)
      return false;
  }
  return true;
}

// What the band processing can produce: the generators write factors 1, 2 and 4 (six dyes 1 and 2),
// a second matrix row serves black at most twice the colour's height, no colour dye is taller than
// cyan (the output rows follow cyan), and the matrix and spaced methods have rules for square dyes
// with 3, 4 or 8 levels only.
bool BandRoadServes(const HalftoneWorld* world, const HalftoneConfig* config) {
  const bool six = world->penType == 3;
  if (!FactorWritten(world->kXFactor, six)) return false;
  if (world->penType != 0) {
    if (!FactorWritten(world->colourXFactor, six)) return false;
    if (world->kYFactor > 2 * world->colourYFactor) return false;
  }
  for (WORD dye = 0; dye < config->dyeCount; ++dye) {
    const DyeDescriptor& descriptor = config->dyes[dye];
    const DWORD type = descriptor.dyeType;
    if (world->penType != 0 && type != DyeType::KHigh && descriptor.yResolution > world->cYResolution)
      return false;
    // A multi-level dye taller than the rows would share its second level plane with its second row.
    if (world->penType != 0 && descriptor.levels > 2 && descriptor.yResolution > world->cYResolution)
      return false;
    const bool matrix_or_spaced = world->method == Method::Matrix || world->method == Method::Spaced;
    if (matrix_or_spaced && descriptor.levels > 2) {
      const WORD levels = descriptor.levels;
      if (IsNonSquare(descriptor) || (levels != 3 && levels != 4 && levels != 8)) return false;
    }
  }
  if (world->method == Method::SixDyeJoint || world->method == Method::SixDyeSpaced)
    return JointKernelsServe(config);
  return true;
}

// The product, quality and media checks and the mode entry, shared by HTSetConfiguration and
// HTMemoryReq; world holds the validated dye set.
long SelectMode(HalftoneWorld* world, const HalftoneConfig* config, HTClient client) {
  const int product_class = ProductClassOf(config->product);
  const int media_class = MediaClassOf(config->media);
  if (product_class < 0 || media_class < 0) return HT_ErrBadState;
  // A quality outside the three of a block would select another block's entry or read past the table.
  if (config->quality < 0 || config->quality > 2) return HT_ErrBadState;
  // Only product 12 prepares the second colour table that the six-dye pixel generator reads.
  if (world->penType == 3 && config->product != 12) return HT_ErrBadState;
  const DWORD offset = static_cast<DWORD>(product_class * 90 + config->quality * 30 + media_class * 5);
  const long result = SelectModeEntry(world, config, offset, client);
  if (result < 0) return result;
  // A one-dye set whose mode entry skips the K plane would print nothing while reporting success.
  if (world->penType == 0 && world->kPlaneFlag == 0) return HT_ErrBadState;
  return BandRoadServes(world, config) ? HT_Ok : HT_ErrBadState;
}

// The copy's memory object sits in front of the dye array it holds.
struct DyeCopyHeader {
  CSMemObject* object;
};

long SetConfigurationBody(HalftoneWorld* world, HalftoneConfig* config, HTClient client) {
  if (world == NULL || config == NULL || world->diagnostics == NULL) return HT_ErrBadState;
  if (config->product == 12 && config->dyeCount != 6) config->product = 10;
  if (config->dyeCount == 1) config->grayscale = 1;
  if (SameConfiguration(world, config, client) == 1) return HT_Ok;

  HTSeedRandom(1);
  const int valid = ValidateDyeSet(world, config);
  if (DiagnosticsWantConfigurationPrint(world->diagnostics))
    PrintConfiguration(world->diagnostics, config, static_cast<DWORD>(QVSystemArchitecture()));
  long result = HT_ErrBadState;
  if (valid) {
    // Tables a restored block may still name go back before their handles are cleared.
    ReleaseJobTables(world, client);
    CSZeroMemory(&world->directionCounter, kCountersAndTablesSize);
    result = SelectMode(world, config, client);
    if (result >= 0) result = SelectPixelGenerator(world, config, client);
    unsigned long bytes = 0;
    if (result >= 0) result = AllocateJobTables(world, config, &bytes, JobTableMode::Allocate, client);
    if (result >= 0) {
      result = config->product == 12 ? PrepareColorTable6(world, config, client)
                                     : PrepareColorTable(world, config, client);
    }
    if (result >= 0) {
      ReleaseDyeCopy(world);
      CSCopyMemory(config, &world->config, sizeof world->config);
      world->config.dyes = NULL;
      result = KeepDyeCopy(world, config);
    }
    if (result >= 0) {
      world->configured = 1;
      return HT_Ok;
    }
  }
  ReleaseJobTables(world, client);
  return result;
}

long MemoryReqBody(unsigned long* bytes, HalftoneConfig* config, HTClient client) {
  if (bytes == NULL) return HT_ErrBadState;
  *bytes = 0;
  if (config == NULL) return HT_ErrBadState;
  // The count runs on a world of its own; it chooses the mode entry as a configuration would, so
  // that the method's share of the count is the one the configuration will need.
  HalftoneWorld scratch;
  CSZeroMemory(&scratch, sizeof scratch);
  if (!ValidateDyeSet(&scratch, config)) return HT_ErrBadState;
  long result = SelectMode(&scratch, config, client);
  if (result >= 0) result = SelectPixelGenerator(&scratch, config, client);
  unsigned long count = 0;
  if (result >= 0) result = AllocateJobTables(&scratch, config, &count, JobTableMode::CountOnly, client);
  if (result < 0) return result;
  *bytes = count;
  return HT_Ok;
}

}  // namespace

int ProductClassOf(DWORD product) {
  switch (product) {
    case 6:
      return 3;
    case 7:
      return 0;
    case 10:
      return 1;
    case 12:
      return 2;
    default:
      return -1;
  }
}

int MediaClassOf(DWORD media) {
  // Media 1 ("Old Special") and 17 on are refused.
  static constexpr int kClasses[17] = {0, -1, 1, 5, 2, 5, 2, 4, 4, 5, 1, 3, 3, 4, 4, 1, 1};
  return media < 17 ? kClasses[media] : -1;
}

int ValidateDyeSet(HalftoneWorld* world, const HalftoneConfig* config) {
  const WORD count = config->dyeCount;
  // Only these counts have a pen; the host's array is not read for any other.
  if (count != 1 && count != 4 && count != 6) return 0;
  const DyeDescriptor* dyes = config->dyes;
  if (dyes == NULL) return 0;

  WORD position[6] = {0, 0, 0, 0, 0, 0};
  for (WORD dye = 0; dye < count; ++dye) {
    const int at = PositionOfType(dyes[dye].dyeType);
    if (at >= 0) position[at] = dye;  // the last one counts
  }
  const DyeDescriptor& k = dyes[position[DyeSlot::K]];
  const DyeDescriptor& c = dyes[position[DyeSlot::Cyan]];
  const int all_pairs = sizeof kAllowedPairs / sizeof kAllowedPairs[0];

  DWORD pen = 0;
  DyeFit k_fit;
  DyeFit c_fit;
  if (count == 4) {
    if (dyes[position[DyeSlot::Magenta]].xResolution != c.xResolution ||
        dyes[position[DyeSlot::Yellow]].xResolution != c.xResolution)
      return 0;
    k_fit = FitOf(k, config, all_pairs);
    c_fit = FitOf(c, config, all_pairs);
    if (!k_fit.usable || !c_fit.usable) return 0;
    if (k_fit.xFactor < c_fit.xFactor || k_fit.yFactor < c_fit.yFactor) return 0;
    pen = 2;
  } else if (count == 6) {
    for (int other : {DyeSlot::LightCyan, DyeSlot::Magenta, DyeSlot::LightMagenta, DyeSlot::Yellow}) {
      if (dyes[position[other]].xResolution != c.xResolution) return 0;
    }
    k_fit = FitOf(k, config, kSixDyePairs);
    c_fit = FitOf(c, config, kSixDyePairs);
    if (!k_fit.usable || !c_fit.usable) return 0;
    pen = 3;
  } else {
    k_fit = FitOf(k, config, all_pairs);
    if (!k_fit.usable) return 0;
    pen = 0;
  }

  const DWORD product = config->product;
  const bool non_square = IsNonSquare(k) || IsNonSquare(c);
  if ((product == 8 || product == 9 || product == 11 || product == 17 || product == 18 || product == 19 ||
       product == 21) &&
      non_square)
    return 0;
  if ((product == 7 || product == 10 || product == 12) && (k.levels > 2 || c.levels > 2)) return 0;

  world->kLevels = k.levels;
  world->cLevels = c.levels;
  world->kXResolution = k.xResolution;
  world->kYResolution = k.yResolution;
  world->cXResolution = c.xResolution;
  world->cYResolution = c.yResolution;
  world->penType = pen;
  world->kNonSquare = IsNonSquare(k) ? 1 : 0;
  world->colourNonSquare = IsNonSquare(c) ? 1 : 0;
  world->kXFactor = k_fit.xFactor;
  world->kYFactor = k_fit.yFactor;
  world->colourXFactor = pen == 0 ? 0 : c_fit.xFactor;
  world->colourYFactor = pen == 0 ? 0 : c_fit.yFactor;
  world->specialFlag = (product == 20 && config->quality == 1 && config->media == 0 && count == 4 &&
                        config->setting != kPatternSetting && k.xResolution == 300 && k.yResolution == 300 &&
                        c.xResolution == 300 && c.yResolution == 300 && k.levels == 4 && c.levels == 4)
                           ? 1
                           : 0;
  for (int at = 0; at < 6; ++at) world->dyeIndex[at] = position[at];
  world->processorClass = static_cast<DWORD>(QVSystemArchitecture());
  return 1;
}

int SameConfiguration(HalftoneWorld* world, const HalftoneConfig* config, HTClient client) {
  if (world->configured != 1) return 0;
  const HalftoneConfig& kept = world->config;
  bool same = config->inputFormat == kept.inputFormat && config->xInputResolution == kept.xInputResolution &&
              config->yInputResolution == kept.yInputResolution &&
              config->maxInputWidth == kept.maxInputWidth && config->setting == kept.setting &&
              config->media == kept.media && config->product == kept.product &&
              config->quality == kept.quality && config->dyeCount == kept.dyeCount &&
              config->slider == kept.slider && config->grayscale == kept.grayscale;
  // The dyes are compared with the copy taken at configuration, so that a host that changed its
  // array in place is not taken to be unchanged.
  same = same && config->dyes != NULL && kept.dyes != NULL;
  for (WORD dye = 0; same && dye < config->dyeCount; ++dye) {
    const DyeDescriptor& now = config->dyes[dye];
    const DyeDescriptor& then = kept.dyes[dye];
    same = now.levels == then.levels && now.xResolution == then.xResolution &&
           now.yResolution == then.yResolution;
  }
  if (same) return 1;
  ReleaseJobTables(world, client);
  return 0;
}

long SelectModeEntry(HalftoneWorld* world, const HalftoneConfig* config, DWORD offset, HTClient client) {
  void* handle = NULL;
  unsigned char* table = NULL;
  long result = QVLoadTable(kModeTableId, kModeTableSize, &handle, &table, client);
  if (result < 0) return result;
  if (offset > kModeTableSize - kModeEntrySize) {
    result = HT_ErrBadState;
  } else {
    const unsigned char* entry = table + offset;
    world->kPlaneFlag = entry[3];
    world->colourTableId = static_cast<WORD>(entry[0] + kColorTableBase);
    world->curveId = static_cast<WORD>(entry[1] + kCurveBase);
    world->scaleId = static_cast<WORD>(entry[2] + kScaleBase);
    world->method = entry[4];
    if (config->setting == kPatternSetting) world->method = Method::Matrix;
    result = world->colourTableId == kColorTableBase ? HT_ErrBadState : HT_Ok;
  }
  QVUnlockResource(handle, client);
  QVDisposeResource(handle, client);
  return result;
}

long SelectPixelGenerator(HalftoneWorld* world, const HalftoneConfig* config, HTClient client) {
  PixelGeneratorProc generator = NULL;
  switch (config->inputFormat) {
    case 0:
      generator = world->processorClass == QVArch_PentiumMMX ? GenerateChunkyMMX : GenerateChunky;
      break;
    case 1:
      generator = GenerateRGB32;
      break;
    case 3:
      generator = GenerateIndex8;
      break;
    default:
      return HT_ErrBadState;
  }
  if (world->penType == 3) generator = GenerateSixDye;
  world->pixelGenerator = reinterpret_cast<void*>(generator);
  return HT_Ok;
}

long KeepDyeCopy(HalftoneWorld* world, const HalftoneConfig* config) {
  const DWORD bytes = sizeof(DyeCopyHeader) + config->dyeCount * sizeof(DyeDescriptor);
  CSMemObject* object = NULL;
  long result = CSAllocMemory(bytes, CSAlign_None, &object, NULL);
  unsigned char* data = NULL;
  if (result >= 0) result = CSLockMemory(object, &data);
  if (result < 0) {
    if (object != NULL) CSDisposeMemory(object);
    return result;
  }
  DyeCopyHeader header{object};
  CSCopyMemory(&header, data, sizeof header);
  CSCopyMemory(config->dyes, data + sizeof header, bytes - sizeof header);
  world->config.dyes = reinterpret_cast<DyeDescriptor*>(data + sizeof header);
  return HT_Ok;
}

void ReleaseDyeCopy(HalftoneWorld* world) {
  if (world->config.dyes == NULL) return;
  DyeCopyHeader header;
  CSCopyMemory(reinterpret_cast<unsigned char*>(world->config.dyes) - sizeof header, &header, sizeof header);
  world->config.dyes = NULL;
  CSUnlockMemory(header.object);
  CSDisposeMemory(header.object);
}

long HTSetConfiguration(HalftoneWorld* world, HalftoneConfig* config, HTClient client) {
  return RunHandled([&] { return SetConfigurationBody(world, config, client); });
}

long HTMemoryReq(unsigned long* bytes, HalftoneConfig* config, HTClient client) {
  return RunHandled([&] { return MemoryReqBody(bytes, config, client); });
}
