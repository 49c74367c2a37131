// The common controls and the window frame: InitCommonControls, the list view model and its
// notifications, the user's clicks on list items, picture controls, system menus and the close
// box, Esc, window icons, the client rectangle, typing into an edit field and subclassing it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "dialogs/common_controls_internal.h"
#include "dialogs/dialogs_internal.h"
#include "kstwin/commctrl.h"
#include "kstwin/window_frame.h"
#include "sync_test_support.h"
#include "test_machine.h"
#include "windows/window_shared.h"

namespace {

using kst::test::DialogTemplateBuilder;
using kst::test::kSentinel;

// A notice as the parent heard it: (code, item, new state, old state).
struct Notice {
  UINT code;
  int item;
  UINT new_state;
  UINT old_state;
  bool operator==(const Notice&) const = default;
};
std::vector<Notice> g_notices;
int g_refuse_item = -1;  // LVN_ITEMCHANGING of this item is refused

LRESULT CALLBACK Parent(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    const auto* notice = reinterpret_cast<const NMLISTVIEW*>(lparam);
    g_notices.push_back({notice->hdr.code, notice->iItem, notice->uNewState, notice->uOldState});
    return notice->hdr.code == LVN_ITEMCHANGING && notice->iItem == g_refuse_item;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

class CommonControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_notices.clear();
    g_refuse_item = -1;
    WNDCLASSA c = {};
    c.lpfnWndProc = Parent;
    c.lpszClassName = "ListParent";
    RegisterClassA(&c);
  }
  void TearDown() override { kst::dialogs::SetModalObserver(nullptr); }
  // A report-view list with single selection, check boxes and three items, in a parent window.
  HWND MakeList(HWND& parent) {
    InitCommonControls();
    parent = CreateWindowExA(0, "ListParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    HWND list = CreateWindowExA(0, WC_LISTVIEW, "", WS_CHILD | LVS_REPORT | LVS_SINGLESEL, 0, 0, 213, 53,
                                parent, reinterpret_cast<HMENU>(1029), nullptr, nullptr);
    EXPECT_NE(list, nullptr);
    for (const char* heading : {"A", "B"}) {
      LVCOLUMNA column = {};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<LPSTR>(heading);
      column.cx = 40;
      ListView_InsertColumn(list, 9, &column);
    }
    for (int i = 0; i < 3; ++i) {
      std::string text = "Eintrag " + std::to_string(i + 1);
      LVITEMA item = {};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = text.data();
      EXPECT_EQ(ListView_InsertItem(list, &item), i);
    }
    EXPECT_EQ(ListView_GetCheckState(list, 0), -1) << "no check boxes yet";
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    g_notices.clear();
    return list;
  }
  kst::test::FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
};

