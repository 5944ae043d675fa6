/*
 * Answers case-blind lookups from listings that are read from the host at most once per folder and
 * then updated in memory. Folders are keyed by the caller's string as given, so one folder must be
 * spelled the same way in each call.
 */
#include "platform/folder_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace pressor {

namespace {

std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

void Keep(std::unordered_map<std::string, std::string>& listing, const std::string& name) {
  auto [it, added] = listing.emplace(Folded(name), name);
  // With "Readme" and "README" the latter is kept, as 'E' sorts before 'e', so the order of
  // readdir does not matter.
  if (!added && name < it->second) it->second = name;
}

}  // namespace

FolderIndex::Listing& FolderIndex::ListingOf(const std::string& folder) {
  auto found = folders_.find(folder);
  if (found != folders_.end()) return found->second;
  Listing& listing = folders_[folder];
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          ::closedir);
  // A folder that cannot be opened keeps its empty listing and is not tried again.
  if (dir)
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") Keep(listing, name);
    }
  return listing;
}

std::optional<std::string> FolderIndex::Find(const std::string& folder, const std::string& name) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  struct stat st {};
  if (!ours_.count(folder) && ::lstat(path.c_str(), &st) == 0) return name;
  const Listing& listing = ListingOf(folder);
  auto found = listing.find(Folded(name));
  if (found == listing.end()) return std::nullopt;
  return found->second;
}

void FolderIndex::Add(const std::string& folder, const std::string& name) {
  Keep(ListingOf(folder), name);
}

void FolderIndex::AddFolder(const std::string& parent, const std::string& name) {
  Add(parent, name);
  const std::string folder = parent.empty() ? name : parent + "/" + name;
  // The empty listing stops ListingOf from reading the host; emplace leaves one that is already
  // there untouched.
  folders_.emplace(folder, Listing{});
  ours_[folder] = true;
}

}  // namespace pressor
