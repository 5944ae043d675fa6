// Whole launcher runs in-process on the scripted back end: a launcher file
// with a payload around a stored archive, drive C: mapped to a fresh folder,
// and user actions queued or triggered from the dispatch hook.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <pressor/archive/archive_writer.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "launcher/exit_status.h"
#include "launcher/form1.h"
#include "platform/ui/scripted_backend.h"
#include "support/launcher_files.h"
#include "support/scoped_env.h"

namespace pressor::launcher {
namespace {

using pressor::test::ArchiveFile;
using pressor::test::PathExists;
using pressor::test::ReadFile;
using pressor::test::ScopedCwd;
using pressor::test::ScopedEnv;
using pressor::test::SetupScript;
using pressor::test::StoredArchive;
using pressor::test::TempDir;
using pressor::test::WriteBytes;
using pressor::test::WriteFile;
using ui::ScriptedBackend;

// The texts are numbered from 1 in comments and test names but indexed from 0: text 6 is
// Texts()[5], and texts[7] is the window caption that appears in the log as "show Test Installer".
std::array<std::string, kPayloadTextCount> Texts() {
  auto texts = pressor::test::DefaultTexts();
  texts[7] = "Test Installer";  // distinct from the application title
  return texts;
}

// What one run left behind.
struct RunResult {
  // Copied out of the back end before the application that owns it is destroyed, so a test can
  // read it after Run has returned.
  std::vector<std::string> log;
  std::vector<ScriptedBackend::MessageBoxCall> messages;
  bool shown = false;
  // The launcher system writes here through a pointer; it stays 0 if the run sets no status.
  int exitStatus = 0;
};

// Fixture shared by the launcher tests. A test packs files with StoredArchive or CodedArchive,
// writes them with WriteLauncher, queues user actions on a ScriptedBackend, calls Run, and then
// checks the RunResult, the record left by the setup script and the files under Temp.
class LauncherFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    driveC_ = folder_ / "c";
    std::filesystem::create_directories(driveC_);
    // Held by pointer because the mapped path is known only once the folder has been made, which
    // is after the members are constructed.
    env_ = std::make_unique<ScopedEnv>("PRESSOR_DRIVE_C", driveC_.c_str());
    record_ = folder_ / "record.txt";
    exe_ = folder_ / "launcher";
  }

  // The real path of C:\temp\name under the mapped drive. It only builds the string: a test that
  // plants a file there has to create the folder first.
  std::string Temp(const std::string& name) const { return driveC_ + "/temp/" + name; }

  // Wraps the archive bytes as the payload of the launcher file that Run starts. An empty vector
  // gives a payload whose archive span is empty, which is not the same as a launcher without a
  // payload.
  void WriteLauncher(const std::vector<uint8_t>& archive) {
    // The program image is never interpreted: any bytes do.
    std::vector<uint8_t> stub(3000, 0x90);
    WriteBytes(exe_, pressor::test::LauncherFile(stub, Texts(), archive), 0755);
  }

  // Starts the run with Enter unless told otherwise.
  RunResult Run(ScriptedBackend& backend, win::WindowsServices::Version version,
                const std::function<void(TForm1&)>& prepare = nullptr) {
    // The application takes ownership of its back end, so the caller's script is swapped into a
    // heap object. Afterwards the caller's variable holds a fresh back end: tests must read the
    // RunResult, and hooks that need the running object must fetch it from the form.
    auto owned = std::make_unique<ScriptedBackend>();
    std::swap(*owned, backend);
    ScriptedBackend* b = owned.get();
    // Declared outside the inner block because the process started by the run is looked up here
    // again after the application is gone.
    win::WindowsServices windows(version);
    RunResult result;
    {
      // The inner block ends the lives of the application and its form before Run returns; result
      // is declared outside it because the system keeps a pointer to its exitStatus.
      ui::TApplication app(std::move(owned));
      app.Title = kApplicationTitle;
      // A clock that moves one second per reading keeps the pause short.
      auto ticks = std::make_shared<int>(0);
      // The counter is shared by pointer, so copies of the clock function go on from the same
      // reading instead of each starting again at zero.
      LauncherSystem system{exe_, &windows,
                            [ticks] {
                              // Readings give 10:00:00, 10:00:01 and so on; after 10:00:59 the
                              // seconds wrap to 0 and the minute does not advance.
                              return win::TimeOfDay{10, 0, (*ticks)++ % 60, 0};
                            },
                            std::chrono::milliseconds(1)};
      system.ExitStatus = &result.exitStatus;
      // The form reads its payload while it is created, so prepare, called next, can already see
      // captions and payload data. It is also the place to install callbacks, since the message
      // loop has not started.
      TForm1& form = app.CreateForm<TForm1>(system);
      if (prepare) prepare(form);
      app.Run();
      // The pointer b is valid only inside this block, so everything needed later is copied here.
      result.log = b->Log;
      result.messages = b->MessageBoxes;
      // True when some log line starts with "show "; rfind with position 0 is a prefix test.
      result.shown = std::find_if(b->Log.begin(), b->Log.end(), [](const std::string& l) {
                       return l.rfind("show ", 0) == 0;
                     }) != b->Log.end();
    }
    // Reap a setup program that the run did not wait for.
    if (pid_t pid = windows.ProcessOf(32); pid > 0) ::waitpid(pid, nullptr, 0);
    return result;
  }

