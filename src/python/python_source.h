// What the module reads archives from: a path (opened by Python's own open,
// so that a missing file or a denied one raises FileNotFoundError or
// PermissionError), a bytes-like object read where it lies, or a binary file
// object: read through its seek and read when it can seek, otherwise copied
// once into an unnamed scratch file (an installer's trailer is at its end).
#pragma once

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include <pressor/platform/stream.h>

namespace pressor::python {

struct Source {
  std::unique_ptr<Stream> stream;
  pybind11::object keep;  // what the stream reads from (the open file, the buffer's owner)
  std::string name;       // for messages: the path, "<bytes>" or the file object's name
  bool ownsFile = false;  // keep is a file opened here from a path
  // Closes an open file this source opened itself.
  void Close();
};

// TypeError for anything else than a path, a bytes-like object or a binary
// file object. Needs the GIL.
Source OpenSource(const pybind11::object& source);

}  // namespace pressor::python
