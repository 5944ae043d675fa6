// The walks over the chosen entries.
#include "cli/entry_selection.h"

#include <algorithm>

#include "cli/opened_archive.h"

namespace pressor::cli {

EntrySelection::EntrySelection(const Reader& reader, const std::vector<std::string>& names,
                               const std::string& encoding)
    : reader_(reader), names_(names, encoding), all_(names.empty()) {}

void EntrySelection::ForEach(const std::function<void(const ReaderEntry&, size_t)>& visit) {
  reader_.ForEachEntry([&](const ReaderEntry& e, size_t index) {
    if (Chooses(e)) visit(e, index);
  });
}

EntrySelection::Totals EntrySelection::Count() {
  if (all_) return {reader_.entryCount(), reader_.entryBytes()};
  Totals totals;
  ForEach([&](const ReaderEntry& e, size_t) {
    ++totals.count;
    totals.bytes += std::max(e.size, 0);
  });
  return totals;
}

RunOutcome EntrySelection::Outcome() const {
  RunOutcome outcome;
  outcome.empty = reader_.emptyFile();
  outcome.truncated = TruncationText(reader_);
  outcome.unmatched = names_.Unmatched();
  return outcome;
}

}  // namespace pressor::cli
