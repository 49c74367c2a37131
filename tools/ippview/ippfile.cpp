#include "ippfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "htipp.h"
#include "resources/ink_model.h"

namespace ippview {
namespace {

// The records are read as they lie in the file, which holds them little-endian.
static_assert(std::endian::native == std::endian::little);

constexpr size_t kHeaderSize = sizeof(IppHeader);
constexpr size_t kChannelSize = sizeof(ChannelRecord);
constexpr int32_t kMaxChannels = 16;
constexpr int32_t kMaxSide = 1 << 20;  // pixels or rows; far more than 14 inches at 2400 dpi
constexpr int32_t kMaxResolution = 9600;

// The record of type Record at (in) data, which need not be aligned.
template <typename Record>
Record RecordAt(const uint8_t* data) {
  Record record;
  std::memcpy(&record, data, sizeof record);
  return record;
}

std::string Say(const char* format, long long a = 0, long long b = 0, long long c = 0) {
  char text[240];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

uint32_t BitsOf(int32_t levels) {
  uint32_t bits = 1;
  while ((1 << bits) < levels) ++bits;
  return bits;
}

}  // namespace

uint32_t IppFile::Sample(size_t c, uint32_t x, uint32_t row) const {
  const Channel& channel = channels[c];
  const uint32_t group = row / channel.subRows;
  size_t offset = size_t{group} * stride;
  for (size_t earlier = 0; earlier < c; ++earlier)
    offset += size_t{channels[earlier].subRows} * channels[earlier].rowBytes;
  offset += size_t{row % channel.subRows} * channel.rowBytes;
  const uint8_t* data = pixels + offset;
  if (channel.bits == 8) return data[x];
  uint32_t value = 0;
  const uint64_t first_bit = uint64_t{x} * channel.bits;
  for (uint32_t bit = 0; bit < channel.bits; ++bit) {
    const uint64_t at = first_bit + bit;
    value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1u);
  }
  return value;
}

namespace {

// Reads the header and the channel records of the size bytes at data into file, and the size the
// whole file must have into *file_size; "" or what is wrong. The pixels need not be there yet.
std::string ReadLayout(const uint8_t* data, size_t size, IppFile* file, uint64_t* file_size) {
  *file = IppFile{};
  *file_size = 0;
  if (data == nullptr || size < kHeaderSize)
    return Say("too short for the %lld-byte header (%lld bytes)", static_cast<long long>(kHeaderSize),
               static_cast<long long>(size));
  const IppHeader header = RecordAt<IppHeader>(data);
  if (header.magic != kIppMagic)
    return Say("not an IPP image: magic 0x%04llX, expected 0x%04llX", header.magic, kIppMagic);
  const int32_t width = header.width, height = header.height, colour_type = header.colourType;
  const int32_t count = header.channelCount, pixel_offset = header.pixelDataOffset;
  if (header.headerSize != kIppHeaderSize)
    return Say("header size %lld, expected %lld", header.headerSize, kIppHeaderSize);
  if (header.organisation != kIppRowsOfSamples)
    return Say("organisation %lld is not supported (only %lld, rows of samples)", header.organisation,
               kIppRowsOfSamples);
  if (header.extraDataSize != 0 || header.extraDataOffset != 0 || header.integerTableCount != 0 ||
      header.integerTableOffset != 0)
    return "holds extra data or an integer table, which these images never have";
  if (count < 1 || count > kMaxChannels) return Say("%lld channels, expected 1 to %lld", count, kMaxChannels);
  if ((colour_type == kIppColourBlack && count != kIppBlackChannelCount) ||
      (colour_type == kIppColourKCMY && count != kIppKCMYChannelCount))
    return Say("colour type %lld with %lld channels", colour_type, count);
  if (colour_type != kIppColourOther && colour_type != kIppColourBlack && colour_type != kIppColourKCMY)
    return Say("colour type %lld unknown", colour_type);
  if (pixel_offset != IppPixelDataOffset(count))
    return Say("pixel data at %lld, expected %lld", pixel_offset, IppPixelDataOffset(count));
  if (width < 1 || width > kMaxSide) return Say("width %lld out of 1 to %lld", width, kMaxSide);
  if (height < 1 || height > kMaxSide) return Say("height %lld out of 1 to %lld", height, kMaxSide);
  if (size < static_cast<size_t>(pixel_offset))
    return Say("cut short in the channel records (%lld bytes)", static_cast<long long>(size));

  std::vector<Channel> channels(static_cast<size_t>(count));
  int32_t max_x = 0, min_y = 0, max_y = 0;
  for (int32_t c = 0; c < count; ++c) {
    const ChannelRecord record =
        RecordAt<ChannelRecord>(data + kHeaderSize + kChannelSize * static_cast<size_t>(c));
    Channel& channel = channels[static_cast<size_t>(c)];
    channel.levels = record.levels;
    channel.xResolution = record.xResolution;
    channel.yResolution = record.yResolution;
    channel.colorant = record.colorant;
    channel.strength = record.strength;
    if (channel.levels < 2 || channel.levels > 256)
      return Say("channel %lld: %lld levels, expected 2 to 256", c, channel.levels);
    if (channel.xResolution < 1 || channel.xResolution > kMaxResolution || channel.yResolution < 1 ||
        channel.yResolution > kMaxResolution)
      return Say("channel %lld: resolution %lld x %lld out of 1 to 9600", c, channel.xResolution,
                 channel.yResolution);
    if (channel.colorant < kIppColorantBlack || channel.colorant > kIppColorantYellow)
      return Say("channel %lld: colorant %lld unknown", c, channel.colorant);
    if (channel.strength < 0 || channel.strength > 100)
      return Say("channel %lld: strength %lld%% out of 0 to 100", c, channel.strength);
    if (channel.xResolution > max_x) max_x = channel.xResolution;
    if (channel.yResolution > max_y) max_y = channel.yResolution;
    if (min_y == 0 || channel.yResolution < min_y) min_y = channel.yResolution;
  }
  const uint32_t ratio = static_cast<uint32_t>(max_y / min_y);
  const uint32_t row_groups = static_cast<uint32_t>(height) / ratio;
  if (row_groups == 0) return Say("height %lld holds no row group of %lld rows", height, ratio);
  uint64_t stride = 0;
  for (Channel& channel : channels) {
    channel.subRows = static_cast<uint32_t>(channel.yResolution / min_y);
    channel.bits = BitsOf(channel.levels);
    channel.pixels = static_cast<uint32_t>(
        (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(channel.xResolution) + max_x - 1) /
        static_cast<uint32_t>(max_x));
    channel.rowBytes =
        static_cast<uint32_t>(((uint64_t{channel.pixels} * channel.bits + 7) / 8 + 3) & ~uint64_t{3});
    stride += uint64_t{channel.subRows} * channel.rowBytes;
  }
  file->width = width;
  file->height = height;
  file->colourType = colour_type;
  file->channels = std::move(channels);
  file->maxX = static_cast<uint32_t>(max_x);
  file->ratio = ratio;
  file->rowGroups = row_groups;
  file->stride = static_cast<uint32_t>(stride);
  file->pixels = data + pixel_offset;
  *file_size = static_cast<uint64_t>(pixel_offset) + stride * row_groups;
  return "";
}

// What is wrong with a file of size bytes whose layout asks for file_size; "" when they agree.
std::string SizeProblem(const IppFile& file, uint64_t size, uint64_t file_size) {
  const uint64_t offset = IppPixelDataOffset(static_cast<LONG>(file.channels.size()));
  if (size < file_size)
    return Say("cut short: %lld bytes of pixel data, %lld expected", static_cast<long long>(size - offset),
               static_cast<long long>(file_size - offset));
  if (size > file_size)
    return Say("%lld bytes after the last of %lld row groups", static_cast<long long>(size - file_size),
               file.rowGroups);
  return "";
}

// An open file descriptor, closed with its owner.
class Descriptor {
public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

private:
  int descriptor_;
};

// Appends up to count bytes of the descriptor to bytes; false on a read error. Fewer bytes at the
// end of the file.
bool ReadUpTo(int descriptor, size_t count, std::vector<uint8_t>* bytes) {
  const size_t start = bytes->size();
  bytes->resize(start + count);
  size_t got = 0;
  while (got < count) {
    const ssize_t now = read(descriptor, bytes->data() + start + got, count - got);
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return false;
    if (now == 0) break;
    got += static_cast<size_t>(now);
  }
  bytes->resize(start + got);
  return true;
}

}  // namespace

std::string ReadIpp(const uint8_t* data, size_t size, IppFile* file) {
  uint64_t file_size = 0;
  std::string problem = ReadLayout(data, size, file, &file_size);
  if (problem.empty()) problem = SizeProblem(*file, size, file_size);
  if (!problem.empty()) *file = IppFile{};
  return problem;
}

std::string ReadIppFile(const std::string& path, std::vector<uint8_t>* bytes, IppFile* file) {
  *file = IppFile{};
  bytes->clear();
  // Not blocking: a pipe's open would wait for a writer.
  const Descriptor in(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return "cannot be opened";
  struct stat info {};
  if (fstat(in.get(), &info) != 0) return "cannot be read";
  // A folder, a device or a pipe: only regular files hold images (a device may never end).
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // The header and the most channel records there can be, then no more than they ask for and one
  // byte to tell trailing data.
  if (!ReadUpTo(in.get(), static_cast<size_t>(IppPixelDataOffset(kMaxChannels)), bytes))
    return "cannot be read";
  uint64_t file_size = 0;
  const std::string problem = ReadLayout(bytes->data(), bytes->size(), file, &file_size);
  if (!problem.empty()) {
    *file = IppFile{};
    return problem;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // Sizes the layout cannot be held in memory for are refused by the file's own length first.
  if (size != file_size) {
    const std::string size_problem = SizeProblem(*file, size, file_size);
    *file = IppFile{};
    return size_problem;
  }
  if (file_size >= SIZE_MAX) return "too large to be read";
  if (bytes->size() < file_size + 1 &&
      !ReadUpTo(in.get(), static_cast<size_t>(file_size + 1) - bytes->size(), bytes))
    return "cannot be read";
  if (bytes->size() > file_size + 1) bytes->resize(static_cast<size_t>(file_size + 1));
  return ReadIpp(bytes->data(), bytes->size(), file);
}

void GrayRow(const IppFile& file, size_t c, uint32_t row, uint8_t* out) {
  const Channel& channel = file.channels[c];
  const uint32_t top = static_cast<uint32_t>(channel.levels - 1);
  for (uint32_t x = 0; x < channel.pixels; ++x) {
    uint32_t value = file.Sample(c, x, row);
    if (value > top) value = top;
    out[x] = static_cast<uint8_t>(255 - (value * 255 + top / 2) / top);
  }
}

void CompositeRow(const IppFile& file, uint32_t y, uint8_t* rgb) {
  const uint32_t group = y / file.ratio, within = y % file.ratio;
  for (uint32_t x = 0; x < file.CompositeWidth(); ++x) {
    inkmodel::Light light;
    for (size_t c = 0; c < file.channels.size(); ++c) {
      const Channel& channel = file.channels[c];
      uint32_t cx =
          static_cast<uint32_t>(uint64_t{x} * static_cast<uint32_t>(channel.xResolution) / file.maxX);
      if (cx >= channel.pixels) cx = channel.pixels - 1;
      const uint32_t row = group * channel.subRows + within * channel.subRows / file.ratio;
      const uint32_t top = static_cast<uint32_t>(channel.levels - 1);
      uint32_t value = file.Sample(c, cx, row);
      if (value > top) value = top;
      // The full ink of the colorant, thinned by the channel's own strength.
      const double coverage = double(value) / top * channel.strength / 100.0;
      inkmodel::Cover(light, static_cast<unsigned>(2 * (channel.colorant - kIppColorantBlack)), coverage);
    }
    rgb[3 * x] = static_cast<uint8_t>(light.r * 255 + 0.5);
    rgb[3 * x + 1] = static_cast<uint8_t>(light.g * 255 + 0.5);
    rgb[3 * x + 2] = static_cast<uint8_t>(light.b * 255 + 0.5);
  }
}

std::string ChannelName(const IppFile& file, size_t c) {
  static const char* const kInks[] = {"black", "cyan", "magenta", "yellow"};
  const Channel& channel = file.channels[c];
  std::string name = std::to_string(c) + "-" + kInks[channel.colorant - kIppColorantBlack];
  if (channel.strength < 100) name += "-light";
  return name;
}

}  // namespace ippview
