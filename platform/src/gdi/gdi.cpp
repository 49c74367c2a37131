// Device contexts, bitmaps and painting over the pictures of windows and memory bitmaps.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>

#include "gdi/gdi_shared.h"
#include "host/atomic_file.h"
#include "host/exception_guard.h"
#include "host/text_lines.h"
#include "kstwin/registry.h"
#include "kstwin/resource.h"
#include "kstwin/window_geometry.h"
#include "machine/machine.h"

namespace kst::gdi {

namespace {

// A memory device context. The contexts of windows and of the screen are window painting's
// (kstwin/painting.h, windows/window_painting.cpp): a window's stands for the window.
struct DeviceContext {
  std::shared_ptr<Surface> surface;
  HBITMAP selected = nullptr;  // a memory context's bitmap (nullptr: its own one-pixel bitmap)
};

struct Bitmap {
  std::shared_ptr<Surface> surface;
  HDC selected_in = nullptr;
};

// Every GDI object of this process; handles count up in ranges of their own.
struct Objects {
  std::mutex lock;
  std::map<HDC, DeviceContext> contexts;
  std::map<HBITMAP, Bitmap> bitmaps;
  std::map<HWND, std::shared_ptr<Surface>> pictures;  // each drawn window's picture
  uintptr_t next_context = 0x4DC00000;
  uintptr_t next_bitmap = 0x4B000000;
};

Objects& All() {
  static auto* objects = new Objects;
  return *objects;
}

// The window's picture, made or remade at the size of its rectangle. Takes All().lock held.
std::shared_ptr<Surface> PictureOfLocked(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right > rect.left ? static_cast<int>(rect.right - rect.left) : 0;
  const int height = rect.bottom > rect.top ? static_cast<int>(rect.bottom - rect.top) : 0;
  auto& picture = All().pictures[window];
  // NOTE: a window too big for a picture of this process keeps none: drawing on it fails.
  if (!picture || picture->width != width || picture->height != height) picture = MakeSurface(width, height);
  return picture;
}

// Keeps a window's picture in the machine.
void KeepPicture(HWND window, const std::shared_ptr<Surface>& surface) {
  if (!surface) return;
  char title[256] = "";
  GetWindowTextA(window, title, sizeof title);
  std::string bytes;
  {
    std::lock_guard guard(surface->lock);
    bytes = EncodePortablePixmap(*surface, title, &sync::CurrentProcessIdentity());
  }
  const std::string root = Machine::Current().Root();
  std::error_code error;
  std::filesystem::create_directories(root + "/pictures", error);
  (void)host::ReplaceFileContents(
      PictureFile(root, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))), bytes);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

uint32_t Little32(const unsigned char* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

uint16_t Little16(const unsigned char* at) {
  uint16_t value;
  std::memcpy(&value, at, 2);
  return value;
}

// A device-independent bitmap (BITMAPINFOHEADER, palette, rows) of size bytes; nullptr when it is
// none or asks to be read past its end.
std::shared_ptr<Surface> DecodeDib(const unsigned char* data, size_t size) {
  if (size < 40 || Little32(data) < 40 || Little32(data) > size) return nullptr;
  const int32_t width = static_cast<int32_t>(Little32(data + 4));
  const int32_t raw_height = static_cast<int32_t>(Little32(data + 8));
  const int bits = Little16(data + 14);
  const uint32_t compression = Little32(data + 16);
  uint32_t colours = Little32(data + 32);
  if (width <= 0 || width > 16384 || raw_height == 0 || raw_height < -16384 || raw_height > 16384 ||
      compression != 0)
    return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const size_t palette_at = Little32(data);
  const size_t rows_at = palette_at + 4 * static_cast<size_t>(colours);
  const bool top_down = raw_height < 0;
  const int height = top_down ? -raw_height : raw_height;
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  if (rows_at > size || (size - rows_at) / stride < static_cast<size_t>(height)) return nullptr;
  auto surface = MakeSurface(width, height);
  if (!surface) return nullptr;
  for (int row = 0; row < height; ++row) {
    const unsigned char* line = data + rows_at + stride * static_cast<size_t>(row);
    const int y = top_down ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      COLORREF colour = 0;
      if (bits == 24 || bits == 32) {
        const unsigned char* p = line + static_cast<size_t>(x) * (bits / 8);
        colour = RGB(p[2], p[1], p[0]);
      } else {
        const size_t bit = static_cast<size_t>(x) * bits;
        const unsigned index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const unsigned char* entry = data + palette_at + 4 * static_cast<size_t>(index);
        colour = RGB(entry[2], entry[1], entry[0]);
      }
      surface->Put(x, y, colour);
    }
  }
  return surface;
}

// Set by the windows area (SetLocalWindowTest).
std::atomic<bool (*)(HWND)> g_is_local_window{nullptr};

}  // namespace

