// What test prints, as text or as one JSON document: a line per failed
// entry (and per good one with -v) or an element per entry, taken in
// archive order as they are checked, so that nothing is held; then the
// summary line or the "test" object, written from the run's outcome, which
// also gives the exit status.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/entry_checks.h"
#include "cli/json_writer.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"
#include "cli/run_outcome.h"

namespace pressor::cli {

struct TestReportOptions {
  bool json = false;
  bool utc = false;  // the JSON's dates
  std::string nameEncoding;
  GlobalOptions global;
};

class TestReport {
 public:
  // Warns of bytes after the last entry, then, with --json, writes the
  // document's head. The bar is cleared before a line is printed.
  TestReport(const TestReportOptions& options, const OpenedArchive& archive, ProgressBar& bar);

  // One checked entry, in archive order.
  void Entry(const CheckedEntry& item);
  size_t failures() const { return failures_; }

  // The NAMEs not found, what the archive's state says, and the summary;
  // the exit status.
  int Finish(const RunOutcome& outcome);

 private:
  const TestReportOptions& options_;
  const OpenedArchive& archive_;
  ProgressBar& bar_;
  std::optional<JsonWriter> json_;
  int64_t archiveStart_;  // where the archive begins in the file
  size_t failures_ = 0;
};

}  // namespace pressor::cli
