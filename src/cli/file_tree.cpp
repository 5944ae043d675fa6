// The walk over the paths given to create and sfx; see file_tree.h.
#include "cli/file_tree.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_map>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "cli/digit_grouping.h"
#include "cli/host_names.h"
#include "cli/name_selection.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"

namespace pressor::cli {

namespace {

constexpr int64_t kLargestSize = 2147483647;  // sizes are signed 32-bit

struct Walk {
  const TreeOptions& options;
  FileTree& tree;
  // The sources stored, by the hash of their case-folded names: a name met
  // again is stored once, and names are case-blind where archives are
  // extracted, so the first of two that differ only in the case of A-Z is
  // stored and the later one skipped. Nothing but numbers is kept per file:
  // the names are the sources' own.
  struct Taken {
    uint32_t source;
    uint32_t given;  // which path given it was found under
  };
  std::unordered_multimap<size_t, Taken> folded;
  // Per path given, how a source's path as shown is made of its host path:
  // the shown start, then the host path from cut on.
  struct Given {
    std::string shown;
    size_t cut = 0;
  };
  std::vector<Given> given;

  std::string Shown(const Taken& taken) const {
    const Given& from = given[taken.given];
    return from.shown + tree.sources[taken.source].Origin.substr(from.cut);
  }

  // Records a skipped path; false, for Visit: it is no empty folder.
  bool Skip(const std::string& message, const std::vector<std::string>& parts, bool absolute) {
    tree.skipped.push_back({message, JoinedName(parts, absolute)});
    return false;
  }

  static std::string JoinedName(const std::vector<std::string>& parts, bool absolute) {
    std::string name = absolute ? "\\" : "";
    for (size_t i = 0; i < parts.size(); ++i) name += (i > 0 ? "\\" : "") + parts[i];
    return name;
  }

  // What --exclude leaves out: matched on the stored name, so that a folder
  // that matches is not walked at all.
  bool Excluded(const std::vector<std::string>& parts, bool absolute) const {
    if (!options.excluded || parts.empty()) return false;
    std::string reason;
    const std::optional<std::string> name =
        StoredNameOfHost(JoinedName(parts, absolute), options.nameEncoding, &reason);
    return name && options.excluded->Matches(*name);
  }

  // host: where the file is; parts: the stored name's components (UTF-8);
  // shown: the path as the user would write it.
  // True when the path is a folder that holds nothing but folders (an empty
  // folder, which the archive cannot keep).
  bool Visit(const std::string& host, std::vector<std::string>& parts, const std::string& shown,
             bool absolute, bool given) {
    if (Excluded(parts, absolute)) return false;
    // Paths given are followed when they are links; links met inside a
    // folder are followed to files only, so that a walk never loops.
    FileStatus st = LinkStatusOf(host);
    if (!st)
      return Skip(SystemErrorText("\"" + shown + "\"", st.error) + "; not stored", parts, absolute);
    const bool link = st.kind == FileKind::kLink;
    if (link && options.noFollow) {
      tree.links.push_back(shown);
      return false;
    }
    if (link) {
      st = StatusOf(host);
      if (!st) return Skip("\"" + shown + "\" is a broken link; not stored", parts, absolute);
      if (st.kind == FileKind::kFolder && !given)
        return Skip("\"" + shown + "\" is a link to a folder; not followed", parts, absolute);
    }
    if (st.kind == FileKind::kFolder) {
      tree.folderGiven = tree.folderGiven || given;
      if (link) tree.links.push_back(shown);
      const bool empty = VisitFolder(host, parts, shown, absolute);
      if (empty && given) tree.emptyFolders.push_back(shown);
      return empty;
    }
    if (st.kind != FileKind::kRegular)
      return Skip("\"" + shown + "\" is not a regular file; not stored", parts, absolute);
    if (options.exclude && *options.exclude == st.identity) {
      tree.notes.push_back("\"" + shown + "\" is the archive being written; not stored");
      return false;
    }
    if (AddFile(host, parts, shown, absolute, st)) {
      if (link) tree.links.push_back(shown);
      if ((st.permissions & 0111) != 0) tree.runBits.push_back(shown);
    }
    return false;
  }

  // Walks the folder; true when it holds nothing but folders. Empty folders
  // are named at the topmost: one inside another that is empty is not.
  bool VisitFolder(const std::string& host, std::vector<std::string>& parts,
                   const std::string& shown, bool absolute) {
    FolderListing listing = ListFolder(host);
    if (!listing)
      return Skip(SystemErrorText("\"" + shown + "\"", listing.error) + "; not stored", parts,
                  absolute);
    std::vector<std::string>& names = listing.names;
    std::sort(names.begin(), names.end());
    // Empty folders below are named in the walk's order, unless this one
    // turns out empty too: then it is named instead, by its caller.
    bool empty = true;
    const size_t emptyBefore = tree.emptyFolders.size();
    for (const std::string& name : names) {
      parts.push_back(name);
      const std::string below = shown == "." ? name : shown + "/" + name;
      if (Visit(host + "/" + name, parts, below, absolute, false))
        tree.emptyFolders.push_back(below);
      else
        empty = false;
      parts.pop_back();
    }
    if (empty) tree.emptyFolders.resize(emptyBefore);
    return empty;
  }

