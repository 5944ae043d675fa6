// pressor: list, test, extract and create archives, build launchers, and code
// raw method streams. Exit status: 0 success, 1 a data or file error, 2 usage.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "platform/exception.h"

int main(int argc, char** argv) {
  using namespace pressor::cli;
  Context context;
  CLI::App app{"pressor: archives and self-extracting installers", "pressor"};
  app.set_version_flag("--version", "pressor " PRESSOR_VERSION);
  app.require_subcommand(1);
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

  // CLI11 would only say that a command is required; name the unknown one.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands({}))
      known = known || command->check_name(arg);
    if (!known) {
      std::fprintf(stderr,
                   "pressor: unknown command \"%s\"\nRun with --help for more information.\n",
                   arg.c_str());
      return kExitUsage;
    }
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  } catch (const pressor::Exception& e) {
    std::fprintf(stderr, "pressor: %s\n", e.what());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pressor: %s\n", e.what());
    return kExitFailure;
  }
  return context.exitCode;
}
