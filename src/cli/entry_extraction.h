// The run of extract: each chosen entry decoded by the component's
// ExpandStream (lock, method, size and checksum tests) into an unnamed file
// below the target folder (archive/entry_target.h) that gets its name only
// once the entry has passed. With -O the bytes are held until the entry has
// passed, so that nothing of a failed entry reaches standard output. A
// failed entry is reported and the others go on; --max-total, a full target
// and a standard output that takes no more stop them.
//
// With more than one job the entries are decoded on that many threads
// (entry_feed.h), each through a handle of its own, while everything that
// depends on the order stays in archive order: an entry's place is looked
// up and its folders made in order as its batch is walked, and it is
// counted and reported in order on the calling thread. Its file is made,
// written and (when it replaces none) named on its thread; should the run
// stop before its turn, the name is taken back. An entry whose name (or a
// folder on its way) is that of an earlier entry still on its way, or that
// might pass a limit or the free space only because of the entries on
// their way, waits and is then extracted as a single job would: the files,
// dates, attributes, messages and summary are those of one job.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pressor/archive/entry_target.h>
#include <pressor/archive/reader.h>
#include <pressor/platform/stream.h>
#include "cli/commands.h"
#include "cli/entry_selection.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"
#include "cli/write_limits.h"

namespace pressor::cli {

struct ExtractionSettings {
  std::string directory;  // -C; "" or ".": the current folder
  bool toStdout = false;  // -O
  bool absoluteNames = false;
  bool overwrite = false;
  bool keepBroken = false;
  bool utc = false;   // entry times are UTC, not local time
  unsigned jobs = 0;  // -j: threads that decode (0: one per core); not with -O
  std::string nameEncoding;
  GlobalOptions global;
};

// What came of the entries, names as shown: the files kept because they
// exist by their host paths, the failed entries by their stored names.
struct ExtractionCounts {
  int64_t files = 0, bytes = 0;
  std::vector<std::string> skipped, failed;
  size_t notTried = 0;    // after the run stopped
  std::string stoppedBy;  // why it stopped: "--max-total reached", "the target is full"
  // -O: the entry whose bytes standard output did not take, and why; the
  // run ends there, with this one message.
  std::optional<std::string> outputLost;
};

// The chosen entries' count and plain bytes, for the bar and the threads,
// from a walk of their headers; Exception naming the first one over
// --max-size, before anything is written.
EntrySelection::Totals CheckPlannedSizes(EntrySelection& selection, const WriteBudget& budget,
                                         const std::string& nameEncoding);

class EntryExtraction {
 public:
  // Makes and opens the target folder, or opens standard output with -O.
  EntryExtraction(const ExtractionSettings& settings, const OpenedArchive& archive,
                  WriteBudget& budget);
  ~EntryExtraction();

  // Extracts the chosen entries in archive order, reporting each failure
  // on standard error as it happens (the first kNamedFailures of them,
  // all with -v); totals are their count and bytes, for the bar and the
  // threads.
  ExtractionCounts Run(EntrySelection& selection, const EntrySelection::Totals& totals);

 private:
  struct Item;
  class Ahead;
  std::string Shown(const ReaderEntry& e) const;
  // The steps of one entry: its place and file (in order), its data (on any
  // thread; the failure is kept in the item) and its name (in order,
  // raising the failure).
  void Prepare(Item& item, Ahead* ahead);
  void Decode(Item& item, const Reader& through, const TShowProgressEvent& onProgress);
  // On a thread: the file made, decoded and, when nothing stands against
  // it, named ahead of its turn (the failure, if any, kept in the item).
  void DecodeAhead(Item& item, const Reader& through, const TShowProgressEvent& onProgress);
  // A file named ahead whose turn never came (the run stopped): unnamed again.
  static void WithdrawAhead(Item& item);
  void Finish(Item& item, ExtractionCounts& counts);
  void ExtractOne(Item& item, const Reader& through, const TShowProgressEvent& onProgress,
                  ExtractionCounts& counts);
  void ExtractToStream(const ReaderEntry& e, ProgressBar& bar, int64_t done,
                       ExtractionCounts& counts);
  ExtractionCounts RunOnThreads(EntrySelection& selection, const EntrySelection::Totals& totals,
                                unsigned jobs);

  const ExtractionSettings& settings_;
  const OpenedArchive& archive_;
  const Reader& reader_;
  WriteBudget& budget_;
  ProgressBar* bar_ = nullptr;                  // during Run
  std::unique_ptr<EntryTarget> target_;         // not with -O
  std::unique_ptr<FileStream> standardOutput_;  // with -O
};

}  // namespace pressor::cli
