// The machine tool's dialup command: remote access on a fresh machine and its phone book.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "kstmachine_test_support.h"
#include "ras/phonebook.h"

namespace fs = std::filesystem;

namespace {

using kstmachine_test::RunTool;
using kstmachine_test::TemporaryFolder;
using kstmachine_test::ToolResult;

class Machine : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = folder_.Sub("m");
    const ToolResult made = RunTool({"init", root_});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  TemporaryFolder folder_;
  std::string root_;
};

TEST_F(Machine, DialupNetworkingComesWithEveryMachineAndCanBeRemoved) {
  const std::string library = root_ + "/drive_c/WINDOWS/SYSTEM/rasapi32.dll";
  EXPECT_TRUE(fs::exists(library));
  EXPECT_EQ(RunTool({"dialup", root_, "off"}).status, 0);
  EXPECT_FALSE(fs::exists(library));
  EXPECT_EQ(RunTool({"dialup", root_, "on"}).status, 0);
  EXPECT_TRUE(fs::exists(library));
}

TEST_F(Machine, EntriesAreAddedReplacedListedAndRemovedInOrder) {
  ASSERT_EQ(RunTool({"dialup", root_, "add", "Zuhause", "--phone", "0301234", "--user", "kunde", "--password",
                     "geheim", "--network", "127.0.0.1:80"})
                .status,
            0);
  ASSERT_EQ(RunTool({"dialup", root_, "add", "Arbeit", "--result", "676", "--delay", "500"}).status, 0);
  ASSERT_EQ(RunTool({"dialup", root_, "add", "zuhause", "--phone", "0309999"}).status, 0)
      << "replaced in place";
  auto book = kst::ras::ReadPhonebook(root_);
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0].name, "zuhause");
  EXPECT_EQ(book[0].phone_number, "0309999");
  EXPECT_EQ(book[0].password, "");
  EXPECT_EQ(book[1].dial_result, 676u);
  EXPECT_EQ(book[1].dial_delay_ms, 500u);

  ASSERT_EQ(RunTool({"dialup", root_, "add", "Geheim", "--password", "streng"}).status, 0);
  const ToolResult listed = RunTool({"dialup", root_, "list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("Geheim: phone , user , password saved"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("streng"), std::string::npos) << "the list shows no password";

  // What add stored is listed, the domain and the callback number too.
  ASSERT_EQ(RunTool({"dialup", root_, "add", "Office", "--domain", "FIRMA", "--callback", "0309876",
                     "--password", "streng"})
                .status,
            0);
  const ToolResult office = RunTool({"dialup", root_, "list"});
  EXPECT_NE(office.out.find("Office: phone , user , domain FIRMA, callback 0309876, password saved"),
            std::string::npos)
      << office.out;
  EXPECT_EQ(office.out.find("streng"), std::string::npos) << "the list shows no password";

  EXPECT_EQ(RunTool({"dialup", root_, "remove", "ARBEIT"}).status, 0);
  EXPECT_EQ(kst::ras::ReadPhonebook(root_).size(), 3u);
  EXPECT_EQ(RunTool({"dialup", root_, "remove", "Arbeit"}).status, 1) << "gone already";
}

TEST_F(Machine, BadEntriesAreRefusedAndTheBookStaysAsItWas) {
  ASSERT_EQ(RunTool({"dialup", root_, "add", "Zuhause"}).status, 0);
  const std::vector<std::vector<std::string>> refused = {
      {"add", "Neu", "--result", "-1"},
      {"add", "Neu", "--delay", "x"},
      {"add", "Neu", "--network", "80"},
      {"add", "Neu", "--phone"},
      {"add", "Neu", "--colour", "blau"},
      {"add", std::string(257, 'N')},
      {"add", "[Neu]"},
      {"frobnicate"},
  };
  for (const auto& arguments : refused) {
    std::vector<std::string> line = {"dialup", root_};
    line.insert(line.end(), arguments.begin(), arguments.end());
    const ToolResult result = RunTool(line);
    EXPECT_EQ(result.status, 2) << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "");
    EXPECT_FALSE(result.err.empty());
  }
  const auto book = kst::ras::ReadPhonebook(root_);
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0].name, "Zuhause");
}

}  // namespace
