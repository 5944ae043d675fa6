// pressor payload: the eight texts of a launcher and its archive span.
#include <cstdio>

#include "cli/commands.h"
#include "platform/codepage.h"

namespace pressor::cli {

void AddPayloadCommand(CLI::App& app, Context& context) {
  auto path = std::make_shared<std::string>();
  CLI::App* command =
      app.add_subcommand("payload", "Show the texts and archive span of a launcher");
  command->add_option("LAUNCHER", *path, "Launcher file")->required();
  command->callback([path, &context] {
    const std::optional<Payload> payload = ReadPayload(*path);
    if (!payload) {
      std::fprintf(stderr, "pressor: %s carries no payload\n", path->c_str());
      context.exitCode = kExitFailure;
      return;
    }
    for (size_t i = 0; i < payload->PayloadTexts.size(); ++i)
      std::printf("text %zu: %s\n", i + 1, DisplayName(payload->PayloadTexts[i], "CP1252").c_str());
    std::printf("archive: %d..%d (%d bytes) of %d\n", payload->ArchiveStart, payload->ArchiveEnd,
                payload->ArchiveEnd - payload->ArchiveStart, payload->ExeSize);
    context.exitCode = kExitOk;
  });
}

}  // namespace pressor::cli
