// Case-blind name lookups in host folders for one run that writes many files.
//
// The DOS world compares names ignoring the case of A-Z. Finding "README.TXT"
// as "readme.txt" means reading the folder; doing that for every new name
// makes an extraction of n files into one folder cost n^2. FolderIndex reads
// each folder's listing once, keeps it for the run and adds what the run
// itself creates. An exact name is always checked on the host first, so a
// file made by someone else under the very name is still found.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace pressor {

class FolderIndex {
 public:
  // The name under which `name` exists in the host folder: the name itself
  // when it exists, otherwise the first case-blind (A-Z) match in byte order
  // among the names listed or added, otherwise nothing.
  std::optional<std::string> Find(const std::string& folder, const std::string& name);
  // Records a name the run created in the folder.
  void Add(const std::string& folder, const std::string& name);
  // Records a folder the run created: its names are all the run's own, so
  // no lookup there needs the host.
  void AddFolder(const std::string& parent, const std::string& name);

 private:
  // Folded name -> the smallest actual name that folds to it.
  using Listing = std::unordered_map<std::string, std::string>;
  Listing& ListingOf(const std::string& folder);

  std::unordered_map<std::string, Listing> folders_;
  std::unordered_map<std::string, bool> ours_;  // folders the run created
};

}  // namespace pressor
