#include <pressor/platform/stream.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <pressor/platform/exception.h>

namespace pressor {

std::string SystemErrorText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// When the data ends early, the bytes already read stay in the buffer and the stream has moved
// past them.
void Stream::ReadExact(void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    size_t got = Read(p, n);
    if (got == 0) throw EReadError("Stream read error: unexpected end of data");
    p += got;
    n -= got;
  }
}

void Stream::CopyFrom(Stream& source, int64_t n) {
  // Blocks of 512 KiB: between two files in the page cache the fewest CPU
  // cycles of the sizes tried (the kernel's own copy_file_range and sendfile
  // cost more here, splicing page by page). Blocks counted from the start of
  // the copy keep an extracted file's pages written whole. A block is
  // written only once it has arrived whole.
  constexpr int64_t kBlock = 512 << 10;
  if (n <= 0) return;
  // A small copy (a small file's entry) goes through the stack rather than
  // a block allocated for it.
  constexpr int64_t kSmall = 16 << 10;
  if (n <= kSmall) {
    uint8_t small[kSmall];
    const auto want = static_cast<size_t>(n);
    source.ReadExact(small, want);
    Write(small, want);
    return;
  }
  const auto size = static_cast<size_t>(std::min(n, kBlock));
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
  while (n > 0) {
    const auto want = static_cast<size_t>(std::min(n, static_cast<int64_t>(size)));
    source.ReadExact(block.get(), want);
    Write(block.get(), want);
    n -= static_cast<int64_t>(want);
  }
}

namespace {

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

FileStream::FileStream(const std::string& hostPath, Mode mode, unsigned permissions)
    : path_(hostPath) {
  if (mode == Mode::kCreate) {
    // A file or link already there is replaced, never written through: its
    // other hard links keep their bytes, and a planted link leads nowhere.
    // Devices and pipes are written in place.
    struct stat st {};
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (::lstat(hostPath.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        if (::unlink(hostPath.c_str()) != 0)
          throw EFCreateError(SystemErrorText("Cannot create file \"" + hostPath + "\"", errno));
      } else if (!S_ISDIR(st.st_mode)) {
        flags = O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
      }
    }
    fd_ = ::open(hostPath.c_str(), flags, permissions);
    if (fd_ < 0)
      throw EFCreateError(SystemErrorText("Cannot create file \"" + hostPath + "\"", errno));
    return;
  }
  // Without O_NONBLOCK, opening a FIFO waits until something writes to it.
  const bool regularOnly = mode == Mode::kReadRegular;
  fd_ = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOCTTY : 0));
  if (fd_ < 0) throw EFOpenError(SystemErrorText("Cannot open file \"" + hostPath + "\"", errno));
  const auto refuse = [&](const std::string& reason) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + hostPath + "\": " + reason);
  };
  struct stat st {};
  if (::fstat(fd_, &st) != 0) refuse(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) refuse("Is a directory");
  // O_NONBLOCK stays: it changes nothing for a regular file, whose reads
  // wait for the disk whatever the flag says.
  if (regularOnly && !S_ISREG(st.st_mode)) refuse("not a regular file");
  if (mode == Mode::kReadExclusive && ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
    refuse(std::strerror(errno));
  opened_ = Stamp{st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

FileStream::FileStream(int borrowedFd, std::string name)
    : path_(std::move(name)), fd_(borrowedFd), owned_(false) {}

FileStream::~FileStream() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

FileStream::FileStream(FileStream&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      opened_(std::exchange(other.opened_, std::nullopt)),
      position_(std::exchange(other.position_, -1)) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0 && owned_) ::close(fd_);
  path_ = std::move(other.path_);
  fd_ = std::exchange(other.fd_, -1);
  owned_ = other.owned_;
  opened_ = std::exchange(other.opened_, std::nullopt);
  position_ = std::exchange(other.position_, -1);
  return *this;
}

// Reports a failed close, which the destructor ignores. fd_ is cleared before the throw so that
// the destructor does not close the same number again.
void FileStream::Close() {
  if (fd_ < 0 || !owned_) return;
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) throw EWriteError(SystemErrorText("Stream write error on \"" + path_ + "\"", errno));
}

