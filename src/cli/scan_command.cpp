// pressor scan: archives inside any file, found by their magic at any offset
// and kept only when every entry decodes (archive/archive_scan.h); with
// --extract each good one is written into a folder of its own, with the
// same safe names and target folder service as extract. Hits are reported
// as they are found, text or JSON, and none is kept after.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "archive/archive_scan.h"
#include "archive/entry_target.h"
#include "archive/exceptions.h"
#include "archive/pressor.h"
#include "cli/commands.h"
#include "cli/digit_grouping.h"
#include "cli/json_listing.h"
#include "cli/json_writer.h"
#include "cli/key_option.h"
#include "cli/name_display.h"
#include "cli/name_selection.h"
#include "cli/time_zone.h"
#include "cli/write_limits.h"
#include "platform/codepage.h"
#include "platform/input_file.h"
#include "platform/target_folder.h"

namespace pressor::cli {

namespace {

struct ScanCommandOptions {
  std::vector<std::string> files;
  std::string key;
  std::string nameEncoding = "cp437";
  std::string extractTo;  // empty: nothing is written
  bool json = false;
  bool utc = false;  // entry times are UTC, not local time
  WriteLimitTexts limits;
};

// The folder of one hit under DIR: the file's name and the offset.
std::string HitFolder(const std::string& root, const std::string& file, int64_t offset) {
  const size_t slash = file.rfind('/');
  std::string base = file == "-"                  ? std::string("stdin")
                     : slash == std::string::npos ? file
                                                  : file.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") base = "file";
  std::replace(base.begin(), base.end(), '\\', '_');  // one folder, not two
  return (root.empty() || root.back() == '/' ? root : root + "/") + base + "@" +
         std::to_string(offset);
}

class Scan {
 public:
  Scan(const ScanCommandOptions& options, Context& context)
      : options_(options), context_(context), budget_(options.limits) {
    bool stdinRead = false;
    for (const std::string& file : options.files) stdinRead = stdinRead || file == "-";
    scanOptions_.key = ResolveKey(options.key, stdinRead);
    component_.Key = scanOptions_.key;
  }

  int Run() {
    if (options_.json) {
      json_.emplace();
      json_->Members(DocumentJson(options_.utc));
      json_->BeginArray("files");
    }
    for (const std::string& path : options_.files) ScanFile(path);
    if (json_) {
      json_->End();
      json_->End();
    }
    if (good_ == 0) return kExitUnusable;
    return notGood_ == 0 && failedFiles_ == 0 && failedEntries_ == 0 ? kExitOk : kExitFailure;
  }

 private:
  // Scans one file; with --json its object goes out hit by hit: path and
  // size, the hits as they are found, then what stopped the scan, if
  // anything.
  void ScanFile(const std::string& path) {
    bool hitsOpen = false;  // the JSON's "hits" array is being written
    try {
      InputFile input(path);
      Stream& stream = input.stream();
      const int64_t size = stream.Size();
      if (json_) {
        json_->BeginObject();
        json_->Member("path", path);
        json_->Member("size", size);
        json_->BeginArray("hits");
        hitsOpen = true;
      }
      size_t good = 0, hits = 0;
      ScanForArchives(stream, scanOptions_, [&](const ScanHit& hit) {
        ++hits;
        if (hit.result == ScanResult::kGood)
          ++good, ++good_;
        else
          ++notGood_;
        std::string folder;
        if (hit.result == ScanResult::kGood && !options_.extractTo.empty())
          folder = HitFolder(options_.extractTo, path, hit.offset);
        // Quiet: only what did not check out.
        if (!options_.json && (hit.result != ScanResult::kGood || !context_.global.quiet))
          PrintHit(input.Name(), hit);
        if (!json_ && folder.empty()) return;
        Json shown = json_ ? Describe(hit) : Json::object();
        if (!folder.empty()) {
          shown["extracted_to"] = folder;
          Extract(stream, hit, folder, shown);
        }
        if (json_) json_->Element(shown);
      });
      if (!options_.json && !context_.global.quiet)
        std::printf("%s: %zu good %s, %zu other %s with the magic\n", input.Name().c_str(), good,
                    good == 1 ? "archive" : "archives", hits - good,
                    hits - good == 1 ? "place" : "places");
      if (json_) {
        json_->End();
        json_->End();
      }
    } catch (const Exception& error) {
      ++failedFiles_;
      if (json_) {
        if (hitsOpen) {
          json_->End();
        } else {
          json_->BeginObject();
          json_->Member("path", path);
          json_->Member("size", nullptr);
          json_->Member("hits", Json::array());
        }
        json_->Member("error", error.Message());
        json_->End();
      }
      std::fprintf(stderr, "pressor: %s: %s\n", path.c_str(), error.Message().c_str());
    }
  }

  std::string Shown(const std::string& stored) const {
    return DisplayName(stored, options_.nameEncoding);
  }

