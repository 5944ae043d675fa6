// The folder tree `pressor mount` shows for an archive: folders from the
// stored names ("\" and "/"), names through the code page and then the
// locale's character set, entry dates as file times, the read-only bit as
// mode 0444 (other files 0644, folders 0755), and an installer's payload as
// a read-only ".payload" folder. Names that cannot be shown as stored get a
// stable spelling, each renaming said once in the notes:
// - an unsafe name (absolute, a drive, "." or "..", empty parts, a NUL):
//   its parts with the dots and colons that make it unsafe written as %2E
//   and %3A, below the mount;
// - a case twin (A-Z) of a name shown before it in its folder, or a file
//   whose name is also a folder's: NAME~2 (then ~3, ...);
// - a name stored twice: the later entry is shown, the earlier one not.
// Built whole before the mount, from the entries' headers alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pressor/archive/payload.h>
#include <pressor/archive/reader.h>
#include <pressor/platform/dos_time_zone.h>
#include "platform/fuse_mount.h"

namespace pressor::cli {

struct MountTreeSettings {
  std::string nameEncoding = "cp437";  // for the names in the notes
  dos::DosTimeZone zone = dos::DosTimeZone::kLocal;
};

// The contents of the files a tree shows: entry i of the list is content i;
// an installer's texts.txt and archive.kwb follow the entries.
struct MountContents {
  size_t entries = 0;
  bool payload = false;
  uint64_t Texts() const { return entries; }
  uint64_t ArchiveSpan() const { return entries + 1; }
};

struct ArchiveTree {
  MountTree tree;
  MountContents contents;
  // One line per renamed or hidden entry, in archive order, without the
  // "pressor: " in front: "..\x.txt: shown as %2E%2E/x.txt (the name ...)".
  std::vector<std::string> notes;
};

// The eight payload texts as texts.txt holds them: one a line, as stored.
std::string PayloadTextFile(const Payload& payload);

// The tree of the entries (in archive order) and, for an installer, its
// payload.
ArchiveTree BuildArchiveTree(const std::vector<ReaderEntry>& entries,
                             const std::optional<Payload>& payload,
                             const MountTreeSettings& settings);

}  // namespace pressor::cli
