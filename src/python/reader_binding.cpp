// The Reader's binding. Every call that decodes or walks the file releases
// the GIL; a Reader serves one call at a time (a second one, from another
// thread or while a streamed entry is open, is refused with RuntimeError
// rather than sharing the library's stream).
#include "python/reader_binding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include <pressor/archive/entry_target.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/reader.h>
#include "cli/host_names.h"
#include "cli/opened_archive.h"
#include "platform/codepage.h"
#include "python/entry_stream.h"
#include "python/python_source.h"

namespace py = pybind11;

namespace pressor::python {

namespace {

struct Entry {
  ReaderEntry entry;
  size_t index = 0;
  const void* owner = nullptr;  // the Reader it came from
  py::object datetime;          // None for a packed time that is no date
};

// The DOS packed time as a datetime: naive local time, or aware UTC.
py::object DateTimeOf(uint32_t packed, bool utc) {
  const int year = 1980 + static_cast<int>(packed >> 25);
  const int month = static_cast<int>((packed >> 21) & 15);
  const int day = static_cast<int>((packed >> 16) & 31);
  const int hour = static_cast<int>((packed >> 11) & 31);
  const int minute = static_cast<int>((packed >> 5) & 63);
  const int second = static_cast<int>(packed & 31) * 2;
  const py::module_ datetime = py::module_::import("datetime");
  try {
    if (utc)
      return datetime.attr("datetime")(year, month, day, hour, minute, second, 0,
                                       datetime.attr("timezone").attr("utc"));
    return datetime.attr("datetime")(year, month, day, hour, minute, second);
  } catch (const py::error_already_set& error) {
    if (!error.matches(PyExc_ValueError)) throw;
    return py::none();
  }
}

// The plain bytes of one entry, written straight into a bytes object: one
// allocation for an entry up to 64 MiB, doubling beyond (a header's size is
// not trusted for more). Grows under the GIL; written without it.
class BytesSink final : public Stream {
 public:
  explicit BytesSink(int64_t expected) {
    const auto first = static_cast<py::ssize_t>(std::clamp<int64_t>(expected, 0, kFirst));
    bytes_ = PyBytes_FromStringAndSize(nullptr, first);
    if (bytes_ == nullptr) throw py::error_already_set();
    capacity_ = first;
  }
  ~BytesSink() override { Py_XDECREF(bytes_); }
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* buffer, size_t n) override {
    const auto need = size_ + static_cast<py::ssize_t>(n);
    if (need > capacity_) {
      py::gil_scoped_acquire gil;
      const py::ssize_t grown = std::max(need, capacity_ * 2);
      if (_PyBytes_Resize(&bytes_, grown) != 0) throw py::error_already_set();
      capacity_ = grown;
    }
    std::memcpy(PyBytes_AS_STRING(bytes_) + size_, buffer, n);
    size_ = need;
  }
  int64_t Position() const override { return size_; }
  int64_t Size() const override { return size_; }
  void Seek(int64_t) override { throw EReadError("Stream seek error: append-only"); }
  // The bytes object, cut to what was written. Needs the GIL.
  py::bytes Take() {
    if (size_ != capacity_ && _PyBytes_Resize(&bytes_, size_) != 0) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(std::exchange(bytes_, nullptr));
  }

 private:
  static constexpr int64_t kFirst = int64_t{64} << 20;
  PyObject* bytes_ = nullptr;
  py::ssize_t capacity_ = 0;
  py::ssize_t size_ = 0;
};

class PyReader;

// A read-only entry's bytes for pressor's file objects (held or streamed).
class EntryReader {
 public:
  EntryReader(py::object reader, std::unique_ptr<HeldEntry> held)
      : reader_(std::move(reader)), held_(std::move(held)) {}
  EntryReader(py::object reader, std::unique_ptr<StreamedEntry> streamed)
      : reader_(std::move(reader)), streamed_(std::move(streamed)) {}
  ~EntryReader() { Close(); }

