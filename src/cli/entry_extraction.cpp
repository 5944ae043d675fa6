// Writing the entries: their places below the target folder, the checks
// before a file is made, the commit once an entry has passed, and what a
// failed one leaves (nothing, or with --keep-broken what it wrote).
#include "cli/entry_extraction.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_set>

#include <pressor/archive/exceptions.h>
#include "cli/digit_grouping.h"
#include "cli/entry_feed.h"
#include "cli/host_names.h"
#include "cli/name_display.h"
#include "cli/name_list.h"
#include "cli/opened_archive.h"
#include "platform/console.h"
#include "platform/ordered_work.h"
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

// Entries per batch: making and naming a file costs about what decoding
// 16 KiB does, so entries go in batches of up to 16 (every thread still
// getting many) unless they are large on average; a batch is handed over
// under the feed's lock.
size_t ExtractBatchSize(size_t count, int64_t total, unsigned jobs) {
  if (count == 0 || total / static_cast<int64_t>(count) >= 256 * 1024) return 1;
  return std::clamp<size_t>(count / (size_t{32} * jobs), 1, 16);
}

// Standard output took no more of an entry's bytes (a full disk, a closed
// pipe).
class EOutputLost : public Exception {
  using Exception::Exception;
};

}  // namespace

EntrySelection::Totals CheckPlannedSizes(EntrySelection& selection, const WriteBudget& budget,
                                         const std::string& nameEncoding) {
  EntrySelection::Totals totals;
  const int64_t maxSize = budget.maxSize();
  selection.ForEach([&](const ReaderEntry& e, size_t) {
    ++totals.count;
    totals.bytes += std::max<int32_t>(e.size, 0);
    if (maxSize >= 0 && WrittenSize(e) > maxSize)
      throw Exception(DisplayName(e.storedName, nameEncoding) + ": " + GroupDigits(WrittenSize(e)) +
                      " bytes, more than --max-size " + GroupDigits(maxSize) +
                      "; nothing extracted" + WriteBudget::HowToLift("--max-size"));
  });
  return totals;
}

// One entry on its way.
struct EntryExtraction::Item {
  enum class Step : uint8_t {
    kLater,    // to be extracted whole at its turn, as by one job
    kSkipped,  // a file of its name stays
    kFile,     // its file is made (on threads: its folders planned) and decoded, or failed
    kFailed,   // failed before its file was made
  };
  ReaderEntry entry;
  size_t index = 0;
  Step step = Step::kLater;
  bool announced = false;  // -v names it at its turn
  std::string shown;
  EntryPlace place;
  std::unique_ptr<EntryFile> file;
  std::exception_ptr failure;
  bool keepBroken = false;  // the failure leaves what was written, under its name
  bool namedAhead = false;  // named on its thread, before its turn (named: how it went)
  bool named = false;
  std::string key;       // its place, folded, while it is on its way (threads)
  int64_t reserved = 0;  // its bytes, counted ahead (threads)

  void Reset(const ReaderEntry& e, size_t i) {
    entry = e;
    index = i;
    step = Step::kLater;
    announced = keepBroken = namedAhead = named = false;
    file.reset();
    failure = nullptr;
    key.clear();
    reserved = 0;
  }
};

// What the entries on their way hold against the later ones: their places,
// their bytes against --max-total and the free space, and whether one
// waits to be extracted alone (then every later one waits too, so that none
// passes it).
class EntryExtraction::Ahead {
 public:
  explicit Ahead(const WriteBudget& budget) : budget_(budget) {}

  // Whether the entry must wait: a place on its way is an earlier entry's
  // on its way, or it might not fit only because of those.
  bool MustWait(const Item& item, int64_t bytes) {
    if (waiting_ > 0) return true;
    std::string path;
    for (const std::string& folder : item.place.folders) {
      path += Folded(folder);
      if (onTheirWay_.count(path)) return true;
      path += '/';
    }
    if (onTheirWay_.count(item.key)) return true;
    return !budget_.Allows(bytes, reserved_);
  }
  int64_t reserved() const { return reserved_; }
  void Wait() { ++waiting_; }
  void Waited() { --waiting_; }
  void Add(Item& item, int64_t bytes) {
    onTheirWay_.insert(item.key);
    item.reserved = bytes;
    reserved_ += bytes;
  }
  void Remove(Item& item) {
    if (item.key.empty()) return;
    if (auto at = onTheirWay_.find(item.key); at != onTheirWay_.end()) onTheirWay_.erase(at);
    reserved_ -= item.reserved;
    item.key.clear();
    item.reserved = 0;
  }

