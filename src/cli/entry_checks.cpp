// The serial check and the threaded one: one walk feeds the threads batches
// of entries through a ring, each thread checks through a handle of its own,
// and the report takes the batches in order.
#include "cli/entry_checks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/entry_feed.h"
#include "platform/ordered_work.h"

namespace pressor::cli {

namespace {

// Decodes one entry into nothing with the component's checks, its bytes
// counted against the limits: the failure's message, or nothing when the
// entry is good.
std::optional<std::string> DecodeFailure(const Reader& reader, const ReaderEntry& entry,
                                         const TShowProgressEvent& onProgress,
                                         WriteBudget& budget) {
  NullStream sink;
  try {
    budget.CheckEntry(std::max(entry.size, 0));
    WriteBudget::EntryStream counted(budget, sink);
    reader.Extract(entry, counted, onProgress);
  } catch (const ELimitReached& error) {
    return error.Message();
  } catch (const Exception& error) {
    if (auto cut = CutEntryText(reader, entry)) return cut;
    return error.Message();
  }
  return std::nullopt;
}

// Checks entries and hands them to the report, keeping the progress: whole
// entries done plus the current part of running ones.
class Checker {
 public:
  Checker(unsigned jobs, WriteBudget& budget, ProgressBar& bar,
          const std::function<void(const CheckedEntry&)>& report)
      : jobs_(jobs), budget_(budget), bar_(bar), report_(report) {}

  // Checks an entry through the given reader; progress goes to done (and to
  // the bar directly when there is one thread).
  void Check(CheckedEntry& item, const Reader& through) {
    const int64_t size = std::max(item.entry.size, 0);
    int64_t reported = 0;
    item.failure = DecodeFailure(
        through, item.entry,
        [&](int32_t& percentage) {
          const int64_t now = size * percentage / 100;
          done_ += now - reported;
          reported = now;
          if (jobs_ == 1) bar_.Update(done_);
        },
        budget_);
    done_ += size - reported;
  }
  void Hand(const CheckedEntry& item) {
    report_(item);
    ShowProgress();
  }
  void ShowProgress() { bar_.Update(done_); }
  void ClearProgress() { bar_.Done(); }

 private:
  const unsigned jobs_;
  WriteBudget& budget_;
  ProgressBar& bar_;
  const std::function<void(const CheckedEntry&)>& report_;
  std::atomic<int64_t> done_{0};
};

// One walk feeds the threads batches, each checks through a handle of its
// own (opened before any thread starts), at most two batches per thread
// ahead of the report; the list of entries is held by nobody.
void CheckOnThreads(const OpenedArchive& archive, EntrySelection& selection,
                    const EntrySelection::Totals& totals, unsigned jobs, Checker& checker) {
  const size_t batchSize = FeedBatchSize(totals.count, totals.bytes, jobs);
  const size_t batches = (totals.count + batchSize - 1) / batchSize;
  const size_t window = size_t{2} * jobs;
  EntryFeed<CheckedEntry> feed(archive.reader(), selection, batchSize, 2 * window,
                               [](CheckedEntry& item, const ReaderEntry& e, size_t index) {
                                 item.entry = e;
                                 item.index = index;
                                 item.failure.reset();
                               });
  std::vector<Reader> handles;
  for (unsigned t = 0; t < jobs; ++t) handles.push_back(archive.OpenAnother());
  // An item's result: nothing, or why the walk could not give its batch.
  OrderedWork<std::optional<std::string>> work(
      batches, jobs, window, [&](size_t k, size_t worker) -> std::optional<std::string> {
        try {
          for (CheckedEntry& item : feed.Fill(k)) checker.Check(item, handles[worker]);
        } catch (const Exception& error) {
          return error.Message();
        }
        return std::nullopt;
      });
  work.Start();
  for (size_t k = 0; k < batches; ++k) {
    if (const auto lost = work.Take(k, [&] { checker.ShowProgress(); }).value()) {
      checker.ClearProgress();
      throw Exception(archive.name() + ": " + *lost);
    }
    for (const CheckedEntry& item : feed.Batch(k)) checker.Hand(item);
  }
}

}  // namespace

void CheckEntries(const OpenedArchive& archive, EntrySelection& selection,
                  const EntrySelection::Totals& totals, unsigned jobs, WriteBudget& budget,
                  ProgressBar& bar, const std::function<void(const CheckedEntry&)>& report) {
  jobs = FeedJobs(jobs, totals.count);
  Checker checker(jobs, budget, bar, report);
  if (jobs > 1) return CheckOnThreads(archive, selection, totals, jobs, checker);
  selection.ForEach([&](const ReaderEntry& e, size_t index) {
    CheckedEntry item{e, index, {}};
    checker.Check(item, archive.reader());
    checker.Hand(item);
  });
}

}  // namespace pressor::cli
