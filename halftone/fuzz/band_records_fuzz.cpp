// libFuzzer target for the records a host hands the halftoning engine: the configuration record and
// its dye descriptors (HTMemoryReq, HTSetConfiguration), and in the bands the input rows and output
// blocks its callbacks give back, with their sizes, addresses and refusals (band_script.h has the
// input's layout). The engine runs on its shipped tables. Every buffer the host hands out is its
// own: input rows hold exactly the bytes their descriptors claim, plane buffers carry guard bytes
// past their width. Checked: every answer is 0, the refusal -1400 or the host's own code passed
// through; the engine writes only the dirty fields of a block's planes, never past a plane's width
// and nothing at all into a block it does not deliver; no table stays loaded after the job.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "band_script.h"
#include "fuzz_machine.h"
#include "htband.h"
#include "qvresource_seam.h"

namespace {

using namespace htfuzz;

// Sizes that keep one run short under emulation: the widest row a configuration is set for, and
// the output rows one input may ask for.
constexpr WORD kMaxWidth = 320;
constexpr DWORD kMaxOutputRows = 64;
constexpr size_t kGuardBytes = 16;
constexpr BYTE kGuard = 0xA5;
constexpr size_t kSpareDescriptors = 2;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "band_records_fuzz: %s\n", what);
  std::abort();
}

class Reader {
public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  void Bytes(void* out, size_t n) {
    for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(out)[i] = U8();
  }
  bool AtEnd() const { return at_ >= size_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

uint32_t Mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7feb352dU;
  value ^= value >> 15;
  value *= 0x846ca68bU;
  return value ^ (value >> 16);
}

int PlanesOf(const DyeDescriptor& dye, WORD row_resolution) {
  int planes = 1;
  if (dye.levels > 2 || row_resolution < dye.yResolution) ++planes;
  if (dye.levels == 8) ++planes;
  return planes;
}

// One output block as the host handed it out, with copies of what the engine must leave alone.
struct HostBlock {
  OutputBlock block{};
  OutputBlock given{};
  std::vector<DyeDescriptor> dyes;
  std::vector<DyeDescriptor> dyesGiven;
  std::vector<PlaneDescriptor> planes;  // planeCount descriptors and spares past them
  std::vector<PlaneDescriptor> planesGiven;
  std::vector<std::vector<BYTE>> buffers;  // each plane's width, then guard bytes
  BYTE fill = 0;
  bool delivered = false;

  // What must hold whenever the engine gives the block back or leaves it.
  void CheckKept() const {
    Check(std::memcmp(&block, &given, sizeof block) == 0, "the engine changed the block record");
    Check(dyes.empty() || std::memcmp(dyes.data(), dyesGiven.data(), dyes.size() * sizeof dyes[0]) == 0,
          "the engine changed the block's dyes");
    for (size_t plane = 0; plane < planes.size(); ++plane) {
      const PlaneDescriptor now = planes[plane];
      const PlaneDescriptor then = planesGiven[plane];
      if (plane >= given.planeCount) {
        Check(std::memcmp(&now, &then, sizeof now) == 0, "the engine changed a plane past the block's count");
        continue;
      }
      Check(now.data == then.data && now.width == then.width && now.step == then.step,
            "the engine changed a plane's address, width or step");
      Check(static_cast<DWORD>(now.dirtyStart) + now.dirtyLength <= now.width,
            "a plane's dirty span leaves its width");
    }
    for (size_t plane = 0; plane < buffers.size(); ++plane) {
      const std::vector<BYTE>& buffer = buffers[plane];
      for (size_t at = buffer.size() - kGuardBytes; at < buffer.size(); ++at)
        Check(buffer[at] == kGuard, "the engine wrote past a plane's width");
      if (!delivered) {
        for (size_t at = 0; at + kGuardBytes < buffer.size(); ++at)
          Check(buffer[at] == fill, "the engine wrote into a block it did not deliver");
      }
    }
  }
};

struct Host {
  explicit Host(Reader& reader) : in(reader) {}

  Reader& in;
  HalftoneConfig config{};
  std::vector<DyeDescriptor> dyes;  // the record's array, kMaxScriptDyes long
  DWORD paletteSeed = 0;
  HalftoneWorld* world = nullptr;
  // This band's rows and blocks, kept until its end: the engine may read the previous row again.
  std::vector<std::unique_ptr<BYTE[]>> rows;
  std::vector<std::unique_ptr<HostBlock>> blocks;
  long refusal = 0;  // the first code a callback refused with in this band
  DWORD callbacks = 0;

