// The frame of windows of this process (system menus, icons): the windows area's own. Whether a
// window shows a close box, which the dialogs area and the user read, is in window_shared.h.
#pragma once

#include "kstwin/window_frame.h"

namespace kst::windows {

// Gives a new window its frame: the standard system menu, no icons.
void RecordFrame(HWND window);
// Forgets a destroyed window's frame: its system menu and icons.
void ForgetFrame(HWND window);
// WM_SETICON (answers the previous icon) and WM_GETICON of DefWindowProcA.
HICON SetWindowIcon(HWND window, WPARAM which, HICON icon);
HICON GetWindowIcon(HWND window, WPARAM which);

}  // namespace kst::windows
