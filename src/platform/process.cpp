/*
 * Asks Linux about the running process through /proc, and starts other programs with a chosen
 * environment and a reset signal state. The argument and environment arrays built for a start only
 * point into the caller's strings and the global environ, so neither may change until the start
 * returns. A failed look-up of the program's path throws, while a failed start comes back as an
 * error number.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <cerrno>
#include <cstring>
#include <vector>

#include <pressor/platform/exception.h>

extern char** environ;

namespace pressor {

std::string OwnExecutablePath() {
  // readlink does not say when it truncates: grow the buffer until the
  // answer fits with room to spare.
  for (size_t size = 256; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw EInOutError(SystemErrorText("Cannot find the program's own file", errno));
    // readlink adds no terminating zero, so n gives the length. An answer of exactly 256 bytes
    // fills the first buffer and is asked again with 512.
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

int SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
                 pid_t& pid) {
  std::vector<char*> args, envp;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    for (const std::string& set : setEnv) {
      // The compared length includes the '=', so "PATH=x" replaces PATH but not PATHEXT. An entry
      // must therefore contain one.
      const size_t name = set.find('=') + 1;
      replaced = replaced || std::strncmp(*entry, set.c_str(), name) == 0;
    }
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& set : setEnv) envp.push_back(const_cast<char*>(set.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t none, closing;
  sigemptyset(&none);
  sigemptyset(&closing);
  // A signal this process ignores would stay ignored across exec, so these are set back to their
  // defaults explicitly.
  for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) sigaddset(&closing, signal);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &closing);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = ::posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  return rc;
}

}  // namespace pressor