  long Refuse() {
    const long code = -(100 + static_cast<long>(in.U8()));
    if (refusal == 0) refusal = code;
    return code;
  }

  HTCB Callbacks() {
    HTCB table{};
    table.QueryUnlock = [](HTClient client) -> long { return Of(client).QueryUnlock(); };
    table.GetChunkyRows = [](PlaneDescriptor* rows, HTClient client) { return Of(client).GetRows(rows, 3); };
    table.GetRGB32Rows = [](PlaneDescriptor* rows, HTClient client) { return Of(client).GetRows(rows, 1); };
    table.GetIndex8Rows = [](PlaneDescriptor* rows, HTClient client) { return Of(client).GetRows(rows, 1); };
    table.GetOutputBlock = [](OutputBlock** block, HTClient client) { return Of(client).GetBlock(block); };
    table.DeliverPlanes = [](OutputBlock* block, HTClient client) { return Of(client).Deliver(block); };
    table.GetPaletteEntry = [](WORD index, HTClient client) -> DWORD {
      Host& host = Of(client);
      ++host.callbacks;
      return Mix(host.paletteSeed * 257 + index);
    };
    return table;
  }
  HTClient Client() { return reinterpret_cast<HTClient>(this); }
  static Host& Of(HTClient client) { return *reinterpret_cast<Host*>(client); }

  long QueryUnlock() {
    ++callbacks;
    return in.U8() & 1;
  }

  long GetRows(PlaneDescriptor* out, int count) {
    ++callbacks;
    const BYTE flags = in.U8();
    const DWORD pixel_bytes = world->config.inputFormat == 1 ? 4 : 1;
    const WORD max_width = world->config.maxInputWidth;
    for (int plane = 0; plane < count; ++plane) {
      PlaneDescriptor row{};
      row.width = (flags & RowWidth) ? static_cast<WORD>(in.U16() % (max_width + 9u)) : max_width;
      row.dirtyStart = 0;
      row.dirtyLength = row.width;
      if (flags & RowDirty) {
        row.dirtyStart = static_cast<WORD>(in.U16() % (row.width + 9u));
        row.dirtyLength = static_cast<WORD>(in.U16() % (row.width + 9u));
      }
      row.step = (flags & RowStep) ? in.U8() % 9u : pixel_bytes;
      const BYTE seed = (flags & RowFill) ? in.U8() : 0;
      // Exactly the bytes the row claims: its last pixel ends the buffer.
      const DWORD step = row.step < pixel_bytes ? pixel_bytes : row.step;
      const size_t bytes = row.width == 0 ? 0 : (row.width - 1u) * step + pixel_bytes;
      std::unique_ptr<BYTE[]> buffer(new BYTE[bytes]);
      for (size_t at = 0; at < bytes; ++at)
        buffer[at] = seed == 0 ? 0xFF : static_cast<BYTE>(Mix(seed * 65599u + static_cast<uint32_t>(at)));
      row.data = (flags & RowNoData) ? NULL : buffer.get();
      rows.push_back(std::move(buffer));
      out[plane] = row;
    }
    if (flags & RowRefuse) return Refuse();
    return 0;
  }

