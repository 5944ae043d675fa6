// Windows programs through wine, without wine: the kinds that MZ headers
// name, the reasons a program is refused before wine starts, and WinExec
// with a stand-in wine on PATH that records how it was called, in a
// temporary data folder (the user's own prefix and data are never used).
// The real wine runs in tests/cli/launcher_wine.sh.
#include "platform/wine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/winapi.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace pressor::win {
namespace {

using pressor::test::PathExists;
using pressor::test::ReadFile;
using pressor::test::ScopedEnv;
using pressor::test::TempDir;
using pressor::test::WriteFile;

// An MZ file whose header at 0x3C names a new header at 0x40 of those bytes.
std::string WithNewHeader(const std::string& newHeader) {
  std::string file(64, '\0');
  file[0] = 'M', file[1] = 'Z', file[0x3C] = 0x40;
  return file + newHeader;
}

// A PE header: signature, the COFF header with its machine, and the
// optional header's magic.
std::string Pe(uint16_t machine, uint16_t magic) {
  std::string header("PE\0\0", 4);
  header += static_cast<char>(machine & 0xFF);
  header += static_cast<char>(machine >> 8);
  header += std::string(18, '\0');
  header += static_cast<char>(magic & 0xFF);
  header += static_cast<char>(magic >> 8);
  return WithNewHeader(header + std::string(32, '\0'));
}

struct KindCase {
  const char* name;
  std::string bytes;
  WindowsProgramKind kind;
};

class ProgramKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ProgramKinds, ComeFromTheNewHeader) {
  TempDir folder;
  WriteFile(folder / "p.exe", GetParam().bytes);
  EXPECT_EQ(ReadWindowsProgram(folder / "p.exe").kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ProgramKinds,
    ::testing::Values(
        KindCase{"ShortMz", "MZ\x90", WindowsProgramKind::kDos},
        KindCase{"DosWithoutNewHeader", std::string(64, '\0').replace(0, 2, "MZ"),
                 WindowsProgramKind::kDos},
        KindCase{"NewHeaderBeyondTheFile",
                 std::string(64, '\0').replace(0, 2, "MZ").replace(0x3C, 2, "\xFF\x7F"),
                 WindowsProgramKind::kDos},
        KindCase{"NewHeaderInsideTheDosHeader",
                 std::string(64, '\0').replace(0, 2, "MZ").replace(0x3C, 1, "\x02"),
                 WindowsProgramKind::kDos},
        KindCase{"Ne", WithNewHeader("NE" + std::string(30, '\0')), WindowsProgramKind::kWin16},
        KindCase{"Le", WithNewHeader("LE" + std::string(30, '\0')), WindowsProgramKind::kOther},
        KindCase{"Pe32I386", Pe(0x14C, 0x10B), WindowsProgramKind::kWin32},
        KindCase{"Pe32PlusAmd64", Pe(0x8664, 0x20B), WindowsProgramKind::kWin64},
        KindCase{"Pe32PlusArm64", Pe(0xAA64, 0x20B), WindowsProgramKind::kOther},
        KindCase{"MachineAndMagicDisagree", Pe(0x8664, 0x10B), WindowsProgramKind::kOther},
        KindCase{"PeCutShort", WithNewHeader(std::string("PE\0\0\x4C\x01", 6)),
                 WindowsProgramKind::kDos}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder with a stand-in wine script, and optionally Debian's 32-bit
// loader beside it (bin/../lib/wine/wine).
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = folder_ / "c";
    std::filesystem::create_directories(drive_ + "/temp");
    record_ = folder_ / "record.txt";
    bin_ = folder_ / "wine" / "bin";
    // Records its arguments and prefix; as wineboot it makes the Windows
    // tree that the launcher waits for.
    WriteFile(bin_ + "/wine",
              "#!/bin/sh\n"
              "echo \"$* | $WINEPREFIX | ${WINEDEBUG-unset} | ${WINEDLLOVERRIDES-}\" >> '" +
                  record_ +
                  "'\n"
                  "[ \"$1\" = wineboot ] && mkdir -p \"$WINEPREFIX/drive_c/windows/system32\"\n"
                  "exit 0\n",
              0755);
    std::filesystem::create_directories(folder_ / "nowine");
    driveEnv_ = std::make_unique<ScopedEnv>("PRESSOR_DRIVE_C", drive_);
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (folder_ / "data").string());
    debug_ = std::make_unique<ScopedEnv>("WINEDEBUG", std::nullopt);
    path_ = std::make_unique<ScopedEnv>("PATH", bin_ + ":/usr/bin:/bin");
  }

