// Writing entries as files below a host folder, safely: what `pressor
// extract`, `scan --extract` and an installer's --extract share, for hosts
// that write entries themselves.
//
// A stored name is checked before and after its conversion from the
// archive's code page (a code page may turn harmless bytes into "..", "/" or
// "\"). The folder is held open and everything below it is reached through
// descriptors, never by resolving a path again, so a symbolic link planted or
// swapped in for a folder at any moment cannot carry a write elsewhere; the
// entry then fails, naming the link. Names are found case-blind (A-Z), as
// DOS finds them. Each file is written with no name and named only once its
// entry has passed, so a failed or killed run leaves no file under a final
// name that is not what the archive holds.
//
//   pressor::EntryTarget target("out");
//   for (const auto& e : reader) {
//     auto place = target.Locate(e.storedName, e.name, e.name);
//     if (place.exists) continue;                    // keep what is there
//     auto file = target.Create(place);
//     reader.Extract(e, *file);
//     file->SetDate(e.fileTime);
//     file->SetAttributes(e.attributes);
//     file->Commit(false);
//   }
//
// Threads: Locate, Fits and PlanFolders are called in the entries' order,
// one at a time; Create and each file's calls may then run on other
// threads, a file on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pressor/platform/stream.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class EntryFile;

// Where one entry goes. Filled by EntryTarget::Locate.
struct EntryPlace {
  std::string path;          // the host path, for messages
  bool exists = false;       // a file of that name (any case) is already there
  bool earlier = false;      // ... and this run wrote it (an earlier entry of that name)
  int64_t existingSize = 0;  // the existing file's size

  // Where it lies, for EntryTarget alone.
  bool absolute = false;
  std::vector<std::string> folders;
  size_t present = 0;
  std::string name;
};

class EntryTarget {
 public:
  // folder: the host folder names are joined to ("" for the current
  // folder); EFOpenError when it cannot be opened. With allowAbsolute a
  // name beginning with "\" or "/" goes to that place from the host's root.
  explicit EntryTarget(const std::string& folder, bool allowAbsolute = false);
  ~EntryTarget();
  EntryTarget(const EntryTarget&) = delete;
  EntryTarget& operator=(const EntryTarget&) = delete;

  // The place of a stored name whose text (after the code page) is text;
  // shown is the name as messages give it. Looks, creates nothing.
  // EUnsafePath when the name would leave the folder.
  EntryPlace Locate(const std::string& stored, const std::string& text, const std::string& shown);

  // True when bytes more fit where the place's file goes (or the space
  // cannot be told). The space is asked once per folder and then counted
  // down by what the run writes; asked again before it says no.
  bool Fits(const EntryPlace& place, int64_t bytes);

  // Makes the place's missing folders and an unnamed file in its folder.
  // EFCreateError when that fails; EUnsafePath when a link stands in the way.
  std::unique_ptr<EntryFile> Create(EntryPlace& place, const std::string& shown);
  // Plans the place's missing folders, for a caller that makes the files
  // on other threads: a later entry's Locate then finds them (in any case)
  // as it would find folders made one entry at a time. Each is made by the
  // first Create that needs it, which raises Create's errors.
  void PlanFolders(EntryPlace& place);

 private:
  friend class EntryFile;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An entry's file while it is written: a stream with no name yet.
class EntryFile final : public Stream {
 public:
  ~EntryFile() override;

  size_t Read(void* buffer, size_t n) override;
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override;
  int64_t Size() const override;
  void Seek(int64_t position) override;

  // The modification time from an MS-DOS packed date and time (local time,
  // or UTC); false when it cannot be set.
  bool SetDate(uint32_t dosDateTime, bool utc = false);
  // The attribute word (only read-only reaches the host); false when it
  // cannot be set.
  bool SetAttributes(uint16_t attributes);

  // Gives the file its name, replacing an existing file when replace is
  // set; false, without replace, when one appeared meanwhile (the data are
  // thrown away). EUnsafePath when a folder on the way was swapped while
  // the file was written; EFCreateError when naming fails otherwise. Either
  // way the file then has no name.
  bool Commit(bool replace);
  // Commit in two steps: Name (the file stays open; false as Commit's),
  // then Close, which may still raise EWriteError when the file system
  // could not keep what was written. Between them Withdraw takes a name
  // given without replacing a file back, if it still names this file, and
  // closes it: for a run that named files ahead and then stopped before
  // their turn.
  bool Name(bool replace);
  void Close();
  void Withdraw() noexcept;

 private:
  friend class EntryTarget;
  struct Impl;
  explicit EntryFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pressor

#pragma GCC visibility pop