  long GetBlock(OutputBlock** out) {
    ++callbacks;
    const BYTE flags = in.U8();
    auto made = std::make_unique<HostBlock>();
    HostBlock& host_block = *made;
    // An honest block first: the configured dyes, and the planes they need at the row resolution,
    // each as wide as the widest row.
    const HalftoneConfig& kept = world->config;
    const WORD row_resolution = world->penType == 0 ? world->kYResolution : world->cYResolution;
    WORD dye_count = kept.dyes == NULL ? 0 : kept.dyeCount;
    if (dye_count > kMaxScriptDyes) dye_count = 0;
    std::vector<WORD> widths;
    host_block.dyes.assign(kMaxScriptDyes, DyeDescriptor{});
    for (WORD dye = 0; dye < dye_count; ++dye) {
      const DyeDescriptor descriptor = kept.dyes[dye];
      host_block.dyes[dye] = descriptor;
      const DWORD factor = kept.xInputResolution == 0 ? 1 : descriptor.xResolution / kept.xInputResolution;
      const WORD bytes = static_cast<WORD>((kept.maxInputWidth * factor + 7) / 8);
      for (int plane = 0; plane < PlanesOf(descriptor, row_resolution); ++plane) widths.push_back(bytes);
    }
    WORD plane_count = static_cast<WORD>(widths.size());
    WORD block_dyes = dye_count;
    WORD y_resolution = row_resolution;
    bool no_dyes = false;
    bool no_planes = false;
    std::vector<bool> no_data(widths.size() + kSpareDescriptors, false);
    widths.resize(widths.size() + kSpareDescriptors, widths.empty() ? 8 : widths.front());
    for (int edit = 0; edit < (flags & BlockEdits); ++edit) {
      const BYTE kind = in.U8() % kBlockEdits;
      const WORD value = in.U16();
      switch (kind) {
        case EditPlaneCount:
          plane_count = static_cast<WORD>(value % widths.size());
          break;
        case EditDyeCount:
          block_dyes = static_cast<WORD>(value % (kMaxScriptDyes + 1));
          break;
        case EditYResolution:
          y_resolution = value;
          break;
        case EditPlaneWidth:
          widths[value % widths.size()] = static_cast<WORD>(in.U16() % (widths[value % widths.size()] + 9u));
          break;
        case EditPlaneData:
          no_data[value % no_data.size()] = true;
          break;
        case EditDye: {
          DyeDescriptor& dye = host_block.dyes[value % kMaxScriptDyes];
          const BYTE field = in.U8() % 4;
          const WORD to = in.U16();
          if (field == 0) dye.dyeType = to;
          if (field == 1) dye.levels = to;
          if (field == 2) dye.xResolution = to;
          if (field == 3) dye.yResolution = to;
          break;
        }
        case EditNoDyes:
          no_dyes = true;
          break;
        default:
          no_planes = true;
          break;
      }
    }
    host_block.fill = (flags & BlockInkedPlanes) ? 0xFF : 0;
    for (size_t plane = 0; plane < widths.size(); ++plane) {
      std::vector<BYTE> buffer(widths[plane] + kGuardBytes, host_block.fill);
      std::memset(buffer.data() + widths[plane], kGuard, kGuardBytes);
      host_block.buffers.push_back(std::move(buffer));
      PlaneDescriptor descriptor{};
      descriptor.data = no_data[plane] ? NULL : host_block.buffers.back().data();
      descriptor.width = widths[plane];
      host_block.planes.push_back(descriptor);
    }
    // The planes' array stops at the block's count, apart from the spares that must stay untouched.
    host_block.planes.resize(static_cast<size_t>(plane_count) + kSpareDescriptors);
    host_block.dyesGiven = host_block.dyes;
    host_block.planesGiven = host_block.planes;
    host_block.block.dyes = no_dyes ? NULL : host_block.dyes.data();
    host_block.block.planes = no_planes ? NULL : host_block.planes.data();
    host_block.block.planeCount = plane_count;
    host_block.block.dyeCount = block_dyes;
    host_block.block.yResolution = y_resolution;
    host_block.given = host_block.block;
    blocks.push_back(std::move(made));
    if (flags & BlockRefuse) return Refuse();
    *out = &host_block.block;
    return 0;
  }

  long Deliver(OutputBlock* block) {
    ++callbacks;
    Check(!blocks.empty() && block == &blocks.back()->block, "a delivery of a block not handed out last");
    HostBlock& host_block = *blocks.back();
    Check(!host_block.delivered, "a block delivered twice");
    host_block.delivered = true;
    host_block.CheckKept();
    if (in.U8() & 0x80) return Refuse();
    return 0;
  }

