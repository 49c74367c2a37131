// The platform layer's functions with the examples of their rules.
#include <cstdio>
#include <cstring>
#include <string>

#include "test_machine.h"
#include "test_tables.h"

namespace {

TEST(QVLayer, MemoryWrappersFoldFailures) {
  CSMemObject* object = nullptr;
  EXPECT_EQ(QVAllocMemory(0xFFFFFFF0UL, &object), -1450);
  if (object != nullptr) CSDisposeMemory(object);
  object = nullptr;
  ASSERT_EQ(QVAllocMemory(64, &object), 0);
  unsigned char* data = nullptr;
  EXPECT_EQ(QVLockMemory(nullptr, &data), -1415);
  ASSERT_EQ(QVLockMemory(object, &data), 0);
  QVZeroMem(data, 64);
  const char text[] = "plane";
  QVCopyMem(text, data, sizeof text, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "plane");
  EXPECT_EQ(QVValidateMemory(object, nullptr), 1);
  EXPECT_EQ(QVUnlockMemory(object), 0);
  EXPECT_EQ(QVUnlockMemory(object), -1415);  // not locked
  EXPECT_EQ(QVDisposeMemory(object), 0);
  EXPECT_EQ(QVDisposeMemory(nullptr), -1415);
  EXPECT_EQ(QVValidateResource(nullptr, nullptr), 0);
}

TEST(QVLayer, ResourcesThroughTheSeam) {
  QVClearResourceOverrides();
  void* handle = reinterpret_cast<void*>(1);
  // No resource 300/4242: the type argument makes no difference.
  EXPECT_EQ(QVLoadResource(300, 4242, &handle, 0), -1415);
  EXPECT_EQ(handle, nullptr);
  handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(QVLoadResource(7, 4242, &handle, 0), -1415);
  EXPECT_EQ(handle, nullptr);
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(QVLockResource(nullptr, &data, 0), -1415);
  EXPECT_EQ(data, nullptr);
  QVOverrideResource(4242, {1, 2, 3});
  ASSERT_EQ(QVLoadResource(300, 4242, &handle, 0), 0);
  ASSERT_EQ(QVLockResource(handle, &data, 0), 0);
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(QVResourceSize(handle), 3u);
  EXPECT_EQ(QVUnlockResource(handle, 0), 0);
  EXPECT_EQ(QVDisposeResource(handle, 0), 0);
  QVRemoveResource(4242);
  EXPECT_EQ(QVLoadResource(300, 4242, &handle, 0), -1415);
  QVClearResourceOverrides();
}

TEST(QVLayer, FilesOpenCreateAndAppend) {
  kst::test::FreshMachine machine;
  const std::string path = machine.Root() + "/drive_c/qvfile.bin";
  const std::string windows = "C:\\qvfile.bin";
  // (path, 2, 0) on a missing file creates it and positions at its end.
  HFILE file = QVFOpen(windows.c_str(), 2, 0);
  ASSERT_NE(file, 0);
  EXPECT_EQ(QVFWrite(file, "abcd", 4), 4);
  EXPECT_EQ(QVFClose(file), 0);
  file = QVFOpen(windows.c_str(), 2, 0);  // appends
  ASSERT_NE(file, 0);
  EXPECT_EQ(QVFWrite(file, "ef", 0x10002), 2);  // n modulo 65536
  EXPECT_EQ(QVFClose(file), 0);
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(path), "abcdef");
  // (path, 0, 0) opens an existing file at its start.
  file = QVFOpen(windows.c_str(), 0, 0);
  ASSERT_NE(file, 0);
  char buffer[8] = {};
  EXPECT_EQ(QVFRead(file, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer), "abc");
  EXPECT_EQ(QVFSeek(file, 1, 0), 0);  // from the current position
  EXPECT_EQ(QVFRead(file, buffer, 8), 3);
  EXPECT_EQ(QVFSeek(file, 0, 4), 0);  // from the start
  EXPECT_EQ(QVFRead(file, buffer, 8), 2);
  EXPECT_EQ(QVFSeek(file, 0, -1), -1415);
  EXPECT_EQ(QVFClose(file), 0);
  // (path, 2, 1) truncates.
  file = QVFOpen(windows.c_str(), 2, 1);
  ASSERT_NE(file, 0);
  EXPECT_EQ(QVFClose(file), 0);
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(path), "");
  EXPECT_EQ(QVFOpen("C:\\no such folder\\x.bin", 0, 0), 0);
}

