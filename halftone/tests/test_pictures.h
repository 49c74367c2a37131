// Pictures for the band road's pins and benchmarks, made from integers alone so that every build
// gives the same pixels.
#pragma once

#include "image.h"

namespace httest {

// A photograph-like picture: smooth gradients, a shaded skin-toned oval, a noisy third, hard-edged
// blocks and lines, near-white and dark areas, and white runs (a left margin, a band of white rows,
// a right margin).
kstprint::Image PhotoPicture(unsigned width, unsigned height);

}  // namespace httest
