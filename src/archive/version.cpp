// The library's version at run time: the values the library was built with.
#include <pressor/version.h>

namespace pressor {

const char* Version() noexcept {
  return PRESSOR_VERSION;
}

int VersionNumber() noexcept {
  return PRESSOR_VERSION_NUMBER;
}

}  // namespace pressor
