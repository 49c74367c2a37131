// CDialog: modal dialogs acted on by the machine's scripted user (and by nobody), modeless
// dialogs run by the application's loop, and dialog data exchange.
#include <afxwin.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_ids.h"
#include "test_machine.h"

namespace {

std::vector<std::string> g_events;

// The settings dialog: a name field and a check box exchanged with members, a button that
// counts its clicks, OK that checks the name.
class CSettingsDlg : public CDialog {
public:
  CSettingsDlg() : CDialog(IDD_SETTINGS) {}
  CString m_strName = "Kestra";
  int m_bDefault = 0;
  int m_nApplied = 0;

protected:
  void DoDataExchange(CDataExchange* exchange) override {
    CDialog::DoDataExchange(exchange);
    DDX_Text(exchange, IDC_NAME, m_strName);
    DDX_Check(exchange, IDC_DEFAULT, m_bDefault);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    g_events.push_back("init:" + std::string(GetDlgItem(IDC_NAME) ? "controls" : "none"));
    SetWindowText("Einstellungen f\xfcr Kestra");
    return TRUE;
  }
  void OnOK() override {
    g_events.push_back("ok");
    CDialog::OnOK();
  }
  void OnCancel() override {
    g_events.push_back("cancel");
    CDialog::OnCancel();
  }
  afx_msg void OnApply() {
    ++m_nApplied;
    g_events.push_back("apply");
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_APPLY, OnApply)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override { g_events.clear(); }
  void Script(const std::string& text) const { machine_.WriteScript(text); }
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  kst::test::FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
};

TEST_F(DialogTest, ModalDialogActedOnByTheScriptedUser) {
  Script("dialog id=101 : press 1003 ; press 1003 ; type 1001 \"Neuer Name\" ; check 1002 ; press OK\n");
  CSettingsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(g_events, (std::vector<std::string>{"init:controls", "apply", "apply", "ok"}));
  EXPECT_EQ(dialog.m_nApplied, 2);
  EXPECT_STREQ(dialog.m_strName, "Neuer Name");  // taken from the field by OnOK's data exchange
  EXPECT_EQ(dialog.m_bDefault, 1);
  EXPECT_EQ(dialog.m_hWnd, nullptr);  // the dialog is gone and the object let go of it
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("\"by\":\"script\""), std::string::npos) << answers[0];
}

TEST_F(DialogTest, NobodyPressesTheDefaultButton) {
  CSettingsDlg dialog;
  dialog.m_strName = "Vorgabe";
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(g_events, (std::vector<std::string>{"init:controls", "ok"}));
  EXPECT_STREQ(dialog.m_strName, "Vorgabe");  // written to the field at the start, read back at OK
  const auto dialogs = Journal("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0].find("Vorgabe"), std::string::npos) << dialogs[0];
}

TEST_F(DialogTest, CancelEndsWithoutTakingTheFields) {
  Script("dialog : type 1001 \"verworfen\" ; press Cancel\n");
  CSettingsDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(g_events, (std::vector<std::string>{"init:controls", "cancel"}));
  EXPECT_STREQ(dialog.m_strName, "Kestra");
}

TEST_F(DialogTest, MissingTemplateAnswersMinusOne) {
  CDialog dialog(999);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// A modeless progress dialog as an uninstall sequence drives it.
class CProgressDlg : public CDialog {
public:
  BOOL m_bGone = FALSE;

protected:
  void PostNcDestroy() override { m_bGone = TRUE; }
};

TEST_F(DialogTest, ModelessDialogLivesUntilDestroyed) {
  CProgressDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_STATUS));
  ASSERT_NE(dialog.m_hWnd, nullptr);
  EXPECT_FALSE(dialog.Create(IDD_STATUS));  // one window per object
  EXPECT_FALSE(dialog.IsWindowVisible());   // the template is not visible
  dialog.SetWindowText("KESTRA T4500X USB-Anschlu\xdf - Deinstallation");
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dialog.IsWindowVisible());

  CWnd* progress = dialog.GetDlgItem(IDC_PROGRESS);
  ASSERT_NE(progress, nullptr);
  progress->SendMessage(PBM_SETPOS, 20);
  EXPECT_EQ(progress->SendMessage(PBM_GETPOS), 20);
  dialog.SetDlgItemText(IDC_STATUS_TEXT,
                        "Registrierung wird \xfc"
                        "berpr\xfc"
                        "ft...");
  CString text;
  EXPECT_EQ(dialog.GetDlgItemText(IDC_STATUS_TEXT, text), 31);
  EXPECT_STREQ(text,
               "Registrierung wird \xfc"
               "berpr\xfc"
               "ft...");
  EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);

  // Ending a modeless dialog only hides it.
  dialog.EndDialog(IDOK);
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_NE(dialog.m_hWnd, nullptr);

  HWND handle = dialog.m_hWnd;
  EXPECT_TRUE(dialog.DestroyWindow());
  EXPECT_TRUE(dialog.m_bGone);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(handle));
  ASSERT_EQ(Journal("dialog").size(), 1u);
  EXPECT_NE(Journal("dialog")[0].find("\"id\":\"#102\""), std::string::npos);
}

TEST_F(DialogTest, ModelessDialogWithoutTemplateFails) {
  CProgressDlg dialog;
  EXPECT_FALSE(dialog.Create(999));
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_FALSE(dialog.m_bGone);
}

// Paints its icon centred while minimised, as dialog programs do, else paints by default.
class CIconDlg : public CProgressDlg {
public:
  HICON m_hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  int m_nPaints = 0;
  HDC m_hPaintDC = nullptr;

protected:
  afx_msg void OnPaint() {
    ++m_nPaints;
    if (IsIconic()) {
      CPaintDC dc(this);
      SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
      m_hPaintDC = dc.m_ps.hdc;
      CRect rect;
      GetClientRect(&rect);
      const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
      const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
      dc.DrawIcon(x, y, m_hIcon);
    } else {
      CDialog::OnPaint();
    }
  }
  afx_msg HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CIconDlg, CProgressDlg)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

TEST_F(DialogTest, PaintingThroughThePaintContext) {
  auto pump = [] {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  };
  CIconDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_STATUS));
  EXPECT_EQ(reinterpret_cast<HICON>(dialog.SendMessage(WM_QUERYDRAGICON)), dialog.m_hIcon);

  dialog.ShowWindow(SW_SHOW);
  pump();
  EXPECT_EQ(dialog.m_nPaints, 1);  // the default painting validated the dialog
  pump();
  EXPECT_EQ(dialog.m_nPaints, 1);

  dialog.ModifyStyle(0, WS_MINIMIZE);
  EXPECT_TRUE(dialog.IsIconic());
  dialog.Invalidate();
  pump();
  EXPECT_EQ(dialog.m_nPaints, 2);
  pump();
  EXPECT_EQ(dialog.m_nPaints, 2);  // the paint context validated it
  EXPECT_NE(dialog.m_hPaintDC, nullptr);
  // The status template's client area is 180 x 40: the icon's corner is centred in it.
  const auto drawn = Journal("draw-icon");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NE(drawn[0].find("\"x\":74,\"y\":4"), std::string::npos) << drawn[0];
  dialog.DestroyWindow();
}

}  // namespace
