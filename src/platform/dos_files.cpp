// The DOS file services on POSIX calls: existence, size, search, free space,
// directory creation, deletion and attributes, each on the host path that
// HostPath gives for the DOS path.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <pressor/platform/exception.h>

namespace pressor::dos {
namespace {

uint16_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return faDirectory;
  return AttributesOfFilePermissions(st.st_mode & 07777);
}

// The host path, or nothing when the DOS path cannot be mapped: for the
// services whose failure is a plain result rather than an exception.
std::optional<std::string> TryHostPath(std::string_view dosPath) {
  // On drive C: HostPath may create the drive's folder, so even a plain existence test can have
  // that effect; a failure to create it ends as nothing here too.
  try {
    return HostPath(dosPath);
  } catch (const EInOutError&) {
    return std::nullopt;
  }
}

// The permissions that carry the read-only bit: set, no one may write;
// clear, the owner may.
mode_t ModeWithAttributes(mode_t current, uint16_t attributes) {
  // Drops the file type but keeps the setuid, setgid and sticky bits. Setting read-only turns 0644
  // into 0444; clearing it turns 0444 back into 0644.
  mode_t mode = current & 07777;
  if ((attributes & faReadOnly) != 0)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  return mode;
}

std::string Quoted(std::string_view dosPath) {
  return "\"" + std::string(dosPath) + "\"";
}

}  // namespace

int64_t DiskFree(int drive) {
  std::string folder = ".";
  if (drive != 0) {
    std::optional<std::string> root;
    try {
      root = DriveRoot(drive);
    } catch (const EInOutError&) {
    }
    if (!root) return -1;
    folder = *root;
  }
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
  // f_bavail counts in units of f_frsize, not f_bsize. The product is formed unsigned and capped
  // below, so that a huge file system cannot come out negative and pass for the -1 of a failure.
  const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(free > kMax ? kMax : free);
}

bool FileExists(std::string_view dosPath) {
  const auto host = TryHostPath(dosPath);
  struct stat st {};
  // stat follows links, so a link whose target is missing counts as no file, while a device or
  // pipe counts as one.
  return host && ::stat(host->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t FileSize(std::string_view dosPath) {
  const std::string host = HostPath(dosPath);
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(SystemErrorText("Cannot open " + Quoted(dosPath), errno));
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  // Kept before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EInOutError(SystemErrorText("Cannot size " + Quoted(dosPath), err));
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) throw EInOutError("Cannot size " + Quoted(dosPath) + ": Is a directory");
  return st.st_size;
}

std::optional<uint16_t> FindFirst(std::string_view dosPath, uint16_t attr) {
  const auto host = TryHostPath(dosPath);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
  const uint16_t attributes = AttributesOf(st);
  // Only directories are filtered by attr; a read-only file is found whatever attr says.
  if ((attributes & faDirectory) != 0 && (attr & faDirectory) == 0) return std::nullopt;
  return attributes;
}

void CreateDir(std::string_view dosPath, bool isPrivate) {
  const std::string host = HostPath(dosPath);
  // An existing folder makes mkdir fail and so throws; the chmod below is reached only after this
  // call made the folder.
  if (::mkdir(host.c_str(), isPrivate ? 0700 : 0777) != 0)
    throw EInOutError(SystemErrorText("Cannot create directory " + Quoted(dosPath), errno));
  if (isPrivate) ::chmod(host.c_str(), 0700);  // a umask may have taken more
}

std::optional<std::string> UnsafeFolderReason(std::string_view dosPath) {
  const auto host = TryHostPath(dosPath);
  struct stat st {};
  // lstat examines the link itself; with stat the test for a link could never match.
  if (!host || ::lstat(host->c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  // The sticky bit makes no difference: a folder of mode 1777 is refused as well.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users can write to it";
  return std::nullopt;
}

bool IsSymbolicLink(std::string_view dosPath) {
  const auto host = TryHostPath(dosPath);
  struct stat st {};
  return host && ::lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The current directory belongs to the whole process, so this changes where relative paths lead
// for every thread.
bool ChangeDirectory(std::string_view dosPath) {
  const std::optional<std::string> host = TryHostPath(dosPath);
  return host && ::chdir(host->c_str()) == 0;
}

bool DeleteFile(std::string_view dosPath) {
  const auto host = TryHostPath(dosPath);
  return host && ::unlink(host->c_str()) == 0;
}

bool RenameFile(std::string_view dosFrom, std::string_view dosTo) {
  const auto from = TryHostPath(dosFrom);
  const auto to = TryHostPath(dosTo);
  // Nothing is renamed unless both paths map. rename does not copy, so a move to another file
  // system gives false.
  return from && to && ::rename(from->c_str(), to->c_str()) == 0;
}

bool SetFileAttributes(std::string_view dosPath, uint16_t attributes) {
  const auto host = TryHostPath(dosPath);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
  // chmod is skipped when the mode is already right, so the call then succeeds even for a file
  // whose mode the caller may not change.
  return mode == (st.st_mode & 07777) || ::chmod(host->c_str(), mode) == 0;
}

// Needs no path, so it also works on a file that has no name yet, such as a PendingFileStream
// before Commit.
bool SetDescriptorAttributes(int fd, uint16_t attributes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
  return mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
}

uint16_t AttributesOfFilePermissions(uint32_t permissions) {
  uint16_t attributes = faArchive;
  if ((permissions & S_IWUSR) == 0) attributes |= faReadOnly;
  return attributes;
}

bool SetDescriptorAttributes(int fd, uint16_t attributes, unsigned mode) {
  const mode_t wanted = ModeWithAttributes(mode, attributes);
  return wanted == (mode & 07777) || ::fchmod(fd, wanted) == 0;
}

uint16_t AttributesOfHostFile(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0)
    throw EInOutError(SystemErrorText("Cannot examine \"" + hostPath + "\"", errno));
  return AttributesOf(st);
}

}  // namespace pressor::dos
