// A file to read, named by a host path or by "-" for standard input.
//
// Archives are read with seeks, and the raw coders want the input's size
// first; a pipe offers neither. Standard input that is a regular file is read
// where it is; anything else (a pipe, a terminal, a socket) is copied once
// into an unnamed scratch file, which vanishes with this object.
#pragma once

#include <memory>
#include <string>

#include <pressor/platform/stream.h>
#include "platform/atomic_file.h"

namespace pressor {

class InputFile {
 public:
  // Opens the file; "-" is standard input. EFOpenError when the path cannot
  // be opened, the scratch file's errors when spooling fails.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Stream& stream() { return *stream_; }
  // Another reader of the same bytes with a position of its own, for work
  // on several threads.
  std::unique_ptr<Stream> OpenAnother() const;
  // What messages call the file: the path, or "standard input".
  const std::string& Name() const { return name_; }
  bool IsStandardInput() const { return standardInput_; }
  // Tells the host that the file is about to be read once from front to
  // back, so that it reads further ahead; only a hint, which a file that
  // cannot take it ignores.
  void AdviseSequential() const;

 private:
  std::string path_;
  std::string name_;
  bool standardInput_ = false;
  int fd_ = -1;  // the descriptor that OpenAnother reopens
  std::unique_ptr<ScratchFileStream> scratch_;
  std::unique_ptr<FileStream> file_;
  Stream* stream_ = nullptr;
};

}  // namespace pressor
