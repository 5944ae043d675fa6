// The lines and the JSON of test, with the texts scripts read.
#include "cli/test_report.h"

#include <cstdio>

#include "cli/digit_grouping.h"
#include "cli/json_listing.h"
#include "cli/name_display.h"

namespace pressor::cli {

TestReport::TestReport(const TestReportOptions& options, const OpenedArchive& archive,
                       ProgressBar& bar)
    : options_(options),
      archive_(archive),
      bar_(bar),
      archiveStart_(archive.reader().payload() ? archive.reader().payload()->ArchiveStart : 0) {
  const Reader& reader = archive.reader();
  // Never expanded, so no failure; but an archive is not expected to have
  // them. Bytes of a cut entry are reported as the truncation.
  if (reader.info().trailingBytes > 0 && !TruncationText(reader))
    std::fprintf(stderr,
                 "pressor: warning: %s bytes after the last entry are not part of the archive\n",
                 GroupDigits(reader.info().trailingBytes).c_str());
  if (options.json) {
    json_.emplace();
    json_->Members(DocumentJson(options.utc));
    json_->Member("archive", ArchiveJson(archive.name(), reader));
    json_->BeginArray("entries");
  }
}

void TestReport::Entry(const CheckedEntry& item) {
  const std::optional<std::string>& result = item.failure;
  if (result) ++failures_;
  if (json_) {
    Json entry = EntryJson(item.entry, item.index, archiveStart_, options_.utc);
    entry["result"] = result ? "failed" : "ok";
    entry["error"] = result ? Json(*result) : Json(nullptr);
    json_->Element(entry);
  } else if (result) {
    bar_.Done();
    std::printf("FAILED  %s: %s\n",
                DisplayName(item.entry.storedName, options_.nameEncoding).c_str(), result->c_str());
  } else if (options_.global.verbose) {
    bar_.Done();
    std::printf("OK      %s\n", DisplayName(item.entry.storedName, options_.nameEncoding).c_str());
  }
}

int TestReport::Finish(const RunOutcome& outcome) {
  ReportUnmatched(outcome);
  const int status = outcome.ExitStatus();
  const std::string count = std::to_string(outcome.chosen);
  const char* noun = outcome.chosen == 1 ? "entry" : "entries";
  std::string failed = std::to_string(outcome.failed) + " of " + count + " " + noun + " failed";
  // A NAME that chose nothing is a failure of the run: the count says so.
  if (!outcome.unmatched.empty()) failed += ", " + NotFoundCount(outcome);
  // The summary line, on standard output unless the JSON document is.
  std::string summary;
  if (outcome.empty) {
    std::fprintf(stderr, "pressor: %s is empty: it holds no entries to test\n",
                 archive_.name().c_str());
  } else if (outcome.truncated) {
    summary = failed + "; " + archive_.name() + ": " + *outcome.truncated;
  } else if (status == kExitOk) {
    if (!options_.global.quiet) summary = "OK: " + count + " " + noun + " tested";
  } else {
    summary = failed;
  }
  if (json_) {
    json_->End();
    json_->Member("test", {{"tested", outcome.chosen},
                           {"failed", outcome.failed},
                           {"not_found", outcome.unmatched},
                           {"result", status == kExitOk ? "ok" : "failed"}});
    json_->End();
  } else if (!summary.empty()) {
    std::printf("%s\n", summary.c_str());
  }
  return status;
}

}  // namespace pressor::cli
