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

std::string NotFoundCount(const RunOutcome& outcome) {
  const size_t n = outcome.unmatched.size();
  return std::to_string(n) + (n == 1 ? " name" : " names") + " not found";
}

}  // namespace pressor::cli
