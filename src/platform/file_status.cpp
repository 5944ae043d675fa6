#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace pressor {

namespace {

FileStatus FromStat(int rc, const struct stat& st) {
  FileStatus status;
  if (rc != 0) {
    status.error = errno;
    return status;
  }
  status.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                : S_ISDIR(st.st_mode) ? FileKind::kFolder
                : S_ISLNK(st.st_mode) ? FileKind::kLink
                                      : FileKind::kOther;
  status.size = static_cast<int64_t>(st.st_size);
  status.modified = st.st_mtime;
  status.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  status.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return status;
}

}  // namespace

FileStatus StatusOf(const std::string& hostPath) {
  struct stat st {};
  const int rc = ::stat(hostPath.c_str(), &st);
  return FromStat(rc, st);
}

FileStatus LinkStatusOf(const std::string& hostPath) {
  struct stat st {};
  const int rc = ::lstat(hostPath.c_str(), &st);
  return FromStat(rc, st);
}

FileStatus StatusOfDescriptor(int fd) {
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  return FromStat(rc, st);
}

int OpenForReadingError(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int64_t FreeBytesAt(const std::string& hostPath) {
  struct statvfs vfs {};
  if (::statvfs(hostPath.c_str(), &vfs) != 0) return -1;
  // 1000 blocks of 4096 bytes give 4096000. The cap below keeps a huge product from turning
  // negative in the cast.
  const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(free > kMax ? kMax : free);
}

}  // namespace pressor
