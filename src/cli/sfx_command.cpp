// Placeholder until pressor sfx lands.
#include "cli/commands.h"

namespace pressor::cli {
void AddSfxCommand(CLI::App&, Context&) {}
}  // namespace pressor::cli
