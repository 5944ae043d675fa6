#include "platform/winapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pressor/platform/exception.h>
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/wine.h"

namespace pressor::win {

namespace {

constexpr HMODULE kKernel = 1;
constexpr HMODULE kUser = 2;

// The exports a caller may look for; the list only has to answer the
// launcher's question truthfully.
constexpr std::array<std::string_view, 6> kKernelExports = {
    "GetModuleHandle", "GetModuleUsage", "GetProcAddress", "GetVersion", "WinExec", "GetVersionEx"};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The error number for a program path that cannot be looked at.
uint16_t ErrorForMissing(const std::string& hostPath, int err) {
  if (err == EACCES || err == EPERM) return kErrorAccessDenied;
  if (err == ENOMEM) return kErrorOutOfMemory;
  if (err == ENOTDIR) return kErrorPathNotFound;
  const size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  return kErrorFileNotFound;
}

uint16_t ErrorForSpawn(int err) {
  switch (err) {
    case ENOMEM:
    case EAGAIN:
      return kErrorOutOfMemory;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    default:
      return kErrorNotExecutable;
  }
}

// Whether the process has the file open or mapped. True when /proc cannot
// tell, so that nobody waits for an answer that will not come.
bool HoldsFile(pid_t pid, const std::string& file) {
  const std::string proc = "/proc/" + std::to_string(pid);
  DIR* fds = ::opendir((proc + "/fd").c_str());
  if (!fds) return true;
  bool found = false;
  while (dirent* entry = ::readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = proc + "/fd/" + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && file.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  if (found) return true;
  FILE* maps = std::fopen((proc + "/maps").c_str(), "r");
  if (!maps) return false;
  char line[PATH_MAX + 128];
  while (!found && std::fgets(line, sizeof line, maps)) {
    const char* path = std::strchr(line, '/');
    found = path && file.compare(0, std::string::npos, path, std::strcspn(path, "\n")) == 0;
  }
  std::fclose(maps);
  return found;
}

bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid == pid;
}

// An interpreted program (a script, or a Windows program under wine) opens
// its file only after the interpreter has started. Like the Windows loader,
// return only once the program holds its file, so that deleting the file
// right afterwards cannot take it away from the program.
void AwaitLoad(pid_t pid, const std::string& program) {
  char resolved[PATH_MAX];
  if (!::realpath(program.c_str(), resolved)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!HoldsFile(pid, resolved) && !HasEnded(pid) && std::chrono::steady_clock::now() < deadline)
    ::usleep(2000);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    const size_t start = i;
    while (i < commandLine.size() && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
    if (i > start) words.emplace_back(commandLine.substr(start, i - start));
  }
  return words;
}

WindowsServices::Version WindowsServices::VersionFromEnvironment() {
  const char* winver = std::getenv("PRESSOR_WINVER");
  return winver && std::strcmp(winver, "3.1") == 0 ? Version::kWindows31 : Version::kWin32;
}

HMODULE WindowsServices::GetModuleHandle(std::string_view moduleName) const {
  if (EqualsIgnoreCase(moduleName, "KERNEL")) return kKernel;
  if (EqualsIgnoreCase(moduleName, "USER")) return kUser;
  return 0;
}

FARPROC WindowsServices::GetProcAddress(HMODULE module, std::string_view procName) const {
  if (module != kKernel) return 0;
  for (size_t i = 0; i < kKernelExports.size(); ++i) {
    if (kKernelExports[i] != procName) continue;
    if (procName == "GetVersionEx" && version_ == Version::kWindows31) return 0;
    return 0x10000 + i;  // an opaque, nonzero entry point
  }
  return 0;
}

uint16_t WindowsServices::WinExec(std::string_view commandLine, uint16_t) {
  startProblem_.clear();
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return kErrorFileNotFound;

  std::string program;
  try {
    program = dos::HostPath(words[0]);
  } catch (const EInOutError&) {
    return kErrorPathNotFound;  // the drive has no mapping
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }

  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return ErrorForMissing(program, errno);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  if (!S_ISREG(st.st_mode)) return kErrorNotExecutable;

  unsigned char magic[4] = {};
  {
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorForMissing(program, errno);
    const ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    if (n < 2) return kErrorNotExecutable;
  }

  std::vector<std::string> argv;
  std::vector<std::string> setEnv;
  bool interpreted = true;
  if (magic[0] == 'M' && magic[1] == 'Z') {
    // What cannot run is refused here, with the reason: wine would print
    // its own complaint and might even end with status 0.
    const std::string wine = FindOnPath("wine");
    startProblem_ = WineCannotRun(words[0], ReadWindowsProgram(program), wine);
    if (!startProblem_.empty()) return kErrorNotExecutable;
    try {
      setEnv.push_back("WINEPREFIX=" + PrepareWinePrefix(wine, dos::DriveRoot(3).value_or(".")));
    } catch (const std::exception& e) {
      startProblem_ = words[0] + " was not started: " + e.what();
      return kErrorNotExecutable;
    }
    if (!std::getenv("WINEDEBUG")) setEnv.emplace_back("WINEDEBUG=-all");
    argv.push_back(wine);
  } else if ((magic[0] == '#' && magic[1] == '!') ||
             (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')) {
    interpreted = magic[0] == '#';
    // Files come out of an archive without run bits: give the run bit to
    // whoever may read the file.
    const mode_t wanted = st.st_mode | ((st.st_mode & 0444) >> 2);
    if (wanted != st.st_mode) ::chmod(program.c_str(), wanted & 07777);
  } else {
    return kErrorNotExecutable;
  }
  argv.push_back(program);
  argv.insert(argv.end(), words.begin() + 1, words.end());

  // The program gets the signals a program starts with, whatever the
  // launcher blocked or took over for itself.
  pid_t pid = -1;
  if (const int rc = SpawnProgram(argv, setEnv, pid)) return ErrorForSpawn(rc);
  // A native program is loaded once posix_spawn returns.
  if (interpreted) AwaitLoad(pid, program);

  // Instance handles count up from 32 and skip those still in use.
  HINSTANCE instance = nextInstance_;
  while (running_.count(instance)) instance = instance == 0xFFFF ? 32 : instance + 1;
  nextInstance_ = instance == 0xFFFF ? 32 : instance + 1;
  running_[instance] = pid;
  exitStatus_.erase(instance);
  return instance;
}

int WindowsServices::GetModuleUsage(HINSTANCE instance) {
  auto it = running_.find(instance);
  if (it == running_.end()) return 0;
  int status = 0;
  const pid_t rc = ::waitpid(it->second, &status, WNOHANG);
  if (rc == 0) return 1;
  if (rc < 0 && errno == EINTR) return 1;
  if (rc == it->second)
    exitStatus_[instance] = WIFEXITED(status)     ? WEXITSTATUS(status)
                            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                  : 1;
  running_.erase(it);  // ended and reaped, or no longer ours
  return 0;
}

std::optional<int> WindowsServices::ExitStatusOf(HINSTANCE instance) const {
  auto it = exitStatus_.find(instance);
  if (it == exitStatus_.end()) return std::nullopt;
  return it->second;
}

void WindowsServices::PassCloseSignal(HINSTANCE instance, int signal) const {
  const pid_t pid = ProcessOf(instance);
  if (pid > 0 && signal == SIGTERM) ::kill(pid, SIGTERM);
}

pid_t WindowsServices::ProcessOf(HINSTANCE instance) const {
  auto it = running_.find(instance);
  return it == running_.end() ? -1 : it->second;
}

TimeOfDay GetTimeOfDay() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                   static_cast<int>(now.tv_nsec / 10000000)};
}

}  // namespace pressor::win
