// pressor extract: each chosen entry is decoded by the component's
// ExpandStream (lock, method, size and checksum tests) into an unnamed file
// that gets its name, date and attributes only once the entry has passed.
// A failed entry is reported and the others go on.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "archive/archive_walk.h"
#include "archive/exceptions.h"
#include "archive/expansion_steps.h"
#include "archive/pressor.h"
#include "cli/commands.h"
#include "cli/extract_target.h"
#include "platform/codepage.h"
#include "platform/dos_files.h"
#include "platform/file_status.h"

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
  bool keepBroken = false;
  int64_t maxSize = -1;  // --max-size: refuse larger entries; -1 for no limit
};

// The bytes an entry writes: a stored entry copies its coded size.
int64_t WrittenSize(const ArchiveEntry& e) {
  return std::max<int64_t>(e.header.ExpandedSize,
                           e.header.Method == kMethodStored ? e.header.CompressedSize : 0);
}

// The names asked for, as stored names: in the archive's code page, with
// "/" (as users type paths here) turned into "\".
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

// The folder itself is the user's: create it as unzip -d does (tar -C does
// not). Everything below it comes from the archive.
void MakeTargetFolder(const std::string& directory) {
  if (directory.empty() || directory == ".") return;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw EInOutError("Cannot create folder \"" + directory + "\": " + error.message());
}

// One run of extract: the entries chosen, their places, what came of each.
class Extraction {
 public:
  Extraction(const ExtractOptions& options, Context& context, OpenedArchive& archive)
      : options_(options),
        context_(context),
        archive_(archive),
        target_(options.directory == "." ? "" : options.directory, options.absoluteNames) {
    c_.Key = ResolveKey(options.key);
    c_.AllowAbsolutePaths = options.absoluteNames;
  }

  void Run() {
    const TStrings wanted = StoredNames(options_);
    ArchiveInfo info;
    entries_ = ScanEntries(c_, archive_.stream(), &info);
    compressId_ = info.compressId;
    std::vector<const ArchiveEntry*> selected;
    int64_t total = 0;
    for (const ArchiveEntry& e : entries_) {
      if (!wanted.empty() && !NameInList(wanted, e.name)) continue;
      selected.push_back(&e);
      total += std::max<int32_t>(e.header.ExpandedSize, 0);
    }
    // Checked before anything is written.
    for (const ArchiveEntry* e : selected)
      if (options_.maxSize >= 0 && WrittenSize(*e) > options_.maxSize)
        throw Exception(Shown(*e) + ": " + GroupDigits(WrittenSize(*e)) +
                        " bytes, more than --max-size " + GroupDigits(options_.maxSize) +
                        "; nothing extracted");

    MakeTargetFolder(options_.directory);
    ProgressBar bar(!context_.global.quiet, total, "extracting");
    int64_t done = 0;
    for (const ArchiveEntry* e : selected) {
      try {
        ExtractOne(*e, bar, done);
      } catch (const Exception& error) {
        bar.Done();
        std::fprintf(stderr, "pressor: %s: %s\n", Shown(*e).c_str(),
                     EscapeControls(error.Message()).c_str());
        failed_.push_back(Shown(*e));
      }
      done += std::max<int32_t>(e->header.ExpandedSize, 0);
    }
    bar.Done();
    Report(wanted);
  }

 private:
  std::string Shown(const ArchiveEntry& e) const {
    return DisplayName(e.name, options_.nameEncoding);
  }

