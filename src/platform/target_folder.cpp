/*
 * Creates files below one root folder, opening the folders on the way by descriptor without
 * following links, and gives a file its final name only when asked. A path is first matched
 * against cached listings, ignoring ASCII case, which yields a Place; missing folders are then
 * made, a nameless or hidden file is opened in the last one, and naming links or renames it into
 * view. Place.present counts the leading folders that exist or are planned, and so marks where
 * opening ends and making begins. Listings, planned folders and the cache of open folders are
 * shared between threads under mutex_.
 */
#include "platform/target_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <random>

namespace pressor {

namespace {

// Only the ASCII letters change, so the bytes of a UTF-8 name outside ASCII stay as they are and
// the result does not depend on the locale. Names that fold alike are treated as one entry in the
// listings.
std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The root's relative path is the empty string. Joining it without a slash matters: "/a" would be
// absolute, and the *at calls would then ignore the root's descriptor.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string JoinAll(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path = Join(path, parts[i]);
  return path;
}

// "a/b" gives "a" and "b", and the empty path of the root gives no parts, so walks over the result
// simply stay at the root.
std::vector<std::string> Split(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Passes the duty to close to the caller; the destructor then finds -1 and leaves the descriptor
  // alone.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Returns the descriptor, or -1 with errno set. The struct starts zeroed because the kernel
// rejects a mode given without a creating flag.
long OpenAt2(int dirFd, const char* path, uint64_t flags, uint64_t resolve) {
  struct open_how how {};
  how.flags = flags;
  how.resolve = resolve;
  return ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

// O_TMPFILE is refused with one of these where the file system lacks it.
bool TmpfileUnsupported(int err) {
  // EISDIR comes from a kernel that does not know the flag and sees only a directory opened for
  // writing.
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Linking this path with AT_SYMLINK_FOLLOW names the open file itself, which is how a file without
// a name gets one.
std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A hidden name beside name that nothing uses yet, made by make (which
// returns false with errno set, EEXIST to try another name).
template <typename Make>
std::string MakeHidden(const std::string& name, Make make) {
  std::random_device entropy;
  std::mt19937 pick(entropy());
  for (int attempt = 0; attempt <= 100; ++attempt) {
    std::string hidden = "." + name + ".";
    // "f.txt" becomes something like ".f.txt.k3x9qa". Six characters out of 36 give about 2.2
    // billion names, so a clash is rare and the attempts above are ample.
    for (int i = 0; i < 6; ++i) hidden += "abcdefghijklmnopqrstuvwxyz0123456789"[pick() % 36];
    if (make(hidden)) return hidden;
    if (errno != EEXIST) return {};
  }
  // After the last clash errno is still EEXIST, which the callers put in their message.
  return {};
}

// O_NOFOLLOW guards only the last component of a path, so plain openat calls with these flags pass
// one name at a time; longer paths go through openat2, whose resolve flags cover the whole way.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Folders held open at once; past that the ones no file uses are closed.
constexpr size_t kOpenFolders = 256;

// Folders deeper than this are checked before naming with one resolution
// from the root rather than one look-up per folder.
constexpr size_t kCheckedOneByOne = 3;

}  // namespace

// Makes each missing prefix in turn: "a/b" makes "a", then "a/b". Prefixes ending in a slash are
// skipped, which covers "/" itself and doubled slashes. This path is the host's own, so a link to
// a folder is accepted here, unlike below a target's root.
void MakeFolderPath(const std::string& hostPath) {
  for (size_t end = 1; end <= hostPath.size(); ++end) {
    if (end < hostPath.size() && hostPath[end] != '/') continue;
    const std::string prefix = hostPath.substr(0, end);
    if (prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    // Kept because the stat below may overwrite errno. If the name exists but is no folder, the
    // message says so through ENOTDIR instead of EEXIST.
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    throw EInOutError(
        SystemErrorText("Cannot create folder \"" + prefix + "\"", err == EEXIST ? ENOTDIR : err));
  }
}

std::string TargetFolder::Place::Relative() const {
  return Join(JoinAll(folders, folders.size()), name);
}

// The root is opened without O_NOFOLLOW, so it may itself be a link. Later look-ups start from
// this descriptor rather than from the path. Where /proc/self/fd cannot be used, Create works with
// hidden names, since naming a nameless file may need that path.
TargetFolder::TargetFolder(const std::string& hostRoot, Resolve resolve, Files files)
    : root_(hostRoot.empty() ? "." : hostRoot),
      fd_(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      openat2_(resolve == Resolve::kAuto),
      procFd_(files == Files::kAuto && ::access("/proc/self/fd", X_OK) == 0) {
  if (fd_ < 0) throw EFOpenError(SystemErrorText("Cannot open folder \"" + root_ + "\"", errno));
}

// A TargetFile refers back to this object and uses its mutex and listings, so the files must be
// gone before the target is.
TargetFolder::~TargetFolder() {
  open_.clear();
  rootFolder_.reset();
  ::close(fd_);
}

// Runs when the last holder lets go: the cache, a TargetFile, or a child folder, whose parent
// pointer keeps the descriptors up to the root open.
TargetFolder::OpenFolder::~OpenFolder() {
  if (fd >= 0) ::close(fd);
}

// Opens one folder below an open parent; name must be a single component. It touches no shared
// state, so Reach can call it without the lock.
std::shared_ptr<TargetFolder::OpenFolder> TargetFolder::OpenChild(
    const std::shared_ptr<OpenFolder>& parent, const std::string& name,
    const std::string& relative) {
  Fd opened(::openat(parent->fd, name.c_str(), kFolderFlags));
  if (opened.fd < 0) ThrowOpenFailure(relative, errno);
  struct stat st {};
  if (::fstat(opened.fd, &st) != 0) ThrowOpenFailure(relative, errno);
  auto folder = std::make_shared<OpenFolder>();
  folder->fd = opened.Release();
  // Device and inode identify the folder that was really opened. CheckStillThere later compares
  // them with what the path leads to.
  folder->device = st.st_dev;
  folder->inode = st.st_ino;
  folder->parent = parent;
  folder->name = name;
  folder->relative = relative;
  folder->depth = parent->depth + 1;
  return folder;
}

// Needs mutex_ held. Emptying the cache closes only folders nobody else holds. If two threads
// opened the same folder, the later one takes the place in the cache and the earlier stays usable
// through its own pointer.
void TargetFolder::Remember(const std::shared_ptr<OpenFolder>& folder) {
  if (open_.size() >= kOpenFolders) open_.clear();
  open_[folder->relative] = folder;
}

std::shared_ptr<TargetFolder::OpenFolder> TargetFolder::Child(
    const std::shared_ptr<OpenFolder>& parent, const std::string& name,
    const std::string& relative) {
  std::shared_ptr<OpenFolder> folder = OpenChild(parent, name, relative);
  Remember(folder);
  return folder;
}

// Finds the deepest cached folder on the way and lowers count to its depth; needs mutex_, which
// also guards scratch_. With a, b, c asked for and only "a" cached, the path shrinks from "a/b/c"
// to "a/b" to "a", and count goes from 3 to 1. With nothing cached it ends at the root with count
// 0.
std::shared_ptr<TargetFolder::OpenFolder> TargetFolder::Nearest(
    const std::vector<std::string>& parts, size_t& count) {
  if (!rootFolder_) {
    auto root = std::make_shared<OpenFolder>();
    // A duplicate, because an OpenFolder closes its descriptor and fd_ is closed separately by the
    // target.
    root->fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (root->fd < 0)
      throw EFCreateError(SystemErrorText("Cannot open folder \"" + root_ + "\"", errno));
    rootFolder_ = std::move(root);
  }
  std::string& path = scratch_;
  path.clear();
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  while (count > 0) {
    if (auto known = open_.find(path); known != open_.end()) return known->second;
    --count;
    // The slash before the removed part goes too, except for the first part, which has none.
    path.resize(path.size() - parts[count].size() - (count > 0 ? 1 : 0));
  }
  return rootFolder_;
}

// Returns the open folder made of the first count parts, making planned ones on the way. It takes
// mutex_ itself in short stretches, so the caller must not hold it.
std::shared_ptr<TargetFolder::OpenFolder> TargetFolder::Reach(const std::vector<std::string>& parts,
                                                              size_t count) {
  size_t have = count;
  std::shared_ptr<OpenFolder> folder;
  {
    std::lock_guard lock(mutex_);
    folder = Nearest(parts, have);
  }
  // The folders below it are opened, and those the run has only planned
  // made first, without the lock: by whichever thread needs one first.
  for (size_t i = have; i < count; ++i) {
    const std::string& part = parts[i];
    std::string relative = Join(folder->relative, part);
    bool planned;
    {
      std::lock_guard lock(mutex_);
      planned = planned_.count(relative) > 0;
    }
    if (planned) {
      // EEXIST means another thread or program was first. That is accepted, since OpenChild
      // refuses whatever is there if it is not a real folder.
      if (::mkdirat(folder->fd, part.c_str(), 0777) != 0 && errno != EEXIST)
        throw EFCreateError(
            SystemErrorText("Cannot create folder \"" + Join(root_, relative) + "\"", errno));
      Hook(TargetStep::kFolderMade, relative);
    }
    std::shared_ptr<OpenFolder> child = OpenChild(folder, part, relative);
    std::lock_guard lock(mutex_);
    // The plan is dropped only once the folder is open, so after a failure a later caller still
    // tries to make it.
    if (planned) planned_.erase(relative);
    Remember(child);
    folder = std::move(child);
  }
  return folder;
}

// Throws unless the path from the root still leads to the very folder held open. It may take
// mutex_, so the caller must not hold it.
void TargetFolder::CheckStillThere(const OpenFolder& folder) {
  if (folder.depth == 0) return;  // the root itself: the user's choice
  bool there = true;
  if (folder.depth <= kCheckedOneByOne) {
    // Each folder is looked up by name in its parent's descriptor, upwards to the root: for "a/b",
    // first b in a, then a in the root. A link in a folder's place fails the S_ISDIR test because
    // it is not followed.
    for (const OpenFolder* f = &folder; there && f->parent; f = f->parent.get()) {
      struct stat st {};
      there = ::fstatat(f->parent->fd, f->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) == f->device &&
              static_cast<uint64_t>(st.st_ino) == f->inode;
    }
  } else {
    Fd check(OpenBeneath(folder.relative));
    struct stat st {};
    there = check.fd >= 0 && ::fstat(check.fd, &st) == 0 &&
            static_cast<uint64_t>(st.st_dev) == folder.device &&
            static_cast<uint64_t>(st.st_ino) == folder.inode;
  }
  if (there) return;
  // Opened anew from now on; say what stands in the way, if anything does.
  {
    std::lock_guard lock(mutex_);
    open_.clear();
  }
  // A failure to open leads to a message naming the obstacle. Success here means a real folder is
  // at the path but it is not the one the file was written in, which is refused as well.
  Fd now(OpenBeneath(folder.relative));
  if (now.fd < 0) ThrowOpenFailure(folder.relative, errno);
  throw ETargetEscape("the folder \"" + folder.relative +
                      "\" was replaced while the file was written");
}

// Opens a folder by its path from the root without following links. The caller owns the
// descriptor; -1 leaves the reason in errno.
int TargetFolder::OpenBeneath(const std::string& relative) {
  if (relative.empty()) return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (openat2_) {
    const long fd = OpenAt2(fd_, relative.c_str(), kFolderFlags,
                            RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0) return static_cast<int>(fd);
    // No openat2 in this kernel, or a filter that forbids it: walk instead.
    if (errno != ENOSYS && errno != EPERM) return -1;
    openat2_ = false;
  }
  Fd folder(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  for (const std::string& part : Split(relative)) {
    if (folder.fd < 0) return -1;
    Fd next(::openat(folder.fd, part.c_str(), kFolderFlags));
    // After the swap next holds the previous folder and closes it at the end of the turn. If the
    // open failed, folder now holds -1 and the walk ends.
    std::swap(folder.fd, next.fd);
  }
  return folder.Release();
}

// Always throws. The walk looks for a link or a non-folder to name; if it finds none, err, the
// error of the first attempt, decides.
void TargetFolder::ThrowOpenFailure(const std::string& relative, int err) {
  // Name what stands in the way, from the root down.
  const std::vector<std::string> parts = Split(relative);
  Fd folder(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  std::string path;
  for (const std::string& part : parts) {
    path = Join(path, part);
    struct stat st {};
    // Below a part that is missing or cannot be examined there is nothing more to name.
    if (folder.fd < 0 || ::fstatat(folder.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(st.st_mode))
      throw ETargetEscape("the folder \"" + path + "\" on its way is a symbolic link");
    if (!S_ISDIR(st.st_mode)) throw ETargetEscape("\"" + path + "\" on its way is not a folder");
    Fd next(::openat(folder.fd, part.c_str(), kFolderFlags));
    std::swap(folder.fd, next.fd);
  }
  // These errors speak of a link, a non-folder or a way out of the root, yet the walk found none,
  // so the path changed in between. Others, such as EACCES, are reported as ordinary failures.
  if (err == ELOOP || err == ENOTDIR || err == EXDEV)
    throw ETargetEscape("the folder \"" + relative + "\" changed on its way");
  throw EFCreateError(SystemErrorText("Cannot open folder \"" + Join(root_, relative) + "\"", err));
}

// Reads a folder at most once per listing and needs mutex_ held. Names recorded before the reading
// are kept, together with their mark as the run's own.
TargetFolder::Listing& TargetFolder::ListingOf(const std::string& relative, int folderFd) {
  Listing& listing = listings_[relative];
  if (listing.complete) return listing;
  // Set before the reading, so a folder that cannot be opened counts as empty and is not tried
  // again.
  listing.complete = true;
  Fd own(folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : OpenBeneath(relative));
  if (own.fd < 0) return listing;  // a missing folder lists nothing
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own.fd), ::closedir);
  if (!dir) return listing;
  // fdopendir has taken over the descriptor, and closedir will close it. When it fails, own still
  // closes it.
  own.Release();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") Keep(listing, name, false);
  }
  return listing;
}

// Returns the name as it is spelled in the folder, or nothing if no entry matches. Asked for
// "README" where only "ReadMe" exists, it returns "ReadMe". ours tells whether this run gave that
// name. Needs mutex_ held, as it may fill a listing.
std::optional<std::string> TargetFolder::FindName(const std::string& relative, int folderFd,
                                                  const std::string& name, bool* ours) {
  *ours = false;
  const std::string folded = Folded(name);
  // A folder the run made holds only the run's names; elsewhere an exact
  // name is asked of the host first, so that a file made meanwhile under
  // the very name is found.
  auto known = listings_.find(relative);
  if (known != listings_.end() && !known->second.made) {
    // A name this run gave, in this very spelling: nothing new to ask.
    auto found = known->second.names.find(folded);
    if (found != known->second.names.end() && found->second) {
      auto spelled = known->second.spelled.find(folded);
      // spelled holds only names that differ from their folded form, so a missing entry means the
      // folded form is the spelling itself.
      if ((spelled == known->second.spelled.end() ? folded : spelled->second) == name) {
        *ours = true;
        return name;
      }
    }
  }
  if (known == listings_.end() || !known->second.made) {
    struct stat st {};
    if (::fstatat(fd_, Join(relative, name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (known != listings_.end()) {
        auto found = known->second.names.find(folded);
        auto spelled = known->second.spelled.find(folded);
        *ours = found != known->second.names.end() && found->second &&
                (spelled == known->second.spelled.end() ? folded : spelled->second) == name;
      }
      return name;
    }
  }
  // No exact match, so the comparison without case is next, which needs the folder's full listing.
  const Listing& listing = ListingOf(relative, folderFd);
  auto found = listing.names.find(folded);
  if (found == listing.names.end()) return std::nullopt;
  *ours = found->second;
  auto spelled = listing.spelled.find(folded);
  return spelled == listing.spelled.end() ? folded : spelled->second;
}

// Needs mutex_ held. It may start a listing that is not complete yet; ListingOf adds the rest
// later.
void TargetFolder::Record(const std::string& relative, const std::string& name, bool ours) {
  Keep(listings_[relative], name, ours);
}

void TargetFolder::Keep(Listing& listing, const std::string& name, bool ours) {
  const std::string folded = Folded(name);
  // The mark only ever goes from false to true: reading the folder afterwards with ours false does
  // not take a name away from the run.
  auto [known, added] = listing.names.emplace(folded, ours);
  if (ours) known->second = true;
  // Of several spellings the smallest in byte order stands for them all, so
  // that the choice does not depend on the order of a folder's entries.
  auto spelled = listing.spelled.find(folded);
  // For "Readme" and then "README", both fold to "readme" and "README" is kept, as 'E' sorts
  // before 'e'. The other order gives the same result.
  std::string best = name;
  if (!added) {
    const std::string& current = spelled == listing.spelled.end() ? folded : spelled->second;
    if (current < best) best = current;
  }
  if (best == folded) {
    if (spelled != listing.spelled.end()) listing.spelled.erase(spelled);
  } else if (spelled != listing.spelled.end()) {
    spelled->second = std::move(best);
  } else {
    listing.spelled.emplace(folded, std::move(best));
  }
}

// Turns the wanted components into a Place using the spellings already on disk, and creates
// nothing. If the root holds only "Docs", then docs, new, f.txt gives the folders "Docs" and
// "new", with present 1 and exists false.
TargetFolder::Place TargetFolder::Locate(const std::vector<std::string>& components) {
  Place place;
  if (components.empty()) throw ETargetEscape("the name is empty");
  std::lock_guard lock(mutex_);
  std::string relative;
  bool present = true;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    std::string part = components[i];
    if (present) {
      bool ours = false;
      if (auto found = FindName(relative, -1, part, &ours)) {
        part = *found;
        struct stat st {};
        const std::string path = Join(relative, part);
        // What the run made itself needs no second look.
        if (!ours && ::fstatat(fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          if (S_ISLNK(st.st_mode))
            throw ETargetEscape("the folder \"" + path + "\" on its way is a symbolic link");
          if (!S_ISDIR(st.st_mode))
            throw ETargetEscape("\"" + path + "\" on its way is not a folder");
        }
        ++place.present;
      } else {
        // Below a missing folder nothing can exist, so the remaining parts are taken as given
        // without asking the host.
        present = false;
      }
    }
    place.folders.push_back(part);
    relative = Join(relative, part);
  }
  place.name = components.back();
  if (present) {
    if (auto found = FindName(relative, -1, place.name, &place.ours)) {
      place.name = *found;
      place.exists = true;
      struct stat st {};
      // The size is asked only for a file the run did not write itself; something other than a
      // regular file counts as 0.
      if (!place.ours &&
          ::fstatat(fd_, Join(relative, place.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        place.existingSize = S_ISREG(st.st_mode) ? st.st_size : 0;
    }
  }
  Hook(TargetStep::kLookedUp, place.Relative());
  return place;
}

std::string TargetFolder::HostPathOf(const Place& place) const {
  if (root_ == ".") return place.Relative();
  // A root of "/" gives "/a" rather than "//a". The constructor turns an empty root into ".", so
  // back() has a character to read.
  return root_.back() == '/' ? root_ + place.Relative() : root_ + "/" + place.Relative();
}

// Space an unprivileged user could still fill on the file system the file will land on, or -1 when
// it cannot be told.
int64_t TargetFolder::FreeBytes(const Place& place) {
  std::shared_ptr<OpenFolder> folder;
  try {
    // Planned folders are not made yet: their file system is the one of
    // the folder they will be made in.
    size_t count = place.present;
    {
      std::lock_guard lock(mutex_);
      // Reach would make planned folders, so count stops above them: with a, b, c all present and
      // b and c only planned, it drops from 3 to 1 and a is asked.
      while (count > 0 && !planned_.empty() && planned_.count(JoinAll(place.folders, count)))
        --count;
    }
    folder = Reach(place.folders, count);
  } catch (const Exception&) {
    return -1;  // Create says what stands in the way
  }
  struct statvfs vfs {};
  if (::fstatvfs(folder->fd, &vfs) != 0) return -1;
  const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(free > kMax ? kMax : free);
}

// Enters the missing folders as if they were there, without touching the disk. Later look-ups then
// find them with the run's spelling, and Reach makes one when a file first needs it.
void TargetFolder::PlanFolders(Place& place) {
  std::lock_guard lock(mutex_);
  std::string relative = JoinAll(place.folders, place.present);
  for (size_t i = place.present; i < place.folders.size(); ++i) {
    const std::string parent = relative;
    relative = Join(parent, place.folders[i]);
    Record(parent, place.folders[i], true);
    // Marked complete and made, the listing answers alone, so FindName does not ask the host about
    // a folder that is not there yet.
    Listing& listing = listings_[relative];  // it will hold only what the run adds
    listing.complete = listing.made = true;
    planned_.insert(relative);
    ++place.present;
  }
}

// Makes and opens the folders from place.present on. folder must be the one at that depth, and the
// caller holds mutex_.
std::shared_ptr<TargetFolder::OpenFolder> TargetFolder::MakeWay(std::shared_ptr<OpenFolder> folder,
                                                                Place& place, bool makeFolders) {
  for (size_t i = place.present; i < place.folders.size(); ++i) {
    const std::string& part = place.folders[i];
    const std::string parent = folder->relative;
    const std::string relative = Join(parent, part);
    if (!makeFolders)
      throw EFCreateError(SystemErrorText(
          "Cannot create file \"" + Join(root_, Join(relative, place.name)) + "\"", ENOENT));
    bool made = true;
    if (::mkdirat(folder->fd, part.c_str(), 0777) != 0) {
      if (errno != EEXIST)
        throw EFCreateError(
            SystemErrorText("Cannot create folder \"" + Join(root_, relative) + "\"", errno));
      made = false;  // made meanwhile: opened as any folder, never followed
    }
    Hook(TargetStep::kFolderMade, relative);
    folder = Child(folder, part, relative);
    Record(parent, part, true);
    // A folder someone else made may already hold other names, so its listing is left to be read
    // from the host.
    if (made) {
      Listing& listing = listings_[relative];  // it holds only what the run adds
      listing.complete = listing.made = true;
    }
    // Raised one folder at a time, so after an exception the Place still tells how far the way
    // exists.
    ++place.present;
  }
  return folder;
}

// Opens a new file for the Place but does not give it its final name; TargetFile::Name does that.
// Reach takes the lock itself, so it runs before the lock for MakeWay.
std::unique_ptr<TargetFile> TargetFolder::Create(Place& place, unsigned permissions,
                                                 bool makeFolders) {
  std::shared_ptr<OpenFolder> folder = Reach(place.folders, place.present);
  if (place.present < place.folders.size()) {
    std::lock_guard lock(mutex_);
    folder = MakeWay(std::move(folder), place, makeFolders);
  }
  Hook(TargetStep::kFolderOpen, place.Relative());

  int fd = -1;
  std::string hidden;
  if (procFd_) {
    // Such a file has no name in the folder, so it vanishes by itself if it is closed before being
    // named.
    fd = ::openat(folder->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, permissions);
    if (fd < 0 && !TmpfileUnsupported(errno))
      throw EFCreateError(SystemErrorText(
          "Cannot create a file in \"" + Join(root_, folder->relative) + "\"", errno));
  }
  if (fd < 0) {
    hidden = MakeHidden(place.name, [&](const std::string& name) {
      fd = ::openat(folder->fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    permissions);
      return fd >= 0;
    });
    if (fd < 0)
      throw EFCreateError(SystemErrorText(
          "Cannot create a file in \"" + Join(root_, folder->relative) + "\"", errno));
  }
  // The mode a new file gets here (the umask, a default ACL) is asked once
  // per folder and per permissions: it is the same for every file made so.
  unsigned mode = folder->fileMode.load(std::memory_order_relaxed);
  // One word holds both the request and the answer: 0666 under a umask of 022 is kept as 0666 <<
  // 16 | 0644. Zero means not known yet. As the two halves are stored together, relaxed order is
  // enough, and a race costs only another fstat.
  if (mode == 0 || (mode >> 16) != permissions) {
    struct stat st {};
    mode = ::fstat(fd, &st) == 0 ? (permissions << 16) | (st.st_mode & 07777) : 0;
    folder->fileMode.store(mode, std::memory_order_relaxed);
  }
  // From here the TargetFile owns fd and the hidden name, and gives both up if it is destroyed
  // unnamed.
  std::unique_ptr<TargetFile> file(new TargetFile(*this, place, folder, fd, hidden));
  file->createdMode_ = mode & 07777;
  Hook(TargetStep::kFileMade, place.Relative());
  return file;
}

// Deletes the file of that name, or failing that, one differing only in case. False means nothing
// was removed; folders are not removed, as unlinkat gets no AT_REMOVEDIR.
bool TargetFolder::Remove(const std::vector<std::string>& folder, const std::string& name) {
  const std::string relative = JoinAll(folder, folder.size());
  std::lock_guard lock(mutex_);
  Fd dir(OpenBeneath(relative));
  if (dir.fd < 0) return false;
  std::string spelled = name;
  struct stat st {};
  if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    bool ours = false;
    listings_.erase(relative);  // ask the host afresh
    const std::optional<std::string> found = FindName(relative, dir.fd, name, &ours);
    if (!found) return false;
    spelled = *found;
  }
  if (::unlinkat(dir.fd, spelled.c_str(), 0) != 0) return false;
  // Forgotten as a whole, because another spelling of the same name may remain; the next look-up
  // reads the folder again.
  listings_.erase(relative);
  return true;
}

TargetFile::TargetFile(TargetFolder& target, const TargetFolder::Place& place,
                       std::shared_ptr<TargetFolder::OpenFolder> folder, int fd,
                       std::string hiddenName)
    : target_(target),
      name_(place.name),
      path_(target.HostPathOf(place)),
      folder_(std::move(folder)),
      folderFd_(folder_->fd),
      hidden_(std::move(hiddenName)),
      fd_(fd),
      io_(fd, path_) {}

TargetFile::~TargetFile() {
  if (!committed_) Discard();
  if (fd_ >= 0) ::close(fd_);
}

// Closing is enough for a nameless file, while a hidden one must also be unlinked. Both members
// are reset, so a second call, such as the destructor's after a failed Name, does nothing.
void TargetFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hidden_.empty()) ::unlinkat(folderFd_, hidden_.c_str(), 0);
  hidden_.clear();
}

// Gives the finished file its final name. False means that under kKeep the name was taken and the
// file was discarded; other failures discard it and throw. A nameless file needs its descriptor
// for this, so Name comes before Close. The descriptor stays open afterwards, which Withdraw
// relies on.
bool TargetFile::Name(Existing existing) {
  const std::string& relative = folder_->relative;
  target_.Hook(TargetStep::kBeforeNaming, Join(relative, name_));
  // The folder held open must still be the one its path leads to from the
  // root: one swapped meanwhile (a link, or another folder) fails the entry.
  try {
    target_.CheckStillThere(*folder_);
  } catch (...) {
    Discard();
    throw;
  }
  // The error number is passed in by value because Discard's own calls may change errno.
  const auto fail = [&](const std::string& what, int err) {
    Discard();
    throw EFCreateError(SystemErrorText(what + " \"" + path_ + "\"", err));
  };
  if (existing == Existing::kKeep) {
    // A link to the final name fails on an existing file, so nothing that
    // appeared meanwhile is ever replaced.
    int rc;
    if (!hidden_.empty()) {
      rc = ::linkat(folderFd_, hidden_.c_str(), folderFd_, name_.c_str(), 0);
    } else {
      // The descriptor itself where the process may link one (it saves a
      // walk of /proc), else its /proc path.
      rc = -1;
      errno = ENOENT;
      if (target_.linkDescriptor_.load(std::memory_order_relaxed)) {
        rc = ::linkat(fd_, "", folderFd_, name_.c_str(), AT_EMPTY_PATH);
        // ENOENT is also the answer to a process that may not link a bare descriptor. If the /proc
        // path then works, or fails for another reason, the target stops trying the descriptor for
        // later files. ENOENT from both settles nothing, so the setting stays.
        if (rc != 0 && (errno == ENOENT || errno == EPERM || errno == EINVAL)) {
          rc = ::linkat(AT_FDCWD, ProcPath(fd_).c_str(), folderFd_, name_.c_str(),
                        AT_SYMLINK_FOLLOW);
          if (rc == 0 || errno != ENOENT)
            target_.linkDescriptor_.store(false, std::memory_order_relaxed);
        }
      } else {
        rc = ::linkat(AT_FDCWD, ProcPath(fd_).c_str(), folderFd_, name_.c_str(), AT_SYMLINK_FOLLOW);
      }
    }
    if (rc != 0) {
      const int err = errno;
      if (err == EEXIST) {
        Discard();
        return false;
      }
      fail("Cannot name", err);
    }
    // The link gave the file a second name, so the hidden one is dropped.
    if (!hidden_.empty()) ::unlinkat(folderFd_, hidden_.c_str(), 0);
  } else {
    // linkat cannot replace a file: an unnamed one gets a hidden name first.
    if (hidden_.empty()) {
      const std::string proc = ProcPath(fd_);
      // The result goes into hidden_ at once, so if the rename below fails, Discard removes this
      // name too.
      hidden_ = MakeHidden(name_, [&](const std::string& name) {
        return ::linkat(AT_FDCWD, proc.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      });
      if (hidden_.empty()) fail("Cannot name", errno);
    }
    // The rename replaces the old file in one step: a reader finds either the old content or the
    // new, never a missing name.
    if (::renameat(folderFd_, hidden_.c_str(), folderFd_, name_.c_str()) != 0)
      fail("Cannot replace", errno);
  }
  // With no hidden name left and committed_ set, the destructor only closes the descriptor.
  hidden_.clear();
  committed_ = true;
  std::lock_guard lock(target_.mutex_);
  target_.Record(relative, name_, true);
  return true;
}

// Reports write errors that surface only at closing. fd_ is cleared first, so the destructor does
// not close the same number again after a failure.
void TargetFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0)
    throw EWriteError(SystemErrorText("Stream write error on \"" + path_ + "\"", errno));
}

// Takes back a file that was already named. It works only between Name and Close; otherwise it
// does nothing.
void TargetFile::Withdraw() noexcept {
  if (!committed_ || fd_ < 0) return;
  struct stat own {
  }, named{};
  // The name is removed only if it still leads to this very file. The open descriptor keeps the
  // inode from being reused, so equal numbers do mean the same file, and one that replaced it
  // stays.
  if (::fstat(fd_, &own) == 0 &&
      ::fstatat(folderFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      own.st_dev == named.st_dev && own.st_ino == named.st_ino)
    ::unlinkat(folderFd_, name_.c_str(), 0);
  {
    std::lock_guard lock(target_.mutex_);
    target_.listings_.erase(folder_->relative);  // asked of the host afresh
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pressor
