// The entries a command works on: those its NAMEs choose (all of them
// without NAMEs), walked from the archive in archive order; the count and
// bytes a progress bar and a summary take; and the record of the archive's
// state and the NAMEs that chose nothing, which every command's report
// starts from. Matching itself is NameSelection's (name_selection.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pressor/archive/reader.h>
#include "cli/name_selection.h"
#include "cli/run_outcome.h"

namespace pressor::cli {

class EntrySelection {
 public:
  // Exception for a NAME that has no form in the code page.
  EntrySelection(const Reader& reader, const std::vector<std::string>& names,
                 const std::string& encoding);

  // True when the entry is chosen; the NAMEs it matches count as found.
  bool Chooses(const ReaderEntry& entry) { return names_.Matches(entry.storedName); }
  // Calls visit for each chosen entry, in archive order, with its index in
  // the archive.
  void ForEach(const std::function<void(const ReaderEntry&, size_t index)>& visit);

  struct Totals {
    size_t count = 0;
    int64_t bytes = 0;  // plain bytes, a negative size counted as none
  };
  // Of the chosen entries: the archive's own figures without NAMEs, else a
  // walk of the headers.
  Totals Count();

  // The archive's state and the NAMEs not found so far; the counts of the
  // entries are the command's to fill in.
  RunOutcome Outcome() const;

 private:
  const Reader& reader_;
  NameSelection names_;
  bool all_;  // no NAME given
};

}  // namespace pressor::cli
