// The 16-bit client route through the stand-in 16-bit driver module: its calls reach the engine
// through the entry channel with 16:16 addresses, and the engine's callbacks reach it through the
// callback channel with tkWorld first; every address it gives back is made flat, every kept 16:16
// value goes back to it, and every fix is released once.
#include <cstring>
#include <functional>

#include "band_host.h"
#include "drvhost16.h"
#include "engine_exports.h"
#include "test_machine.h"
#include "test_tables.h"

namespace {

using kst::outside::DriverModule16;
using kst::outside::Segment;
namespace host = kst::outside;

constexpr DWORD kTkWorld = 0x2468;

class HTRoute16 : public httest::SyntheticTables {
protected:
  void SetUp() override {
    SyntheticTables::SetUp();
    ASSERT_TRUE(ConnectThunkChannels(NULL, DLL_PROCESS_ATTACH));
    fixes_before_ = KstThunkOutstandingFixes();
    unbalanced_before_ = KstThunkUnbalancedUnfixes();
    selectors_before_ = KstThunkSelectorsInUse();
  }
  void TearDown() override {
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_);
    EXPECT_EQ(KstThunkUnbalancedUnfixes(), unbalanced_before_);
    ConnectThunkChannels(NULL, DLL_PROCESS_DETACH);
    SyntheticTables::TearDown();
  }
  DWORD fixes_before_ = 0;
  DWORD unbalanced_before_ = 0;
  DWORD selectors_before_ = 0;
};

// The record and dye array in the 16-bit module's memory, the dye array by its 16:16 address.
struct Config16 {
  Segment memory{sizeof(HalftoneConfig) + 6 * sizeof(DyeDescriptor)};
  explicit Config16(HalftoneConfig config) {
    std::memcpy(memory.Flat(sizeof config), config.dyes, config.dyeCount * sizeof(DyeDescriptor));
    config.dyes = reinterpret_cast<DyeDescriptor*>(memory.Address(sizeof config));
    std::memcpy(memory.Flat(), &config, sizeof config);
  }
  HalftoneConfig* Record() { return memory.As<HalftoneConfig>(); }
};

TEST_F(HTRoute16, AJobThroughTheEntryChannel) {
  DriverModule16 module;
  std::vector<BYTE> saved;
  module.SetHandler([&](DWORD entry, const std::vector<DWORD>& args) -> DWORD {
    if (entry == TKSaveState) {
      saved.assign(static_cast<BYTE*>(MapSL(args[1])), static_cast<BYTE*>(MapSL(args[1])) + args[2]);
    } else if (entry == TKRestoreState) {
      HalftoneWorld copy;
      std::memcpy(&copy, saved.data(), sizeof copy);
      copy.rowCounter = 77;
      std::memcpy(MapSL(args[1]), &copy, args[2]);
    }
    return 0;
  });
  Segment out(8);
  ASSERT_EQ(module.CallEngine(host::EntryInitWorld, {out.Address(0), out.Address(4), 9}), 0u);
  const DWORD world_value = *out.As<DWORD>(4);
  HalftoneWorld* world = reinterpret_cast<HalftoneWorld*>(world_value);
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(module.CallEngine(host::EntrySaveTKWorld, {kTkWorld, world_value}), 0u);
  EXPECT_EQ(+world->tkWorld, kTkWorld);
  ASSERT_EQ(module.CallEngine(host::EntrySetHTCB, {world_value, 0, 9}), 0u);

  std::vector<DyeDescriptor> dyes = httest::FourDyes(600, 600, 300, 300);
  Config16 config(httest::MakeConfig(dyes, 12, 1, 0));
  Segment bytes(4);
  ASSERT_EQ(module.CallEngine(host::EntryMemoryReq, {bytes.Address(), +config.memory.Address(), 9}), 0u);
  EXPECT_EQ(*bytes.As<DWORD>(), 5000u + 16389 + 1536 + 6005 + 6012);  // product 12 counted as given
  ASSERT_EQ(module.CallEngine(host::EntrySetConfiguration, {world_value, +config.memory.Address(), 9}), 0u);
  EXPECT_EQ(+world->configured, 1u);
  EXPECT_EQ(+world->kXFactor, 2);
  EXPECT_EQ(+config.Record()->product, 12u);  // the engine works on a flat copy

  ASSERT_EQ(module.CallEngine(host::EntryStartJob, {world_value, 9}), 0u);
  ASSERT_EQ(module.CallEngine(host::EntryStartPage, {world_value, 9}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntrySaveState, {world_value, 9}), 0u);
  ASSERT_EQ(module.Calls().size(), 1u);
  const host::CallbackCall& save = module.Calls()[0];
  EXPECT_EQ(save.entry, TKSaveState);
  ASSERT_EQ(save.arguments.size(), 4u);
  EXPECT_EQ(save.arguments[0], kTkWorld);        // tkWorld first
  EXPECT_EQ(MapSL(save.arguments[1]), nullptr);  // the world's 16:16 address lived for the call only
  EXPECT_EQ(save.arguments[2], 2551u);
  EXPECT_EQ(save.arguments[3], 9u);
  EXPECT_EQ(saved.size(), 2551u);
  EXPECT_EQ(module.CallEngine(host::EntryRestoreState, {world_value, 9}), 0u);
  EXPECT_EQ(+world->rowCounter, 77u);
  EXPECT_EQ(module.CallEngine(host::EntrySkipWhiteSpace, {world_value, 3, 9}), 0u);
  EXPECT_EQ(+world->rowCounter, 80u);
  EXPECT_EQ(module.CallEngine(host::EntryHalfToneBand, {world_value, 0, 9}), 0u);  // no rows to fetch here
  EXPECT_EQ(module.CallEngine(host::EntryFlushRasters, {world_value, 9}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntryEndPage, {world_value, 9}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntryEndJob, {world_value, 9}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntryDeinitWorld, {out.Address(0), 9}), 0u);
  EXPECT_EQ(module.CallEngine(15, {}), 0xFFFFFFFFu);           // no such entry
  EXPECT_EQ(KstThunkSelectorsInUse(), selectors_before_ + 3);  // the module's own three segments
  EXPECT_EQ(QVResourcesHeld(), 0);
}

