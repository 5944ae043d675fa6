// pressor extract: each chosen entry is decoded by the component's
// ExpandStream (lock, method, size and checksum tests) into an unnamed file
// below the target folder (archive/entry_target.h) that gets its name only
// once the entry has passed. With -O the bytes are held until the entry has
// passed, so that nothing of a failed entry reaches standard output. A
// failed entry is reported and the others go on.
#include <algorithm>
#include <cstdio>
#include <set>

#include "archive/entry_target.h"
#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/digit_grouping.h"
#include "cli/key_option.h"
#include "cli/name_display.h"
#include "cli/name_selection.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"
#include "cli/time_zone.h"
#include "cli/write_limits.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/spill_buffer.h"
#include "platform/target_folder.h"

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
int64_t WrittenSize(const ReaderEntry& e) {
  return std::max<int64_t>(e.size, e.method == kMethodStored ? e.packedSize : 0);
}

// What -O holds in memory of one entry before the rest goes to a scratch
// file in $TMPDIR.
constexpr size_t kHeldInMemory = size_t{64} << 20;

// The folder itself is the user's: create it as unzip -d does (tar -C does
// not). Everything below it comes from the archive.
void MakeTargetFolder(const std::string& directory) {
  if (directory.empty() || directory == ".") return;
  MakeFolderPath(directory);
}

// One run of extract: the entries chosen, their places, what came of each.
class Extraction {
 public:
  Extraction(const ExtractOptions& options, Context& context, const OpenedArchive& archive)
      : options_(options),
        context_(context),
        archive_(archive),
        reader_(archive.reader()),
        selection_(options.names, options.nameEncoding),
        budget_(options.limits) {}

  // Two walks of the archive, neither keeping its entries: the first
  // totals the chosen ones and checks --max-size before anything is
  // written, the second extracts them.
  void Run() {
    int64_t total = 0;
    const int64_t maxSize = budget_.maxSize();
    reader_.ForEachEntry([&](const ReaderEntry& e, size_t) {
      if (!selection_.Matches(e.storedName)) return;
      total += std::max<int32_t>(e.size, 0);
      if (maxSize >= 0 && WrittenSize(e) > maxSize)
        throw Exception(Shown(e) + ": " + GroupDigits(WrittenSize(e)) +
                        " bytes, more than --max-size " + GroupDigits(maxSize) +
                        "; nothing extracted" + WriteBudget::HowToLift("--max-size"));
    });

    if (!options_.toStdout) {
      MakeTargetFolder(options_.directory);
      target_ = std::make_unique<EntryTarget>(options_.directory == "." ? "" : options_.directory,
                                              options_.absoluteNames);
    }
    std::unique_ptr<FileStream> standardOutput;
    if (options_.toStdout) standardOutput = OpenStandardStream(StandardStream::kOutput);
    ProgressBar bar(!context_.global.quiet, total, "extracting");
    int64_t done = 0;
    reader_.ForEachEntry([&](const ReaderEntry& e, size_t) {
      if (!selection_.Matches(e.storedName)) return;
      if (stopped_) {
        ++notReached_;
        return;
      }
      try {
        if (standardOutput) {
          ExtractToStream(e, *standardOutput, bar, done);
        } else {
          ExtractOne(e, bar, done);
        }
      } catch (const ELimitReached& error) {
        // --max-total: the entries after this one are not tried.
        bar.Done();
        std::fprintf(stderr, "pressor: %s: %s\n", Shown(e).c_str(), error.Message().c_str());
        failed_.push_back(Shown(e));
        stopped_ = error.wholeRun();
      } catch (const Exception& error) {
        bar.Done();
        std::fprintf(stderr, "pressor: %s: %s\n", Shown(e).c_str(),
                     EscapeControls(error.Message()).c_str());
        failed_.push_back(Shown(e));
      }
      done += std::max<int32_t>(e.size, 0);
    });
    bar.Done();
    Report();
  }

 private:
  std::string Shown(const ReaderEntry& e) const {
    return DisplayName(e.storedName, options_.nameEncoding);
  }

  // The entry's percentage as the bar's bytes, after done bytes of earlier entries.
  static TShowProgressEvent Progress(const ReaderEntry& e, ProgressBar& bar, int64_t done) {
    return [&bar, done, size = int64_t{std::max<int32_t>(e.size, 0)}](int32_t& percentage) {
      bar.Update(done + size * percentage / 100);
    };
  }

