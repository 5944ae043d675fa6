// The walk over the paths given to create and sfx; see file_tree.h.
#include "cli/file_tree.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_map>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "cli/digit_grouping.h"
#include "cli/host_names.h"
#include "cli/name_selection.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/folder_listing.h"

namespace pressor::cli {

namespace {

constexpr int64_t kLargestSize = 2147483647;  // sizes are signed 32-bit

struct Walk {
  const TreeOptions& options;
  FileTree& tree;
  std::set<std::string> stored;  // names already taken, to store each file once
  // Case-folded stored names, with the path stored under each: names are
  // case-blind where archives are extracted, so the first of two that differ
  // only in the case of A-Z is stored and the later one skipped.
  std::unordered_map<std::string, std::string> folded;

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
    const std::optional<std::string> name =
        StoredNameOfHost(JoinedName(parts, absolute), options.nameEncoding, &reason);
    if (!name)
      return Skip("Cannot store \"" + ShownHostName(shown) + "\": " + reason, parts, absolute);
    if (auto reason = UnstorableNameReason(*name)) return skip(*reason);
    if (stored.contains(*name)) return false;  // given twice: stored once
    if (st.size > kLargestSize)
      return skip("it is " + GroupDigits(st.size) +
                  " bytes; an archive holds files below 2 GiB (at most 2,147,483,647 bytes)");
    const auto twin = folded.find(FoldedName(*name));
    if (twin != folded.end())
      return skip("its name differs from \"" + twin->second +
                  "\" only in case, and names in an archive ignore case; \"" + twin->second +
                  "\" is stored");
    try {
      ArchiveSource source = FileSource(host, *name, options.zone);
      // Opened once here, so that a file that cannot be read is skipped
      // before the archive is begun.
      FileStream(host, FileStream::Mode::kReadRegular);
      if (options.fixedTime) source.FileTime = dos::PackUtcDosDateTime(*options.fixedTime);
      tree.sources.push_back(std::move(source));
    } catch (const Exception& e) {
      return Skip(e.Message() + "; not stored", parts, absolute);
    }
    stored.insert(*name);
    folded.emplace(FoldedName(*name), shown);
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
