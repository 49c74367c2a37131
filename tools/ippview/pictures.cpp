#include "pictures.h"

#include "pngfile.h"

namespace ippview {

std::string WritePictures(const IppFile& file, const std::string& stem, std::vector<std::string>* written) {
  // The pictures of one file go in place together, or none of them does (a full disk leaves no
  // picture cut short, nor some pictures of this file beside others of an earlier one).
  pngfile::FileSet set;
  std::string error;
  const auto add = [&](const std::string& path, uint32_t width, uint32_t height, pngfile::Colour colour,
                       std::function<void(uint32_t, uint8_t*)> fill) {
    pngfile::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = colour;
    picture.row = [&fill](uint32_t y, uint8_t* scratch) -> const uint8_t* {
      fill(y, scratch);
      return scratch;
    };
    std::FILE* stream = set.Add(path, error);
    if (stream == nullptr) return false;
    if (!pngfile::WritePng(stream, picture, error)) {
      error = path + ": cannot write (" + error + ")";
      return false;
    }
    return true;
  };
  for (size_t c = 0; c < file.channels.size(); ++c) {
    const std::string path = stem + "-" + ChannelName(file, c) + ".png";
    if (!add(path, file.channels[c].pixels, file.ChannelRows(c), pngfile::Colour::Gray,
             [&](uint32_t y, uint8_t* row) { GrayRow(file, c, y, row); }))
      return error;
  }
  if (!add(stem + "-composite.png", file.CompositeWidth(), file.CompositeHeight(), pngfile::Colour::Rgb,
           [&](uint32_t y, uint8_t* row) { CompositeRow(file, y, row); }))
    return error;
  std::vector<std::string> paths = set.Paths();
  if (!set.Commit(error)) return error;
  written->insert(written->end(), paths.begin(), paths.end());
  return "";
}

}  // namespace ippview
