#include "launcher/form1.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "archive/installer_files.h"
#include "platform/dos_files.h"
#include "platform/file_status.h"
#include "platform/target_folder.h"

namespace pressor::launcher {

namespace {

// Thrown from the progress event when a close signal came during the
// expansion: the component ends the run (every stream closed) and
// Expand reports it.
struct ExpansionInterrupted {};

// Deletes files of C:\temp through the folder's descriptor, so that a link
// swapped in for the folder cannot redirect a deletion; the launcher's own
// file operations ignore their results.
void IgnoringDelete(const std::vector<std::string>& names) {
  try {
    TargetFolder temp(dos::HostPath(kTempDir));
    for (const std::string& name : names) temp.Remove({}, name);
  } catch (const std::exception&) {
  }
}

std::string NameInTemp(const char* dosPath) {
  const std::string path = dosPath;
  return path.substr(path.rfind('\\') + 1);
}

// The regular file at the DOS path; nothing when there is none (or a link,
// a folder...).
std::optional<FileIdentity> RegularFileAt(const std::string& dosPath) {
  try {
    const FileStatus st = LinkStatusOf(dos::HostPath(dosPath));
    if (st.IsRegularFile()) return st.identity;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool IsFolder(const char* dosPath) {
  try {
    const std::optional<uint16_t> attributes = dos::FindFirst(dosPath, dos::faDirectory);
    return attributes && (*attributes & dos::faDirectory) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string UnsafeTempDirText(const std::string& reason) {
  std::string host;
  try {
    host = " (" + dos::HostPath(kTempDir) + ")";
  } catch (const std::exception&) {
  }
  return std::string(kTempDir) + host + " is not safe to use: " + reason +
         ". Nothing was installed.";
}

std::string MissingTempDirText(const std::string& reason) {
  std::string host;
  try {
    host = " (" + dos::HostPath(kTempDir) + ")";
  } catch (const std::exception&) {
  }
  return std::string(kTempDir) + host + " is missing and could not be made" +
         (reason.empty() ? "" : ": " + reason) + ". Nothing was installed.";
}

const std::vector<std::string>& TempFileList() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> paths;
    for (const std::string& name : TempFileNames())
      paths.push_back(std::string("C:\\temp\\") + name);
    return paths;
  }();
  return list;
}

int32_t ProgressX(int32_t progressCount, int32_t archiveStart, int32_t archiveEnd) {
  const int64_t divisor = archiveEnd > kScaleOrigin
                              ? int64_t{archiveEnd} - kScaleOrigin
                              : std::max<int64_t>(1, int64_t{archiveEnd} - archiveStart);
  // nearbyint rounds halves to even in the default rounding mode.
  const double r = std::nearbyint(static_cast<double>(progressCount) / divisor * 140.0);
  const double x = std::clamp(r + kBarLeft, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(x);
}

TForm1::TForm1(ui::TApplication& application, LauncherSystem system)
    : ui::TForm(application), system_(std::move(system)) {
  // The window's design.
  SetCaption(kApplicationTitle);
  ClientWidth = kClientWidth;
  ClientHeight = kClientHeight;
  CenterOnScreen = true;
  FixedSize = true;
  SystemMenuOnly = true;
  Font = ui::TFont{"MS Sans Serif", 11, ui::clBlack};

  Label1.Left = 24, Label1.Top = 10, Label1.Width = 278, Label1.Height = 28;
  Label1.AutoSize = false;
  Label1.Transparent = true;
  Label1.WordWrap = true;

  Button1.Left = 71, Button1.Top = 71, Button1.Width = 89, Button1.Height = 27;
  Button1.SetCaption(kStartCaption);
  Button1.Default = true;
  Button1.TabOrder = 0;
  Button1.OnClick = [this] { Button1Click(); };

  Button2.Left = 167, Button2.Top = 71, Button2.Width = 89, Button2.Height = 27;
  Button2.SetCaption("Abbr");
  Button2.TabOrder = 1;
  Button2.OnClick = [this] { Button2Click(); };
  ActiveControl = &Button1;

  c.SetTargetPath("c:\\temp\\");
  c.MakeDirectories = false;
  c.ExceptionOnFileError = false;
  c.Key = 0;
  c.CheckSpaceBeforeExpand = false;
  c.OnShowProgress = [this](int32_t& PercentageDone) { CShowProgress(PercentageDone); };

  OnCreate = [this] { FormCreate(); };
  OnDestroy = [this] { FormDestroy(); };
}

void TForm1::FormCreate() {
  try {
    dos::CreateDir(kTempDir, /*isPrivate=*/true);
  } catch (const std::exception& e) {
    // Most often it exists; if not, the start says why it could not be made.
    tempDirError_ = e.what();
  }
  Application().ProcessMessages();
  std::optional<Payload> payload = ReadPayload(system_.ExePath);
  if (!payload) {
    SetExitStatus(kExitNoPayload);
    Close();
    return;
  }
  payload_ = std::move(*payload);
  SetCaption(payload_.PayloadTexts[7]);
  Label1.SetCaption(payload_.PayloadTexts[1]);
  Button2.SetCaption(payload_.PayloadTexts[0]);
}

void TForm1::DrawBar(int32_t right) {
  // The window clips nothing for us: keep the bar inside the client area.
  Canvas.Rectangle(kBarLeft + 1, kBarTop, std::min(right, kClientWidth), kBarBottom);
}

void TForm1::CShowProgress(int32_t&) {
  ProgressCount += 7500;
  const int32_t x = ProgressX(ProgressCount, payload_.ArchiveStart, payload_.ArchiveEnd);
  if (x < kBarRight) DrawBar(x);
  Application().ProcessMessages();
  if (Interrupted()) throw ExpansionInterrupted{};
}

int TForm1::Interrupted() const {
  return Application().GetBackend().CloseSignal();
}

void TForm1::EndOnSignal(int signal) {
  Application().SetCursor(ui::TCursor::crDefault);
  SetExitStatus(kExitSignalBase + signal);
  DeleteTempFiles();
  Application().Terminate();
}

void TForm1::CopyArchive() {
  std::unique_ptr<FileStream> source;
  try {
    source = std::make_unique<FileStream>(system_.ExePath, FileStream::Mode::kRead);
    source->Seek(payload_.ArchiveStart);
  } catch (const std::exception&) {
    source.reset();  // nothing to copy: the expansion will fail
  }
  // The copy is made in C:\temp's descriptor and named when complete.
  std::unique_ptr<TargetFolder> temp;
  std::unique_ptr<TargetFile> dest;
  try {
    temp = std::make_unique<TargetFolder>(dos::HostPath(kTempDir));
    TargetFolder::Place place = temp->Locate({NameInTemp(kTempArchive)});
    dest = temp->Create(place);
  } catch (const std::exception&) {
  }

  ProgressCount = 0;
  std::array<uint8_t, kCopyBlockSize> buffer;
  while (source) {
    size_t n = 0;
    try {
      if (source->Position() >= source->Size()) break;
      n = source->Read(buffer.data(), buffer.size());
    } catch (const std::exception&) {
      break;
    }
    if (n == 0) break;  // the file shrank under us
    ProgressCount += static_cast<int32_t>(n);
    // The trailer stays behind.
    const int64_t excess = int64_t{payload_.ArchiveStart} + ProgressCount - payload_.ArchiveEnd;
    if (excess > 0) n -= static_cast<size_t>(std::min<int64_t>(excess, static_cast<int64_t>(n)));
    if (dest && n > 0) {
      try {
        dest->Write(buffer.data(), n);
      } catch (const std::exception&) {
        dest.reset();  // the short copy fails to expand, which is reported
      }
    }
    DrawBar(ProgressX(ProgressCount, payload_.ArchiveStart, payload_.ArchiveEnd));
    Application().ProcessMessages();
    if (Interrupted()) break;  // the copy is deleted with the rest
  }
  if (dest) {
    try {
      dest->Commit(TargetFile::Existing::kReplace);
    } catch (const std::exception&) {
    }
  }
  dest.reset();
  temp.reset();
  source.reset();
  Application().ProcessMessages();
}

TForm1::Expansion TForm1::Expand() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Interrupted()) return Expansion::kInterrupted;
    try {
      // The copy replaced any link of that name; one there now is not ours.
      if (dos::IsSymbolicLink(kTempArchive)) continue;
      c.ExpandArchive(kTempArchive);
      return Expansion::kDone;
    } catch (const ExpansionInterrupted&) {
      return Expansion::kInterrupted;
    } catch (...) {
      // The reason is not shown: the payload's text says what to do.
    }
  }
  return Expansion::kFailed;
}

std::string TForm1::ChooseSetup() {
  std::string path = kSetup16;
  win::WindowsServices& windows = *system_.Windows;
  if (windows.GetProcAddress(windows.GetModuleHandle("KERNEL"), "GetVersionEx") != 0) {
    if (dos::FileExists(kSetup32)) path = kSetup32;
  } else if (!dos::FileExists(kSetup16)) {
    MessageBox(payload_.PayloadTexts[2], ui::MB_OK);
    path = kSetup32;
  }
  return path;
}

bool TForm1::LeftFromBefore(const std::string& dosPath) const {
  if (dos::IsSymbolicLink(dosPath)) return true;
  const std::optional<FileIdentity> now = RegularFileAt(dosPath);
  const auto& before = dosPath == kSetup16 ? setup16Before_ : setup32Before_;
  // A file replaced by the expansion is a new inode: the new one was made
  // while the old one still had the name.
  return now && now == before;
}

void TForm1::SetExitStatus(int status) {
  if (system_.ExitStatus) *system_.ExitStatus = status;
}

int TForm1::MessageBox(const std::string& text, unsigned flags) {
  return Application().MessageBox(text, kMessageCaption, flags);
}

void TForm1::Button1Click() {
  // Clicks queued before the buttons go off must not start the work again,
  // and a start key queued behind Cancel (or after the window was closed)
  // must not start it at all: of start and Cancel, the first decides.
  if (started_ || Application().Terminated()) return;
  started_ = true;

  // Others able to plant files or links in C:\temp could swap the program
  // that is about to run: such a folder is refused before anything is written.
  if (auto reason = dos::UnsafeFolderReason(kTempDir)) {
    MessageBox(UnsafeTempDirText(*reason), ui::MB_ICONEXCLAMATION);
    SetExitStatus(kExitTempDir);
    Close();
    return;
  }
  // Without the folder the expansion would fail and blame a full drive.
  if (!IsFolder(kTempDir)) {
    MessageBox(MissingTempDirText(tempDirError_), ui::MB_ICONEXCLAMATION);
    SetExitStatus(kExitTempDir);
    Close();
    return;
  }

  Application().SetCursor(ui::TCursor::crHourGlass);
  Label1.SetCaption(payload_.PayloadTexts[5]);
  Application().ProcessMessages();
  Button1.SetEnabled(false);
  Button2.SetEnabled(false);
  Canvas.Rectangle(kBarLeft, kBarTop, kBarRight, kBarBottom);
  Canvas.BrushColor = Application().GetBackend().SystemColor(ui::TSystemColor::clActiveCaption);

  // A close signal during the work (Ctrl-C in the terminal, a kill) ends
  // it at the next step, the copy and the expansion included: a setup
  // program started afterwards would lose its files to the clean-up.
  CopyArchive();
  if (const int signal = Interrupted()) return EndOnSignal(signal);
  setup16Before_ = RegularFileAt(kSetup16);
  setup32Before_ = RegularFileAt(kSetup32);

  const Expansion expansion = Expand();
  if (expansion == Expansion::kInterrupted) return EndOnSignal(Interrupted());
  if (expansion == Expansion::kFailed) {
    Application().SetCursor(ui::TCursor::crDefault);
    MessageBox(payload_.PayloadTexts[4], ui::MB_ICONEXCLAMATION);
    SetExitStatus(kExitFailed);
    DeleteTempFiles();
    Close();
    return;
  }
  Canvas.Rectangle(kBarLeft, kBarTop, kBarRight - 1, kBarBottom);
  Application().ProcessMessages();
  PauseSeconds(kPauseSeconds);
  Application().SetCursor(ui::TCursor::crDefault);
  if (const int signal = Interrupted()) return EndOnSignal(signal);
  const std::string setup = ChooseSetup();
  // Only a program this run wrote is started: a link, or a file the
  // expansion could not replace (an immutable one), was not made by the
  // archive and never runs.
  const uint16_t r =
      LeftFromBefore(setup) ? win::kErrorAccessDenied : RunAndWait(setup, win::SW_SHOW);
  if (r < 32) {
    // Why the host could not start it (wine missing...), for the one who
    // reads the terminal or the log; the message box keeps its number.
    if (const std::string& problem = system_.Windows->StartProblem(); !problem.empty())
      std::fprintf(stderr, "pressor-launcher: %s\n", problem.c_str());
    std::string text = payload_.PayloadTexts[6] + std::to_string(r);
    text.resize(std::min(text.size(), kMaxShortString));
    MessageBox(text, ui::MB_ICONEXCLAMATION);
    SetExitStatus(kExitSetupNotStarted);
  } else if (const int signal = Interrupted()) {
    SetExitStatus(kExitSignalBase + signal);  // it came while the setup ran
  } else {
    SetExitStatus(system_.Windows->ExitStatusOf(setupInstance_).value_or(kExitFailed));
  }
  DeleteTempFiles();
  Application().Terminate();
}

uint16_t TForm1::RunAndWait(const std::string& CommandLine, uint16_t ShowMode) {
  const std::string commandLine = CommandLine.substr(0, kMaxShortString);
  // The program has the terminal from its first output on, and the
  // launcher takes it back on every way out.
  struct Foreground {
    ui::Backend& backend;
    explicit Foreground(ui::Backend& b) : backend(b) { backend.ForegroundProgram(true); }
    ~Foreground() { backend.ForegroundProgram(false); }
  } foreground{Application().GetBackend()};
  const uint16_t r = system_.Windows->WinExec(commandLine, ShowMode);
  if (r < 32) return r;
  setupInstance_ = r;
  // Waits for the program to end whatever else comes meanwhile (a closed
  // window, a close signal): the clean-up afterwards would delete its files
  // under it, which nothing here prevents while it runs. A close signal
  // that only the launcher got is passed on, so that it still ends the run.
  bool passed = false;
  for (;;) {
    Application().WaitMessages(system_.PollWait);
    if (system_.Windows->GetModuleUsage(r) == 0) break;
    if (const int signal = Interrupted(); signal && !passed) {
      passed = true;
      system_.Windows->PassCloseSignal(r, signal);
    }
  }
  return 32;
}

void TForm1::PauseSeconds(uint16_t Seconds) {
  auto secondsOfDay = [this] {
    const win::TimeOfDay t = system_.Clock();
    return t.Hours * 3600 + t.Minutes * 60 + t.Seconds;
  };
  const int t0 = secondsOfDay();
  for (;;) {
    Application().WaitMessages(system_.PollWait);
    if (Interrupted()) break;
    int t = secondsOfDay();
    if (t < t0) t += 24 * 3600;  // the day changed meanwhile
    if (t > t0 + Seconds) break;
  }
}

void TForm1::DeleteTempFiles() {
  dos::ChangeDirectory("C:\\");  // the result is ignored, as every result here
  IgnoringDelete(TempFileNames());
}

void TForm1::Button2Click() {
  // Once the work has begun (a start key came first) Cancel has no say.
  if (started_) return;
  IgnoringDelete({NameInTemp(kSetupBatch)});
  Application().Terminate();
}

void TForm1::FormDestroy() {
  IgnoringDelete({NameInTemp(kTempArchive)});
  // A close signal before the start ends the run as the close button does;
  // the status tells a script that a signal ended it.
  const int signal = Interrupted();
  if (signal && !started_ && (!system_.ExitStatus || *system_.ExitStatus == kExitOk))
    SetExitStatus(kExitSignalBase + signal);
}

}  // namespace pressor::launcher
