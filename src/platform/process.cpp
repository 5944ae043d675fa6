#include "platform/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

unsigned ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  // Kernels before 4.7 do not show it: the old way, set and put back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace pressor
