// A folder that an extraction writes into, held open as a descriptor, and
// every folder and file below it reached relative to descriptors, never by
// resolving a path string again.
//
// A folder on the way is opened with openat2(RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS) where the kernel has it, otherwise one component at a
// time with O_NOFOLLOW | O_DIRECTORY; missing folders are made with mkdirat
// and opened the same way. Each file is made unnamed in its folder's
// descriptor (O_TMPFILE, a hidden name where the file system lacks it) and
// named by linkat or renameat in that descriptor once its entry has passed.
// A symbolic link swapped in for a folder at any moment therefore cannot
// carry a write elsewhere. The folders are held open for the run (a few
// hundred at most), each with its identity (device and inode) and its
// parent's, so a run of files into one folder opens it once. Before naming,
// each folder on the way is looked up once more in its parent: a folder that
// was swapped meanwhile (a link, or another folder) makes the entry fail,
// naming the link, and the file is never named.
//
// Names are looked up case-blind (A-Z) as the DOS file system does: each
// folder's listing is read once per run and the run's own names are added
// to it, so n files into one folder cost n, not n^2.
//
// Threads: the folder's calls and its files' may run on any threads at
// once (the listings and the open folders are kept under a lock; the files
// are made, checked and named outside it). What order means (which entry
// finds which name) is the caller's: it looks up and makes folders in its
// own order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include "platform/target_fault_point.h"

namespace pressor {

// A name would be written outside its target folder: a symbolic link or a
// file stands where a folder on its way should be, or the folder changed
// while the file was written. The message is the reason alone ("the folder
// \"d\" on its way is a symbolic link"); callers add the entry's name.
class ETargetEscape : public Exception {
  using Exception::Exception;
};

class TargetFile;

// Makes a host folder and the missing ones above it, as mkdir -p does: for
// the folder a user names (-C), not for what an archive holds. EInOutError,
// naming the folder, when that fails.
void MakeFolderPath(const std::string& hostPath);

class TargetFolder {
 public:
  // How folders below the root are opened; kAuto uses openat2 where the
  // kernel allows it.
  enum class Resolve : uint8_t { kAuto, kWalk };

  // Opens the host folder root ("" for the current folder; links in root
  // itself are followed: it is the caller's choice). EFOpenError when it is
  // not an open-able folder.
  // How files are made before they are named; kAuto makes them unnamed
  // (O_TMPFILE) where the file system and /proc allow it.
  enum class Files : uint8_t { kAuto, kHiddenNames };

  explicit TargetFolder(const std::string& hostRoot, Resolve resolve = Resolve::kAuto,
                        Files files = Files::kAuto);
  ~TargetFolder();
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

  const std::string& Root() const { return root_; }
  // The root's descriptor.
  int Descriptor() const { return fd_; }

  // Where one name goes below the root.
  struct Place {
    std::vector<std::string> folders;  // the folders on the way, as spelled on the host
    size_t present = 0;                // how many of them exist (the first ones)
    std::string name;                  // the file's name (an existing file's own spelling)
    bool exists = false;               // a file of that name (any case) is already there
    bool ours = false;                 // ... and this run named it
    int64_t existingSize = 0;          // its size when it exists
    // The path below the root, "/" between components, for messages.
    std::string Relative() const;
  };

  // The place of a name given as its components, each already checked (not
  // empty, ".", ".." and without "/" or NUL). Looks, creates nothing.
  // ETargetEscape when a folder on the way is a symbolic link or not a
  // folder.
  Place Locate(const std::vector<std::string>& components);

  // The host path the place's file has or will have, for messages: the
  // root joined with the place ("d/f.txt" below the current folder).
  std::string HostPathOf(const Place& place) const;

  // Free bytes for an unprivileged user on the file system the place's file
  // goes to (its deepest existing folder), or -1 when that cannot be told.
  int64_t FreeBytes(const Place& place);

  // Makes the place's missing folders (unless makeFolders is false) and an
  // unnamed file in its folder. EFCreateError when a folder or the file
  // cannot be made; ETargetEscape when a link or a file stands in the way.
  std::unique_ptr<TargetFile> Create(Place& place, unsigned permissions = 0666,
                                     bool makeFolders = true);
  // Plans the place's missing folders, as Create would make them: a caller
  // that makes files on several threads plans the folders in its own order,
  // so that a later name finds a folder an earlier one planned (in any
  // case). Each is made by the first Create that needs it.
  void PlanFolders(Place& place);

  // Deletes the file of that name (case-blind) in the folder below the root
  // given by its components (empty: the root itself), never following a
  // link on the way; false when nothing was deleted.
  bool Remove(const std::vector<std::string>& folder, const std::string& name);

 private:
  friend class TargetFile;

  // Makes a host folder and the missing ones above it, as mkdir -p does: for
  // the folder a user names (-C), not for what an archive holds. EInOutError,
  // naming the folder, when that fails.
  void MakeFolderPath(const std::string& hostPath);
  // The folders' listings: folded name -> the name's smallest spelling and
  // whether this run named it.
  struct Listing {
    std::unordered_map<std::string, std::string> spelled;  // only where it differs from folded
    std::unordered_map<std::string, bool> names;           // folded -> ours
    bool complete = false;                                 // read from the host, or made by the run
    bool made = false;  // made by the run: every name in it is the run's
  };
  // Under mutex_: the listings, the open folders and the scratch path.
  Listing& ListingOf(const std::string& relative, int folderFd);
  std::optional<std::string> FindName(const std::string& relative, int folderFd,
                                      const std::string& name, bool* ours);
  void Record(const std::string& relative, const std::string& name, bool ours);
  static void Keep(Listing& listing, const std::string& name, bool ours);
  // Opens the folder at relative below the root; -1 with errno set when
  // that fails (ELOOP for a link on the way).
  int OpenBeneath(const std::string& relative);