// The host side of a band: one input row and an output block with four planes in 16-bit memory.
struct BandMemory16 {
  static constexpr WORD kWidth = 1000;
  Segment input{0x10000};
  Segment output{0x400};
  Segment planeData{4 * 0x400};
  WORD inputOffset = 0;
  BandMemory16() { FillBlock(); }
  // The module's calls into the driver are answered from this memory.
  void Serve(DriverModule16& module) {
    module.SetHandler([this](DWORD entry, const std::vector<DWORD>& args) { return Answer(entry, args); });
  }
  // The block as the driver hands it over: every address 16:16.
  void FillBlock() {
    OutputBlock* block = output.As<OutputBlock>();
    block->dyes = reinterpret_cast<DyeDescriptor*>(output.Address(0x40));
    block->planes = reinterpret_cast<PlaneDescriptor*>(output.Address(0x100));
    block->planeCount = 4;
    block->dyeCount = 4;
    block->yResolution = 300;
    PlaneDescriptor* planes = output.As<PlaneDescriptor>(0x100);
    for (WORD plane = 0; plane < 4; ++plane) {
      planes[plane].data = reinterpret_cast<BYTE*>(planeData.Address(static_cast<WORD>(plane * 0x400)));
      planes[plane].width = 125;
    }
  }
  // Answers the engine's callbacks as the driver would.
  DWORD Answer(DWORD entry, const std::vector<DWORD>& args) {
    switch (entry) {
      case TKGetRGB32Rows: {
        auto* row = static_cast<PlaneDescriptor*>(MapSL(args[1]));
        row->data = reinterpret_cast<BYTE*>(input.Address(inputOffset));
        row->width = kWidth;
        row->dirtyStart = 0;
        row->dirtyLength = kWidth;
        row->step = 4;
        return 0;
      }
      case TKGetOutputBlock:
        *static_cast<DWORD*>(MapSL(args[1])) = output.Address();
        return 0;
      case TKDeliverPlanes: {
        // The block comes back as the driver gave it: every address 16:16 again.
        const OutputBlock* block = static_cast<const OutputBlock*>(MapSL(args[1]));
        deliveredAsGiven = args[1] == output.Address() &&
                           reinterpret_cast<DWORD>(block->planes) == output.Address(0x100) &&
                           reinterpret_cast<DWORD>(output.As<PlaneDescriptor>(0x100)[3].data) ==
                               planeData.Address(3 * 0x400);
        ++deliveries;
        return 0;
      }
      case TKQueryUnlock:
        return 0xFFFF;  // a 16-bit -1
      case TKGetPaletteEntry:
        return 0x00102030 + args[1];
      default:
        return 0;
    }
  }
  bool deliveredAsGiven = false;
  int deliveries = 0;
};

// A configured 16-bit world, made through the engine directly.
struct World16 {
  httest::ScopedWorld world;
  std::vector<DyeDescriptor> dyes = httest::FourDyes(300, 300, 300, 300);
  World16() {
    HalftoneConfig config = httest::MakeConfig(dyes, 7, 1, 0);
    EXPECT_EQ(HTSetConfiguration(world.get(), &config, 0), 0);
    EXPECT_EQ(_TKSaveTKWorld(kTkWorld, world.get()), 0);
  }
};

