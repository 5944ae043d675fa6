// Writing the entries: their places below the target folder, the checks
// before a file is made, the commit once an entry has passed, and what a
// failed one leaves (nothing, or with --keep-broken what it wrote).
#include "cli/entry_extraction.h"

#include <algorithm>
#include <cstdio>

#include <pressor/archive/exceptions.h>
#include "cli/digit_grouping.h"
#include "cli/host_names.h"
#include "cli/name_display.h"
#include "cli/name_list.h"
#include "cli/opened_archive.h"
#include "platform/console.h"
#include "platform/spill_buffer.h"
#include "platform/target_folder.h"

namespace pressor::cli {

namespace {

// The bytes an entry writes: a stored entry copies its coded size.
int64_t WrittenSize(const ReaderEntry& e) {
  return std::max<int64_t>(e.size, e.method == kMethodStored ? e.packedSize : 0);
}

// The folder itself is the user's: create it as unzip -d does (tar -C does
// not). Everything below it comes from the archive.
void MakeTargetFolder(const std::string& directory) {
  if (directory.empty() || directory == ".") return;
  MakeFolderPath(directory);
}

// The entry's percentage as the bar's bytes, after done bytes of earlier entries.
TShowProgressEvent Progress(const ReaderEntry& e, ProgressBar& bar, int64_t done) {
  return [&bar, done, size = int64_t{std::max<int32_t>(e.size, 0)}](int32_t& percentage) {
    bar.Update(done + size * percentage / 100);
  };
}

// Standard output took no more of an entry's bytes (a full disk, a closed
// pipe).
class EOutputLost : public Exception {
  using Exception::Exception;
};

}  // namespace

int64_t CheckPlannedSizes(EntrySelection& selection, const WriteBudget& budget,
                          const std::string& nameEncoding) {
  int64_t total = 0;
  const int64_t maxSize = budget.maxSize();
  selection.ForEach([&](const ReaderEntry& e, size_t) {
    total += std::max<int32_t>(e.size, 0);
    if (maxSize >= 0 && WrittenSize(e) > maxSize)
      throw Exception(DisplayName(e.storedName, nameEncoding) + ": " + GroupDigits(WrittenSize(e)) +
                      " bytes, more than --max-size " + GroupDigits(maxSize) +
                      "; nothing extracted" + WriteBudget::HowToLift("--max-size"));
  });
  return total;
}

EntryExtraction::EntryExtraction(const ExtractionSettings& settings, const Reader& reader,
                                 WriteBudget& budget)
    : settings_(settings), reader_(reader), budget_(budget) {
  if (settings.toStdout) {
    standardOutput_ = OpenStandardStream(StandardStream::kOutput);
  } else {
    MakeTargetFolder(settings.directory);
    target_ = std::make_unique<EntryTarget>(settings.directory == "." ? "" : settings.directory,
                                            settings.absoluteNames);
  }
}

ExtractionCounts EntryExtraction::Run(EntrySelection& selection, int64_t total) {
  ExtractionCounts counts;
  bool stopped = false;
  ProgressBar bar(!settings_.global.quiet, total, "extracting");
  int64_t done = 0;
  // A failed entry's line as it happens; past the first few the report's
  // list names the rest, so that a run of thousands of failures does not
  // flood the terminal.
  auto failed = [&](const ReaderEntry& e, const std::string& why) {
    bar.Done();
    if (settings_.global.verbose || counts.failed.size() < kNamedFailures)
      std::fprintf(stderr, "pressor: %s: %s\n", Shown(e).c_str(), why.c_str());
    counts.failed.push_back(Shown(e));
  };
  selection.ForEach([&](const ReaderEntry& e, size_t) {
    if (stopped) {
      ++counts.notTried;
      return;
    }
    try {
      if (standardOutput_)
        ExtractToStream(e, bar, done, counts);
      else
        ExtractOne(e, bar, done, counts);
    } catch (const ELimitReached& error) {
      // --max-total: the entries after this one are not tried.
      failed(e, error.Message());
      stopped = error.wholeRun();
      if (stopped) counts.stoppedBy = "--max-total reached";
    } catch (const EOutputLost& error) {
      // Nothing later can reach standard output either.
      bar.Done();
      counts.outputLost = Shown(e) + ": " + EscapeControls(error.Message());
      stopped = true;
    } catch (const EInsufficientDiskSpace& error) {
      failed(e, error.Message());
      stopped = true;
      counts.stoppedBy = "the target is full";
    } catch (const EWriteError& error) {
      // The target took no more bytes (full, over quota, failing): the
      // entries after it would fare no better.
      failed(e, EscapeControls(error.Message()));
      stopped = true;
      counts.stoppedBy = "the target takes no more";
    } catch (const Exception& error) {
      failed(e, CutEntryText(reader_, e).value_or(EscapeControls(error.Message())));
    }
    done += std::max<int32_t>(e.size, 0);
  });
  bar.Done();
  return counts;
}

std::string EntryExtraction::Shown(const ReaderEntry& e) const {
  return DisplayName(e.storedName, settings_.nameEncoding);
}

void EntryExtraction::ExtractOne(const ReaderEntry& e, ProgressBar& bar, int64_t done,
                                 ExtractionCounts& counts) {
  const std::string shown = Shown(e);
  EntryPlace place = target_->Locate(e.storedName, HostNameForFile(e.name), shown);
  // A later entry of the same name would land on the earlier one's file.
  if (place.earlier) throw Exception("same name as an earlier entry");
  // A kept file is named by its host path, as the user would look for it.
  if (place.exists && !settings_.overwrite) {
    counts.skipped.push_back(ShownHostName(place.path));
    return;
  }
  budget_.CheckEntry(WrittenSize(e));
  const int64_t replaced = place.exists ? place.existingSize : 0;
  if (!target_->Fits(place, WrittenSize(e) - replaced)) throw EInsufficientDiskSpace(place.path);
  if (settings_.global.verbose) {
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
    if (settings_.keepBroken) {
      file->SetAttributes(e.attributes);
      file->Commit(settings_.overwrite);
    }
    throw;
  }
  file->SetDate(e.fileTime, settings_.utc);
  file->SetAttributes(e.attributes);
  if (!file->Commit(settings_.overwrite)) {
    counts.skipped.push_back(ShownHostName(place.path));  // appeared meanwhile: kept
    return;
  }
  ++counts.files;
  counts.bytes += std::max<int32_t>(e.size, 0);
}

// The entry's bytes onto standard output, once the whole entry has passed
// its checks.
void EntryExtraction::ExtractToStream(const ReaderEntry& e, ProgressBar& bar, int64_t done,
                                      ExtractionCounts& counts) {
  budget_.CheckEntry(WrittenSize(e));
  SpillBuffer held(kEntryHoldLimit, "");
  {
    WriteBudget::EntryStream counted(budget_, held);
    reader_.Extract(e, counted, Progress(e, bar, done));
  }
  try {
    held.CopyTo(*standardOutput_);
  } catch (const Exception& error) {
    throw EOutputLost(error.Message());
  }
  ++counts.files;
  counts.bytes += std::max<int32_t>(e.size, 0);
}

}  // namespace pressor::cli