  static std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
  }
  static std::string KeyOf(const EntryPlace& place) {
    std::string key;
    for (const std::string& folder : place.folders) (key += Folded(folder)) += '/';
    return key += Folded(place.name);
  }

 private:
  const WriteBudget& budget_;
  std::unordered_multiset<std::string> onTheirWay_;
  int64_t reserved_ = 0;
  size_t waiting_ = 0;
};

EntryExtraction::EntryExtraction(const ExtractionSettings& settings, const OpenedArchive& archive,
                                 WriteBudget& budget)
    : settings_(settings), archive_(archive), reader_(archive.reader()), budget_(budget) {
  if (settings.toStdout) {
    standardOutput_ = OpenStandardStream(StandardStream::kOutput);
  } else {
    MakeTargetFolder(settings.directory);
    target_ = std::make_unique<EntryTarget>(settings.directory == "." ? "" : settings.directory,
                                            settings.absoluteNames);
  }
}

EntryExtraction::~EntryExtraction() = default;

namespace {

// What ends an entry, as the run takes it: whether the run stops there.
struct Ending {
  ExtractionCounts& counts;
  ProgressBar& bar;
  const ExtractionSettings& settings;
  const Reader& reader;
  bool stopped = false;

  void Failed(const std::string& shown, const std::string& why) {
    bar.Done();
    if (settings.global.verbose || counts.failed.size() < kNamedFailures)
      std::fprintf(stderr, "pressor: %s: %s\n", shown.c_str(), why.c_str());
    counts.failed.push_back(shown);
  }

  // Runs one entry's step, taking its failure as a failed entry or the end
  // of the run.
  template <typename Step>
  void Take(const ReaderEntry& e, const std::string& shown, Step step) {
    try {
      step();
    } catch (const ELimitReached& error) {
      // --max-total: the entries after this one are not tried.
      Failed(shown, error.Message());
      stopped = error.wholeRun();
      if (stopped) counts.stoppedBy = "--max-total reached";
    } catch (const EOutputLost& error) {
      // Nothing later can reach standard output either.
      bar.Done();
      counts.outputLost = shown + ": " + EscapeControls(error.Message());
      stopped = true;
    } catch (const EInsufficientDiskSpace& error) {
      Failed(shown, error.Message());
      stopped = true;
      counts.stoppedBy = "the target is full";
    } catch (const EWriteError& error) {
      // The target took no more bytes (full, over quota, failing): the
      // entries after it would fare no better.
      Failed(shown, EscapeControls(error.Message()));
      stopped = true;
      counts.stoppedBy = "the target takes no more";
    } catch (const Exception& error) {
      Failed(shown, CutEntryText(reader, e).value_or(EscapeControls(error.Message())));
    }
  }
};

}  // namespace

ExtractionCounts EntryExtraction::Run(EntrySelection& selection,
                                      const EntrySelection::Totals& totals) {
  const unsigned jobs = settings_.toStdout ? 1 : FeedJobs(settings_.jobs, totals.count);
  if (jobs > 1) return RunOnThreads(selection, totals, jobs);
  ExtractionCounts counts;
  ProgressBar bar(!settings_.global.quiet, totals.bytes, "extracting");
  bar_ = &bar;
  Ending ending{counts, bar, settings_, reader_};
  int64_t done = 0;
  Item item;
  selection.ForEach([&](const ReaderEntry& e, size_t index) {
    if (ending.stopped) {
      ++counts.notTried;
      return;
    }
    if (standardOutput_) {
      ending.Take(e, Shown(e), [&] { ExtractToStream(e, bar, done, counts); });
    } else {
      item.Reset(e, index);
      item.shown = Shown(e);
      ending.Take(e, item.shown,
                  [&] { ExtractOne(item, reader_, Progress(e, bar, done), counts); });
      item.file.reset();
    }
    done += std::max<int32_t>(e.size, 0);
  });
  bar.Done();
  bar_ = nullptr;
  return counts;
}

std::string EntryExtraction::Shown(const ReaderEntry& e) const {
  return DisplayName(e.storedName, settings_.nameEncoding);
}

