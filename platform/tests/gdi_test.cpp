// Drawing: window rectangles and placement, device contexts over the window's picture, bitmaps
// from resources, the display's palette, and the machine's "msimg32.dll" (GradientFill,
// TransparentBlt) drawing into the picture that EndPaint keeps in the machine. Also CreateThread,
// which the painting programs start their workers with. Expected values: the public
// documentation of each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "gdi/gdi_shared.h"
#include "kstwin/dialogs.h"
#include "kstwin/gdi.h"
#include "kstwin/library.h"
#include "kstwin/registry.h"
#include "kstwin/threads.h"
#include "kstwin/window_geometry.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

std::vector<UINT>* g_messages = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_messages) g_messages->push_back(message);
  return DefWindowProcA(window, message, wparam, lparam);
}

// A top-level window of this thread's class, placed at rect.
struct PlacedWindow {
  explicit PlacedWindow(RECT rect) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = "GdiTestWindow";
    RegisterClassA(&window_class);
    handle = CreateWindowExA(0, "GdiTestWindow", "Bild", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(handle, nullptr);
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = rect;
    EXPECT_TRUE(SetWindowPlacement(handle, &placement));
  }
  ~PlacedWindow() { DestroyWindow(handle); }
  HWND handle = nullptr;
};

void InstallImaging(const FreshMachine& machine, const std::string& without = "") {
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  const std::string source =
      std::string(KST_SYSTEM_MODULES_DIR) + (without.empty() ? "" : "/without-" + without) + "/msimg32.so";
  fs::copy_file(source, machine.Host(std::string(system) + "\\msimg32.dll"),
                fs::copy_options::overwrite_existing);
}

void SetDisplayBits(const char* bits) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Config\\0001\\Display\\Settings", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "BitsPerPixel", 0, REG_SZ, reinterpret_cast<const BYTE*>(bits),
                 static_cast<DWORD>(std::strlen(bits) + 1));
  RegCloseKey(key);
}

std::shared_ptr<kst::gdi::Surface> KeptPicture(const FreshMachine& machine, HWND window, std::string* title) {
  return kst::gdi::DecodePortablePixmap(
      FreshMachine::ReadHostFile(
          kst::gdi::PictureFile(machine.Root(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)))),
      title);
}

template <class Proc>
Proc Export(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The machine's image-drawing library with its two drawing functions, loaded while it lives.
struct ImagingLibrary {
  ImagingLibrary()
      : library(LoadLibraryA("msimg32.dll")),
        gradient_fill(library ? Export<GRADIENTFILLPROC>(library, "GradientFill") : nullptr),
        transparent_blt(library ? Export<TRANSPARENTBLTPROC>(library, "TransparentBlt") : nullptr) {}
  ~ImagingLibrary() {
    if (library) FreeLibrary(library);
  }
  ImagingLibrary(const ImagingLibrary&) = delete;
  ImagingLibrary& operator=(const ImagingLibrary&) = delete;
  bool Loaded() const { return library && gradient_fill && transparent_blt; }

  HMODULE library;
  GRADIENTFILLPROC gradient_fill;
  TRANSPARENTBLTPROC transparent_blt;
};

TEST(GdiGeometry, DesktopPlacementAndFrames) {
  kst::MachineConfig config;
  config.screen_width = 1024;
  config.screen_height = 768;
  FreshMachine machine(config);
  RECT desktop{};
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.right, 1024);
  EXPECT_EQ(desktop.bottom, 768);

  const struct {
    int number;
    DWORD style;
    BOOL menu;
    DWORD ex_style;
    RECT expected;  // from (0, 0, 100, 50)
  } cases[] = {
      {1, 0, TRUE, 0, {0, -19, 100, 50}},  // style 0 with a menu: the menu bar only
      {2, WS_POPUP, FALSE, 0, {0, 0, 100, 50}},
      {3, WS_BORDER, FALSE, 0, {-1, -1, 101, 51}},
      {4, WS_OVERLAPPEDWINDOW, FALSE, 0, {-4, -22, 104, 54}},
      {5, WS_CAPTION | WS_SYSMENU, TRUE, 0, {-3, -40, 103, 53}},
      {6, WS_POPUP, FALSE, WS_EX_CLIENTEDGE, {-2, -2, 102, 52}},
  };
  for (const auto& c : cases) {
    RECT rect{0, 0, 100, 50};
    ASSERT_TRUE(AdjustWindowRectEx(&rect, c.style, c.menu, c.ex_style)) << "case " << c.number;
    EXPECT_EQ(rect.left, c.expected.left) << "case " << c.number;
    EXPECT_EQ(rect.top, c.expected.top) << "case " << c.number;
    EXPECT_EQ(rect.right, c.expected.right) << "case " << c.number;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << "case " << c.number;
  }

  // Placing a window shows and activates it.
  std::vector<UINT> messages;
  g_messages = &messages;
  {
    PlacedWindow window(RECT{0, -19, 1024, 768});
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window.handle, &rect));
    EXPECT_EQ(rect.top, -19);
    EXPECT_EQ(rect.right, 1024);
    EXPECT_TRUE(IsWindowVisible(window.handle));
  }
  g_messages = nullptr;
  EXPECT_NE(std::find(messages.begin(), messages.end(), static_cast<UINT>(WM_ACTIVATE)), messages.end());

  WINDOWPLACEMENT bad = {};
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetWindowPlacement(GetDesktopWindow(), &bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GdiDisplay, ThePaletteSizeFollowsTheColourDepth) {
  FreshMachine machine;
  const struct {
    int number;
    const char* bits;  // nullptr: not set
    int palette;
    int bits_per_pixel;
  } cases[] = {{1, nullptr, 0, 16}, {2, "8", 256, 8}, {3, "4", 16, 4}, {4, "24", 0, 24}, {5, "7", 0, 16}};
  for (const auto& c : cases) {
    if (c.bits) SetDisplayBits(c.bits);
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.palette) << "case " << c.number;
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bits_per_pixel) << "case " << c.number;
    ReleaseDC(nullptr, dc);
  }
  EXPECT_EQ(GetDeviceCaps(nullptr, SIZEPALETTE), 0);
}