  // The order matters to other tests: files[0] is the setup program and files[1] the disk data,
  // which some tests replace, and readme.1st comes last, so its presence tells whether the
  // expansion reached the end.
  std::vector<ArchiveFile> StandardFiles() const {
    return {{"qor_s32.exe", SetupScript(record_)},
            {"zdata1.dsk", "disk data"},
            {"qor10.bmp", "BM bitmap"},
            {"setup.inf", "[setup]"},
            {"readme.1st", "not on the list"}};
  }

  // What the setup script wrote, or an empty string if there is no record. Tests use the empty
  // string as proof that no setup program, planted or packed, has run.
  std::string Record() const { return PathExists(record_) ? ReadFile(record_) : ""; }

  // Members are destroyed in reverse order, so the folder goes last, after the working directory
  // and environment helpers. A run can leave the process inside driveC_, which lies in this
  // folder.
  TempDir folder_;
  std::string driveC_, record_, exe_;
  std::unique_ptr<ScopedEnv> env_;
  ScopedCwd cwd_;
};

// Position of the first line equal to the given one, or log.size() if there is none. Callers
// compare with the size to tell a missing line from a found one.
size_t IndexOf(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

TEST_F(LauncherFlow, NormalRunKeepsTheOrderOfEffectsAndCleansUp) {
  WriteLauncher(StoredArchive(StandardFiles()));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  std::string label, cancel;
  // Taken before the run, because the launcher changes the working directory: the setup program
  // must be started in the old one, while the process ends in C:.
  const std::string startDir = std::filesystem::current_path();
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32, [&](TForm1& form) {
    label = form.Label1.Caption();
    cancel = form.Button2.Caption();
  });

  EXPECT_EQ(label, Texts()[1]);
  EXPECT_EQ(cancel, Texts()[0]);
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.front(), "show Test Installer");
  EXPECT_TRUE(run.messages.empty());

  // hourglass, text 6, buttons off, frame, copy, full bar, default cursor, end.
  const std::vector<std::string> order = {"cursor hourglass",
                                          "Label1 caption " + Texts()[5],
                                          "Button1 enabled 0 caption O&k",
                                          "Button2 enabled 0 caption " + Texts()[0],
                                          "rect 23,50,304,65 brush FFFFFF",
                                          "rect 23,50,303,65 brush 000080",
                                          "cursor default",
                                          "destroy"};
  // Each line is looked up from the start of the log, so it is the first occurrences that must
  // come in this order; other lines may lie between them.
  size_t last = 0;
  for (const std::string& line : order) {
    const size_t at = IndexOf(run.log, line);
    // This must stop the test: a missing line gives the log's size, which would pass the order
    // check and spoil the comparison for the lines after it.
    ASSERT_LT(at, run.log.size()) << "missing: " << line;
    EXPECT_GE(at, last) << "out of order: " << line;
    last = at;
  }
  // The copy's bar lies between the frame and the full bar, in the bar's colour.
  const size_t frame = IndexOf(run.log, order[4]), full = IndexOf(run.log, order[5]);
  // At least one line must lie between the two, or the next checks would look at the full bar
  // instead of a partial one.
  ASSERT_GT(full, frame + 1);
  EXPECT_EQ(run.log[frame + 1].rfind("rect 24,50,", 0), 0u) << run.log[frame + 1];
  EXPECT_NE(run.log[frame + 1].find("brush 000080"), std::string::npos);

  // The whole record is compared, so this also proves that the program ran exactly once and in the
  // launcher's starting directory.
  EXPECT_EQ(Record(), "ran qor_s32.exe 0 [] " + startDir + "\n");
  for (const std::string& name : TempFileList()) {
    const std::string file = name.substr(std::string("C:\\temp\\").size());
    EXPECT_FALSE(PathExists(Temp(file))) << file;
  }
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  EXPECT_TRUE(PathExists(Temp("readme.1st")));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(driveC_));
}