TEST_F(HTRoute16, InputRowsOutputBlocksAndTheirFixes) {
  DriverModule16 module;
  BandMemory16 memory;
  memory.Serve(module);
  World16 setup;
  HalftoneWorld* world = setup.world.get();
  const DWORD fixes = KstThunkOutstandingFixes();

  PlaneDescriptor row{};
  ASSERT_EQ(CallGetInputRows(world, &row, 5), 0);
  EXPECT_EQ(+row.data, +memory.input.Flat());
  EXPECT_EQ(+world->inputRows16[1], +memory.input.Address());
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes + 1);
  ASSERT_EQ(module.Calls().back().arguments[0], kTkWorld);

  // One input row gives two output rows: the planes' fixes go after each delivery.
  for (int output_row = 0; output_row < 2; ++output_row) {
    OutputBlock* block = nullptr;
    ASSERT_EQ(CallGetOutputBlock(world, &block, 5), 0);
    ASSERT_EQ(block, +memory.output.As<OutputBlock>());
    EXPECT_EQ(+block->planes, +memory.output.As<PlaneDescriptor>(0x100));
    EXPECT_EQ(+block->dyes, +memory.output.As<DyeDescriptor>(0x40));
    EXPECT_EQ(+block->planes[2].data, +memory.planeData.Flat(2 * 0x400));
    EXPECT_EQ(+world->planeData16[2], +memory.planeData.Address(2 * 0x400));
    EXPECT_EQ(+world->outputBlock16, +memory.output.Address());
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes + 5);
    ASSERT_EQ(CallDeliverPlanes(world, block, 5), 0);
    EXPECT_TRUE(+memory.deliveredAsGiven) << "row " << output_row;
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes + 1) << "row " << output_row;
  }
  // The next fetch replaces the row; its fix goes with the next delivery, once.
  ASSERT_EQ(CallGetInputRows(world, &row, 5), 0);
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes + 2);
  OutputBlock* block = nullptr;
  ASSERT_EQ(CallGetOutputBlock(world, &block, 5), 0);
  ASSERT_EQ(CallDeliverPlanes(world, block, 5), 0);
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes + 1);
  EXPECT_EQ(+memory.deliveries, 3);

  EXPECT_EQ(CallQueryUnlock(world, 5), -1);  // widened with its sign
  EXPECT_EQ(CallGetPaletteEntry(world, 7, 5), 0x00102037u);
  ReleaseRouteFixes(world);
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes);
}

// An input row is fixed for its bytes (width x 4 for 32-bit pixels), not for its pixels: a row
// whose pixels fit the segment but whose bytes do not is refused.
TEST_F(HTRoute16, InputRowsAreFixedForTheirByteLength) {
  DriverModule16 module;
  BandMemory16 memory;
  memory.inputOffset = static_cast<WORD>(0x10000 - 2 * BandMemory16::kWidth);
  memory.Serve(module);
  World16 setup;
  PlaneDescriptor row{};
  EXPECT_EQ(CallGetInputRows(setup.world.get(), &row, 5), -1400);
  memory.inputOffset = static_cast<WORD>(0x10000 - 4 * BandMemory16::kWidth);
  EXPECT_EQ(CallGetInputRows(setup.world.get(), &row, 5), 0);
  ReleaseRouteFixes(setup.world.get());
}

// A plane address that cannot be converted ends with -1400 after the block is put back as the
// driver gave it, and the planes fixed so far are released.
TEST_F(HTRoute16, FailedConversionPutsTheBlockBack) {
  DriverModule16 module;
  BandMemory16 memory;
  PlaneDescriptor* planes = memory.output.As<PlaneDescriptor>(0x100);
  planes[2].data = reinterpret_cast<BYTE*>(0xFFF70000UL);  // a selector nobody mapped
  memory.Serve(module);
  World16 setup;
  const DWORD fixes = KstThunkOutstandingFixes();
  OutputBlock* block = nullptr;
  EXPECT_EQ(CallGetOutputBlock(setup.world.get(), &block, 5), -1400);
  EXPECT_EQ(reinterpret_cast<DWORD>(+memory.output.As<OutputBlock>()->planes), +memory.output.Address(0x100));
  EXPECT_EQ(reinterpret_cast<DWORD>(+memory.output.As<OutputBlock>()->dyes), +memory.output.Address(0x40));
  EXPECT_EQ(reinterpret_cast<DWORD>(planes[0].data), +memory.planeData.Address(0));
  EXPECT_EQ(reinterpret_cast<DWORD>(planes[1].data), +memory.planeData.Address(0x400));
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes);
  ReleaseRouteFixes(setup.world.get());
  EXPECT_EQ(KstThunkUnbalancedUnfixes(), unbalanced_before_);
}

