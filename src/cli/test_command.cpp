// pressor test: decodes every entry into nothing and checks every checksum.
//
// Entries are independent coding runs, so with -j N they are checked on N
// threads, each with its own file handle; results are printed in archive
// order, exactly as a serial run prints them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "archive/exceptions.h"
#include "archive/pressor.h"
#include "cli/commands.h"

namespace pressor::cli {

namespace {

struct TestOptions {
  std::string archive;
  std::string key;
  std::string nameEncoding = "cp437";
  unsigned jobs = 0;  // 0: one per core
};

// Decodes one entry; the error message, or nothing when it is good.
std::optional<std::string> CheckEntry(const TPressor& c, Stream& stream, const ArchiveEntry& e,
                                      const std::string& compressId) {
  stream.Seek(e.dataOffset);
  NullStream sink;
  try {
    c.ExpandStream(sink, stream, e.header.CompressedSize, e.header.ExpandedSize, e.header.Checksum,
                   e.header.Method, compressId, e.header.Lock);
    // A stored entry has no checksum; its size must still hold.
    if (e.header.Method == kMethodStored && sink.Size() != e.header.ExpandedSize)
      throw EReadError("Stream read error: entry data end early");
  } catch (const Exception& error) {
    return error.Message();
  }
  return std::nullopt;
}

// One run over the entries: each checked on the main handle (one job) or by
// worker threads with handles of their own, the results kept in archive
// order. Progress counts whole entries done plus the current part of
// running ones.
class TestRun {
 public:
  TestRun(const TPressor& c, const std::vector<ArchiveEntry>& entries,
          const std::string& compressId, unsigned jobs, ProgressBar& bar)
      : c_(c),
        entries_(entries),
        compressId_(compressId),
        jobs_(jobs),
        bar_(bar),
        results_(entries.size()),
        finished_(entries.size(), false) {}
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;
  ~TestRun() { Join(); }

  // With more than one job, starts the workers, each on its own handle of path.
  void StartWorkers(const std::string& path) {
    if (jobs_ <= 1) return;
    for (unsigned t = 0; t < jobs_; ++t) {
      handles_.push_back(std::make_unique<OpenedArchive>(path));
      threads_.emplace_back([this, &stream = handles_.back()->stream()] {
        for (size_t i; (i = next_++) < entries_.size();) Check(i, stream);
      });
    }
  }

  // The result of entry i, nothing when it is good: checked here on stream
  // with one job, waited for (drawing the bar) otherwise.
  const std::optional<std::string>& Result(size_t i, Stream& stream) {
    if (jobs_ == 1) {
      Check(i, stream);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!finished_[i]) {
        ready_.wait_for(lock, std::chrono::milliseconds(100));
        bar_.Update(done_);
      }
    }
    return results_[i];
  }

  int64_t Done() const { return done_; }

  void Join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  // Checks entry i on the given handle; progress goes to done_ (and to the
  // bar directly when there is one thread).
  void Check(size_t i, Stream& stream) {
    const ArchiveEntry& e = entries_[i];
    const int64_t size = std::max(e.header.ExpandedSize, 0);
    TPressor local = c_;
    int64_t reported = 0;
    local.OnShowProgress = [&](int32_t& percentage) {
      const int64_t now = size * percentage / 100;
      done_ += now - reported;
      reported = now;
      if (jobs_ == 1) bar_.Update(done_);
    };
    auto result = CheckEntry(local, stream, e, compressId_);
    done_ += size - reported;
    std::lock_guard<std::mutex> lock(mutex_);
    results_[i] = std::move(result);
    finished_[i] = true;
    ready_.notify_all();
  }

  const TPressor& c_;
  const std::vector<ArchiveEntry>& entries_;
  const std::string& compressId_;
  const unsigned jobs_;
  ProgressBar& bar_;

  std::atomic<int64_t> done_{0};
  std::vector<std::optional<std::string>> results_;
  std::vector<bool> finished_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<size_t> next_{0};
  std::vector<std::unique_ptr<OpenedArchive>> handles_;
  std::vector<std::thread> threads_;
};

// -j, or one job per core; never more jobs than entries.
unsigned JobCount(const TestOptions& options, size_t entries) {
  const unsigned jobs =
      options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries, 1)));
}

void RunTest(const TestOptions& options, Context& context) {
  OpenedArchive archive(options.archive);
  TPressor c;
  c.Key = ResolveKey(options.key);
  ArchiveInfo info;
  const std::vector<ArchiveEntry> entries = ScanEntries(c, archive.stream(), &info);

  int64_t total = 0;
  for (const ArchiveEntry& e : entries) total += std::max(e.header.ExpandedSize, 0);
  ProgressBar bar(!context.global.quiet, total, "testing");
  TestRun run(c, entries, info.compressId, JobCount(options, entries.size()), bar);
  run.StartWorkers(options.archive);

  int failures = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::optional<std::string>& result = run.Result(i, archive.stream());
    const std::string shown = DisplayName(entries[i].name, options.nameEncoding);
    if (result) {
      bar.Done();
      std::printf("FAILED  %s: %s\n", shown.c_str(), result->c_str());
      ++failures;
    } else if (context.global.verbose) {
      bar.Done();
      std::printf("OK      %s\n", shown.c_str());
    }
    bar.Update(run.Done());
  }
  run.Join();
  bar.Done();
  const char* noun = entries.size() == 1 ? "entry" : "entries";
  if (failures == 0) {
    if (!context.global.quiet) std::printf("OK: %zu %s tested\n", entries.size(), noun);
    context.exitCode = kExitOk;
  } else {
    std::printf("%d of %zu %s failed\n", failures, entries.size(), noun);
    context.exitCode = kExitFailure;
  }
}

}  // namespace

void AddTestCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<TestOptions>();
  CLI::App* command = app.add_subcommand("test", "Decode every entry and check its checksum");
  command->alias("t");
  command->add_option("ARCHIVE", options->archive, "Archive, or launcher carrying one")->required();
  AddKeyOption(*command, options->key);
  AddNameEncodingOption(*command, options->nameEncoding);
  command->add_option("-j,--jobs", options->jobs, "Entries checked at once (default: cores)");
  command->callback([options, &context] { RunTest(*options, context); });
}

}  // namespace pressor::cli
