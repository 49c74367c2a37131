#include "band_host.h"

#include <cstring>

namespace httest {

namespace {
constexpr BYTE kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                               {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                               {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                               {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
}  // namespace

BYTE BayerThreshold(DWORD row, DWORD column) {
  return static_cast<BYTE>(4 * kBayer[row % 8][column % 8] + 2);
}

std::vector<BYTE> BayerMatrix() {
  std::vector<BYTE> matrix(517, 0);
  matrix[0] = 7;
  matrix[1] = 64;
  for (DWORD row = 0; row < 8; ++row)
    for (DWORD column = 0; column < 64; ++column) matrix[5 + row * 64 + column] = BayerThreshold(row, column);
  return matrix;
}

HTCB BandHost::Callbacks() {
  HTCB callbacks{};
  callbacks.QueryUnlock = QueryUnlock;
  callbacks.GetChunkyRows = GetRows;
  callbacks.GetRGB32Rows = GetRows;
  callbacks.GetIndex8Rows = GetRows;
  callbacks.GetOutputBlock = GetBlock;
  callbacks.DeliverPlanes = Deliver;
  callbacks.GetPaletteEntry = Palette;
  return callbacks;
}

int BandHost::PlanesOf(const DyeDescriptor& dye) const {
  int planes = 1;
  if (dye.levels > 2 || rowResolution < dye.yResolution) ++planes;
  if (dye.levels == 8) ++planes;
  return planes;
}

WORD BandHost::PlaneBytes(const DyeDescriptor& dye) const {
  const DWORD pixels = static_cast<DWORD>(width) * (dye.xResolution / inputResolution);
  return static_cast<WORD>((pixels + 7) / 8);
}

long BandHost::QueryUnlock(HTClient client) {
  auto* host = reinterpret_cast<BandHost*>(client);
  host->calls += 'q';
  return host->unlockAnswer;
}

long BandHost::GetRows(PlaneDescriptor* rows, HTClient client) {
  auto* host = reinterpret_cast<BandHost*>(client);
  host->calls += 'i';
  const size_t at = host->next_++;
  if (host->format == 0) {
    for (int plane = 0; plane < 3; ++plane) {
      std::vector<BYTE>& data = host->planeRows[(3 * at + plane) % host->planeRows.size()];
      rows[plane] = {data.data(), host->width, 0, host->width, 1};
    }
  } else {
    std::vector<BYTE>& data = host->rows[at % host->rows.size()];
    rows[0] = {data.data(), host->width, 0, host->width, host->format == 1 ? 4UL : 1UL};
  }
  if (host->editInput) host->editInput(rows);
  return 0;
}

long BandHost::GetBlock(OutputBlock** block, HTClient client) {
  auto* host = reinterpret_cast<BandHost*>(client);
  host->calls += 'o';
  if (host->blocks_++ == host->failBlockAt) return -7;
  host->buffers_.clear();
  host->planes_.clear();
  for (const DyeDescriptor& dye : host->dyes) {
    for (int plane = 0; plane < host->PlanesOf(dye); ++plane) {
      host->buffers_.emplace_back(host->PlaneBytes(dye), 0);
    }
  }
  for (std::vector<BYTE>& buffer : host->buffers_)
    host->planes_.push_back({buffer.data(), static_cast<WORD>(buffer.size()), 0, 0, 0});
  host->blockDyes_ = host->dyes;
  host->block_ = {host->blockDyes_.data(),
                  host->planes_.data(),
                  static_cast<WORD>(host->planes_.size()),
                  static_cast<WORD>(host->blockDyes_.size()),
                  0,
                  host->rowResolution};
  if (host->editBlock) host->editBlock(host->block_);
  *block = &host->block_;
  return 0;
}

long BandHost::Deliver(OutputBlock* block, HTClient client) {
  auto* host = reinterpret_cast<BandHost*>(client);
  host->calls += 'd';
  std::vector<std::vector<BYTE>> copy;
  std::vector<PlaneDescriptor> descriptors;
  for (WORD plane = 0; plane < block->planeCount; ++plane) {
    const PlaneDescriptor& descriptor = block->planes[plane];
    const BYTE* data = descriptor.data;  // packed: read by value
    copy.emplace_back(data, data + descriptor.width);
    descriptors.push_back(descriptor);
  }
  host->delivered.push_back(copy);
  host->deliveredPlanes.push_back(descriptors);
  if (host->world != nullptr && host->world->dyeRows[0].data != nullptr)
    host->tablesUnlockedAtDelivery = false;
  return 0;
}

DWORD BandHost::Palette(WORD index, HTClient client) {
  auto* host = reinterpret_cast<BandHost*>(client);
  host->calls += 'p';
  return host->palette[index];
}

std::vector<BYTE> Rgb32Row(WORD width, BYTE r, BYTE g, BYTE b) {
  std::vector<BYTE> row(4u * width);
  for (WORD x = 0; x < width; ++x) {
    row[4 * x + 1] = r;
    row[4 * x + 2] = g;
    row[4 * x + 3] = b;
  }
  return row;
}

MatrixJob::MatrixJob(BandHost& host, std::vector<DyeDescriptor> dye_set, DWORD product, DWORD format,
                     WORD width, WORD input_resolution)
    : dyes(std::move(dye_set)) {
  host.dyes = dyes;
  // Output rows follow black alone, else cyan.
  if (!dyes.empty()) host.rowResolution = dyes.size() == 1 ? dyes[0].yResolution : dyes[1].yResolution;
  host.format = format;
  host.width = width;
  host.inputResolution = input_resolution;
  host.world = world.get();
  config = MakeConfig(dyes, product, 1, 0);
  config.setting = 2;  // Pattern: the threshold matrix
  config.inputFormat = format;
  config.maxInputWidth = width;
  config.xInputResolution = config.yInputResolution = input_resolution;
  HTCB callbacks = host.Callbacks();
  EXPECT_EQ(HTSetHTCB(world.get(), &callbacks, host.Client()), 0);
  configured = HTSetConfiguration(world.get(), &config, host.Client());
  if (configured == 0) {
    EXPECT_EQ(HTStartJob(world.get(), host.Client()), 0);
    EXPECT_EQ(HTStartPage(world.get(), host.Client()), 0);
  }
}

MatrixJob::~MatrixJob() {
  if (world->pageState == 2) HTEndPage(world.get(), 0);
  if (world->jobState == 2) HTEndJob(world.get(), 0);
}

}  // namespace httest
