// The launcher program in a real window: an X server of its own (Xvfb on a
// free display), the window found by its caption with xdotool, keys typed
// into it. Screenshots go to the build folder.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/form1.h"
#include "launcher/support/x11_capture.h"
#include "platform/ui/fltk_backend.h"
#include "platform/winapi.h"
#include "support/child_process.h"
#include "support/launcher_files.h"
#include "support/scoped_env.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its caches until the process ends; that is not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace pressor::test {
namespace {

using namespace std::chrono_literals;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest(path ? path : "/usr/bin:/bin");
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = FindProgram("Xvfb");
    xdotool_ = FindProgram("xdotool");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (xdotool_.empty()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    // A display number of this process's own: when Xvfb picks the first free
    // one itself, a server of an earlier test that is still shutting down
    // can remove the new server's lock, and the launcher then meets the
    // dying server. Xvfb writes the number to fd 3 once it is ready, which
    // the shell line hands to our output; its own messages go elsewhere.
    // -noreset: by default the server resets when its last client leaves,
    // and a launcher that connects just then (while xdotool's search has
    // come and gone) finds no display and takes the terminal instead.
    for (int attempt = 0; attempt < 10 && display_.empty(); ++attempt) {
      const int number = 100 + static_cast<int>((::getpid() * 7 + attempt * 37) % 900);
      server_ = std::make_unique<Child>(
          std::vector<std::string>{"/bin/sh", "-c",
                                   "exec \"$0\" :" + std::to_string(number) +
                                       " -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset "
                                       "3>&1 >/dev/null 2>&1",
                                   xvfb},
          std::vector<std::string>{});
      if (server_->WaitForOutput("\n", 15s)) display_ = ":" + std::to_string(number);
    }
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start: " << server_->Output();

    driveC_ = folder_ / "c";
    std::filesystem::create_directories(driveC_);
    record_ = folder_ / "record.txt";
    exe_ = folder_ / "installer";
  }

  std::string Temp(const std::string& name) const { return driveC_ + "/temp/" + name; }

  // The tests that run the launcher program need its stub small enough for
  // a payload trailer, which sanitizer builds are not.
  bool StubFits() {
    stub_ = LauncherStub();
    return stub_.size() <= static_cast<size_t>(kMaxPayloadOffset);
  }
#define REQUIRE_STUB()                                           \
  if (!StubFits())                                               \
  GTEST_SKIP() << "this build's launcher stub (" << stub_.size() \
               << " bytes) is too large for a payload trailer"

  void WriteLauncher(const std::vector<ArchiveFile>& files) {
    auto texts = DefaultTexts();
    texts[7] = "Test Installer";
    WriteBytes(exe_, LauncherFile(stub_, texts, StoredArchive(files)), 0755);
  }

  std::unique_ptr<Child> StartLauncher() {
    return std::make_unique<Child>(
        std::vector<std::string>{exe_},
        std::vector<std::string>{"DISPLAY=" + display_, "PRESSOR_DRIVE_C=" + driveC_, "PRESSOR_UI",
                                 "PRESSOR_WINVER", "PRESSOR_SCALE", "GDK_SCALE"},
        folder_.str());
  }

  std::string Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {xdotool_};
    argv.insert(argv.end(), args.begin(), args.end());
    Child run(argv, {"DISPLAY=" + display_});
    run.Wait(10s);
    return run.Output();
  }

  // The first window whose name is exactly caption, or 0; 0 at once when
  // the program that should show it has ended.
  unsigned long FindWindow(const std::string& caption, std::chrono::milliseconds timeout,
                           Child* owner = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = Xdotool({"search", "--name", "^" + caption + "$"});
      const unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
      if (id != 0) return id;
      if (owner && owner->Wait(0ms) != -1) return 0;
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  // What a missing window leaves to go on: whether the launcher still runs,
  // what it printed, the windows the server has, and what the installer's
  // own check says about its payload.
  std::string NoWindowReport(Child& launcher) {
    const int status = launcher.Wait(0ms);
    std::string report = status == -1 ? "launcher still running"
                                      : "launcher ended with status " + std::to_string(status);
    report += "; it said: [" + launcher.Output() + "]; windows:";
    std::string ids = Xdotool({"search", "--name", "."});
    for (size_t start = 0; start < ids.size();) {
      const size_t end = std::min(ids.find('\n', start), ids.size());
      const std::string id = ids.substr(start, end - start);
      if (!id.empty()) report += " " + id + "=[" + Xdotool({"getwindowname", id}) + "]";
      start = end + 1;
    }
    Child check({exe_, "--check"}, {"DISPLAY", "PRESSOR_DRIVE_C=" + driveC_}, folder_.str());
    const int checked = check.Wait(30s);
    report += "; --check gave " + std::to_string(checked) + ": " + check.Output();
    return report;
  }

  void PressKey(unsigned long window, const std::string& key) {
    Xdotool({"windowfocus", "--sync", std::to_string(window)});
    Xdotool({"key", key});
  }

  void Screenshot(unsigned long window, const std::string& name) {
    const std::string path = std::string(PRESSOR_BINARY_DIR) + "/" + name;
    const std::string error = CaptureWindowPng(display_, window, path);
    if (error.empty())
      std::printf("screenshot: %s\n", path.c_str());
    else
      std::printf("no screenshot %s: %s\n", name.c_str(), error.c_str());
  }

  std::string Record() const {
    return PathExists(record_) ? ReadFile(record_) : "";
  }

  std::string xdotool_, display_;
  std::vector<uint8_t> stub_;
  std::unique_ptr<Child> server_;
  TempDir folder_;
  std::string driveC_, record_, exe_;
};