  size_t ReadInto(py::buffer buffer) {
    py::buffer_info info = buffer.request(true);
    const auto n = static_cast<size_t>(info.size * info.itemsize);
    py::gil_scoped_release release;
    if (held_) return held_->Read(info.ptr, n);
    if (streamed_) return streamed_->Read(info.ptr, n);
    throw py::value_error("I/O operation on a closed entry");
  }
  void Close() {
    py::gil_scoped_release release;  // the decoding thread may wait for the GIL
    held_.reset();
    streamed_.reset();
  }
  std::optional<int64_t> Size() const {
    return held_ ? std::optional<int64_t>(held_->Size()) : std::nullopt;
  }

 private:
  py::object reader_;  // kept alive while the bytes are read
  std::unique_ptr<HeldEntry> held_;
  std::unique_ptr<StreamedEntry> streamed_;
};

class PyReader {
 public:
  PyReader(const py::object& source, std::optional<int32_t> key, const std::string& nameEncoding,
           bool utc)
      : source_(OpenSource(source)), utc_(utc) {
    ReaderOptions options;
    options.key = key.value_or(0);
    options.nameEncoding = nameEncoding;
    {
      py::gil_scoped_release release;
      reader_ = std::make_unique<Reader>(*source_.stream, options);
    }
    size_t index = 0;
    for (const ReaderEntry& e : reader_->entries()) {
      Entry entry{e, index++, this, DateTimeOf(e.fileTime, utc)};
      entries_.append(py::cast(std::move(entry)));
    }
  }
  ~PyReader() {
    // The library's Reader goes first: it reads from the source.
    py::gil_scoped_release release;
    reader_.reset();
  }

  const py::list& entries() const { return entries_; }

  py::bytes Read(const Entry& entry) {
    const ReaderEntry& e = Own(entry);
    Busy busy(*this);
    BytesSink sink(std::max<int64_t>(e.size, e.method == kMethodStored ? e.packedSize : 0));
    {
      py::gil_scoped_release release;
      Decode(e, sink);
    }
    return sink.Take();
  }

  std::unique_ptr<EntryReader> Open(const Entry& entry, bool stream) {
    const ReaderEntry& e = Own(entry);
    // The Python object of this Reader, kept alive by what reads from it.
    const py::object self = py::cast(this);
    if (!stream) {
      Busy busy(*this);
      std::unique_ptr<HeldEntry> held;
      {
        py::gil_scoped_release release;
        held = std::make_unique<HeldEntry>([&](Stream& out) { Decode(e, out); });
      }
      return std::make_unique<EntryReader>(self, std::move(held));
    }
    Claim();
    // The thread gives the claim back when it is done.
    return std::make_unique<EntryReader>(
        self, std::make_unique<StreamedEntry>([this, e](Stream& out) { Decode(e, out); },
                                              [this] { busy_.store(false); }));
  }

  // Writes the entries below folder as `pressor extract` does: a name that
  // would leave the folder is refused before anything is written, each file
  // appears under its name only once its entry has passed, and an existing
  // file is replaced only with overwrite. Returns the paths written.
  std::vector<std::string> Extract(const std::vector<const Entry*>& chosen,
                                   const std::string& folder, bool overwrite) {
    for (const Entry* entry : chosen) Own(*entry);
    Busy busy(*this);
    std::vector<std::string> written;
    py::gil_scoped_release release;
    EntryTarget target(folder == "." ? "" : folder);
    for (const Entry* entry : chosen) {
      const ReaderEntry& e = entry->entry;
      EntryPlace place = target.Locate(e.storedName, cli::HostNameForFile(e.name), e.name);
      if (place.earlier) throw Exception(e.name + ": same name as an earlier entry");
      if (place.exists && !overwrite) Refuse(place.path);
      const int64_t bytes = std::max<int64_t>(e.size, e.method == kMethodStored ? e.packedSize : 0);
      if (!target.Fits(place, bytes - (place.exists ? place.existingSize : 0)))
        throw EInsufficientDiskSpace(place.path);
      std::unique_ptr<EntryFile> file = target.Create(place, e.name);
      Decode(e, *file);
      file->SetDate(e.fileTime, utc_);
      file->SetAttributes(e.attributes);
      if (!file->Commit(overwrite)) Refuse(place.path);
      written.push_back(place.path);
    }
    return written;
  }