size_t FileStream::Read(void* buffer, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) {
      // An unknown offset stays unknown; Position asks the system when it is needed.
      if (position_ >= 0) position_ += got;
      return static_cast<size_t>(got);
    }
    if (errno != EINTR)
      throw EReadError(SystemErrorText("Stream read error on \"" + path_ + "\"", errno));
  }
}

void FileStream::Write(const void* buffer, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (n > 0) {
    // write may take only part of the data, so the loop goes on from the first byte not taken.
    ssize_t put = ::write(fd_, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(SystemErrorText("Stream write error on \"" + path_ + "\"", errno));
    }
    // Without this, a write that takes nothing would repeat forever.
    if (put == 0) throw EWriteError("Stream write error on \"" + path_ + "\"");
    if (position_ >= 0) position_ += put;
    p += put;
    n -= static_cast<size_t>(put);
  }
}

int64_t FileStream::Position() const {
  if (position_ >= 0) return position_;
  // On a pipe lseek fails, so asking for an unknown position throws there. Once cached, the value
  // holds only while nothing else moves the descriptor's offset.
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) throw EReadError(SystemErrorText("Stream seek error on \"" + path_ + "\"", errno));
  position_ = pos;
  return pos;
}

int64_t FileStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    throw EReadError(SystemErrorText("Cannot size \"" + path_ + "\"", errno));
  return st.st_size;
}

bool FileStream::ChangedSinceOpened() const {
  if (!opened_ || fd_ < 0) return false;
  struct stat st {};
  // A descriptor that cannot be examined any more vouches for nothing.
  if (::fstat(fd_, &st) != 0) return true;
  return !(Stamp{st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)} == *opened_);
}

void FileStream::Seek(int64_t position) {
  if (position < 0 || ::lseek(fd_, position, SEEK_SET) < 0) {
    // Forgetting the offset makes the next Position ask the system.
    position_ = -1;
    throw EReadError("Stream seek error on \"" + path_ + "\"");
  }
  position_ = position;
}

size_t MemoryStream::Read(void* buffer, size_t n) {
  // Seek accepts positions past the end, and reading there gives 0.
  if (position_ >= data_.size()) return 0;
  n = std::min(n, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void MemoryStream::Write(const void* buffer, size_t n) {
  if (n == 0) return;
  // Writing past the end grows the buffer across the gap: 5 bytes at position 20 of a 10-byte
  // buffer make it 25 long.
  if (position_ + n > data_.size()) data_.resize(position_ + n);
  std::memcpy(data_.data() + position_, buffer, n);
  position_ += n;
}

void MemoryStream::Seek(int64_t position) {
  if (position < 0) throw EReadError("Stream seek error: negative position");
  position_ = static_cast<size_t>(position);
}

// An end before the start is raised to the start. Constructing the span moves the base stream.
SpanStream::SpanStream(Stream& base, int64_t start, int64_t end)
    : base_(base), start_(start), end_(std::max(start, end)) {
  base_.Seek(start_);
}

// Reads continue from wherever the base stands, so nobody else may move it between a Seek and the
// reads that follow. At position 90 of a 100-byte span, a request for 50 is cut to 10.
size_t SpanStream::Read(void* buffer, size_t n) {
  if (position_ >= Size()) return 0;
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), Size() - position_));
  size_t got = base_.Read(buffer, n);
  position_ += static_cast<int64_t>(got);
  return got;
}

void SpanStream::Write(const void*, size_t) {
  throw EWriteError("Stream write error: the stream is read-only");
}

void SpanStream::Seek(int64_t position) {
  if (position < 0) throw EReadError("Stream seek error: negative position");
  position_ = position;
  // position_ keeps the value asked for, but the base never goes beyond the span's end.
  base_.Seek(start_ + std::min(position, Size()));
}

}  // namespace pressor
