// A recording host for band tests: it hands out input rows, output blocks with cleared planes,
// records every callback in order and keeps a copy of every delivered block.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "htband.h"
#include "test_tables.h"

namespace httest {

class BandHost {
public:
  // Input rows of the configured format: format 1 rows of 4-byte pixels, format 0 three planes of
  // bytes per row, format 3 one byte per pixel.
  std::vector<std::vector<BYTE>> rows;       // format 1 and 3: one row per fetch
  std::vector<std::vector<BYTE>> planeRows;  // format 0: three per fetch
  DWORD format = 1;
  WORD width = 0;
  std::vector<DyeDescriptor> dyes;
  WORD rowResolution = 300;
  WORD inputResolution = 300;
  long unlockAnswer = 0;
  DWORD palette[256] = {};
  std::string calls;  // i input, o block, q query, d deliver, p palette entry
  // Edits before a row or block goes to the engine.
  std::function<void(PlaneDescriptor*)> editInput;
  std::function<void(OutputBlock&)> editBlock;
  std::vector<std::vector<std::vector<BYTE>>> delivered;  // per block, per plane
  std::vector<std::vector<PlaneDescriptor>> deliveredPlanes;
  long failBlockAt = -1;  // answer -7 to this GetOutputBlock (0-based)
  HalftoneWorld* world = nullptr;
  bool tablesUnlockedAtDelivery = true;

  HTCB Callbacks();
  HTClient Client() { return reinterpret_cast<HTClient>(this); }
  // Planes of a dye at the host's row resolution, and the bytes of one plane.
  int PlanesOf(const DyeDescriptor& dye) const;
  WORD PlaneBytes(const DyeDescriptor& dye) const;

  // Callbacks.
  static long QueryUnlock(HTClient client);
  static long GetRows(PlaneDescriptor* rows, HTClient client);
  static long GetBlock(OutputBlock** block, HTClient client);
  static long Deliver(OutputBlock* block, HTClient client);
  static DWORD Palette(WORD index, HTClient client);

private:
  size_t next_ = 0;
  long blocks_ = 0;
  std::vector<std::vector<BYTE>> buffers_;
  std::vector<PlaneDescriptor> planes_;
  std::vector<DyeDescriptor> blockDyes_;
  OutputBlock block_{};
};

// A configured world in a page, with host callbacks; setting Pattern (threshold matrix).
struct MatrixJob {
  ScopedWorld world;
  std::vector<DyeDescriptor> dyes;
  HalftoneConfig config{};
  long configured = -1;
  MatrixJob(BandHost& host, std::vector<DyeDescriptor> dye_set, DWORD product, DWORD format, WORD width,
            WORD input_resolution = 300);
  ~MatrixJob();
};

// An RGB 32 row of width pixels, every pixel (r, g, b).
std::vector<BYTE> Rgb32Row(WORD width, BYTE r, BYTE g, BYTE b);

// The shipped matrix layout: 8 rows of 64 bytes, each the 8 x 8 Bayer entries x 4 + 2 repeated.
std::vector<BYTE> BayerMatrix();
BYTE BayerThreshold(DWORD row, DWORD column);

}  // namespace httest
