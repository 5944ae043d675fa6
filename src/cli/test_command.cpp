// pressor test: decodes every entry into nothing and checks every checksum.
//
// Entries are independent coding runs, so with -j N they are checked on N
// threads, each with its own file handle; results are printed in archive
// order, exactly as a serial run prints them. The entries are walked from
// the file as they are checked, never listed, so the memory stays the same
// for any number of entries and threads.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/digit_grouping.h"
#include "cli/json_listing.h"
#include "cli/json_writer.h"
#include "cli/key_option.h"
#include "cli/name_display.h"
#include "cli/name_selection.h"
#include "cli/opened_archive.h"
#include "cli/progress_bar.h"
#include "cli/time_zone.h"
#include "cli/write_limits.h"
#include "platform/ordered_work.h"

namespace pressor::cli {

namespace {

struct TestOptions {
  std::string archive;
  std::vector<std::string> names;
  std::string key;
  std::string nameEncoding = "cp437";
  unsigned jobs = 0;  // 0: one per core
  bool json = false;
  bool utc = false;        // the JSON's dates
  WriteLimitTexts limits;  // on the bytes decoded, though nothing is written
};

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
  } catch (const Exception& error) {
    return error.Message();
  }
  return std::nullopt;
}

// One entry checked, as the report takes it.
struct Checked {
  ReaderEntry entry;
  size_t index = 0;  // in the archive
  std::optional<std::string> failure;
};

// The chosen entries in batches for the threads. Batch k is walked into slot
// k % slots of a ring, by whichever thread asks for it first (the walk runs
// under a lock, and reads ahead the batches before k that nobody asked for
// yet); the thread checks it in place and the report reads it there. A slot
// is filled again only once the report is done with it (the ring holds
// twice the batches the work runs ahead), and its storage is reused, so the
// threads allocate nothing after the first round.
class EntryFeed {
 public:
  EntryFeed(const Reader& reader, NameSelection& selection, size_t batchSize, size_t slots)
      : walk_(reader.Walk()), selection_(selection), batchSize_(batchSize), ring_(slots) {}

  // Batch k, walked now unless it was before: chosen entries k * batchSize
  // on, with their indexes in the archive (the last batch may be short).
  std::vector<Checked>& Fill(size_t k) {
    std::lock_guard lock(mutex_);
    while (read_ <= k) {
      Slot& slot = ring_[read_++ % ring_.size()];
      slot.items.resize(batchSize_);
      slot.count = 0;
      while (slot.count < batchSize_ && !ended_) {
        const ReaderEntry* e = walk_.Next();
        if (!e) {
          ended_ = true;
        } else if (selection_.Matches(e->storedName)) {
          Checked& item = slot.items[slot.count++];
          item.entry = *e;
          item.index = walk_.index();
          item.failure.reset();
        }
      }
      slot.items.resize(slot.count);
    }
    std::vector<Checked>& batch = Batch(k);
    if (batch.empty()) throw Exception("the archive ends before the entries it held when opened");
    return batch;
  }
  // Batch k as Fill left it (and its checker after it).
  std::vector<Checked>& Batch(size_t k) { return ring_[k % ring_.size()].items; }

