#include "host.h"

#include "htstatus.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "stopwatch.h"

namespace kstprint {
namespace {

PrintJob* JobOf(HTClient client) {
  return reinterpret_cast<PrintJob*>(static_cast<uintptr_t>(client));
}

unsigned BitPlanes(unsigned levels) {
  return levels > 4 ? 3 : levels > 2 ? 2 : 1;
}

}  // namespace

const char* DyeName(DWORD dye_type) {
  static const char* const kNames[] = {"K", "k", "C", "LC", "M", "LM", "Y", "y"};
  return dye_type < 8 ? kNames[dye_type] : "?";
}

unsigned DyePage::Level(unsigned x, unsigned y) const {
  unsigned level = 0;
  for (size_t b = 0; b < bits.size(); ++b)
    if (bits[b][y * stride + x / 8] & (0x80 >> (x % 8))) level |= 1u << b;
  return level;
}

unsigned long long DyePage::DotsPlaced() const {
  if (bits.empty()) return 0;
  const size_t row_bytes = (width + 7) / 8;
  unsigned long long dots = 0;
  for (unsigned y = 0; y < height; ++y)
    for (size_t x = 0; x < row_bytes; ++x) {
      uint8_t any = 0;
      for (const auto& plane : bits) any |= plane[y * stride + x];
      if (x + 1 == row_bytes && width % 8 != 0) any &= static_cast<uint8_t>(0xFF00 >> (width % 8));
      dots += static_cast<unsigned>(std::popcount(any));
    }
  return dots;
}

double DyePage::Coverage() const {
  if (width == 0 || height == 0 || bits.empty()) return 0;
  if (bits.size() == 1) return double(DotsPlaced()) / (double(width) * height);
  const unsigned top = dye.levels > 1 ? dye.levels - 1u : 1u;
  double ink = 0;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) ink += std::min(Level(x, y), top);
  return ink / top / (double(width) * height);
}

PrintJob::PrintJob(const EngineCalls& engine, const PrintOptions& options, std::vector<std::string>* trace)
    : engine_(engine), options_(options), trace_(trace) {
  callbacks_.QueryUnlock = QueryUnlock;
  callbacks_.GetChunkyRows = GetChunkyRows;
  callbacks_.GetRGB32Rows = GetRGB32Rows;
  callbacks_.GetIndex8Rows = GetIndex8Rows;
  callbacks_.GetOutputBlock = GetOutputBlock;
  callbacks_.DeliverPlanes = DeliverPlanes;
  callbacks_.SaveState = SaveState;
  callbacks_.RestoreState = RestoreState;
  callbacks_.GetPaletteEntry = GetPaletteEntry;

  const auto dye = [](DWORD type, unsigned levels, Resolution resolution) {
    return DyeDescriptor{type, static_cast<WORD>(levels), static_cast<WORD>(resolution.x),
                         static_cast<WORD>(resolution.y), 0};
  };
  // Black first, then cyan, magenta and yellow; the six-dye pen adds its light inks.
  dyes_.push_back(dye(0, options.black_levels, options.black_resolution));
  for (DWORD type : {2u, 4u, 6u})
    dyes_.push_back(dye(type, options.colour_levels, options.colour_resolution));
  if (options.product == 12)
    for (DWORD type : {3u, 5u}) dyes_.push_back(dye(type, options.colour_levels, options.colour_resolution));
}

PrintJob::~PrintJob() {
  // NOTE: Finish makes its engine calls before it words anything, so a message that finds no
  // memory leaves no world behind; the destructor lets no exception out.
  try {
    std::string ignored;
    (void)Finish(ignored);
  } catch (...) {
  }
}

void PrintJob::Trace(const std::string& event) {
  if (trace_ != nullptr) trace_->push_back(event);
}

long PrintJob::Call(const char* name, long status, std::string& error) {
  if (trace_ != nullptr) Trace(std::string(name) + " -> " + std::to_string(status));
  if (status < 0) error = std::string(name) + " answered " + StatusText(status);
  return status;
}

