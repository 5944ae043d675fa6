// The launcher program on the terminal back end: the real stub with a
// payload, no display, keys on standard input, and what it prints.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <signal.h>

#include <gtest/gtest.h>

#include <pressor/version.h>
#include "support/child_process.h"
#include "support/launcher_files.h"

namespace pressor::test {
namespace {

using namespace std::chrono_literals;

class TerminalLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = LauncherStub();
    if (stub_.size() > static_cast<size_t>(kMaxPayloadOffset))
      GTEST_SKIP() << "this build's launcher stub (" << stub_.size()
                   << " bytes) is too large for a payload trailer";
    driveC_ = folder_ / "c";
    std::filesystem::create_directories(driveC_);
    record_ = folder_ / "record.txt";
    exe_ = folder_ / "installer";
  }

  std::string Temp(const std::string& name) const { return driveC_ + "/temp/" + name; }

  void WriteLauncher(const std::vector<ArchiveFile>& files) {
    auto texts = DefaultTexts();
    texts[7] = "Test \xE9 Installer";  // cp1252 e acute
    WriteBytes(exe_, LauncherFile(stub_, texts, StoredArchive(files)), 0755);
  }

  std::unique_ptr<Child> Start(const std::vector<std::string>& extraEnv = {},
                               Child::Io io = Child::Io::kPipes) {
    std::vector<std::string> env = {"DISPLAY", "PRESSOR_UI=terminal", "PRESSOR_DRIVE_C=" + driveC_,
                                    "PRESSOR_WINVER"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return std::make_unique<Child>(std::vector<std::string>{exe_}, env, folder_.str(), io);
  }

  std::unique_ptr<Child> StartOnTerminal() { return Start({"TERM=dumb"}, Child::Io::kTerminal); }

  std::string Record() const { return PathExists(record_) ? ReadFile(record_) : ""; }

  std::vector<uint8_t> stub_;
  TempDir folder_;
  std::string driveC_, record_, exe_;
};

TEST_F(TerminalLauncher, EnterRunsTheWorkAndShowsTheBar) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}, {"qor.txt", "read me"}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok  [c] Cancel\n", 10s)) << launcher->Output();
  launcher->Write("\n");
  ASSERT_EQ(launcher->Wait(30s), 0) << launcher->Output();
  const std::string& out = launcher->Output();
  EXPECT_EQ(out.rfind("== Test \xC3\xA9 Installer ==\n", 0), 0u) << out;  // shown as UTF-8
  EXPECT_NE(out.find(DefaultTexts()[1] + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(DefaultTexts()[5] + "\n"), std::string::npos) << out;
  // The full bar: 28 cells of ten pixels for the frame 23..304.
  EXPECT_NE(out.find("  [" + std::string(28, '#') + "]\n"), std::string::npos) << out;
  EXPECT_EQ(Record(), "ran qor_s32.exe 0 [] " + folder_.str() + "\n");
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

TEST_F(TerminalLauncher, CancelLetterEndsWithoutWork) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
  std::filesystem::create_directories(driveC_ + "/temp");
  WriteFile(Temp("qorsetup.bat"), "@echo off");
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[c] Cancel\n", 10s)) << launcher->Output();
  launcher->Write("c");
  ASSERT_EQ(launcher->Wait(10s), 0) << launcher->Output();
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(Temp("qorsetup.bat")));
  EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
}

TEST_F(TerminalLauncher, MissingSetupPrintsTextSevenWithTheErrorNumberAndWaitsForEnter) {
  WriteLauncher({{"zdata1.dsk", "disk"}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  const std::string message = "[quillmarsh]\n(!) " + DefaultTexts()[6] + "2\n  [Enter] OK\n";
  ASSERT_TRUE(launcher->WaitForOutput(message, 20s)) << launcher->Output();
  EXPECT_EQ(launcher->Wait(300ms), -1) << "did not wait for Enter";
  launcher->Write("\n");
  EXPECT_EQ(launcher->Wait(10s), 4) << "not the status of a setup program that could not start\n"
                                    << launcher->Output();
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
}

TEST_F(TerminalLauncher, Windows31WithoutSixteenBitSetupPrintsTextThreeWithoutIcon) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
  auto launcher = Start({"PRESSOR_WINVER=3.1"});
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  ASSERT_TRUE(launcher->WaitForOutput("[quillmarsh]\n" + DefaultTexts()[2] + "\n", 20s))
      << launcher->Output();
  EXPECT_EQ(Record(), "");  // the 32-bit program starts only after the message
  launcher->Write("\n");
  EXPECT_EQ(launcher->Wait(10s), 0) << launcher->Output();
  EXPECT_EQ(Record().rfind("ran qor_s32.exe 0 []", 0), 0u) << Record();
}

TEST_F(TerminalLauncher, EndOfInputClosesTheWindow) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->CloseInput();
  EXPECT_EQ(launcher->Wait(10s), 0) << launcher->Output();
  EXPECT_EQ(Record(), "");
}