 private:
  struct Slot {
    std::vector<Checked> items;
    size_t count = 0;
  };
  std::mutex mutex_;
  ReaderWalk walk_;
  NameSelection& selection_;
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

void RunTest(const TestOptions& options, Context& context) {
  WriteBudget budget(options.limits);
  ReaderOptions readerOptions;
  readerOptions.key = ResolveKey(options.key, options.archive == "-");
  readerOptions.nameEncoding = options.nameEncoding;
  readerOptions.keepEntries = false;
  const OpenedArchive archive(options.archive, readerOptions);
  const Reader& reader = archive.reader();
  NameSelection selection(options.names, options.nameEncoding);
  // What the progress bar and the threads need first: the chosen entries'
  // count and bytes (a walk of the headers when NAMEs choose).
  size_t count = reader.entryCount();
  int64_t total = reader.entryBytes();
  if (!options.names.empty()) {
    count = 0;
    total = 0;
    reader.ForEachEntry([&](const ReaderEntry& e, size_t) {
      if (!selection.Matches(e.storedName)) return;
      ++count;
      total += std::max(e.size, 0);
    });
  }
  const ArchiveInfo& info = reader.info();
  const std::optional<std::string> truncated = TruncationText(reader);
  // Never expanded, so no failure; but an archive is not expected to have
  // them. Bytes of a cut entry are reported as the truncation.
  if (info.trailingBytes > 0 && !truncated)
    std::fprintf(stderr,
                 "pressor: warning: %s bytes after the last entry are not part of the archive\n",
                 GroupDigits(info.trailingBytes).c_str());

  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(count, 1)));

  // Progress counts whole entries done plus the current part of running ones.
  std::atomic<int64_t> done{0};
  ProgressBar bar(!context.global.quiet, total, "testing");
  // Checks an entry through the given reader; progress goes to done (and to
  // the bar directly when there is one thread).
  auto check = [&](Checked& item, const Reader& through) {
    const int64_t size = std::max(item.entry.size, 0);
    int64_t reported = 0;
    item.failure = DecodeFailure(
        through, item.entry,
        [&](int32_t& percentage) {
          const int64_t now = size * percentage / 100;
          done += now - reported;
          reported = now;
          if (jobs == 1) bar.Update(done);
        },
        budget);
    done += size - reported;
  };

  // The document's head before any thread starts.
  std::optional<JsonWriter> json;
  if (options.json) {
    json.emplace();
    json->Members(DocumentJson(options.utc));
    json->Member("archive", ArchiveJson(archive.name(), reader));
    json->BeginArray("entries");
  }

  // With threads: one walk feeds them batches, each checks through a handle
  // of its own (opened before any thread starts), at most two batches per
  // thread ahead of the report; the list of entries is held by nobody.
  const size_t batchSize = BatchSize(count, total, jobs);
  const size_t batches = (count + batchSize - 1) / batchSize;
  const size_t window = size_t{2} * jobs;
  std::optional<EntryFeed> feed;
  std::vector<Reader> handles;
  if (jobs > 1) {
    feed.emplace(reader, selection, batchSize, 2 * window);
    for (unsigned t = 0; t < jobs; ++t) handles.push_back(archive.OpenAnother());
  }
  // An item's result: nothing, or why the walk could not give its batch.
  OrderedWork<std::optional<std::string>> work(
      batches, jobs, window, [&](size_t k, size_t worker) -> std::optional<std::string> {
        try {
          for (Checked& item : feed->Fill(k)) check(item, handles[worker]);
        } catch (const Exception& error) {
          return error.Message();
        }
        return std::nullopt;
      });
  if (jobs > 1) work.Start();

  int failures = 0;
  const int64_t start = reader.payload() ? reader.payload()->ArchiveStart : 0;
  // Reports one checked entry, in archive order.
  auto report = [&](const Checked& item) {
    const std::optional<std::string>& result = item.failure;
    if (json) {
      Json entry = EntryJson(item.entry, item.index, start, options.utc);
      entry["result"] = result ? "failed" : "ok";
      entry["error"] = result ? Json(*result) : Json(nullptr);
      json->Element(entry);
      if (result) ++failures;
    } else if (result) {
      bar.Done();
      std::printf("FAILED  %s: %s\n",
                  DisplayName(item.entry.storedName, options.nameEncoding).c_str(),
                  result->c_str());
      ++failures;
    } else if (context.global.verbose) {
      bar.Done();
      std::printf("OK      %s\n", DisplayName(item.entry.storedName, options.nameEncoding).c_str());
    }
    bar.Update(done);
  };
  if (jobs == 1) {
    reader.ForEachEntry([&](const ReaderEntry& e, size_t index) {
      if (!selection.Matches(e.storedName)) return;
      Checked item{e, index, {}};
      check(item, reader);
      report(item);
    });
  } else {
    for (size_t k = 0; k < batches; ++k) {
      if (const auto lost = work.Take(k, [&] { bar.Update(done); }).value()) {
        bar.Done();
        throw Exception(archive.name() + ": " + *lost);
      }
      for (const Checked& item : feed->Batch(k)) report(item);
    }
  }
  bar.Done();
  const char* noun = count == 1 ? "entry" : "entries";
  const std::vector<std::string> unmatched = selection.Unmatched();
  for (const std::string& name : unmatched)
    std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
  // The summary line, on standard output unless the JSON document is.
  std::string summary;
  if (reader.emptyFile()) {
    std::fprintf(stderr, "pressor: %s is empty: it holds no entries to test\n",
                 archive.name().c_str());
    context.exitCode = kExitUnusable;
  } else if (truncated) {
    summary = std::to_string(failures) + " of " + std::to_string(count) + " " + noun + " failed; " +
              archive.name() + ": " + *truncated;
    context.exitCode = kExitFailure;
  } else if (failures == 0 && unmatched.empty()) {
    if (!context.global.quiet) summary = "OK: " + std::to_string(count) + " " + noun + " tested";
    context.exitCode = kExitOk;
  } else {
    summary = std::to_string(failures) + " of " + std::to_string(count) + " " + noun + " failed";
    context.exitCode = kExitFailure;
  }
  if (json) {
    json->End();
    json->Member("test", {{"tested", count},
                          {"failed", failures},
                          {"not_found", unmatched},
                          {"result", context.exitCode == kExitOk ? "ok" : "failed"}});
    json->End();
  } else if (!summary.empty()) {
    std::printf("%s\n", summary.c_str());
  }
}

}  // namespace

void AddTestCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* command = app.add_subcommand("test", "Decode every entry and check its checksum");
  command->alias("t");
  command
      ->add_option("ARCHIVE", options->archive,
                   "Archive, or launcher carrying one (\"-\": standard input)")
      ->required();
  command->add_option("NAME", options->names, "Names, folders or wildcards to test (default: all)");
  AddKeyOption(*command, options->key);
  AddNameEncodingOption(*command, options->nameEncoding);
  command
      ->add_option("-j,--jobs", options->jobs,
                   "Entries checked at once (0, the default: one per core)")
      ->check(CLI::Range(0u, 1024u));
  command->add_flag("--json", options->json,
                    "Print one JSON document with each entry's result (fields: see the man page)");
  AddWriteLimitOptions(*command, options->limits);
  AddUtcOption(*command, options->utc);
  command->callback([options, &context] { RunTest(*options, context); });
}

}  // namespace pressor::cli
