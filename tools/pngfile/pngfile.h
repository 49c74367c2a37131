// PNG files of the tools that show what the halftoning engine printed and what a machine's windows
// painted: the encoding of a picture, and files written under temporary names and put in place
// whole, as a set, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pngfile {

enum class Colour { Gray, Rgb };
// Srgb: the file says, with an sRGB chunk, that its samples are sRGB (what a screen shows).
enum class ColourSpace { Untagged, Srgb };
// Small: zlib's default level and libpng's choice of row filters. Quick: the fastest level and
// one filter, for pictures made to be looked at once (a print preview): about four times quicker
// to write, a file about half as large again.
enum class Compression { Small, Quick };

// A picture to encode. Bit depth 8, or 1 for gray (8 pixels a byte, leftmost in bit 7, 1 white).
// row(y, scratch) answers the bytes of row y (top to bottom): its own, or filled into scratch,
// which holds RowBytes() bytes.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 8;
  Colour colour = Colour::Gray;
  ColourSpace space = ColourSpace::Untagged;
  Compression compression = Compression::Small;
  std::function<const uint8_t*(uint32_t y, uint8_t* scratch)> row;

  size_t RowBytes() const;
};

// Encodes picture into file (in), without time stamps, so that equal pictures give equal bytes.
// False with what failed (the write's own error when the file took no more).
[[nodiscard]] bool WritePng(std::FILE* file, const Picture& picture, std::string& error);

// Files that go in place together. Each is written under a temporary name beside its final name,
// created exclusively, so no other writer (another run into the same folder) can take it; Commit
// renames them all over their final names. A set given up, or destroyed before Commit, removes
// its temporaries and leaves whatever stood under the final names as it was.
class FileSet {
public:
  FileSet() = default;
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // A stream for the file that is to become path (in); null with a message naming path. The
  // streams of one set may be written by different threads, each by one.
  [[nodiscard]] std::FILE* Add(const std::string& path, std::string& error);
  // Closes every stream and renames each temporary over its final name. False with the first
  // failure (a write that failed, a full disk, a rename refused); then no file of the set is in
  // place (those renamed before the failure are removed again) and no temporary is left.
  [[nodiscard]] bool Commit(std::string& error);
  // Closes and removes every temporary not yet in place.
  void Discard();
  // The final names, in the order they were added.
  std::vector<std::string> Paths() const;

private:
  struct Member {
    std::string path, temporary;
    std::FILE* file = nullptr;
  };
  std::vector<Member> members_;
};

// One PNG file written whole or not at all: on failure an earlier file at path stays as it was.
[[nodiscard]] bool WritePngFile(const std::string& path, const Picture& picture, std::string& error);

// Whether name (a name in a folder, without the folder) is a FileSet temporary, one a writer that
// was killed may have left; final (out) is then the name it was to become.
bool IsTemporaryName(const std::string& name, std::string* final = nullptr);

}  // namespace pngfile