// Input that ends after the start key (a pipe, cron, CI) closes nothing while
// the setup program runs: the launcher waits for it and only then cleans up.
TEST_F(TerminalLauncher, EndOfInputAfterStartWaitsForTheSetupProgram) {
  const std::string seen = folder_ / "seen.txt";
  WriteLauncher(
      {{"qor_s32.exe", SetupScript(record_, 1) + "ls \"$(dirname \"$0\")\" > '" + seen + "'\n"},
       {"qor.txt", "read me"}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  launcher->CloseInput();
  ASSERT_EQ(launcher->Wait(30s), 0) << launcher->Output();
  EXPECT_EQ(Record(), "ran qor_s32.exe 0 [] " + folder_.str() + "\nended\n");
  const std::string listing = PathExists(seen) ? ReadFile(seen) : "";
  EXPECT_NE(listing.find("qor.txt"), std::string::npos) << listing;
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
}

// On a real terminal the setup program owns the keyboard while it runs: it
// gets every key of the line, the terminal echoes them, and when it ends the
// launcher cleans up and ends without waiting for another key.
TEST_F(TerminalLauncher, SetupProgramOnTheTerminalReadsTheWholeLineWithEcho) {
  WriteLauncher({{"qor_s32.exe",
                  "#!/bin/sh\nprintf 'Install where? '\nread -r answer\n"
                  "echo \"answer=[$answer]\" >> '" +
                      record_ + "'\n"},
                 {"qor.txt", "read me"}});
  auto launcher = StartOnTerminal();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\r");
  ASSERT_TRUE(launcher->WaitForOutput("Install where? ", 20s)) << launcher->Output();
  launcher->Write("/opt/myapp\r");
  ASSERT_EQ(launcher->Wait(20s), 0) << "still running after the setup program ended:\n"
                                    << launcher->Output();
  EXPECT_EQ(Record(), "answer=[/opt/myapp]\n");
  EXPECT_NE(launcher->Output().find("Install where? /opt/myapp\r\n"), std::string::npos)
      << "the typed line was not echoed:\n"
      << launcher->Output();
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
}

// Ctrl-C on the terminal while the setup program runs reaches both; the
// launcher takes it as closing its window and cleans up.
TEST_F(TerminalLauncher, InterruptKeyDuringTheSetupClosesTheWindowAndCleansUp) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_, 30)}, {"qor.txt", "read me"}});
  auto launcher = StartOnTerminal();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\r");
  for (int i = 0; i < 400 && Record().empty(); ++i) launcher->WaitForOutput("\x01", 50ms);
  ASSERT_NE(Record(), "") << launcher->Output();
  launcher->Write("\x03");
  ASSERT_EQ(launcher->Wait(20s), 128 + SIGINT) << "not the setup program's status\n"
                                               << launcher->Output();
  EXPECT_EQ(Record().find("ended"), std::string::npos) << Record();
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

// A close signal during the work, before the setup program starts, ends the
// work there: nothing is started and the files are cleaned up.
TEST_F(TerminalLauncher, CloseSignalDuringThePauseStartsNoSetupProgram) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}, {"qor.txt", "read me"}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  // The full bar is drawn just before the two-second pause.
  ASSERT_TRUE(launcher->WaitForOutput("  [" + std::string(28, '#') + "]\n", 10s))
      << launcher->Output();
  launcher->SignalGroup(SIGTERM);
  EXPECT_EQ(launcher->Wait(10s), 128 + SIGTERM) << launcher->Output();
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