TEST_F(LauncherFlow, CopiedArchiveIsExactlyTheSpan) {
  // A span of a whole number of copy blocks: the last read takes only the
  // trailer and writes nothing.
  std::vector<ArchiveFile> files = {{"qor_s32.exe", SetupScript(record_)}};
  // Built once without the padding entry only to learn its size.
  std::vector<uint8_t> archive = StoredArchive(files);
  // One more entry (25-byte header, 7-byte name) fills the last block.
  size_t extra = (kCopyBlockSize - archive.size() % kCopyBlockSize) % kCopyBlockSize;
  // The entry needs 32 bytes before any content, so a smaller gap is widened by a whole block.
  // This also covers a gap of 0, where the outer modulo has turned a full block into nothing, and
  // keeps extra - 32 from wrapping around.
  if (extra < 32) extra += kCopyBlockSize;
  files.push_back({"pad.bin", std::string(extra - 32, 'p')});
  archive = StoredArchive(files);
  // Checks the arithmetic above: if the entry layout changed, the test would no longer reach the
  // case it is meant for.
  ASSERT_EQ(archive.size() % kCopyBlockSize, 0u);
  WriteLauncher(archive);

  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  std::vector<uint8_t> copied;
  int32_t countAfterCopy = 0;
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32, [&](TForm1& form) {
    // The file check is the first point where the copy is complete and still on disk, since the
    // run deletes qor.dat before it ends. The reference f is bound to the form itself, because the
    // parameter of the outer function is gone when the callback fires.
    form.c.OnCheckFile = [&, &f = form](std::string&, TCProcessMode) {
      // Only the first entry takes the snapshot; later calls find copied filled and leave the
      // count alone.
      if (copied.empty()) {
        copied = pressor::test::ReadBytes(Temp("qor.dat"));
        countAfterCopy = f.ProgressCount;
      }
    };
  });
  EXPECT_EQ(copied, archive);
  // The four bytes of the trailer are counted as progress although they are not written to the
  // copy.
  EXPECT_EQ(countAfterCopy, static_cast<int32_t>(archive.size() + 4));
  EXPECT_TRUE(PathExists(Temp("pad.bin")));
  EXPECT_TRUE(run.messages.empty());
}

