// pressor create: a new archive from files and folders.
#include <algorithm>
#include <cstdio>
#include <optional>

#include <pressor/platform/exception.h>
#include "cli/commands.h"
#include "cli/create_options.h"
#include "cli/digit_grouping.h"
#include "cli/file_tree.h"
#include "cli/key_option.h"
#include "cli/name_display.h"
#include "cli/name_selection.h"
#include "cli/progress_bar.h"
#include "cli/time_zone.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/processors.h"

namespace pressor::cli {

namespace {

struct CreateCommandOptions {
  std::string archive;
  std::vector<std::string> paths;
  CreateSettings settings;
};

void RunCreate(const CreateCommandOptions& options, Context& context) {
  // "-": the archive goes to standard output, and every message to stderr.
  const bool toStandardOutput = options.archive == "-";
  if (toStandardOutput) RefuseTerminalOutput();
  std::FILE* messages = toStandardOutput ? stderr : stdout;
  // A file written through a temporary one can be written again: its files
  // are then opened only as they are stored, and should one fail to open,
  // the walk is done again with every file opened in it and the archive
  // written anew. Until the archive stands the walk's messages wait, and
  // so do those on files that changed, so that each is told once and in
  // the order of a walk that opens its files. Standard output cannot be
  // taken back, and -v tells each entry as it is written: their walks
  // open every file.
  const bool openInWalk = toStandardOutput || context.global.verbose > 0;
  std::atomic<bool> openFailed{false};
  std::vector<std::string> held;
  CollectedSources found = CollectSourcesAndSkips(
      options.settings, options.paths, options.archive, context,
      {.probe = openInWalk, .openFailed = &openFailed, .held = openInWalk ? nullptr : &held});
  ArchiveWriteResult result;
  if (toStandardOutput) {
    ProgressBar bar(!context.global.quiet, TotalSize(found.sources), "creating");
    const ArchiveWriteOptions writeOptions =
        MakeWriteOptions(options.settings, context, bar, messages);
    // A pipe cannot be rewound: a failed run leaves what was written, and
    // the exit status says so.
    const std::unique_ptr<FileStream> out = OpenStandardStream(StandardStream::kOutput);
    result = WriteArchive(*out, found.sources, writeOptions);
    bar.Done();
  } else {
    std::vector<std::string> changes;
    try {
      try {
        ProgressBar bar(!context.global.quiet, TotalSize(found.sources), "creating");
        ArchiveWriteOptions writeOptions =
            MakeWriteOptions(options.settings, context, bar, messages);
        if (!openInWalk)
          writeOptions.OnSourceChanged = [&changes](const ArchiveSource&,
                                                    const std::string& message) {
            changes.push_back(message);
          };
        result = WriteArchiveFile(options.archive, found.sources, writeOptions);
        bar.Done();
      } catch (const Exception&) {
        if (!openFailed) throw;
        // Nothing was written: walk again, opening each file, and write anew.
        held.clear();
        changes.clear();
        CreateSettings listed = options.settings;
        listed.filesFrom.clear();  // read already: their paths are in found.paths
        found = CollectSourcesAndSkips(listed, found.paths, options.archive, context);
        ProgressBar bar(!context.global.quiet, TotalSize(found.sources), "creating");
        result = WriteArchiveFile(options.archive, found.sources,
                                  MakeWriteOptions(options.settings, context, bar, messages));
        bar.Done();
      }
    } catch (...) {
      TellHeld(held);
      throw;
    }
    TellHeld(held);
    TellHeld(changes);
  }
  if (!context.global.quiet) {
    std::string line = WriteSummaryText(result);
    if (!found.skipped.empty()) line += ", " + std::to_string(found.skipped.size()) + " skipped";
    if (result.ChangedEntries > 0)
      line += ", " + std::to_string(result.ChangedEntries) + " changed while being stored";
    std::fprintf(messages, "%s: %s\n",
                 toStandardOutput ? "standard output" : options.archive.c_str(), line.c_str());
  }
  // As tar does: the archive is written, but what was asked for is not all
  // in it as it was.
  context.exitCode = !found.skipped.empty() || result.ChangedEntries > 0 ? kExitFailure : kExitOk;
}

// One line on what the archive format cannot keep: the kind with its
// count, then the first few paths.
std::string NotKept(const std::string& what, const std::vector<std::string>& paths) {
  constexpr size_t kShown = 5;
  std::string names;
  for (size_t i = 0; i < paths.size() && i < kShown; ++i) names += (i > 0 ? ", " : "") + paths[i];
  if (paths.size() > kShown)
    names += ", and " + GroupDigits(static_cast<int64_t>(paths.size() - kShown)) + " more";
  return "not kept: " + what + " (" + names + ")";
}

// The paths of a -T list: one a line (or NUL-separated), empty ones left out.
std::vector<std::string> ReadPathList(const std::string& list, bool nullSeparated) {
  std::unique_ptr<FileStream> in =
      list == "-" ? OpenStandardStream(StandardStream::kInput)
                  : std::make_unique<FileStream>(list, FileStream::Mode::kRead);
  std::string all;
  char block[8192];
  while (const size_t got = in->Read(block, sizeof block)) all.append(block, got);
  const char separator = nullSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(separator, start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace

void AddCreateOptions(CLI::App& command, CreateSettings& settings) {
  command
      .add_option("-m,--method", settings.method, "Coding method: NON (stored), RLE, LZH or LH5")
      ->transform(CLI::IsMember({"NON", "RLE", "LZH", "LH5"}, CLI::ignore_case))
      ->capture_default_str();
  AddKeyOption(command, settings.key);
  command.add_option("-C,--directory", settings.directory,
                     "Find the paths in this folder; names are relative to it");
  command
      .add_option("-j,--jobs", settings.threads, "Coding threads (0, the default: one per core)")
      ->check(CLI::Range(0u, 1024u));
  AddNameEncodingOption(command, settings.nameEncoding);
  AddUtcOption(command, settings.utc);
  command
      .add_option("--exclude", settings.exclude,
                  "Leave out the stored names PATTERN matches (as list's NAMEs: a name, a folder, "
                  "a wildcard); repeatable")
      ->option_text("PATTERN")
      ->allow_extra_args(false)
      ->take_all();
  command
      .add_option("-T,--files-from", settings.filesFrom,
                  "Store the paths listed in FILE too, one a line (\"-\": standard input)")
      ->option_text("FILE")
      ->allow_extra_args(false)
      ->take_all();
  command.add_flag("--null", settings.nullSeparated,
                   "-T's lists are separated by NUL bytes (find -print0), not line breaks");
  command.add_flag("--no-follow", settings.noFollow,
                   "Leave symbolic links out (by default each is stored as what it points to)");
}

CollectedSources CollectSourcesAndSkips(const CreateSettings& settings,
                                        const std::vector<std::string>& givenPaths,
                                        const std::string& excludePath, const Context& context,
                                        const WalkChoice& choice) {
  const auto fromStandardInput =
      std::count(settings.filesFrom.begin(), settings.filesFrom.end(), std::string("-")) +
      (settings.key == "-" ? 1 : 0);
  if (fromStandardInput > 1)
    throw UsageError(
        "standard input can carry one thing only: give at most one of \"-T -\" and \"-k -\" "
        "(a key from a file: -k \"$(cat FILE)\", or PRESSOR_KEY)");
  if (givenPaths.empty() && settings.filesFrom.empty())
    throw UsageError(
        "no PATH given: name the files and folders to store, or list them with -T FILE");
  std::optional<NameSelection> excluded;
  if (!settings.exclude.empty()) {
    try {
      excluded.emplace(settings.exclude, settings.nameEncoding);
    } catch (const UsageError&) {
      throw;
    } catch (const Exception& e) {
      throw UsageError("--exclude: " + e.Message());
    }
  }
  std::vector<std::string> paths = givenPaths;
  for (const std::string& list : settings.filesFrom) {
    std::vector<std::string> listed;
    try {
      listed = ReadPathList(list, settings.nullSeparated);
    } catch (const Exception& e) {
      throw UnusableInput("-T: " + e.Message() + "; nothing written");
    }
    for (std::string& path : listed) paths.push_back(std::move(path));
  }
  TreeOptions tree;
  tree.excluded = excluded ? &*excluded : nullptr;
  tree.noFollow = settings.noFollow;
  tree.baseFolder = settings.directory;
  tree.nameEncoding = settings.nameEncoding;
  tree.fixedTime = SourceDateEpoch();
  tree.zone = TimeZoneOf(settings.utc);
  tree.probe = choice.probe;
  tree.openFailed = choice.openFailed;
  if (excludePath == "-") {
    // Standard output redirected to a file in the tree.
    const std::unique_ptr<FileStream> out = OpenStandardStream(StandardStream::kOutput);
    if (const FileStatus archive = StatusOfDescriptor(out->Descriptor()); archive.IsRegularFile())
      tree.exclude = archive.identity;
  } else if (!excludePath.empty()) {
    if (const FileStatus archive = StatusOf(excludePath)) tree.exclude = archive.identity;
  }
  FileTree found = CollectFiles(paths, tree);
  const auto say = [&](const std::string& message) {
    if (choice.held)
      choice.held->push_back(message);
    else
      std::fprintf(stderr, "pressor: %s\n", message.c_str());
  };
  // Skips change the exit status, so they are named even when quiet.
  for (const SkippedPath& skip : found.skipped) say(skip.message);
  if (!context.global.quiet)
    for (const std::string& note : found.notes) say(note);
  if (!context.global.quiet) {
    const auto count = [](size_t n, const char* one, const char* many) {
      return GroupDigits(static_cast<int64_t>(n)) + " " + (n == 1 ? one : many);
    };
    if (!found.links.empty())
      say(NotKept(count(found.links.size(), "symbolic link", "symbolic links") +
                      (settings.noFollow         ? ", left out as --no-follow asks"
                       : found.links.size() == 1 ? ", stored as what it points to"
                                                 : ", stored as what they point to"),
                  found.links));
    if (!found.emptyFolders.empty())
      say(NotKept(count(found.emptyFolders.size(), "empty folder", "empty folders"),
                  found.emptyFolders));
    if (!found.runBits.empty())
      say(NotKept("the run bit of " + count(found.runBits.size(), "file", "files"), found.runBits));
  }
  // Nothing is written after these: what was held is told now.
  const auto refuse = [&](const std::string& message) {
    if (choice.held) TellHeld(*choice.held);
    return UnusableInput(message);
  };
  // As tar: an empty folder makes a good empty archive, but paths of which
  // none can be stored make none.
  if (found.sources.empty() && !found.folderGiven)
    throw refuse(
        "nothing to store: no path given is a file or folder that can be stored; nothing written");
  if (found.sources.empty() && !found.skipped.empty())
    throw refuse("nothing to store: every file found was skipped; nothing written");
  // A reader stops once the sizes reach the header's total: of files all
  // empty it would show none.
  if (!found.sources.empty() && TotalSize(found.sources) == 0)
    throw refuse(
        "nothing to store: every file is empty, and an archive of empty files alone "
        "shows none (its reader stops where the sizes reach the total, 0); nothing "
        "written");
  // Which files to leave out of a run that would pass the format's limit is
  // the user's choice, so such a run writes nothing.
  if (const int64_t total = TotalSize(found.sources); total > 2147483647)
    throw refuse("The files add up to " + GroupDigits(total) +
                 " bytes; an archive holds at most 2,147,483,647 bytes in all (leave some "
                 "out with --exclude); nothing written");
  return {std::move(found.sources), std::move(found.skipped), std::move(paths)};
}

void TellHeld(std::vector<std::string>& held) {
  for (const std::string& message : held) std::fprintf(stderr, "pressor: %s\n", message.c_str());
  held.clear();
}

void RefuseTerminalOutput() {
  if (IsTerminal(StandardStream::kOutput))
    throw UsageError(
        "refusing to write an archive to a terminal; redirect standard output to a file or a "
        "pipe");
}

ArchiveWriteOptions MakeWriteOptions(const CreateSettings& settings, const Context& context,
                                     ProgressBar& bar, std::FILE* listing) {
  ArchiveWriteOptions options;
  options.CompressID = settings.method;
  options.Key = ResolveKey(settings.key);
  options.Threads = settings.threads > 0 ? settings.threads : AvailableProcessors();
  options.OnProgress = [&bar](int64_t done, int64_t) { bar.Update(done); };
  // It makes the exit status 1, so it is told even when quiet.
  options.OnSourceChanged = [&bar](const ArchiveSource&, const std::string& message) {
    bar.Done();
    std::fprintf(stderr, "pressor: %s\n", message.c_str());
  };
  if (context.global.verbose) {
    const std::string encoding = settings.nameEncoding;
    const int verbose = context.global.verbose;
    options.OnEntryWritten = [&bar, encoding, verbose, listing](const ArchiveSource& source,
                                                                const EntryHeader& header) {
      bar.Done();
      if (verbose > 1)
        std::fprintf(listing, "%-3s %13s -> %13s  %s\n", MethodIdTable[header.Method].data(),
                     GroupDigits(header.ExpandedSize).c_str(),
                     GroupDigits(header.CompressedSize).c_str(),
                     DisplayName(source.Name, encoding).c_str());
      else
        std::fprintf(listing, "%s\n", DisplayName(source.Name, encoding).c_str());
    };
  }
  return options;
}

std::string WriteSummaryText(const ArchiveWriteResult& result) {
  // The dash stays when there are no expanded bytes, which avoids a division by zero. An archive
  // of 500 bytes from 2,000 gives "25.0%", and headers can push the figure above 100%.
  char ratio[32] = "-";
  if (result.ExpandedBytes > 0)
    std::snprintf(ratio, sizeof ratio, "%.1f%%",
                  100.0 * static_cast<double>(result.ArchiveBytes) /
                      static_cast<double>(result.ExpandedBytes));
  return GroupDigits(result.Entries) + (result.Entries == 1 ? " file, " : " files, ") +
         GroupDigits(result.ExpandedBytes) + " bytes in " + GroupDigits(result.ArchiveBytes) +
         " bytes (" + ratio + ")";
}

// A sum of zero, as with empty files alone, leaves the progress bar disabled.
int64_t TotalSize(const std::vector<ArchiveSource>& sources) {
  int64_t total = 0;
  for (const ArchiveSource& source : sources) total += source.Size;
  return total;
}

void AddCreateCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<CreateCommandOptions>();
  CLI::App* command = app.add_subcommand("create", "Create an archive from files and folders");
  command->alias("c");
  command->add_option("ARCHIVE", options->archive, "Archive to write (\"-\": standard output)")
      ->required();
  command->add_option("PATH", options->paths, "Files and folders to store");
  AddCreateOptions(*command, options->settings);
  command->callback([options, &context] { RunCreate(*options, context); });
}

}  // namespace pressor::cli