  const Reader& Opened() const {
    if (!reader_) throw py::value_error("I/O operation on a closed Reader");
    return *reader_;
  }

  py::object Payload() const {
    const auto& payload = Opened().payload();
    if (!payload) return py::none();
    py::list texts, rawTexts;
    for (const std::string& text : payload->PayloadTexts) {
      texts.append(py::str(CodepageToUtf8(text, "CP1252")));
      rawTexts.append(py::bytes(text));
    }
    py::dict d;
    d["texts"] = texts;
    d["raw_texts"] = rawTexts;
    d["file_size"] = payload->ExeSize;
    d["archive_start"] = payload->ArchiveStart;
    d["archive_end"] = payload->ArchiveEnd;
    return py::module_::import("types").attr("SimpleNamespace")(**d);
  }

  py::object Truncation() const {
    const auto& cut = Opened().truncation();
    if (!cut) return py::none();
    return py::make_tuple(cut->entryBytes, cut->totalSize);
  }
  std::string CompressId() const { return Opened().info().compressId; }
  int64_t ArchiveSize() const { return Opened().archiveSize(); }
  const std::string& Name() const { return source_.name; }

  // Lets the file go; every later call raises ValueError.
  void Close() {
    if (!reader_) return;
    Busy busy(*this);
    {
      py::gil_scoped_release release;
      reader_.reset();
    }
    source_.Close();
  }

 private:
  // One call at a time; RuntimeError for another meanwhile.
  class Busy {
   public:
    explicit Busy(PyReader& reader) : reader_(reader) { reader.Claim(); }
    ~Busy() { reader_.busy_.store(false); }

   private:
    PyReader& reader_;
  };
  void Claim() {
    if (busy_.exchange(true))
      throw std::runtime_error(
          "the Reader is busy: another call, or an entry opened with stream=True that is not "
          "closed yet, is using it");
  }

  const ReaderEntry& Own(const Entry& entry) const {
    if (!reader_) throw py::value_error("I/O operation on a closed Reader");
    if (entry.owner != this) throw py::value_error("the entry belongs to another Reader");
    return entry.entry;
  }

  // The entry into out with every check of the library; the data of a cut
  // entry fail as a truncation, with the text the commands give.
  void Decode(const ReaderEntry& e, Stream& out) const {
    try {
      reader_->Extract(e, out);
    } catch (const ETruncated&) {
      throw;
    } catch (const Exception&) {
      if (auto cut = cli::CutEntryText(*reader_, e)) throw ETruncated(e.name + ": " + *cut);
      throw;
    }
  }

  [[noreturn]] static void Refuse(const std::string& path) {
    py::gil_scoped_acquire gil;
    const py::module_ errno_ = py::module_::import("errno");
    const py::object code = errno_.attr("EEXIST");
    PyErr_SetObject(
        PyExc_FileExistsError,
        py::make_tuple(code, py::module_::import("os").attr("strerror")(code), py::str(path))
            .ptr());
    throw py::error_already_set();
  }

  Source source_;
  std::unique_ptr<Reader> reader_;
  py::list entries_;
  std::atomic<bool> busy_{false};
  bool utc_;
};

// The entries chosen by extract's first argument: one Entry, an iterable of
// them, or None for all.
std::vector<const Entry*> Chosen(const PyReader& reader, const py::object& which) {
  std::vector<const Entry*> chosen;
  if (which.is_none()) {
    for (const py::handle h : reader.entries()) chosen.push_back(&h.cast<const Entry&>());
  } else if (py::isinstance<Entry>(which)) {
    chosen.push_back(&which.cast<const Entry&>());
  } else if (py::isinstance<py::iterable>(which) && !py::isinstance<py::str>(which)) {
    for (const py::handle h : which) {
      if (!py::isinstance<Entry>(h)) throw py::type_error("extract takes Entry objects");
      chosen.push_back(&h.cast<const Entry&>());
    }
  } else {
    throw py::type_error("extract takes an Entry, an iterable of entries, or None for all");
  }
  return chosen;
}

}  // namespace