TEST(QVLayer, ErrorTestVersionAndOsClass) {
  EXPECT_EQ(QVIsError(-1, 99), 1);
  EXPECT_EQ(QVIsError(0, 99), 0);
  EXPECT_EQ(QVIsError(5), 0);
  char version[16];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(QVBenchkitVersion(version, 0), 0);
  EXPECT_STREQ(version, "A.05.03.000");
  EXPECT_EQ(version[11], 0);
  EXPECT_EQ(version[12], 'x');  // exactly 12 bytes
  kst::test::FreshMachine machine;
  EXPECT_EQ(QVGetOSVersion(), QVOS_Win9x);  // the machine's default system is Windows 98
}

// The engine probes the processor itself, and answers as the common services do on each class.
TEST(QVLayer, ProcessorClassAndFloatingPointOfEachProcessor) {
  using kst::ProcessorClass;
  const struct {
    int number;
    ProcessorClass processor;
    TQVSysArch architecture;
    int floating_point;
  } cases[] = {
      {1, ProcessorClass::I386, QVArch_386, 1},
      {2, ProcessorClass::I486, QVArch_486, 1},
      {3, ProcessorClass::Pentium, QVArch_Pentium, 1},  // CPUID 1 without EDX bit 23
      {4, ProcessorClass::PentiumMMX, QVArch_PentiumMMX, 1},
      {5, ProcessorClass::Alpha, QVArch_Other, 0},  // not Intel: no x87 probe
      {6, ProcessorClass::Automatic, QVArch_PentiumMMX, 1},
  };
  for (const auto& c : cases) {
    kst::MachineConfig config;
    config.processor = c.processor;
    kst::test::FreshMachine machine(config);
    EXPECT_EQ(QVSystemArchitecture(), c.architecture) << "case " << c.number;
    EXPECT_EQ(QVHasFloatingPoint(), c.floating_point) << "case " << c.number;
    EXPECT_EQ(QVSystemArchitecture(), CSSystemArchitecture()) << "case " << c.number;
    EXPECT_EQ(QVHasFloatingPoint(), CSHaveFloatingPoint()) << "case " << c.number;
  }
}

struct PlaneCase {
  int number;
  std::vector<BYTE> row;
  WORD start, length;
  WORD wantStart, wantLength;
};

// Examples of the dirty-span rule.
const PlaneCase kDirtyCases[] = {
    {1, std::vector<BYTE>(16, 0), 0, 16, 0, 0},
    {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}, 0, 16, 8, 2},
    {3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0}, 12, 4, 8, 6},
    {4, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 16, 0, 16},
    {5, {9, 9, 9}, 1, 0, 1, 0},
};

TEST(QVLayer, PlaneSetDirty) {
  for (const PlaneCase& test : kDirtyCases) {
    std::vector<BYTE> row = test.row;
    PlaneDescriptor plane{row.data(), static_cast<WORD>(row.size()), test.start, test.length, 0};
    EXPECT_EQ(QVPlaneSetDirty(&plane), 0);
    EXPECT_EQ(+plane.dirtyStart, test.wantStart) << "case " << test.number;
    EXPECT_EQ(+plane.dirtyLength, test.wantLength) << "case " << test.number;
  }
}

TEST(QVLayer, PlaneMirror) {
  std::vector<BYTE> row = {0x01, 0x02, 0x80};
  PlaneDescriptor plane{row.data(), 3, 0, 1, 0};
  EXPECT_EQ(QVPlaneMirror(&plane), 0);
  EXPECT_EQ(row, (std::vector<BYTE>{0x01, 0x40, 0x80}));
  EXPECT_EQ(+plane.dirtyStart, 2);
  std::vector<BYTE> even = {0x0F, 0xC0, 0x00, 0x03};
  PlaneDescriptor second{even.data(), 4, 0, 2, 0};
  EXPECT_EQ(QVPlaneMirror(&second), 0);
  EXPECT_EQ(even, (std::vector<BYTE>{0xC0, 0x00, 0x03, 0xF0}));
  EXPECT_EQ(+second.dirtyStart, 2);
  PlaneDescriptor empty{even.data(), 4, 1, 0, 0};
  EXPECT_EQ(QVPlaneMirror(&empty), 0);
  EXPECT_EQ(even[0], 0xC0);  // a row without dirty bytes stays
}

TEST(QVLayer, StopwatchCountsHundredsOfTicks) {
  Stopwatch watch;
  StopwatchReset(&watch);
  EXPECT_EQ(StopwatchElapsed(&watch), 0u);
  StopwatchStart(&watch);
  EXPECT_EQ(+watch.state, 1u);
  Sleep(20);
  StopwatchStop(&watch);
  EXPECT_EQ(+watch.state, 2u);
  EXPECT_EQ(+watch.total, (+watch.stopCount - +watch.startCount) / 100);
  EXPECT_GT(StopwatchElapsed(&watch), 0u);
}

}  // namespace