TEST_F(CommonControlsTest, TheListViewClassNeedsTheCommonControls) {
  // NOTE: the first test of the program, before any InitCommonControls of the process.
  SetLastError(kSentinel);
  EXPECT_EQ(CreateWindowExA(0, WC_LISTVIEW, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  INITCOMMONCONTROLSEX wrong = {sizeof(INITCOMMONCONTROLSEX) + 1, ICC_LISTVIEW_CLASSES};
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  INITCOMMONCONTROLSEX right = {sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&right));
  HWND list = CreateWindowExA(0, WC_LISTVIEW, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(list, nullptr);
  DestroyWindow(list);
}

TEST_F(CommonControlsTest, ItemsTextsAndCheckBoxes) {
  HWND parent = nullptr;
  HWND list = MakeList(parent);
  EXPECT_EQ(ListView_GetItemCount(list), 3);
  EXPECT_EQ(ListView_GetExtendedListViewStyle(list),
            static_cast<DWORD>(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ListView_GetCheckState(list, i), 0) << "items show unchecked";
  char size[] = "12";
  ListView_SetItemText(list, 1, 1, size);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  ListView_GetItemText(list, 1, 0, buffer, 5);
  EXPECT_STREQ(buffer, "Eint") << "cut and terminated";
  EXPECT_EQ(buffer[5], '#');
  ListView_GetItemText(list, 1, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "12");
  LVITEMA beyond = {};
  beyond.iSubItem = 5;
  beyond.pszText = size;
  EXPECT_FALSE(SendMessageA(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&beyond))) << "no column 5";

  ListView_SetCheckState(list, 2, TRUE);
  EXPECT_EQ(ListView_GetCheckState(list, 2), 1);
  const std::vector<Notice> expected = {
      {LVN_ITEMCHANGING, 2, INDEXTOSTATEIMAGEMASK(2), INDEXTOSTATEIMAGEMASK(1)},
      {LVN_ITEMCHANGED, 2, INDEXTOSTATEIMAGEMASK(2), INDEXTOSTATEIMAGEMASK(1)}};
  EXPECT_EQ(g_notices, expected);
  g_notices.clear();
  ListView_SetCheckState(list, 2, TRUE);
  EXPECT_TRUE(g_notices.empty()) << "no change, no notice";

  const auto view = kst::dialogs::ViewList(list);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->columns, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(view->items[1].texts, (std::vector<std::string>{"Eintrag 2", "12"}));
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 40);
  RECT client = {9, 9, 9, 9};
  EXPECT_TRUE(GetClientRect(list, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.right, 213);
  EXPECT_EQ(client.bottom, 53);
  DestroyWindow(parent);
  EXPECT_FALSE(kst::dialogs::ViewList(list)) << "the list's state goes with it";
}

TEST_F(CommonControlsTest, SelectionFocusAndTheSelectionMark) {
  HWND parent = nullptr;
  HWND list = MakeList(parent);
  constexpr UINT kBoth = LVIS_SELECTED | LVIS_FOCUSED;
  constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
  ListView_SetItemState(list, 0, kBoth, kBoth);
  g_notices.clear();
  ListView_SetItemState(list, 2, kBoth, kBoth);
  // A single-selection list gives up the old selection and focus first.
  const std::vector<Notice> expected = {{LVN_ITEMCHANGING, 0, kUnchecked, kUnchecked | kBoth},
                                        {LVN_ITEMCHANGED, 0, kUnchecked, kUnchecked | kBoth},
                                        {LVN_ITEMCHANGING, 2, kUnchecked | kBoth, kUnchecked},
                                        {LVN_ITEMCHANGED, 2, kUnchecked | kBoth, kUnchecked}};
  EXPECT_EQ(g_notices, expected);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 2);
  EXPECT_EQ(ListView_GetSelectionMark(list), -1) << "the program's selection does not move the mark";
  EXPECT_EQ(ListView_SetSelectionMark(list, 1), -1);
  EXPECT_EQ(ListView_GetSelectionMark(list), 1);

  g_refuse_item = 1;
  ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_SELECTED), 0u) << "the parent refused the change";

  g_refuse_item = -1;
  g_notices.clear();
  std::string reason;
  ASSERT_TRUE(kst::dialogs::ClickListItem(list, 0, kst::dialogs::ListClick::CheckBox, reason)) << reason;
  EXPECT_EQ(ListView_GetCheckState(list, 0), 1);
  EXPECT_EQ(ListView_GetSelectionMark(list), 0) << "the user's click marks the item";
  ASSERT_FALSE(g_notices.empty());
  EXPECT_EQ(g_notices.front().code, LVN_ITEMCHANGING);
  EXPECT_EQ(g_notices.back(), (Notice{NM_CLICK, 0, 0, 0})) << "NM_CLICK comes last";
  EXPECT_FALSE(kst::dialogs::ClickListItem(list, 3, kst::dialogs::ListClick::Row, reason));
  EXPECT_EQ(reason, "the list has no item 4");
  DestroyWindow(parent);
}