// A block that is not delivered goes back as the driver gave it; a block fetched while an earlier
// one was never delivered or given back (a band ended by an exception) releases the earlier fixes.
TEST_F(HTRoute16, BlocksThatAreNotDeliveredReleaseTheirFixes) {
  DriverModule16 module;
  BandMemory16 memory;
  memory.Serve(module);
  World16 setup;
  HalftoneWorld* world = setup.world.get();
  const DWORD fixes = KstThunkOutstandingFixes();
  OutputBlock* block = nullptr;
  ASSERT_EQ(CallGetOutputBlock(world, &block, 5), 0);
  ASSERT_EQ(KstThunkOutstandingFixes(), fixes + 4);
  AbandonOutputBlock(world, block);
  EXPECT_EQ(reinterpret_cast<DWORD>(+memory.output.As<OutputBlock>()->planes), +memory.output.Address(0x100));
  EXPECT_EQ(reinterpret_cast<DWORD>(+memory.output.As<OutputBlock>()->dyes), +memory.output.Address(0x40));
  EXPECT_EQ(reinterpret_cast<DWORD>(memory.output.As<PlaneDescriptor>(0x100)[3].data),
            +memory.planeData.Address(3 * 0x400));
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes);
  EXPECT_EQ(+world->planeCount16, 0);

  ASSERT_EQ(CallGetOutputBlock(world, &block, 5), 0);
  memory.FillBlock();  // the driver's next block, the first never given back
  ASSERT_EQ(CallGetOutputBlock(world, &block, 5), 0);
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes + 4);
  ASSERT_EQ(CallDeliverPlanes(world, block, 5), 0);
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes);
}

// Without tkWorld the host's own callbacks are called, nothing is converted or fixed.
TEST_F(HTRoute16, ThirtyTwoBitHostsUseTheirCallbacks) {
  httest::ScopedWorld world;
  HTCB callbacks{};
  callbacks.QueryUnlock = [](HTClient client) -> long { return static_cast<long>(client) + 1; };
  callbacks.GetPaletteEntry = [](WORD index, HTClient) -> DWORD { return index * 2u; };
  ASSERT_EQ(HTSetHTCB(world.get(), &callbacks, 0), 0);
  const DWORD fixes = KstThunkOutstandingFixes();
  EXPECT_EQ(CallQueryUnlock(world.get(), 4), 5);
  EXPECT_EQ(CallGetPaletteEntry(world.get(), 21, 0), 42u);
  OutputBlock* block = nullptr;
  EXPECT_EQ(CallGetOutputBlock(world.get(), &block, 0), -1400);  // no such callback
  EXPECT_EQ(KstThunkOutstandingFixes(), fixes);
}

// --- Whole jobs through the deliverable -----------------------------------------------------------

// The deliverable as a host loads it: its load entry connects both channels, its tables are the
// shipped ones, and its engine is reached by its exports (32-bit host) or by the entry channel.
class HTRoute16Library : public ::testing::Test {
protected:
  void SetUp() override {
    fixes_before_ = KstThunkOutstandingFixes();
    unbalanced_before_ = KstThunkUnbalancedUnfixes();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_);
    EXPECT_EQ(KstThunkUnbalancedUnfixes(), unbalanced_before_);
  }
  bool Load() {
    module_ = LoadLibraryA("KSTIMG02.DLL");
    return module_ != nullptr && engine_.Bind(module_);
  }

  kst::test::FreshMachine machine_;
  HMODULE module_ = nullptr;
  DWORD fixes_before_ = 0;
  DWORD unbalanced_before_ = 0;
  httest::EngineExports engine_;
};

// One delivered block: every plane's span and bytes.
uint64_t HashBlock(const std::vector<PlaneDescriptor>& planes, const std::vector<std::vector<BYTE>>& bytes) {
  uint64_t hash = 14695981039346656037ULL;
  auto add = [&hash](DWORD value) {
    hash ^= value;
    hash *= 1099511628211ULL;
  };
  for (size_t plane = 0; plane < planes.size(); ++plane) {
    add(planes[plane].width);
    add(planes[plane].dirtyStart);
    add(planes[plane].dirtyLength);
    for (BYTE byte : bytes[plane]) add(byte);
  }
  return hash;
}

