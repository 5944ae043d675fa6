// What scan prints, as text or as one JSON document: per file its hits as
// they are found (a line each, with -v a line per entry; or an element of
// the file's "hits"), then a line of totals, or what stopped the scan of the
// file. Nothing of a hit is kept after it is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <pressor/archive/archive_scan.h>
#include "cli/commands.h"
#include "cli/json_listing.h"
#include "cli/json_writer.h"

namespace pressor::cli {

struct ScanReportOptions {
  bool json = false;
  bool utc = false;  // the JSON's dates
  std::string nameEncoding;
  GlobalOptions global;
};

class ScanReport {
 public:
  // With --json, writes the document's head.
  explicit ScanReport(const ScanReportOptions& options);
  // With --json, the end of the document.
  void End();

  // A file opened: with --json its object, open for hits.
  void BeginFile(const std::string& path, int64_t size);
  // A hit's line (quiet: only one that did not check out), as it is found;
  // name is the file as messages name it.
  void Hit(const std::string& name, const ScanHit& hit) const;
  // The hit's JSON element, with what extracting it gave (fields added
  // after the hit's own).
  void HitDone(const ScanHit& hit, const Json& extraction);
  // The file's totals line; with --json the file's object closed.
  void EndFile(const std::string& name, size_t good, size_t hits);
  // What stopped the scan of the file, on standard error and in its object.
  void FileFailed(const std::string& path, const std::string& message);

 private:
  const ScanReportOptions& options_;
  std::optional<JsonWriter> json_;
  bool hitsOpen_ = false;  // the JSON's "hits" array is being written
};

}  // namespace pressor::cli
