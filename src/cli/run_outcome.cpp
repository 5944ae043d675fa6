// The exit status rule and the report of NAMEs that chose nothing.
#include "cli/run_outcome.h"

#include <cstdio>

#include "cli/exit_codes.h"

namespace pressor::cli {

int RunOutcome::ExitStatus() const {
  if (empty) return kExitUnusable;
  if (truncated || !unmatched.empty() || failed > 0 || skipped > 0 || notTried > 0)
    return kExitFailure;
  return kExitOk;
}

void ReportUnmatched(const RunOutcome& outcome) {
  for (const std::string& name : outcome.unmatched)
    std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
}

}  // namespace pressor::cli