  void ExtractOne(const ArchiveEntry& e, ProgressBar& bar, int64_t done) {
    const std::string shown = Shown(e);
    ExtractTarget::Place place =
        target_.Locate(e.name, CodepageToUtf8(e.name, options_.nameEncoding), shown);
    if (place.exists && !options_.overwrite) {
      skipped_.push_back(shown);
      return;
    }
    const int64_t replaced = place.exists ? std::max<int64_t>(StatusOf(place.path).size, 0) : 0;
    if (!target_.Fits(place, WrittenSize(e) - replaced)) throw EInsufficientDiskSpace(place.path);
    if (context_.global.verbose) {
      bar.Done();
      std::printf("%s\n", shown.c_str());
    }

    std::unique_ptr<PendingFileStream> file = target_.Open(place);
    c_.OnShowProgress = [&](int32_t& percentage) {
      bar.Update(done + int64_t{std::max<int32_t>(e.header.ExpandedSize, 0)} * percentage / 100);
    };
    Stream& source = archive_.stream();
    source.Seek(e.dataOffset);
    try {
      c_.ExpandStream(*file, source, e.header.CompressedSize, e.header.ExpandedSize,
                      e.header.Checksum, e.header.Method, compressId_, e.header.Lock);
    } catch (const EInvalidKey&) {
      throw;  // nothing of it was decoded: nothing to keep
    } catch (const Exception&) {
      // As the component leaves it: under its name, with its attributes but
      // not its date.
      if (options_.keepBroken) {
        dos::SetDescriptorAttributes(file->Descriptor(), e.header.Attributes);
        target_.Commit(place, *file, options_.overwrite, file->Size());
      }
      throw;
    }
    dos::SetFileDate(file->Descriptor(), e.header.FileTime);
    dos::SetDescriptorAttributes(file->Descriptor(), e.header.Attributes);
    if (!target_.Commit(place, *file, options_.overwrite, file->Size())) {
      skipped_.push_back(shown);  // appeared meanwhile: kept, as any existing file
      return;
    }
    ++files_;
    bytes_ += std::max<int32_t>(e.header.ExpandedSize, 0);
  }

  void Report(const TStrings& wanted) {
    // Names asked for that no entry matched, as tar reports them.
    size_t unmatched = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
      bool found = false;
      for (const ArchiveEntry& e : entries_) found = found || NameInList({wanted[i]}, e.name);
      if (found) continue;
      ++unmatched;
      std::fprintf(stderr, "pressor: %s: not found in the archive\n", options_.names[i].c_str());
    }
    for (const std::string& name : skipped_)
      std::fprintf(stderr, "pressor: %s exists, not replaced (use --overwrite)\n", name.c_str());
    if (!context_.global.quiet) {
      std::string line = std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") +
                         GroupDigits(bytes_) + " bytes extracted";
      if (!skipped_.empty()) line += ", " + std::to_string(skipped_.size()) + " skipped";
      if (!failed_.empty()) line += ", " + std::to_string(failed_.size()) + " failed";
      std::printf("%s\n", line.c_str());
    }
    if (!failed_.empty()) {
      std::string names;
      for (const std::string& name : failed_) names += (names.empty() ? "" : ", ") + name;
      std::fprintf(stderr, "pressor: %zu %s failed: %s\n", failed_.size(),
                   failed_.size() == 1 ? "entry" : "entries", names.c_str());
    }
    context_.exitCode =
        skipped_.empty() && unmatched == 0 && failed_.empty() ? kExitOk : kExitFailure;
  }

  const ExtractOptions& options_;
  Context& context_;
  OpenedArchive& archive_;
  TPressor c_;
  ExtractTarget target_;
  std::vector<ArchiveEntry> entries_;
  std::string compressId_;
  int64_t files_ = 0, bytes_ = 0;
  std::vector<std::string> skipped_, failed_;
};

void RunExtract(const ExtractOptions& options, Context& context) {
  OpenedArchive archive(options.archive);
  Extraction(options, context, archive).Run();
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
  command->add_flag("--keep-broken", extract->keepBroken,
                    "Keep what a failed entry wrote, under its name");
  command
      ->add_option("--max-size", extract->maxSize,
                   "Refuse, before writing anything, an entry larger than BYTES")
      ->option_text("BYTES")
      ->check(CLI::NonNegativeNumber);
  command->callback([extract, &context] { RunExtract(*extract, context); });
}

}  // namespace pressor::cli
