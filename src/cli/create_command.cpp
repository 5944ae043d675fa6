// Placeholder until pressor create lands.
#include "cli/commands.h"

namespace pressor::cli {
void AddCreateCommand(CLI::App&, Context&) {}
}  // namespace pressor::cli
