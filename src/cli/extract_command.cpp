// pressor extract: each chosen entry is decoded by the component's
// ExpandStream (lock, method, size and checksum tests) into an unnamed file
// that gets its name, date and attributes only once the entry has passed.
// A failed entry is reported and the others go on.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "archive/archive_walk.h"
#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/pressor.h"
#include "cli/commands.h"
#include "cli/extract_target.h"
#include "cli/name_selection.h"
#include "cli/time_zone.h"
#include "cli/write_limits.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/file_status.h"

namespace pressor::cli {

namespace {

struct ExtractOptions {
  std::string archive;
  std::vector<std::string> names;
  std::string directory;
  std::string key;
  std::string nameEncoding = "cp437";
  bool absoluteNames = false;
  bool overwrite = false;
  bool keepBroken = false;
  bool toStdout = false;
  WriteLimitTexts limits;  // --max-size, --max-total
  bool utc = false;        // entry times are UTC, not local time
};

// The bytes an entry writes: a stored entry copies its coded size.
int64_t WrittenSize(const ArchiveEntry& e) {
  return std::max<int64_t>(e.header.ExpandedSize,
                           e.header.Method == kMethodStored ? e.header.CompressedSize : 0);
}

// The folder itself is the user's: create it as unzip -d does (tar -C does
// not). Everything below it comes from the archive.
void MakeTargetFolder(const std::string& directory) {
  if (directory.empty() || directory == ".") return;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw EInOutError("Cannot create folder \"" + directory + "\": " + error.message());
}

// One run of extract: the entries chosen, their places, what came of each.
class Extraction {
 public:
  Extraction(const ExtractOptions& options, Context& context, OpenedArchive& archive, int32_t key)
      : options_(options),
        context_(context),
        archive_(archive),
        selection_(options.names, options.nameEncoding),
        target_(options.directory == "." ? "" : options.directory, options.absoluteNames),
        budget_(options.limits) {
    c_.Key = key;
    c_.AllowAbsolutePaths = options.absoluteNames;
  }

  void Run() {
    ArchiveScan scan = ScanArchive(c_, archive_);
    empty_ = scan.empty;
    truncated_ = scan.truncated;
    entries_ = std::move(scan.entries);
    compressId_ = scan.info.compressId;
    std::vector<const ArchiveEntry*> selected;
    int64_t total = 0;
    for (const ArchiveEntry& e : entries_) {
      if (!selection_.Matches(e.name)) continue;
      selected.push_back(&e);
      total += std::max<int32_t>(e.header.ExpandedSize, 0);
    }
    // Checked before anything is written.
    const int64_t maxSize = budget_.maxSize();
    for (const ArchiveEntry* e : selected)
      if (maxSize >= 0 && WrittenSize(*e) > maxSize)
        throw Exception(Shown(*e) + ": " + GroupDigits(WrittenSize(*e)) +
                        " bytes, more than --max-size " + GroupDigits(maxSize) +
                        "; nothing extracted" + WriteBudget::HowToLift("--max-size"));

    if (!options_.toStdout) MakeTargetFolder(options_.directory);
    std::unique_ptr<FileStream> standardOutput;
    if (options_.toStdout) standardOutput = OpenStandardStream(StandardStream::kOutput);
    ProgressBar bar(!context_.global.quiet, total, "extracting");
    int64_t done = 0;
    // Folded names of the entries met so far: a later one of the same name
    // would land on the earlier one's file.
    std::unordered_set<std::string> names;
    for (const ArchiveEntry* e : selected) {
      if (stopped_) {
        notReached_.push_back(Shown(*e));
        continue;
      }
      try {
        if (standardOutput) {
          ExtractToStream(*e, *standardOutput, bar, done);
        } else {
          if (!names.insert(FoldedName(e->name)).second)
            throw Exception("same name as an earlier entry");
          ExtractOne(*e, bar, done);
        }
      } catch (const ELimitReached& error) {
        // --max-total: the entries after this one are not tried.
        bar.Done();
        std::fprintf(stderr, "pressor: %s: %s\n", Shown(*e).c_str(), error.Message().c_str());
        failed_.push_back(Shown(*e));
        stopped_ = error.wholeRun();
      } catch (const Exception& error) {
        bar.Done();
        std::fprintf(stderr, "pressor: %s: %s\n", Shown(*e).c_str(),
                     EscapeControls(error.Message()).c_str());
        failed_.push_back(Shown(*e));
      }
      done += std::max<int32_t>(e->header.ExpandedSize, 0);
    }
    bar.Done();
    Report();
  }

