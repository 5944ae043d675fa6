// Each pressor command registers itself on the application.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/common.h"

namespace pressor::cli {

void AddListCommand(CLI::App& app, Context& context);
void AddPayloadCommand(CLI::App& app, Context& context);
void AddExtractCommand(CLI::App& app, Context& context);
void AddTestCommand(CLI::App& app, Context& context);
void AddCodeCommands(CLI::App& app, Context& context);  // encode and decode
void AddCreateCommand(CLI::App& app, Context& context);
void AddSfxCommand(CLI::App& app, Context& context);
void AddScanCommand(CLI::App& app, Context& context);

}  // namespace pressor::cli
