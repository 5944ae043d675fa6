/*
 * Turns a path or standard input into one seekable stream that can be opened again for further
 * readers. The constructor settles which file holds the bytes and keeps its descriptor in fd_ and
 * its stream in stream_. For standard input OpenAnother goes back to that descriptor, so it also
 * serves spooled data, which have no path.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <pressor/platform/exception.h>
#include "platform/console.h"

namespace pressor {

namespace {

// Owns a descriptor opened anew on another's file.
class ReopenedStream final : public Stream {
 public:
  ReopenedStream(int fd, const std::string& name) : fd_(fd), io_(fd, name) {}
  ~ReopenedStream() override { ::close(fd_); }
  size_t Read(void* buffer, size_t n) override { return io_.Read(buffer, n); }
  void Write(const void* buffer, size_t n) override { io_.Write(buffer, n); }
  int64_t Position() const override { return io_.Position(); }
  int64_t Size() const override { return io_.Size(); }
  void Seek(int64_t position) override { io_.Seek(position); }

 private:
  int fd_;
  FileStream io_;
};

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path), name_(path) {
  if (path != "-") {
    file_ = std::make_unique<FileStream>(path, FileStream::Mode::kRead);
    fd_ = file_->Descriptor();
    stream_ = file_.get();
    return;
  }
  standardInput_ = true;
  name_ = "standard input";
  file_ = OpenStandardStream(StandardStream::kInput);
  struct stat st {};
  if (::fstat(file_->Descriptor(), &st) == 0 && S_ISREG(st.st_mode)) {
    fd_ = file_->Descriptor();
    stream_ = file_.get();
    // The descriptor may come with its position moved on; reading starts at the first byte all the
    // same.
    file_->Seek(0);
    return;
  }
  scratch_ = std::make_unique<ScratchFileStream>();
  uint8_t buffer[65536];
  while (size_t n = file_->Read(buffer, sizeof buffer)) scratch_->Write(buffer, n);
  scratch_->Seek(0);
  fd_ = scratch_->Descriptor();
  stream_ = scratch_.get();
}

InputFile::~InputFile() = default;

void InputFile::AdviseSequential() const {
  (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::unique_ptr<Stream> InputFile::OpenAnother() const {
  // A named file is opened by its path again, so it must still be there.
  if (!standardInput_) return std::make_unique<FileStream>(path_, FileStream::Mode::kRead);
  // A new open file description, so that its offset is its own.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  // Opening the /proc entry reaches even the scratch file, which has no name; dup would share one
  // offset.
  const int fd = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(SystemErrorText("Cannot open \"" + name_ + "\" again", errno));
  return std::make_unique<ReopenedStream>(fd, name_);
}

}  // namespace pressor