TEST_F(CommonControlsTest, SystemMenuCloseBoxAndIcons) {
  HWND window = CreateWindowExA(0, "ListParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  HMENU menu = GetSystemMenu(window, FALSE);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetSystemMenu(window, FALSE), menu);
  EXPECT_EQ(GetMenuItemCount(menu), 7);
  EXPECT_TRUE(DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND));
  EXPECT_TRUE(DeleteMenu(menu, 0, MF_BYPOSITION));  // Restore
  SetLastError(kSentinel);
  EXPECT_FALSE(DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(SC_MOVE));
  EXPECT_TRUE(kst::windows::HasCloseBox(window));
  EXPECT_TRUE(DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND));
  EXPECT_FALSE(kst::windows::HasCloseBox(window)) << "without SC_CLOSE the close box is gone";
  EXPECT_EQ(GetSystemMenu(window, TRUE), nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 7) << "reverted to the standard menu";
  SetLastError(kSentinel);
  EXPECT_FALSE(DeleteMenu(reinterpret_cast<HMENU>(0x1234), SC_CLOSE, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));

  HICON exclamation = LoadIconA(nullptr, IDI_EXCLAMATION);
  HICON application = LoadIconA(nullptr, IDI_APPLICATION);
  EXPECT_NE(exclamation, application);
  EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(exclamation)), 0);
  EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(application)),
            reinterpret_cast<LRESULT>(exclamation));
  EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(application));
  EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
  DestroyWindow(window);
  SetLastError(kSentinel);
  EXPECT_EQ(GetSystemMenu(window, FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

std::vector<std::pair<UINT, WPARAM>> g_dialog_messages;
BOOL CALLBACK Recording(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND || message == WM_SYSCOMMAND) g_dialog_messages.push_back({message, wparam});
  if (message == WM_COMMAND && LOWORD(wparam) == 3) EndDialog(dialog, 3);
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    EXPECT_EQ(reinterpret_cast<HWND>(lparam), GetDlgItem(dialog, IDCANCEL));
  }
  return message == WM_COMMAND;
}

TEST_F(CommonControlsTest, EscapeAndTheCloseBoxSendWhatWindowsSends) {
  struct Case {
    int number;
    DWORD style;
    const char* actions;
    std::vector<std::pair<UINT, WPARAM>> expected;
    size_t refused;
  };
  const Case cases[] = {
      {1,
       WS_POPUP | WS_CAPTION | WS_SYSMENU,
       "escape ; press 3",
       {{WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)}, {WM_COMMAND, 3}},
       0},
      // The close box: WM_SYSCOMMAND, which the default procedures turn into WM_CLOSE, then IDCANCEL.
      {2,
       WS_POPUP | WS_CAPTION | WS_SYSMENU,
       "close ; press 3",
       {{WM_SYSCOMMAND, SC_CLOSE}, {WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)}, {WM_COMMAND, 3}},
       0},
      {3, WS_POPUP | WS_CAPTION, "close ; press 3", {{WM_COMMAND, 3}}, 1},
  };
  for (const Case& c : cases) {
    g_dialog_messages.clear();
    machine_.WriteScript(std::string("dialog : ") + c.actions + "\n");
    DialogTemplateBuilder t(c.style, "Frage");
    t.Item(DialogTemplateBuilder::Button, IDCANCEL, "Abbrechen", BS_PUSHBUTTON)
        .Item(DialogTemplateBuilder::Button, 3, "Weiter", BS_DEFPUSHBUTTON);
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, Recording, 0), 3) << "case " << c.number;
    EXPECT_EQ(g_dialog_messages, c.expected) << "case " << c.number;
  }
  size_t refused = 0;
  for (const std::string& line : machine_.JournalLines("user-refused"))
    if (line.find("no close box") != std::string::npos) ++refused;
  EXPECT_EQ(refused, 1u);
}

