// pressor payload: the eight texts of a launcher and its archive span.
#include <cstdio>

#include "cli/commands.h"
#include "cli/json_listing.h"
#include "cli/name_display.h"
#include "cli/opened_archive.h"
#include "platform/codepage.h"

namespace pressor::cli {

namespace {

void PrintPayload(const Payload& payload) {
  // The texts are always decoded as CP1252; the code page option for stored names has no part
  // here.
  for (size_t i = 0; i < payload.PayloadTexts.size(); ++i)
    std::printf("text %zu: %s\n", i + 1, DisplayName(payload.PayloadTexts[i], "CP1252").c_str());
  // ArchiveEnd is exclusive: 100..300 is 200 bytes.
  std::printf("archive: %d..%d (%d bytes) of %d\n", payload.ArchiveStart, payload.ArchiveEnd,
              payload.ArchiveEnd - payload.ArchiveStart, payload.ExeSize);
}

struct PayloadOptions {
  std::string path;
  bool json = false;
};

void RunPayload(const PayloadOptions& options, Context& context) {
  const std::string& path = options.path;
  std::optional<OpenedArchive> archive;
  std::optional<std::string> archiveFault;
  try {
    archive.emplace(path);
  } catch (const Exception& error) {
    // The texts of a launcher whose archive is damaged are still worth seeing.
    archiveFault = error.Message();
  }
  // An opened archive hands over the payload its reader holds. When opening failed there is no
  // reader, so the launcher is read again by its path, for the texts alone.
  const std::optional<Payload> payload = archive ? archive->reader().payload() : ReadPayload(path);
  // A plain archive ends here too: it opens, but has no launcher texts to show.
  if (!payload) {
    std::fprintf(stderr, "pressor: %s carries no payload\n", path.c_str());
    context.exitCode = kExitUnusable;
    return;
  }
  if (options.json) {
    // The launcher, and the archive as list --json shows it when it reads.
    Json document = DocumentJson(false);
    document["path"] = archive ? archive->name() : path;
    document["launcher"] = LauncherJson(*payload);
    // Both keys are written in either case, null for the one that does not apply, so a reader of
    // the JSON finds the same fields for good and damaged archives.
    document["archive"] = archive ? ArchiveJson(archive->name(), archive->reader()) : Json(nullptr);
    document["archive_error"] = archiveFault ? Json(*archiveFault) : Json(nullptr);
    PrintJson(document);
  } else {
    PrintPayload(*payload);
  }
  // Flushed before the fault goes to standard error, so that the two keep their order when they
  // share a terminal or file.
  std::fflush(stdout);
  context.exitCode = kExitOk;
  if (archiveFault) {
    std::fprintf(stderr, "pressor: %s\n", archiveFault->c_str());
    // Replaces the kExitOk set above: the texts were shown, but the archive could not be opened.
    context.exitCode = kExitFailure;
  }
}

}  // namespace

void AddPayloadCommand(CLI::App& app, Context& context) {
  // Shared with the callback, which runs during parsing, after this function has returned; a local
  // object would be gone by then. The context is captured by reference and has to outlive the
  // parse.
  auto options = std::make_shared<PayloadOptions>();
  CLI::App* command =
      app.add_subcommand("payload", "Show the texts and archive span of a launcher");
  command->add_option("LAUNCHER", options->path, "Launcher file")->required();
  command->add_flag("--json", options->json, "Print one JSON document (fields: see the man page)");
  command->callback([options, &context] { RunPayload(*options, context); });
}

}  // namespace pressor::cli
