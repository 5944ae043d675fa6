// pressor-launcher: the self-extracting installer's program. It takes no
// command line: everything it shows and does comes from the payload behind
// its own program image.
#include <cstdio>
#include <exception>

#include "launcher/form1.h"
#include "platform/process.h"
#include "platform/ui/toolkit.h"
#include "platform/winapi.h"

int main() {
  using namespace pressor;
  try {
    win::WindowsServices windows;
    std::string exePath;
    try {
      exePath = OwnExecutablePath();
    } catch (const std::exception&) {
      // Without its own file the launcher has no payload and ends silently.
    }
    ui::TApplication Application(ui::CreateBackend());
    Application.Title = launcher::kApplicationTitle;
    Application.CreateForm<launcher::TForm1>(launcher::LauncherSystem{exePath, &windows});
    Application.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pressor-launcher: %s\n", e.what());
    return 1;
  }
  return 0;
}