TEST_F(RealWindow, EnterRunsSetupOnceAndCleansUp) {
  REQUIRE_STUB();
  // An installer as users build it: pressor sfx around an LH5 archive.
  const std::string source = folder_ / "source";
  std::filesystem::create_directories(source);
  WriteFile(source + "/qor_s32.exe", SetupScript(record_));
  WriteFile(source + "/zdata1.dsk", std::string(40000, 'd'));
  WriteFile(source + "/qor10.bmp", "BM");
  WriteFile(source + "/qor.txt", "read me");
  WriteFile(source + "/setup.inf", "[setup]");
  WriteFile(source + "/readme.1st", "not on the list");
  std::string texts;
  for (size_t i = 0; i < 7; ++i) texts += DefaultTexts()[i] + "\n";
  WriteFile(folder_ / "texts.txt", texts + "Test Installer\n");
  {
    Child sfx({PRESSOR_CLI, "-q", "sfx", "-m", "LH5", "--stub", PRESSOR_LAUNCHER_STUB, "--texts",
               folder_ / "texts.txt", "-C", source, "-o", exe_, "."},
              {});
    ASSERT_EQ(sfx.Wait(60s), 0) << sfx.Output();
  }
  auto launcher = StartLauncher();
  const unsigned long window = FindWindow("Test Installer", 45s, launcher.get());
  ASSERT_NE(window, 0u) << "no window: " << NoWindowReport(*launcher);
  const std::string geometry = Xdotool({"getwindowgeometry", std::to_string(window)});
  EXPECT_NE(geometry.find("Geometry: 317x113"), std::string::npos) << geometry;
  Screenshot(window, "launcher-window.png");

  PressKey(window, "Return");
  std::this_thread::sleep_for(700ms);  // inside the two-second pause: full bar
  Screenshot(window, "launcher-window-working.png");
  ASSERT_EQ(launcher->Wait(30s), 0) << launcher->Output();

  EXPECT_EQ(Record(), "ran qor_s32.exe 0 [] " + folder_.str() + "\n");
  for (const char* name :
       {"qor_s32.exe", "zdata1.dsk", "qor10.bmp", "qor.txt", "setup.inf", "qor.dat"})
    EXPECT_FALSE(PathExists(Temp(name))) << name;
  EXPECT_TRUE(PathExists(Temp("readme.1st")));
}

// Real signals to the window launcher: before the start it closes as the
// close button does; while the setup program runs the launcher passes
// SIGTERM on to it, waits for it to end, then deletes the copy and the
// listed files. Either way the status is the shell's 128 + the signal's
// number.
TEST_F(RealWindow, CloseSignalsCleanUpAndEndWithTheirNumber) {
  REQUIRE_STUB();
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
    auto launcher = StartLauncher();
    ASSERT_NE(FindWindow("Test Installer", 45s), 0u) << launcher->Output();
    // Deleted at every end the launcher has; a process the signal killed
    // would leave it (and report the same status).
    WriteFile(Temp("qor.dat"), "an older copy");
    ASSERT_EQ(::kill(launcher->Pid(), signal), 0);
    EXPECT_EQ(launcher->Wait(15s), 128 + signal) << launcher->Output();
    EXPECT_EQ(Record(), "");
    EXPECT_FALSE(PathExists(Temp("qor.dat")));
  }

  WriteLauncher({{"qor_s32.exe", SetupScript(record_, 30)}, {"qor.txt", "read me"}});
  auto launcher = StartLauncher();
  const unsigned long window = FindWindow("Test Installer", 45s);
  ASSERT_NE(window, 0u) << launcher->Output();
  PressKey(window, "Return");
  for (int i = 0; i < 300 && Record().empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_NE(Record(), "") << launcher->Output();
  ASSERT_EQ(::kill(launcher->Pid(), SIGTERM), 0);
  EXPECT_EQ(launcher->Wait(15s), 128 + SIGTERM) << launcher->Output();
  EXPECT_EQ(Record().find("ended"), std::string::npos) << Record();
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  // The setup script's sleep did not get the signal and sleeps on in the
  // launcher's process group: end it with the test.
  ::kill(-launcher->Pid(), SIGKILL);
}

