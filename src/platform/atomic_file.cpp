#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include <pressor/platform/exception.h>
#include "platform/process.h"

namespace pressor {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// O_TMPFILE is refused with one of these where the file system lacks it.
bool TmpfileUnsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A hidden name beside the target that nothing uses yet: ".name.XXXXXX".
std::string HiddenTemplate(const std::string& folder, const std::string& target) {
  return folder + "/." + BaseName(target) + ".XXXXXX";
}

// Opens an unnamed read-write file in folder, or a named one through mkstemp
// whose name is left in tempName.
int OpenUnnamed(const std::string& folder, const std::string& nameHint, unsigned permissions,
                std::string& tempName) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, permissions);
  if (fd >= 0) return fd;
  const int err = errno;
  if (!TmpfileUnsupported(err))
    throw EFCreateError(SystemErrorText("Cannot create a file in \"" + folder + "\"", err));
  std::string pattern = HiddenTemplate(folder, nameHint);
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError(SystemErrorText("Cannot create a file in \"" + folder + "\"", errno));
  ::fchmod(fd, permissions & ~ProcessUmask());
  tempName = pattern;
  return fd;
}

// Closes an unfinished file and removes its hidden name, if it has one.
void DiscardUnnamed(int& fd, std::string& tempName) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!tempName.empty()) ::unlink(tempName.c_str());
  tempName.clear();
}

// Links the unnamed file open as fd under a new hidden name beside target,
// left in tempName; false with errno set when that fails.
bool NameUnnamed(int fd, const std::string& folder, const std::string& target,
                 std::string& tempName) {
  const std::string procPath = ProcPath(fd);
  std::random_device entropy;
  std::mt19937 pick(entropy());
  for (int attempt = 0; attempt <= 100; ++attempt) {
    std::string name = HiddenTemplate(folder, target);
    for (size_t i = name.size() - 6; i < name.size(); ++i)
      name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[pick() % 36];
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempName = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Puts the unnamed (or hidden) file in place of target in one step,
// replacing what had the name; the step that failed, or nullptr.
const char* RenameIntoPlace(int fd, const std::string& folder, const std::string& target,
                            std::string& tempName) {
  // Give an unnamed file a hidden name first: linkat cannot replace a file.
  if (tempName.empty() && !NameUnnamed(fd, folder, target, tempName)) return "Cannot name";
  if (::rename(tempName.c_str(), target.c_str()) != 0) return "Cannot replace";
  tempName.clear();
  return nullptr;
}

}  // namespace

AtomicFileStream::AtomicFileStream(const std::string& hostPath, unsigned permissions)
    : target_(hostPath),
      fd_([&] {
        struct stat st {};
        if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
          // Replace the file the link points to, not the link.
          char resolved[PATH_MAX];
          if (::realpath(target_.c_str(), resolved)) target_ = resolved;
        }
        if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
          if (S_ISDIR(st.st_mode))
            throw EFCreateError("Cannot create file \"" + target_ + "\": Is a directory");
          direct_ = true;
          const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0)
            throw EFCreateError(SystemErrorText("Cannot create file \"" + target_ + "\"", errno));
          return fd;
        }
        folder_ = FolderOf(target_);
        return OpenUnnamed(folder_, target_, permissions, tempName_);
      }()),
      io_(fd_, target_) {}

AtomicFileStream::~AtomicFileStream() {
  if (!committed_) Discard();
}

void AtomicFileStream::Discard() noexcept {
  DiscardUnnamed(fd_, tempName_);
}

void AtomicFileStream::SetPermissions(unsigned permissions) {
  if (direct_) return;
  if (::fchmod(fd_, permissions & 07777) != 0)
    throw EWriteError(SystemErrorText("Cannot set the permissions of \"" + target_ + "\"", errno));
}

void AtomicFileStream::Commit() {
  const auto fail = [&](const std::string& what, int err) {
    Discard();
    throw EWriteError(SystemErrorText(what + " \"" + target_ + "\"", err));
  };
  if (direct_) {
    committed_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
      throw EWriteError(SystemErrorText("Stream write error on \"" + target_ + "\"", errno));
    return;
  }
  if (::fsync(fd_) != 0) fail("Cannot flush", errno);
  if (const char* failed = RenameIntoPlace(fd_, folder_, target_, tempName_)) fail(failed, errno);
  committed_ = true;
  const int fd = fd_;
  fd_ = -1;
  const int closed = ::close(fd);
  const int closeErr = errno;
  // Make the new name itself durable.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  if (closed != 0)
    throw EWriteError(SystemErrorText("Stream write error on \"" + target_ + "\"", closeErr));
}

namespace {

std::string ScratchFolder(const std::string& folder) {
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

ScratchFileStream::ScratchFileStream(const std::string& folder)
    : fd_([&] {
        const std::string where = ScratchFolder(folder);
        std::string named;
        const int fd = OpenUnnamed(where, "pressor-scratch", 0600, named);
        if (!named.empty()) ::unlink(named.c_str());  // open but nameless from now on
        return fd;
      }()),
      io_(fd_, ScratchFolder(folder) + "/(scratch file)") {}

ScratchFileStream::~ScratchFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pressor
