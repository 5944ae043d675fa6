// The installer's command line, an addition of this launcher: started
// without options it is the plain launcher; with them it shows help or its
// version, lists or tests the archive it carries, or expands it into a
// folder without running anything. Arguments that are not options are
// ignored, as a program started without a command line would ignore them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/exit_status.h"

namespace pressor::launcher {

// Handles the options in args (argv without the program's name) for the
// launcher whose file is exePath: the exit status when an option was given,
// nothing when the launcher is to run as usual. Writes to stdout and stderr.
std::optional<int> RunInstallerOptions(const std::vector<std::string>& args,
                                       const std::string& exePath, const std::string& program);

}  // namespace pressor::launcher
