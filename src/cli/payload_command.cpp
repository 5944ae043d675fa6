// pressor payload: the eight texts of a launcher and its archive span.
#include <cstdio>

#include "cli/commands.h"
#include "platform/codepage.h"

namespace pressor::cli {

namespace {

void PrintPayload(const Payload& payload) {
  for (size_t i = 0; i < payload.PayloadTexts.size(); ++i)
    std::printf("text %zu: %s\n", i + 1, DisplayName(payload.PayloadTexts[i], "CP1252").c_str());
  std::printf("archive: %d..%d (%d bytes) of %d\n", payload.ArchiveStart, payload.ArchiveEnd,
              payload.ArchiveEnd - payload.ArchiveStart, payload.ExeSize);
}

void RunPayload(const std::string& path, Context& context) {
  std::optional<OpenedArchive> archive;
  std::optional<std::string> archiveFault;
  try {
    archive.emplace(path);
  } catch (const Exception& error) {
    // The texts of a launcher whose archive is damaged are still worth seeing.
    archiveFault = error.Message();
  }
  const std::optional<Payload> payload = archive ? archive->reader().payload() : ReadPayload(path);
  if (!payload) {
    std::fprintf(stderr, "pressor: %s carries no payload\n", path.c_str());
    context.exitCode = kExitFailure;
    return;
  }
  PrintPayload(*payload);
  std::fflush(stdout);
  context.exitCode = kExitOk;
  if (archiveFault) {
    std::fprintf(stderr, "pressor: %s\n", archiveFault->c_str());
    context.exitCode = kExitFailure;
  }
}

}  // namespace

void AddPayloadCommand(CLI::App& app, Context& context) {
  auto path = std::make_shared<std::string>();
  CLI::App* command =
      app.add_subcommand("payload", "Show the texts and archive span of a launcher");
  command->add_option("LAUNCHER", *path, "Launcher file")->required();
  command->callback([path, &context] { RunPayload(*path, context); });
}

}  // namespace pressor::cli
