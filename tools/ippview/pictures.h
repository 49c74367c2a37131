// The viewer's pictures as PNG files: one gray picture per channel and the composite.
#pragma once

#include <string>
#include <vector>

#include "ippfile.h"

namespace ippview {

// Writes stem + "-" + ChannelName + ".png" for each channel and stem + "-composite.png", all of
// them or, on a failure, none. "" when all were written (their paths into written, out), else
// what failed.
std::string WritePictures(const IppFile& file, const std::string& stem, std::vector<std::string>* written);

}  // namespace ippview