void SetLocalWindowTest(bool (*is_local_window)(HWND window)) {
  g_is_local_window.store(is_local_window);
}

// The window a device context stands for, if it is one of this process's windows.
HWND WindowOf(HDC dc) {
  HWND window = reinterpret_cast<HWND>(dc);
  const auto is_local_window = g_is_local_window.load();
  return dc && is_local_window && is_local_window(window) ? window : nullptr;
}

std::shared_ptr<Surface> SurfaceOf(HDC dc) {
  HWND window = WindowOf(dc);
  Objects& all = All();
  std::lock_guard guard(all.lock);
  if (window) return PictureOfLocked(window);
  const auto found = all.contexts.find(dc);
  if (found == all.contexts.end()) return nullptr;
  return found->second.surface;
}

void Drawn(HDC dc) {
  HWND window = WindowOf(dc);
  if (!window) return;
  std::shared_ptr<Surface> surface;
  {
    std::lock_guard guard(All().lock);
    surface = PictureOfLocked(window);
  }
  KeepPicture(window, surface);
}

int DisplayBitsPerPixel() {
  HKEY key = nullptr;
  int bits = 16;
  const DWORD saved = GetLastError();
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Config\\0001\\Display\\Settings", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    char text[16] = "";
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "BitsPerPixel", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      text[size < sizeof text ? size : sizeof text - 1] = '\0';
      const int value = std::atoi(text);
      if (value == 1 || value == 4 || value == 8 || value == 16 || value == 24 || value == 32) bits = value;
    }
    RegCloseKey(key);
  }
  SetLastError(saved);
  return bits;
}

std::string EncodePortablePixmap(const Surface& surface, const std::string& title,
                                 const sync::ThreadIdentity* owner) {
  std::string clean = title;
  for (char& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  std::string bytes = "P6\n# " + clean + "\n";
  if (owner) {
    bytes += "# owner " + std::to_string(owner->pid) + " " + std::to_string(owner->start_time) + "\n";
  }
  bytes += std::to_string(surface.width) + " " + std::to_string(surface.height) + "\n255\n";
  bytes.reserve(bytes.size() + surface.pixels.size() * 3);
  for (COLORREF colour : surface.pixels) {
    bytes += static_cast<char>(GetRValue(colour));
    bytes += static_cast<char>(GetGValue(colour));
    bytes += static_cast<char>(GetBValue(colour));
  }
  return bytes;
}

namespace {

// Reads the comments after a PPM file's "P6" line: the first is the title, "owner <pid> <start>"
// names the process that drew the picture. Answers the offset after them, npos when the bytes
// are no PPM file or a comment does not end.
size_t ReadPixmapComments(const std::string& bytes, std::string* title, sync::ThreadIdentity* owner) {
  if (bytes.compare(0, 3, "P6\n") != 0) return std::string::npos;
  size_t at = 3;
  host::TextLines lines(std::string_view(bytes).substr(at), host::CarriageReturn::Kept);
  for (bool first = true; at < bytes.size() && bytes[at] == '#'; first = false) {
    if (!lines.Next() || !lines.ended()) return std::string::npos;
    const std::string text(lines.text().substr(std::min<size_t>(2, lines.text().size())));
    if (first && title) *title = text;
    int pid = 0;
    unsigned long long start_time = 0;
    int used = 0;
    if (!first && owner && std::sscanf(text.c_str(), "owner %d %llu%n", &pid, &start_time, &used) == 2 &&
        static_cast<size_t>(used) == text.size()) {
      *owner = sync::ThreadIdentity{pid, pid, start_time};
    }
    at += lines.raw().size();
  }
  return at;
}

}  // namespace

std::shared_ptr<Surface> DecodePortablePixmap(const std::string& bytes, std::string* title,
                                              sync::ThreadIdentity* owner) {
  size_t at = ReadPixmapComments(bytes, title, owner);
  if (at == std::string::npos) return nullptr;
  int width = -1, height = -1, maximum = -1, used = 0;
  if (std::sscanf(bytes.c_str() + at, "%d %d %d%n", &width, &height, &maximum, &used) != 3 || width < 0 ||
      height < 0 || width > 16384 || height > 16384 || maximum != 255)
    return nullptr;
  at += static_cast<size_t>(used) + 1;
  const std::optional<size_t> count = PixelCount(width, height);
  if (!count || at > bytes.size() || (bytes.size() - at) / 3 != *count || (bytes.size() - at) % 3 != 0)
    return nullptr;
  auto surface = MakeSurface(width, height);
  if (!surface) return nullptr;
  for (size_t i = 0; i < *count; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 3 * i);
    surface->pixels[i] = RGB(p[0], p[1], p[2]);
  }
  return surface;
}

