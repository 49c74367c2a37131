// The image-drawing library "msimg32.dll" of the machine: gradients and transparent copies into
// the pictures of device contexts. Built once whole and once without each export
// (KST_MSIMG32_WITHOUT_<name>), so that a machine can be given a library that lacks one.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "gdi/gdi_shared.h"
#include "kstwin/gdi.h"

#define KST_MSIMG32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// One channel between two ends (16-bit colours; the picture keeps the high byte), at step of
// steps.
[[maybe_unused]] int Blend(COLOR16 from, COLOR16 to, int64_t step, int64_t steps) {
  const int64_t value = steps <= 0 ? from : from + (static_cast<int64_t>(to) - from) * step / steps;
  return static_cast<int>(std::clamp<int64_t>(value, 0, 0xFFFF) >> 8);
}

}  // namespace

#ifndef KST_MSIMG32_WITHOUT_GradientFill
// Rectangles only (GRADIENT_FILL_RECT_H, GRADIENT_FILL_RECT_V): each from its upper-left vertex's
// colour to its lower-right vertex's, across (H) or down (V), cut to the picture.
// NOTE: a palette display would dither the colours; the picture keeps the exact ones.
KST_MSIMG32_EXPORT BOOL WINAPI GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertex_count, PVOID mesh,
                                            ULONG mesh_count, ULONG mode) {
  if (!vertices || !mesh || mode > GRADIENT_FILL_TRIANGLE) return Fail(ERROR_INVALID_PARAMETER);
  if (mode == GRADIENT_FILL_TRIANGLE) return Fail(ERROR_NOT_SUPPORTED);
  auto surface = kst::gdi::SurfaceOf(dc);
  if (!surface) return Fail(ERROR_INVALID_HANDLE);
  const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
  for (ULONG r = 0; r < mesh_count; ++r)
    if (rects[r].UpperLeft >= vertex_count || rects[r].LowerRight >= vertex_count)
      return Fail(ERROR_INVALID_PARAMETER);
  struct KeepAfterwards {
    HDC dc;
    ~KeepAfterwards() { kst::gdi::Drawn(dc); }
  } keep{dc};  // once the picture is unlocked
  std::lock_guard guard(surface->lock);
  for (ULONG r = 0; r < mesh_count; ++r) {
    const TRIVERTEX& a = vertices[rects[r].UpperLeft];
    const TRIVERTEX& b = vertices[rects[r].LowerRight];
    const LONG left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const LONG top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    const TRIVERTEX& first = (mode == GRADIENT_FILL_RECT_V ? a.y <= b.y : a.x <= b.x) ? a : b;
    const TRIVERTEX& last = &first == &a ? b : a;
    const int64_t steps = mode == GRADIENT_FILL_RECT_V ? bottom - top : right - left;
    const LONG y_from = std::max<LONG>(top, 0), y_to = std::min<LONG>(bottom, surface->height);
    const LONG x_from = std::max<LONG>(left, 0), x_to = std::min<LONG>(right, surface->width);
    for (LONG y = y_from; y < y_to; ++y)
      for (LONG x = x_from; x < x_to; ++x) {
        const int64_t step = mode == GRADIENT_FILL_RECT_V ? y - top : x - left;
        surface->Put(x, y,
                     RGB(Blend(first.Red, last.Red, step, steps), Blend(first.Green, last.Green, step, steps),
                         Blend(first.Blue, last.Blue, step, steps)));
      }
  }
  return TRUE;
}
#endif

#ifndef KST_MSIMG32_WITHOUT_TransparentBlt
// Copies (and stretches, nearest pixel) the source rectangle to the target one, leaving out the
// pixels of the transparent colour; both are cut to their pictures.
KST_MSIMG32_EXPORT BOOL WINAPI TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source,
                                              int source_x, int source_y, int source_width, int source_height,
                                              UINT transparent) {
  if (width < 0 || height < 0 || source_width <= 0 || source_height <= 0)
    return Fail(ERROR_INVALID_PARAMETER);
  auto target = kst::gdi::SurfaceOf(dc);
  auto from = kst::gdi::SurfaceOf(source);
  if (!target || !from) return Fail(ERROR_INVALID_HANDLE);
  // Only the part that lands on the target is copied: the copy is never bigger than its picture.
  int first_column = 0, end_column = 0, first_row = 0, end_row = 0;
  {
    std::lock_guard guard(target->lock);
    first_column = static_cast<int>(std::clamp<int64_t>(-static_cast<int64_t>(x), 0, width));
    end_column = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(target->width) - x, 0, width));
    first_row = static_cast<int>(std::clamp<int64_t>(-static_cast<int64_t>(y), 0, height));
    end_row = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(target->height) - y, 0, height));
  }
  const int columns = std::max(end_column - first_column, 0);
  const int rows = std::max(end_row - first_row, 0);
  std::vector<COLORREF> copied(static_cast<size_t>(columns) * static_cast<size_t>(rows), CLR_INVALID);
  {
    std::lock_guard guard(from->lock);
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < columns; ++i) {
        const int64_t sx = source_x + static_cast<int64_t>(first_column + i) * source_width / width;
        const int64_t sy = source_y + static_cast<int64_t>(first_row + j) * source_height / height;
        if (sx < 0 || sy < 0 || sx >= from->width || sy >= from->height) continue;
        const COLORREF colour = from->At(static_cast<int>(sx), static_cast<int>(sy));
        if (colour != (transparent & 0xFFFFFF)) copied[static_cast<size_t>(j) * columns + i] = colour;
      }
  }
  {
    std::lock_guard guard(target->lock);
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < columns; ++i) {
        const COLORREF colour = copied[static_cast<size_t>(j) * columns + i];
        const int tx = x + first_column + i, ty = y + first_row + j;
        if (colour != CLR_INVALID && target->Inside(tx, ty)) target->Put(tx, ty, colour);
      }
  }
  kst::gdi::Drawn(dc);
  return TRUE;
}
#endif
