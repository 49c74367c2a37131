#include "image.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kstprint {
namespace {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool CheckSize(const std::string& path, unsigned long width, unsigned long height, std::string& error) {
  if (width == 0 || height == 0) {
    error =
        path + ": the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  if (width > kMaxWidth || height > kMaxHeight ||
      static_cast<unsigned long long>(width) * height > kMaxPixels) {
    error = path + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; at most " + std::to_string(kMaxWidth) + " across, " + std::to_string(kMaxHeight) +
            " down and " + std::to_string(kMaxPixels) + " in all are printed";
    return false;
  }
  return true;
}

// PPM header tokens: numbers separated by white space, '#' comments to the end of the line.
bool ReadToken(FILE* file, unsigned long& value) {
  int c = std::fgetc(file);
  while (c != EOF && (std::isspace(c) || c == '#')) {
    if (c == '#')
      while (c != EOF && c != '\n') c = std::fgetc(file);
    c = std::fgetc(file);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  value = 0;
  while (c != EOF && std::isdigit(c)) {
    if (value > 100000000UL) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    c = std::fgetc(file);
  }
  // The single white-space byte after the last header number belongs to the header.
  if (c != EOF && !std::isspace(c)) std::ungetc(c, file);
  return true;
}

}  // namespace

bool ReadPicture(const std::string& path, Image& image, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file.get());
  file.reset();
  if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) return ReadPng(path, image, error);
  if (got >= 2 && magic[0] == 'P' && (magic[1] == '3' || magic[1] == '6')) return ReadPpm(path, image, error);
  error = path + ": neither a PNG nor a PPM (P3 or P6) file";
  return false;
}

bool ReadPpm(const std::string& path, Image& image, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  char magic[2] = {};
  if (std::fread(magic, 1, 2, file.get()) != 2 || magic[0] != 'P' || (magic[1] != '3' && magic[1] != '6')) {
    error = path + ": not a PPM file (it must begin with P3 or P6)";
    return false;
  }
  const bool binary = magic[1] == '6';
  unsigned long width = 0, height = 0, maxval = 0;
  if (!ReadToken(file.get(), width) || !ReadToken(file.get(), height) || !ReadToken(file.get(), maxval)) {
    error = path + ": the PPM header (width, height, maximum value) is incomplete or not a number";
    return false;
  }
  if (maxval == 0 || maxval > 65535) {
    error = path + ": the PPM maximum value " + std::to_string(maxval) + " is outside 1 to 65535";
    return false;
  }
  if (!CheckSize(path, width, height, error)) return false;
  Image result;
  result.width = static_cast<unsigned>(width);
  result.height = static_cast<unsigned>(height);
  result.rgb.resize(size_t{result.width} * result.height * 3);
  const size_t samples = result.rgb.size();
  // Every sample's byte, worked out once per value.
  std::vector<uint8_t> scale(maxval + 1);
  for (unsigned long sample = 0; sample <= maxval; ++sample)
    scale[sample] = static_cast<uint8_t>((sample * 255 + maxval / 2) / maxval);
  const auto too_large = [&](unsigned long sample) {
    error = path + ": a PPM sample (" + std::to_string(sample) + ") exceeds the maximum value " +
            std::to_string(maxval);
    return false;
  };
  if (binary) {
    // A row at a time: one or two bytes a sample, the high byte first.
    const size_t bytes_per_sample = maxval > 255 ? 2 : 1, row_samples = size_t{result.width} * 3;
    std::vector<uint8_t> row(row_samples * bytes_per_sample);
    for (unsigned y = 0; y < result.height; ++y) {
      const size_t got = std::fread(row.data(), 1, row.size(), file.get()) / bytes_per_sample;
      uint8_t* out = result.Row(y);
      for (size_t i = 0; i < got; ++i) {
        const unsigned long sample =
            bytes_per_sample == 2 ? (unsigned long){row[2 * i]} << 8 | row[2 * i + 1] : row[i];
        if (sample > maxval) return too_large(sample);
        out[i] = scale[sample];
      }
      if (got < row_samples) {
        error = path + ": the PPM pixels end early (row " + std::to_string(y + 1) + " of " +
                std::to_string(height) + ")";
        return false;
      }
    }
  } else {
    for (size_t i = 0; i < samples; ++i) {
      unsigned long sample = 0;
      if (!ReadToken(file.get(), sample)) {
        error = path + ": the PPM pixels end early or hold something other than numbers (row " +
                std::to_string(i / 3 / width + 1) + " of " + std::to_string(height) + ")";
        return false;
      }
      if (sample > maxval) return too_large(sample);
      result.rgb[i] = scale[sample];
    }
  }
  image = std::move(result);
  return true;
}