void EntryExtraction::Prepare(Item& item, Ahead* ahead) {
  const ReaderEntry& e = item.entry;
  item.place = target_->Locate(e.storedName, HostNameForFile(e.name), item.shown);
  EntryPlace& place = item.place;
  if (ahead) {
    item.key = Ahead::KeyOf(place);
    const int64_t replaced = place.exists ? place.existingSize : 0;
    if (ahead->MustWait(item, WrittenSize(e)) ||
        !target_->Fits(place, WrittenSize(e) - replaced + ahead->reserved())) {
      item.key.clear();
      item.step = Item::Step::kLater;
      ahead->Wait();
      return;
    }
  }
  // A later entry of the same name would land on the earlier one's file.
  if (place.earlier) throw Exception("same name as an earlier entry");
  if (place.exists && !settings_.overwrite) {
    item.step = Item::Step::kSkipped;
    return;
  }
  budget_.CheckEntry(WrittenSize(e));
  const int64_t replaced = place.exists ? place.existingSize : 0;
  if (!target_->Fits(place, WrittenSize(e) - replaced)) throw EInsufficientDiskSpace(place.path);
  if (settings_.global.verbose) {
    item.announced = true;
    if (!ahead) {
      bar_->Done();
      std::printf("%s\n", item.shown.c_str());
    }
  }
  if (ahead) {
    // The file is made on the thread that decodes it; its folders are
    // planned now, so that the entries after this one find them.
    ahead->Add(item, WrittenSize(e));
    target_->PlanFolders(place);
  } else {
    item.file = target_->Create(place, item.shown);
  }
  item.step = Item::Step::kFile;
}

void EntryExtraction::DecodeAhead(Item& item, const Reader& through,
                                  const TShowProgressEvent& onProgress) {
  try {
    item.file = target_->Create(item.place, item.shown);
  } catch (...) {
    item.failure = std::current_exception();
    return;
  }
  Decode(item, through, onProgress);
  // A new name may be given now, before its turn: no earlier entry on its
  // way has it or a folder on its way (Ahead), and should the run stop
  // before its turn the name is taken back. A file that replaces one waits
  // for its turn.
  if (item.failure || item.place.exists) return;
  try {
    item.named = item.file->Name(settings_.overwrite);
    item.namedAhead = true;
  } catch (...) {
    item.failure = std::current_exception();
  }
}

void EntryExtraction::Decode(Item& item, const Reader& through,
                             const TShowProgressEvent& onProgress) {
  const ReaderEntry& e = item.entry;
  try {
    WriteBudget::EntryStream counted(budget_, *item.file);
    through.Extract(e, counted, onProgress);
  } catch (const EInvalidKey&) {
    item.failure = std::current_exception();  // nothing of it was decoded: nothing to keep
    return;
  } catch (const ELimitReached&) {
    item.failure = std::current_exception();  // cut short by a limit: never kept
    return;
  } catch (const Exception&) {
    // As the component leaves it: under its name, with its attributes but
    // not its date.
    item.failure = std::current_exception();
    item.keepBroken = settings_.keepBroken;
    return;
  } catch (...) {
    item.failure = std::current_exception();
    return;
  }
  item.file->SetDate(e.fileTime, settings_.utc);
  item.file->SetAttributes(e.attributes);
}

void EntryExtraction::Finish(Item& item, ExtractionCounts& counts) {
  const ReaderEntry& e = item.entry;
  if (item.step == Item::Step::kSkipped) {
    // A kept file is named by its host path, as the user would look for it.
    counts.skipped.push_back(ShownHostName(item.place.path));
    return;
  }
  if (item.failure) {
    if (item.keepBroken) {
      item.file->SetAttributes(e.attributes);
      item.file->Commit(settings_.overwrite);
    }
    std::rethrow_exception(item.failure);
  }
  if (!(item.namedAhead ? item.named : item.file->Name(settings_.overwrite))) {
    counts.skipped.push_back(ShownHostName(item.place.path));  // appeared meanwhile: kept
    return;
  }
  item.file->Close();
  ++counts.files;
  counts.bytes += std::max<int32_t>(e.size, 0);
}

void EntryExtraction::ExtractOne(Item& item, const Reader& through,
                                 const TShowProgressEvent& onProgress, ExtractionCounts& counts) {
  Prepare(item, nullptr);
  if (item.step == Item::Step::kFile) Decode(item, through, onProgress);
  Finish(item, counts);
}