void RemovePicturesOfEndedProcesses(const std::string& machine_root,
                                    const std::function<bool(uint32_t window)>& has_entry) {
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(machine_root + "/pictures", error)) {
    const std::filesystem::path& path = item.path();
    unsigned window = 0;
    int used = 0;
    const std::string stem = path.stem().string();
    if (path.extension() != ".ppm" || stem.size() != 8 ||
        std::sscanf(stem.c_str(), "%8x%n", &window, &used) != 1 || used != 8) {
      continue;
    }
    // The comments stand in the first bytes: a title is at most a window text's 255 characters.
    char head[512];
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      bytes.assign(head, std::fread(head, 1, sizeof head, file));
      std::fclose(file);
    }
    sync::ThreadIdentity owner{};
    if (ReadPixmapComments(bytes, nullptr, &owner) == std::string::npos) continue;
    const bool ended = owner.pid != 0 ? !sync::IsAlive(owner) : !has_entry(window);
    if (ended) std::filesystem::remove(path, error);
  }
}

Landing LandingOn(Surface& target, int x, int y, int width, int height) {
  std::lock_guard guard(target.lock);
  Landing landing;
  landing.first_column = static_cast<int>(std::clamp<int64_t>(-static_cast<int64_t>(x), 0, width));
  landing.end_column =
      static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(target.width) - x, 0, width));
  landing.first_row = static_cast<int>(std::clamp<int64_t>(-static_cast<int64_t>(y), 0, height));
  landing.end_row = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(target.height) - y, 0, height));
  return landing;
}

void PutLanded(Surface& target, int x, int y, const Landing& landing, const std::vector<COLORREF>& copied) {
  std::lock_guard guard(target.lock);
  const int columns = landing.Columns(), rows = landing.Rows();
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const COLORREF colour = copied[static_cast<size_t>(j) * columns + i];
      const int tx = x + landing.first_column + i, ty = y + landing.first_row + j;
      if (colour != CLR_INVALID && target.Inside(tx, ty)) target.Put(tx, ty, colour);
    }
}

std::optional<size_t> PixelCount(int width, int height) {
  if (width < 0 || height < 0) return std::nullopt;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > SIZE_MAX / sizeof(COLORREF)) return std::nullopt;
  return static_cast<size_t>(pixels);
}

std::shared_ptr<Surface> MakeSurface(int width, int height) {
  if (!PixelCount(width, height)) return nullptr;
  return std::make_shared<Surface>(width, height);
}

std::string PictureFile(const std::string& machine_root, uint32_t window) {
  char name[32];
  std::snprintf(name, sizeof name, "/pictures/%08x.ppm", window);
  return machine_root + name;
}

}  // namespace kst::gdi

using namespace kst::gdi;
using kst::host::GuardedCall;

extern "C" {

KSTWIN_API int WINAPI GetDeviceCaps(HDC dc, int index) {
  return GuardedCall(0, [&]() -> int {
    if (!dc) return 0;
    const int bits = DisplayBitsPerPixel();
    const kst::MachineConfig& config = kst::Machine::Current().Config();
    switch (index) {
      case HORZRES:
        return config.screen_width;
      case VERTRES:
        return config.screen_height;
      case BITSPIXEL:
        return bits;
      case PLANES:
        return 1;
      case NUMCOLORS:
        return bits <= 8 ? 1 << bits : -1;
      case SIZEPALETTE:
        return bits <= 8 ? 1 << bits : 0;
      case RASTERCAPS:
        return bits <= 8 ? RC_PALETTE : 0;
      default:
        return 0;
    }
  });
}

KSTWIN_API HDC WINAPI CreateCompatibleDC(HDC) {
  return GuardedCall(static_cast<HDC>(nullptr), [&]() -> HDC {
    std::lock_guard guard(All().lock);
    HDC dc = reinterpret_cast<HDC>(All().next_context++);
    DeviceContext context;
    context.surface = MakeSurface(1, 1);
    All().contexts[dc] = context;
    return dc;
  });
}

KSTWIN_API BOOL WINAPI DeleteDC(HDC dc) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    std::lock_guard guard(All().lock);
    const auto found = All().contexts.find(dc);
    if (found == All().contexts.end()) return Fail(ERROR_INVALID_HANDLE);
    if (found->second.selected) {
      const auto bitmap = All().bitmaps.find(found->second.selected);
      if (bitmap != All().bitmaps.end()) bitmap->second.selected_in = nullptr;
    }
    All().contexts.erase(found);
    return TRUE;
  });
}

