// How the pressor commands plug into main: the options all of them take,
// the context a command's callback leaves its exit status in, and the
// function that registers each command on the application.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"

namespace pressor::cli {

// Options every command may take.
struct GlobalOptions {
  bool quiet = false;
  int verbose = 0;
};

// The result of a command, set by its callback.
struct Context {
  GlobalOptions global;
  int exitCode = kExitOk;
};

void AddListCommand(CLI::App& app, Context& context);
void AddPayloadCommand(CLI::App& app, Context& context);
void AddExtractCommand(CLI::App& app, Context& context);
void AddTestCommand(CLI::App& app, Context& context);
void AddCodeCommands(CLI::App& app, Context& context);  // encode and decode
void AddCreateCommand(CLI::App& app, Context& context);
void AddSfxCommand(CLI::App& app, Context& context);
void AddScanCommand(CLI::App& app, Context& context);
void AddAddCommand(CLI::App& app, Context& context);
void AddDeleteCommand(CLI::App& app, Context& context);
void AddMountCommand(CLI::App& app, Context& context);  // mount and umount

}  // namespace pressor::cli
