// The print preview: the delivered planes as they print by our own ink model (the print model of
// halftone/resources/print_model.h, dot by dot in linear light), filtered and reduced to a
// screen's size and encoded as sRGB.
#pragma once

#include <vector>

#include "host.h"
#include "image.h"
#include "resources/print_model.h"

namespace kstprint {

// The page's delivered planes as the print model reads them; they stay the page's, so the page
// must outlive what is made of them.
std::vector<printmodel::DyePlanes> PlanesOf(const PageResult& page);
// The page as it prints, by our own ink model.
printmodel::PrintModel PrintOf(const PageResult& page);

// The preview's size for an asked width: that width, and the page's proportions (square pixels
// in inches), within a box of width x 2 width pixels: a page more than twice as tall as it is
// wide is 2 width pixels tall and narrower. Each side at least 1.
struct PreviewSize {
  unsigned width = 0, height = 0;
};
PreviewSize PreviewSizeOf(const printmodel::PrintModel& print, unsigned width);

// The preview: the print's linear light filtered by a tent reaching to each side eight of the
// page's coarsest dots, 1/25 inch, and at least a cell, whichever is most, so that no dot pattern
// beats with the cells; then sRGB bytes (the standard transfer curve). Its memory is bounded by its
// own size; an empty page gives an empty image.
Image MakePreview(const printmodel::PrintModel& print, unsigned width);
Image MakePreview(const PageResult& page, unsigned width);

}  // namespace kstprint
