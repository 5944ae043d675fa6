// pressor-launcher: the self-extracting installer's program. Without options
// everything it shows and does comes from the payload behind its own program
// image; its options (installer_options.h) list, test or expand that payload.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "launcher/form1.h"
#include "launcher/installer_options.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/ui/toolkit.h"
#include "platform/winapi.h"

int main(int argc, char** argv) {
  using namespace pressor;
  // "./installer <&-": the descriptors opened below must not pose as the
  // keyboard or the output.
  KeepStandardStreamsOpen();
  const std::string program = argc > 0 && argv[0][0] ? argv[0] : "pressor-launcher";
  std::string exePath;
  try {
    exePath = OwnExecutablePath();
  } catch (const std::exception&) {
    // Without its own file the launcher has no payload and ends silently.
  }
  if (auto status = launcher::RunInstallerOptions(std::vector<std::string>(argv + 1, argv + argc),
                                                  exePath, program))
    return *status;
  int exitStatus = launcher::kExitOk;
  try {
    win::WindowsServices windows;
    ui::TApplication Application(ui::CreateBackend());
    Application.Title = launcher::kApplicationTitle;
    launcher::LauncherSystem system{exePath, &windows};
    system.ExitStatus = &exitStatus;
    Application.CreateForm<launcher::TForm1>(std::move(system));
    Application.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pressor-launcher: %s\n", e.what());
    return launcher::kExitFailed;
  }
  return exitStatus;
}
