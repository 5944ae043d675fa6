/*
 * Shows each form as an FLTK window and passes clicks, keys and close requests back to the form.
 * ShowForm builds one window per form and keeps it in windows_ under the form's address; later
 * changes and rectangles look it up there and are dropped when the form has none. Input, repaints
 * and signals are handled only while FLTK's loop runs, which happens in DispatchEvents, in an open
 * message box and in the short checks after showing or destroying a form. A window holds a plain
 * reference to its form and pointers to its controls, so DestroyForm must come before the form
 * ends.
 */
#include "platform/ui/fltk_backend.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace pressor::ui {

namespace {

// FLTK reads "@" in labels as the start of a symbol; "@@" is a plain "@".
std::string LabelText(std::string_view cp1252) {
  std::string utf8 = CodepageToUtf8(cp1252, "CP1252");
  std::string out;
  // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or above,
  // so none can equal '@'. "a@b" becomes "a@@b".
  for (char ch : utf8) {
    out += ch;
    if (ch == '@') out += '@';
  }
  return out;
}

Fl_Color ToFl(TColor color) {
  return fl_rgb_color(static_cast<uchar>(color >> 16), static_cast<uchar>(color >> 8),
                      static_cast<uchar>(color));
}

// A positive number from a setting, or 0.
double ParseScale(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Values outside 0.5 to 8 count as not set, so DesktopScale goes on to its next source. Text
  // after the number is ignored: "2x" gives 2.
  if (end == text || !std::isfinite(value) || value < 0.5 || value > 8) return 0;
  return value;
}

// Asks the window manager for a dialog frame: title, border and system menu,
// move and close, no minimise or maximise box.
void SetDialogDecorations(Fl_Window& window) {
  // Xlib takes format-32 property data as an array of long, even where long has 64 bits, so each
  // field is that wide and the count below is 5 elements, not bytes.
  struct {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } hints{1 | 2, 4 | 32, 2 | 8 | 16, 0, 0};
  // fl_xid needs a window that is already shown, which is why Present calls show() first.
  Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), atom, atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
}

void CentreOnScreen(Fl_Window& window) {
  int sx = 0, sy = 0, sw = Fl::w(), sh = Fl::h();
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  window.position(sx + (sw - window.w()) / 2, sy + (sh - window.h()) / 2);
}

// The exclamation-mark icon of a message box.
class ExclamationIcon final : public Fl_Box {
 public:
  ExclamationIcon(int x, int y, int size) : Fl_Box(x, y, size, size) {}
  void draw() override {
    const int s = w();
    fl_color(fl_rgb_color(255, 204, 0));
    fl_polygon(x() + s / 2, y(), x() + s - 1, y() + s - 1, x(), y() + s - 1);
    fl_color(FL_BLACK);
    fl_loop(x() + s / 2, y(), x() + s - 1, y() + s - 1, x(), y() + s - 1);
    fl_font(FL_HELVETICA_BOLD, s * 2 / 3);
    fl_draw("!", x(), y() + s / 6, s, s - s / 6, FL_ALIGN_CENTER);
  }
};

}  // namespace

double DesktopScale(const char* pressorScale, const char* gdkScale, const char* xResources) {
  if (double s = ParseScale(pressorScale)) return s;
  if (double s = ParseScale(gdkScale)) return s;
  if (xResources) {
    // Only a match at the start of a line counts, so a longer resource name that ends in the same
    // text is passed over. "Xft.dpi: 144" gives 1.5, and the dpi limits below match ParseScale's
    // 0.5 to 8.
    const char* key = std::strstr(xResources, "Xft.dpi:");
    while (key && key != xResources && key[-1] != '\n') key = std::strstr(key + 1, "Xft.dpi:");
    if (key) {
      double dpi = std::strtod(key + std::strlen("Xft.dpi:"), nullptr);
      if (std::isfinite(dpi) && dpi >= 48 && dpi <= 768) return dpi / 96.0;
    }
  }
  return 1.0;
}

// The window of one form: widgets for its controls, and the rectangles drawn
// on its canvas, painted over the widgets' background.
class FltkBackend::FormWindow final : public Fl_Double_Window {
 public:
  struct Drawn {
    int x, y, w, h, pen;
    Fl_Color brush, penColor;
  };