// An image with ink in every channel, white rows and white margins, in the host's input format.
void FillImage(httest::BandHost& host, DWORD format, WORD width, int rows) {
  host.format = format;
  host.width = width;
  // Red, green and blue in bytes 1 to 3; index 255 is white.
  for (DWORD entry = 0; entry < 255; ++entry)
    host.palette[entry] = ((entry * 37) & 0xFF) << 8 | ((entry * 91) & 0xFF) << 16 | ((255 - entry) << 24);
  host.palette[255] = 0xFFFFFF00;
  for (int y = 0; y < rows; ++y) {
    std::vector<BYTE> pixels(4u * width), index(width), planes[3];
    for (auto& plane : planes) plane.assign(width, 0);
    for (WORD x = 0; x < width; ++x) {
      const bool white = y % 5 == 3 || (y % 3 == 1 && x < 16);
      const BYTE rgb[3] = {static_cast<BYTE>(white ? 255 : (x * 7 + y * 29) & 0xFF),
                           static_cast<BYTE>(white ? 255 : (x * 3) ^ (y * 50)),
                           static_cast<BYTE>(white ? 255 : (x < 24 ? 20 : 250 - x * 3))};
      for (int channel = 0; channel < 3; ++channel) {
        pixels[4u * x + 1 + channel] = rgb[channel];
        planes[channel][x] = rgb[channel];
      }
      index[x] = static_cast<BYTE>(white ? 255 : rgb[0] ^ rgb[2]);
    }
    if (format == 0) {
      for (auto& plane : planes) host.planeRows.push_back(plane);
    } else {
      host.rows.push_back(format == 1 ? pixels : index);
    }
  }
}

// The driver's side of the 16-bit route over a BandHost: the rows and blocks the BandHost makes,
// copied into 16-bit memory and handed to the engine by their 16:16 addresses.
class Host16 {
public:
  explicit Host16(httest::BandHost& source) : source_(source) {
    module_.SetHandler([this](DWORD entry, const std::vector<DWORD>& args) { return Answer(entry, args); });
  }
  DWORD Call(DWORD entry, const std::vector<DWORD>& arguments) {
    return module_.CallEngine(entry, arguments);
  }

  // The block holds the 16:16 values the host put in: its arrays and every plane's data.
  bool BlockAsGiven() {
    OutputBlock* block = block_.As<OutputBlock>();
    if (reinterpret_cast<DWORD>(block->dyes) != block_.Address(kDyes) ||
        reinterpret_cast<DWORD>(block->planes) != block_.Address(kPlanes))
      return false;
    for (WORD plane = 0; plane < block->planeCount; ++plane) {
      if (reinterpret_cast<DWORD>(block_.As<PlaneDescriptor>(kPlanes)[plane].data) != PlaneAddress(plane))
        return false;
    }
    return true;
  }

  std::vector<uint64_t> blocks;  // hash of each delivered block
  bool deliveredAsGiven = true;
  std::vector<BYTE> saved;

private:
  static constexpr WORD kDyes = 0x40;
  static constexpr WORD kPlanes = 0x100;
  static constexpr WORD kPlaneBytes = 0x100;
  static constexpr WORD kRowSlot = 0x1000;

  SEGPTR PlaneAddress(WORD plane) const { return planeData_.Address(static_cast<WORD>(plane * kPlaneBytes)); }

  DWORD Answer(DWORD entry, const std::vector<DWORD>& args) {
    switch (entry) {
      case TKGetChunkyRows:
      case TKGetRGB32Rows:
      case TKGetIndex8Rows:
        return GetRows(static_cast<PlaneDescriptor*>(MapSL(args[1])));
      case TKGetOutputBlock:
        return GetBlock(static_cast<DWORD*>(MapSL(args[1])));
      case TKDeliverPlanes:
        return Deliver(args[1]);
      case TKQueryUnlock:
        source_.calls += 'q';
        return static_cast<DWORD>(source_.unlockAnswer) & 0xFFFF;
      case TKGetPaletteEntry:
        source_.calls += 'p';
        return source_.palette[args[1] & 0xFF];
      case TKSaveState:
        saved.assign(static_cast<BYTE*>(MapSL(args[1])), static_cast<BYTE*>(MapSL(args[1])) + args[2]);
        return 0;
      case TKRestoreState:
        if (saved.size() != args[2]) return static_cast<DWORD>(-1);
        std::memcpy(MapSL(args[1]), saved.data(), saved.size());
        return 0;
      default:
        return static_cast<DWORD>(-1);
    }
  }

