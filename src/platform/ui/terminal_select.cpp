// Choice of the back end in the terminal-only launcher: there is no other.
#include "platform/ui/terminal_backend.h"
#include "platform/ui/toolkit.h"

namespace pressor::ui {

std::unique_ptr<Backend> CreateBackend() {
  return std::make_unique<TerminalBackend>();
}

}  // namespace pressor::ui
