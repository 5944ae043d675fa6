// scan --extract: each good hit's entries written into a folder of its own
// below DIR, named for the file and the offset, with the same safe names
// and target folder service as extract. The hit's folder is reached from
// DIR's descriptor like any folder of an entry, so a link planted under its
// name is never followed. A failed entry is reported and the others go on.
#pragma once

#include <memory>
#include <string>

#include <pressor/archive/archive_scan.h>
#include <pressor/archive/entry_target.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "cli/json_listing.h"
#include "cli/write_limits.h"

namespace pressor::cli {

struct HitExtractionSettings {
  std::string root;  // DIR
  std::string nameEncoding;
  bool utc = false;       // entry times are UTC, not local time
  bool sayCount = false;  // print how many entries went where
};

class HitExtraction {
 public:
  // component decodes with the key; budget holds the limits.
  HitExtraction(const HitExtractionSettings& settings, TPressor& component, WriteBudget& budget);

  // Writes the good hit found in stream (file as the user named it) into
  // its folder; for the JSON, "extracted_to" and "extracted" (the files
  // written) or "extract_error" (DIR could not be made).
  Json Extract(Stream& stream, const std::string& file, const ScanHit& hit);
  // Entries that could not be written so far.
  int failures() const { return failures_; }

 private:
  // Opens DIR with the first good hit; false when it cannot be.
  bool OpenRoot(const ScanHit& hit, Json& shown);
  // One entry written under the hit's folder; Exception when it cannot be.
  void WriteEntry(Stream& stream, const ScanHit& hit, const ArchiveEntry& e,
                  const std::string& folder);

  const HitExtractionSettings& settings_;
  TPressor& component_;
  WriteBudget& budget_;
  std::unique_ptr<EntryTarget> target_;  // DIR, opened with the first good hit
  int failures_ = 0;
};

}  // namespace pressor::cli