  // The source's rows, each fetch in its own slot, so the previous fetch stays unchanged.
  DWORD GetRows(PlaneDescriptor* rows) {
    PlaneDescriptor flat[3] = {};
    httest::BandHost::GetRows(flat, source_.Client());
    const WORD slot = static_cast<WORD>((fetches_++ % 4) * kRowSlot);
    const int count = source_.format == 0 ? 3 : 1;
    for (int plane = 0; plane < count; ++plane) {
      const WORD at = static_cast<WORD>(slot + plane * (kRowSlot / 4));
      const BYTE* data = flat[plane].data;
      std::memcpy(input_.Flat(at), data, size_t{flat[plane].width} * flat[plane].step);
      rows[plane] = flat[plane];
      rows[plane].data = reinterpret_cast<BYTE*>(input_.Address(at));
    }
    return 0;
  }

  // The source's block with cleared planes, copied into the host's 16-bit memory.
  DWORD GetBlock(DWORD* address) {
    OutputBlock* flat = nullptr;
    const long result = httest::BandHost::GetBlock(&flat, source_.Client());
    if (result < 0) return static_cast<DWORD>(result);
    OutputBlock* block = block_.As<OutputBlock>();
    *block = *flat;
    std::memcpy(block_.Flat(kDyes), flat->dyes, flat->dyeCount * sizeof(DyeDescriptor));
    block->dyes = reinterpret_cast<DyeDescriptor*>(block_.Address(kDyes));
    block->planes = reinterpret_cast<PlaneDescriptor*>(block_.Address(kPlanes));
    std::memset(planeData_.Flat(), 0, 16 * kPlaneBytes);
    for (WORD plane = 0; plane < flat->planeCount && plane < 16; ++plane) {
      PlaneDescriptor& descriptor = block_.As<PlaneDescriptor>(kPlanes)[plane];
      descriptor = flat->planes[plane];
      descriptor.data = reinterpret_cast<BYTE*>(PlaneAddress(plane));
    }
    *address = block_.Address();
    return 0;
  }

  DWORD Deliver(SEGPTR address) {
    deliveredAsGiven = deliveredAsGiven && address == block_.Address() && BlockAsGiven();
    source_.calls += 'd';
    std::vector<PlaneDescriptor> planes;
    std::vector<std::vector<BYTE>> bytes;
    // The block's addresses are 16:16 again: read through the host's own view of its memory.
    for (WORD plane = 0; plane < block_.As<OutputBlock>()->planeCount; ++plane) {
      const PlaneDescriptor descriptor = block_.As<PlaneDescriptor>(kPlanes)[plane];
      planes.push_back(descriptor);
      const BYTE* data = static_cast<const BYTE*>(MapSL(reinterpret_cast<DWORD>(descriptor.data)));
      bytes.emplace_back(data, data + descriptor.width);
    }
    blocks.push_back(HashBlock(planes, bytes));
    return 0;
  }

  httest::BandHost& source_;
  DriverModule16 module_;
  Segment input_{0x10000};
  Segment block_{0x200};
  Segment planeData_{16 * kPlaneBytes};
  DWORD fetches_ = 0;
};

struct JobResult {
  long configured = 1;
  std::vector<long> bands;
};

constexpr int kBands = 4;
constexpr long kFetchesPerBand = 5;
constexpr HTClient kClient16 = 9;

// Configures a fresh world through the entry channel and runs kBands bands in one page;
// between_bands (band index, world address) runs before each band.
JobResult Job16(Host16& host, const HalftoneConfig& record,
                const std::function<void(int, DWORD)>& between_bands = {}) {
  JobResult job;
  Config16 config(record);
  Segment out(8);
  EXPECT_EQ(host.Call(host::EntryInitWorld, {out.Address(0), out.Address(4), kClient16}), 0u);
  const DWORD world = *out.As<DWORD>(4);
  EXPECT_EQ(host.Call(host::EntrySaveTKWorld, {kTkWorld, world}), 0u);
  EXPECT_EQ(host.Call(host::EntrySetHTCB, {world, 0, kClient16}), 0u);
  job.configured =
      static_cast<long>(host.Call(host::EntrySetConfiguration, {world, +config.memory.Address(), kClient16}));
  if (job.configured == 0) {
    EXPECT_EQ(host.Call(host::EntryStartJob, {world, kClient16}), 0u);
    EXPECT_EQ(host.Call(host::EntryStartPage, {world, kClient16}), 0u);
    for (int band = 0; band < kBands; ++band) {
      if (between_bands) between_bands(band, world);
      job.bands.push_back(static_cast<long>(
          host.Call(host::EntryHalfToneBand, {world, static_cast<DWORD>(kFetchesPerBand), kClient16})));
    }
    EXPECT_EQ(host.Call(host::EntryEndPage, {world, kClient16}), 0u);
    EXPECT_EQ(host.Call(host::EntryEndJob, {world, kClient16}), 0u);
  }
  EXPECT_EQ(host.Call(host::EntryDeinitWorld, {out.Address(0), kClient16}), 0u);
  return job;
}