TEST(GdiBitmaps, LoadedFromResourcesOfEveryDepth) {
  FreshMachine machine;
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  HBITMAP palette = LoadBitmapA(nullptr, MAKEINTRESOURCEA(101));
  HBITMAP direct = LoadBitmapA(nullptr, MAKEINTRESOURCEA(102));
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(direct, nullptr);
  const struct {
    int number;
    HBITMAP bitmap;
    int x, y;
    COLORREF colour;
  } cases[] = {
      {1, palette, 0, 0, RGB(0, 255, 0)}, {2, palette, 1, 0, RGB(255, 0, 0)},
      {3, palette, 2, 0, RGB(0, 0, 255)}, {4, palette, 1, 1, RGB(255, 255, 255)},
      {5, palette, 3, 0, CLR_INVALID},    {6, direct, 0, 0, RGB(10, 20, 30)},
      {7, direct, 1, 0, RGB(40, 50, 60)}, {8, direct, 0, 1, RGB(70, 80, 90)},
  };
  for (const auto& c : cases) {
    SelectObject(memory, c.bitmap);
    EXPECT_EQ(GetPixel(memory, c.x, c.y), c.colour) << "case " << c.number;
  }
  // A selected bitmap cannot be deleted; once its context is gone it can.
  EXPECT_FALSE(DeleteObject(direct));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteObject(direct));
  EXPECT_TRUE(DeleteObject(palette));

  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(103)), nullptr);  // rows cut short
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(199)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(GdiImaging, GradientAndTransparentCopyReachTheKeptPicture) {
  FreshMachine machine;
  InstallImaging(machine);
  // Each drawing call keeps the picture in the machine; BeginPaint and EndPaint bracket them.
  const ImagingLibrary imaging;
  ASSERT_TRUE(imaging.Loaded());

  PlacedWindow window(RECT{0, -19, 400, 300});  // a picture of 400 x 319
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window.handle, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(paint.rcPaint.right, 400);
  EXPECT_EQ(paint.rcPaint.bottom, 319);
  // From (0, -19) in RGB(100, 160, 255) down to (400, 320) in black.
  TRIVERTEX ends[2] = {{0, -19, 0x6400, 0xA000, 0xFF00, 0}, {400, 320, 0, 0, 0, 0}};
  GRADIENT_RECT rect = {0, 1};
  ASSERT_TRUE(imaging.gradient_fill(dc, ends, 2, &rect, 1, GRADIENT_FILL_RECT_V));

  // Bitmap 101 at (10, 20): its red pixels leave the gradient, the others cover it.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(101));
  SelectObject(memory, bitmap);
  ASSERT_TRUE(imaging.transparent_blt(dc, 10, 20, 3, 2, memory, 0, 0, 3, 2, RGB(255, 0, 0)));
  DeleteDC(memory);
  DeleteObject(bitmap);
  EXPECT_TRUE(EndPaint(window.handle, &paint));

  std::string title;
  const auto picture = KeptPicture(machine, window.handle, &title);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(title, "Bild");
  ASSERT_EQ(picture->width, 400);
  ASSERT_EQ(picture->height, 319);
  // Row y of the picture is step y + 19 of 339 from the top colour to black.
  auto expected = [](int y) {
    const int step = y + 19;
    return RGB((0x6400 - 0x6400 * step / 339) >> 8, (0xA000 - 0xA000 * step / 339) >> 8,
               (0xFF00 - 0xFF00 * step / 339) >> 8);
  };
  const struct {
    int number;
    int x, y;
    COLORREF colour;
  } cases[] = {
      {1, 0, 0, expected(0)},       {2, 399, 0, expected(0)},
      {3, 200, 150, expected(150)}, {4, 5, 318, expected(318)},
      {5, 10, 20, RGB(0, 255, 0)},  {6, 11, 20, expected(20)},  // red: left out
      {7, 12, 20, RGB(0, 0, 255)},  {8, 11, 21, RGB(255, 255, 255)},
      {9, 13, 20, expected(20)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture->At(c.x, c.y), c.colour) << "case " << c.number;
  }
  EXPECT_EQ(picture->At(0, 0), RGB(94, 151, 240));  // 19 steps of 339 below RGB(100, 160, 255)
}

