// What the host knows of a path without opening it: the kind of file, its
// size and modification time, and the identity that tells one file from
// another (so that an archive never stores itself).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace pressor {

enum class FileKind : uint8_t { kRegular, kFolder, kLink, kOther };

// Device and inode: equal for two paths of one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
  // The system's error number when the path could not be examined (then
  // nothing else is set), 0 otherwise.
  int error = 0;
  FileKind kind = FileKind::kOther;
  int64_t size = 0;
  std::time_t modified = 0;
  // The permission bits of the mode (07777): the owner's, group's and
  // others' read, write and run bits.
  uint32_t permissions = 0;
  FileIdentity identity;

  explicit operator bool() const { return error == 0; }
  bool IsRegularFile() const { return error == 0 && kind == FileKind::kRegular; }
};

// The file a path names, following links.
FileStatus StatusOf(const std::string& hostPath);
// The same, but a final link is reported as kLink instead of followed.
FileStatus LinkStatusOf(const std::string& hostPath);
// The file an open descriptor refers to (standard output, to tell whether an
// archive written there lands in the tree being stored).
FileStatus StatusOfDescriptor(int fd);

// 0 when the file at the path opens for reading, else the system's error
// number. It is opened without waiting (a FIFO put there waits for no
// writer) and closed at once.
int OpenForReadingError(const std::string& hostPath);

// Bytes an unprivileged user may still write on the file system that holds
// the host path (a file or folder that exists), or -1 when it cannot be told.
int64_t FreeBytesAt(const std::string& hostPath);

}  // namespace pressor
