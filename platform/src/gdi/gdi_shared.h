// The pictures that device contexts draw on, shared by the areas of the layer (the windows area
// sweeps the pictures of ended windows) and with the machine's drawing module "msimg32.dll",
// which draws through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/thread_identity.h"
#include "kstwin/gdi.h"

namespace kst::gdi {

// A picture: width x height pixels as COLORREFs (red in the low byte), row by row from the top.
// Guarded by its lock while it is drawn on or read. Made by MakeSurface, which checks the size.
struct Surface {
  Surface(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void Put(int x, int y, COLORREF colour) { pixels[static_cast<size_t>(y) * width + x] = colour & 0xFFFFFF; }

  std::mutex lock;
  int width;
  int height;
  std::vector<COLORREF> pixels;
};

// The number of pixels of a width x height picture; nullopt when a side is negative or the
// picture's bytes would not fit in this process's memory (width x height x 4 overflows 32 bits).
std::optional<size_t> PixelCount(int width, int height);
// A blank picture of width x height; nullptr when PixelCount refuses the size.
std::shared_ptr<Surface> MakeSurface(int width, int height);

// The picture a device context draws on: a memory context's bitmap, or the picture of the window
// of this process that a window's context stands for; nullptr for the screen or no context.
std::shared_ptr<Surface> SurfaceOf(HDC dc);
// After drawing on dc: a window's picture is kept in the machine (PictureFile).
void Drawn(HDC dc);

// Whether a handle is one of this process's windows, so that its device context draws on the
// window's picture. The windows area, which draws through this one, sets it when the layer loads;
// until then no handle is taken for a window (none has been made).
void SetLocalWindowTest(bool (*is_local_window)(HWND window));

// The display's colour depth in bits per pixel (the machine's display settings).
int DisplayBitsPerPixel();

// A picture as a PPM (P6) file's bytes, with title as its first comment and, when given, the
// process that drew it as a second ("# owner <pid> <start time>"); and back (nullptr when the
// bytes are no such file; *owner stays as it is when they name none).
std::string EncodePortablePixmap(const Surface& surface, const std::string& title,
                                 const sync::ThreadIdentity* owner = nullptr);
std::shared_ptr<Surface> DecodePortablePixmap(const std::string& bytes, std::string* title = nullptr,
                                              sync::ThreadIdentity* owner = nullptr);

// The machine's file of a window's picture: <machine>/pictures/<handle in 8 hex digits>.ppm.
std::string PictureFile(const std::string& machine_root, uint32_t window);

// Removes the machine's pictures of windows of processes that have ended: a picture that names
// the process that drew it goes when that process has ended, one that does not when
// has_entry(window) says the window table has no entry for its window.
void RemovePicturesOfEndedProcesses(const std::string& machine_root,
                                    const std::function<bool(uint32_t window)>& has_entry);

}  // namespace kst::gdi
