// The print preview: the delivered planes laid over white paper as inks, scaled for a screen.
#pragma once

#include <vector>

#include "host.h"
#include "image.h"
#include "resources/print_model.h"

namespace kstprint {

// The page's delivered planes as the print model reads them; they stay the page's, so the page
// must outlive what is made of them.
std::vector<printmodel::DyePlanes> PlanesOf(const PageResult& page);
// The page as it prints, by our own ink model (halftone/resources/print_model.h).
printmodel::PrintModel PrintOf(const PageResult& page);

// width: of the preview in pixels; its height keeps the page's proportions (the page's size in
// inches is that of the first dye).
Image MakePreview(const PageResult& page, unsigned width);

}  // namespace kstprint