  // After a band: its answer, and every block it left behind.
  void EndBand(long result) {
    Check(result != HT_ErrException, "a band ended in an exception or a fault");
    if (refusal != 0)
      Check(result == refusal, "a host's refusal was not passed through");
    else
      Check(result == HT_Ok || result == HT_ErrBadState, "a band answered an unexpected code");
    for (const std::unique_ptr<HostBlock>& block : blocks) block->CheckKept();
    rows.clear();
    blocks.clear();
    refusal = 0;
  }
};

// The record's own answers: 0 or the refusal, nothing into the dyes, and no size on a refusal.
long Configure(Host& host) {
  const std::vector<DyeDescriptor> before = host.dyes;
  HalftoneConfig raw = host.config;
  unsigned long bytes = 1;
  const long counted = HTMemoryReq(&bytes, &raw, host.Client());
  Check(counted == HT_Ok || counted == HT_ErrBadState, "HTMemoryReq answered an unexpected code");
  Check(counted == HT_Ok || bytes == 0, "a refused record was given a size");
  if (host.config.maxInputWidth > kMaxWidth) host.config.maxInputWidth = kMaxWidth;
  const long result = HTSetConfiguration(host.world, &host.config, host.Client());
  Check(result == HT_Ok || result == HT_ErrBadState, "HTSetConfiguration answered an unexpected code");
  Check(std::memcmp(before.data(), host.dyes.data(), before.size() * sizeof before[0]) == 0,
        "the engine changed the host's dyes");
  return result;
}

void EditConfiguration(Host& host) {
  const BYTE field = host.in.U8() % kConfigEdits;
  const WORD value = host.in.U16();
  HalftoneConfig& config = host.config;
  switch (field) {
    case ConfigDyeCount:
      config.dyeCount = value;
      break;
    case ConfigFormat:
      config.inputFormat = value;
      break;
    case ConfigXInput:
      config.xInputResolution = value;
      break;
    case ConfigYInput:
      config.yInputResolution = value;
      break;
    case ConfigWidth:
      config.maxInputWidth = value;
      break;
    case ConfigSetting:
      config.setting = value;
      break;
    case ConfigMedia:
      config.media = value;
      break;
    case ConfigProduct:
      config.product = value;
      break;
    case ConfigQuality:
      config.quality = static_cast<int16_t>(value);
      break;
    case ConfigSlider:
      config.slider = value;
      break;
    case ConfigGrayscale:
      config.grayscale = value;
      break;
    case ConfigDyeLevels:
      host.dyes[(value & 0xFF) % kMaxScriptDyes].levels = static_cast<WORD>(value >> 8);
      break;
    case ConfigDyeX:
      host.dyes[0].xResolution = value;
      break;
    default:
      host.dyes[0].yResolution = value;
      break;
  }
  Configure(host);
}

// The output rows one fetch makes.
DWORD RowsPerFetch(const HalftoneWorld* world) {
  const DWORD rows = world->penType == 0 ? world->kYFactor : world->colourYFactor;
  return rows == 0 ? 1 : rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kst::fuzz::UseFreshMachine("band-records-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Host host(in);
  in.Bytes(&host.config, sizeof host.config);
  const bool has_dyes = host.config.dyes != NULL;
  host.dyes.assign(kMaxScriptDyes, DyeDescriptor{});
  const size_t given = host.config.dyeCount < kMaxScriptDyes ? host.config.dyeCount : kMaxScriptDyes;
  for (size_t dye = 0; dye < given; ++dye) in.Bytes(&host.dyes[dye], sizeof host.dyes[dye]);
  host.config.dyes = has_dyes ? host.dyes.data() : NULL;
  host.paletteSeed = in.U8();

  CSMemObject* object = NULL;
  Check(HTInitWorld(&object, &host.world, host.Client()) == HT_Ok, "HTInitWorld failed");
  const HTCB callbacks = host.Callbacks();
  Check(HTSetHTCB(host.world, &callbacks, host.Client()) == HT_Ok, "HTSetHTCB failed");
  Configure(host);
  Check(HTStartJob(host.world, host.Client()) == HT_Ok, "HTStartJob failed");
  Check(HTStartPage(host.world, host.Client()) == HT_Ok, "HTStartPage failed");

  DWORD output_rows = 0;
  for (size_t command = 0; command < kMaxScriptCommands && !in.AtEnd(); ++command) {
    const BYTE code = in.U8();
    const BYTE argument = static_cast<BYTE>(code >> 2);
    switch (code & 3) {
      case Band: {
        DWORD fetches = argument % 4;
        const DWORD per_fetch = RowsPerFetch(host.world);
        if (output_rows + fetches * per_fetch > kMaxOutputRows)
          fetches = output_rows + per_fetch > kMaxOutputRows ? 0 : (kMaxOutputRows - output_rows) / per_fetch;
        output_rows += fetches * per_fetch;
        const bool configured = host.world->configured == 1;
        const DWORD calls_before = host.callbacks;
        host.EndBand(HTHalfToneBand(host.world, static_cast<long>(fetches), host.Client()));
        if (!configured) Check(host.callbacks == calls_before, "an unconfigured band called the host");
        break;
      }
      case SkipWhite:
        Check(HTSkipWhiteSpace(host.world, argument, host.Client()) == HT_Ok, "HTSkipWhiteSpace failed");
        break;
      case NewPage:
        Check(HTEndPage(host.world, host.Client()) == HT_Ok, "HTEndPage failed");
        Check(HTStartPage(host.world, host.Client()) == HT_Ok, "HTStartPage failed");
        break;
      default:
        EditConfiguration(host);
        break;
    }
  }

  Check(HTEndPage(host.world, host.Client()) == HT_Ok, "HTEndPage failed");
  Check(HTEndJob(host.world, host.Client()) == HT_Ok, "HTEndJob failed");
  Check(HTDeinitWorld(&object, host.Client()) == HT_Ok, "HTDeinitWorld failed");
  Check(QVResourcesHeld() == 0, "a table stays loaded after the job");
  return 0;
}
