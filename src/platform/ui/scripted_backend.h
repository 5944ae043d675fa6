// A back end without a screen, for tests: it records every visible effect as
// one line of a log, answers message boxes at once with OK, and runs queued
// user actions (or a hook) whenever the program dispatches input, so that a
// whole launcher run can be driven and checked in-process.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/toolkit.h"

namespace pressor::ui {

class ScriptedBackend final : public Backend {
 public:
  struct MessageBoxCall {
    std::string text, caption;
    unsigned flags = 0;
  };

  // Log lines, in order:
  //   "show <caption>" / "caption <caption>" / "destroy"
  //   "<control> caption <text>" / "<control> enabled 0|1"
  //   "rect L,T,R,B brush RRGGBB" / "cursor default|hourglass"
  //   "message <caption>|<text>|<flags in hex>"
  std::vector<std::string> Log;
  std::vector<MessageBoxCall> MessageBoxes;
  std::vector<TRect> Rectangles;

  // Actions run one per dispatch once the form is shown, in order.
  std::deque<std::function<void(TForm&)>> Pending;
  // Runs on every dispatch after the pending action, once the form is shown.
  std::function<void(TForm&)> OnDispatch;
  // A close signal's number, as a test sets it: from the next dispatch on the
  // form is asked to close once, as the real back ends do.
  int Signal = 0;

  TForm* Shown() const { return form_; }
  int Dispatches() const { return dispatches_; }

  void ShowForm(TForm& form) override;
  void FormChanged(TForm& form, const TControl* control) override;
  void DrawRectangle(TForm& form, const TRect& rect, TColor brush, TColor pen) override;
  void DestroyForm(TForm& form) override;
  void DispatchEvents(std::chrono::milliseconds maxWait) override;
  void SetCursor(TCursor cursor) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  TColor SystemColor(TSystemColor color) const override;
  int CloseSignal() const override { return signalSeen_ ? Signal : 0; }

 private:
  TForm* form_ = nullptr;
  int dispatches_ = 0;
  bool signalSeen_ = false;  // taken at a dispatch, as a real back end takes one
};

}  // namespace pressor::ui