  FormWindow(FltkBackend& backend, TForm& form)
      : Fl_Double_Window(backend.Scaled(form.ClientWidth), backend.Scaled(form.ClientHeight)),
        backend_(backend),
        form_(form) {
    const int fontSize = std::max(6, backend.Scaled(form.Font.Height));
    for (TControl* control : form.Controls()) {
      const int x = backend.Scaled(control->Left), y = backend.Scaled(control->Top);
      const int w = backend.Scaled(control->Width), h = backend.Scaled(control->Height);
      Fl_Widget* widget = nullptr;
      if (control->ControlKind() == TControl::Kind::kButton) {
        auto* button = new Fl_Button(x, y, w, h);
        button->callback(ButtonCallback, control);
        widget = button;
      } else {
        auto* box = new Fl_Box(x, y, w, h);
        box->box(FL_NO_BOX);
        const auto* label = static_cast<const TLabel*>(control);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP |
                   (label->WordWrap ? FL_ALIGN_WRAP : 0));
        widget = box;
      }
      widget->labelfont(FL_HELVETICA);
      widget->labelsize(fontSize);
      widget->labelcolor(ToFl(form.Font.Color));
      widget->user_data(control);
      // Update finds the widget through this list, so the entry must be there before the call.
      widgets_.push_back({control, widget});
      Update(control);
    }
    // The window's constructor made it FLTK's current group, so the widgets created above became
    // its children and are deleted with it. end() keeps widgets made later from joining them.
    end();
    resizable(nullptr);
    if (form.FixedSize) size_range(w(), h(), w(), h());
    callback(CloseCallback, this);
    xclass("pressor");
    Update(nullptr);
    if (form.CenterOnScreen) CentreOnScreen(*this);
  }

  void Present() {
    show();
    if (form_.SystemMenuOnly) SetDialogDecorations(*this);
    for (auto& [control, widget] : widgets_)
      if (control == form_.ActiveControl) widget->take_focus();
  }

  void Update(const TControl* control) {
    if (!control) {
      // copy_label keeps its own copy; label() would keep a pointer into a temporary string.
      copy_label(LabelText(form_.Caption()).c_str());
      return;
    }
    for (auto& [c, widget] : widgets_) {
      if (c != control) continue;
      if (control->ControlKind() == TControl::Kind::kButton) {
        widget->copy_label(LabelText(control->Caption()).c_str());
        if (static_cast<const TButton*>(control)->Enabled())
          widget->activate();
        else
          widget->deactivate();
      } else {
        // A static label shows "&x" as x, as the buttons do.
        widget->copy_label(LabelText(StripAccelerator(control->Caption())).c_str());
      }
    }
    redraw();  // the label is transparent: its background is the window's
  }

  void AddRectangle(const TRect& r, TColor brush, TColor pen) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    // Edges are scaled, not widths, so rectangles that touch in design pixels still touch on
    // screen. At scale 1.5, 0..1 and 1..2 become 0..2 and 2..3.
    const int x0 = backend_.Scaled(r.Left), y0 = backend_.Scaled(r.Top);
    const int x1 = backend_.Scaled(r.Right), y1 = backend_.Scaled(r.Bottom);
    Drawn d{x0, y0, x1 - x0, y1 - y0, std::max(1, backend_.Scaled(1)), ToFl(brush), ToFl(pen)};
    // A rectangle hides every earlier one that it covers; the bar's growing
    // rectangles thus keep the list short.
    std::erase_if(drawn_, [&](const Drawn& e) {
      return e.x >= d.x && e.y >= d.y && e.x + e.w <= d.x + d.w && e.y + e.h <= d.y + d.h;
    });
    // The list is in painting order, so the oldest rectangle goes first; any part of it still
    // visible is lost at the next redraw.
    if (drawn_.size() >= 512) drawn_.erase(drawn_.begin());
    drawn_.push_back(d);
    redraw();
  }

  void draw() override {
    Fl_Double_Window::draw();
    for (const Drawn& d : drawn_) {
      // The whole area is filled with the pen colour, then the inside with the brush. With a pen
      // of 2, a 10 by 5 rectangle gets a 6 by 1 inside, while a 10 by 4 one stays all pen colour.
      fl_rectf(d.x, d.y, d.w, d.h, d.penColor);
      if (d.w > 2 * d.pen && d.h > 2 * d.pen)
        fl_rectf(d.x + d.pen, d.y + d.pen, d.w - 2 * d.pen, d.h - 2 * d.pen, d.brush);
    }
  }

  int handle(int event) override {
    // FLTK sends a key as FL_KEYBOARD first and, if nobody takes it, again as FL_SHORTCUT. Enter
    // and Escape are taken in either round; letters and digits wait for the second, and work with
    // or without Alt.
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      const int key = Fl::event_key();
      if (key == FL_Enter || key == FL_KP_Enter) {
        form_.KeyEnter(FocusedControl());
        return 1;
      }
      if (key == FL_Escape) {
        form_.KeyEscape();
        return 1;  // never the window's close
      }
      if (event == FL_SHORTCUT && Fl::event_length() == 1 &&
          !(Fl::event_state() & (FL_CTRL | FL_META)) &&
          std::isalnum(static_cast<unsigned char>(Fl::event_text()[0])) &&
          form_.KeyAccelerator(Fl::event_text()[0]))
        return 1;
      // Stopping here keeps the base class from offering the key to the buttons, which would match
      // the "&" letters of their labels themselves.
      if (event == FL_SHORTCUT) return 0;
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  TControl* FocusedControl() const {
    for (const auto& [control, widget] : widgets_)
      if (widget == Fl::focus()) return control;
    return nullptr;
  }

  static void ButtonCallback(Fl_Widget*, void* data) {
    // The pointer was stored as a TControl*, so it must go back through that type before the cast
    // to TButton*.
    static_cast<TButton*>(static_cast<TControl*>(data))->Click();
  }
  static void CloseCallback(Fl_Widget*, void* data) {
    // FLTK also calls a window's callback for an Escape that nobody took; that must not close the
    // form. A real close only asks the form, and the window stays until DestroyForm.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    static_cast<FormWindow*>(data)->form_.CloseRequested();
  }

  FltkBackend& backend_;
  TForm& form_;
  std::vector<std::pair<TControl*, Fl_Widget*>> widgets_;
  std::vector<Drawn> drawn_;
};

