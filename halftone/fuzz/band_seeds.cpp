// Writes the seeds of band_records_fuzz (band_script.h): one valid configuration per product, each
// followed by a short job whose host answers every callback honestly. Run by hand after the layout
// changes: band_records_seeds <folder>.
#include <cstdio>
#include <string>
#include <vector>

#include "band_script.h"
#include "htrecords.h"

namespace {

using namespace htfuzz;

DyeDescriptor Dye(DWORD type, WORD levels, WORD x, WORD y) {
  return DyeDescriptor{type, levels, x, y, 0};
}

struct Seed {
  const char* name;
  DWORD product;
  LONG quality;
  DWORD format;
  WORD inputResolution;
  std::vector<DyeDescriptor> dyes;
  DWORD rowsPerFetch;  // output rows per input row: the row resolution over the input's
};

template <class T>
void Put(std::vector<BYTE>& out, const T& value) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// The callbacks' bytes of one fetch: a row of ink (or white), then per output row an unchanged
// block, no unlock and an accepted delivery.
void PutFetch(std::vector<BYTE>& out, const Seed& seed, BYTE ink) {
  out.push_back(ink != 0 ? RowFill : 0);
  const int planes = seed.format == 0 ? 3 : 1;  // one flags byte for the fetch, one fill byte a plane
  for (int plane = 0; plane < planes && ink != 0; ++plane) out.push_back(static_cast<BYTE>(ink + plane));
  for (DWORD row = 0; row < seed.rowsPerFetch; ++row) {
    out.push_back(0);  // block flags
    out.push_back(0);  // unlock
    out.push_back(0);  // delivery
  }
}

std::vector<BYTE> Script(const Seed& seed) {
  HalftoneConfig config{};
  config.dyes = reinterpret_cast<DyeDescriptor*>(1);  // given
  config.dyeCount = static_cast<WORD>(seed.dyes.size());
  config.inputFormat = seed.format;
  config.xInputResolution = config.yInputResolution = seed.inputResolution;
  config.maxInputWidth = 40;
  config.setting = 0;
  config.media = 0;
  config.product = seed.product;
  config.quality = seed.quality;
  config.slider = 2;
  std::vector<BYTE> out;
  Put(out, config);
  for (const DyeDescriptor& dye : seed.dyes) Put(out, dye);
  out.push_back(7);  // palette seed
  out.push_back(Command(Band, 2));
  PutFetch(out, seed, 0x35);
  PutFetch(out, seed, 0);
  out.push_back(Command(SkipWhite, 3));
  out.push_back(Command(NewPage, 0));
  out.push_back(Command(Band, 1));
  PutFetch(out, seed, 0x9c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: band_records_seeds <folder>\n");
    return 2;
  }
  const std::vector<Seed> seeds = {
      // Error diffusion, four bi-level dyes at the input's resolution.
      {"product7-rgb32.bin",
       7,
       1,
       1,
       300,
       {Dye(0, 2, 300, 300), Dye(2, 2, 300, 300), Dye(4, 2, 300, 300), Dye(6, 2, 300, 300)},
       1},
      // Three planes of bytes, dyes at twice the input's resolution.
      {"product10-chunky.bin",
       10,
       1,
       0,
       300,
       {Dye(0, 2, 600, 600), Dye(2, 2, 600, 600), Dye(4, 2, 600, 600), Dye(6, 2, 600, 600)},
       2},
      // Spaced diffusion with a four-level magenta.
      {"product6-spaced.bin",
       6,
       0,
       1,
       300,
       {Dye(0, 2, 600, 600), Dye(2, 2, 600, 600), Dye(4, 4, 600, 600), Dye(6, 2, 600, 600)},
       2},
      // Six dyes from a palette.
      {"product12-index8.bin",
       12,
       1,
       3,
       300,
       {Dye(0, 2, 300, 300), Dye(2, 2, 300, 300), Dye(3, 2, 300, 300), Dye(4, 2, 300, 300),
        Dye(5, 2, 300, 300), Dye(6, 2, 300, 300)},
       1},
      // Black alone.
      {"product7-black.bin", 7, 1, 1, 300, {Dye(0, 2, 300, 300)}, 1},
  };
  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    const std::vector<BYTE> bytes = Script(seed);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::fprintf(stderr, "band_records_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(file);
  }
  return 0;
}
