// Output files that appear whole or not at all, and unnamed scratch files.
//
// AtomicFileStream writes into an unnamed file in the target's folder
// (O_TMPFILE; a hidden named file where the file system lacks it) and gives
// it the target's name only in Commit, after the data reached the disk: a
// failed or killed run leaves no truncated file and never destroys the file
// it would have replaced. A target that already exists and is not a regular
// file (a device, a pipe, /dev/stdout) is written directly instead.
//
// The many files of an extraction are written the same way, through a held
// folder descriptor, by TargetFolder (target_folder.h).
//
// ScratchFileStream is an unnamed read-write file that vanishes when it is
// closed, for data too big to hold in memory.
#pragma once

#include <string>

#include <pressor/platform/stream.h>

namespace pressor {

class AtomicFileStream final : public Stream {
 public:
  // permissions are those of the finished file, less the umask.
  // EFCreateError when the folder does not take a new file.
  explicit AtomicFileStream(const std::string& hostPath, unsigned permissions = 0666);
  // Without Commit the data are thrown away and the target stays as it was.
  ~AtomicFileStream() override;
  AtomicFileStream(const AtomicFileStream&) = delete;
  AtomicFileStream& operator=(const AtomicFileStream&) = delete;

  size_t Read(void* buffer, size_t n) override { return io_.Read(buffer, n); }
  void Write(const void* buffer, size_t n) override { io_.Write(buffer, n); }
  int64_t Position() const override { return io_.Position(); }
  int64_t Size() const override { return io_.Size(); }
  void Seek(int64_t position) override { io_.Seek(position); }

  // Gives the finished file exactly these permission bits, whatever the
  // umask (a file changed in place keeps its own). Nothing for a target
  // written directly. EWriteError when refused.
  void SetPermissions(unsigned permissions);

  // Flushes the data to the disk and puts the file in place of the target,
  // replacing an older file in one step. EWriteError when any of it fails;
  // the target then stays as it was.
  void Commit();

 private:
  void Discard() noexcept;

  // Declared in this order: the constructor opens fd_ after the others are set.
  std::string target_;
  std::string folder_;
  std::string tempName_;  // the hidden name when O_TMPFILE was not available
  bool direct_ = false;   // writing straight into a device or pipe
  bool committed_ = false;
  int fd_ = -1;
  FileStream io_;
};

class ScratchFileStream final : public Stream {
 public:
  // folder: where the file lives while open; empty means $TMPDIR or /tmp.
  explicit ScratchFileStream(const std::string& folder = "");
  ~ScratchFileStream() override;
  ScratchFileStream(const ScratchFileStream&) = delete;
  ScratchFileStream& operator=(const ScratchFileStream&) = delete;

  size_t Read(void* buffer, size_t n) override { return io_.Read(buffer, n); }
  void Write(const void* buffer, size_t n) override { io_.Write(buffer, n); }
  int64_t Position() const override { return io_.Position(); }
  int64_t Size() const override { return io_.Size(); }
  void Seek(int64_t position) override { io_.Seek(position); }
  // The open file, for a second reader with its own position.
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  FileStream io_;
};

}  // namespace pressor