namespace {

struct PngFailure {
  char message[200];
};

void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

namespace {

// The part of a read that libpng may jump out of. NOTE: no C++ object of its own lives in this
// frame, so that the jump skips no destructor and clobbers nothing the caller still reads.
bool ReadPngInto(png_structp png, png_infop info, FILE* file, const std::string& path, Image& result,
                 std::vector<png_bytep>& rows, PngFailure& failure, std::string& error) {
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_user_limits(png, kMaxWidth, kMaxHeight);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (CheckSize(path, width, height, error)) {
      png_set_strip_16(png);
      png_set_packing(png);
      png_set_palette_to_rgb(png);
      png_set_expand_gray_1_2_4_to_8(png);
      png_set_tRNS_to_alpha(png);
      png_set_gray_to_rgb(png);
      // Transparent pixels show the white paper.
      png_color_16 white{0, 255, 255, 255, 255};
      png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
      png_set_interlace_handling(png);
      png_read_update_info(png, info);
      if (png_get_rowbytes(png, info) != size_t{width} * 3) {
        std::snprintf(failure.message, sizeof failure.message, "unexpected pixel layout after conversion");
      } else {
        result.width = width;
        result.height = height;
        result.rgb.resize(size_t{width} * height * 3);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = result.Row(y);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        ok = true;
      }
    }
  }
  return ok;
}

}  // namespace

bool ReadPng(const std::string& path, Image& image, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  PngFailure failure{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + ": out of memory for the PNG reader";
    return false;
  }
  auto result = std::make_unique<Image>();
  std::vector<png_bytep> rows;
  const bool ok = ReadPngInto(png, info, file.get(), path, *result, rows, failure, error);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (error.empty()) error = path + ": not a readable PNG file (" + failure.message + ")";
    return false;
  }
  image = std::move(*result);
  return true;
}

namespace {

// The part of a write that libpng may jump out of; like ReadPngInto, no C++ object of its own.
bool WritePngFrom(png_structp png, png_infop info, FILE* file, unsigned width, unsigned height, int bit_depth,
                  int colour_type, const std::vector<const uint8_t*>& rows) {
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    // zlib's own default: level 9 made the files 2 % smaller and took twice as long to write.
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, width, height, bit_depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The colour pictures (the preview) are sRGB, and say so.
    if (colour_type == PNG_COLOR_TYPE_RGB) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (const uint8_t* row : rows) png_write_row(png, row);
    png_write_end(png, nullptr);
    ok = true;
  }
  return ok;
}

bool WritePng(const std::string& path, unsigned width, unsigned height, int bit_depth, int colour_type,
              const std::vector<const uint8_t*>& rows, std::string& error) {
  const std::string temporary = path + ".part";
  File file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    error = temporary + ": cannot create (" + std::strerror(errno) + ")";
    return false;
  }
  PngFailure failure{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = png != nullptr && info != nullptr &&
                  WritePngFrom(png, info, file.get(), width, height, bit_depth, colour_type, rows);
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file.release()) == 0;
  if (!ok || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write (" + (ok ? std::string(std::strerror(errno)) : failure.message) + ")";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool WriteGrayPng(const std::string& path, unsigned width, unsigned height, int bit_depth,
                  const std::vector<const uint8_t*>& rows, std::string& error) {
  if (bit_depth != 1) return WritePng(path, width, height, 8, PNG_COLOR_TYPE_GRAY, rows, error);
  // PNG's 1 is white; the planes' 1 is ink.
  const size_t bytes = (width + 7) / 8;
  std::vector<std::vector<uint8_t>> inverted(rows.size(), std::vector<uint8_t>(bytes));
  std::vector<const uint8_t*> pointers;
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t b = 0; b < bytes; ++b) inverted[y][b] = static_cast<uint8_t>(~rows[y][b]);
    pointers.push_back(inverted[y].data());
  }
  return WritePng(path, width, height, 1, PNG_COLOR_TYPE_GRAY, pointers, error);
}

bool WriteRgbPng(const std::string& path, const Image& image, std::string& error) {
  std::vector<const uint8_t*> rows;
  for (unsigned y = 0; y < image.height; ++y) rows.push_back(image.Row(y));
  return WritePng(path, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, rows, error);
}

}  // namespace kstprint
