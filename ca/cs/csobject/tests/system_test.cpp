// The operating-system class, the processor class and the floating-point probe under each machine
// setting.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>

#include <windows.h>

#include "cssystem.h"
#include "test_machine.h"

namespace {

using kst::MachineConfig;
using kst::ProcessorClass;
using kst::SystemVersion;

MachineConfig Machine(SystemVersion version, ProcessorClass processor = ProcessorClass::Automatic) {
  MachineConfig config;
  config.version = version;
  config.processor = processor;
  return config;
}

TEST(SystemOsVersion, ClassOfEachSystem) {
  const struct {
    int number;
    SystemVersion version;
    CSOSVersion expected;
    const char* source;
  } cases[] = {
      {1, SystemVersion::Windows95, CSOS_Win9x, "platform id 1 (VER_PLATFORM_WIN32_WINDOWS)"},
      {2, SystemVersion::Windows98, CSOS_Win9x, "platform id 1 (VER_PLATFORM_WIN32_WINDOWS)"},
      {3, SystemVersion::WindowsNT4, CSOS_WinNT, "platform id 2 (VER_PLATFORM_WIN32_NT)"},
      {4, SystemVersion::Windows2000, CSOS_WinNT, "platform id 2 (VER_PLATFORM_WIN32_NT)"},
  };
  for (const auto& c : cases) {
    kst::test::FreshMachine machine(Machine(c.version));
    EXPECT_EQ(CSGetOSVersion(), c.expected) << "case " << c.number << " (" << c.source << ")";
  }
}

// The x87 control, status and tag words, read without changing them (FNSTENV masks every
// exception, so the environment is loaded back at once).
struct X87Words {
  unsigned short control, status, tag;
};

X87Words ReadX87Words() {
  unsigned char environment[28];
  __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(environment));
  X87Words words;
  std::memcpy(&words.control, environment + 0, 2);
  std::memcpy(&words.status, environment + 4, 2);
  std::memcpy(&words.tag, environment + 8, 2);
  return words;
}

void LoadX87Control(unsigned short control) {
  __asm__ __volatile__("fldcw %0" : : "m"(control));
}

// Puts the caller's floating-point environment back when a test ends.
class SavedFloatingPointEnvironment {
public:
  SavedFloatingPointEnvironment() { fegetenv(&saved_); }
  ~SavedFloatingPointEnvironment() { fesetenv(&saved_); }
  SavedFloatingPointEnvironment(const SavedFloatingPointEnvironment&) = delete;
  SavedFloatingPointEnvironment& operator=(const SavedFloatingPointEnvironment&) = delete;

private:
  fenv_t saved_;
};

TEST(SystemProcessor, ClassAndFloatingPointOfEachProcessor) {
  const struct {
    int number;
    ProcessorClass processor;
    TQVSysArch architecture;
    int floating_point;
    const char* source;
  } cases[] = {
      {1, ProcessorClass::I386, QVArch_386, 1, "processor type 386 (PROCESSOR_INTEL_386)"},
      {2, ProcessorClass::I486, QVArch_486, 1, "processor type 486 (PROCESSOR_INTEL_486)"},
      {3, ProcessorClass::Pentium, QVArch_Pentium, 1, "type 586, CPUID 1 without EDX bit 23"},
      {4, ProcessorClass::PentiumMMX, QVArch_PentiumMMX, 1, "type 586, CPUID 1 with EDX bit 23 (MMX)"},
      {5, ProcessorClass::Alpha, QVArch_Other, 0, "architecture not Intel; then no x87 probe"},
      {6, ProcessorClass::Automatic, QVArch_PentiumMMX, 1, "this processor: every x86 here has MMX"},
  };
  for (const auto& c : cases) {
    kst::test::FreshMachine machine(Machine(SystemVersion::Windows98, c.processor));
    EXPECT_EQ(CSSystemArchitecture(), c.architecture) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(CSHaveFloatingPoint(), c.floating_point) << "case " << c.number << " (" << c.source << ")";
  }
}

// The probe runs FNINIT, which resets the unit; the caller's rounding, precision, exception masks
// and raised exception flags must come back as they were.
TEST(SystemProcessor, FloatingPointProbeKeepsTheCallersState) {
  kst::test::FreshMachine machine;
  SavedFloatingPointEnvironment restore_at_end;
  const struct {
    int number;
    unsigned short control;  // x87 control word before the probe
    int raised;              // exception flags raised before the probe
  } cases[] = {
      {1, 0x037F, 0},                           // the state FNINIT makes: nothing to notice
      {2, 0x0E7F, FE_INEXACT},                  // toward zero, 53-bit precision, inexact raised
      {3, 0x067F, FE_DIVBYZERO | FE_OVERFLOW},  // downward, 53-bit
      {4, 0x087B, FE_INEXACT},                  // upward, 24-bit, divide-by-zero unmasked
  };
  for (const auto& c : cases) {
    feclearexcept(FE_ALL_EXCEPT);
    LoadX87Control(c.control);
    if (c.raised != 0) feraiseexcept(c.raised);
    const X87Words before = ReadX87Words();
    ASSERT_EQ(before.control & 0x1F3F, c.control & 0x1F3F) << "case " << c.number << ": setup";
    const int answer = CSHaveFloatingPoint();
    const X87Words after = ReadX87Words();
    EXPECT_EQ(answer, 1) << "case " << c.number;
    EXPECT_EQ(after.control, before.control) << "case " << c.number << ": control word";
    EXPECT_EQ(after.status, before.status) << "case " << c.number << ": status word";
    EXPECT_EQ(after.tag, before.tag) << "case " << c.number << ": tag word";
    LoadX87Control(0x037F);
    feclearexcept(FE_ALL_EXCEPT);
  }
}

}  // namespace