// A real SIGTERM while the archive is being expanded (the bar past its
// half, which the copy fills): the work ends, no setup program runs, and
// the copy and the listed files are deleted.
TEST_F(TerminalLauncher, CloseSignalDuringTheExpansionEndsItAndCleansUp) {
  const std::string source = folder_ / "source";
  std::filesystem::create_directories(source);
  WriteFile(source + "/qor_s32.exe", SetupScript(record_));
  std::string disk(6 << 20, 'd');
  for (size_t i = 0; i < disk.size(); i += 5) disk[i] = static_cast<char>(i * 2654435761u >> 24);
  WriteFile(source + "/zdata1.dsk", disk);
  WriteFile(folder_ / "texts.txt", "a\nb\nc\nd\ne\nf\ng\nTest Installer\n");
  {
    Child sfx({PRESSOR_CLI, "-q", "sfx", "-m", "LH5", "--stub", PRESSOR_TERMINAL_STUB, "--texts",
               folder_ / "texts.txt", "-C", source, "-o", exe_, "qor_s32.exe", "zdata1.dsk"},
              {});
    ASSERT_EQ(sfx.Wait(60s), 0) << sfx.Output();
  }
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  ASSERT_TRUE(launcher->WaitForOutput("  [" + std::string(15, '#'), 20s)) << launcher->Output();
  ASSERT_EQ(::kill(launcher->Pid(), SIGTERM), 0);
  EXPECT_EQ(launcher->Wait(20s), 128 + SIGTERM) << launcher->Output();
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
  EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
}

// A hang-up or a termination request before the start closes the window as
// the cancel button would: nothing is expanded, and the status says which
// signal ended the run.
TEST_F(TerminalLauncher, CloseSignalsBeforeTheStartEndWithoutWork) {
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
    auto launcher = Start();
    ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
    launcher->SignalGroup(signal);
    EXPECT_EQ(launcher->Wait(10s), 128 + signal) << launcher->Output();
    EXPECT_EQ(Record(), "");
    EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
  }
}

// A drive folder named in PRESSOR_DRIVE_C that does not exist yet is made
// private, as the default one is; one that cannot be made is named.
TEST_F(TerminalLauncher, MissingDriveFolderIsMadePrivate) {
  driveC_ = folder_ / "new" / "drive";
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  ASSERT_EQ(launcher->Wait(30s), 0) << launcher->Output();
  EXPECT_EQ(Record().rfind("ran qor_s32.exe", 0), 0u) << launcher->Output();
  EXPECT_EQ(std::filesystem::status(driveC_).permissions(), std::filesystem::perms::owner_all);
}

TEST_F(TerminalLauncher, DriveFolderThatCannotBeMadeIsNamed) {
  WriteFile(folder_ / "file", "in the way");
  driveC_ = folder_ / "file" / "drive";
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  const std::string message =
      "(!) C:\\temp is missing and could not be made: Cannot create the "
      "folder of drive C: \"" +
      driveC_ + "\": Not a directory. Nothing was installed.\n";
  ASSERT_TRUE(launcher->WaitForOutput(message, 10s)) << launcher->Output();
  launcher->Write("\n");
  EXPECT_EQ(launcher->Wait(10s), 5) << launcher->Output();
  EXPECT_EQ(Record(), "");
}

TEST_F(TerminalLauncher, ExitStatusIsTheSetupProgramsOwn) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_) + "exit 7\n"}});
  auto launcher = Start();
  ASSERT_TRUE(launcher->WaitForOutput("[Enter] Ok", 10s)) << launcher->Output();
  launcher->Write("\n");
  EXPECT_EQ(launcher->Wait(30s), 7) << launcher->Output();
  EXPECT_NE(Record(), "");
}

// The installer's options: none of them runs anything or touches C:\temp.
TEST_F(TerminalLauncher, OptionsListCheckHelpVersionAndUsageErrors) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}, {"qor.txt", "read me"}});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> output;  // each found in the output
  };
  const Case cases[] = {
      {{"--help"}, 0, {"Usage: ", "--extract DIR", "Exit status:"}},
      {{"-h"}, 0, {"Usage: "}},
      {{"--version"}, 0, {"pressor-launcher " PRESSOR_VERSION "\n"}},
      {{"--list"}, 0, {"qor_s32.exe\n", "  qor.txt\n", "2 files\n"}},
      {{"--check"}, 0, {"OK      qor_s32.exe\n", "OK      qor.txt\n", "2 files OK\n"}},
      {{"words", "--list"}, 0, {"qor.txt"}},
      {{"--bogus"}, 2, {"unknown option --bogus\n", "Usage: "}},
      {{"--extract"}, 2, {"--extract needs a folder\n", "Usage: "}},
      {{"--list", "--check"}, 2, {"--check cannot be combined with --list\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {exe_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child child(argv, {"DISPLAY", "PRESSOR_DRIVE_C=" + driveC_}, folder_.str());
    EXPECT_EQ(child.Wait(10s), c.status) << child.Output();
    for (const std::string& text : c.output)
      EXPECT_NE(child.Output().find(text), std::string::npos) << text << " in:\n" << child.Output();
  }
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(driveC_ + "/temp"));
}