std::unique_ptr<FltkBackend> FltkBackend::Open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  // The display is opened here because FLTK ends the program when its own attempt fails, while a
  // null result lets CreateBackend fall back to the terminal.
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  fl_open_display(display);
  const double scale = DesktopScale(std::getenv("PRESSOR_SCALE"), std::getenv("GDK_SCALE"),
                                    XResourceManagerString(display));
  Fl::visible_focus(1);
  return std::unique_ptr<FltkBackend>(new FltkBackend(scale));
}

FltkBackend::FltkBackend(double scale) : scale_(scale) {
  if (signals_.Fd() >= 0) Fl::add_fd(signals_.Fd(), FL_READ, SignalReady, this);
}

FltkBackend::~FltkBackend() {
  // Removed first, so that the check below cannot call SignalReady on an object that is ending.
  if (signals_.Fd() >= 0) Fl::remove_fd(signals_.Fd());
  windows_.clear();
  Fl::check();
}

void FltkBackend::SignalReady(int, void* data) {
  auto* backend = static_cast<FltkBackend*>(data);
  // Takes signals until none is left and keeps only the first, which CloseSignal reports.
  while (const int signal = backend->signals_.Take())
    if (!backend->signal_) backend->signal_ = signal;
  backend->CloseOnSignal();
}

void FltkBackend::CloseOnSignal() {
  if (!signal_ || closeSent_ || windows_.empty()) return;
  // Set before the forms are asked, since a handler may dispatch events and come back here. With
  // no window yet, the return above leaves it unset and ShowForm tries again.
  closeSent_ = true;
  // A handler may end the form: close from a copy of the list.
  std::vector<TForm*> forms;
  for (auto& [form, window] : windows_) forms.push_back(form);
  for (TForm* form : forms) form->CloseRequested();
}

