// The texts of extract's report, in the order scripts and people read them.
#include "cli/extraction_report.h"

#include <algorithm>
#include <cstdio>

#include "cli/digit_grouping.h"
#include "cli/name_list.h"

namespace pressor::cli {

int ReportExtraction(RunOutcome outcome, const ExtractionCounts& counts,
                     const std::string& archiveName, bool printSummary, bool verbose) {
  outcome.failed = counts.failed.size() + (counts.outputLost ? 1 : 0);
  outcome.skipped = counts.skipped.size();
  outcome.notTried = counts.notTried;
  ReportUnmatched(outcome);
  if (outcome.empty)
    std::fprintf(stderr, "pressor: %s is empty: it holds no entries to extract\n",
                 archiveName.c_str());
  if (outcome.truncated)
    std::fprintf(stderr, "pressor: %s: %s\n", archiveName.c_str(), outcome.truncated->c_str());
  // Standard output is gone: one line says so, and what was not tried.
  if (counts.outputLost) {
    std::string line = *counts.outputLost + "; stopped";
    if (counts.notTried > 0)
      line += ": " + std::to_string(counts.notTried) +
              (counts.notTried == 1 ? " more entry" : " more entries") + " not tried";
    std::fprintf(stderr, "pressor: %s\n", line.c_str());
  }
  const size_t skippedShown =
      verbose ? counts.skipped.size() : std::min(counts.skipped.size(), kNamedFailures);
  for (size_t i = 0; i < skippedShown; ++i)
    std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n",
                 counts.skipped[i].c_str());
  if (skippedShown < counts.skipped.size())
    std::fprintf(stderr, "pressor: and %zu more exist, not replaced (-v names all)\n",
                 counts.skipped.size() - skippedShown);
  if (counts.notTried > 0 && !counts.outputLost)
    std::fprintf(stderr, "pressor: %zu more %s not extracted: %s\n", counts.notTried,
                 counts.notTried == 1 ? "entry" : "entries", counts.stoppedBy.c_str());
  if (printSummary) {
    std::string line = std::to_string(counts.files) + (counts.files == 1 ? " file, " : " files, ") +
                       GroupDigits(counts.bytes) + " bytes extracted";
    if (!counts.skipped.empty()) line += ", " + std::to_string(counts.skipped.size()) + " skipped";
    if (!counts.failed.empty()) line += ", " + std::to_string(counts.failed.size()) + " failed";
    if (counts.notTried > 0) line += ", " + std::to_string(counts.notTried) + " not tried";
    if (!outcome.unmatched.empty()) line += ", " + NotFoundCount(outcome);
    std::printf("%s\n", line.c_str());
  }
  if (!counts.failed.empty())
    std::fprintf(stderr, "pressor: %zu %s failed: %s\n", counts.failed.size(),
                 counts.failed.size() == 1 ? "entry" : "entries",
                 NameList(counts.failed, verbose).c_str());
  return outcome.ExitStatus();
}

}  // namespace pressor::cli