// The threads: batches of entries are walked and prepared in order under
// the feed's lock, decoded on the threads, and finished here in order. The
// target's look-ups and folders are made under that same lock, by the walk
// and, for an entry that waited, by this thread.
ExtractionCounts EntryExtraction::RunOnThreads(EntrySelection& selection,
                                               const EntrySelection::Totals& totals,
                                               unsigned jobs) {
  ExtractionCounts counts;
  ProgressBar bar(!settings_.global.quiet, totals.bytes, "extracting");
  bar_ = &bar;
  Ending ending{counts, bar, settings_, reader_};
  Ahead ahead(budget_);
  std::atomic<int64_t> done{0};

  // Each thread holds the files of the batches it works on open: a window
  // of a few hundred files at most, whatever the number of threads.
  constexpr size_t kFilesOnTheirWay = 256;
  const size_t window = size_t{2} * jobs;
  const size_t batchSize = std::max<size_t>(
      1, std::min(ExtractBatchSize(totals.count, totals.bytes, jobs), kFilesOnTheirWay / window));
  const size_t batches = (totals.count + batchSize - 1) / batchSize;
  EntryFeed<Item> feed(reader_, selection, batchSize, 2 * window,
                       [&](Item& item, const ReaderEntry& e, size_t index) {
                         item.Reset(e, index);
                         item.shown = Shown(e);
                         try {
                           Prepare(item, &ahead);
                         } catch (...) {
                           item.failure = std::current_exception();
                           item.step = Item::Step::kFailed;
                         }
                       });
  std::vector<Reader> handles;
  for (unsigned t = 0; t <= jobs; ++t) handles.push_back(archive_.OpenAnother());
  const Reader& own = handles.back();  // this thread's, for the entries that waited

  // An item's result: nothing, or why the walk could not give its batch.
  OrderedWork<std::optional<std::string>> work(
      batches, jobs, window, [&](size_t k, size_t worker) -> std::optional<std::string> {
        std::vector<Item>* batch = nullptr;
        try {
          batch = &feed.Fill(k);
        } catch (const Exception& error) {
          return error.Message();
        }
        for (Item& item : *batch) {
          if (item.step != Item::Step::kFile) continue;
          const int64_t size = std::max(item.entry.size, 0);
          int64_t reported = 0;
          DecodeAhead(item, handles[worker], [&](int32_t& percentage) {
            const int64_t now = size * percentage / 100;
            done += now - reported;
            reported = now;
          });
          done += size - reported;
        }
        return std::nullopt;
      });
  work.Start();
  size_t handled = 0, taken = 0;
  for (size_t k = 0; k < batches && !ending.stopped; ++k) {
    taken = k + 1;
    if (const auto lost = work.Take(k, [&] { bar.Update(done); }).value()) {
      bar.Done();
      throw Exception(archive_.name() + ": " + *lost);
    }
    for (Item& item : feed.Batch(k)) {
      ++handled;
      if (ending.stopped) {
        ++counts.notTried;
        std::lock_guard lock(feed.mutex());
        ahead.Remove(item);
        WithdrawAhead(item);
        continue;
      }
      if (item.step == Item::Step::kLater) {
        // Alone, after every earlier entry: as one job extracts it.
        int64_t reported = 0;
        const int64_t size = std::max(item.entry.size, 0);
        ending.Take(item.entry, item.shown, [&] {
          {
            std::lock_guard lock(feed.mutex());
            Prepare(item, nullptr);
          }
          if (item.step == Item::Step::kFile)
            Decode(item, own, [&](int32_t& percentage) {
              const int64_t now = size * percentage / 100;
              done += now - reported;
              reported = now;
              bar.Update(done);
            });
          std::lock_guard lock(feed.mutex());
          Finish(item, counts);
        });
        done += size - reported;
        // Only now may the entries after it be prepared again.
        std::lock_guard lock(feed.mutex());
        ahead.Waited();
      } else {
        if (item.announced) {
          bar.Done();
          std::printf("%s\n", item.shown.c_str());
        }
        ending.Take(item.entry, item.shown, [&] {
          if (item.step == Item::Step::kFailed) std::rethrow_exception(item.failure);
          Finish(item, counts);
        });
      }
      item.file.reset();
      bar.Update(done);
    }
    // The batch's places are let go once its files are named (a later entry
    // of one of their names must find that file), in one go.
    std::lock_guard lock(feed.mutex());
    for (Item& item : feed.Batch(k)) ahead.Remove(item);
  }
  if (ending.stopped) {
    counts.notTried += totals.count - handled;
    // The batches on their way may have named files: their names go, as
    // one job would never have reached them.
    work.StopStarting();
    for (size_t k = taken; k < batches && work.Take(k); ++k)
      for (Item& item : feed.Batch(k)) WithdrawAhead(item);
  }
  bar.Done();
  bar_ = nullptr;
  return counts;
}

void EntryExtraction::WithdrawAhead(Item& item) {
  if (item.file && item.namedAhead) item.file->Withdraw();
  item.file.reset();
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