TEST_F(TerminalLauncher, CheckOptionNamesTheFailingEntry) {
  const std::vector<uint8_t> damaged =
      ReadBytes(std::string(PRESSOR_SOURCE_DIR) + "/tests/hostile/entry_bad_checksum.kwb");
  WriteBytes(exe_, LauncherFile(stub_, DefaultTexts(), damaged), 0755);
  Child child({exe_, "--check"}, {"DISPLAY"}, folder_.str());
  EXPECT_EQ(child.Wait(10s), 1) << child.Output();
  EXPECT_NE(child.Output().find("FAILED  a.txt: Bad checksum during expansion"), std::string::npos)
      << child.Output();
}

// An entry that fails its checks leaves no file under its name, not even a
// cut one, and the run ends with status 1.
TEST_F(TerminalLauncher, ExtractOptionLeavesNoFileOfAFailingEntry) {
  const std::vector<uint8_t> damaged =
      ReadBytes(std::string(PRESSOR_SOURCE_DIR) + "/tests/hostile/entry_bad_checksum.kwb");
  WriteBytes(exe_, LauncherFile(stub_, DefaultTexts(), damaged), 0755);
  const std::string out = folder_ / "out";
  Child child({exe_, "--extract", out}, {"DISPLAY"}, folder_.str());
  EXPECT_EQ(child.Wait(10s), 1) << child.Output();
  EXPECT_NE(child.Output().find("Bad checksum during expansion"), std::string::npos)
      << child.Output();
  EXPECT_FALSE(PathExists(out + "/a.txt"));
  EXPECT_FALSE(PathExists(out + "/a.txt.pressor-partial"));

  // A file of that name from before stays as it was.
  WriteFile(out + "/a.txt", "older");
  Child again({exe_, "--extract", out}, {"DISPLAY"}, folder_.str());
  EXPECT_EQ(again.Wait(10s), 1) << again.Output();
  EXPECT_EQ(ReadFile(out + "/a.txt"), "older");
  EXPECT_FALSE(PathExists(out + "/a.txt.pressor-partial"));
}

// Without a payload the options have nothing to read: status 3, as for a run.
TEST_F(TerminalLauncher, OptionsWithoutAPayloadEndWithStatusThree) {
  WriteBytes(exe_, stub_, 0755);
  for (const char* option : {"--list", "--check", "--extract=out"}) {
    SCOPED_TRACE(option);
    Child child({exe_, option}, {"DISPLAY"}, folder_.str());
    EXPECT_EQ(child.Wait(10s), 3) << child.Output();
    EXPECT_NE(child.Output().find("carries no payload"), std::string::npos) << child.Output();
  }
  EXPECT_FALSE(PathExists(folder_ / "out"));
}

