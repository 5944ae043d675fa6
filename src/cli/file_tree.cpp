#include "cli/file_tree.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/codepage.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/exception.h"
#include "platform/folder_listing.h"

namespace pressor::cli {

namespace {

struct Walk {
  const TreeOptions& options;
  FileTree& tree;
  std::set<std::string> stored;  // names already taken, to store each file once

  // host: where the file is; parts: the stored name's components (UTF-8);
  // shown: the path as the user would write it.
  void Visit(const std::string& host, std::vector<std::string>& parts, const std::string& shown,
             bool absolute, bool given) {
    // Paths given are followed when they are links; links met inside a
    // folder are followed to files only, so that a walk never loops.
    FileStatus st = LinkStatusOf(host);
    if (!st) {
      tree.refused.push_back(SystemErrorText("\"" + shown + "\"", st.error));
      return;
    }
    if (st.kind == FileKind::kLink) {
      st = StatusOf(host);
      if (!st) {
        tree.skipped.push_back("\"" + shown + "\" is a broken link; not stored");
        return;
      }
      if (st.kind == FileKind::kFolder && !given) {
        tree.skipped.push_back("\"" + shown + "\" is a link to a folder; not followed");
        return;
      }
    }
    if (st.kind == FileKind::kFolder) {
      tree.folderGiven = tree.folderGiven || given;
      VisitFolder(host, parts, shown, absolute);
      return;
    }
    if (st.kind != FileKind::kRegular) {
      tree.skipped.push_back("\"" + shown + "\" is not a regular file; not stored");
      return;
    }
    if (options.exclude && *options.exclude == st.identity) {
      tree.notes.push_back("\"" + shown + "\" is the archive being written; not stored");
      return;
    }
    AddFile(host, parts, shown, absolute);
  }

  void VisitFolder(const std::string& host, std::vector<std::string>& parts,
                   const std::string& shown, bool absolute) {
    FolderListing listing = ListFolder(host);
    if (!listing) {
      tree.refused.push_back(SystemErrorText("\"" + shown + "\"", listing.error));
      return;
    }
    std::vector<std::string>& names = listing.names;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      parts.push_back(name);
      Visit(host + "/" + name, parts, shown == "." ? name : shown + "/" + name, absolute, false);
      parts.pop_back();
    }
  }

  void AddFile(const std::string& host, const std::vector<std::string>& parts,
               const std::string& shown, bool absolute) {
    const auto refuse = [&](const std::string& reason) {
      tree.refused.push_back("Cannot store \"" + shown + "\": " + reason);
    };
    std::string utf8 = absolute ? "\\" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].find('\\') != std::string::npos)
        return refuse("\"\\\" separates folders in stored names and cannot be part of one");
      utf8 += (i > 0 ? "\\" : "") + parts[i];
    }
    const std::optional<std::string> name = Utf8ToCodepage(utf8, options.nameEncoding);
    if (!name)
      return refuse("the name has a character that " + options.nameEncoding + " cannot hold");
    if (auto reason = UnstorableNameReason(*name)) return refuse(*reason);
    if (!stored.insert(*name).second) return;  // given twice: stored once
    try {
      ArchiveSource source = FileSource(host, *name, options.zone);
      if (options.fixedTime) source.FileTime = dos::PackUtcDosDateTime(*options.fixedTime);
      tree.sources.push_back(std::move(source));
    } catch (const Exception& e) {
      tree.refused.push_back(e.Message());
    }
  }
};

}  // namespace

FileTree CollectFiles(const std::vector<std::string>& paths, const TreeOptions& options) {
  FileTree tree;
  Walk walk{options, tree, {}};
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
    if (!absolute && !options.baseFolder.empty()) host = options.baseFolder + "/" + given;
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