LRESULT CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}
WNDPROC g_edit = nullptr;
int g_swallowed = 0;
LRESULT CALLBACK NoDigits(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CHAR && wparam >= '0' && wparam <= '9') {
    ++g_swallowed;
    return 0;
  }
  return CallWindowProcA(g_edit, edit, message, wparam, lparam);
}

TEST_F(CommonControlsTest, TypingIntoAnEditFieldAndSubclassingIt) {
  HWND parent = CreateWindowExA(0, "ListParent", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "ab", WS_CHILD, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(7),
                              nullptr, nullptr);
  HWND locked = CreateWindowExA(0, "EDIT", "fest", WS_CHILD | ES_READONLY, 0, 0, 10, 10, parent,
                                reinterpret_cast<HMENU>(8), nullptr, nullptr);
  g_edit = reinterpret_cast<WNDPROC>(SetWindowLongA(edit, GWL_WNDPROC, reinterpret_cast<LONG>(NoDigits)));
  EXPECT_NE(g_edit, nullptr);
  EXPECT_EQ(GetWindowLongA(edit, GWL_WNDPROC), reinterpret_cast<LONG>(NoDigits));
  for (char c : std::string("c1\b\bxy")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
  for (HWND field : {locked}) SendMessageA(field, WM_CHAR, 'z', 0);
  char text[16];
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "axy") << "c typed, 1 swallowed by the subclass, two backspaces, then xy";
  EXPECT_EQ(g_swallowed, 1);
  GetWindowTextA(locked, text, sizeof text);
  EXPECT_STREQ(text, "fest");
  EXPECT_EQ(SetWindowLongA(edit, GWL_WNDPROC, reinterpret_cast<LONG>(Ignore)),
            reinterpret_cast<LONG>(NoDigits));
  DestroyWindow(parent);
}

TEST_F(CommonControlsTest, PictureControlsNameTheirImage) {
  HWND parent = CreateWindowExA(0, "ListParent", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND icon = CreateWindowExA(0, "STATIC", "#32515", WS_CHILD | SS_ICON, 0, 0, 10, 10, parent, nullptr,
                              nullptr, nullptr);
  HWND bitmap = CreateWindowExA(0, "STATIC", "#129", WS_CHILD | SS_BITMAP, 0, 0, 10, 10, parent, nullptr,
                                nullptr, nullptr);
  EXPECT_EQ(kst::dialogs::DescribePicture(icon), "icon 32515");
  EXPECT_EQ(SendMessageA(icon, STM_GETICON, 0, 0),
            reinterpret_cast<LRESULT>(LoadIconA(nullptr, IDI_EXCLAMATION)));
  EXPECT_EQ(kst::dialogs::DescribePicture(bitmap), "bitmap 129 (missing)")
      << "the test program has no bitmap 129";
  EXPECT_EQ(SendMessageA(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  DestroyWindow(parent);
  EXPECT_EQ(kst::dialogs::DescribePicture(bitmap), "");
}

TEST(UserScriptActions, EscapeCloseAndListItems) {
  const auto script = kst::person::ParseScript(
      "dialog : escape ; close ; click 1029 2 ; uncheck 1029 \"Programm 3\" ; check 1029 1 ; check 1002\n"
      "dialog : escape now\n"
      "dialog : click 1029\n");
  ASSERT_EQ(script.rules.size(), 1u);
  ASSERT_EQ(script.errors.size(), 2u);
  const auto& actions = script.rules[0].actions;
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[0].kind, kst::person::ActionKind::Escape);
  EXPECT_EQ(actions[1].kind, kst::person::ActionKind::Close);
  EXPECT_EQ(actions[2].kind, kst::person::ActionKind::Click);
  EXPECT_EQ(actions[2].item, "2");
  EXPECT_EQ(actions[3].kind, kst::person::ActionKind::Uncheck);
  EXPECT_EQ(actions[3].item, "Programm 3");
  EXPECT_EQ(actions[5].item, "") << "a check box of the dialog, no list item";
}

}  // namespace