KSTWIN_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  return GuardedCall(static_cast<HGDIOBJ>(nullptr), [&]() -> HGDIOBJ {
    std::lock_guard guard(All().lock);
    const auto context = All().contexts.find(dc);
    HBITMAP wanted = static_cast<HBITMAP>(object);
    const auto bitmap = All().bitmaps.find(wanted);
    if (context == All().contexts.end() || bitmap == All().bitmaps.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (bitmap->second.selected_in && bitmap->second.selected_in != dc) return HGDI_ERROR;
    HBITMAP previous = context->second.selected;
    if (previous) {
      const auto old = All().bitmaps.find(previous);
      if (old != All().bitmaps.end()) old->second.selected_in = nullptr;
    }
    bitmap->second.selected_in = dc;
    context->second.selected = wanted;
    context->second.surface = bitmap->second.surface;
    // NOTE: a context's own one-pixel bitmap has no handle here; selecting it back is not possible.
    return previous;
  });
}

KSTWIN_API BOOL WINAPI DeleteObject(HGDIOBJ object) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    std::lock_guard guard(All().lock);
    const auto bitmap = All().bitmaps.find(static_cast<HBITMAP>(object));
    if (bitmap == All().bitmaps.end() || bitmap->second.selected_in) return Fail(ERROR_INVALID_HANDLE);
    All().bitmaps.erase(bitmap);
    return TRUE;
  });
}

KSTWIN_API HBITMAP WINAPI LoadBitmapA(HINSTANCE module, LPCSTR name) {
  return GuardedCall(static_cast<HBITMAP>(nullptr), [&]() -> HBITMAP {
    HRSRC found = FindResourceA(module, name, RT_BITMAP);
    if (!found) return nullptr;
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    auto surface = data ? DecodeDib(data, SizeofResource(module, found)) : nullptr;
    if (!surface) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    std::lock_guard guard(All().lock);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(All().next_bitmap++);
    All().bitmaps[bitmap] = Bitmap{surface, nullptr};
    return bitmap;
  });
}

KSTWIN_API BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x,
                              int source_y, DWORD operation) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    if (operation != SRCCOPY || width < 0 || height < 0) return Fail(ERROR_INVALID_PARAMETER);
    auto target = SurfaceOf(dc);
    auto from = SurfaceOf(source);
    if (!target || !from) return Fail(ERROR_INVALID_HANDLE);
    const Landing landing = LandingOn(*target, x, y, width, height);
    const int columns = landing.Columns(), rows = landing.Rows();
    std::vector<COLORREF> copied(static_cast<size_t>(columns) * static_cast<size_t>(rows), CLR_INVALID);
    {
      std::lock_guard guard(from->lock);
      for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
          const int64_t sx = static_cast<int64_t>(source_x) + landing.first_column + i;
          const int64_t sy = static_cast<int64_t>(source_y) + landing.first_row + j;
          if (sx >= 0 && sy >= 0 && sx < from->width && sy < from->height)
            copied[static_cast<size_t>(j) * columns + i] =
                from->At(static_cast<int>(sx), static_cast<int>(sy));
        }
    }
    PutLanded(*target, x, y, landing, copied);
    Drawn(dc);
    return TRUE;
  });
}

KSTWIN_API HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x4B5F0000 + index));
}

KSTWIN_API COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  return GuardedCall(static_cast<COLORREF>(CLR_INVALID), [&]() -> COLORREF {
    auto surface = SurfaceOf(dc);
    if (!surface) return CLR_INVALID;
    std::lock_guard guard(surface->lock);
    return surface->Inside(x, y) ? surface->At(x, y) : CLR_INVALID;
  });
}

}  // extern "C"
