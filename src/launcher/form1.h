// The launcher's main window: the start and cancel buttons, the status label,
// the archive component, and the handlers that copy the archive out of the
// launcher's own file, expand it into C:\temp\, start the setup program,
// wait for it, and clean up.
//
// Everything the window shows goes through the toolkit layer, and every
// system service through WindowsServices and the DOS file services, so the
// whole run works on any back end, including the scripted one of the tests.
#pragma once

#include <optional>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pressor/archive/payload.h>
#include <pressor/archive/pressor.h>
#include "launcher/exit_status.h"
#include "platform/file_status.h"
#include "platform/ui/toolkit.h"
#include "platform/winapi.h"

namespace pressor::launcher {

inline constexpr const char* kApplicationTitle = "ZuzAzuro";
inline constexpr const char* kMessageCaption = "quillmarsh";
inline constexpr const char* kStartCaption = "O&k";
inline constexpr const char* kTempDir = "C:\\temp";
inline constexpr const char* kTempArchive = "C:\\temp\\qor.dat";
inline constexpr const char* kSetup16 = "C:\\temp\\qor_s16.exe";
inline constexpr const char* kSetup32 = "C:\\temp\\qor_s32.exe";
inline constexpr const char* kSetupBatch = "C:\\temp\\qorsetup.bat";
inline constexpr int kCopyBlockSize = 2049;
inline constexpr uint16_t kPauseSeconds = 2;

// Progress bar geometry, in design pixels.
inline constexpr int kBarLeft = 23, kBarTop = 50, kBarRight = 304, kBarBottom = 65;
inline constexpr int kClientWidth = 317, kClientHeight = 113;
// The fixed offset the bar's scale subtracts from ArchiveEnd.
inline constexpr int32_t kScaleOrigin = 185000;

// The files DeleteTempFiles removes, in order.
const std::vector<std::string>& TempFileList();

// The message shown when C:\temp is refused for the reason given.
std::string UnsafeTempDirText(const std::string& reason);
// The message shown when C:\temp is missing and could not be made (reason:
// the error of making it, possibly empty).
std::string MissingTempDirText(const std::string& reason);

// Right edge of the bar for a progress count. The whole bar, 280 pixels,
// stands for twice (ArchiveEnd - 185000) units; when ArchiveEnd is 185,000 or
// less, for twice the archive span instead, so that the copy fills the first
// half in any case. Rounds to nearest, halves to even.
int32_t ProgressX(int32_t progressCount, int32_t archiveStart, int32_t archiveEnd);

// What the window needs from outside: its own file, the Windows services,
// and the clock of the pause.
struct LauncherSystem {
  std::string ExePath;                      // host path of the launcher's own file
  win::WindowsServices* Windows = nullptr;  // not owned
  std::function<win::TimeOfDay()> Clock = win::GetTimeOfDay;
  // How long one turn of the pause and of the wait may wait for window events.
  std::chrono::milliseconds PollWait{20};
  // Receives the installer's exit status when given (not owned): the setup
  // program's when it ran, one of exit_status.h otherwise.
  int* ExitStatus = nullptr;
};

class TForm1 : public ui::TForm {
 public:
  TForm1(ui::TApplication& application, LauncherSystem system);

  ui::TButton Button1{*this, "Button1"};
  ui::TLabel Label1{*this, "Label1"};
  ui::TButton Button2{*this, "Button2"};
  TPressor c;

  void Button1Click();
  void FormCreate();
  void Button2Click();
  void FormDestroy();
  void CShowProgress(int32_t& PercentageDone);

  // Starts the program and waits, processing messages, until it has ended,
  // whatever closes the window meanwhile. The start error (below 32) or 32.
  uint16_t RunAndWait(const std::string& CommandLine, uint16_t ShowMode);
  // Processes messages for more than Seconds and less than Seconds + 1 seconds.
  void PauseSeconds(uint16_t Seconds);
  void DeleteTempFiles();

  int32_t ProgressCount = 0;
  const Payload& PayloadData() const { return payload_; }

 private:
  void DrawBar(int32_t right);
  void CopyArchive();
  enum class Expansion { kDone, kFailed, kInterrupted };
  Expansion Expand();
  // The close signal that came during the work (0: none): it ends the work
  // at the next step, unlike a click on the window's close button.
  int Interrupted() const;
  // Cleans up after a close signal and ends with 128 + its number.
  void EndOnSignal(int signal);
  std::string ChooseSetup();
  // True when what stands at the DOS path was not written by this run's
  // expansion: a link, or the very file that was there before it. (A
  // missing file is not: starting it fails with its own error.)
  bool LeftFromBefore(const std::string& dosPath) const;
  int MessageBox(const std::string& text, unsigned flags);
  void SetExitStatus(int status);

  LauncherSystem system_;
  Payload payload_;
  bool started_ = false;
  win::HINSTANCE setupInstance_ = 0;  // the setup program RunAndWait started
  std::string tempDirError_;          // why FormCreate could not make C:\temp
  // The setup programs' files before the expansion (none when there was
  // none), so that one the expansion could not replace is known.
  std::optional<FileIdentity> setup16Before_, setup32Before_;
};

}  // namespace pressor::launcher
