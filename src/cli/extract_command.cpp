// pressor extract: writes the entries through the component's expansion, so
// the files, dates, attributes and failures are exactly those of the library.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "archive/archive_walk.h"
#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/pressor.h"
#include "archive/safe_path.h"
#include "cli/commands.h"
#include "platform/codepage.h"
#include "platform/dos_files.h"

namespace pressor::cli {

namespace {

struct ExtractOptions {
  std::string archive;
  std::vector<std::string> names;
  std::string directory;
  std::string key;
  std::string nameEncoding = "cp437";
  bool absoluteNames = false;
  bool overwrite = false;
  int64_t maxSize = -1;  // --max-size: refuse larger entries; -1 for no limit
};

void RunExtract(const ExtractOptions& options, Context& context) {
  OpenedArchive archive(options.archive);
  TPressor c;
  c.Key = ResolveKey(options.key);
  c.MakeDirectories = true;
  c.ExceptionOnFileError = true;
  c.CheckSpaceBeforeExpand = true;
  c.AllowAbsolutePaths = options.absoluteNames;
  if (!options.directory.empty() && options.directory != ".") {
    // The folder itself is the user's: create it as tar -C would not, but as
    // unzip -d does. Everything below it comes from the archive.
    std::error_code error;
    std::filesystem::create_directories(options.directory, error);
    if (error)
      throw EInOutError("Cannot create folder \"" + options.directory + "\": " + error.message());
    c.SetTargetPath(options.directory);
  }

  // The filter holds stored names, so the names given are turned into the
  // archive's code page, and "/" (as users type paths here) into "\".
  TStrings list;
  for (const std::string& name : options.names) {
    auto stored = Utf8ToCodepage(name, options.nameEncoding);
    if (!stored) throw Exception("Name \"" + name + "\" has no form in " + options.nameEncoding);
    std::replace(stored->begin(), stored->end(), '/', '\\');
    list.push_back(*stored);
  }
  const bool filtered = !options.names.empty();
  const TStrings wanted = list;  // the expansion replaces list by the paths written

  std::vector<ArchiveEntry> entries = ScanEntries(c, archive.stream());
  std::vector<const ArchiveEntry*> selected;
  int64_t total = 0;
  for (const ArchiveEntry& e : entries) {
    if (filtered && !NameInList(list, e.name)) continue;
    selected.push_back(&e);
    total += e.header.ExpandedSize > 0 ? e.header.ExpandedSize : 0;
  }
  // Checked before anything is written. A stored entry writes its coded size.
  for (const ArchiveEntry* e : selected) {
    const int64_t size = std::max<int64_t>(
        e->header.ExpandedSize, e->header.Method == kMethodStored ? e->header.CompressedSize : 0);
    if (options.maxSize >= 0 && size > options.maxSize)
      throw Exception(DisplayName(e->name, options.nameEncoding) + ": " + GroupDigits(size) +
                      " bytes, more than --max-size " + GroupDigits(options.maxSize) +
                      "; nothing extracted");
  }

  ProgressBar bar(!context.global.quiet, total, "extracting");
  size_t next = 0;  // next selected entry the expansion may reach
  const ArchiveEntry* current = nullptr;
  int64_t doneBefore = 0, files = 0, bytes = 0;
  std::vector<std::string> skipped;

  c.OnCheckFile = [&](std::string& path, TCProcessMode) {
    // Find the entry by its joined path; entries passed over never come here.
    while (next < selected.size()) {
      const ArchiveEntry* e = selected[next++];
      const std::string joined = e->name[0] == '\\' ? e->name : c.TargetPath() + e->name;
      if (joined == path) {
        if (current) doneBefore += current->header.ExpandedSize;
        current = e;
        break;
      }
    }
    const size_t prefix = current && current->name[0] != '\\' ? c.TargetPath().size() : 0;
    // The stored name was checked as bytes; the name written is the
    // converted one, which may say something else ("KKaKKa" in IBM037 is
    // "../../"). It is checked before anything here looks at the file.
    const std::string written = CodepageToUtf8(path.substr(prefix), options.nameEncoding);
    if (auto reason = UnsafeNameReason(written, options.absoluteNames && prefix == 0))
      throw EUnsafePath(written, *reason);
    std::string hostPath = path.substr(0, prefix) + written;
    const std::string shown = DisplayName(current ? current->name : path, options.nameEncoding);
    if (dos::FileExists(hostPath)) {
      if (!options.overwrite) {
        skipped.push_back(shown);
        path.clear();
        return;
      }
      // Replaced by a new file, as tar does: writing into the old one would
      // also change every hard link to it, wherever that is.
      dos::DeleteFile(hostPath);
    }
    if (context.global.verbose) {
      bar.Done();
      std::printf("%s\n", shown.c_str());
    }
    if (current) {
      ++files;
      bytes += current->header.ExpandedSize;
    }
    path = hostPath;
  };
  c.OnShowProgress = [&](int32_t& percentage) {
    if (current)
      bar.Update(doneBefore +
                 static_cast<int64_t>(current->header.ExpandedSize) * percentage / 100);
  };

  try {
    c.ExpandArchiveStream(archive.stream(), filtered ? &list : nullptr);
  } catch (const Exception& e) {
    bar.Done();
    if (current)
      throw Exception(DisplayName(current->name, options.nameEncoding) + ": " + e.Message());
    throw;
  }
  bar.Done();
  // Names asked for that no entry matched, as tar reports them.
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < wanted.size(); ++i) {
    bool found = false;
    for (const ArchiveEntry& e : entries) found = found || NameInList({wanted[i]}, e.name);
    if (!found) unmatched.push_back(options.names[i]);
  }
  for (const std::string& name : unmatched)
    std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
  for (const std::string& name : skipped)
    std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n", name.c_str());
  if (!context.global.quiet)
    std::printf(
        "%lld %s, %s bytes extracted%s\n", static_cast<long long>(files),
        files == 1 ? "file" : "files", GroupDigits(bytes).c_str(),
        skipped.empty() ? "" : (", " + std::to_string(skipped.size()) + " skipped").c_str());
  context.exitCode = skipped.empty() && unmatched.empty() ? kExitOk : kExitFailure;
}

}  // namespace

void AddExtractCommand(CLI::App& app, Context& context) {
  auto extract = std::make_shared<ExtractOptions>();
  CLI::App* command =
      app.add_subcommand("extract", "Extract the entries of an archive or launcher");
  command->alias("x");
  command->add_option("ARCHIVE", extract->archive, "Archive, or launcher carrying one")->required();
  command->add_option("NAME", extract->names, "Stored names to extract (default: all)");
  command->add_option("-C,--directory", extract->directory, "Folder to extract into");
  AddKeyOption(*command, extract->key);
  AddNameEncodingOption(*command, extract->nameEncoding);
  command->add_flag("--absolute-names", extract->absoluteNames,
                    "Write names beginning with \"\\\" to that absolute place");
  command->add_flag("--overwrite", extract->overwrite, "Replace existing files");
  command
      ->add_option("--max-size", extract->maxSize,
                   "Refuse, before writing anything, an entry larger than BYTES")
      ->option_text("BYTES")
      ->check(CLI::NonNegativeNumber);
  command->callback([extract, &context] { RunExtract(*extract, context); });
}

}  // namespace pressor::cli
