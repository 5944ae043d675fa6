// The window toolkit the launcher is written against: an application object,
// forms with labels and push buttons, a drawing surface, a screen cursor and
// modal message boxes. The objects here hold the state (captions, enabled
// flags, geometry in 96-dpi design pixels) and the rules that every back end
// shares (default button, accelerators, closing the main form ends the
// application); a Backend shows them, in a real window or in a terminal, and
// feeds user input back through TForm's input operations.
//
// Texts are the system's 8-bit Windows texts (cp1252); back ends convert them
// for display.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pressor::ui {

// 0xRRGGBB.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

enum class TSystemColor { clActiveCaption };

enum class TCursor { crDefault, crHourGlass };

// Message-box flags and results, with the values of the Windows interface.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
inline constexpr unsigned MB_ICONMASK = 0x00F0;
inline constexpr int IDOK = 1;

// Right and bottom are exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// The letter after the caption's single "&" (lower case), or 0; "&&" is a
// literal ampersand.
char AcceleratorOf(std::string_view caption);
// The caption as shown: "&&" becomes "&", a single "&" disappears.
std::string StripAccelerator(std::string_view caption);

class TApplication;
class TForm;

class TControl {
 public:
  enum class Kind { kLabel, kButton };

  TControl(TForm& owner, Kind kind, std::string name);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  Kind ControlKind() const { return kind_; }
  const std::string& Name() const { return name_; }
  TForm& Owner() const { return owner_; }

  int Left = 0, Top = 0, Width = 0, Height = 0;
  int TabOrder = 0;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);

 protected:
  void Changed();

 private:
  TForm& owner_;
  Kind kind_;
  std::string name_;
  std::string caption_;
};

class TLabel final : public TControl {
 public:
  TLabel(TForm& owner, std::string name) : TControl(owner, Kind::kLabel, std::move(name)) {}
  bool WordWrap = false;
  bool Transparent = false;
  bool AutoSize = true;
};

class TButton final : public TControl {
 public:
  TButton(TForm& owner, std::string name) : TControl(owner, Kind::kButton, std::move(name)) {}

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enter presses the default button; Escape presses a cancel button.
  bool Default = false;
  bool Cancel = false;
  std::function<void()> OnClick;

  // A click by the user: runs OnClick when the button is enabled.
  void Click();

 private:
  bool enabled_ = true;
};

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = 11;  // pixels at 96 dpi
  TColor Color = clBlack;
};

// The form's drawing surface: rectangles with a one-pixel outline in the pen
// colour and the interior in the brush colour.
class TCanvas {
 public:
  explicit TCanvas(TForm& form) : form_(form) {}
  TColor BrushColor = clWhite;
  TColor PenColor = clBlack;
  void Rectangle(int left, int top, int right, int bottom);

 private:
  TForm& form_;
};

class TForm {
 public:
  explicit TForm(TApplication& application);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TApplication& Application() const { return application_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);

  int ClientWidth = 0, ClientHeight = 0;
  bool CenterOnScreen = false;
  bool FixedSize = false;       // dialog border: no resizing
  bool SystemMenuOnly = false;  // no minimise or maximise box
  TFont Font;
  TControl* ActiveControl = nullptr;  // the control with the focus at first
  TCanvas Canvas{*this};

  std::function<void()> OnCreate;
  std::function<void()> OnDestroy;

  // Closing the main form terminates the application.
  void Close();

  // Controls in the order they were created.
  const std::vector<TControl*>& Controls() const { return controls_; }
  TButton* DefaultButton() const;

  // User input, as the back ends report it. Each returns whether a button
  // took the key. Enter goes to the focused button, else to the default one.
  bool KeyEnter(TControl* focused = nullptr);
  bool KeyEscape();
  bool KeyAccelerator(char letter);
  // The close command of the window's system menu.
  void CloseRequested() { Close(); }

 private:
  friend class TControl;
  friend class TApplication;
  void ControlChanged(const TControl* control);

  TApplication& application_;
  std::string caption_;
  std::vector<TControl*> controls_;
  bool shown_ = false;
};

// A back end shows forms and delivers input. All calls come from the one
// user-interface thread.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void ShowForm(TForm& form) = 0;
  // A caption or enabled state changed; control is null for the form's caption.
  virtual void FormChanged(TForm& form, const TControl* control) = 0;
  virtual void DrawRectangle(TForm& form, const TRect& rect, TColor brush, TColor pen) = 0;
  virtual void DestroyForm(TForm& form) = 0;
  // Dispatches the pending input; when none is pending, first waits for
  // input for at most maxWait.
  virtual void DispatchEvents(std::chrono::milliseconds maxWait) = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  virtual TColor SystemColor(TSystemColor color) const = 0;
  // A program the application started runs in the foreground (true) or has
  // ended (false). A back end that shares the terminal with it leaves the
  // terminal's settings and its input to the program meanwhile.
  virtual void ForegroundProgram(bool /*running*/) {}
  // The number of the signal that closed the window (SIGINT, SIGHUP,
  // SIGTERM), 0 when none did.
  virtual int CloseSignal() const { return 0; }
};

class TApplication {
 public:
  explicit TApplication(std::unique_ptr<Backend> backend);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  Backend& GetBackend() const { return *backend_; }

  std::string Title;

  // Creates the form (its OnCreate runs now); the first one becomes the main form.
  template <class F, class... Args>
  F& CreateForm(Args&&... args) {
    auto form = std::make_unique<F>(*this, std::forward<Args>(args)...);
    F& ref = *form;
    if (!mainForm_) mainForm_ = &ref;
    forms_.push_back(std::move(form));
    if (ref.OnCreate) ref.OnCreate();
    return ref;
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and dispatches input until Terminate, then destroys
  // the forms (their OnDestroy runs). Without a main form, or when the
  // application was terminated already, nothing is shown.
  void Run();
  // Dispatches all pending input and returns.
  void ProcessMessages();
  // Waits for input for at most maxWait, then dispatches all pending input.
  void WaitMessages(std::chrono::milliseconds maxWait);
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

  // Destroys every form now; Run does it at its end.
  void DestroyForms();

 private:
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  TCursor cursor_ = TCursor::crDefault;
};

// Picks the back end: PRESSOR_UI=terminal or =fltk asks for one; otherwise
// the window when a display can be opened, the terminal when not.
std::unique_ptr<Backend> CreateBackend();

}  // namespace pressor::ui