  void PrintHit(const std::string& name, const ScanHit& hit) const {
    std::string line = name + " @" + std::to_string(hit.offset) + ": " + GroupDigits(hit.length) +
                       " bytes, " + std::to_string(hit.entries.size()) +
                       (hit.entries.size() == 1 ? " entry" : " entries");
    if (!hit.info.compressId.empty()) line += ", " + EscapeControls(hit.info.compressId);
    line += std::string(": ") + ScanResultText(hit.result);
    if (!hit.problem.empty()) line += ": " + EscapeControls(hit.problem);
    std::printf("%s\n", line.c_str());
    if (context_.global.verbose)
      for (const ScanEntry& e : hit.entries)
        std::printf("  %-7s %s%s\n", e.failure ? "FAILED" : "OK", Shown(e.entry.name).c_str(),
                    e.failure ? (": " + *e.failure).c_str() : "");
  }

  Json Describe(const ScanHit& hit) const {
    Json entries = Json::array();
    for (size_t i = 0; i < hit.entries.size(); ++i) {
      const ScanEntry& s = hit.entries[i];
      Json entry =
          EntryJson(ReaderEntryOf(s.entry, options_.nameEncoding), i, hit.offset, options_.utc);
      entry["result"] = s.failure ? "failed" : "ok";
      entry["error"] = s.failure ? Json(*s.failure) : Json(nullptr);
      entries.push_back(std::move(entry));
    }
    return {
        {"offset", hit.offset},
        {"length", hit.length},
        {"compress_id", hit.info.compressId},
        {"total_size", hit.info.header.TotalSize},
        {"entry_count", hit.entries.size()},
        {"result", ScanResultText(hit.result)},
        {"problem", hit.problem.empty() ? Json(nullptr) : Json(hit.problem)},
        {"entries", std::move(entries)},
    };
  }

  // Writes a good hit's entries into a folder of its own below DIR; a
  // failure is reported per entry (exit status 1) and the others go on. The
  // hit's folder is reached from DIR's descriptor like any folder of an
  // entry, so a link planted under its name is never followed.
  void Extract(Stream& stream, const ScanHit& hit, const std::string& folder, Json& shown) {
    const std::string hitName = folder.substr(folder.rfind('/') + 1);  // folder has one
    if (!target_) {
      try {
        MakeFolderPath(options_.extractTo);
        target_ = std::make_unique<EntryTarget>(options_.extractTo);
      } catch (const Exception& error) {
        std::fprintf(stderr, "pressor: %s\n", EscapeControls(error.Message()).c_str());
        failedEntries_ += static_cast<int>(hit.entries.size());
        shown["extract_error"] = error.Message();
        return;
      }
    }
    int files = 0;
    for (const ScanEntry& s : hit.entries) {
      const ArchiveEntry& e = s.entry;
      const std::string shownName = Shown(e.name);
      try {
        EntryPlace place = target_->Locate(
            e.name, hitName + "/" + CodepageToUtf8(e.name, options_.nameEncoding), shownName);
        if (place.earlier) throw Exception("same name as an earlier entry");
        if (place.exists) throw Exception("exists in " + folder + ", not replaced");
        const int64_t bytes = std::max(e.header.ExpandedSize, 0);
        budget_.CheckEntry(bytes);
        if (!target_->Fits(place, bytes)) throw EInsufficientDiskSpace(place.path);
        std::unique_ptr<EntryFile> file = target_->Create(place, shownName);
        {
          SpanStream source(stream, hit.offset, hit.offset + hit.length);
          source.Seek(e.dataOffset);
          WriteBudget::EntryStream counted(budget_, *file);
          component_.ExpandStream(counted, source, e.header.CompressedSize, e.header.ExpandedSize,
                                  e.header.Checksum, e.header.Method, hit.info.compressId,
                                  e.header.Lock);
        }
        file->SetDate(e.header.FileTime, options_.utc);
        file->SetAttributes(e.header.Attributes);
        if (!file->Commit(false))
          throw Exception("appeared in " + folder + " meanwhile, not replaced");
        ++files;
      } catch (const Exception& failure) {
        ++failedEntries_;
        std::fprintf(stderr, "pressor: %s: %s: %s\n", folder.c_str(), shownName.c_str(),
                     EscapeControls(failure.Message()).c_str());
      }
    }
    shown["extracted"] = files;
    if (!options_.json && context_.global.verbose)
      std::printf("  %d of %zu entries extracted into %s\n", files, hit.entries.size(),
                  folder.c_str());
  }

  const ScanCommandOptions& options_;
  Context& context_;
  std::optional<JsonWriter> json_;  // the document, with --json
  ScanOptions scanOptions_;
  TPressor component_;
  WriteBudget budget_;
  std::unique_ptr<EntryTarget> target_;  // DIR of --extract, opened with the first good hit
  size_t good_ = 0, notGood_ = 0;
  int failedFiles_ = 0, failedEntries_ = 0;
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
  command->callback([options, &context] { context.exitCode = Scan(*options, context).Run(); });
}

}  // namespace pressor::cli
