#include "platform/ui/terminal_backend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/codepage.h"

namespace pressor::ui {

namespace {

// A text of the payload as printed: in UTF-8, with control characters as
// \xNN (as `pressor payload` shows them), so that no text can move the
// cursor, clear the screen or retitle the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (const unsigned char c : CodepageToUtf8(std::string(text), "CP1252")) {
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Shown(std::string_view text) {
  return Printable(StripAccelerator(text));
}

bool IsDark(TColor color) {
  const unsigned r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  return r * 299 + g * 587 + b * 114 < 128 * 1000;
}

}  // namespace

TerminalBackend::TerminalBackend(int inputFd, int outputFd)
    : in_(inputFd), out_(outputFd), tty_(::isatty(in_) != 0) {
  keys_.emplace(in_, TerminalMode::Input::kKeys);
}

TerminalBackend::~TerminalBackend() {
  EndBarLine();  // before keys_ puts the terminal back
}

void TerminalBackend::Print(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(out_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // output gone: nothing more to show
    done += static_cast<size_t>(n);
  }
}

void TerminalBackend::EndBarLine() {
  if (!barOnScreen_) return;
  Print("\n");
  barOnScreen_ = false;
}

std::string TerminalBackend::ButtonsLine() const {
  std::string line;
  if (!form_) return line;
  for (const TControl* control : form_->Controls()) {
    if (control->ControlKind() != TControl::Kind::kButton) continue;
    const auto* button = static_cast<const TButton*>(control);
    if (!button->Enabled()) continue;
    std::string key;
    if (button->Default)
      key = "Enter";
    else if (char letter = AcceleratorOf(button->Caption()))
      key = std::string(1, letter);
    else
      continue;  // no key reaches it here
    line += "  [" + key + "] " + Shown(button->Caption());
  }
  return line;
}

std::string TerminalBackend::BarLine() const {
  int first = -1, last = -1;
  for (int i = 0; i < kMaxCells; ++i) {
    if (!cells_[i]) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return "";
  std::string line = "  [";
  for (int i = first; i <= last; ++i) line += cells_[i] ? cells_[i] : ' ';
  return line + "]";
}

void TerminalBackend::FlushPending() {
  if (buttonsDirty_) {
    buttonsDirty_ = false;
    std::string line = ButtonsLine();
    if (!line.empty() && line != lastButtons_) {
      EndBarLine();
      Print(line + "\n");
    }
    lastButtons_ = line;
  }
  if (barDirty_) {
    barDirty_ = false;
    std::string line = BarLine();
    if (line != lastBar_) {
      if (tty_ || ::isatty(out_)) {
        Print("\r" + line);
        barOnScreen_ = true;
      } else {
        Print(line + "\n");
      }
      lastBar_ = line;
    }
  }
}

void TerminalBackend::ShowForm(TForm& form) {
  form_ = &form;
  Print("== " + Printable(form.Caption()) + " ==\n");
  for (const TControl* control : form.Controls())
    if (control->ControlKind() == TControl::Kind::kLabel && !control->Caption().empty())
      Print(Shown(control->Caption()) + "\n");
  buttonsDirty_ = true;
  FlushPending();
}

void TerminalBackend::FormChanged(TForm& form, const TControl* control) {
  if (&form != form_) return;
  if (!control) {
    EndBarLine();
    Print("== " + Printable(form.Caption()) + " ==\n");
    return;
  }
  if (control->ControlKind() == TControl::Kind::kButton) {
    buttonsDirty_ = true;
    return;
  }
  EndBarLine();
  Print(Shown(control->Caption()) + "\n");
}

void TerminalBackend::DrawRectangle(TForm& form, const TRect& rect, TColor brush, TColor) {
  if (&form != form_) return;
  // A cell is painted when the rectangle covers its middle.
  for (int i = 0; i < kMaxCells; ++i) {
    const int middle = i * kCellPixels + kCellPixels / 2;
    if (middle >= rect.Left && middle < rect.Right) cells_[i] = IsDark(brush) ? '#' : '.';
  }
  barDirty_ = true;
}

void TerminalBackend::DestroyForm(TForm& form) {
  if (&form != form_) return;
  FlushPending();
  EndBarLine();
  form_ = nullptr;
}

bool TerminalBackend::CloseSignalled() {
  if (const int signal = signals_.Take()) {
    if (!signalled_) signal_ = signal;
    signalled_ = true;
  }
  return signalled_;
}

void TerminalBackend::ReadInput(int timeoutMs) {
  // The program's keys are not ours to take, and the end of the input is
  // no answer while nothing is read: then only a signal is waited for.
  const bool readKeys = !inputEnded_ && !programRunning_;
  pollfd p[2] = {{signals_.Fd(), POLLIN, 0}, {readKeys ? in_ : -1, POLLIN, 0}};
  if (!readKeys && signals_.Fd() < 0) {
    if (timeoutMs != 0) ::poll(nullptr, 0, timeoutMs < 0 ? 20 : timeoutMs);
    return;
  }
  int rc = ::poll(p, 2, timeoutMs);
  if (rc <= 0) return;
  if (p[0].revents) CloseSignalled();
  if (p[1].revents & POLLNVAL) {
    inputEnded_ = true;  // no input at all: as its end
    return;
  }
  if (!(p[1].revents & (POLLIN | POLLHUP | POLLERR))) return;
  unsigned char buffer[256];
  ssize_t n = ::read(in_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    inputEnded_ = true;
    return;
  }
  input_.insert(input_.end(), buffer, buffer + n);
}

bool TerminalBackend::HandleOneKey() {
  if (input_.empty()) return false;
  const unsigned char key = input_.front();
  input_.pop_front();
  if (!form_) return true;
  ++handlersRunning_;
  struct Done {
    int& count;
    ~Done() { --count; }
  } done{handlersRunning_};
  if (key == '\r' || key == '\n') {
    form_->KeyEnter();
  } else if (key == 0x1B) {
    // An escape sequence (arrow keys and the like) is dropped whole.
    if (!input_.empty() && input_.front() == '[') {
      while (!input_.empty() && !std::isalpha(input_.front()) && input_.front() != '~')
        input_.pop_front();
      if (!input_.empty()) input_.pop_front();
    } else {
      form_->KeyEscape();
    }
  } else if (std::isalnum(key)) {
    form_->KeyAccelerator(static_cast<char>(key));
  }
  return true;
}

void TerminalBackend::DispatchEvents(std::chrono::milliseconds maxWait) {
  // Keys typed before the form shows wait for it.
  if (!form_) return;
  FlushPending();
  if (input_.empty()) ReadInput(static_cast<int>(std::max<int64_t>(0, maxWait.count())));
  // Keys typed meanwhile run their handlers one by one; a handler may
  // dispatch again (nested), which takes the next keys in order.
  while (HandleOneKey()) FlushPending();
  // The end of the input closes the window only while no key's handler runs:
  // the work a key started (and the setup program it waits for) goes on. A
  // close signal closes it at any time.
  const bool closing = CloseSignalled() || (inputEnded_ && handlersRunning_ == 0);
  if (closing && !closeSent_ && form_) {
    closeSent_ = true;
    form_->CloseRequested();
  }
  FlushPending();
}

void TerminalBackend::SetCursor(TCursor) {}

int TerminalBackend::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
  FlushPending();
  EndBarLine();
  const bool exclamation = (flags & MB_ICONMASK) == MB_ICONEXCLAMATION;
  Print("\n[" + Printable(caption) + "]\n" + (exclamation ? "(!) " : "") + Printable(text) +
        "\n  [Enter] OK\n");
  for (;;) {
    while (!input_.empty()) {
      const unsigned char key = input_.front();
      input_.pop_front();
      if (key == '\r' || key == '\n') {
        Print("\n");
        return IDOK;
      }
    }
    if (inputEnded_ || CloseSignalled()) return IDOK;
    ReadInput(-1);
  }
}

void TerminalBackend::ForegroundProgram(bool running) {
  if (running == programRunning_) return;
  FlushPending();
  EndBarLine();
  programRunning_ = running;
  // Putting the user's settings back lets the program echo and edit lines.
  if (running)
    keys_.reset();
  else
    keys_.emplace(in_, TerminalMode::Input::kKeys);
}

TColor TerminalBackend::SystemColor(TSystemColor) const {
  return 0x000080;
}

}  // namespace pressor::ui
