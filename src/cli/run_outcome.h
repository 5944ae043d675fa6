// What came of a command's run over the entries it chose: the one record
// its text and JSON reports are written from, and the exit status that
// follows from it by the rule every command keeps (0 all good, 1 something
// failed, was skipped, cut off or not found, 3 nothing usable).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pressor::cli {

struct RunOutcome {
  // Of the archive and the selection.
  bool empty = false;                    // the file has not one byte
  std::optional<std::string> truncated;  // why the entries end early
  std::vector<std::string> unmatched;    // NAMEs that chose nothing, as typed
  // Of the chosen entries.
  size_t chosen = 0;
  size_t failed = 0;
  size_t skipped = 0;   // not replaced, existing files
  size_t notTried = 0;  // after a limit stopped the run

  // kExitUnusable for an empty file, else kExitOk when nothing went wrong,
  // else kExitFailure.
  int ExitStatus() const;
};

// "pressor: NAME: not found in the archive" on standard error for each
// NAME that chose nothing: every command reports them so.
void ReportUnmatched(const RunOutcome& outcome);

// "1 name not found", "2 names not found": the summaries' count of them.
std::string NotFoundCount(const RunOutcome& outcome);

}  // namespace pressor::cli
