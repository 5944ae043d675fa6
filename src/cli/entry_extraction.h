// The run of extract: each chosen entry decoded by the component's
// ExpandStream (lock, method, size and checksum tests) into an unnamed file
// below the target folder (archive/entry_target.h) that gets its name only
// once the entry has passed. With -O the bytes are held until the entry has
// passed, so that nothing of a failed entry reaches standard output. A
// failed entry is reported and the others go on; --max-total, a full target
// and a standard output that takes no more stop them.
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
#include "cli/progress_bar.h"
#include "cli/write_limits.h"

namespace pressor::cli {

struct ExtractionSettings {
  std::string directory;  // -C; "" or ".": the current folder
  bool toStdout = false;  // -O
  bool absoluteNames = false;
  bool overwrite = false;
  bool keepBroken = false;
  bool utc = false;  // entry times are UTC, not local time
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

// The chosen entries' plain bytes, for the bar, from a walk of their
// headers; Exception naming the first one over --max-size, before anything
// is written.
int64_t CheckPlannedSizes(EntrySelection& selection, const WriteBudget& budget,
                          const std::string& nameEncoding);

class EntryExtraction {
 public:
  // Makes and opens the target folder, or opens standard output with -O.
  EntryExtraction(const ExtractionSettings& settings, const Reader& reader, WriteBudget& budget);

  // Extracts the chosen entries in archive order, reporting each failure
  // on standard error as it happens (the first kNamedFailures of them,
  // all with -v); total is their bytes, for the bar.
  ExtractionCounts Run(EntrySelection& selection, int64_t total);

 private:
  std::string Shown(const ReaderEntry& e) const;
  void ExtractOne(const ReaderEntry& e, ProgressBar& bar, int64_t done, ExtractionCounts& counts);
  void ExtractToStream(const ReaderEntry& e, ProgressBar& bar, int64_t done,
                       ExtractionCounts& counts);

  const ExtractionSettings& settings_;
  const Reader& reader_;
  WriteBudget& budget_;
  std::unique_ptr<EntryTarget> target_;         // not with -O
  std::unique_ptr<FileStream> standardOutput_;  // with -O
};

}  // namespace pressor::cli
