// pressor scan: archives inside any file, found by their magic at any offset
// and kept only when every entry decodes (archive/archive_scan.h); with
// --extract each good one is written into a folder of its own
// (hit_extraction.h). Hits are reported as they are found, text or JSON
// (scan_report.h), and none is kept after.
#include <memory>
#include <optional>

#include <pressor/archive/archive_scan.h>
#include <pressor/archive/pressor.h>
#include "cli/commands.h"
#include "cli/hit_extraction.h"
#include "cli/key_option.h"
#include "cli/name_display.h"
#include "cli/scan_report.h"
#include "cli/time_zone.h"
#include "cli/write_limits.h"
#include "platform/input_file.h"

namespace pressor::cli {

namespace {

// Filled in by the command line parser. Scan keeps a reference to it, so it must live as long as
// the scan.
struct ScanCommandOptions {
  std::vector<std::string> files;
  std::string key;
  std::string nameEncoding = "cp437";
  std::string extractTo;  // empty: nothing is written
  bool json = false;
  bool utc = false;  // entry times are UTC, not local time
  WriteLimitTexts limits;
};

class Scan {
 public:
  Scan(const ScanCommandOptions& options, Context& context)
      : reportOptions_{options.json, options.utc, options.nameEncoding, context.global},
        extractionSettings_{options.extractTo, options.nameEncoding, options.utc,
                            !options.json && context.global.verbose},
        files_(options.files),
        budget_(options.limits) {
    bool stdinRead = false;
    for (const std::string& file : options.files) stdinRead = stdinRead || file == "-";
    scanOptions_.key = ResolveKey(options.key, stdinRead);
    component_.Key = scanOptions_.key;
    if (!options.extractTo.empty()) extraction_.emplace(extractionSettings_, component_, budget_);
  }

  int Run() {
    ScanReport report(reportOptions_);
    for (const std::string& path : files_) ScanFile(path, report);
    report.End();
    const int failedEntries = extraction_ ? extraction_->failures() : 0;
    if (good_ == 0) return kExitUnusable;
    return notGood_ == 0 && failedFiles_ == 0 && failedEntries == 0 ? kExitOk : kExitFailure;
  }

 private:
  // Scans one file, reporting each hit as it is found and extracting the
  // good ones with --extract.
  void ScanFile(const std::string& path, ScanReport& report) {
    try {
      InputFile input(path);
      Stream& stream = input.stream();
      input.AdviseSequential();
      report.BeginFile(path, stream.Size());
      size_t good = 0, hits = 0;
      ScanForArchives(stream, scanOptions_, [&](const ScanHit& hit) {
        ++hits;
        const bool isGood = hit.result == ScanResult::kGood;
        if (isGood)
          ++good, ++good_;
        else
          ++notGood_;
        report.Hit(input.Name(), hit);
        report.HitDone(
            hit, isGood && extraction_ ? extraction_->Extract(stream, path, hit) : Json::object());
      });
      report.EndFile(input.Name(), good, hits);
    } catch (const Exception& error) {
      ++failedFiles_;
      report.FileFailed(path, error.Message());
    }
  }

  const ScanReportOptions reportOptions_;
  const HitExtractionSettings extractionSettings_;
  const std::vector<std::string>& files_;
  ScanOptions scanOptions_;
  TPressor component_;
  WriteBudget budget_;
  std::optional<HitExtraction> extraction_;  // with --extract
  size_t good_ = 0, notGood_ = 0;
  int failedFiles_ = 0;
};

}  // namespace

void AddScanCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ScanCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "scan", "Find archives at any offset of any files, and check every entry of each");
  command->add_option("FILE", options->files, "Files to search (\"-\": standard input)")
      ->required();
  AddKeyOption(*command, options->key);
  AddNameEncodingOption(*command, options->nameEncoding);
  command->add_flag("--json", options->json, "Print one JSON document instead of text");
  command
      ->add_option("--extract", options->extractTo,
                   "Extract each good archive into a folder of its own under DIR")
      ->option_text("DIR");
  AddWriteLimitOptions(*command, options->limits);
  AddUtcOption(*command, options->utc);
  // Runs during app.parse; the result becomes main's exit status through context.
  command->callback([options, &context] { context.exitCode = Scan(*options, context).Run(); });
}

}  // namespace pressor::cli