  // A folder below the root held open, with what tells it is still the one
  // its path leads to: its identity and its parent's.
  struct OpenFolder {
    int fd = -1;
    uint64_t device = 0, inode = 0;
    std::shared_ptr<OpenFolder> parent;  // null for the root
    std::string name;                    // in the parent
    std::string relative;                // below the root
    size_t depth = 0;                    // folders below the root
    // A new file's permissions here (with the permissions asked, << 16),
    // once one was made; 0 before.
    std::atomic<unsigned> fileMode{0};
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
  };
  // The nearest open folder of parts[0..count), count set to its depth
  // (the root when none is).
  std::shared_ptr<OpenFolder> Nearest(const std::vector<std::string>& parts, size_t& count);
  // The place's missing folders made below its deepest one, folder (under
  // mutex_).
  std::shared_ptr<OpenFolder> MakeWay(std::shared_ptr<OpenFolder> folder, Place& place,
                                      bool makeFolders);
  std::shared_ptr<OpenFolder> Child(const std::shared_ptr<OpenFolder>& parent,
                                    const std::string& name, const std::string& relative);
  // Child in two steps: the opening (no lock needed), and the remembering.
  std::shared_ptr<OpenFolder> OpenChild(const std::shared_ptr<OpenFolder>& parent,
                                        const std::string& name, const std::string& relative);
  void Remember(const std::shared_ptr<OpenFolder>& folder);
  // The open folder of parts[0..count), taking the lock only to look up and
  // remember: the folders are opened, and planned ones made, outside it.
  std::shared_ptr<OpenFolder> Reach(const std::vector<std::string>& parts, size_t count);
  // Whether the folder is still where its path leads from the root, through
  // folders only; nothing when it is, else the error to raise.
  void CheckStillThere(const OpenFolder& folder);
  [[noreturn]] void ThrowOpenFailure(const std::string& relative, int err);
  void Hook(TargetStep step, const std::string& relative) { TargetFaultPoint(step, fd_, relative); }

  std::string root_;
  int fd_ = -1;
  std::atomic<bool> openat2_;
  const bool procFd_;                       // /proc/self/fd names an unnamed file for linkat
  std::atomic<bool> linkDescriptor_{true};  // linkat takes the descriptor itself (AT_EMPTY_PATH)
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;  // by relative folder path
  std::shared_ptr<OpenFolder> rootFolder_;
  std::unordered_map<std::string, std::shared_ptr<OpenFolder>> open_;  // by relative path
  std::unordered_set<std::string> planned_;  // folders planned, not made yet
  std::string scratch_;                      // a path being put together, reused
};

// An unnamed file in a target folder; Commit gives it its name.
class TargetFile final : public Stream {
 public:
  ~TargetFile() override;
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  size_t Read(void* buffer, size_t n) override {
    const size_t got = io_.Read(buffer, n);
    position_ += static_cast<int64_t>(got);
    return got;
  }
  void Write(const void* buffer, size_t n) override {
    io_.Write(buffer, n);
    position_ += static_cast<int64_t>(n);
    if (position_ > size_) size_ = position_;
  }
  // Counted here: nothing but this object writes the unnamed file.
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t position) override {
    io_.Seek(position);
    position_ = position;
  }
  // The open file, for its date and permissions before Commit.
  int Descriptor() const { return fd_; }
  // The permission bits the file was made with.
  unsigned CreatedMode() const { return createdMode_; }
  // The host path it will have (root joined with the place), for messages.
  const std::string& Path() const { return path_; }

  enum class Existing : uint8_t { kKeep, kReplace };
  // Gives the file its name. With kKeep an existing file of that name stays
  // and the result is false (the data are thrown away); with kReplace it is
  // replaced in one step (its inode, and so its other links, are never
  // written). ETargetEscape when the folder was swapped while the file was
  // written; EFCreateError when naming fails otherwise. Either way the file
  // then has no name.
  bool Commit(Existing existing) { return Name(existing) && (Close(), true); }
  // Commit in two steps: the name (the file stays open), then the close,
  // which may still report a write the file system could not keep
  // (EWriteError). Between them Withdraw takes a name given without
  // replacing back again: the name goes if it still names this very file,
  // and the file is closed.
  bool Name(Existing existing);
  void Close();
  void Withdraw() noexcept;

 private:
  friend class TargetFolder;
  TargetFile(TargetFolder& target, const TargetFolder::Place& place,
             std::shared_ptr<TargetFolder::OpenFolder> folder, int fd, std::string hiddenName);
  void Discard() noexcept;

  TargetFolder& target_;
  std::string name_;
  std::string path_;
  std::shared_ptr<TargetFolder::OpenFolder> folder_;
  int folderFd_;
  std::string hidden_;  // the hidden name when the file was made with one
  int fd_;
  unsigned createdMode_ = 0;
  bool committed_ = false;  // named
  int64_t position_ = 0, size_ = 0;
  FileStream io_;
};

}  // namespace pressor
