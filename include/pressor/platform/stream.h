// The stream interface that the archive component reads and writes through,
// with a file stream (POSIX descriptors) and a memory stream. The coding frame
// calls a stream once per 8192-byte block, never per byte, so a virtual call
// here costs nothing that matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

// What the component reads archives from and writes files to. A host may
// derive its own; the reader uses Seek to pass over entries and Size to find
// the end of an archive.
class Stream {
 public:
  virtual ~Stream() = default;

  // Reads up to n bytes; returns how many arrived (0 at the end).
  virtual size_t Read(void* buffer, size_t n) = 0;
  // Writes all n bytes or throws EWriteError.
  virtual void Write(const void* buffer, size_t n) = 0;
  // The current position and the total size, in bytes.
  virtual int64_t Position() const = 0;
  virtual int64_t Size() const = 0;
  // Moves to an absolute position; throws EReadError when that fails.
  virtual void Seek(int64_t position) = 0;
  // Whether the bytes behind the stream may have changed since it was
  // opened, as far as it can tell: a file opened for reading compares its
  // size and its modification and change times now with those at the open.
  // A stream that cannot tell says false.
  virtual bool ChangedSinceOpened() const { return false; }

  // Reads exactly n bytes or throws EReadError.
  void ReadExact(void* buffer, size_t n);
  // Moves n bytes on from the current position; nothing when n <= 0.
  void SkipForward(int64_t n) {
    if (n > 0) Seek(Position() + n);
  }
  // Copies exactly n bytes from source to this stream (a short source throws).
  void CopyFrom(Stream& source, int64_t n);
};

// A host file, read or written through its descriptor. Opening failures
// raise EFOpenError or EFCreateError with the path and the system's reason.
// All reads, writes and seeks of the descriptor go through the stream.
class FileStream final : public Stream {
 public:
  enum class Mode {
    kRead,           // open an existing file for reading
    kReadExclusive,  // the same, holding an exclusive advisory lock
    kCreate,         // create for writing, replacing a file or symlink of the name (never
                     // writing through it); a device or pipe is written in place
    kReadRegular,    // as kRead, but anything other than a regular file is refused without
                     // waiting on it (opening a FIFO for reading waits for a writer)
  };

  FileStream(const std::string& hostPath, Mode mode, unsigned permissions = 0666);
  // Wraps a descriptor that stays open and owned by the caller (stdin, stdout).
  FileStream(int borrowedFd, std::string name);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  // Moving hands the descriptor over; the moved-from stream holds none.
  // Assigning closes the descriptor the target held (a failure of that
  // close is not reported: call Close first to see it).
  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;

  size_t Read(void* buffer, size_t n) override;
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override;
  int64_t Size() const override;
  void Seek(int64_t position) override;
  // Opened for reading: whether the file's size, modification or change time
  // (to the nanosecond) differ from those it had when it was opened. Opened
  // to write or borrowed: false.
  bool ChangedSinceOpened() const override;

  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the descriptor now; throws EWriteError if the close reports a failure.
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
  bool owned_ = true;
  // What tells a file's bytes changed, taken from the descriptor.
  struct Stamp {
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> opened_;  // when opened for reading
  // The descriptor's offset, kept here (every move goes through this object)
  // so that asking for it costs no system call; -1 until first needed.
  mutable int64_t position_ = -1;
};

// A stream that takes every byte and keeps none (for testing archives).
class NullStream final : public Stream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void*, size_t n) override { size_ += static_cast<int64_t>(n); }
  int64_t Position() const override { return size_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t) override {}

 private:
  int64_t size_ = 0;
};

// A stream over a growable byte vector, for tests and for hosts that code in memory.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  size_t Read(void* buffer, size_t n) override;
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Seek(int64_t position) override;

  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t>& Data() { return data_; }

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

// A read-only window [start, end) of another stream, seen as a stream of its
// own: positions are relative to start. Used for the archive inside a launcher.
class SpanStream final : public Stream {
 public:
  SpanStream(Stream& base, int64_t start, int64_t end);

  size_t Read(void* buffer, size_t n) override;
  void Write(const void* buffer, size_t n) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return end_ - start_; }
  void Seek(int64_t position) override;

 private:
  Stream& base_;
  int64_t start_;
  int64_t end_;
  int64_t position_ = 0;
};

}  // namespace pressor

#pragma GCC visibility pop
