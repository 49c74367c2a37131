// Running out of memory for the configuration's and the forms' heap texts: the configuration
// throws code 3 (the texts already made are freed), a form shows the text as empty.
#include <gtest/gtest.h>

#include <string>

#include "failing_allocation.h"
#include "flowpath_info.h"
#include "launcher_folder.h"
#include "lr_select_form_info.h"

namespace {

using kst::test::FailNothrowArraysOfSize;
using launcher_test::LauncherFolder;

// The launcher makes its heap texts with the non-throwing array form; failing one size of it (a
// text's length plus 1) picks one text of a fixture whose texts all have different lengths.
class LauncherMemoryTest : public LauncherFolder {};

TEST_F(LauncherMemoryTest, ConfigurationTextsThatCannotBeMadeThrowCodeThree) {
  WriteFile("flowpath.ini",
            "[Linkrunner]\r\nShowAllow=BeforeLiveConnection\r\nLaunchSite=http://reg.example/\r\n"
            "PingHost=192.0.2.1\r\nLogin=abcdefg\r\n");
  WriteFile("preload.ini", "[Language]\r\nSetLanguage=GER\r\n");
  // ShowAllow, SetLanguage, LaunchSite, PingHost, Login in turn; 0 fails none.
  for (const std::size_t failing : {21u, 4u, 20u, 10u, 8u, 0u}) {
    std::string failure;
    FailNothrowArraysOfSize(failing);
    try {
      cFlowpathInfo info;
      FailNothrowArraysOfSize(0);
      char site[64];
      EXPECT_EQ(info.GetLaunchSite(site, sizeof site), 19);
    } catch (const cZK_ObjectException& thrown) {
      failure = thrown.what();
    }
    FailNothrowArraysOfSize(0);
    EXPECT_EQ(failure,
              failing != 0 ? "FlowpathInfoException:  Unable to allocate memory for ini strings" : "")
        << failing;
  }
}

TEST_F(LauncherMemoryTest, FormTextsThatCannotBeMadeReadAsEmpty) {
  WriteFile("lrselect.frm",
            "[Field Profile]\r\nField1=one\r\nField2=second\r\nField3=the third\r\nField4=the fourth\r\n");
  FailNothrowArraysOfSize(11);  // "the fourth"
  cLRSelectFormInfo form;
  FailNothrowArraysOfSize(0);
  char text[16];
  EXPECT_EQ(form.GetField3(text, sizeof text), 9);
  EXPECT_STREQ(text, "the third");
  EXPECT_EQ(form.GetField4(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(form.GetField2(text, sizeof text), 6);
  EXPECT_STREQ(text, "second");
}

}  // namespace