  // True when the file is stored (given twice counts once).
  bool AddFile(const std::string& host, const std::vector<std::string>& parts,
               const std::string& shown, bool absolute, const FileStatus& st) {
    const auto skip = [&](const std::string& reason) {
      return Skip("Cannot store \"" + shown + "\": " + reason, parts, absolute);
    };
    for (const std::string& part : parts)
      if (part.find('\\') != std::string::npos)
        return skip("\"\\\" separates folders in stored names and cannot be part of one");
    std::string reason;
    std::optional<std::string> name =
        StoredNameOfHost(JoinedName(parts, absolute), options.nameEncoding, &reason);
    if (!name)
      return Skip("Cannot store \"" + ShownHostName(shown) + "\": " + reason, parts, absolute);
    if (auto reason = UnstorableNameReason(*name)) return skip(*reason);
    const std::string key = FoldedName(*name);
    const size_t hash = std::hash<std::string>{}(key);
    const Taken* twin = nullptr;
    for (auto [at, end] = folded.equal_range(hash); at != end && !twin; ++at)
      if (FoldedName(tree.sources[at->second.source].Name) == key) twin = &at->second;
    if (twin && tree.sources[twin->source].Name == *name) return false;  // given twice: once
    if (st.size > kLargestSize)
      return skip("it is " + GroupDigits(st.size) +
                  " bytes; an archive holds files below 2 GiB (at most 2,147,483,647 bytes)");
    if (twin) {
      const std::string first = Shown(*twin);
      return skip("its name differs from \"" + first +
                  "\" only in case, and names in an archive ignore case; \"" + first +
                  "\" is stored");
    }
    // Opened once here, so that a file that cannot be read is skipped
    // before the archive is begun.
    if (const int error = options.probe ? OpenForReadingError(host) : 0)
      return Skip(SystemErrorText("Cannot open file \"" + host + "\"", error) + "; not stored",
                  parts, absolute);
    // The source is made of the status the walk took: one examination of
    // each file, which the stream's check at the open backs up.
    folded.emplace(hash, Taken{static_cast<uint32_t>(tree.sources.size()),
                               static_cast<uint32_t>(given.size() - 1)});
    ArchiveSource& source = tree.sources.emplace_back();
    source.Name = std::move(*name);
    source.FileTime = options.fixedTime ? dos::PackUtcDosDateTime(*options.fixedTime)
                                        : dos::PackDosDateTime(st.modified, options.zone);
    source.Attributes = dos::AttributesOfFilePermissions(st.permissions);
    source.Size = st.size;
    source.Origin = host;
    source.Open = [host, failed = options.openFailed]() -> std::unique_ptr<Stream> {
      try {
        return std::make_unique<FileStream>(host, FileStream::Mode::kReadRegular);
      } catch (const EFOpenError&) {
        if (failed) *failed = true;
        throw;
      }
    };
    return true;
  }
};

}  // namespace

FileTree CollectFiles(const std::vector<std::string>& paths, const TreeOptions& options) {
  FileTree tree;
  Walk walk{options, tree, {}, {}};
  for (const std::string& given : paths) {
    const bool absolute = !given.empty() && given[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= given.size()) {
      size_t end = given.find('/', start);
      if (end == std::string::npos) end = given.size();
      const std::string part = given.substr(start, end - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = end + 1;
    }
    std::string host = given;
    if (!absolute && !options.baseFolder.empty())
      host = given == "." ? options.baseFolder : options.baseFolder + "/" + given;
    // Below ".", a path is shown without "./".
    if (given == ".")
      walk.given.push_back({"", host.size() + 1});
    else
      walk.given.push_back({given, host.size()});
    walk.Visit(host, parts, given, absolute, true);
  }
  return tree;
}

std::optional<std::time_t> SourceDateEpoch() {
  const std::optional<std::string> text = EnvironmentVariable("SOURCE_DATE_EPOCH");
  if (!text || text->empty()) return std::nullopt;
  long long seconds = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, seconds);
  if (error != std::errc() || stop != end || (*text)[0] < '0' || (*text)[0] > '9')
    throw Exception("SOURCE_DATE_EPOCH=\"" + *text + "\" is not a number of seconds since 1970");
  return static_cast<std::time_t>(seconds);
}

}  // namespace pressor::cli