struct RouteCase {
  DWORD product;
  LONG quality;
  DWORD format;
};

// Every product and quality, the three input formats, a tall black on the four-dye products:
// the 16-bit route delivers, block for block, the planes a 32-bit host gets.
TEST_F(HTRoute16Library, PlanesEqualTheThirtyTwoBitRoutes) {
  ASSERT_TRUE(Load()) << "error " << GetLastError();
  std::vector<RouteCase> cases;
  for (DWORD product : {6u, 7u, 10u, 12u}) {
    for (LONG quality = 0; quality < 3; ++quality) {
      for (DWORD format : {1u, 0u, 3u}) cases.push_back({product, quality, format});
    }
  }
  constexpr WORD kWidth = 64;
  for (size_t index = 0; index < cases.size(); ++index) {
    const RouteCase& test = cases[index];
    SCOPED_TRACE("case " + std::to_string(index) + ": product " + std::to_string(test.product) +
                 ", quality " + std::to_string(test.quality) + ", format " + std::to_string(test.format));
    httest::BandHost host32, source16;
    for (httest::BandHost* host : {&host32, &source16}) {
      host->dyes =
          test.product == 12 ? httest::SixDyes(300, 300, 300, 300) : httest::FourDyes(600, 600, 300, 300);
      host->unlockAnswer = 1;
      FillImage(*host, test.format, kWidth, kBands * kFetchesPerBand);
    }
    HalftoneConfig config = httest::MakeConfig(host32.dyes, test.product, test.quality, 0);
    config.inputFormat = test.format;
    config.maxInputWidth = kWidth;

    CSMemObject* object = nullptr;
    HalftoneWorld* world = nullptr;
    ASSERT_EQ(engine_.initWorld(&object, &world, 0), 0);
    HTCB callbacks = host32.Callbacks();
    engine_.setCallbacks(world, &callbacks, host32.Client());
    ASSERT_EQ(engine_.configure(world, &config, host32.Client()), 0);
    ASSERT_EQ(engine_.startJob(world, host32.Client()), 0);
    ASSERT_EQ(engine_.startPage(world, host32.Client()), 0);
    for (int band = 0; band < kBands; ++band)
      EXPECT_EQ(engine_.band(world, kFetchesPerBand, host32.Client()), 0);
    engine_.endPage(world, host32.Client());
    EXPECT_EQ(engine_.endJob(world, host32.Client()), 0);
    engine_.deinitWorld(&object, 0);
    std::vector<uint64_t> expected;
    size_t dots = 0;
    for (size_t block = 0; block < host32.delivered.size(); ++block) {
      expected.push_back(HashBlock(host32.deliveredPlanes[block], host32.delivered[block]));
      for (const std::vector<BYTE>& plane : host32.delivered[block])
        for (BYTE byte : plane) dots += static_cast<size_t>(__builtin_popcount(byte));
    }
    EXPECT_GT(dots, 0u);  // the planes compared carry ink

    Host16 host16(source16);
    const JobResult job = Job16(host16, config);
    ASSERT_EQ(job.configured, 0);
    EXPECT_EQ(job.bands, std::vector<long>(kBands, 0));
    EXPECT_TRUE(host16.deliveredAsGiven);
    EXPECT_EQ(host16.blocks, expected);
    EXPECT_EQ(source16.calls, host32.calls);
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_);
  }
}

// A block the engine refuses after converting it goes back to the host as it gave it, and no fix
// outlives the band: the next band runs and the job ends with every fix released once.
TEST_F(HTRoute16Library, RefusedBlocksGoBackAsGiven) {
  ASSERT_TRUE(Load()) << "error " << GetLastError();
  struct Refusal {
    const char* what;
    int band;  // the band whose blocks are refused
    std::function<void(OutputBlock&)> edit;
  };
  const Refusal refusals[] = {
      {"a row resolution the configuration does not produce", 0,
       [](OutputBlock& block) { block.yResolution = 301; }},
      {"planes too narrow for their rows", 1,
       [](OutputBlock& block) {
         for (WORD plane = 0; plane < block.planeCount; ++plane) block.planes[plane].width = 1;
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    httest::BandHost source;
    source.dyes = httest::FourDyes(600, 600, 300, 300);
    FillImage(source, 1, 64, kBands * kFetchesPerBand);
    HalftoneConfig config = httest::MakeConfig(source.dyes, 10, 1, 0);
    config.maxInputWidth = 64;
    Host16 host(source);
    size_t delivered_before = 0;
    const JobResult job = Job16(host, config, [&](int band, DWORD) {
      source.editBlock = band == refusal.band ? refusal.edit : nullptr;
      if (band == refusal.band + 1) {
        EXPECT_TRUE(host.BlockAsGiven());
        EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_);
        delivered_before = host.blocks.size();
      }
    });
    ASSERT_EQ(job.configured, 0);
    ASSERT_EQ(job.bands.size(), static_cast<size_t>(kBands));
    for (int band = 0; band < kBands; ++band)
      EXPECT_EQ(job.bands[band], band == refusal.band ? -1400 : 0) << "band " << band;
    EXPECT_GT(host.blocks.size(), delivered_before);  // the band after the refusal delivers
    EXPECT_TRUE(host.deliveredAsGiven);
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_);
    EXPECT_EQ(KstThunkUnbalancedUnfixes(), unbalanced_before_);
  }
}