  void Add32BitLoader() { WriteFile(folder_ / "wine" / "lib" / "wine" / "wine", "", 0755); }

  bool Ended(WindowsServices& windows, HINSTANCE instance) {
    for (int i = 0; i < 500; ++i) {
      if (windows.GetModuleUsage(instance) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string Record() const { return PathExists(record_) ? ReadFile(record_) : ""; }
  std::string Prefix() const { return (folder_ / "data" / "pressor" / "wine").string(); }

  TempDir folder_;
  std::string drive_, record_, bin_;
  std::unique_ptr<ScopedEnv> driveEnv_, data_, debug_, path_;
};

struct RefusalCase {
  const char* name;
  std::string bytes;
  bool wineOnPath;
  bool loader32;
  const char* reason;  // in the line; nullptr: wine runs it
};

class Refusals : public StandIn, public ::testing::WithParamInterface<RefusalCase> {};

// A program wine cannot run is refused before wine starts, with a reason
// that names wine and what is missing; one it can run starts.
TEST_P(Refusals, NameWhatIsMissingAndStartNoWine) {
  const RefusalCase& c = GetParam();
  WriteFile(drive_ + "/temp/qor_s32.exe", c.bytes);
  if (c.loader32) Add32BitLoader();
  ScopedEnv path("PATH", c.wineOnPath ? bin_ + ":/usr/bin:/bin" : (folder_ / "nowine").string());
  WindowsServices windows(WindowsServices::Version::kWin32);
  const HINSTANCE r = windows.WinExec("C:\\temp\\qor_s32.exe", SW_SHOW);
  if (!c.reason) {
    ASSERT_GE(r, 32) << windows.StartProblem();
    EXPECT_TRUE(Ended(windows, r));
    EXPECT_EQ(windows.StartProblem(), "");
    return;
  }
  EXPECT_EQ(r, kErrorNotExecutable);
  EXPECT_EQ(windows.StartProblem().rfind("C:\\temp\\qor_s32.exe is ", 0), 0u)
      << windows.StartProblem();
  EXPECT_NE(windows.StartProblem().find(c.reason), std::string::npos) << windows.StartProblem();
  EXPECT_NE(windows.StartProblem().find("; it was not started"), std::string::npos);
  EXPECT_EQ(Record(), "") << "wine ran";
  EXPECT_FALSE(PathExists(Prefix())) << "a prefix was made for nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Refusals,
    ::testing::Values(
        RefusalCase{"NoWine", Pe(0x8664, 0x20B), false, false,
                    "64-bit Windows program (PE32+, x86-64), and wine is not on PATH"},
        RefusalCase{"Win32Without32BitLoader", Pe(0x14C, 0x10B), true, false,
                    "32-bit Windows program (PE32, i386), and wine's 32-bit loader is missing"},
        RefusalCase{"Win16Without32BitLoader", WithNewHeader("NE" + std::string(30, '\0')), true,
                    false, "16-bit Windows program (NE), and wine's 32-bit loader is missing"},
        RefusalCase{"OtherProcessor", Pe(0xAA64, 0x20B), true, true,
                    "another processor (machine 0xAA64), which wine cannot run"},
        RefusalCase{"DosWithoutDosbox", "MZ\x90", true, true, "only through dosbox"},
        RefusalCase{"Win32WithTheLoader", Pe(0x14C, 0x10B), true, true, nullptr},
        RefusalCase{"Win64", Pe(0x8664, 0x20B), true, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The first Windows program makes pressor's prefix with wineboot, once;
// each run points the prefix's C: at drive C:'s folder and links
// C:\windows there to the prefix's Windows tree.
TEST_F(StandIn, PrefixIsMadeOnceAndItsDriveCIsTheLaunchersDriveC) {
  WriteFile(drive_ + "/temp/qor_s32.exe", Pe(0x8664, 0x20B));
  for (int run = 0; run < 2; ++run) {
    WindowsServices windows(WindowsServices::Version::kWin32);
    const HINSTANCE r = windows.WinExec("C:\\temp\\qor_s32.exe /s", SW_SHOW);
    ASSERT_GE(r, 32) << windows.StartProblem();
    ASSERT_TRUE(Ended(windows, r));
  }
  const std::string prefix = Prefix();
  EXPECT_EQ(Record(), "wineboot --init | " + prefix + " | -all | mscoree,mshtml=\n" +  //
                          drive_ + "/temp/qor_s32.exe /s | " + prefix + " | -all | \n" + drive_ +
                          "/temp/qor_s32.exe /s | " + prefix + " | -all | \n");
  EXPECT_EQ(std::filesystem::read_symlink(prefix + "/dosdevices/c:"),
            std::filesystem::canonical(drive_));
  EXPECT_EQ(std::filesystem::read_symlink(drive_ + "/windows"), prefix + "/drive_c/windows");
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "data" / "pressor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A drive folder that has its own C:\windows (the prefix's drive_c named
// as drive C:, say) keeps it; the user's WINEDEBUG and WINEPREFIX do not
// choose the prefix, and WINEDEBUG is passed on.
TEST_F(StandIn, OwnWindowsFolderAndTheUsersSettingsAreKept) {
  std::filesystem::create_directories(Prefix() + "/drive_c/windows");
  std::filesystem::create_directories(drive_ + "/windows/system32");
  WriteFile(drive_ + "/temp/qor_s32.exe", Pe(0x8664, 0x20B));
  ScopedEnv debug("WINEDEBUG", "err+all");
  ScopedEnv users("WINEPREFIX", (folder_ / "users-prefix").string());
  WindowsServices windows(WindowsServices::Version::kWin32);
  const HINSTANCE r = windows.WinExec("C:\\temp\\qor_s32.exe", SW_SHOW);
  ASSERT_GE(r, 32) << windows.StartProblem();
  ASSERT_TRUE(Ended(windows, r));
  EXPECT_EQ(Record(), drive_ + "/temp/qor_s32.exe | " + Prefix() + " | err+all | \n");
  EXPECT_TRUE(std::filesystem::is_directory(drive_ + "/windows/system32"));
  EXPECT_FALSE(std::filesystem::is_symlink(drive_ + "/windows"));
  EXPECT_FALSE(PathExists(folder_ / "users-prefix"));
}

// A wineboot that makes no Windows tree is reported, and nothing runs.
TEST_F(StandIn, FailedWinebootIsNamed) {
  WriteFile(bin_ + "/wine", "#!/bin/sh\necho \"$*\" >> '" + record_ + "'\nexit 1\n", 0755);
  WriteFile(drive_ + "/temp/qor_s32.exe", Pe(0x8664, 0x20B));
  WindowsServices windows(WindowsServices::Version::kWin32);
  EXPECT_EQ(windows.WinExec("C:\\temp\\qor_s32.exe", SW_SHOW), kErrorNotExecutable);
  EXPECT_EQ(windows.StartProblem(),
            "C:\\temp\\qor_s32.exe was not started: wineboot did not make "
            "the wine prefix \"" +
                Prefix() + "\"");
  EXPECT_EQ(Record(), "wineboot --init\n");
}

}  // namespace
}  // namespace pressor::win