 private:
  std::string Shown(const ArchiveEntry& e) const {
    return DisplayName(e.name, options_.nameEncoding);
  }

  void ExtractOne(const ArchiveEntry& e, ProgressBar& bar, int64_t done) {
    const std::string shown = Shown(e);
    ExtractTarget::Place place =
        target_.Locate(e.name, CodepageToUtf8(e.name, options_.nameEncoding), shown);
    if (place.exists && !options_.overwrite) {
      skipped_.push_back(shown);
      return;
    }
    budget_.CheckEntry(WrittenSize(e));
    const int64_t replaced = place.exists ? std::max<int64_t>(StatusOf(place.path).size, 0) : 0;
    if (!target_.Fits(place, WrittenSize(e) - replaced)) throw EInsufficientDiskSpace(place.path);
    if (context_.global.verbose) {
      bar.Done();
      std::printf("%s\n", shown.c_str());
    }

    std::unique_ptr<PendingFileStream> file = target_.Open(place);
    c_.OnShowProgress = [&](int32_t& percentage) {
      bar.Update(done + int64_t{std::max<int32_t>(e.header.ExpandedSize, 0)} * percentage / 100);
    };
    Stream& source = archive_.stream();
    source.Seek(e.dataOffset);
    try {
      WriteBudget::EntryStream counted(budget_, *file);
      c_.ExpandStream(counted, source, e.header.CompressedSize, e.header.ExpandedSize,
                      e.header.Checksum, e.header.Method, compressId_, e.header.Lock);
    } catch (const EInvalidKey&) {
      throw;  // nothing of it was decoded: nothing to keep
    } catch (const ELimitReached&) {
      throw;  // cut short by a limit: never kept
    } catch (const Exception&) {
      // As the component leaves it: under its name, with its attributes but
      // not its date.
      if (options_.keepBroken) {
        dos::SetDescriptorAttributes(file->Descriptor(), e.header.Attributes);
        target_.Commit(place, *file, options_.overwrite, file->Size());
      }
      throw;
    }
    dos::SetFileDate(file->Descriptor(), e.header.FileTime, TimeZoneOf(options_.utc));
    dos::SetDescriptorAttributes(file->Descriptor(), e.header.Attributes);
    if (!target_.Commit(place, *file, options_.overwrite, file->Size())) {
      skipped_.push_back(shown);  // appeared meanwhile: kept, as any existing file
      return;
    }
    ++files_;
    bytes_ += std::max<int32_t>(e.header.ExpandedSize, 0);
  }

  // The entry's bytes onto an open stream (standard output), as they come.
  void ExtractToStream(const ArchiveEntry& e, Stream& out, ProgressBar& bar, int64_t done) {
    c_.OnShowProgress = [&](int32_t& percentage) {
      bar.Update(done + int64_t{std::max<int32_t>(e.header.ExpandedSize, 0)} * percentage / 100);
    };
    budget_.CheckEntry(WrittenSize(e));
    Stream& source = archive_.stream();
    source.Seek(e.dataOffset);
    WriteBudget::EntryStream counted(budget_, out);
    c_.ExpandStream(counted, source, e.header.CompressedSize, e.header.ExpandedSize,
                    e.header.Checksum, e.header.Method, compressId_, e.header.Lock);
    ++files_;
    bytes_ += std::max<int32_t>(e.header.ExpandedSize, 0);
  }

