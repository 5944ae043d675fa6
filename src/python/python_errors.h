// The module's exception classes: one base, pressor.Error, and one class per
// failure the library names, each raised with the library's message. What
// the host causes (a missing file, no permission) comes as Python's own
// OSError subclasses, from Python's open.
#pragma once

#include <pybind11/pybind11.h>

namespace pressor::python {

// Creates the classes in module and translates the library's exceptions to
// them from then on.
void AddErrors(pybind11::module_& module);

}  // namespace pressor::python
