// The list view and picture controls as the dialogs area and the user see them. Internal to the
// layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kstwin/commctrl.h"
#include "kstwin/pictures.h"
#include "windows/window_shared.h"

namespace kst::dialogs {

// The list view class when its name is asked for and the process has initialised the common
// controls; nullptr otherwise.
WNDPROC ListViewClassProcedure(std::string_view class_name, windows::ControlKind& kind, std::string& name);

struct ListItemView {
  std::vector<std::string> texts;  // the item's text, then its sub-items' (one per column)
  int check = -1;                  // 1 checked, 0 unchecked, -1 no check box
  bool selected = false;
  bool focused = false;
};
struct ListView {
  std::vector<std::string> columns;
  std::vector<ListItemView> items;
  int selection_mark = -1;
  DWORD extended_style = 0;
};
// What a list view shows now; nullopt when window is none.
std::optional<ListView> ViewList(HWND window);

enum class ListClick { Row, CheckBox };
// A click of the user on item index of a list view: the row selects, focuses and marks the item;
// the check box also toggles its check. The parent hears the state changes, then NM_CLICK. False
// with a reason when there is no such item (or no check box to click).
bool ClickListItem(HWND list, int index, ListClick where, std::string& reason);

// A static control's procedure for the picture styles (SS_BITMAP, SS_ICON).
bool IsPictureStyle(DWORD style);
LRESULT PictureProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
// "bitmap 129", "icon 128" ("... (missing)" when the module has no such resource); empty for a
// control that is no picture.
std::string DescribePicture(HWND window);

}  // namespace kst::dialogs
