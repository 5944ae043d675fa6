/*
 * Reads a host folder in one pass and gives either its full list of names or an error number with
 * no names.
 */
#include "platform/folder_listing.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace pressor {

FolderListing ListFolder(const std::string& hostPath) {
  FolderListing listing;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostPath.c_str()), ::closedir);
  if (!dir) {
    listing.error = errno;
    return listing;
  }
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only through errno
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") listing.names.push_back(name);
  }
  // The loop leaves right after readdir, so errno is still what that call set.
  if (errno != 0) {
    listing.error = errno;
    listing.names.clear();
  }
  return listing;
}

}  // namespace pressor
