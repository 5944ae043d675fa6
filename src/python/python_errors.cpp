// The library's exception classes as Python classes. Damaged data (a bad
// checksum, an LH5 code table that cannot be) share one class and its
// subclass, so that one except catches every kind of damage.
#include "python/python_errors.h"

#include <pressor/archive/exceptions.h>

namespace py = pybind11;

namespace pressor::python {

namespace {

// The classes, made once when the module loads; kept alive by the module.
struct ErrorClasses {
  // Plain pointers, each keeping the reference that its creation returned. That reference is not
  // given up, so a pointer stays valid even if the name is deleted from the module.
  PyObject* error;
  PyObject* badChecksum;
  PyObject* badDecodeTable;
  PyObject* invalidKey;
  PyObject* invalidHeader;
  PyObject* invalidArchiveType;
  PyObject* unrecognizedMethod;
  PyObject* unsafePath;
  PyObject* notAnArchive;
  PyObject* truncated;
  PyObject* unableToCompress;
  PyObject* insufficientDiskSpace;
};

PyObject* AddClass(py::module_& module, const char* name, PyObject* base, const char* doc) {
  // Python splits the name at its last dot, so the class reports pressor as its module and
  // tracebacks show pressor.Error, although it is added to the extension module.
  const std::string qualified = std::string("pressor.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  // Null means that Python has already set an error; error_already_set picks it up and carries it
  // out of the module's initialisation.
  if (type == nullptr) throw py::error_already_set();
  // The borrow adds a reference of its own, which leaves the one in type for ErrorClasses.
  module.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

}  // namespace

void AddErrors(py::module_& module) {
  // Module-lifetime objects: the module holds a reference to each, and the
  // translator below only ever runs while the module is loaded.
  static const ErrorClasses kClasses = [&] {
    // Bases come before their subclasses, since AddClass needs the finished base: error first,
    // badChecksum before badDecodeTable, invalidHeader before invalidArchiveType.
    ErrorClasses c{};
    c.error = AddClass(module, "Error", PyExc_Exception,
                       "Base of every failure the pressor library reports.");
    c.badChecksum = AddClass(module, "BadChecksum", c.error,
                             "Data that do not decode to the size and byte sum their header "
                             "gives: damaged data.");
    c.badDecodeTable = AddClass(module, "BadDecodeTable", c.badChecksum,
                                "An LH5 block whose code table cannot be decoded: damaged data.");
    c.invalidKey =
        AddClass(module, "InvalidKey", c.error, "A locked entry and no key, or the wrong one.");
    c.invalidHeader = AddClass(module, "InvalidHeader", c.error,
                               "An archive or entry header that cannot be read as one.");
    c.invalidArchiveType = AddClass(module, "InvalidArchiveType", c.invalidHeader,
                                    "An archive header whose type is not the multi-file one.");
    c.unrecognizedMethod =
        AddClass(module, "UnrecognizedMethod", c.error, "A method nothing here expands.");
    c.unsafePath = AddClass(module, "UnsafePath", c.error,
                            "A stored name that would write outside the target folder.");
    c.notAnArchive = AddClass(module, "NotAnArchive", c.error,
                              "A file that is neither an archive nor an installer.");
    c.truncated = AddClass(module, "Truncated", c.error,
                           "An archive or a stream that ends before what it promises.");
    c.unableToCompress =
        AddClass(module, "UnableToCompress", c.error, "A method's output would outgrow its input.");
    c.insufficientDiskSpace =
        AddClass(module, "InsufficientDiskSpace", c.error, "The target has no room for an entry.");
    return c;
  }();

  // The translator has to be convertible to a plain function pointer, so the lambda captures
  // nothing and reaches the classes through the static. An exception that no handler below matches
  // leaves it again, and pybind11 passes it to the next translator.
  py::register_exception_translator([](std::exception_ptr thrown) {
    const ErrorClasses& c = kClasses;
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const EOutOfMemory& e) {
      // Becomes Python's own MemoryError, which is not under pressor.Error: an except for
      // pressor.Error does not catch it.
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const ELZHBadDecodeTable& e) {
      // Handlers are tried from top to bottom, and one for a base class takes its subclasses too.
      // The narrower class therefore stands before the broader one, here and with
      // EInvalidHeaderArchiveType before EInvalidHeader; otherwise Python code would see only the
      // general class.
      PyErr_SetString(c.badDecodeTable, e.what());
    } catch (const EBadChecksum& e) {
      PyErr_SetString(c.badChecksum, e.what());
    } catch (const EInvalidKey& e) {
      PyErr_SetString(c.invalidKey, e.what());
    } catch (const EInvalidHeaderArchiveType& e) {
      PyErr_SetString(c.invalidArchiveType, e.what());
    } catch (const EInvalidHeader& e) {
      PyErr_SetString(c.invalidHeader, e.what());
    } catch (const EUnrecognizedCompressionMethod& e) {
      PyErr_SetString(c.unrecognizedMethod, e.what());
    } catch (const EUnsafePath& e) {
      PyErr_SetString(c.unsafePath, e.what());
    } catch (const ENotAnArchive& e) {
      PyErr_SetString(c.notAnArchive, e.what());
    } catch (const ETruncated& e) {
      PyErr_SetString(c.truncated, e.what());
    } catch (const EUnableToCompress& e) {
      PyErr_SetString(c.unableToCompress, e.what());
    } catch (const EInsufficientDiskSpace& e) {
      PyErr_SetString(c.insufficientDiskSpace, e.what());
    } catch (const Exception& e) {
      // Last, as the catch-all: a library exception without a class of its own still arrives as
      // pressor.Error with its message. A new class needs its handler above this one, as well as a
      // field and an AddClass call.
      PyErr_SetString(c.error, e.what());
    }
  });
}

}  // namespace pressor::python
