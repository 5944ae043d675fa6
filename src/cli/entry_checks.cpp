// The serial check and the threaded one: one walk feeds the threads batches
// of entries through a ring, each thread checks through a handle of its own,
// and the report takes the batches in order.
#include "cli/entry_checks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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

// The chosen entries in batches for the threads. Batch k is walked into slot
// k % slots of a ring, by whichever thread asks for it first (the walk runs
// under a lock, and reads ahead the batches before k that nobody asked for
// yet); the thread checks it in place and the report reads it there. A slot
// is filled again only once the report is done with it (the ring holds
// twice the batches the work runs ahead), and its storage is reused, so the
// threads allocate nothing after the first round.
class EntryFeed {
 public:
  EntryFeed(const Reader& reader, EntrySelection& selection, size_t batchSize, size_t slots)
      : walk_(reader.Walk()), selection_(selection), batchSize_(batchSize), ring_(slots) {}

  // Batch k, walked now unless it was before: chosen entries k * batchSize
  // on, with their indexes in the archive (the last batch may be short).
  std::vector<CheckedEntry>& Fill(size_t k) {
    std::lock_guard lock(mutex_);
    while (read_ <= k) {
      Slot& slot = ring_[read_++ % ring_.size()];
      slot.items.resize(batchSize_);
      slot.count = 0;
      while (slot.count < batchSize_ && !ended_) {
        const ReaderEntry* e = walk_.Next();
        if (!e) {
          ended_ = true;
        } else if (selection_.Chooses(*e)) {
          CheckedEntry& item = slot.items[slot.count++];
          item.entry = *e;
          item.index = walk_.index();
          item.failure.reset();
        }
      }
      slot.items.resize(slot.count);
    }
    std::vector<CheckedEntry>& batch = Batch(k);
    if (batch.empty()) throw Exception("the archive ends before the entries it held when opened");
    return batch;
  }
  // Batch k as Fill left it (and its checker after it).
  std::vector<CheckedEntry>& Batch(size_t k) { return ring_[k % ring_.size()].items; }

 private:
  struct Slot {
    std::vector<CheckedEntry> items;
    size_t count = 0;
  };
  std::mutex mutex_;
  ReaderWalk walk_;
  EntrySelection& selection_;
  const size_t batchSize_;
  size_t read_ = 0;  // batches walked so far
  bool ended_ = false;
  std::vector<Slot> ring_;
};

// Entries per batch: one for large entries, where each is work enough for
// a thread; for many small ones up to 16, so that the hand-over costs
// little beside the decoding, while every thread still gets many batches.
size_t BatchSize(size_t count, int64_t total, unsigned jobs) {
  if (count == 0 || total / static_cast<int64_t>(count) >= 16 * 1024) return 1;
  return std::clamp<size_t>(count / (size_t{256} * jobs), 1, 16);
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
  const size_t batchSize = BatchSize(totals.count, totals.bytes, jobs);
  const size_t batches = (totals.count + batchSize - 1) / batchSize;
  const size_t window = size_t{2} * jobs;
  EntryFeed feed(archive.reader(), selection, batchSize, 2 * window);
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
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(totals.count, 1)));
  Checker checker(jobs, budget, bar, report);
  if (jobs > 1) return CheckOnThreads(archive, selection, totals, jobs, checker);
  selection.ForEach([&](const ReaderEntry& e, size_t index) {
    CheckedEntry item{e, index, {}};
    checker.Check(item, archive.reader());
    checker.Hand(item);
  });
}

}  // namespace pressor::cli
