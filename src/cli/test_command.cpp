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

#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/json_listing.h"
#include "cli/name_selection.h"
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

void RunTest(const TestOptions& options, Context& context) {
  WriteBudget budget(options.limits);
  ReaderOptions readerOptions;
  readerOptions.key = ResolveKey(options.key, options.archive == "-");
  readerOptions.nameEncoding = options.nameEncoding;
  const OpenedArchive archive(options.archive, readerOptions);
  const Reader& reader = archive.reader();
  NameSelection selection(options.names, options.nameEncoding);
  std::vector<const ReaderEntry*> entries;
  for (const ReaderEntry& e : reader)
    if (selection.Matches(e.storedName)) entries.push_back(&e);
  const ArchiveInfo& info = reader.info();
  const std::optional<std::string> truncated = TruncationText(reader);
  // Never expanded, so no failure; but an archive is not expected to have
  // them. Bytes of a cut entry are reported as the truncation.
  if (info.trailingBytes > 0 && !truncated)
    std::fprintf(stderr,
                 "pressor: warning: %s bytes after the last entry are not part of the archive\n",
                 GroupDigits(info.trailingBytes).c_str());

  int64_t total = 0;
  for (const ReaderEntry* e : entries) total += std::max(e->size, 0);
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(entries.size(), 1)));

  // Progress counts whole entries done plus the current part of running ones.
  std::atomic<int64_t> done{0};
  ProgressBar bar(!context.global.quiet, total, "testing");
  // Checks entry i through the given reader; progress goes to done (and to
  // the bar directly when there is one thread).
  auto check = [&](size_t i, const Reader& through) {
    const ReaderEntry& e = *entries[i];
    const int64_t size = std::max(e.size, 0);
    int64_t reported = 0;
    auto result = DecodeFailure(
        through, e,
        [&](int32_t& percentage) {
          const int64_t now = size * percentage / 100;
          done += now - reported;
          reported = now;
          if (jobs == 1) bar.Update(done);
        },
        budget);
    done += size - reported;
    return result;
  };

  // One handle per thread, all opened before any thread starts.
  std::vector<Reader> handles;
  if (jobs > 1)
    for (unsigned t = 0; t < jobs; ++t) handles.push_back(archive.OpenAnother());
  OrderedWork<std::optional<std::string>> work(
      entries.size(), jobs, entries.size(),
      [&](size_t i, size_t worker) { return check(i, handles[worker]); });
  if (jobs > 1) work.Start();

  int failures = 0;
  Json results = Json::array();
  const int64_t start = reader.payload() ? reader.payload()->ArchiveStart : 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::optional<std::string> result =
        jobs == 1 ? check(i, reader) : work.Take(i, [&] { bar.Update(done); }).value();
    const std::string shown = DisplayName(entries[i]->storedName, options.nameEncoding);
    if (options.json) {
      Json entry = EntryJson(*entries[i], static_cast<size_t>(entries[i] - reader.entries().data()),
                             start, options.utc);
      entry["result"] = result ? "failed" : "ok";
      entry["error"] = result ? Json(*result) : Json(nullptr);
      results.push_back(std::move(entry));
      if (result) ++failures;
    } else if (result) {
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
  // The summary line, on standard output unless the JSON document is.
  std::string summary;
  if (reader.emptyFile()) {
    std::fprintf(stderr, "pressor: %s is empty: it holds no entries to test\n",
                 archive.name().c_str());
    context.exitCode = kExitUnusable;
  } else if (truncated) {
    summary = std::to_string(failures) + " of " + std::to_string(entries.size()) + " " + noun +
              " failed; " + archive.name() + ": " + *truncated;
    context.exitCode = kExitFailure;
  } else if (failures == 0 && unmatched.empty()) {
    if (!context.global.quiet)
      summary = "OK: " + std::to_string(entries.size()) + " " + noun + " tested";
    context.exitCode = kExitOk;
  } else {
    summary =
        std::to_string(failures) + " of " + std::to_string(entries.size()) + " " + noun + " failed";
    context.exitCode = kExitFailure;
  }
  if (options.json) {
    Json document = DocumentJson(options.utc);
    document["archive"] = ArchiveJson(archive.name(), reader);
    document["entries"] = std::move(results);
    document["test"] = {{"tested", entries.size()},
                        {"failed", failures},
                        {"not_found", unmatched},
                        {"result", context.exitCode == kExitOk ? "ok" : "failed"}};
    PrintJson(document);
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