  void Report() {
    // Names asked for that no entry matched, as tar reports them.
    const std::vector<std::string> unmatchedNames = selection_.Unmatched();
    const size_t unmatched = unmatchedNames.size();
    for (const std::string& name : unmatchedNames)
      std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
    if (empty_)
      std::fprintf(stderr, "pressor: %s is empty: it holds no entries to extract\n",
                   archive_.name().c_str());
    if (truncated_)
      std::fprintf(stderr, "pressor: %s: %s\n", archive_.name().c_str(), truncated_->c_str());
    for (const std::string& name : skipped_)
      std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n", name.c_str());
    if (!notReached_.empty())
      std::fprintf(stderr, "pressor: %zu more %s not extracted: --max-total reached\n",
                   notReached_.size(), notReached_.size() == 1 ? "entry" : "entries");
    // With -O standard output carries the entries' bytes alone.
    if (!context_.global.quiet && !options_.toStdout) {
      std::string line = std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") +
                         GroupDigits(bytes_) + " bytes extracted";
      if (!skipped_.empty()) line += ", " + std::to_string(skipped_.size()) + " skipped";
      if (!failed_.empty()) line += ", " + std::to_string(failed_.size()) + " failed";
      if (!notReached_.empty()) line += ", " + std::to_string(notReached_.size()) + " not tried";
      std::printf("%s\n", line.c_str());
    }
    if (!failed_.empty()) {
      std::string names;
      for (const std::string& name : failed_) names += (names.empty() ? "" : ", ") + name;
      std::fprintf(stderr, "pressor: %zu %s failed: %s\n", failed_.size(),
                   failed_.size() == 1 ? "entry" : "entries", names.c_str());
    }
    context_.exitCode = skipped_.empty() && unmatched == 0 && failed_.empty() &&
                                notReached_.empty() && !empty_ && !truncated_
                            ? kExitOk
                            : kExitFailure;
  }

  const ExtractOptions& options_;
  Context& context_;
  OpenedArchive& archive_;
  TPressor c_;
  NameSelection selection_;
  ExtractTarget target_;
  WriteBudget budget_;
  bool stopped_ = false;                 // --max-total reached
  std::vector<std::string> notReached_;  // entries not tried after that
  bool empty_ = false;
  std::optional<std::string> truncated_;
  std::vector<ArchiveEntry> entries_;
  std::string compressId_;
  int64_t files_ = 0, bytes_ = 0;
  std::vector<std::string> skipped_, failed_;
};

void RunExtract(const ExtractOptions& options, Context& context) {
  if (options.toStdout && !options.directory.empty())
    throw UsageError("-O writes to standard output: -C has no place there");
  WriteBudget limitsChecked(options.limits);  // a bad size is a usage error before anything else
  const int32_t key = ResolveKey(options.key, options.archive == "-");
  OpenedArchive archive(options.archive);
  Extraction(options, context, archive, key).Run();
}

}  // namespace

void AddExtractCommand(CLI::App& app, Context& context) {
  auto extract = std::make_shared<ExtractOptions>();
  CLI::App* command =
      app.add_subcommand("extract", "Extract the entries of an archive or launcher");
  command->alias("x");
  command
      ->add_option("ARCHIVE", extract->archive,
                   "Archive, or launcher carrying one (\"-\": standard input)")
      ->required();
  command->add_option("NAME", extract->names,
                      "Names, folders or wildcards to extract (default: all)");
  command->add_option("-C,--directory", extract->directory, "Folder to extract into");
  AddKeyOption(*command, extract->key);
  AddNameEncodingOption(*command, extract->nameEncoding);
  command->add_flag("--absolute-names", extract->absoluteNames,
                    "Write names beginning with \"\\\" to that absolute place");
  command->add_flag("--overwrite", extract->overwrite, "Replace existing files");
  command->add_flag("--keep-broken", extract->keepBroken,
                    "Keep what a failed entry wrote, under its name");
  command->add_flag("-O,--to-stdout", extract->toStdout,
                    "Write the entries' bytes to standard output, in archive order");
  AddWriteLimitOptions(*command, extract->limits);
  AddUtcOption(*command, extract->utc);
  command->callback([extract, &context] { RunExtract(*extract, context); });
}

}  // namespace pressor::cli
