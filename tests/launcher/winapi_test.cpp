// The Windows services on the host: the system test, WinExec's error numbers
// and program kinds, and GetModuleUsage.
#include "platform/winapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace pressor::win {
namespace {

using pressor::test::PathExists;
using pressor::test::ReadFile;
using pressor::test::ScopedEnv;
using pressor::test::TempDir;
using pressor::test::WriteFile;

// One row of the system test. `name` becomes the suffix of the generated test's name, so it must
// be unique and hold only letters, digits and underscores, as GoogleTest demands.
struct ExportCase {
  const char* name;
  WindowsServices::Version version;
  const char* module;
  const char* proc;
  bool present;
};

class Exports : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Exports, AnswerTheSystemTest) {
  const ExportCase& c = GetParam();
  WindowsServices windows(c.version);
  // The handle goes on unchecked, so a module that is not known must still end in a zero address
  // instead of a crash.
  EXPECT_EQ(windows.GetProcAddress(windows.GetModuleHandle(c.module), c.proc) != 0, c.present);
}

// The rows differ from the first in one respect at a time: the version, the export asked for, the
// case of the module or export name, or the module. Module names match in any case, export names
// only exactly.
INSTANTIATE_TEST_SUITE_P(
    Kernel, Exports,
    ::testing::Values(ExportCase{"Win32HasGetVersionEx", WindowsServices::Version::kWin32, "KERNEL",
                                 "GetVersionEx", true},
                      ExportCase{"Win31LacksGetVersionEx", WindowsServices::Version::kWindows31,
                                 "KERNEL", "GetVersionEx", false},
                      ExportCase{"Win31HasGetVersion", WindowsServices::Version::kWindows31,
                                 "KERNEL", "GetVersion", true},
                      ExportCase{"ModuleNameAnyCase", WindowsServices::Version::kWin32, "kernel",
                                 "GetVersionEx", true},
                      ExportCase{"ExportNameExact", WindowsServices::Version::kWin32, "KERNEL",
                                 "getversionex", false},
                      ExportCase{"OtherModule", WindowsServices::Version::kWin32, "USER",
                                 "GetVersionEx", false},
                      ExportCase{"UnknownModule", WindowsServices::Version::kWin32, "GDI32",
                                 "GetVersionEx", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsVersion, ComesFromPressorWinver) {
  {
    ScopedEnv env("PRESSOR_WINVER", "3.1");
    EXPECT_EQ(WindowsServices::VersionFromEnvironment(), WindowsServices::Version::kWindows31);
  }
  {
    // Only the exact value 3.1 selects Windows 3.1. A prefix comparison would take 3.11 for it too
    // and fail here.
    ScopedEnv env("PRESSOR_WINVER", "3.11");
    EXPECT_EQ(WindowsServices::VersionFromEnvironment(), WindowsServices::Version::kWin32);
  }
  ScopedEnv env("PRESSOR_WINVER", std::nullopt);
  EXPECT_EQ(WindowsServices::VersionFromEnvironment(), WindowsServices::Version::kWin32);
}

// Runs of spaces and tabs count as one separator, blanks at either end add no empty word, and
// backslashes stay as they are.
TEST(SplitCommandLine, BlanksSeparateWords) {
  EXPECT_EQ(SplitCommandLine("  C:\\temp\\a.exe  x\ty "),
            (std::vector<std::string>{"C:\\temp\\a.exe", "x", "y"}));
  EXPECT_TRUE(SplitCommandLine(" \t ").empty());
}

class WinExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = folder_ / "c";
    std::filesystem::create_directories(drive_ + "/adir");
    std::filesystem::create_directories(folder_ / "emptybin");
    // Held by pointer because the value exists only once SetUp has built the drive folder.
    driveEnv_ = std::make_unique<ScopedEnv>("PRESSOR_DRIVE_C", drive_.c_str());
    unmapped_ = std::make_unique<ScopedEnv>("PRESSOR_DRIVE_Q", std::nullopt);
  }

  // Polls until the program has ended; false after five seconds.
  bool Ended(WindowsServices& windows, HINSTANCE instance) {
    // 500 rounds of 10 ms make the five seconds. The limit turns a program that hangs into a
    // failed test.
    for (int i = 0; i < 500; ++i) {
      if (windows.GetModuleUsage(instance) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Declared first and so destroyed last: the environment is restored before the folder is
  // removed.
  TempDir folder_;
  std::string drive_;
  std::unique_ptr<ScopedEnv> driveEnv_, unmapped_;
};

TEST_F(WinExecTest, ErrorNumbers) {
  WriteFile(drive_ + "/plain.txt", "just text");
  // The MZ signature alone marks a Windows program; nothing after it could run.
  WriteFile(drive_ + "/win.exe", "MZ\x90");
  // The script itself exists, but its interpreter does not, which is reported as a file not found.
  WriteFile(drive_ + "/nointerp.sh", "#!/nonexistent/interpreter\n");
  ScopedEnv path("PATH", (folder_ / "emptybin").c_str());  // no wine
  // A missing file in an existing folder gives file not found, while a missing folder or drive
  // gives path not found.
  struct Case {
    const char* commandLine;
    uint16_t expected;
  } cases[] = {
      {"", kErrorFileNotFound},
      {"C:\\missing.exe", kErrorFileNotFound},
      {"C:\\nodir\\setup.exe", kErrorPathNotFound},
      {"Q:\\setup.exe", kErrorPathNotFound},  // drive without a mapping
      {"C:\\adir", kErrorAccessDenied},
      {"C:\\plain.txt", kErrorNotExecutable},
      {"C:\\win.exe", kErrorNotExecutable},  // a Windows program and no wine
      {"C:\\nointerp.sh", kErrorFileNotFound},
  };
  WindowsServices windows(WindowsServices::Version::kWin32);
  for (const Case& c : cases)
    EXPECT_EQ(windows.WinExec(c.commandLine, SW_SHOW), c.expected) << c.commandLine;
}

TEST_F(WinExecTest, UnreadableProgramIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  // Mode 0 takes the read permission from the owner too. Root bypasses that check, hence the skip
  // above.
  WriteFile(drive_ + "/secret.sh", "#!/bin/sh\n", 0);
  WindowsServices windows(WindowsServices::Version::kWin32);
  EXPECT_EQ(windows.WinExec("C:\\secret.sh", SW_SHOW), kErrorAccessDenied);
}

TEST_F(WinExecTest, ScriptGetsItsRunBitAndArgumentsAndIsReaped) {
  const std::string record = folder_ / "record.txt";
  const std::string go = folder_ / "go";
  // The script records its argument count and arguments, then loops until the go file appears.
  // That keeps it running while the test looks at its mode and usage count.
  WriteFile(drive_ + "/setup.sh", "#!/bin/sh\necho \"$# $*\" > '" + record + "'\nwhile [ ! -e '" +
                                      go + "' ]; do sleep 0.02; done\n");
  WindowsServices windows(WindowsServices::Version::kWin32);
  // The upper-case name must find setup.sh, although the host's file names are case-sensitive.
  const HINSTANCE instance = windows.WinExec("C:\\SETUP.SH one two", SW_SHOW);
  // WinExec reports errors as values below 32, so anything from 32 up is an instance.
  ASSERT_GE(instance, 32);
  struct stat st {};
  ASSERT_EQ(::stat((drive_ + "/setup.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_EQ(windows.GetModuleUsage(instance), 1);
  WriteFile(go, "");
  ASSERT_TRUE(Ended(windows, instance));
  EXPECT_EQ(ReadFile(record), "2 one two\n");
  EXPECT_EQ(windows.ProcessOf(instance), -1);  // reaped
  EXPECT_EQ(windows.GetModuleUsage(instance), 0);
}

// A shell opens its script by path only after it has started, so a deletion right after the launch
// could otherwise come first and the record would never be written.
TEST_F(WinExecTest, ScriptFileCanBeDeletedAsSoonAsWinExecReturns) {
  const std::string record = folder_ / "record.txt";
  WriteFile(drive_ + "/setup.sh", "#!/bin/sh\necho ran > '" + record + "'\n");
  WindowsServices windows(WindowsServices::Version::kWin32);
  const HINSTANCE instance = windows.WinExec("C:\\setup.sh", SW_SHOW);
  ASSERT_GE(instance, 32);
  std::filesystem::remove(drive_ + "/setup.sh");
  ASSERT_TRUE(Ended(windows, instance));
  EXPECT_EQ(ReadFile(record), "ran\n");
}

TEST_F(WinExecTest, NativeProgramRuns) {
  // The copy loses its run bits below, so the program starts only if WinExec restores them.
  std::filesystem::copy_file("/bin/true", drive_ + "/true.exe");
  ::chmod((drive_ + "/true.exe").c_str(), 0644);
  WindowsServices windows(WindowsServices::Version::kWin32);
  const HINSTANCE instance = windows.WinExec("C:\\true.exe", SW_SHOW);
  ASSERT_GE(instance, 32);
  EXPECT_TRUE(Ended(windows, instance));
}

// 32 is the lowest value an instance can have. With nothing started, it and an arbitrary number
// both count as unused.
TEST_F(WinExecTest, UnknownInstanceIsNotInUse) {
  WindowsServices windows(WindowsServices::Version::kWin32);
  EXPECT_EQ(windows.GetModuleUsage(32), 0);
  EXPECT_EQ(windows.GetModuleUsage(4711), 0);
}

}  // namespace
}  // namespace pressor::win
