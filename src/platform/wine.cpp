#include "platform/wine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_files.h"
#include "platform/exception.h"
#include "platform/process.h"

namespace pressor::win {

namespace {

// All of this runs once per run at most, and every launcher stub carries
// it: the functions are marked cold, which has them built for size, and
// their messages are made with snprintf into fixed buffers.
constexpr size_t kPathMax = PATH_MAX + 64;

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

bool IsFolder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads up to size bytes at offset; the number read.
size_t ReadAt(const char* path, uint8_t* buffer, size_t size, off_t offset) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::pread(fd, buffer, size, offset);
  ::close(fd);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// EInOutError with the text that format and its arguments give, then the
// system's text for err (none when err is 0).
[[noreturn]] __attribute__((format(printf, 2, 3))) void Fail(int err, const char* format, ...) {
  char text[3 * kPathMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw EInOutError(err ? SystemErrorText(text, err) : std::string(text));
}

}  // namespace

WindowsProgram ReadWindowsProgram(const std::string& hostPath) {
  uint8_t dos[64] = {};
  const char* path = hostPath.c_str();
  if (ReadAt(path, dos, sizeof dos, 0) < sizeof dos || dos[0] != 'M' || dos[1] != 'Z') return {};
  const uint32_t at = Le(dos + 0x3C, 4);
  uint8_t header[26] = {};
  const size_t n = at < sizeof dos ? 0 : ReadAt(path, header, sizeof header, at);
  WindowsProgram program;
  if (n >= 2 && header[0] == 'N' && header[1] == 'E') {
    program.kind = WindowsProgramKind::kWin16;
  } else if (n >= 2 && header[0] == 'L' && (header[1] == 'E' || header[1] == 'X')) {
    program.kind = WindowsProgramKind::kOther;
  } else if (n == sizeof header && std::memcmp(header, "PE\0\0", 4) == 0) {
    program.machine = static_cast<uint16_t>(Le(header + 4, 2));
    const uint32_t magic = Le(header + 24, 2);
    program.kind = program.machine == 0x14C && magic == 0x10B    ? WindowsProgramKind::kWin32
                   : program.machine == 0x8664 && magic == 0x20B ? WindowsProgramKind::kWin64
                                                                 : WindowsProgramKind::kOther;
  }
  return program;
}

std::string FindOnPath(const std::string& name) {
  const char* rest = std::getenv("PATH");
  while (rest) {
    const char* colon = std::strchr(rest, ':');
    const int length = static_cast<int>(colon ? colon - rest : std::strlen(rest));
    char candidate[kPathMax];
    std::snprintf(candidate, sizeof candidate, "%.*s/%s", length ? length : 1, length ? rest : ".",
                  name.c_str());
    struct stat st {};
    if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate, X_OK) == 0)
      return candidate;
    rest = colon ? colon + 1 : nullptr;
  }
  return "";
}

bool WineRuns32Bit(const std::string& wine) {
  char file[PATH_MAX], beside[kPathMax];
  if (!::realpath(wine.c_str(), file)) return false;
  uint8_t elf[5] = {};
  const bool isElf = ReadAt(file, elf, sizeof elf, 0) == sizeof elf && elf[0] == 0x7F &&
                     elf[1] == 'E' && elf[2] == 'L' && elf[3] == 'F';
  if (isElf && elf[4] == 1) return true;
  *std::strrchr(file, '/') = '\0';  // realpath's answer is absolute
  std::snprintf(beside, sizeof beside, "%s/../lib/wine/wine", file);
  if (::access(beside, X_OK) == 0) return true;
  std::snprintf(beside, sizeof beside, "%s/../lib/wine/i386-windows", file);
  return isElf && elf[4] == 2 && IsFolder(beside);
}

