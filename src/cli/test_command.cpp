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
    // Every entry, stored ones too, comes out at exactly its size or fails.
    c.ExpandStream(sink, stream, e.header.CompressedSize, e.header.ExpandedSize, e.header.Checksum,
                   e.header.Method, compressId, e.header.Lock);
  } catch (const Exception& error) {
    return error.Message();
  }
  return std::nullopt;
}

void RunTest(const TestOptions& options, Context& context) {
  OpenedArchive archive(options.archive);
  TPressor c;
  c.Key = ResolveKey(options.key);
  ArchiveInfo info;
  const std::vector<ArchiveEntry> entries = ScanEntries(c, archive.stream(), &info);
  const std::string& compressId = info.compressId;
  // Never expanded, so no failure; but an archive is not expected to have them.
  if (info.trailingBytes > 0)
    std::fprintf(stderr,
                 "pressor: warning: %s bytes after the last entry are not part of the archive\n",
                 GroupDigits(info.trailingBytes).c_str());

  int64_t total = 0;
  for (const ArchiveEntry& e : entries) total += std::max(e.header.ExpandedSize, 0);
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries.size(), 1)));

  // Progress counts whole entries done plus the current part of running ones.
  std::atomic<int64_t> done{0};
  std::vector<std::optional<std::string>> results(entries.size());
  std::vector<bool> finished(entries.size(), false);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};

  ProgressBar bar(!context.global.quiet, total, "testing");
  // Checks entry i on the given handle; progress goes to done (and to the
  // bar directly when there is one thread).
  auto check = [&](size_t i, Stream& stream) {
    const ArchiveEntry& e = entries[i];
    const int64_t size = std::max(e.header.ExpandedSize, 0);
    TPressor local = c;
    int64_t reported = 0;
    local.OnShowProgress = [&](int32_t& percentage) {
      const int64_t now = size * percentage / 100;
      done += now - reported;
      reported = now;
      if (jobs == 1) bar.Update(done);
    };
    auto result = CheckEntry(local, stream, e, compressId);
    done += size - reported;
    std::lock_guard<std::mutex> lock(mutex);
    results[i] = std::move(result);
    finished[i] = true;
    ready.notify_all();
  };

  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<OpenedArchive>> handles;
  if (jobs > 1) {
    for (unsigned t = 0; t < jobs; ++t) {
      handles.push_back(std::make_unique<OpenedArchive>(options.archive));
      threads.emplace_back([&, &stream = handles.back()->stream()] {
        for (size_t i; (i = next++) < entries.size();) check(i, stream);
      });
    }
  }

  int failures = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (jobs == 1) {
      check(i, archive.stream());
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      while (!finished[i]) {
        ready.wait_for(lock, std::chrono::milliseconds(100));
        bar.Update(done);
      }
    }
    const std::string shown = DisplayName(entries[i].name, options.nameEncoding);
    if (results[i]) {
      bar.Done();
      std::printf("FAILED  %s: %s\n", shown.c_str(), results[i]->c_str());
      ++failures;
    } else if (context.global.verbose) {
      bar.Done();
      std::printf("OK      %s\n", shown.c_str());
    }
    bar.Update(done);
  }
  for (std::thread& t : threads) t.join();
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
