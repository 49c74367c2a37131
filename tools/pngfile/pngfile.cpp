#include "pngfile.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace pngfile {
namespace {

struct Failure {
  char message[200];
  int write_errno;  // what the failing write said; 0 when no write failed
};

void OnError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) {
    static_cast<Failure*>(png_get_error_ptr(png))->write_errno = errno != 0 ? errno : EIO;
    png_error(png, "the file took no more");
  }
}

void OnFlush(png_structp png) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fflush(file) != 0) {
    static_cast<Failure*>(png_get_error_ptr(png))->write_errno = errno != 0 ? errno : EIO;
    png_error(png, "the file took no more");
  }
}

// The part of a write that libpng may jump out of. NOTE: no C++ object of its own lives in this
// frame, so that the jump skips no destructor; a row source that throws leaves through it as
// through any other call.
bool EncodeInto(png_structp png, png_infop info, std::FILE* file, const Picture& picture, uint8_t* scratch) {
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, file, OnWrite, OnFlush);
    if (picture.compression == Compression::Quick) {
      png_set_compression_level(png, 1);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    } else {
      // zlib's own default: level 9 made the planes 2 % smaller and took twice as long to write.
      png_set_compression_level(png, 6);
    }
    png_set_IHDR(png, info, picture.width, picture.height, picture.bit_depth,
                 picture.colour == Colour::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.space == ColourSpace::Srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (uint32_t y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y, scratch));
    png_write_end(png, nullptr);
    ok = true;
  }
  return ok;
}

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, &info); }
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTemporaryEnd[] = ".part";

}  // namespace

size_t Picture::RowBytes() const {
  return bit_depth == 1 ? (size_t{width} + 7) / 8 : size_t{width} * (colour == Colour::Rgb ? 3 : 1);
}

bool WritePng(std::FILE* file, const Picture& picture, std::string& error) {
  if (picture.width == 0 || picture.height == 0 || !picture.row ||
      (picture.bit_depth != 8 && !(picture.bit_depth == 1 && picture.colour == Colour::Gray))) {
    error = "not a picture a PNG file holds (" + std::to_string(picture.width) + " x " +
            std::to_string(picture.height) + ", " + std::to_string(picture.bit_depth) + " bits)";
    return false;
  }
  std::vector<uint8_t> scratch(picture.RowBytes());
  Failure failure{};
  WriteStructs structs;
  structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
  structs.info = structs.png != nullptr ? png_create_info_struct(structs.png) : nullptr;
  if (structs.info == nullptr) {
    error = "out of memory for the PNG writer";
    return false;
  }
  if (EncodeInto(structs.png, structs.info, file, picture, scratch.data())) return true;
  error = failure.write_errno != 0 ? std::strerror(failure.write_errno) : failure.message;
  return false;
}

FileSet::~FileSet() {
  Discard();
}

std::FILE* FileSet::Add(const std::string& path, std::string& error) {
  // A name of this process's own, made unique among its threads and sets by the counter; one left
  // by a killed process with the same number is passed over, never shared.
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string stem = folder + "." + BaseName(path) + "." + std::to_string(getpid()) + "-";
  // NOTE: everything that may run out of memory happens before the file is made, so that a
  // temporary is never left behind unrecorded.
  members_.reserve(members_.size() + 1);
  Member member{path, "", nullptr};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    member.temporary = stem + std::to_string(counter++) + kTemporaryEnd;
    const int fd = open(member.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = path + ": cannot create (" + std::strerror(errno) + ")";
      return nullptr;
    }
    member.file = fdopen(fd, "wb");
    if (member.file == nullptr) {
      const int failure = errno;
      close(fd);
      unlink(member.temporary.c_str());
      error = path + ": cannot create (" + std::strerror(failure) + ")";
      return nullptr;
    }
    members_.push_back(std::move(member));
    return members_.back().file;
  }
  error = path + ": cannot create (no free temporary name beside it)";
  return nullptr;
}

bool FileSet::Commit(std::string& error) {
  // Every stream is closed, and a failure noted, before any message is worded.
  size_t failed = members_.size();
  int failure = 0;
  for (size_t i = 0; i < members_.size(); ++i) {
    Member& member = members_[i];
    const bool written = std::fflush(member.file) == 0 && !std::ferror(member.file);
    const int written_errno = errno;
    const bool closed = std::fclose(member.file) == 0;
    const int closed_errno = errno;
    member.file = nullptr;
    if (failed == members_.size() && !(written && closed)) {
      failed = i;
      failure = written ? closed_errno : written_errno;
    }
  }
  bool refused = failed != members_.size();
  size_t placed = 0;
  for (; !refused && placed < members_.size(); ++placed) {
    if (std::rename(members_[placed].temporary.c_str(), members_[placed].path.c_str()) != 0) {
      failure = errno;
      refused = true;
      break;
    }
  }
  if (!refused) {
    members_.clear();
    return true;
  }
  // The set goes in whole or not at all.
  for (size_t i = 0; i < placed; ++i) unlink(members_[i].path.c_str());
  for (size_t i = placed; i < members_.size(); ++i) unlink(members_[i].temporary.c_str());
  const bool write_failed = failed != members_.size();
  const std::string path = members_[write_failed ? failed : placed].path;
  members_.clear();
  error =
      path + (write_failed ? ": cannot write (" : ": cannot put in place (") + std::strerror(failure) + ")";
  return false;
}

void FileSet::Discard() {
  for (Member& member : members_) {
    if (member.file != nullptr) std::fclose(member.file);
    unlink(member.temporary.c_str());
  }
  members_.clear();
}

std::vector<std::string> FileSet::Paths() const {
  std::vector<std::string> paths;
  for (const Member& member : members_) paths.push_back(member.path);
  return paths;
}

bool WritePngFile(const std::string& path, const Picture& picture, std::string& error) {
  FileSet set;
  std::FILE* file = set.Add(path, error);
  if (file == nullptr) return false;
  if (!WritePng(file, picture, error)) {
    error = path + ": cannot write (" + error + ")";
    return false;
  }
  return set.Commit(error);
}

bool IsTemporaryName(const std::string& name, std::string* final) {
  // "." NAME "." PROCESS "-" NUMBER ".part"
  const size_t end_size = sizeof kTemporaryEnd - 1;
  if (name.size() < 1 + end_size || name[0] != '.' ||
      name.compare(name.size() - end_size, end_size, kTemporaryEnd) != 0)
    return false;
  const std::string rest = name.substr(1, name.size() - 1 - end_size);
  const size_t dot = rest.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string number = rest.substr(dot + 1);
  const size_t dash = number.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == number.size()) return false;
  for (size_t i = 0; i < number.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(number[i]))) return false;
  if (final != nullptr) *final = rest.substr(0, dot);
  return true;
}

}  // namespace pngfile
