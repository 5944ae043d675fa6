// The lines and the JSON of scan.
#include "cli/scan_report.h"

#include <cstdio>

#include <pressor/archive/exceptions.h>
#include "cli/digit_grouping.h"
#include "cli/name_display.h"
#include "cli/opened_archive.h"

namespace pressor::cli {

ScanReport::ScanReport(const ScanReportOptions& options) : options_(options) {
  if (!options.json) return;
  json_.emplace();
  json_->Members(DocumentJson(options.utc));
  json_->BeginArray("files");
}

void ScanReport::End() {
  if (!json_) return;
  json_->End();
  json_->End();
}

void ScanReport::BeginFile(const std::string& path, int64_t size) {
  if (!json_) return;
  json_->BeginObject();
  json_->Member("path", path);
  json_->Member("size", size);
  json_->BeginArray("hits");
  hitsOpen_ = true;
}

void ScanReport::Hit(const std::string& name, const ScanHit& hit) const {
  if (json_ || (hit.result == ScanResult::kGood && options_.global.quiet)) return;
  std::string line = name + " @" + std::to_string(hit.offset) + ": " + GroupDigits(hit.length) +
                     " bytes, " + std::to_string(hit.entries.size()) +
                     (hit.entries.size() == 1 ? " entry" : " entries");
  if (!hit.info.compressId.empty()) line += ", " + EscapeControls(hit.info.compressId);
  line += std::string(": ") + ScanResultText(hit.result);
  if (!hit.problem.empty()) line += ": " + EscapeControls(hit.problem);
  if (hit.problem == EInvalidHeaderArchiveType().Message())
    line += "; " + ArchiveTypeWords(hit.info.header.ArchiveType);
  std::printf("%s\n", line.c_str());
  if (options_.global.verbose)
    for (const ScanEntry& e : hit.entries)
      std::printf("  %-7s %s%s\n", e.failure ? "FAILED" : "OK",
                  DisplayName(e.entry.name, options_.nameEncoding).c_str(),
                  e.failure ? (": " + *e.failure).c_str() : "");
}

void ScanReport::HitDone(const ScanHit& hit, const Json& extraction) {
  if (!json_) return;
  Json shown = ScanHitJson(hit, options_.nameEncoding, options_.utc);
  for (const auto& [key, value] : extraction.items()) shown[key] = value;
  json_->Element(shown);
}

void ScanReport::EndFile(const std::string& name, size_t good, size_t hits) {
  if (!json_ && !options_.global.quiet)
    std::printf("%s: %zu good %s, %zu other %s with the magic\n", name.c_str(), good,
                good == 1 ? "archive" : "archives", hits - good,
                hits - good == 1 ? "place" : "places");
  if (!json_) return;
  json_->End();
  json_->End();
  hitsOpen_ = false;
}

void ScanReport::FileFailed(const std::string& path, const std::string& message) {
  if (json_) {
    if (hitsOpen_) {
      json_->End();
    } else {
      json_->BeginObject();
      json_->Member("path", path);
      json_->Member("size", nullptr);
      json_->Member("hits", Json::array());
    }
    hitsOpen_ = false;
    json_->Member("error", message);
    json_->End();
  }
  std::fprintf(stderr, "pressor: %s: %s\n", path.c_str(), message.c_str());
}

}  // namespace pressor::cli
