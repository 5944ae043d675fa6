// What extract says once its entries are done: the NAMEs not found, the
// archive's state, the files not replaced and the entries not tried on
// standard error, the summary line (not with -O, whose standard output
// carries the entries' bytes alone), and the failed entries by name.
#pragma once

#include <string>

#include "cli/entry_extraction.h"
#include "cli/run_outcome.h"

namespace pressor::cli {

// Prints the report of a run; the exit status. outcome's entry counts are
// taken from counts. verbose names every failed and skipped entry, not the
// first kNamedFailures.
int ReportExtraction(RunOutcome outcome, const ExtractionCounts& counts,
                     const std::string& archiveName, bool printSummary, bool verbose);

}  // namespace pressor::cli