  void ExtractOne(const ReaderEntry& e, ProgressBar& bar, int64_t done) {
    const std::string shown = Shown(e);
    EntryPlace place = target_->Locate(e.storedName, e.name, shown);
    // A later entry of the same name would land on the earlier one's file.
    if (place.earlier) throw Exception("same name as an earlier entry");
    if (place.exists && !options_.overwrite) {
      skipped_.push_back(shown);
      return;
    }
    budget_.CheckEntry(WrittenSize(e));
    const int64_t replaced = place.exists ? place.existingSize : 0;
    if (!target_->Fits(place, WrittenSize(e) - replaced)) throw EInsufficientDiskSpace(place.path);
    if (context_.global.verbose) {
      bar.Done();
      std::printf("%s\n", shown.c_str());
    }

    std::unique_ptr<EntryFile> file = target_->Create(place, shown);
    try {
      WriteBudget::EntryStream counted(budget_, *file);
      reader_.Extract(e, counted, Progress(e, bar, done));
    } catch (const EInvalidKey&) {
      throw;  // nothing of it was decoded: nothing to keep
    } catch (const ELimitReached&) {
      throw;  // cut short by a limit: never kept
    } catch (const Exception&) {
      // As the component leaves it: under its name, with its attributes but
      // not its date.
      if (options_.keepBroken) {
        file->SetAttributes(e.attributes);
        file->Commit(options_.overwrite);
      }
      throw;
    }
    file->SetDate(e.fileTime, options_.utc);
    file->SetAttributes(e.attributes);
    if (!file->Commit(options_.overwrite)) {
      skipped_.push_back(shown);  // appeared meanwhile: kept, as any existing file
      return;
    }
    ++files_;
    bytes_ += std::max<int32_t>(e.size, 0);
  }

  // The entry's bytes onto an open stream (standard output), once the
  // whole entry has passed its checks.
  void ExtractToStream(const ReaderEntry& e, Stream& out, ProgressBar& bar, int64_t done) {
    budget_.CheckEntry(WrittenSize(e));
    SpillBuffer held(kHeldInMemory, "");
    {
      WriteBudget::EntryStream counted(budget_, held);
      reader_.Extract(e, counted, Progress(e, bar, done));
    }
    held.CopyTo(out);
    ++files_;
    bytes_ += std::max<int32_t>(e.size, 0);
  }

  void Report() {
    // Names asked for that no entry matched, as tar reports them.
    const std::vector<std::string> unmatchedNames = selection_.Unmatched();
    const size_t unmatched = unmatchedNames.size();
    for (const std::string& name : unmatchedNames)
      std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
    if (reader_.emptyFile())
      std::fprintf(stderr, "pressor: %s is empty: it holds no entries to extract\n",
                   archive_.name().c_str());
    const std::optional<std::string> truncated = TruncationText(reader_);
    if (truncated)
      std::fprintf(stderr, "pressor: %s: %s\n", archive_.name().c_str(), truncated->c_str());
    for (const std::string& name : skipped_)
      std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n", name.c_str());
    if (notReached_ > 0)
      std::fprintf(stderr, "pressor: %zu more %s not extracted: --max-total reached\n", notReached_,
                   notReached_ == 1 ? "entry" : "entries");
    // With -O standard output carries the entries' bytes alone.
    if (!context_.global.quiet && !options_.toStdout) {
      std::string line = std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") +
                         GroupDigits(bytes_) + " bytes extracted";
      if (!skipped_.empty()) line += ", " + std::to_string(skipped_.size()) + " skipped";
      if (!failed_.empty()) line += ", " + std::to_string(failed_.size()) + " failed";
      if (notReached_ > 0) line += ", " + std::to_string(notReached_) + " not tried";
      std::printf("%s\n", line.c_str());
    }
    if (!failed_.empty()) {
      std::string names;
      for (const std::string& name : failed_) names += (names.empty() ? "" : ", ") + name;
      std::fprintf(stderr, "pressor: %zu %s failed: %s\n", failed_.size(),
                   failed_.size() == 1 ? "entry" : "entries", names.c_str());
    }
    if (reader_.emptyFile())
      context_.exitCode = kExitUnusable;
    else if (skipped_.empty() && unmatched == 0 && failed_.empty() && notReached_ == 0 &&
             !truncated)
      context_.exitCode = kExitOk;
    else
      context_.exitCode = kExitFailure;
  }

  const ExtractOptions& options_;
  Context& context_;
  const OpenedArchive& archive_;
  const Reader& reader_;
  NameSelection selection_;
  std::unique_ptr<EntryTarget> target_;  // not with -O
  WriteBudget budget_;
  bool stopped_ = false;   // --max-total reached
  size_t notReached_ = 0;  // entries not tried after that
  int64_t files_ = 0, bytes_ = 0;
  std::vector<std::string> skipped_, failed_;
};

void RunExtract(const ExtractOptions& options, Context& context) {
  if (options.toStdout && !options.directory.empty())
    throw UsageError("-O writes to standard output: -C has no place there");
  WriteBudget limitsChecked(options.limits);  // a bad size is a usage error before anything else
  ReaderOptions readerOptions;
  readerOptions.key = ResolveKey(options.key, options.archive == "-");
  readerOptions.nameEncoding = options.nameEncoding;
  readerOptions.keepEntries = false;  // walked, never listed: memory stays flat
  const OpenedArchive archive(options.archive, readerOptions);
  Extraction(options, context, archive).Run();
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
