#include "platform/terminal_mode.h"

#include <termios.h>

namespace pressor {

struct TerminalMode::Saved {
  termios settings;
  int when;  // TCSANOW or TCSAFLUSH, for the change and for putting it back
};

TerminalMode::TerminalMode(int fd, Input input) : fd_(fd) {
  termios old{};
  if (::tcgetattr(fd_, &old) != 0) return;  // not a terminal
  termios changed = old;
  int when = TCSANOW;
  if (input == Input::kKeys) {
    changed.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    changed.c_cc[VMIN] = 1;
    changed.c_cc[VTIME] = 0;
  } else {
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    when = TCSAFLUSH;
  }
  if (::tcsetattr(fd_, when, &changed) == 0) saved_ = std::make_unique<Saved>(Saved{old, when});
}

TerminalMode::~TerminalMode() {
  if (saved_) ::tcsetattr(fd_, saved_->when, &saved_->settings);
}

}  // namespace pressor
