// The built-in test page. Everything is laid out in inches, so the page looks the same at every
// input resolution; no randomness, so every run gives the same pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image.h"
#include "parallel.h"

namespace kstprint {
namespace {

struct Rgb {
  double r, g, b;  // 0 to 1
};

class Canvas {
public:
  Canvas(unsigned x_dpi, unsigned y_dpi) : x_dpi_(x_dpi), y_dpi_(y_dpi) {
    image_.width = static_cast<unsigned>(8.5 * x_dpi);
    image_.height = static_cast<unsigned>(11.0 * y_dpi);
    image_.rgb.assign(size_t{image_.width} * image_.height * 3, 255);
  }
  unsigned X(double inches) const { return std::min(image_.width, static_cast<unsigned>(inches * x_dpi_)); }
  unsigned Y(double inches) const { return std::min(image_.height, static_cast<unsigned>(inches * y_dpi_)); }
  unsigned XDpi() const { return x_dpi_; }
  unsigned YDpi() const { return y_dpi_; }

  void Set(unsigned x, unsigned y, Rgb colour) {
    if (x >= image_.width || y >= image_.height) return;
    uint8_t* p = image_.Row(y) + size_t{x} * 3;
    p[0] = Byte(colour.r);
    p[1] = Byte(colour.g);
    p[2] = Byte(colour.b);
  }
  // A rectangle in inches whose colour depends on the position inside it (u, v from 0 to 1):
  // column(u) is worked out once per column, row(v) once per row, paint(column value, row value)
  // for every pixel.
  template <class Column, class RowValue, class Paint>
  void Fill(double left, double top, double width, double height, Column column, RowValue row, Paint paint) {
    const unsigned x0 = X(left), x1 = X(left + width), y0 = Y(top), y1 = Y(top + height);
    std::vector<decltype(column(0.0))> columns;
    for (unsigned x = x0; x < x1; ++x) columns.push_back(column(U(x, x0, x1)));
    EachRowSideBySide(y0, y1, [&](unsigned y) {
      const auto value = row(U(y, y0, y1));
      for (unsigned x = x0; x < x1; ++x) Set(x, y, paint(columns[x - x0], value));
    });
  }
  // The same for a colour worked out channel by channel, paint(channel of the column, v): a channel
  // of 0 or 1 gives the same byte all along a row, which is worked out once per row.
  template <class Paint>
  void FillByChannel(double left, double top, double width, double height, Rgb (*column)(double),
                     Paint paint) {
    const unsigned x0 = X(left), x1 = X(left + width), y0 = Y(top), y1 = Y(top + height);
    std::vector<Rgb> columns;
    for (unsigned x = x0; x < x1; ++x) columns.push_back(column(U(x, x0, x1)));
    EachRowSideBySide(y0, y1, [&](unsigned y) {
      const double v = U(y, y0, y1);
      const uint8_t none = Byte(paint(0.0, v)), full = Byte(paint(1.0, v));
      const auto channel = [&](double value) {
        return value == 0.0 ? none : value == 1.0 ? full : Byte(paint(value, v));
      };
      uint8_t* p = image_.Row(y) + size_t{x0} * 3;
      for (const Rgb& c : columns) {
        *p++ = channel(c.r);
        *p++ = channel(c.g);
        *p++ = channel(c.b);
      }
    });
  }
  // row(y) for rows y0 to y1 - 1, in pieces side by side: every pixel is its own, and the SSE
  // arithmetic gives the same bytes in any thread.
  template <class Row>
  void EachRowSideBySide(unsigned y0, unsigned y1, Row row) {
    const size_t pieces = Pieces();
    RunSideBySide(pieces, [&](size_t piece) {
      const unsigned begin = static_cast<unsigned>(y0 + size_t{y1 - y0} * piece / pieces);
      const unsigned end = static_cast<unsigned>(y0 + size_t{y1 - y0} * (piece + 1) / pieces);
      for (unsigned y = begin; y < end; ++y) row(y);
    });
  }
  // The same for a colour that changes only across: one row is painted and copied down.
  template <class Paint>
  void FillAcross(double left, double top, double width, double height, Paint paint) {
    const unsigned x0 = X(left), x1 = X(left + width), y0 = Y(top), y1 = Y(top + height);
    if (y0 >= y1) return;
    for (unsigned x = x0; x < x1; ++x) Set(x, y0, paint(U(x, x0, x1)));
    for (unsigned y = y0 + 1; y < y1; ++y)
      std::memcpy(image_.Row(y) + size_t{x0} * 3, image_.Row(y0) + size_t{x0} * 3, size_t{x1 - x0} * 3);
  }
  void Solid(double left, double top, double width, double height, Rgb colour) {
    FillAcross(left, top, width, height, [colour](double) { return colour; });
  }
  Image Take() { return std::move(image_); }

private:
  // Where pixel p of [p0, p1) lies, from 0 to 1.
  static double U(unsigned p, unsigned p0, unsigned p1) {
    return p1 - p0 > 1 ? double(p - p0) / (p1 - p0 - 1) : 0.0;
  }
  // lround of the scaled value, without the library call: the fraction is exact for values this
  // small, and halves round up as lround rounds them.
  static uint8_t Byte(double value) {
    const double scaled = std::clamp(value, 0.0, 1.0) * 255.0;
    const unsigned whole = static_cast<unsigned>(scaled);
    return static_cast<uint8_t>(scaled - whole >= 0.5 ? whole + 1 : whole);
  }
  unsigned x_dpi_, y_dpi_;
  Image image_;
};

Rgb Hue(double h) {  // h from 0 to 1 round the colour circle, full saturation
  const double s = h * 6.0;
  const int sector = static_cast<int>(s) % 6;
  const double f = s - std::floor(s);
  switch (sector) {
    case 0:
      return {1, f, 0};
    case 1:
      return {1 - f, 1, 0};
    case 2:
      return {0, 1, f};
    case 3:
      return {0, 1 - f, 1};
    case 4:
      return {f, 0, 1};
    default:
      return {1, 0, 1 - f};
  }
}

double Mix(double a, double b, double t) {
  return a + (b - a) * t;
}

Rgb Mix(Rgb a, Rgb b, double t) {
  return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}

// 5 x 7 glyphs, one byte per row, bit 4 leftmost.
struct Glyph {
  char c;
  uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'G', {0x0F, 0x10, 0x10, 0x17, 0x11, 0x11, 0x0F}},
};

// Text in pixels of `dot` device pixels each, from (x, y) in pixels.
void Text(Canvas& canvas, unsigned x, unsigned y, unsigned dot, const char* text, Rgb colour) {
  for (const char* c = text; *c != 0; ++c, x += 6 * dot) {
    const Glyph* glyph = nullptr;
    for (const Glyph& g : kGlyphs)
      if (g.c == *c) glyph = &g;
    if (glyph == nullptr) continue;
    for (unsigned row = 0; row < 7; ++row)
      for (unsigned column = 0; column < 5; ++column)
        if (glyph->rows[row] & (0x10 >> column))
          for (unsigned dy = 0; dy < dot; ++dy)
            for (unsigned dx = 0; dx < dot; ++dx)
              canvas.Set(x + column * dot + dx, y + row * dot + dy, colour);
  }
}

}  // namespace

