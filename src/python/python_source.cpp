// The streams behind a Source. The library reads them with the GIL released;
// a file object's stream takes the GIL back for each call into Python.
#include "python/python_source.h"

#include <algorithm>
#include <cstring>

#include <pressor/platform/exception.h>
#include "platform/atomic_file.h"

namespace py = pybind11;

namespace pressor::python {

namespace {

// A source read in place: its size, and where the next read starts.
class ReadOnlyStream : public Stream {
 public:
  void Write(const void*, size_t) override {
    throw EWriteError("Stream write error: the source is read-only");
  }
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t position) override {
    if (position < 0) throw EReadError("Stream seek error: before the start");
    position_ = position;
  }

 protected:
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// A bytes-like object's buffer, held (and so kept from moving) while the
// stream lives.
class BufferStream final : public ReadOnlyStream {
 public:
  explicit BufferStream(const py::buffer& buffer) : info_(buffer.request()) {
    size_ = info_.size * info_.itemsize;
  }
  ~BufferStream() override {
    // The view is given back to its owner under the GIL.
    py::gil_scoped_acquire gil;
    info_ = py::buffer_info();
  }
  size_t Read(void* buffer, size_t n) override {
    const int64_t left = std::max<int64_t>(size_ - position_, 0);
    n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
    std::memcpy(buffer, static_cast<const uint8_t*>(info_.ptr) + position_, n);
    position_ += static_cast<int64_t>(n);
    return n;
  }

 private:
  py::buffer_info info_;
};

// A seekable binary file object, read through its own seek and readinto.
class FileObjectStream final : public ReadOnlyStream {
 public:
  explicit FileObjectStream(py::object file) : file_(std::move(file)) {
    size_ = file_.attr("seek")(0, 2).cast<int64_t>();
    file_.attr("seek")(0);
  }
  ~FileObjectStream() override {
    py::gil_scoped_acquire gil;
    file_ = py::object();
  }
  size_t Read(void* buffer, size_t n) override {
    py::gil_scoped_acquire gil;
    if (filePosition_ != position_) file_.attr("seek")(position_);
    filePosition_ = position_;
    size_t got = 0;
    while (got < n) {
      py::memoryview view = py::memoryview::from_memory(static_cast<char*>(buffer) + got,
                                                        static_cast<py::ssize_t>(n - got));
      const py::object count = file_.attr("readinto")(view);
      // None: a non-blocking file without data now; 0: the end.
      if (count.is_none()) break;
      const auto c = count.cast<size_t>();
      if (c == 0) break;
      got += c;
    }
    position_ += static_cast<int64_t>(got);
    filePosition_ = position_;
    return got;
  }

 private:
  py::object file_;
  int64_t filePosition_ = -1;
};

bool Seekable(const py::object& file) {
  if (!py::hasattr(file, "seekable")) return false;
  try {
    return file.attr("seekable")().cast<bool>();
  } catch (const py::error_already_set&) {
    return false;
  }
}

// Copies what the file object gives, up to its end, into a scratch file.
std::unique_ptr<Stream> Spooled(const py::object& file) {
  auto scratch = std::make_unique<ScratchFileStream>();
  constexpr py::ssize_t kChunk = py::ssize_t{1} << 20;
  for (;;) {
    const py::object chunk = file.attr("read")(kChunk);
    if (chunk.is_none()) continue;  // a non-blocking file: no data yet
    if (!py::isinstance<py::bytes>(chunk) && !PyByteArray_Check(chunk.ptr()))
      throw py::type_error("the file object's read gave " +
                           std::string(py::str(py::type::of(chunk).attr("__name__"))) +
                           ", not bytes: open it in binary mode");
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(chunk).request();
    if (info.size == 0) break;
    scratch->Write(info.ptr, static_cast<size_t>(info.size));
  }
  scratch->Seek(0);
  return scratch;
}

}  // namespace

void Source::Close() {
  if (ownsFile && keep) keep.attr("close")();
}

Source OpenSource(const py::object& source) {
  Source opened;
  const py::module_ os = py::module_::import("os");
  if (py::isinstance<py::str>(source) || py::isinstance(source, os.attr("PathLike"))) {
    const py::object path = os.attr("fspath")(source);
    if (!py::isinstance<py::str>(path))
      throw py::type_error("a path must be str or os.PathLike of str; bytes are the data");
    // buffering=0: the descriptor is read by the library alone.
    opened.keep = py::module_::import("io").attr("open")(path, "rb", 0);
    opened.name = path.cast<std::string>();
    opened.ownsFile = true;
    opened.stream =
        std::make_unique<FileStream>(opened.keep.attr("fileno")().cast<int>(), opened.name);
    return opened;
  }
  if (PyObject_CheckBuffer(source.ptr())) {
    opened.keep = source;
    opened.name = "<bytes>";
    opened.stream = std::make_unique<BufferStream>(py::reinterpret_borrow<py::buffer>(source));
    return opened;
  }
  if (py::hasattr(source, "read")) {
    opened.name = py::hasattr(source, "name") ? std::string(py::str(source.attr("name")))
                                              : std::string("<file object>");
    if (Seekable(source)) {
      opened.keep = source;
      opened.stream = std::make_unique<FileObjectStream>(source);
    } else {
      opened.stream = Spooled(source);
    }
    return opened;
  }
  throw py::type_error("source must be a path, a bytes-like object or a binary file object, not " +
                       std::string(py::str(py::type::of(source).attr("__name__"))));
}

}  // namespace pressor::python
