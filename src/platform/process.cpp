#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/exception.h"

namespace pressor {

std::string OwnExecutablePath() {
  // readlink does not say when it truncates: grow the buffer until the
  // answer fits with room to spare.
  for (size_t size = 256; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw EInOutError(SystemErrorText("Cannot find the program's own file", errno));
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
  }
  throw EInOutError("Cannot find the program's own file: path too long");
}

}  // namespace pressor