// A state saved between bands and restored later carries no fix: each is released once.
TEST_F(HTRoute16Library, SaveAndRestoreBetweenBands) {
  ASSERT_TRUE(Load()) << "error " << GetLastError();
  for (DWORD format : {1u, 0u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    httest::BandHost source;
    source.dyes = httest::FourDyes(300, 300, 300, 300);
    FillImage(source, format, 64, kBands * kFetchesPerBand);
    HalftoneConfig config = httest::MakeConfig(source.dyes, 7, 1, 0);
    config.inputFormat = format;
    config.maxInputWidth = 64;
    Host16 host(source);
    const JobResult job = Job16(host, config, [&](int band, DWORD world) {
      if (band == 1) {
        EXPECT_EQ(host.Call(host::EntrySaveState, {world, kClient16}), 0u);
        ASSERT_EQ(host.saved.size(), 2551u);
        const HalftoneWorld* block = reinterpret_cast<const HalftoneWorld*>(host.saved.data());
        for (int row = 0; row < 6; ++row) EXPECT_EQ(+block->inputRows16[row], 0u) << "row " << row;
        EXPECT_EQ(+block->planeCount16, 0u);
      }
      if (band == 3) {
        EXPECT_EQ(host.Call(host::EntryRestoreState, {world, kClient16}), 0u);
      }
      EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_) << "band " << band;
    });
    EXPECT_EQ(job.bands, std::vector<long>(kBands, 0));
    EXPECT_EQ(KstThunkOutstandingFixes(), fixes_before_);
    EXPECT_EQ(KstThunkUnbalancedUnfixes(), unbalanced_before_);
  }
}

// A refused channel connection makes the load fail with the entry's refusal, leaves neither
// channel connected, and a later load connects both again; the unload disconnects them.
TEST_F(HTRoute16Library, RefusedThunkConnectionThroughTheLoadEntry) {
  DriverModule16 module;
  for (const char* channel : {"th1632_ThunkData16", "th3216_ThunkData16"}) {
    SCOPED_TRACE(channel);
    KstThunkSetRefusal(channel, TRUE);
    SetLastError(0);
    module_ = LoadLibraryA("KSTIMG02.DLL");
    const DWORD error = GetLastError();
    KstThunkSetRefusal(channel, FALSE);
    EXPECT_EQ(module_, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    if (module_ != nullptr) {
      FreeLibrary(module_);
      module_ = nullptr;
    }
    EXPECT_EQ(module.CallEngine(host::EntryFlushRasters, {0, kClient16}), 0xFFFFFFFFu);  // not connected
  }
  ASSERT_TRUE(Load()) << "error " << GetLastError();
  // Both channels work: a call in, and a callback out with tkWorld first.
  Segment out(8);
  ASSERT_EQ(module.CallEngine(host::EntryInitWorld, {out.Address(0), out.Address(4), kClient16}), 0u);
  const DWORD world = *out.As<DWORD>(4);
  EXPECT_EQ(module.CallEngine(host::EntrySaveTKWorld, {kTkWorld, world}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntryStartJob, {world, kClient16}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntryStartPage, {world, kClient16}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntrySaveState, {world, kClient16}), 0u);
  ASSERT_EQ(module.Calls().size(), 1u);
  EXPECT_EQ(module.Calls()[0].entry, TKSaveState);
  EXPECT_EQ(module.Calls()[0].arguments[0], kTkWorld);
  EXPECT_EQ(module.CallEngine(host::EntryEndJob, {world, kClient16}), 0u);
  EXPECT_EQ(module.CallEngine(host::EntryDeinitWorld, {out.Address(0), kClient16}), 0u);
  FreeLibrary(module_);
  module_ = nullptr;
  EXPECT_EQ(module.CallEngine(host::EntryFlushRasters, {0, kClient16}), 0xFFFFFFFFu);
}

}  // namespace