TEST(GdiImaging, PicturesTooBigForTheProcessAreRefusedAndCopiesKeepToTheTarget) {
  FreshMachine machine;
  InstallImaging(machine);
  const ImagingLibrary imaging;
  ASSERT_TRUE(imaging.Loaded());
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(101));  // 3 x 2
  SelectObject(memory, bitmap);

  // Windows whose picture would not fit in memory (its pixels' bytes overflow 32 bits) have none:
  // drawing on them fails instead of writing past a short picture.
  for (const RECT& rect : {RECT{0, 0, 65536, 65537}, RECT{0, 0, 100000, 100000}}) {
    PlacedWindow window(rect);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window.handle, &paint);
    ASSERT_NE(dc, nullptr) << rect.right;
    TRIVERTEX ends[2] = {{0, 0, 0xFF00, 0, 0, 0}, {rect.right, rect.bottom, 0, 0, 0xFF00, 0}};
    GRADIENT_RECT mesh = {0, 1};
    EXPECT_FALSE(imaging.gradient_fill(dc, ends, 2, &mesh, 1, GRADIENT_FILL_RECT_H)) << rect.right;
    EXPECT_FALSE(BitBlt(dc, 0, 0, 3, 2, memory, 0, 0, SRCCOPY)) << rect.right;
    EXPECT_EQ(GetPixel(dc, 70000, 65536), CLR_INVALID) << rect.right;
    EndPaint(window.handle, &paint);
    EXPECT_FALSE(fs::exists(kst::gdi::PictureFile(
        machine.Root(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window.handle)))));
  }

  // Copies of any extent keep to the target's picture: a copy of 65536 x 65537 pixels (its
  // pixels' bytes overflow 32 bits) into a window of 40 x 30 copies what lands there.
  PlacedWindow window(RECT{0, 0, 40, 30});
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window.handle, &paint);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(BitBlt(dc, -1, 0, 65536, 65537, memory, 0, 0, SRCCOPY));
  ASSERT_TRUE(imaging.transparent_blt(dc, 20, 10, 65536, 65537, memory, 0, 0, 3, 2, RGB(255, 0, 0)));
  EndPaint(window.handle, &paint);
  const auto picture = KeptPicture(machine, window.handle, nullptr);
  ASSERT_NE(picture, nullptr);
  const struct {
    int number;
    int x, y;
    COLORREF colour;
  } cases[] = {
      {1, 0, 0, RGB(255, 0, 0)},  // the bitmap's column 1 (column 0 lies left of the window)
      {2, 1, 0, RGB(0, 0, 255)},   {3, 0, 1, RGB(255, 255, 255)}, {4, 2, 0, RGB(0, 0, 0)},
      {5, 20, 10, RGB(0, 255, 0)},  // stretched by 65536 / 3: the first third is column 0
      {6, 39, 29, RGB(0, 255, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(picture->At(c.x, c.y), c.colour) << "case " << c.number;
  DeleteDC(memory);
  DeleteObject(bitmap);
}

TEST(GdiImaging, ALibraryWithoutAnExportLacksIt) {
  for (const char* name : {"GradientFill", "TransparentBlt"}) {
    FreshMachine machine;
    InstallImaging(machine, name);
    HMODULE library = LoadLibraryA("msimg32.dll");
    ASSERT_NE(library, nullptr) << name;
    EXPECT_EQ(GetProcAddress(library, name), nullptr) << name;
    FreeLibrary(library);
  }
}

std::atomic<int> g_thread_runs{0};
std::atomic<DWORD> g_thread_id{0};

DWORD WINAPI CountingThread(LPVOID parameter) {
  Sleep(50);
  g_thread_id = GetCurrentThreadId();
  g_thread_runs += *static_cast<int*>(parameter);
  return 7;
}

TEST(GdiThreads, CreateThreadRunsTheRoutineAndSignalsItsEnd) {
  int amount = 3;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, CountingThread, &amount, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(g_thread_runs.load(), 3);
  EXPECT_EQ(g_thread_id.load(), id);
  EXPECT_TRUE(CloseHandle(thread));

  SetLastError(0xdeadbeef);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateThread(nullptr, 0, CountingThread, &amount, CREATE_SUSPENDED, nullptr), nullptr);
}

}  // namespace
