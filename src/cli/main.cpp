// pressor: list, test, extract, mount and create archives, build launchers,
// and code raw method streams. Exit status: 0 all good, 1 some entries failed or were
// skipped (or another data or file error), 2 usage, 3 nothing usable.
#include <cstdio>
#include <string>

#include <pressor/platform/exception.h>
#include <pressor/version.h>
#include "cli/commands.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  using namespace pressor::cli;
  Context context;
  CLI::App app{"pressor: archives and self-extracting installers", "pressor"};
  app.set_version_flag("--version", "pressor " PRESSOR_VERSION);
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.add_flag("-q,--quiet", context.global.quiet, "Print nothing but errors");
  app.add_flag("-v,--verbose", context.global.verbose, "Say more (repeat for more)");

  AddListCommand(app, context);
  AddPayloadCommand(app, context);
  AddExtractCommand(app, context);
  AddTestCommand(app, context);
  AddCodeCommands(app, context);
  AddCreateCommand(app, context);
  AddSfxCommand(app, context);
  AddScanCommand(app, context);
  AddAddCommand(app, context);
  AddDeleteCommand(app, context);
  AddMountCommand(app, context);

  if (argc < 2) {
    std::fputs(app.help().c_str(), stdout);
    return kExitUsage;
  }
  auto usageError = [](const std::string& text) {
    std::fprintf(stderr, "pressor: %s\nRun with --help for more information.\n", text.c_str());
    return kExitUsage;
  };
  // Before the command only the options of all commands may come; name
  // what is wrong instead of CLI11's "a command is required".
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "--version") break;
    if (arg == "--quiet" || arg == "--verbose") continue;
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' &&
        arg.find_first_not_of("qv", 1) == std::string::npos)
      continue;
    if (!arg.empty() && arg[0] == '-')
      return usageError("option " + arg + " belongs after the command (pressor COMMAND " + arg +
                        " ...)");
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({}))
      known = known || command->check_name(arg);
    if (!known) return usageError("unknown command \"" + arg + "\"");
    break;
  }

  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) {
      std::fputs(app.help().c_str(), stdout);
      return kExitUsage;
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  } catch (const UsageError& e) {
    return usageError(e.what());
  } catch (const UnusableInput& e) {
    std::fprintf(stderr, "pressor: %s\n", e.what());
    return kExitUnusable;
  } catch (const pressor::Exception& e) {
    std::fprintf(stderr, "pressor: %s\n", e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pressor: %s\n", e.what());
    return kExitFailure;
  }
  // What was printed and never reached standard output is a failure of the
  // run, said once.
  if (const auto lost = pressor::FlushStandardOutput()) {
    std::fprintf(stderr, "pressor: standard output: %s\n", lost->c_str());
    if (context.exitCode == kExitOk) return kExitFailure;
  }
  return context.exitCode;
}
