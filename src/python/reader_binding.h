// pressor.Reader and pressor.Entry: an archive or an installer opened over a
// Source, its entries as Python objects, and their bytes through the
// library's Reader (read to bytes, a file object held or streamed, or files
// written through the safe target service of `pressor extract`).
#pragma once

#include <pybind11/pybind11.h>

namespace pressor::python {

void AddReader(pybind11::module_& module);

}  // namespace pressor::python
