// The window back end on FLTK 1.3: one fixed-size window per form, laid out in
// design pixels times the desktop's scale (FLTK 1.3 does not scale by itself),
// with the form's texts converted from cp1252 to UTF-8.
//
// Rectangles drawn on a form's canvas are kept and painted again whenever the
// window redraws, so an uncovered window still shows its bar.
//
// SIGINT, SIGHUP and SIGTERM close the window as its close button does
// (and end a message box as its OK button does), whenever they come: they
// are read through a descriptor that the event loop watches.
#pragma once

#include <map>
#include <memory>

#include "platform/close_signals.h"
#include "platform/ui/toolkit.h"

namespace pressor::ui {

class FltkBackend final : public Backend {
 public:
  // Opens the display; nothing when none can be opened.
  static std::unique_ptr<FltkBackend> Open();
  ~FltkBackend() override;

  double Scale() const { return scale_; }

  void ShowForm(TForm& form) override;
  void FormChanged(TForm& form, const TControl* control) override;
  void DrawRectangle(TForm& form, const TRect& rect, TColor brush, TColor pen) override;
  void DestroyForm(TForm& form) override;
  void DispatchEvents(std::chrono::milliseconds maxWait) override;
  void SetCursor(TCursor cursor) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  TColor SystemColor(TSystemColor color) const override;
  int CloseSignal() const override { return signal_; }

  class FormWindow;

 private:
  explicit FltkBackend(double scale);
  int Scaled(int designPixels) const;
  static void SignalReady(int fd, void* data);
  // Asks the shown forms to close once a close signal has come.
  void CloseOnSignal();

  double scale_;
  CloseSignals signals_;
  int signal_ = 0;  // the close signal taken first
  bool closeSent_ = false;
  TCursor cursor_ = TCursor::crDefault;
  std::map<TForm*, std::unique_ptr<FormWindow>> windows_;
};

// Scale from the settings, in this order: PRESSOR_SCALE, GDK_SCALE, the X
// resource Xft.dpi (over 96); 1 when none is set. xResources may be null.
double DesktopScale(const char* pressorScale, const char* gdkScale, const char* xResources);

}  // namespace pressor::ui