void AddReader(py::module_& module) {
  py::class_<Entry>(module, "Entry", "One entry of an archive, as its header describes it.")
      .def_property_readonly(
          "name", [](const Entry& e) { return e.entry.name; },
          "The stored name as text, through the Reader's name_encoding (\"\\\\\" between folders).")
      .def_property_readonly(
          "raw_name", [](const Entry& e) { return py::bytes(e.entry.storedName); },
          "The stored name's bytes.")
      .def_property_readonly(
          "size", [](const Entry& e) { return e.entry.size; }, "Plain bytes.")
      .def_property_readonly(
          "packed_size", [](const Entry& e) { return e.entry.packedSize; },
          "Coded bytes in the archive.")
      .def_property_readonly(
          "method", [](const Entry& e) { return e.entry.methodId; },
          "\"NON\", \"RLE\", \"LZH\", \"CUS\" or \"LH5\"; \"?\" for another number.")
      .def_property_readonly(
          "method_number", [](const Entry& e) { return e.entry.method; }, "The method byte.")
      .def_property_readonly(
          "locked", [](const Entry& e) { return e.entry.lock != 0; }, "A key is needed.")
      .def_property_readonly(
          "lock", [](const Entry& e) { return e.entry.lock; },
          "The header's lock word (2: the data are masked with the key).")
      .def_property_readonly(
          "checksum", [](const Entry& e) { return e.entry.checksum; },
          "Byte sum of the plain data, modulo 2**32.")
      .def_property_readonly(
          "attributes", [](const Entry& e) { return e.entry.attributes; },
          "MS-DOS attribute bits (1 read-only, 2 hidden, 4 system, 16 folder, 32 archive).")
      .def_property_readonly(
          "datetime", [](const Entry& e) { return e.datetime; },
          "The modification time: naive local time, or aware UTC when the Reader was opened "
          "with utc=True; None when the header's packed time is no date.")
      .def_property_readonly(
          "dos_time", [](const Entry& e) { return e.entry.fileTime; },
          "The MS-DOS packed date (high word) and time (low word).")
      .def_property_readonly(
          "data_offset", [](const Entry& e) { return e.entry.dataOffset; },
          "Where the coded data begin, in the archive.")
      .def_property_readonly(
          "index", [](const Entry& e) { return e.index; }, "Place in the archive, from 0.")
      .def("__repr__", [](const Entry& e) {
        return "<pressor.Entry " + std::string(py::repr(py::str(e.entry.name))) + " " +
               std::to_string(e.entry.size) + " bytes " + e.entry.methodId + ">";
      });

  py::class_<EntryReader>(module, "_EntryReader")
      .def("readinto", &EntryReader::ReadInto)
      .def("close", &EntryReader::Close)
      .def_property_readonly("size", &EntryReader::Size);

  py::class_<PyReader>(module, "_Reader")
      .def(py::init<const py::object&, std::optional<int32_t>, const std::string&, bool>(),
           py::arg("source"), py::arg("key") = py::none(), py::arg("name_encoding") = "cp437",
           py::arg("utc") = false)
      .def_property_readonly("entries", &PyReader::entries)
      .def("read", &PyReader::Read, py::arg("entry"))
      .def("_open", &PyReader::Open, py::arg("entry"), py::arg("stream"))
      .def(
          "_extract",
          [](PyReader& reader, const py::object& which, const std::string& folder, bool overwrite) {
            return reader.Extract(Chosen(reader, which), folder, overwrite);
          },
          py::arg("entries"), py::arg("folder"), py::arg("overwrite"))
      .def_property_readonly("payload", &PyReader::Payload)
      .def_property_readonly("truncation", &PyReader::Truncation)
      .def_property_readonly("compress_id", &PyReader::CompressId)
      .def_property_readonly("archive_size", &PyReader::ArchiveSize)
      .def_property_readonly("source_name", &PyReader::Name)
      .def("close", &PyReader::Close);
}

}  // namespace pressor::python