unsigned PrintJob::MaxPictureWidth() const {
  unsigned factor = 1;
  for (const DyeDescriptor& dye : dyes_)
    factor = std::max(factor, dye.xResolution / std::max(1u, options_.input_resolution.x));
  return std::min(0xFFFFu, static_cast<unsigned>(kMaxDyeRowPixels) / factor);
}

long PrintJob::Start(unsigned max_width, std::string& error) {
  const HTClient client = static_cast<HTClient>(reinterpret_cast<uintptr_t>(this));
  // A wider picture would be refused (or, past 16 bits, cut) by the configuration: say why.
  if (max_width > MaxPictureWidth()) {
    unsigned widest = 0;
    for (const DyeDescriptor& dye : dyes_) widest = std::max<unsigned>(widest, dye.xResolution);
    error = "the picture is " + std::to_string(max_width) + " pixels wide; product " +
            std::to_string(options_.product) + " prints its " + std::to_string(widest) + "-dpi dyes from a " +
            std::to_string(options_.input_resolution.x) + "-dpi input at most " +
            std::to_string(MaxPictureWidth()) + " pixels wide (" + std::to_string(kMaxDyeRowPixels) +
            " dots a row)";
    return HT_ErrBadState;
  }
  long status = Call("HTInitWorld", engine_.InitWorld(&world_object_, &world_, client), error);
  if (status < 0) return status;
  if ((status = Call("HTSetHTCB", engine_.SetHTCB(world_, &callbacks_, client), error)) < 0) return status;

  config_.dyes = dyes_.data();
  config_.dyeCount = static_cast<WORD>(dyes_.size());
  config_.inputFormat = static_cast<DWORD>(options_.format);
  config_.xInputResolution = static_cast<WORD>(options_.input_resolution.x);
  config_.yInputResolution = static_cast<WORD>(options_.input_resolution.y);
  config_.maxInputWidth = static_cast<WORD>(max_width);
  config_.setting = options_.setting;
  config_.media = options_.media;
  config_.product = options_.product;
  config_.quality = options_.quality;
  config_.slider = options_.slider;
  config_.grayscale = options_.grayscale ? 1 : 0;
  // The count is only a figure for the summary; the configuration itself gives the verdict.
  std::string ignored;
  memory_bytes_ = 0;
  (void)Call("HTMemoryReq", engine_.MemoryReq(&memory_bytes_, &config_, client), ignored);
  if ((status = Call("HTSetConfiguration", engine_.SetConfiguration(world_, &config_, client), error)) < 0)
    return status;
  rows_per_fetch_ = std::max(1u, options_.colour_resolution.y / std::max(1u, options_.input_resolution.y));
  if ((status = Call("HTStartJob", engine_.StartJob(world_, client), error)) < 0) return status;
  in_job_ = true;
  return 0;
}

long PrintJob::Finish(std::string& error) {
  const HTClient client = static_cast<HTClient>(reinterpret_cast<uintptr_t>(this));
  const bool ended = in_job_, freed = world_object_ != nullptr;
  long end_status = 0, free_status = 0;
  if (ended) {
    in_job_ = false;
    end_status = engine_.EndJob(world_, client);
  }
  if (freed) {
    free_status = engine_.DeinitWorld(&world_object_, client);
    world_object_ = nullptr;
    world_ = nullptr;
  }
  long result = ended ? Call("HTEndJob", end_status, error) : 0;
  if (freed) {
    const long status = Call("HTDeinitWorld", free_status, error);
    if (result == 0) result = status;
  }
  return result;
}

void PrintJob::PrepareInput(const Image& picture) {
  picture_ = &picture;
  input_slot_ = 0;
  const size_t bytes = size_t{picture.width} * (options_.format == InputFormat::Rgb32    ? 4
                                                : options_.format == InputFormat::Planes ? 3
                                                                                         : 1);
  for (std::vector<uint8_t>& slot : input_rows_) slot.assign(bytes, 0);
  if (options_.format == InputFormat::Index8) {
    // A fixed palette: a 6 x 6 x 6 colour cube (entries 0 to 215) and 40 grays (216 to 255).
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r, g, b;
      if (i < 216) {
        r = i / 36 * 51;
        g = i / 6 % 6 * 51;
        b = i % 6 * 51;
      } else {
        r = g = b = (i - 216) * 255 / 39;
      }
      palette_[i] = DWORD{r} << 8 | DWORD{g} << 16 | DWORD{b} << 24;
    }
  }
}

