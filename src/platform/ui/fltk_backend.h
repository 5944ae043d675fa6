// The window back end on FLTK 1.3: one fixed-size window per form, laid out in
// design pixels times the desktop's scale (FLTK 1.3 does not scale by itself),
// with the form's texts converted from cp1252 to UTF-8.
//
// Rectangles drawn on a form's canvas are kept and painted again whenever the
// window redraws, so an uncovered window still shows its bar.
#pragma once

#include <map>
#include <memory>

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

  class FormWindow;

 private:
  explicit FltkBackend(double scale);
  int Scaled(int designPixels) const;

  double scale_;
  TCursor cursor_ = TCursor::crDefault;
  std::map<TForm*, std::unique_ptr<FormWindow>> windows_;
};

// Scale from the settings, in this order: PRESSOR_SCALE, GDK_SCALE, the X
// resource Xft.dpi (over 96); 1 when none is set. xResources may be null.
double DesktopScale(const char* pressorScale, const char* gdkScale, const char* xResources);

}  // namespace pressor::ui
