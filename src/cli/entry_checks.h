// The run of test: every chosen entry decoded into nothing with the
// component's checks, its bytes counted against the limits. Entries are
// independent coding runs, so with more than one job they are checked on
// that many threads, each with its own file handle, and handed to the
// report in archive order, exactly as a serial run hands them. The entries
// are walked from the file as they are checked, never listed, so the memory
// stays the same for any number of entries and threads.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <pressor/archive/reader.h>
#include "cli/entry_selection.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"
#include "cli/write_limits.h"

namespace pressor::cli {

// One entry checked, as the report takes it.
struct CheckedEntry {
  ReaderEntry entry;
  size_t index = 0;                    // in the archive
  std::optional<std::string> failure;  // why it failed, nothing when good
};

// Checks the chosen entries (totals as selection.Count() gave them) with
// jobs threads (0: one per core; never more than entries), calling report
// for each in archive order on this thread and keeping the bar up to date.
// Exception when the archive ends before the entries it held when opened.
void CheckEntries(const OpenedArchive& archive, EntrySelection& selection,
                  const EntrySelection::Totals& totals, unsigned jobs, WriteBudget& budget,
                  ProgressBar& bar, const std::function<void(const CheckedEntry&)>& report);

}  // namespace pressor::cli