int FltkBackend::Scaled(int designPixels) const {
  return static_cast<int>(std::lround(designPixels * scale_));
}

void FltkBackend::ShowForm(TForm& form) {
  auto& window = windows_[&form];
  if (!window) window = std::make_unique<FormWindow>(*this, form);
  window->Present();
  // SetCursor skips windows that are not shown, so a cursor chosen earlier is applied again here.
  SetCursor(cursor_);
  Fl::check();
  CloseOnSignal();  // one that came before the window was there
}

void FltkBackend::FormChanged(TForm& form, const TControl* control) {
  if (auto it = windows_.find(&form); it != windows_.end()) it->second->Update(control);
}

void FltkBackend::DrawRectangle(TForm& form, const TRect& rect, TColor brush, TColor pen) {
  if (auto it = windows_.find(&form); it != windows_.end())
    it->second->AddRectangle(rect, brush, pen);
}

void FltkBackend::DestroyForm(TForm& form) {
  if (auto it = windows_.find(&form); it != windows_.end()) {
    it->second->hide();
    windows_.erase(it);
    Fl::check();
  }
}

void FltkBackend::DispatchEvents(std::chrono::milliseconds maxWait) {
  if (maxWait.count() > 0) Fl::wait(static_cast<double>(maxWait.count()) / 1000.0);
  Fl::check();
}

void FltkBackend::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  for (auto& [form, window] : windows_)
    if (window->shown())
      window->cursor(cursor == TCursor::crHourGlass ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
  if (fl_display) XFlush(fl_display);
}

int FltkBackend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  const bool exclamation = (flags & MB_ICONMASK) == MB_ICONEXCLAMATION;
  const int fontSize = std::max(6, Scaled(11));
  const int margin = Scaled(14), iconSize = exclamation ? Scaled(32) : 0;
  const int buttonW = Scaled(75), buttonH = Scaled(23);
  const std::string body = LabelText(text);

  fl_font(FL_HELVETICA, fontSize);
  int textW = Scaled(360), textH = 0;
  // textW goes in as the wrapping width and comes out as the measured width, using the font set
  // above.
  fl_measure(body.c_str(), textW, textH, 1);
  textW = std::max(textW, Scaled(60));
  textH = std::max(textH, iconSize);

  // At scale 1 with an icon, left is 14 + 32 + 14 = 60, so a text of 200 by 32 gives a dialog of
  // 274 by 97.
  const int left = margin + (iconSize ? iconSize + margin : 0);
  const int width = std::max(left + textW + margin, buttonW + 2 * margin);
  const int height = margin + textH + margin + buttonH + margin;

  // The widgets made with new below belong to the dialog, which deletes them on return, even when
  // a signal ends the loop while it is still shown.
  Fl_Double_Window dialog(width, height);
  dialog.copy_label(LabelText(caption).c_str());
  if (exclamation) new ExclamationIcon(margin, margin, iconSize);
  auto* message = new Fl_Box(left, margin, textW, textH);
  message->box(FL_NO_BOX);
  message->labelfont(FL_HELVETICA);
  message->labelsize(fontSize);
  message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  message->copy_label(body.c_str());
  auto* ok = new Fl_Return_Button((width - buttonW) / 2, height - margin - buttonH, buttonW,
                                  buttonH, "OK");
  ok->labelsize(fontSize);
  ok->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
  dialog.end();
  dialog.size_range(width, height, width, height);
  dialog.set_modal();
  CentreOnScreen(dialog);
  dialog.show();
  ok->take_focus();
  while (dialog.shown() && !signal_) Fl::wait();
  return IDOK;
}

TColor FltkBackend::SystemColor(TSystemColor) const {
  // FLTK's selection colour stands for the active title bar: navy unless the
  // desktop's resources change it.
  const unsigned rgbx = Fl::get_color(FL_SELECTION_COLOR);
  // FLTK packs a colour as 0xRRGGBBII; dropping the low index byte leaves 0xRRGGBB, so 0x00008000
  // becomes 0x000080.
  return rgbx >> 8;
}

}  // namespace pressor::ui