std::string WineCannotRun(const std::string& dosPath, const WindowsProgram& program,
                                        const std::string& wine) {
  static constexpr const char* kKinds[] = {
      "a DOS program", "a 16-bit Windows program (NE)", "a 32-bit Windows program (PE32, i386)",
      "a 64-bit Windows program (PE32+, x86-64)", "a Windows program for another processor"};
  const WindowsProgramKind kind = program.kind;
  const char* missing = nullptr;
  if (wine.empty())
    missing = ", and wine is not on PATH (Debian: apt-get install wine)";
  else if (kind == WindowsProgramKind::kOther)
    missing = ", which wine cannot run on this machine";
  else if (kind == WindowsProgramKind::kDos && FindOnPath("dosbox").empty())
    missing = ", and wine runs DOS programs only through dosbox, which is not on PATH";
  else if ((kind == WindowsProgramKind::kWin16 || kind == WindowsProgramKind::kWin32) &&
           !WineRuns32Bit(wine))
    missing = ", and wine's 32-bit loader is missing (Debian: the wine32 package)";
  if (!missing) return "";
  char machine[24] = "";
  if (kind == WindowsProgramKind::kOther && program.machine)
    std::snprintf(machine, sizeof machine, " (machine 0x%04X)", program.machine);
  char text[kPathMax + 256];
  std::snprintf(text, sizeof text, "%s is %s%s%s; it was not started", dosPath.c_str(),
                kKinds[static_cast<int>(kind)], machine, missing);
  return text;
}

std::string PrepareWinePrefix(const std::string& wine, const std::string& driveC) {
  const std::string data = dos::PressorDataFolder();
  if (data.empty()) Fail(0, "No home folder for the wine prefix (set HOME)");
  const std::string prefix = data + "/wine";
  const char* p = prefix.c_str();
  char windows[kPathMax], driveLink[kPathMax], link[kPathMax + 16], real[PATH_MAX];
  // Its folders are private, as drive C:'s default one beside it.
  std::snprintf(link, sizeof link, "%s", p);
  for (char* slash = link; (slash = std::strchr(slash + 1, '/'));) {
    *slash = '\0';
    ::mkdir(link, 0700);
    *slash = '/';
  }
  ::mkdir(link, 0700);
  std::snprintf(windows, sizeof windows, "%s/drive_c/windows", p);
  std::snprintf(driveLink, sizeof driveLink, "%s/dosdevices/c:", p);
  if (!IsFolder(windows)) {
    std::fprintf(stderr,
                 "pressor-launcher: making the wine prefix %s (once; about 700 MB, this takes a "
                 "while)\n",
                 p);
    // The C: of an earlier run would receive the Windows tree: wine gives
    // the prefix's own drive_c back to a prefix without one.
    ::unlink(driveLink);
    pid_t pid = -1;
    // No prompts to download Mono or Gecko.
    const char* debug = std::getenv("WINEDEBUG");
    if (const int rc = SpawnProgram({wine, "wineboot", "--init"},
                                    {"WINEPREFIX=" + prefix, "WINEDLLOVERRIDES=mscoree,mshtml=",
                                     std::string("WINEDEBUG=") + (debug ? debug : "-all")},
                                    pid))
      Fail(rc, "Cannot start wineboot for the wine prefix \"%s\"", p);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!IsFolder(windows)) Fail(0, "wineboot did not make the wine prefix \"%s\"", p);
  }

  // C:\windows without a copy: wine cannot start on a C: without it.
  std::snprintf(link, sizeof link, "%s/windows", driveC.c_str());
  struct stat st {};
  if (::lstat(link, &st) != 0 && ::symlink(windows, link) != 0)
    Fail(errno, "Cannot link \"%s\" to \"%s\"", link, windows);

  // The prefix's C: becomes the drive folder, replaced in one step.
  if (!::realpath(driveC.c_str(), real)) Fail(errno, "Cannot find drive C: \"%s\"", driveC.c_str());
  std::snprintf(link, sizeof link, "%s/dosdevices", p);
  ::mkdir(link, 0700);
  std::snprintf(link, sizeof link, "%s.pressor-new", driveLink);
  ::unlink(link);
  if (::symlink(real, link) != 0 || ::rename(link, driveLink) != 0) {
    const int err = errno;
    ::unlink(link);
    Fail(err, "Cannot point \"%s\" at \"%s\"", driveLink, real);
  }
  return prefix;
}

}  // namespace pressor::win
