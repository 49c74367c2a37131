// The machine folder's own files: machine.ini as every program reads it, and the journal, whose
// lines stay whole on a full disk and which moves aside when it has grown to its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> JournalLines(const FreshMachine& machine, const std::string& kind) {
  return machine.JournalLines(kind);
}

// A setting that `kstmachine set` would refuse keeps its default when a program reads it, and
// the journal says so: a screen of 65536 x 65537 would make pictures whose size overflows.
TEST(MachineSettings, ASettingOutsideWhatTheToolAcceptsKeepsItsDefaultAndIsJournalled) {
  FreshMachine machine;
  kst::Machine& current = kst::Machine::Current();
  const struct {
    int number;
    const char* line;
    const char* value;
  } refused[] = {
      {1, "Width=65536", "65536"},
      {2, "Height=65537", "65537"},
      {3, "Width=-800", "-800"},
      {4, "Height=100000", "100000"},
      {5, "Width=639", "639"},                 // below a Windows 9x screen's 640 x 480
      {6, "Height=4294967776", "4294967776"},  // 480 in 32 bits
      {7, "Language=0x9999", "0x9999"},
      {8, "Version=XP", "XP"},
      {9, "Processor=z80", "z80"},
      {10, "WindowsDirectory=C:\\..\\outside", "C:\\\\..\\\\outside"},  // the journal's JSON form
      {11, "WindowsDirectory=D:\\WINDOWS", "D:\\\\WINDOWS"},
  };
  std::string ini = "[System]\n";
  for (const auto& r : refused) ini += std::string(r.line) + "\n";
  FreshMachine::WriteHostFile(machine.Root() + "/machine.ini", ini);
  current.Reload();
  const kst::MachineConfig defaults;
  EXPECT_EQ(current.Config().screen_width, defaults.screen_width);
  EXPECT_EQ(current.Config().screen_height, defaults.screen_height);
  EXPECT_EQ(current.Config().language, defaults.language);
  EXPECT_EQ(current.Config().version, defaults.version);
  EXPECT_EQ(current.Config().processor, defaults.processor);
  EXPECT_EQ(current.Config().windows_directory, defaults.windows_directory);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  const std::vector<std::string> journalled = JournalLines(machine, "machine-setting-refused");
  ASSERT_EQ(journalled.size(), std::size(refused));
  for (size_t i = 0; i < journalled.size(); ++i) {
    EXPECT_NE(journalled[i].find(std::string("\"value\":\"") + refused[i].value + "\""), std::string::npos)
        << "case " << refused[i].number << ": " << journalled[i];
  }

  // What the tool accepts is taken, and nothing is journalled.
  FreshMachine::WriteHostFile(machine.Root() + "/machine.ini",
                              "[System]\nLanguage=0x0409\nVersion=NT4\n[Screen]\nWidth=4096\nHeight=480\n");
  current.Reload();
  EXPECT_EQ(current.Config().screen_width, 4096);
  EXPECT_EQ(current.Config().screen_height, 480);
  EXPECT_EQ(current.Config().language, 0x0409);
  EXPECT_EQ(current.Config().version, kst::SystemVersion::WindowsNT4);
  EXPECT_EQ(JournalLines(machine, "machine-setting-refused").size(), std::size(refused));
}

// On a full disk a line that does not fit is cut off again: the next line stands on its own.
TEST(MachineJournal, ALineIsWrittenWholeOrNotAtAll) {
  FreshMachine machine;
  const std::string journal = machine.Root() + "/journal.jsonl";
  kst::Journal("first", "\"n\":1");
  const auto size = static_cast<long>(fs::file_size(journal));
  {
    kst::test::FileSizeLimit full(size + 40);  // room for a part of the next line only
    kst::Journal("cut", "\"text\":\"" + std::string(200, 'x') + "\"");
    kst::Journal("lost", "\"n\":3");
    EXPECT_EQ(static_cast<long>(fs::file_size(journal)), size);
  }
  kst::Journal("after", "\"n\":4");
  const std::vector<std::string> lines = Lines(FreshMachine::ReadHostFile(journal));
  ASSERT_EQ(lines.size(), 2u) << FreshMachine::ReadHostFile(journal);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_NE(lines[0].find("\"kind\":\"first\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"kind\":\"after\""), std::string::npos) << lines[1];
}

// A journal of its full size moves to the older journal (replacing it) before the next line.
TEST(MachineJournal, AFullJournalMovesAsideToTheOlderOne) {
  FreshMachine machine;
  const std::string journal = machine.Root() + "/journal.jsonl";
  const std::string older = kst::OlderJournalOf(journal);
  EXPECT_EQ(older, machine.Root() + "/journal.jsonl.1");
  FreshMachine::WriteHostFile(older, "{\"kind\":\"oldest\"}\n");
  const std::string line = "{\"kind\":\"old\"}\n";
  std::string full;
  while (full.size() + 2 * line.size() <= kst::kJournalRotateBytes) full += line;
  FreshMachine::WriteHostFile(journal, full);
  kst::Journal("below", "");  // the journal is one line short of its size: the line joins it
  const std::string before = FreshMachine::ReadHostFile(journal);
  ASSERT_EQ(before.compare(0, full.size(), full), 0);
  EXPECT_NE(before.find("\"kind\":\"below\"", full.size()), std::string::npos);
  ASSERT_GE(before.size(), kst::kJournalRotateBytes);
  kst::Journal("next", "");
  EXPECT_EQ(FreshMachine::ReadHostFile(older), before);
  const std::vector<std::string> lines = Lines(FreshMachine::ReadHostFile(journal));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"kind\":\"next\""), std::string::npos) << lines[0];
}

}  // namespace
