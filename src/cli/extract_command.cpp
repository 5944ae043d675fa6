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

// The component as extract uses it: folders made as needed, file errors and
// a lack of space raised, the folder of -C created first.
void SetUpComponent(TPressor& c, const ExtractOptions& options) {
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
}

// The filter holds stored names, so the names given are turned into the
// archive's code page, and "/" (as users type paths here) into "\".
TStrings StoredNames(const ExtractOptions& options) {
  TStrings list;
  for (const std::string& name : options.names) {
    auto stored = Utf8ToCodepage(name, options.nameEncoding);
    if (!stored) throw Exception("Name \"" + name + "\" has no form in " + options.nameEncoding);
    std::replace(stored->begin(), stored->end(), '/', '\\');
    list.push_back(*stored);
  }
  return list;
}

// Checked before anything is written. A stored entry writes its coded size.
void CheckMaxSize(const std::vector<const ArchiveEntry*>& selected, const ExtractOptions& options) {
  for (const ArchiveEntry* e : selected) {
    const int64_t size = std::max<int64_t>(
        e->header.ExpandedSize, e->header.Method == kMethodStored ? e->header.CompressedSize : 0);
    if (options.maxSize >= 0 && size > options.maxSize)
      throw Exception(DisplayName(e->name, options.nameEncoding) + ": " + GroupDigits(size) +
                      " bytes, more than --max-size " + GroupDigits(options.maxSize) +
                      "; nothing extracted");
  }
}

// Follows the expansion through the selected entries: which entry a path
// the component is about to write belongs to, the host path it goes to,
// existing files kept or replaced, and the progress in bytes.
class EntryTracker {
 public:
  EntryTracker(const TPressor& c, const ExtractOptions& options, const Context& context,
               const std::vector<const ArchiveEntry*>& selected, ProgressBar& bar)
      : c_(c), options_(options), context_(context), selected_(selected), bar_(bar) {}

  // OnCheckFile: path becomes the host path, or empty to keep the file there.
  void CheckFile(std::string& path) {
    // Find the entry by its joined path; entries passed over never come here.
    while (next_ < selected_.size()) {
      const ArchiveEntry* e = selected_[next_++];
      const std::string joined = e->name[0] == '\\' ? e->name : c_.TargetPath() + e->name;
      if (joined == path) {
        if (current_) doneBefore_ += current_->header.ExpandedSize;
        current_ = e;
        break;
      }
    }
    const size_t prefix = current_ && current_->name[0] != '\\' ? c_.TargetPath().size() : 0;
    std::string hostPath =
        path.substr(0, prefix) + CodepageToUtf8(path.substr(prefix), options_.nameEncoding);
    const std::string shown = DisplayName(current_ ? current_->name : path, options_.nameEncoding);
    if (dos::FileExists(hostPath)) {
      if (!options_.overwrite) {
        skipped.push_back(shown);
        path.clear();
        return;
      }
      // Replaced by a new file, as tar does: writing into the old one would
      // also change every hard link to it, wherever that is.
      dos::DeleteFile(hostPath);
    }
    if (context_.global.verbose) {
      bar_.Done();
      std::printf("%s\n", shown.c_str());
    }
    if (current_) {
      ++files;
      bytes += current_->header.ExpandedSize;
    }
    path = hostPath;
  }

  // OnShowProgress of the current entry.
  void ShowProgress(int32_t percentage) {
    if (current_)
      bar_.Update(doneBefore_ +
                  static_cast<int64_t>(current_->header.ExpandedSize) * percentage / 100);
  }

  // The entry being written, or null before the first.
  const ArchiveEntry* Current() const { return current_; }

  int64_t files = 0, bytes = 0;
  std::vector<std::string> skipped;  // existing files kept, as shown

 private:
  const TPressor& c_;
  const ExtractOptions& options_;
  const Context& context_;
  const std::vector<const ArchiveEntry*>& selected_;
  ProgressBar& bar_;
  size_t next_ = 0;  // next selected entry the expansion may reach
  const ArchiveEntry* current_ = nullptr;
  int64_t doneBefore_ = 0;
};

// Names asked for that no entry matched, as given.
std::vector<std::string> UnmatchedNames(const TStrings& wanted,
                                        const std::vector<ArchiveEntry>& entries,
                                        const ExtractOptions& options) {
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < wanted.size(); ++i) {
    bool found = false;
    for (const ArchiveEntry& e : entries) found = found || NameInList({wanted[i]}, e.name);
    if (!found) unmatched.push_back(options.names[i]);
  }
  return unmatched;
}

void RunExtract(const ExtractOptions& options, Context& context) {
  OpenedArchive archive(options.archive);
  TPressor c;
  SetUpComponent(c, options);
  TStrings list = StoredNames(options);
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
  CheckMaxSize(selected, options);

  ProgressBar bar(!context.global.quiet, total, "extracting");
  EntryTracker tracker(c, options, context, selected, bar);
  c.OnCheckFile = [&tracker](std::string& path, TCProcessMode) { tracker.CheckFile(path); };
  c.OnShowProgress = [&tracker](int32_t& percentage) { tracker.ShowProgress(percentage); };
  try {
    c.ExpandArchiveStream(archive.stream(), filtered ? &list : nullptr);
  } catch (const Exception& e) {
    bar.Done();
    if (const ArchiveEntry* current = tracker.Current())
      throw Exception(DisplayName(current->name, options.nameEncoding) + ": " + e.Message());
    throw;
  }
  bar.Done();

  const std::vector<std::string> unmatched = UnmatchedNames(wanted, entries, options);
  for (const std::string& name : unmatched)
    std::fprintf(stderr, "pressor: %s: not found in the archive\n", name.c_str());
  for (const std::string& name : tracker.skipped)
    std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n", name.c_str());
  if (!context.global.quiet)
    std::printf("%lld %s, %s bytes extracted%s\n", static_cast<long long>(tracker.files),
                tracker.files == 1 ? "file" : "files", GroupDigits(tracker.bytes).c_str(),
                tracker.skipped.empty()
                    ? ""
                    : (", " + std::to_string(tracker.skipped.size()) + " skipped").c_str());
  context.exitCode = tracker.skipped.empty() && unmatched.empty() ? kExitOk : kExitFailure;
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