uint8_t* PrintJob::ConvertRow(unsigned row) {
  // Two rows in turn: the engine reads the previous fetch's rows while it converts the next.
  std::vector<uint8_t>& slot = input_rows_[input_slot_];
  input_slot_ ^= 1;
  const unsigned width = picture_->width;
  const uint8_t* from = picture_->Row(row);
  uint8_t* to = slot.data();
  switch (options_.format) {
    case InputFormat::Planes:
      // NOTE: the engine's row cache works only on rows of neighbouring bytes, so the picture's
      // own rows (three bytes a pixel) would make it slower than this copy.
      for (unsigned x = 0; x < width; ++x, from += 3) {
        to[x] = from[0];
        to[width + x] = from[1];
        to[2 * width + x] = from[2];
      }
      break;
    case InputFormat::Rgb32:
      // Red, green and blue in bytes 1, 2 and 3; byte 0 is not read.
      for (unsigned x = 0; x < width; ++x, from += 3, to += 4) {
        to[0] = 0;
        to[1] = from[0];
        to[2] = from[1];
        to[3] = from[2];
      }
      break;
    case InputFormat::Index8:
      for (unsigned x = 0; x < width; ++x, from += 3) {
        const int r = from[0], g = from[1], b = from[2];
        const int cr = (r * 5 + 127) / 255, cg = (g * 5 + 127) / 255, cb = (b * 5 + 127) / 255;
        const int cube_error =
            (r - cr * 51) * (r - cr * 51) + (g - cg * 51) * (g - cg * 51) + (b - cb * 51) * (b - cb * 51);
        const int gray_step = ((r + g + b) * 39 + 382) / 765, gray = gray_step * 255 / 39;
        const int gray_error = (r - gray) * (r - gray) + (g - gray) * (g - gray) + (b - gray) * (b - gray);
        to[x] = static_cast<uint8_t>(gray_error < cube_error ? 216 + gray_step : cr * 36 + cg * 6 + cb);
      }
      break;
  }
  return slot.data();
}

void PrintJob::PreparePage(const Image& picture, PageResult& result) {
  page_width_ = picture.width;
  page_height_ = picture.height;
  result = PageResult{};
  const unsigned in_x = options_.input_resolution.x, in_y = options_.input_resolution.y;
  const unsigned row_y = options_.colour_resolution.y;
  planes_.clear();
  plane_rows_.clear();
  targets_.clear();
  for (unsigned i = 0; i < dyes_.size(); ++i) {
    const DyeDescriptor& dye = dyes_[i];
    DyePage page;
    page.dye = dye;
    page.width = page_width_ * dye.xResolution / in_x;
    page.height = page_height_ * dye.yResolution / in_y;
    // Room for the engine's spans, which are rounded up to whole groups of 8 input pixels.
    page.stride = ((page_width_ + 7) / 8 * 8 * dye.xResolution / in_x + 7) / 8 + 1;
    page.bits.assign(BitPlanes(dye.levels), std::vector<uint8_t>(page.stride * page.height));
    const unsigned rows_of_dye = dye.yResolution > row_y ? 2 : 1;
    for (unsigned bit = 0; bit < page.bits.size(); ++bit) targets_.push_back({i, bit, 0});
    if (rows_of_dye == 2) targets_.push_back({i, 0, 1});
    while (plane_rows_.size() < targets_.size()) {
      plane_rows_.emplace_back(page.stride);
      planes_.push_back(PlaneDescriptor{nullptr, static_cast<WORD>((page.width + 7) / 8), 0, 0, 0});
    }
    result.dyes.push_back(std::move(page));
  }
  for (size_t p = 0; p < planes_.size(); ++p) planes_[p].data = plane_rows_[p].data();
  block_ = OutputBlock{dyes_.data(),
                       planes_.data(),
                       static_cast<WORD>(planes_.size()),
                       static_cast<WORD>(dyes_.size()),
                       0,
                       static_cast<WORD>(row_y)};
  output_rows_ = page_height_ * rows_per_fetch_;
  output_row_ = 0;
  next_row_ = band_end_ = 0;
  block_open_ = false;

  // Summed in integers: exact, and far cheaper than a floating-point sum per pixel. A grayscale
  // job prints every pixel as the gray of its luminance (the engine's weights), so the gray is
  // what each dye is asked for.
  uint64_t c = 0, m = 0, y = 0, k = 0;
  const size_t pixels = size_t{picture.width} * picture.height;
  for (unsigned row = 0; row < picture.height; ++row) {
    uint32_t row_r = 0, row_g = 0, row_b = 0, row_max = 0;  // up to 65535 pixels of 255
    const uint8_t* p = picture.Row(row);
    if (options_.grayscale) {
      for (unsigned x = 0; x < picture.width; ++x, p += 3)
        row_r += (30u * p[0] + 59u * p[1] + 11u * p[2] + 50) / 100;
      row_g = row_b = row_max = row_r;
    } else {
      for (unsigned x = 0; x < picture.width; ++x, p += 3) {
        row_r += p[0];
        row_g += p[1];
        row_b += p[2];
        row_max += std::max({p[0], p[1], p[2]});
      }
    }
    const uint64_t full = uint64_t{255} * picture.width;
    c += full - row_r;
    m += full - row_g;
    y += full - row_b;
    k += full - row_max;
  }
  if (pixels != 0) {
    const double full = 255.0 * double(pixels);
    result.demand_c = double(c) / full;
    result.demand_m = double(m) / full;
    result.demand_y = double(y) / full;
    result.demand_k = double(k) / full;
  }
  PrepareInput(picture);
}

