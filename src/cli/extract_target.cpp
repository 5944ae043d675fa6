/*
 * Turns an entry's stored name into a host path and takes its file there in steps. Locate works
 * out a Place without changing the disk, Fits compares the file's size with the free space, Open
 * creates the folders and an unnamed file, and Commit gives that file its name. They are called in
 * that order, with the same Place handed along. The folder index and the free-space table are
 * shared by all entries of a run: Open and Commit update them so that later entries see what
 * earlier ones created.
 */
#include "cli/extract_target.h"

#include <filesystem>

#include "archive/exceptions.h"
#include "archive/safe_path.h"
#include "platform/file_status.h"

namespace pressor::cli {

namespace {

// Both separators split, and empty parts are dropped: "\A\\B/" gives "A" and "B".
std::vector<std::string> Components(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// An empty folder gives the bare name, which keeps the path relative to the current folder; "/"
// and "A" give "/A", not "//A".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// True when path lies below root, judged on the lexical forms.
bool Below(const std::string& root, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path r = fs::path(root.empty() ? "." : root).lexically_normal();
  // With root "out", "out/A/B" becomes "A/B" and passes, while "out/../x" becomes "../x" and
  // fails. The root itself gives "." and fails too. Links are not seen here, so Locate tests the
  // folders for them itself.
  const fs::path rel = fs::path(path).lexically_normal().lexically_relative(r);
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

}  // namespace

ExtractTarget::ExtractTarget(std::string root, bool allowAbsolute)
    : root_(std::move(root)), allowAbsolute_(allowAbsolute) {}

ExtractTarget::Place ExtractTarget::Locate(const std::string& stored, const std::string& text,
                                           const std::string& shown) {
  // The stored bytes and the text written must both keep to the rules: a
  // code page may turn harmless bytes into "..", "/" or "\".
  if (auto reason = UnsafeNameReason(stored, allowAbsolute_)) throw EUnsafePath(shown, *reason);
  if (auto reason = UnsafeNameReason(text, allowAbsolute_)) throw EUnsafePath(shown, *reason);
  const bool absolute = text[0] == '\\' || text[0] == '/';
  const std::string base = absolute ? "/" : root_;
  const std::vector<std::string> parts = Components(text);
  if (parts.empty()) throw EUnsafePath(shown, "the name is empty");

  Place place;
  std::string folder = base;
  // Once one folder is missing, nothing below it can exist, so the rest of the name is taken as
  // stored, without lookups.
  bool present = true;  // the folder exists: look its names up
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string part = parts[i];
    if (present) {
      if (auto found = index_.Find(folder, part)) {
        // The spelling on disk wins: an entry in "DOCS" goes into an existing "Docs" instead of
        // creating a second folder beside it.
        part = *found;
        const FileStatus status = LinkStatusOf(Join(folder, part));
        if (status.kind == FileKind::kLink)
          throw EUnsafePath(shown, "the folder \"" + part + "\" on its way is a symbolic link");
      } else {
        present = false;
      }
    }
    folder = Join(folder, part);
    // With root "out" holding nothing, "A\B\C.TXT" lists "out/A" and then "out/A/B", the order in
    // which Open must create them.
    if (!present) place.missingFolders.push_back(folder);
  }
  place.folder = folder;
  place.name = parts.back();
  if (present) {
    if (auto found = index_.Find(folder, place.name)) {
      place.name = *found;
      place.exists = true;
    }
  }
  place.path = Join(folder, place.name);
  if (!absolute && !Below(root_, place.path))
    throw EUnsafePath(shown, "the joined path leaves the target folder");
  return place;
}

bool ExtractTarget::Fits(const Place& place, int64_t bytes) {
  // The deepest folder that exists decides the file system.
  std::string folder =
      place.missingFolders.empty()
          ? place.folder
          : std::filesystem::path(place.missingFolders.front()).parent_path().string();
  // The parent of a relative "A" is the empty path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  auto counted = free_.find(folder);
  // A count that is large enough answers without asking the system; one that is too small may be
  // out of date, so the space is read again before refusing.
  if (counted != free_.end() && counted->second >= bytes) return true;
  const int64_t free = FreeBytesAt(folder);
  free_[folder] = free;
  return free < 0 || free >= bytes;
}

std::unique_ptr<PendingFileStream> ExtractTarget::Open(Place& place) {
  for (const std::string& folder : place.missingFolders) {
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) throw EFCreateError("Cannot create folder \"" + folder + "\": " + error.message());
    const std::filesystem::path p(folder);
    // Without this, a later entry for the same folder would look it up and still find it missing.
    index_.AddFolder(p.parent_path().string(), p.filename().string());
  }
  place.missingFolders.clear();
  return std::make_unique<PendingFileStream>(place.path.empty() ? "." : place.path);
}

bool ExtractTarget::Commit(Place& place, PendingFileStream& file, bool replace, int64_t bytes) {
  const bool named = file.Commit(replace ? PendingFileStream::Existing::kReplace
                                         : PendingFileStream::Existing::kKeep);
  if (named) index_.Add(place.folder, place.name);
  // The bytes are taken from each known count, stopping at zero: 300 left and 500 written gives 0.
  // A count that ends up too low only makes Fits ask the system again.
  for (auto& [folder, free] : free_)
    if (free >= 0) free -= std::min(free, bytes);  // the folders may share a file system
  return named;
}

}  // namespace pressor::cli
