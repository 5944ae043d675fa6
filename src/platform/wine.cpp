/*
 * Sorts a program file by its headers, decides whether wine can run it, and readies the folder
 * tree that wine will run it in. The kind that ReadWindowsProgram finds feeds WineCannotRun, which
 * asks FindOnPath for dosbox and WineRuns32Bit for the loader and turns the first obstacle into a
 * message. These steps report trouble through their results, as a default kind, an empty string or
 * false, while PrepareWinePrefix throws EInOutError. Nothing is cached in memory between calls:
 * the prefix and its links on disk are the state, so each call looks at them afresh.
 */
#include "platform/wine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <pressor/platform/exception.h>
#include "platform/dos_files.h"
#include "platform/process.h"

namespace pressor::win {

namespace {

// Little-endian, built from the highest byte down: 4C 01 gives 0x01, then 0x01 << 8 | 0x4C =
// 0x14C. At most 4 bytes fit the result.
uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads up to size bytes at offset; the number read.
size_t ReadAt(const std::string& path, uint8_t* buffer, size_t size, off_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::pread(fd, buffer, size, offset);
  ::close(fd);
  // A failed read and an end of file both come back as 0, so callers tell success by comparing the
  // count with what they need.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The canonical absolute path, or "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string result(real);
  std::free(real);
  return result;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// EInOutError with the text, then the system's text for err (none when 0).
[[noreturn]] void Fail(int err, const std::string& text) {
  throw EInOutError(err ? SystemErrorText(text, err) : text);
}

}  // namespace

WindowsProgram ReadWindowsProgram(const std::string& hostPath) {
  uint8_t dos[64] = {};
  // A file shorter than 64 bytes, unreadable or without MZ gets the default result: kDos with
  // machine 0.
  if (ReadAt(hostPath, dos, sizeof dos, 0) < sizeof dos || dos[0] != 'M' || dos[1] != 'Z')
    return {};
  const uint32_t at = Le(dos + 0x3C, 4);
  uint8_t header[26] = {};
  // An offset below 64 would point back into the MZ header, so it counts as no new header: n stays
  // 0 and the kind stays kDos. The 26 bytes are the PE signature (4), the file header (20) and the
  // optional header's magic (2); NE, LE and LX need just the first two.
  const size_t n = at < sizeof dos ? 0 : ReadAt(hostPath, header, sizeof header, at);
  WindowsProgram program;
  if (n >= 2 && header[0] == 'N' && header[1] == 'E') {
    program.kind = WindowsProgramKind::kWin16;
  } else if (n >= 2 && header[0] == 'L' && (header[1] == 'E' || header[1] == 'X')) {
    program.kind = WindowsProgramKind::kOther;
  } else if (n == sizeof header && std::memcmp(header, "PE\0\0", 4) == 0) {
    program.machine = static_cast<uint16_t>(Le(header + 4, 2));
    const uint32_t magic = Le(header + 24, 2);
    // Machine and magic must agree: 0x14C with 0x10B is kWin32, but 0x14C with 0x20B is kOther.
    program.kind = program.machine == 0x14C && magic == 0x10B    ? WindowsProgramKind::kWin32
                   : program.machine == 0x8664 && magic == 0x20B ? WindowsProgramKind::kWin64
                                                                 : WindowsProgramKind::kOther;
  }
  return program;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty entry means the current folder, so "/a::/b" is searched as /a, then ".", then /b.
    if (dir.empty()) dir.assign(1, '.');  // not = ".": GCC 12 warns falsely (-Wrestrict)
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    // Folders usually carry the execute bit too, so access alone would accept a folder of that
    // name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

bool WineRuns32Bit(const std::string& wine) {
  // Links are resolved first because the libraries are looked for relative to the real file:
  // /opt/w/bin/wine leads to /opt/w/bin/../lib/wine.
  const std::string file = RealPath(wine);
  if (file.empty()) return false;
  uint8_t elf[5] = {};
  const bool isElf = ReadAt(file, elf, sizeof elf, 0) == sizeof elf && elf[0] == 0x7F &&
                     elf[1] == 'E' && elf[2] == 'L' && elf[3] == 'F';
  // Byte 4 of an ELF file is its class, 1 for 32-bit and 2 for 64-bit. A wine that is a script has
  // no class, so only the loader beside it can answer for it.
  if (isElf && elf[4] == 1) return true;
  const std::string bin = file.substr(0, file.rfind('/'));  // realpath's answer is absolute
  if (::access((bin + "/../lib/wine/wine").c_str(), X_OK) == 0) return true;
  return isElf && elf[4] == 2 && IsFolder(bin + "/../lib/wine/i386-windows");
}

std::string WineCannotRun(const std::string& dosPath, const WindowsProgram& program,
                          const std::string& wine) {
  // Indexed by the kind's number, so the order must follow WindowsProgramKind.
  static constexpr const char* kKinds[] = {
      "a DOS program", "a 16-bit Windows program (NE)", "a 32-bit Windows program (PE32, i386)",
      "a 64-bit Windows program (PE32+, x86-64)", "a Windows program for another processor"};
  const WindowsProgramKind kind = program.kind;
  const char* missing = nullptr;
  // The first obstacle wins, and a missing wine comes first because the later tests presume one. A
  // kWin64 program with a wine passes them all.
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
  // LE and LX files leave machine at 0 and get no suffix; a PE file with 0xAA64 gets " (machine
  // 0xAA64)".
  if (kind == WindowsProgramKind::kOther && program.machine)
    std::snprintf(machine, sizeof machine, " (machine 0x%04X)", program.machine);
  return dosPath + " is " + kKinds[static_cast<int>(kind)] + machine + missing +
         "; it was not started";
}

std::string PrepareWinePrefix(const std::string& wine, const std::string& driveC) {
  const std::string data = dos::PressorDataFolder();
  if (data.empty()) Fail(0, "No home folder for the wine prefix (set HOME)");
  const std::string prefix = data + "/wine";
  // Its folders are private, as drive C:'s default one beside it; a folder
  // that cannot be made shows in the steps below.
  for (size_t slash = prefix.find('/', 1); slash != std::string::npos;
       slash = prefix.find('/', slash + 1))
    ::mkdir(prefix.substr(0, slash).c_str(), 0700);
  ::mkdir(prefix.c_str(), 0700);
  const std::string windows = prefix + "/drive_c/windows";
  const std::string driveLink = prefix + "/dosdevices/c:";
  // The Windows tree is the sign of a finished prefix, so an attempt that stopped before making it
  // is repeated on the next call.
  if (!IsFolder(windows)) {
    std::fprintf(stderr,
                 "pressor-launcher: making the wine prefix %s (once; about 700 MB, this takes a "
                 "while)\n",
                 prefix.c_str());
    // The C: of an earlier run would receive the Windows tree: wine gives
    // the prefix's own drive_c back to a prefix without one.
    ::unlink(driveLink.c_str());
    pid_t pid = -1;
    // No prompts to download Mono or Gecko.
    const char* debug = std::getenv("WINEDEBUG");
    // The user's own WINEDEBUG is kept; without one, "-all" silences wine's debug output.
    if (const int rc = SpawnProgram({wine, "wineboot", "--init"},
                                    {"WINEPREFIX=" + prefix, "WINEDLLOVERRIDES=mscoree,mshtml=",
                                     std::string("WINEDEBUG=") + (debug ? debug : "-all")},
                                    pid))
      Fail(rc, "Cannot start wineboot for the wine prefix " + Quoted(prefix));
    int status = 0;
    // A signal can interrupt the wait, which is then resumed. Success is judged by the folder
    // below, not by the exit status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!IsFolder(windows)) Fail(0, "wineboot did not make the wine prefix " + Quoted(prefix));
  }

  // C:\windows without a copy: wine cannot start on a C: without it.
  const std::string driveWindows = driveC + "/windows";
  struct stat st {};
  // lstat looks at the name itself, so a link counts as present even when its target is gone, and
  // whatever stands there is left alone.
  if (::lstat(driveWindows.c_str(), &st) != 0 && ::symlink(windows.c_str(), driveWindows.c_str()))
    Fail(errno, "Cannot link " + Quoted(driveWindows) + " to " + Quoted(windows));

  // The prefix's C: becomes the drive folder, replaced in one step.
  const std::string real = RealPath(driveC);
  // The link needs an absolute target: a relative one would be resolved from dosdevices, not from
  // the current folder.
  if (real.empty()) Fail(errno, "Cannot find drive C: " + Quoted(driveC));
  ::mkdir((prefix + "/dosdevices").c_str(), 0700);
  const std::string fresh = driveLink + ".pressor-new";
  ::unlink(fresh.c_str());
  // The new link is made under a neighbouring name and renamed over the old one, so c: is never
  // absent in between. A leftover from an interrupted run was removed above, since symlink refuses
  // an existing name.
  if (::symlink(real.c_str(), fresh.c_str()) != 0 ||
      ::rename(fresh.c_str(), driveLink.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int err = errno;
    ::unlink(fresh.c_str());
    Fail(err, "Cannot point " + Quoted(driveLink) + " at " + Quoted(real));
  }
  return prefix;
}

}  // namespace pressor::win
