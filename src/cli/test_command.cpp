// pressor test: decodes every entry into nothing and checks every checksum.
//
// Entries are independent coding runs, so with -j N they are checked on N
// threads, each with its own file handle; results are printed in archive
// order, exactly as a serial run prints them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "archive/exceptions.h"
#include "archive/pressor.h"
#include "cli/commands.h"
#include "platform/ordered_work.h"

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

// -j, or one thread per core; never more than there are entries.
unsigned JobCount(const TestOptions& options, size_t entries) {
  const unsigned jobs =
      options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries, 1)));
}

void PrintSummary(int failures, size_t entries, Context& context) {
  const char* noun = entries == 1 ? "entry" : "entries";
  if (failures == 0) {
    if (!context.global.quiet) std::printf("OK: %zu %s tested\n", entries, noun);
    context.exitCode = kExitOk;
  } else {
    std::printf("%d of %zu %s failed\n", failures, entries, noun);
    context.exitCode = kExitFailure;
  }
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
  const unsigned jobs = JobCount(options, entries.size());

  // Progress counts whole entries done plus the current part of running ones.
  std::atomic<int64_t> done{0};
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
    return result;
  };

  // One handle per thread, all opened before any thread starts.
  std::vector<std::unique_ptr<OpenedArchive>> handles;
  if (jobs > 1)
    for (unsigned t = 0; t < jobs; ++t)
      handles.push_back(std::make_unique<OpenedArchive>(options.archive));
  OrderedWork<std::optional<std::string>> work(
      entries.size(), jobs, entries.size(),
      [&](size_t i, size_t worker) { return check(i, handles[worker]->stream()); });
  if (jobs > 1) work.Start();

  int failures = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::optional<std::string> result =
        jobs == 1 ? check(i, archive.stream()) : work.Take(i, [&] { bar.Update(done); }).value();
    const std::string shown = DisplayName(entries[i].name, options.nameEncoding);
    if (result) {
      bar.Done();
      std::printf("FAILED  %s: %s\n", shown.c_str(), result->c_str());
      ++failures;
    } else if (context.global.verbose) {
      bar.Done();
      std::printf("OK      %s\n", shown.c_str());
    }
    bar.Update(done);
  }
  bar.Done();
  PrintSummary(failures, entries.size(), context);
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
