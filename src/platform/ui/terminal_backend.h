// The terminal back end: for machines without a display, or on request. It
// prints the form's caption and status text, lists the enabled buttons with
// their keys (Enter for the default button, the accelerator letter for the
// others), draws the progress rectangles as a row of character cells (one cell
// per ten design pixels, so the bar keeps the window's proportions), and
// prints message boxes with their caption, waiting for Enter.
//
// Input comes from a file descriptor (standard input): on a terminal it is
// read key by key, otherwise line input works the same way byte by byte. The
// end of the input counts as closing the window, unless it comes while a
// key's handler runs (the work that the start key began). SIGINT, SIGHUP and
// SIGTERM count as closing the window at any time.
//
// While a program the launcher started runs, the back end reads no input and
// the terminal has the settings the user had (echo, whole lines): the
// program owns the keyboard. The back end's key-by-key mode is set again
// when the program ends.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/close_signals.h"
#include "platform/terminal_mode.h"
#include "platform/ui/toolkit.h"

namespace pressor::ui {

class TerminalBackend final : public Backend {
 public:
  explicit TerminalBackend(int inputFd = 0, int outputFd = 1);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void ShowForm(TForm& form) override;
  void FormChanged(TForm& form, const TControl* control) override;
  void DrawRectangle(TForm& form, const TRect& rect, TColor brush, TColor pen) override;
  void DestroyForm(TForm& form) override;
  void DispatchEvents(std::chrono::milliseconds maxWait) override;
  void SetCursor(TCursor cursor) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  TColor SystemColor(TSystemColor color) const override;
  void ForegroundProgram(bool running) override;
  int CloseSignal() const override { return signal_; }

 private:
  static constexpr int kCellPixels = 10;
  static constexpr int kMaxCells = 64;

  void Print(const std::string& text);
  void EndBarLine();
  void FlushPending();
  std::string ButtonsLine() const;
  std::string BarLine() const;
  // Reads what is available, waiting at most timeoutMs (-1: without limit);
  // while a program runs, only waits for a close signal.
  void ReadInput(int timeoutMs);
  // Takes a waiting close signal; true when one came now or before.
  bool CloseSignalled();
  // Handles one queued input byte; false when none is queued.
  bool HandleOneKey();

  int in_, out_;
  bool tty_ = false;
  CloseSignals signals_;
  std::optional<TerminalMode> keys_;  // key by key without echo, but for a program's run
  bool programRunning_ = false;
  bool signalled_ = false;
  int signal_ = 0;  // the close signal taken first
  bool inputEnded_ = false;
  bool closeSent_ = false;
  int handlersRunning_ = 0;  // key handlers in progress, nested dispatches included
  std::deque<unsigned char> input_;

  TForm* form_ = nullptr;
  bool buttonsDirty_ = false;
  bool barDirty_ = false;
  bool barOnScreen_ = false;  // a tty bar line without its newline yet
  std::string lastButtons_;
  std::string lastBar_;
  char cells_[kMaxCells] = {};  // 0 untouched, '.' light brush, '#' dark brush
};

}  // namespace pressor::ui
