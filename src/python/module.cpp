// The extension module pressor._pressor: the Reader, the scan of any file for
// archives, and the raw method streams, over the library (libpressor.a,
// linked in). The package pressor (pressor/__init__.py) offers them with
// their file objects and documentation.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <pressor/archive/archive_scan.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/version.h>
#include "cli/digit_grouping.h"
#include "cli/json_listing.h"
#include "python/python_errors.h"
#include "python/python_source.h"
#include "python/reader_binding.h"

namespace py = pybind11;

namespace pressor::python {

namespace {

// A JSON value of the commands' documents as Python values.
py::object FromJson(const cli::Json& value) {
  switch (value.type()) {
    case cli::Json::value_t::null:
      return py::none();
    case cli::Json::value_t::boolean:
      return py::bool_(value.get<bool>());
    case cli::Json::value_t::number_integer:
      return py::int_(value.get<int64_t>());
    case cli::Json::value_t::number_unsigned:
      return py::int_(value.get<uint64_t>());
    case cli::Json::value_t::number_float:
      return py::float_(value.get<double>());
    case cli::Json::value_t::string: {
      // Decoded names are UTF-8; a byte that is not becomes U+FFFD, as in
      // the commands' JSON (name_hex keeps the bytes).
      const auto& text = value.get_ref<const std::string&>();
      return py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace"));
    }
    case cli::Json::value_t::array: {
      py::list list;
      for (const auto& element : value) list.append(FromJson(element));
      return list;
    }
    case cli::Json::value_t::object: {
      py::dict dict;
      for (const auto& [key, element] : value.items()) dict[py::str(key)] = FromJson(element);
      return dict;
    }
    default:
      return py::none();
  }
}

// The hits of scan --json for one source, in stream order. The scan runs to
// the end first, without the GIL; only the hits are kept.
py::list Scan(const py::object& source, std::optional<int32_t> key, const std::string& nameEncoding,
              bool utc) {
  Source opened = OpenSource(source);
  std::vector<cli::Json> hits;
  {
    py::gil_scoped_release release;
    ScanOptions options;
    options.key = key.value_or(0);
    ScanForArchives(*opened.stream, options, [&](const ScanHit& hit) {
      hits.push_back(cli::ScanHitJson(hit, nameEncoding, utc));
    });
  }
  py::list result;
  for (const cli::Json& hit : hits) result.append(FromJson(hit));
  opened.Close();
  return result;
}

// A method given by name ("LH5", any case) or number; ValueError for one
// that has no built-in coder.
uint8_t MethodOf(const py::object& method) {
  std::string name;
  if (py::isinstance<py::str>(method)) {
    for (const char c : method.cast<std::string>())
      name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  } else if (py::isinstance<py::int_>(method) && !py::isinstance<py::bool_>(method)) {
    const auto number = method.cast<int64_t>();
    name = number >= 0 && number < static_cast<int64_t>(MethodIdTable.size())
               ? std::string(MethodIdTable[number])
               : std::to_string(number);
  } else {
    throw py::type_error("method must be a str (\"RLE\", \"LZH\", \"LH5\") or an int, not " +
                         std::string(py::str(py::type::of(method).attr("__name__"))));
  }
  if (name == "RLE") return kMethodRle;
  if (name == "LZH") return kMethodLzh;
  if (name == "LH5") return kMethodLh5;
  if (name == "CUS")
    throw py::value_error(
        "method CUS is a host's own: it needs a handler, and this module has none");
  throw py::value_error("unknown method \"" + name + "\": expected RLE, LZH or LH5");
}

// The whole coded stream of data, as `pressor encode` writes it.
py::bytes Encode(const py::buffer& data, const py::object& method, std::optional<int32_t> key) {
  const uint8_t id = MethodOf(method);
  const py::buffer_info info = data.request();
  const auto size = info.size * info.itemsize;
  if (size > std::numeric_limits<int32_t>::max())
    throw py::value_error("data too large: a stream holds at most 2,147,483,647 bytes");
  MemoryStream out;
  {
    py::gil_scoped_release release;
    MemoryStream in(std::vector<uint8_t>(static_cast<const uint8_t*>(info.ptr),
                                         static_cast<const uint8_t*>(info.ptr) + size));
    TPressor component;
    component.Key = key.value_or(0);
    component.CodeStream(
        out, in, {.sourceSize = static_cast<int32_t>(size), .method = id, .mode = pmCompress});
  }
  return py::bytes(reinterpret_cast<const char*>(out.Data().data()), out.Data().size());
}

// The first size plain bytes of a coded stream, as `pressor decode --size`
// gives them; Truncated when the stream ends before them.
py::bytes Decode(const py::buffer& data, const py::object& method, int64_t size,
                 std::optional<int32_t> key) {
  const uint8_t id = MethodOf(method);
  if (size < 0) throw py::value_error("size must not be negative");
  if (size > std::numeric_limits<int32_t>::max())
    throw py::value_error("size too large: a stream gives at most 2,147,483,647 bytes");
  const py::buffer_info info = data.request();
  const auto coded = info.size * info.itemsize;
  if (coded > std::numeric_limits<int32_t>::max())
    throw py::value_error("data too large: a stream holds at most 2,147,483,647 bytes");
  MemoryStream out;
  {
    py::gil_scoped_release release;
    MemoryStream in(std::vector<uint8_t>(static_cast<const uint8_t*>(info.ptr),
                                         static_cast<const uint8_t*>(info.ptr) + coded));
    TPressor component;
    component.Key = key.value_or(0);
    const std::string ends =
        "The stream ends before " + cli::GroupDigits(size) + " bytes are decoded";
    uint32_t checksum = 0;
    int32_t decoded = 0;
    try {
      decoded =
          component.CodeStream(out, in, static_cast<int32_t>(coded), static_cast<int32_t>(size), id,
                               checksum, pmExpand, component.Key != 0, dsPrefix);
    } catch (const EBadChecksum&) {
      throw ETruncated(ends);  // the decoder needed bits past the end of the input
    }
    if (decoded < size) throw ETruncated(ends + " (it gives " + cli::GroupDigits(decoded) + ")");
  }
  return py::bytes(reinterpret_cast<const char*>(out.Data().data()), out.Data().size());
}

}  // namespace

}  // namespace pressor::python

PYBIND11_MODULE(_pressor, module) {
  using namespace pressor::python;
  module.doc() = "The pressor library's binding; use the package pressor.";
  module.attr("__version__") = PRESSOR_VERSION;
  AddErrors(module);
  AddReader(module);
  module.def("scan", &Scan, py::arg("source"), py::arg("key") = py::none(),
             py::arg("name_encoding") = "cp437", py::arg("utc") = false);
  module.def("encode", &Encode, py::arg("data"), py::arg("method"), py::arg("key") = py::none());
  module.def("decode", &Decode, py::arg("data"), py::arg("method"), py::arg("size"),
             py::arg("key") = py::none());
}