Image MakeTestPage(unsigned x_dpi, unsigned y_dpi) {
  Canvas page(x_dpi, y_dpi);
  constexpr Rgb white{1, 1, 1}, black{0, 0, 0};
  const double left = 0.5, width = 7.5;

  // Colour ramps: the colour circle, then each primary and secondary from paper to full and on
  // to black.
  page.FillAcross(left, 0.5, width, 0.5, [](double u) { return Hue(u); });
  const Rgb ramps[] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 6; ++i)
    page.FillAcross(left, 1.1 + i * 0.2, width, 0.18, [&](double u) {
      return u < 0.7 ? Mix(white, ramps[i], u / 0.7) : Mix(ramps[i], black, (u - 0.7) / 0.3);
    });

  // Gray wedge: eleven steps from paper to black above a smooth ramp.
  for (int step = 0; step <= 10; ++step) {
    const double level = 1.0 - step / 10.0;
    page.Solid(left + step * (width / 11), 2.5, width / 11, 0.4, {level, level, level});
  }
  page.FillAcross(left, 2.95, width, 0.3, [](double u) { return Rgb{1 - u, 1 - u, 1 - u}; });

  // Primaries and secondaries, black and a patch of paper framed in black.
  const Rgb patches[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}};
  for (int i = 0; i < 7; ++i) page.Solid(left + i * 0.95, 3.45, 0.8, 0.8, patches[i]);
  page.Solid(left + 7 * 0.95 - 0.02, 3.43, 0.84, 0.84, black);
  page.Solid(left + 7 * 0.95, 3.45, 0.8, 0.8, white);

  // Skin tones from fair to deep.
  const Rgb skins[] = {{1.00, 0.87, 0.77}, {0.94, 0.76, 0.63}, {0.88, 0.67, 0.52},
                       {0.78, 0.55, 0.40}, {0.60, 0.40, 0.27}, {0.40, 0.26, 0.17}};
  for (int i = 0; i < 6; ++i) page.Solid(left + i * 1.27, 4.45, 1.15, 0.7, skins[i]);
  page.FillAcross(left, 5.25, width, 0.3, [&](double u) { return Mix(skins[0], skins[5], u); });

  // Gradients: hue across, lightness down (paper at the top, black at the bottom); and a soft
  // sky to sand.
  page.FillByChannel(left, 5.75, width, 1.6, Hue, [](double hue, double v) {
    return v < 0.5 ? Mix(1.0, hue, v * 2) : Mix(hue, 0.0, (v - 0.5) * 2);
  });
  page.Fill(
      left, 7.45, width, 0.6, [](double u) { return u; },
      [](double v) {
        return Mix(Rgb{0.55, 0.75, 0.95}, Rgb{0.95, 0.85, 0.6}, v);
      },
      [](double u, const Rgb& sky) {
        return Mix(sky, Rgb{0.9, 0.9, 0.9}, u * 0.3);
      });

  // Fine lines: single-pixel and two-pixel lines at growing spacing, upright, across and slanted.
  const unsigned lines_top = page.Y(8.25), lines_bottom = page.Y(9.25);
  unsigned x = page.X(left);
  for (unsigned spacing = 2; spacing <= 6; ++spacing)
    for (unsigned thickness = 1; thickness <= 2; ++thickness) {
      const unsigned group_end = x + page.X(0.35);
      for (; x < group_end; x += spacing + thickness)
        for (unsigned t = 0; t < thickness; ++t)
          for (unsigned y = lines_top; y < lines_bottom; ++y) page.Set(x + t, y, black);
      x += page.X(0.05);
    }
  const unsigned across_left = x, across_right = page.X(left + 5.2);
  for (unsigned y = lines_top, spacing = 2; y + spacing < lines_bottom;
       y += spacing, spacing = spacing % 6 + 2)
    for (unsigned xx = across_left; xx < across_right; ++xx) page.Set(xx, y, black);
  const unsigned slant_left = page.X(left + 5.4), slant_right = page.X(left + width);
  for (unsigned y = lines_top; y < lines_bottom; ++y)
    for (unsigned xx = slant_left; xx < slant_right; ++xx)
      if ((xx - slant_left + (y - lines_top)) % 9 == 0 ||
          (xx - slant_left + 2 * (lines_bottom - y)) % 13 == 0)
        page.Set(xx, y, (xx / 7) % 2 ? black : Rgb{0, 0, 1});

  // Small text-like strokes: lines of glyphs from one device pixel per glyph dot upwards.
  unsigned text_y = page.Y(9.45);
  for (unsigned dot = 1; dot <= 4; ++dot) {
    for (unsigned column = page.X(left); column + 100 * dot < page.X(left + width); column += 100 * dot)
      Text(page, column, text_y, dot, "KESTRA T4500X", dot == 3 ? Rgb{0.8, 0, 0} : black);
    text_y += 10 * dot;
  }
  Text(page, page.X(left), page.Y(10.35), std::max(1u, y_dpi / 50), "PRINT TEST PAGE", black);
  return page.Take();
}

}  // namespace kstprint