// The three planted files tell the two kinds of clean-up apart: Cancel removes the batch file and
// the archive copy, while qor.txt would go only if the full list were worked through.
TEST_F(LauncherFlow, CancelBeforeStartDeletesOnlyTheBatchAndTheArchive) {
  WriteLauncher(StoredArchive(StandardFiles()));
  std::filesystem::create_directories(driveC_ + "/temp");
  WriteFile(Temp("qorsetup.bat"), "@echo off");
  WriteFile(Temp("qor.dat"), "old copy");
  WriteFile(Temp("qor.txt"), "listed, but the list is not run");
  ScriptedBackend backend;
  // Escape is not bound to Cancel: the key reports that nothing handled it, and the window stays
  // open for the next queued action.
  backend.Pending.push_back([](ui::TForm& form) { EXPECT_FALSE(form.KeyEscape()); });
  backend.Pending.push_back([](ui::TForm& form) { EXPECT_TRUE(form.KeyAccelerator('C')); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  EXPECT_TRUE(run.shown);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_FALSE(PathExists(Temp("qorsetup.bat")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  EXPECT_TRUE(PathExists(Temp("qor.txt")));
  EXPECT_EQ(Record(), "");
}

struct CloseCase {
  const char* name;
  bool closeOnceSetupRuns;  // else at the first dispatch inside the work
};

// Runs the flow fixture once for each moment at which the window may be closed.
class LauncherClose : public LauncherFlow, public ::testing::WithParamInterface<CloseCase> {};

// The window closed during the work: the work runs on and the setup
// program is waited for, so that the clean-up deletes nothing under it.
TEST_P(LauncherClose, WorkRunsOnStartsSetupAndWaitsForIt) {
  std::vector<ArchiveFile> files = StandardFiles();
  // With the second argument the script's record is expected to gain an "ended" mark, which the
  // plain script of the normal run does not write. The mark is what proves that the launcher
  // waited.
  files[0].content = SetupScript(record_, 2);
  WriteLauncher(StoredArchive(files));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  bool closed = false;
  const bool late = GetParam().closeOnceSetupRuns;
  backend.OnDispatch = [&](ui::TForm& form) {
    // The hook is called over and over, so it acts once and keeps quiet when the application is
    // already ending.
    if (closed || form.Application().Terminated()) return;
    // In the late case the record file is the sign that the setup program has started.
    if (late && !PathExists(record_)) return;
    // Set before the call, so that a dispatch caused by the close request itself cannot ask a
    // second time.
    closed = true;
    form.CloseRequested();
  };
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32, [&](TForm1& form) {
    // Runs inside Run: the record must say "ended" when the run is over.
    form.OnDestroy = [&, &f = form] {
      // Checked ahead of the clean-up. Assigning OnDestroy replaces any handler set before, so
      // FormDestroy has to be called by hand afterwards, or the checks for deleted files below
      // would fail.
      EXPECT_NE(Record().find("ended"), std::string::npos) << Record();
      f.FormDestroy();
    };
  });
  // Without this the test could pass on a run in which the window was never closed.
  EXPECT_TRUE(closed);
  EXPECT_EQ(Record().rfind("ran qor_s32.exe 0 []", 0), 0u) << Record();
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  EXPECT_TRUE(run.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Closing, LauncherClose,
                         ::testing::Values(CloseCase{"DuringTheCopy", false},
                                           CloseCase{"WhileSetupRuns", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An LH5 archive of the files: its coding runs report progress per 8 KB
// chunk, which is where a close signal ends the expansion.
std::vector<uint8_t> CodedArchive(const std::vector<ArchiveFile>& files) {
  std::vector<ArchiveSource> sources;
  for (const ArchiveFile& file : files) {
    ArchiveSource source;
    source.Name = file.name;
    source.Size = static_cast<int64_t>(file.content.size());
    // Each call returns a new stream over the closure's own copy of the content, so a source can
    // be opened again from its beginning.
    source.Open = [content = file.content] {
      return std::make_unique<MemoryStream>(std::vector<uint8_t>(content.begin(), content.end()));
    };
    sources.push_back(std::move(source));
  }
  MemoryStream out;
  WriteArchive(out, sources, ArchiveWriteOptions{});
  return out.Data();
}

// The stages of a run in the order in which they happen.
enum class Step { kBeforeStart, kCopy, kExpansion, kPause, kSetup };

struct SignalCase {
  const char* name;
  Step step;  // the signal comes at the first dispatch of this step
  int signal;
};

// Finds out how far a run has come from the traces it leaves, namely files on disk and lines in
// the log, so the launcher needs no test hook for its stages.
class LauncherSignal : public LauncherFlow, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // A trace may still be there when a later step runs, so this answers "reached", not "now in".
  // The caller acts on the first true answer, which puts the signal at the start of the step.
  bool StepReached(const ScriptedBackend& backend) const {
    switch (GetParam().step) {
      case Step::kBeforeStart:
        return true;
      case Step::kCopy:
        return PathExists(Temp("qor.dat"));
      case Step::kExpansion:
        return PathExists(Temp("qor_s32.exe"));  // the first entry
      case Step::kPause:                         // the full bar is drawn before the pause
        return std::any_of(backend.Log.begin(), backend.Log.end(), [](const std::string& l) {
          return l.rfind("rect 23,50,303,65 ", 0) == 0;
        });
      case Step::kSetup:
        return PathExists(record_);
    }
    // The switch handles every Step, so this line only gives the function a value on the remaining
    // path.
    return false;
  }
};

// A close signal at any step ends the run with the shell's 128 + its number,
// starts no setup program afterwards and deletes the archive copy and the
// listed files; one during the copy or the expansion ends that at once.
TEST_P(LauncherSignal, EndsTheRunAndCleansUp) {
  std::vector<ArchiveFile> files = StandardFiles();
  // The longer script keeps the setup program running while the signal of the last case arrives.
  files[0].content = SetupScript(record_, 2);
  // At 8 KB per chunk this makes 25 chunks, 24 full ones and a rest of 3392 bytes, so there is
  // plenty of expansion left when the signal comes.
  files[1].content.assign(200000, 'd');  // zdata1.dsk: many chunks
  // Every seventh byte gets the low byte of its index, so the file is not a single long run:
  // offset 7 becomes 7, and offset 259 becomes 3.
  for (size_t i = 0; i < files[1].content.size(); i += 7)
    files[1].content[i] = static_cast<char>(i);
  WriteLauncher(CodedArchive(files));
  ScriptedBackend backend;
  // Before the start no Enter is queued, so the signal finds the window waiting for the user.
  const Step step = GetParam().step;
  if (step != Step::kBeforeStart)
    backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  // Run moves the script into another object, so the hook cannot use the local backend. The
  // prepare function fills this pointer before the loop begins, and therefore before the hook
  // reads it.
  ScriptedBackend* live = nullptr;
  backend.OnDispatch = [&](ui::TForm&) {
    // Written only while no signal is pending, so later dispatches do not overwrite it.
    if (live->Signal == 0 && StepReached(*live)) live->Signal = GetParam().signal;
  };
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32, [&](TForm1& form) {
    live = static_cast<ScriptedBackend*>(&form.Application().GetBackend());
  });
  // SIGHUP gives 129, SIGINT 130 and SIGTERM 143.
  EXPECT_EQ(run.exitStatus, 128 + GetParam().signal);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  for (const char* listed : {"qor_s32.exe", "zdata1.dsk", "qor10.bmp", "setup.inf"})
    EXPECT_FALSE(PathExists(Temp(listed))) << listed;
  // readme.1st, the last entry, is not on the list: it stays when the
  // expansion ran to its end, and is never written when it was cut short.
  EXPECT_EQ(PathExists(Temp("readme.1st")), step == Step::kPause || step == Step::kSetup);
  // Only in the last case has the setup program already started when the signal comes; in the
  // others its record must not exist.
  if (step != Step::kSetup) {
    EXPECT_EQ(Record(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, LauncherSignal,
                         ::testing::Values(SignalCase{"BeforeTheStart", Step::kBeforeStart, SIGHUP},
                                           SignalCase{"DuringTheCopy", Step::kCopy, SIGTERM},
                                           SignalCase{"DuringTheExpansion", Step::kExpansion,
                                                      SIGINT},
                                           SignalCase{"DuringThePause", Step::kPause, SIGTERM},
                                           SignalCase{"WhileSetupRuns", Step::kSetup, SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherFlow, QueuedSecondClickDoesNotStartTheWorkAgain) {
  WriteLauncher(StoredArchive(StandardFiles()));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });  // still enabled at step 2
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  // The hourglass is set at the beginning of the work, so counting it counts the starts.
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "cursor hourglass"), 1);
  const std::string record = Record();
  // The script writes one line per run, so a single newline means that a second setup program was
  // not started either.
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
}

// Of start and Cancel the first decides: a Cancel queued behind the start
// is ignored (the batch file Cancel deletes stays) and the work goes on.
TEST_F(LauncherFlow, QueuedCancelAfterTheStartIsIgnored) {
  WriteLauncher(StoredArchive(StandardFiles()));
  std::filesystem::create_directories(driveC_ + "/temp");
  WriteFile(Temp("qorsetup.bat"), "@echo off");
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  backend.Pending.push_back([](ui::TForm& form) { form.KeyAccelerator('c'); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  // Cancel would have deleted this file, and the normal clean-up leaves it alone, so its survival
  // shows that the queued Cancel had no effect.
  EXPECT_TRUE(PathExists(Temp("qorsetup.bat")));
  EXPECT_EQ(Record().rfind("ran qor_s32.exe", 0), 0u);
  EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

// One row says how many expansion attempts are made to fail and whether the user gets to see it.
struct ExpansionCase {
  const char* name;
  int failingAttempts;  // attempts whose file check throws
  bool expectMessage;
};

class LauncherExpansion : public LauncherFlow,
                          public ::testing::WithParamInterface<ExpansionCase> {};

// The failure is injected through the file check of the setup program, which is met once per
// attempt, so counting those calls counts the attempts.
TEST_P(LauncherExpansion, RetriesOnceThenReportsTextFive) {
  WriteLauncher(StoredArchive(StandardFiles()));
  std::filesystem::create_directories(driveC_ + "/temp");
  WriteFile(Temp("qor.txt"), "left from an earlier run");
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  int attempts = 0;
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32, [&](TForm1& form) {
    form.c.OnCheckFile = [&](std::string& path, TCProcessMode) {
      if (path.find("qor_s32.exe") == std::string::npos) return;
      // With failingAttempts 1 the first call throws because 1 <= 1, and the second passes because
      // 2 <= 1 is false.
      if (++attempts <= GetParam().failingAttempts) throw Exception("disk trouble");
    };
  });
  // The limit is two attempts: 0 failures give 1, 1 gives 2, and 2 also gives 2 instead of a third
  // try.
  EXPECT_EQ(attempts, std::min(GetParam().failingAttempts + 1, 2));
  if (GetParam().expectMessage) {
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, Texts()[4]);
    EXPECT_EQ(run.messages[0].caption, "quillmarsh");
    EXPECT_EQ(run.messages[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(Record(), "");
    // An index equal to the log's size means the line is absent: after a failed expansion the full
    // bar must not be drawn.
    EXPECT_EQ(IndexOf(run.log, "rect 23,50,303,65 brush 000080"), run.log.size());
  } else {
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(Record().rfind("ran qor_s32.exe 0 []", 0), 0u);
    EXPECT_TRUE(PathExists(Temp("readme.1st")));
  }
  // The listed files go whether or not the expansion worked, and that includes one left by an
  // earlier run.
  EXPECT_FALSE(PathExists(Temp("qor.txt")));
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

INSTANTIATE_TEST_SUITE_P(Attempts, LauncherExpansion,
                         ::testing::Values(ExpansionCase{"FirstSucceeds", 0, false},
                                           ExpansionCase{"FailsOnceThenSucceeds", 1, false},
                                           ExpansionCase{"FailsTwice", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherFlow, DamagedArchiveFailsTwiceWithoutSetup) {
  std::vector<uint8_t> archive = StoredArchive(StandardFiles());
  archive[0] = 'X';  // no longer the archive's magic
  WriteLauncher(archive);
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  // Trying again cannot help, because the same damaged bytes would be read; the user is expected
  // to see one message, not one per attempt.
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, Texts()[4]);
  EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
}

// One row pairs a Windows version and the setup programs in the archive with the message and the
// program expected.
struct SetupChoiceCase {
  const char* name;
  win::WindowsServices::Version version;
  bool has16, has32;
  const char* message;  // text shown, or null
  unsigned flags;
  const char* started;  // the program that ran, or null
};

class LauncherSetupChoice : public LauncherFlow,
                            public ::testing::WithParamInterface<SetupChoiceCase> {};

TEST_P(LauncherSetupChoice, PicksTheProgramAndReportsWhatIsMissing) {
  const SetupChoiceCase& c = GetParam();
  // Packed in every case, so that there is a listed file whose removal can be checked even when no
  // setup program is included.
  std::vector<ArchiveFile> files = {{"zdata1.dsk", "disk data"}};
  if (c.has16) files.push_back({"qor_s16.exe", SetupScript(record_)});
  if (c.has32) files.push_back({"qor_s32.exe", SetupScript(record_)});
  WriteLauncher(StoredArchive(files));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, c.version);

  if (c.message) {
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, c.message);
    EXPECT_EQ(run.messages[0].caption, "quillmarsh");
    EXPECT_EQ(run.messages[0].flags, c.flags);
  } else {
    EXPECT_TRUE(run.messages.empty());
  }
  // A started program is recognised by its name in the record, which tells the 16-bit choice from
  // the 32-bit one.
  if (c.started)
    EXPECT_EQ(Record().rfind(std::string("ran ") + c.started + " 0 []", 0), 0u) << Record();
  else
    EXPECT_EQ(Record(), "");
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
}

// These strings live as long as the program, because the cases below keep only the pointers from
// c_str().
const std::string kText3 = pressor::test::DefaultTexts()[2];
// Text 7 is followed by an error code: 2 where the archive brings no setup program, and 5 in the
// tests where a file of that name is present but refused.
const std::string kText7With2 = pressor::test::DefaultTexts()[6] + "2";

INSTANTIATE_TEST_SUITE_P(
    Systems, LauncherSetupChoice,
    ::testing::Values(
        SetupChoiceCase{"Win32Takes32", win::WindowsServices::Version::kWin32, true, true, nullptr,
                        0, "qor_s32.exe"},
        SetupChoiceCase{"Win32Without32Takes16Silently", win::WindowsServices::Version::kWin32,
                        true, false, nullptr, 0, "qor_s16.exe"},
        SetupChoiceCase{"Win31Takes16", win::WindowsServices::Version::kWindows31, true, true,
                        nullptr, 0, "qor_s16.exe"},
        SetupChoiceCase{"Win31Without16ShowsText3Then32", win::WindowsServices::Version::kWindows31,
                        false, true, kText3.c_str(), ui::MB_OK, "qor_s32.exe"},
        SetupChoiceCase{"Win32WithoutAnySetupShowsText7And2", win::WindowsServices::Version::kWin32,
                        false, false, kText7With2.c_str(), ui::MB_ICONEXCLAMATION, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The 16-bit program is looked for first and its absence reported with text 3; the launcher then
// turns to the 32-bit one and reports that failure with text 7.
TEST_F(LauncherFlow, Win31WithoutAnySetupShowsBothMessages) {
  WriteLauncher(StoredArchive({{"zdata1.dsk", "disk data"}}));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWindows31);
  ASSERT_EQ(run.messages.size(), 2u);
  EXPECT_EQ(run.messages[0].text, kText3);
  EXPECT_EQ(run.messages[1].text, kText7With2);
}

TEST_F(LauncherFlow, EmptyArchiveSpanExpandsToNothingAndReportsTheMissingSetup) {
  WriteLauncher({});
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  // An empty span does not count as a failed expansion: the one message is about the missing setup
  // program, not text 5.
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, kText7With2);
  EXPECT_EQ(run.messages[0].flags, ui::MB_ICONEXCLAMATION);
}

// Without a payload there is nothing to ask the user, so the queued Enter starts no work. An old
// archive copy is still deleted, while the temp folder itself stays.
TEST_F(LauncherFlow, NoPayloadEndsWithoutWindow) {
  WriteFile(exe_, "a program without a payload", 0755);
  std::filesystem::create_directories(driveC_ + "/temp");
  WriteFile(Temp("qor.dat"), "old copy");
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  std::string caption;
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32,
                      [&](TForm1& form) { caption = form.Caption(); });
  EXPECT_FALSE(run.shown);
  EXPECT_TRUE(run.log.empty());
  EXPECT_EQ(caption, kApplicationTitle);  // no caption set
  EXPECT_TRUE(std::filesystem::is_directory(driveC_ + "/temp"));
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  EXPECT_EQ(Record(), "");
}

// Calls the progress handler directly, without copying or expanding anything, and compares the
// complete log with bars computed through ProgressX.
TEST_F(LauncherFlow, ProgressEventsDrawOnlyInsideTheFrame) {
  // A 100 kB span: each event moves the bar by about ten pixels.
  WriteLauncher(StoredArchive({{"big.bin", std::string(100000, 'b')}}));
  ScriptedBackend backend;
  int32_t start = 0, end = 0;
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32, [&](TForm1& form) {
    start = form.PayloadData().ArchiveStart;
    end = form.PayloadData().ArchiveEnd;
    for (int i = 0; i < 40; ++i) {
      int32_t value = 50;
      form.CShowProgress(value);
      EXPECT_EQ(value, 50);  // read, never changed
    }
    // Each of the 40 events adds 7500 to the count, so it ends at 300000, well beyond the
    // archive's size, and the later events must be dropped.
    EXPECT_EQ(form.ProgressCount, 40 * 7500);
    // Closed before the loop starts, so the window is never shown and the log holds nothing but
    // the bars.
    form.Close();
  });
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i)
    if (int32_t x = ProgressX(i * 7500, start, end); x < 304)
      expected.push_back("rect 24,50," + std::to_string(x) + ",65 brush FFFFFF");
  ASSERT_FALSE(expected.empty());
  // Together with the check above, this makes sure that the loop met both kinds of event: some
  // drawn, and some left out because x had reached the frame's right edge at 304.
  ASSERT_LT(expected.size(), 40u);  // the bar's end is passed
  EXPECT_EQ(run.log, expected);
}

// Links planted in C:\temp before the run: files of the archive replace
// them, a link left where the setup program or the archive should be is
// never followed, and what the links led to keeps its bytes.
TEST_F(LauncherFlow, LinksPlantedInTempAreReplacedOrRefused) {
  // Both links to this file would pass a write on to it if the expansion opened the existing name
  // instead of replacing it.
  const std::string victim = folder_ / "victim.txt";
  const std::string planted = folder_ / "planted.sh";
  WriteFile(victim, "keep");
  WriteFile(planted, "#!/bin/sh\necho planted >> '" + record_ + "'\n");
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(driveC_ + "/temp", driveC_);
  // The mode is set explicitly because a folder that group or others can write to is refused,
  // which would end the run before the links are met.
  std::filesystem::permissions(driveC_ + "/temp", std::filesystem::perms::owner_all);
  // A hard link shares the data of the file itself and is not recognisable as a link by its type,
  // unlike the symbolic links below.
  std::filesystem::create_hard_link(victim, Temp("zdata1.dsk"));
  std::filesystem::create_symlink(victim, Temp("setup.inf"));
  std::filesystem::create_symlink(planted, Temp("qor_s32.exe"));
  // No setup program in this archive: the planted link stays in its place.
  WriteLauncher(StoredArchive({{"zdata1.dsk", "disk data"}, {"setup.inf", "[setup]"}}));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  // The bytes must be unchanged although zdata1.dsk and setup.inf were both written during the
  // run.
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_EQ(Record(), "");  // the planted program did not run
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, Texts()[6] + "5");  // access denied
}

// Only a setup program this run's expansion wrote is started: not one left
// in C:\temp by an earlier run when the archive holds none, and not one the
// expansion could not replace.
TEST_F(LauncherFlow, ASetupProgramTheRunDidNotWriteIsNeverStarted) {
  std::filesystem::create_directory(driveC_ + "/temp");
  std::filesystem::permissions(driveC_ + "/temp", std::filesystem::perms::owner_all);
  // A regular, executable file with the right name: a launcher that only looked whether the
  // program exists would start it.
  WriteFile(Temp("qor_s32.exe"), "#!/bin/sh\necho planted >> '" + record_ + "'\n", 0755);
  WriteLauncher(StoredArchive({{"zdata1.dsk", "disk data"}}));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  EXPECT_EQ(Record(), "");
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, Texts()[6] + "5");  // access denied
  EXPECT_EQ(run.exitStatus, kExitSetupNotStarted);
}

TEST_F(LauncherFlow, AnImmutableSetupProgramInTheWayIsNeverStarted) {
  std::filesystem::create_directory(driveC_ + "/temp");
  std::filesystem::permissions(driveC_ + "/temp", std::filesystem::perms::owner_all);
  WriteFile(Temp("qor_s32.exe"), "#!/bin/sh\necho planted >> '" + record_ + "'\n", 0755);
  const std::string chattr = "chattr +i '" + Temp("qor_s32.exe") + "' 2>/dev/null";
  // The user is checked first, so without root the command is not even tried. A file system that
  // does not support the flag also skips the test.
  if (::geteuid() != 0 || std::system(chattr.c_str()) != 0)
    GTEST_SKIP() << "*** SKIPPED: an immutable file needs root and chattr +i on this file system";
  // Clears the flag on every way out of the test, including a failed ASSERT, because an immutable
  // file could not be removed with the folder.
  struct Mutable {
    std::string path;
    ~Mutable() { std::system(("chattr -i '" + path + "'").c_str()); }
  } restore{Temp("qor_s32.exe")};
  WriteLauncher(StoredArchive(StandardFiles()));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  EXPECT_EQ(Record(), "");  // neither the planted program nor the archive's ran
  ASSERT_EQ(run.messages.size(), 1u);
  // The file that could not be replaced is reported as a setup program that was refused, not as a
  // failed expansion, which would show text 5.
  EXPECT_EQ(run.messages[0].text, Texts()[6] + "5");
  EXPECT_EQ(run.exitStatus, kExitSetupNotStarted);
}

TEST_F(LauncherFlow, ALinkInPlaceOfTheArchiveIsNotExpanded) {
  // A valid archive with a setup program of its own: if the link were followed, the expansion
  // would succeed and the program would leave a record.
  const std::string other = folder_ / "other.kwb";
  WriteBytes(other, StoredArchive({{"qor_s32.exe", SetupScript(record_)}}), 0644);
  WriteLauncher(StoredArchive({{"zdata1.dsk", "disk data"}}));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  // Swapped for a link once the copy has begun, as another user of a shared
  // folder could.
  bool swapped = false;
  backend.OnDispatch = [&](ui::TForm&) {
    // The first dispatch after qor.dat appears makes the swap, and the flag keeps it from being
    // repeated.
    if (swapped || !PathExists(Temp("qor.dat"))) return;
    swapped = true;
    std::filesystem::remove(Temp("qor.dat"));
    std::filesystem::create_symlink(other, Temp("qor.dat"));
  };
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  // If the copy ended without a dispatch, the link would never be planted and the checks below
  // would prove nothing.
  ASSERT_TRUE(swapped);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].text, Texts()[4]);  // the expansion failed
  EXPECT_FALSE(PathExists(Temp("qor_s32.exe")));
  EXPECT_EQ(Record(), "");
}

// One row adds permission bits to a private folder and names the reason the message must give.
struct UnsafeTempCase {
  const char* name;
  std::filesystem::perms extra;  // beyond the owner's rwx
  const char* reason;
};

class LauncherUnsafeTemp : public LauncherFlow,
                           public ::testing::WithParamInterface<UnsafeTempCase> {};

TEST_P(LauncherUnsafeTemp, IsRefusedBeforeAnythingIsCopied) {
  WriteLauncher(StoredArchive(StandardFiles()));
  std::filesystem::create_directory(driveC_ + "/temp");
  // Set after the folder is created, because the process's umask could strip the very bits under
  // test.
  std::filesystem::permissions(driveC_ + "/temp",
                               std::filesystem::perms::owner_all | GetParam().extra);
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].caption, kMessageCaption);
  EXPECT_EQ(run.messages[0].text, UnsafeTempDirText(GetParam().reason));
  // The text has to name the real folder on disk, which the user can find and correct, not only
  // C:\temp.
  EXPECT_NE(run.messages[0].text.find(driveC_ + "/temp"), std::string::npos);
  EXPECT_FALSE(PathExists(Temp("qor.dat")));
  EXPECT_FALSE(PathExists(Temp("zdata1.dsk")));
  EXPECT_EQ(Record(), "");
}

// The modes are 0702, 0720 and 1777. The sticky bit keeps others from deleting files they do not
// own but not from creating new ones, so the last case is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Temp, LauncherUnsafeTemp,
    ::testing::Values(UnsafeTempCase{"WorldWritable", std::filesystem::perms::others_write,
                                     "other users can write to it"},
                      UnsafeTempCase{"GroupWritable", std::filesystem::perms::group_write,
                                     "other users can write to it"},
                      UnsafeTempCase{
                          "StickyLikeTmp",
                          std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                          "other users can write to it"}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder is deliberately not created beforehand, so its mode is the launcher's own choice.
TEST_F(LauncherFlow, TempIsCreatedPrivate) {
  WriteLauncher(StoredArchive(StandardFiles()));
  ScriptedBackend backend;
  backend.Pending.push_back([](ui::TForm& form) { form.KeyEnter(); });
  RunResult run = Run(backend, win::WindowsServices::Version::kWin32);
  EXPECT_TRUE(run.messages.empty());
  const auto perms = std::filesystem::status(driveC_ + "/temp").permissions();
  // Exactly 0700: no group or other bits, which is also what the launcher's own check accepts on
  // the next run.
  EXPECT_EQ(perms, std::filesystem::perms::owner_all);
  EXPECT_EQ(Record().rfind("ran qor_s32.exe", 0), 0u) << Record();
}

}  // namespace
}  // namespace pressor::launcher