TEST_F(TerminalLauncher, ExtractOptionExpandsIntoTheFolderAndRunsNothing) {
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}, {"docs\\manual.txt", "manual"}});
  const std::string out = folder_ / "out" / "deeper";
  Child child({exe_, "--extract", out}, {"DISPLAY", "PRESSOR_DRIVE_C=" + driveC_}, folder_.str());
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
  EXPECT_EQ(ReadFile(out + "/docs/manual.txt"), "manual");
  EXPECT_TRUE(PathExists(out + "/qor_s32.exe"));
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(driveC_ + "/temp"));

  // A name that climbs out of the folder is refused and written nowhere.
  WriteLauncher({{"..\\escaped.txt", "out"}});
  Child unsafe({exe_, "--extract=" + out}, {"DISPLAY"}, folder_.str());
  EXPECT_EQ(unsafe.Wait(10s), 1) << unsafe.Output();
  EXPECT_FALSE(PathExists(folder_ / "out" / "escaped.txt"));
  EXPECT_NE(unsafe.Output().find("escaped.txt"), std::string::npos) << unsafe.Output();

  // Nor does one whose folder in DIR is a symbolic link to elsewhere.
  const std::string elsewhere = folder_ / "elsewhere";
  const std::string target = folder_ / "target";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_directory(target);
  std::filesystem::create_directory_symlink(elsewhere, target + "/linked");
  WriteLauncher({{"linked\\planted.txt", "out"}});
  Child linked({exe_, "--extract", target}, {"DISPLAY"}, folder_.str());
  EXPECT_EQ(linked.Wait(10s), 1) << linked.Output();
  EXPECT_NE(linked.Output().find("symbolic link"), std::string::npos) << linked.Output();
  EXPECT_FALSE(PathExists(elsewhere + "/planted.txt"));
}

// The terminal-only stub runs the same launcher, whatever display is named.
TEST_F(TerminalLauncher, TerminalStubRunsTheWorkEvenWithADisplayNamed) {
  stub_ = ReadBytes(PRESSOR_TERMINAL_STUB);
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}, {"qor.txt", "read me"}});
  Child launcher({exe_}, {"DISPLAY=:99", "PRESSOR_UI", "PRESSOR_DRIVE_C=" + driveC_},
                 folder_.str());
  ASSERT_TRUE(launcher.WaitForOutput("[Enter] Ok  [c] Cancel\n", 10s)) << launcher.Output();
  launcher.Write("\n");
  ASSERT_EQ(launcher.Wait(30s), 0) << launcher.Output();
  EXPECT_EQ(Record(), "ran qor_s32.exe 0 [] " + folder_.str() + "\n");
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
}

TEST_F(TerminalLauncher, NoPayloadEndsSilentlyWithStatusThree) {
  WriteBytes(exe_, stub_, 0755);
  auto launcher = Start();
  EXPECT_EQ(launcher->Wait(10s), 3);
  EXPECT_EQ(launcher->Output(), "");
  EXPECT_TRUE(std::filesystem::is_directory(driveC_ + "/temp"));
}

// PRESSOR_STUB_DIR names another build's folder of stubs to measure (CI's
// Release tree, which builds the stubs alone).
TEST(LauncherStub, StaysFarBelowThePayloadOffsetLimit) {
  std::vector<std::string> paths = {PRESSOR_LAUNCHER_STUB, PRESSOR_TERMINAL_STUB};
  if (const char* dir = std::getenv("PRESSOR_STUB_DIR"); dir && *dir)
    paths = {std::string(dir) + "/pressor-launcher-stub",
             std::string(dir) + "/pressor-launcher-terminal-stub"};
  std::vector<size_t> sizes;
  for (const std::string& path : paths) {
    sizes.push_back(ReadBytes(path).size());
    ASSERT_GT(sizes.back(), 0u) << path << " is missing or empty";
    std::printf("stripped launcher stub %s: %zu bytes\n", path.c_str(), sizes.back());
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "*** SKIPPED: a sanitizer build's stubs carry the sanitizer runtime; "
                  "their size says nothing of a real build's ***";
#endif
  // Room for at least 64 KiB of growth below the trailer's limit, whatever
  // the build type: the stubs are built for size under every one.
  for (size_t i = 0; i < sizes.size(); ++i)
    EXPECT_LT(sizes[i], static_cast<size_t>(kMaxPayloadOffset) - 65536) << paths[i];
}

// The terminal stub names no window-system library among the ones it needs
// (the dynamic section's names are plain strings in the file).
TEST(LauncherStub, TerminalStubNeedsNoWindowSystem) {
  const std::vector<uint8_t> window = ReadBytes(PRESSOR_LAUNCHER_STUB);
  const std::vector<uint8_t> terminal = ReadBytes(PRESSOR_TERMINAL_STUB);
  auto holds = [](const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  EXPECT_TRUE(holds(window, "libfltk.so")) << "the check would find nothing";
  for (const char* library : {"libfltk", "libX11", "libXft", "libfontconfig", "libxcb"})
    EXPECT_FALSE(holds(terminal, library)) << library;
  EXPECT_TRUE(holds(terminal, "libc.so.6"));
}

}  // namespace
}  // namespace pressor::test
