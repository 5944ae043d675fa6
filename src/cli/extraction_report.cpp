// The texts of extract's report, in the order scripts and people read them.
#include "cli/extraction_report.h"

#include <cstdio>

#include "cli/digit_grouping.h"

namespace pressor::cli {

int ReportExtraction(RunOutcome outcome, const ExtractionCounts& counts,
                     const std::string& archiveName, bool printSummary) {
  outcome.failed = counts.failed.size();
  outcome.skipped = counts.skipped.size();
  outcome.notTried = counts.notTried;
  ReportUnmatched(outcome);
  if (outcome.empty)
    std::fprintf(stderr, "pressor: %s is empty: it holds no entries to extract\n",
                 archiveName.c_str());
  if (outcome.truncated)
    std::fprintf(stderr, "pressor: %s: %s\n", archiveName.c_str(), outcome.truncated->c_str());
  for (const std::string& name : counts.skipped)
    std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n", name.c_str());
  if (counts.notTried > 0)
    std::fprintf(stderr, "pressor: %zu more %s not extracted: --max-total reached\n",
                 counts.notTried, counts.notTried == 1 ? "entry" : "entries");
  if (printSummary) {
    std::string line = std::to_string(counts.files) + (counts.files == 1 ? " file, " : " files, ") +
                       GroupDigits(counts.bytes) + " bytes extracted";
    if (!counts.skipped.empty()) line += ", " + std::to_string(counts.skipped.size()) + " skipped";
    if (!counts.failed.empty()) line += ", " + std::to_string(counts.failed.size()) + " failed";
    if (counts.notTried > 0) line += ", " + std::to_string(counts.notTried) + " not tried";
    if (!outcome.unmatched.empty()) line += ", " + NotFoundCount(outcome);
    std::printf("%s\n", line.c_str());
  }
  if (!counts.failed.empty()) {
    std::string names;
    for (const std::string& name : counts.failed) names += (names.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "pressor: %zu %s failed: %s\n", counts.failed.size(),
                 counts.failed.size() == 1 ? "entry" : "entries", names.c_str());
  }
  return outcome.ExitStatus();
}

}  // namespace pressor::cli
