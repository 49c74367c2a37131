#include "image.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

bool CheckSize(const std::string& path, unsigned long width, unsigned long height,
               unsigned long long max_pixels, std::string& error) {
  if (width == 0 || height == 0) {
    error =
        path + ": the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  if (width > kMaxWidth || height > kMaxHeight ||
      static_cast<unsigned long long>(width) * height > max_pixels) {
    error = path + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels; at most " + std::to_string(kMaxWidth) + " across, " + std::to_string(kMaxHeight) +
            " down and " + std::to_string(max_pixels) + " in all are printed";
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

// The pixels of a PPM whose magic (P3, or P6 when binary) has been read.
bool ReadPpmBody(FILE* file, const std::string& path, bool binary, unsigned long long max_pixels,
                 Image& image, std::string& error) {
  unsigned long width = 0, height = 0, maxval = 0;
  if (!ReadToken(file, width) || !ReadToken(file, height) || !ReadToken(file, maxval)) {
    error = path + ": the PPM header (width, height, maximum value) is incomplete or not a number";
    return false;
  }
  if (maxval == 0 || maxval > 65535) {
    error = path + ": the PPM maximum value " + std::to_string(maxval) + " is outside 1 to 65535";
    return false;
  }
  if (!CheckSize(path, width, height, max_pixels, error)) return false;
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
      const size_t got = std::fread(row.data(), 1, row.size(), file) / bytes_per_sample;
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
      if (!ReadToken(file, sample)) {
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

struct PngFailure {
  char message[200];
};

void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The part of a read that libpng may jump out of. NOTE: no C++ object of its own lives in this
// frame, so that the jump skips no destructor and clobbers nothing the caller still reads.
bool ReadPngInto(png_structp png, png_infop info, FILE* file, const std::string& path,
                 unsigned long long max_pixels, Image& result, std::vector<png_bytep>& rows,
                 PngFailure& failure, std::string& error) {
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxWidth, kMaxHeight);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (CheckSize(path, width, height, max_pixels, error)) {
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

// The rest of a PNG whose 8 signature bytes have been read.
bool ReadPngBody(FILE* file, const std::string& path, unsigned long long max_pixels, Image& image,
                 std::string& error) {
  PngFailure failure{};
  ReadStructs structs;
  structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  structs.info = structs.png != nullptr ? png_create_info_struct(structs.png) : nullptr;
  if (structs.info == nullptr) {
    error = path + ": out of memory for the PNG reader";
    return false;
  }
  auto result = std::make_unique<Image>();
  std::vector<png_bytep> rows;
  if (!ReadPngInto(structs.png, structs.info, file, path, max_pixels, *result, rows, failure, error)) {
    if (error.empty()) error = path + ": not a readable PNG file (" + failure.message + ")";
    return false;
  }
  image = std::move(*result);
  return true;
}

}  // namespace

bool ReadPicture(const std::string& path, Image& image, std::string& error) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  const int fd =
      standard_input ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = name + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = name + ": is a folder; give a PNG or PPM file";
    return false;
  }
  File file(fdopen(fd, "rb"));
  if (!file) {
    const int failure = errno;
    close(fd);
    error = name + ": cannot open (" + std::strerror(failure) + ")";
    return false;
  }
  return ReadPictureFrom(file.get(), name, image, error);
}

bool ReadPictureFrom(FILE* file, const std::string& name, Image& image, std::string& error,
                     unsigned long long max_pixels) {
  // Told apart by the first bytes, read once: a stream cannot be read again from its start.
  unsigned char magic[8] = {};
  size_t got = std::fread(magic, 1, 2, file);
  if (got == 2 && magic[0] == 'P' && (magic[1] == '3' || magic[1] == '6'))
    return ReadPpmBody(file, name, magic[1] == '6', max_pixels, image, error);
  if (got == 2) got += std::fread(magic + 2, 1, sizeof magic - 2, file);
  if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0)
    return ReadPngBody(file, name, max_pixels, image, error);
  if (got == 0 && std::ferror(file)) {
    error = name + ": cannot read (" + std::strerror(errno) + ")";
    return false;
  }
  error = name + (got == 0 ? ": is empty" : ": neither a PNG nor a PPM (P3 or P6) file");
  return false;
}

bool WriteGrayPng(const std::string& path, unsigned width, unsigned height, int bit_depth,
                  const std::vector<const uint8_t*>& rows, std::string& error) {
  pngfile::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bit_depth = bit_depth == 1 ? 1 : 8;
  const size_t bytes = picture.RowBytes();
  picture.row = [&rows, bit_depth, bytes](uint32_t y, uint8_t* scratch) -> const uint8_t* {
    if (bit_depth != 1) return rows[y];
    // PNG's 1 is white; the planes' 1 is ink.
    for (size_t b = 0; b < bytes; ++b) scratch[b] = static_cast<uint8_t>(~rows[y][b]);
    return scratch;
  };
  return pngfile::WritePngFile(path, picture, error);
}

pngfile::Picture RgbPicture(const Image& image, pngfile::ColourSpace space) {
  pngfile::Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.colour = pngfile::Colour::Rgb;
  picture.space = space;
  picture.row = [&image](uint32_t y, uint8_t*) { return image.Row(y); };
  return picture;
}

bool WriteRgbPng(const std::string& path, const Image& image, std::string& error) {
  return pngfile::WritePngFile(path, RgbPicture(image), error);
}

}  // namespace kstprint
