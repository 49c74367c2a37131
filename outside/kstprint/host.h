// The printer driver's side of a print job: it makes the engine's world, answers its callbacks,
// hands over cleared output planes and keeps every page's delivered planes per dye.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "image.h"
#include "options.h"

namespace kstprint {

// One dye's printed page: one bit plane per level bit, rows of `stride` bytes at the dye's
// resolution, leftmost dot in bit 7.
struct DyePage {
  DyeDescriptor dye{};
  unsigned width = 0;   // dots
  unsigned height = 0;  // rows
  size_t stride = 0;
  std::vector<std::vector<uint8_t>> bits;  // level bit 0, 1, 2
  // The dot's level, 0 for none.
  unsigned Level(unsigned x, unsigned y) const;
  unsigned long long DotsPlaced() const;  // dots with any ink
  double Coverage() const;                // ink of the page against full ink everywhere, 0 to 1
};

struct PageResult {
  std::vector<DyePage> dyes;
  double seconds = 0;         // the whole page: engine_seconds + host_seconds
  double engine_seconds = 0;  // inside the engine's calls, without the host's callbacks
  double host_seconds = 0;    // the host's: preparing the input rows and answering the callbacks
  // The picture's mean demand of cyan, magenta and yellow (1 - red, green, blue) and of the gray
  // component (their minimum), 0 to 1; for a grayscale job each is the demand of the gray.
  double demand_c = 0, demand_m = 0, demand_y = 0, demand_k = 0;
};

// Short names of the dye types ("K", "C", "LC", ...).
const char* DyeName(DWORD dye_type);

class PrintJob {
public:
  // trace, when given, records every engine call with its result and every callback by name.
  PrintJob(const EngineCalls& engine, const PrintOptions& options, std::vector<std::string>* trace = nullptr);
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // World, callbacks, configuration for rows of up to max_width pixels, job. A failure leaves the
  // status in the result and a message naming the call and the status.
  [[nodiscard]] long Start(unsigned max_width, std::string& error);
  [[nodiscard]] long PrintPage(const Image& picture, PageResult& result, std::string& error);
  // Ends the job and frees the world; the destructor does the same for a job left open.
  [[nodiscard]] long Finish(std::string& error);

  // The widest picture the configuration can print: the engine's dye rows hold kMaxDyeRowPixels
  // dots, and the widest dye takes its factor over the input resolution per pixel.
  unsigned MaxPictureWidth() const;
  const HalftoneConfig& Config() const { return config_; }
  const std::vector<DyeDescriptor>& Dyes() const { return dyes_; }
  // What the engine said the configuration needs (0 when it would not count).
  unsigned long MemoryBytes() const { return memory_bytes_; }

private:
  static long QueryUnlock(HTClient client);
  static long GetChunkyRows(PlaneDescriptor* rows, HTClient client);
  static long GetRGB32Rows(PlaneDescriptor* rows, HTClient client);
  static long GetIndex8Rows(PlaneDescriptor* rows, HTClient client);
  static long GetOutputBlock(OutputBlock** block, HTClient client);
  static long DeliverPlanes(OutputBlock* block, HTClient client);
  static long SaveState(HalftoneWorld* world, DWORD size, HTClient client);
  static long RestoreState(HalftoneWorld* world, DWORD size, HTClient client);
  static DWORD GetPaletteEntry(WORD index, HTClient client);

  long Call(const char* name, long status, std::string& error);
  void Trace(const std::string& event);
  long NextInputRow(unsigned& row);
  void PrepareInput(const Image& picture);
  uint8_t* ConvertRow(unsigned row);  // the picture's row in the input format
  void PreparePage(const Image& picture, PageResult& result);
  long RunPage(const Image& picture, std::string& error);

  const EngineCalls& engine_;
  PrintOptions options_;
  std::vector<std::string>* trace_;
  CSMemObject* world_object_ = nullptr;
  HalftoneWorld* world_ = nullptr;
  bool in_job_ = false;
  HTCB callbacks_{};
  HalftoneConfig config_{};
  std::vector<DyeDescriptor> dyes_;
  unsigned long memory_bytes_ = 0;
  unsigned rows_per_fetch_ = 1;  // output rows per input row
  double callback_seconds_ = 0;  // the page's time in the row and block callbacks

  // The page being printed, and its input rows in the configured format: each fetched row is
  // converted into one of two buffers in turn, so the previous fetch's rows stay as they were.
  unsigned page_width_ = 0, page_height_ = 0;
  const Image* picture_ = nullptr;
  std::vector<uint8_t> input_rows_[2];
  unsigned input_slot_ = 0;
  DWORD palette_[256] = {};
  unsigned next_row_ = 0, band_end_ = 0;

  // The output block handed out for one output row, its planes, and the page they go to.
  OutputBlock block_{};
  std::vector<PlaneDescriptor> planes_;
  std::vector<std::vector<uint8_t>> plane_rows_;
  struct PlaneTarget {
    unsigned dye, bit, row_offset;
  };
  std::vector<PlaneTarget> targets_;  // per plane of the block
  bool block_open_ = false;
  unsigned output_row_ = 0, output_rows_ = 0;
  PageResult* page_ = nullptr;
};

}  // namespace kstprint
