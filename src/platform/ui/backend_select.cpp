// Choice of the back end at start-up.
#include <cstdlib>
#include <cstring>

#include "platform/ui/fltk_backend.h"
#include "platform/ui/terminal_backend.h"
#include "platform/ui/toolkit.h"

namespace pressor::ui {

std::unique_ptr<Backend> CreateBackend() {
  const char* wanted = std::getenv("PRESSOR_UI");
  if (!wanted || std::strcmp(wanted, "terminal") != 0)
    if (auto window = FltkBackend::Open()) return window;
  return std::make_unique<TerminalBackend>();
}

}  // namespace pressor::ui
