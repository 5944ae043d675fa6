// DOS paths to host paths: drive letters to host folders, both separators,
// and the case-insensitive lookup of existing names that the DOS file system
// gives. Each call resolves its path from scratch; nothing is cached, so a
// name created a moment ago is found by the next call.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include <pressor/platform/exception.h>
#include "platform/dos_files.h"

namespace pressor::dos {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// DOS compares names ignoring the case of A-Z only; every other byte exactly.
bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDirectory() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

// The user's data folder, as the XDG base directory rules give it: a relative
// XDG_DATA_HOME is ignored.
std::string DataHome() {
  std::string xdg = Getenv("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = HomeDirectory();
  if (home.empty()) return {};
  return home + "/.local/share";
}

// mkdir -p with mode 0700 for every folder it creates: the data folder holds
// the user's private files.
void MakePrivateFolders(const std::string& path) {
  for (size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      ::chmod(prefix.c_str(), 0700);  // exactly 0700 whatever the umask
      continue;
    }
    if (errno == EEXIST) continue;
    throw EInOutError(
        SystemErrorText("Cannot create the folder of drive C: \"" + prefix + "\"", errno));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EInOutError("Cannot create the folder of drive C: \"" + path + "\": Not a directory");
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name under which `wanted` exists in the host folder `dir`, or nothing.
// An exact match wins; otherwise the first case-insensitive match in byte
// order, so that the choice among several does not depend on the folder's
// order of entries.
std::optional<std::string> FindExistingName(const std::string& dir, const std::string& wanted) {
  struct stat st {};
  if (::lstat(JoinHost(dir, wanted).c_str(), &st) == 0) return wanted;
  if (errno != ENOENT) return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.empty() ? "." : dir.c_str()),
                                             ::closedir);
  if (!folder) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(folder.get())) {
    std::string_view name(entry->d_name);
    if (SameDosName(name, wanted) && (!best || name < *best)) best = std::string(name);
  }
  return best;
}

}  // namespace

int DriveOf(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':') return 0;
  const char c = AsciiLower(dosPath[0]);
  if (c < 'a' || c > 'z') return 0;
  return c - 'a' + 1;
}

std::optional<std::string> DriveRoot(int drive) {
  if (drive < 1 || drive > 26) return std::nullopt;
  const char letter = static_cast<char>('A' + drive - 1);
  const std::string variable = std::string("PRESSOR_DRIVE_") + letter;
  std::string root = Getenv(variable.c_str());
  // Drive C: holds C:\temp, which the launcher makes: a folder named for it
  // that does not exist yet is made as the default one is.
  if (!root.empty() && letter == 'C') MakePrivateFolders(root);
  if (!root.empty()) return root;
  if (letter != 'C') return std::nullopt;
  const std::string data = PressorDataFolder();
  if (data.empty()) return std::nullopt;
  root = data + "/drive_c";
  MakePrivateFolders(root);
  return root;
}

std::string PressorDataFolder() {
  const std::string dataHome = DataHome();
  return dataHome.empty() ? dataHome : dataHome + "/pressor";
}

std::string HostPath(std::string_view dosPath) {
  if (dosPath.find('\0') != std::string_view::npos)
    throw EInOutError("Invalid path: it holds a NUL byte");
  const int drive = DriveOf(dosPath);
  std::string base;
  if (drive != 0) {
    std::optional<std::string> root = DriveRoot(drive);
    if (!root) {
      const char letter = static_cast<char>('A' + drive - 1);
      throw EInOutError(std::string("Drive ") + letter + ": has no mapping (set PRESSOR_DRIVE_" +
                        letter + ")");
    }
    base = *root;
    dosPath.remove_prefix(2);
  } else if (!dosPath.empty() && IsSeparator(dosPath.front())) {
    base = "/";
  }

  // Components as found on the host; on a drive ".." climbs lexically and
  // stops at the drive's root, elsewhere it is left to the host.
  std::vector<std::string> parts;
  auto joined = [&] {
    std::string dir = base;
    for (const auto& p : parts) dir = JoinHost(dir, p);
    return dir;
  };
  bool parentExists = true;  // false once a name is missing: nothing below it exists
  size_t start = 0;
  while (start <= dosPath.size()) {
    size_t end = start;
    while (end < dosPath.size() && !IsSeparator(dosPath[end])) ++end;
    std::string name(dosPath.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == ".." && drive != 0) {
      if (!parts.empty()) parts.pop_back();
      parentExists = true;
      continue;
    }
    if (name != ".." && parentExists) {
      if (auto existing = FindExistingName(joined(), name))
        name = std::move(*existing);
      else
        parentExists = false;
    }
    parts.push_back(std::move(name));
  }

  std::string host = joined();
  if (host.empty()) host.assign(1, '.');  // not = ".": GCC 12 warns falsely (-Wrestrict)
  return host;
}

}  // namespace pressor::dos
