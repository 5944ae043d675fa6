// Where `pressor extract` puts files: a host folder (-C, never a DOS path)
// and the stored names below it, looked up case-blind as DOS does.
//
// A name is checked before and after its conversion from the archive's code
// page, and the joined host path once more; folders on the way that are
// symbolic links are refused. Each file is written with no name in its
// folder and named only once its entry has passed, so a failed or killed run
// leaves no file under a final name that is not what the archive holds, and
// --overwrite replaces a file without ever writing into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/folder_index.h"

namespace pressor::cli {

class ExtractTarget {
 public:
  // root: the host folder names are joined to ("" for the current folder).
  ExtractTarget(std::string root, bool allowAbsolute);

  // One entry's place on the host.
  struct Place {
    std::string folder;                       // host folder the file goes into
    std::string name;                         // its name there (an existing file's own spelling)
    std::string path;                         // folder + name
    bool exists = false;                      // a file of that name (any case) is already there
    std::vector<std::string> missingFolders;  // to create, parent first
  };

  // The place of a stored name whose text (after the code page) is text;
  // shown is the name as messages give it. Looks, creates nothing.
  // EUnsafePath when the name would leave the root.
  Place Locate(const std::string& stored, const std::string& text, const std::string& shown);

  // True when bytes more fit where the place's file goes (or the space
  // cannot be told). The space is asked once per folder and then counted
  // down by what the run writes; asked again before it says no.
  bool Fits(const Place& place, int64_t bytes);

  // Creates the place's missing folders and an unnamed file in its folder.
  std::unique_ptr<PendingFileStream> Open(Place& place);
  // Names the file: replacing an existing one when replace is set, else
  // false when one appeared meanwhile (the data are thrown away).
  bool Commit(Place& place, PendingFileStream& file, bool replace, int64_t bytes);

 private:
  std::string root_;
  bool allowAbsolute_;
  FolderIndex index_;
  std::unordered_map<std::string, int64_t> free_;  // folder -> bytes left, as last counted
};

}  // namespace pressor::cli