long PrintJob::PrintPage(const Image& picture, PageResult& result, std::string& error) {
  if (world_ == nullptr || !in_job_) {
    error = "the job is not started";
    return HT_ErrBadState;
  }
  double prepare_seconds = 0, page_seconds = 0;
  {
    const StageTimer timer(prepare_seconds);
    PreparePage(picture, result);
  }
  page_ = &result;
  callback_seconds_ = 0;
  long status = 0;
  {
    const StageTimer timer(page_seconds);
    status = RunPage(picture, error);
  }
  page_ = nullptr;
  picture_ = nullptr;
  result.host_seconds = prepare_seconds + callback_seconds_;
  result.engine_seconds = std::max(0.0, page_seconds - callback_seconds_);
  result.seconds = result.host_seconds + result.engine_seconds;
  return status;
}

long PrintJob::RunPage(const Image& picture, std::string& error) {
  const HTClient client = static_cast<HTClient>(reinterpret_cast<uintptr_t>(this));
  long status = Call("HTStartPage", engine_.StartPage(world_, client), error);
  for (unsigned row = 0; status >= 0 && row < page_height_;) {
    const unsigned band = std::min(options_.band_height, page_height_ - row);
    // A band of paper only is skipped, as the driver does with white space.
    bool white = true;
    {
      const StageTimer timer(callback_seconds_);
      const uint8_t* const begin = picture.Row(row);
      white =
          std::all_of(begin, begin + size_t{band} * picture.width * 3, [](uint8_t v) { return v == 255; });
    }
    if (white) {
      status = Call("HTSkipWhiteSpace", engine_.SkipWhiteSpace(world_, long(band) * rows_per_fetch_, client),
                    error);
    } else {
      next_row_ = row;
      band_end_ = row + band;
      status = Call("HTHalfToneBand", engine_.HalfToneBand(world_, long(band), client), error);
    }
    row += band;
    output_row_ = row * rows_per_fetch_;
  }
  if (status >= 0) status = Call("HTEndPage", engine_.EndPage(world_, client), error);
  return status;
}

long PrintJob::NextInputRow(unsigned& row) {
  if (next_row_ >= band_end_) return kHostErrTooManyRows;
  row = next_row_++;
  return 0;
}

long PrintJob::QueryUnlock(HTClient client) {
  PrintJob* job = JobOf(client);
  job->Trace("QueryUnlock");
  return job->options_.unlock_tables ? 1 : 0;
}