// A signal while a message box waits ends the box as its OK button does,
// and the run ends as it would after OK.
TEST_F(RealWindow, CloseSignalEndsAMessageBox) {
  REQUIRE_STUB();
  WriteLauncher({{"zdata1.dsk", "disk"}});
  auto launcher = StartLauncher();
  const unsigned long window = FindWindow("Test Installer", 45s);
  ASSERT_NE(window, 0u) << launcher->Output();
  PressKey(window, "Return");
  ASSERT_NE(FindWindow("quillmarsh", 45s), 0u) << launcher->Output();
  ASSERT_EQ(::kill(launcher->Pid(), SIGTERM), 0);
  EXPECT_EQ(launcher->Wait(15s), 4) << "not the status of a setup program that could not start\n"
                                    << launcher->Output();
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

TEST_F(RealWindow, EscapeDoesNothingAndTheAcceleratorCancels) {
  REQUIRE_STUB();
  WriteLauncher({{"qor_s32.exe", SetupScript(record_)}});
  auto launcher = StartLauncher();
  const unsigned long window = FindWindow("Test Installer", 45s, launcher.get());
  ASSERT_NE(window, 0u) << "no window: " << NoWindowReport(*launcher);
  PressKey(window, "Escape");
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(FindWindow("Test Installer", 2s), 0u) << "Escape closed the window";
  PressKey(window, "c");  // "Can&cel"
  ASSERT_EQ(launcher->Wait(15s), 0) << launcher->Output();
  EXPECT_EQ(Record(), "");
}

TEST_F(RealWindow, MissingSetupShowsTheMessageBoxWithItsCaption) {
  REQUIRE_STUB();
  WriteLauncher({{"zdata1.dsk", "disk"}});
  auto launcher = StartLauncher();
  const unsigned long window = FindWindow("Test Installer", 45s, launcher.get());
  ASSERT_NE(window, 0u) << "no window: " << NoWindowReport(*launcher);
  PressKey(window, "Return");
  const unsigned long box = FindWindow("quillmarsh", 45s);
  ASSERT_NE(box, 0u) << "no message box; launcher said: " << launcher->Output();
  Screenshot(box, "launcher-message.png");
  EXPECT_EQ(launcher->Wait(500ms), -1) << "the launcher did not wait for the message box";
  PressKey(box, "Return");
  EXPECT_EQ(launcher->Wait(15s), 4) << launcher->Output();
}

// The same flow with the window back end inside the test process, so that
// sanitizer builds check the FLTK code too; a helper thread plays the user.
TEST_F(RealWindow, WindowBackEndInProcess) {
  WriteBytes(exe_,
             LauncherFile(
                 std::vector<uint8_t>(5000, 0x90),
                 [] {
                   auto texts = DefaultTexts();
                   texts[7] = "Test Installer";
                   return texts;
                 }(),
                 StoredArchive({{"qor_s32.exe", SetupScript(record_)}, {"qor.txt", "x"}})),
             0755);
  ScopedEnv display("DISPLAY", display_.c_str());
  ScopedEnv drive("PRESSOR_DRIVE_C", driveC_.c_str());
  ScopedCwd cwd;
  auto backend = ui::FltkBackend::Open();
  ASSERT_TRUE(backend) << "cannot open " << display_;
  win::WindowsServices windows(win::WindowsServices::Version::kWin32);
  unsigned long window = 0;
  std::thread user([&] {
    window = FindWindow("Test Installer", 45s);
    if (window) PressKey(window, "Return");
  });
  {
    ui::TApplication app(std::move(backend));
    app.CreateForm<launcher::TForm1>(launcher::LauncherSystem{exe_, &windows});
    app.Run();
  }
  user.join();
  EXPECT_NE(window, 0u);
  EXPECT_EQ(Record().rfind("ran qor_s32.exe 0 []", 0), 0u) << Record();
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

}  // namespace
}  // namespace pressor::test
