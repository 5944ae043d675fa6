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
#include "cli/name_selection.h"
#include "cli/write_limits.h"
#include "platform/ordered_work.h"

namespace pressor::cli {

namespace {

struct TestOptions {
  std::string archive;
  std::vector<std::string> names;
  std::string key;
  std::string nameEncoding = "cp437";
  unsigned jobs = 0;       // 0: one per core
  WriteLimitTexts limits;  // on the bytes decoded, though nothing is written
};

// Decodes one entry into nothing with the component's checks, its bytes
// counted against the limits: the failure's message, or nothing when the
// entry is good.
std::optional<std::string> DecodeFailure(const TPressor& component, Stream& stream,
                                         const ArchiveEntry& entry, const std::string& compressId,
                                         WriteBudget& budget) {
  NullStream sink;
  try {
    budget.CheckEntry(std::max(entry.header.ExpandedSize, 0));
    WriteBudget::EntryStream counted(budget, sink);
    stream.Seek(entry.dataOffset);
    component.ExpandStream(counted, stream, entry.header.CompressedSize, entry.header.ExpandedSize,
                           entry.header.Checksum, entry.header.Method, compressId,
                           entry.header.Lock);
  } catch (const Exception& error) {
    return error.Message();
  }
  return std::nullopt;
}

void RunTest(const TestOptions& options, Context& context) {
  WriteBudget budget(options.limits);
  TPressor c;
  c.Key = ResolveKey(options.key, options.archive == "-");
  OpenedArchive archive(options.archive);
  ArchiveScan scan = ScanArchive(c, archive);
  NameSelection selection(options.names, options.nameEncoding);
  std::vector<ArchiveEntry> entries;
  for (const ArchiveEntry& e : scan.entries)
    if (selection.Matches(e.name)) entries.push_back(e);
  const ArchiveInfo& info = scan.info;
  const std::string& compressId = info.compressId;
  // Never expanded, so no failure; but an archive is not expected to have
  // them. Bytes of a cut entry are reported as the truncation.
  if (info.trailingBytes > 0 && !scan.truncated)
    std::fprintf(stderr,
                 "pressor: warning: %s bytes after the last entry are not part of the archive\n",
                 GroupDigits(info.trailingBytes).c_str());

  int64_t total = 0;
  for (const ArchiveEntry& e : entries) total += std::max(e.header.ExpandedSize, 0);
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries.size(), 1)));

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
    auto result = DecodeFailure(local, stream, e, compressId, budget);
    done += size - reported;
    return result;
  };

  // One handle per thread, all opened before any thread starts.
  std::vector<std::unique_ptr<OpenedArchive>> handles;
  if (jobs > 1)
    for (unsigned t = 0; t < jobs; ++t) handles.push_back(archive.OpenAnother());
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
  const char* noun = entries.size() == 1 ? "entry" : "entries";
  const std::vector<std::string> unmatched = selection.Unmatched();
  for (const std::string& name : unmatched)
    std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
  if (scan.empty) {
    std::fprintf(stderr, "pressor: %s is empty: it holds no entries to test\n",
                 archive.name().c_str());
    context.exitCode = kExitFailure;
  } else if (scan.truncated) {
    std::printf("%d of %zu %s failed; %s: %s\n", failures, entries.size(), noun,
                archive.name().c_str(), scan.truncated->c_str());
    context.exitCode = kExitFailure;
  } else if (failures == 0 && unmatched.empty()) {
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
  AddWriteLimitOptions(*command, options->limits);
  command->callback([options, &context] { RunTest(*options, context); });
}

}  // namespace pressor::cli