long PrintJob::GetChunkyRows(PlaneDescriptor* rows, HTClient client) {
  PrintJob* job = JobOf(client);
  const StageTimer timer(job->callback_seconds_);
  job->Trace("GetChunkyRows");
  unsigned row = 0;
  if (const long status = job->NextInputRow(row); status < 0) return status;
  BYTE* const planes = job->ConvertRow(row);
  const WORD width = static_cast<WORD>(job->page_width_);
  rows[0] = {planes, width, 0, width, 1};
  rows[1] = {planes + width, width, 0, width, 1};
  rows[2] = {planes + 2 * size_t{width}, width, 0, width, 1};
  return 0;
}

long PrintJob::GetRGB32Rows(PlaneDescriptor* rows, HTClient client) {
  PrintJob* job = JobOf(client);
  const StageTimer timer(job->callback_seconds_);
  job->Trace("GetRGB32Rows");
  unsigned row = 0;
  if (const long status = job->NextInputRow(row); status < 0) return status;
  const WORD width = static_cast<WORD>(job->page_width_);
  rows[0] = {job->ConvertRow(row), width, 0, width, 4};
  return 0;
}

long PrintJob::GetIndex8Rows(PlaneDescriptor* rows, HTClient client) {
  PrintJob* job = JobOf(client);
  const StageTimer timer(job->callback_seconds_);
  job->Trace("GetIndex8Rows");
  unsigned row = 0;
  if (const long status = job->NextInputRow(row); status < 0) return status;
  const WORD width = static_cast<WORD>(job->page_width_);
  rows[0] = {job->ConvertRow(row), width, 0, width, 1};
  return 0;
}

long PrintJob::GetOutputBlock(OutputBlock** block, HTClient client) {
  PrintJob* job = JobOf(client);
  const StageTimer timer(job->callback_seconds_);
  job->Trace("GetOutputBlock");
  if (job->block_open_) return kHostErrUnknownBlock;
  if (job->output_row_ >= job->output_rows_) return kHostErrTooManyRows;
  // The engine only sets dots, so every row is handed over cleared.
  for (size_t p = 0; p < job->planes_.size(); ++p) {
    std::fill(job->plane_rows_[p].begin(), job->plane_rows_[p].end(), 0);
    job->planes_[p].data = job->plane_rows_[p].data();
    job->planes_[p].dirtyStart = 0;
    job->planes_[p].dirtyLength = 0;
  }
  job->block_open_ = true;
  *block = &job->block_;
  return 0;
}

long PrintJob::DeliverPlanes(OutputBlock* block, HTClient client) {
  PrintJob* job = JobOf(client);
  const StageTimer timer(job->callback_seconds_);
  job->Trace("DeliverPlanes");
  if (block != &job->block_ || !job->block_open_ || job->page_ == nullptr) return kHostErrUnknownBlock;
  job->block_open_ = false;
  const unsigned row_y = job->options_.colour_resolution.y;
  for (size_t p = 0; p < job->targets_.size(); ++p) {
    const PlaneTarget& target = job->targets_[p];
    DyePage& page = job->page_->dyes[target.dye];
    const unsigned rows_of_dye = page.dye.yResolution > row_y ? 2 : 1;
    const unsigned y = job->output_row_ * rows_of_dye + target.row_offset;
    if (y < page.height)
      std::memcpy(page.bits[target.bit].data() + size_t{y} * page.stride, job->plane_rows_[p].data(),
                  page.stride);
  }
  ++job->output_row_;
  return 0;
}

long PrintJob::SaveState(HalftoneWorld*, DWORD, HTClient client) {
  JobOf(client)->Trace("SaveState");
  return 0;
}

long PrintJob::RestoreState(HalftoneWorld*, DWORD, HTClient client) {
  JobOf(client)->Trace("RestoreState");
  return 0;
}

DWORD PrintJob::GetPaletteEntry(WORD index, HTClient client) {
  PrintJob* job = JobOf(client);
  job->Trace("GetPaletteEntry");
  return job->palette_[index & 0xFF];
}

}  // namespace kstprint
