// The names in a host folder, for the walks that store a tree of files.
#pragma once

#include <string>
#include <vector>

namespace pressor {

struct FolderListing {
  // The system's error number when the folder could not be read (then names
  // is empty), 0 otherwise.
  int error = 0;
  // Every name in the folder but "." and "..", in the order the host gives.
  std::vector<std::string> names;

  explicit operator bool() const { return error == 0; }
};

FolderListing ListFolder(const std::string& hostPath);

}  // namespace pressor
