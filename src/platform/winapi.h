// The Windows KERNEL services the launcher calls, on a POSIX host.
//
// The system test: "KERNEL" exports "GetVersionEx" (a system that runs 32-bit
// programs) unless PRESSOR_WINVER=3.1 asks for a 16-bit Windows.
//
// WinExec starts a program named by a DOS path, through the drive mapping of
// dos_files.h, directly (posix_spawn, never a shell): a native executable or a
// "#!" script runs as it is, after its run bits are set; a Windows program
// ("MZ") runs through wine (wine.h: in pressor's own prefix, whose C: is
// drive C:'s folder) when wine can run it; otherwise StartProblem says why.
// Results are the Windows ones: an instance handle of 32 or more, or an
// error number below 32.
// GetModuleUsage reaps the started process: 0 once it has ended.
//
// Each WindowsServices object keeps its own table of started programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pressor::win {

using HMODULE = uint16_t;
using HINSTANCE = uint16_t;
using FARPROC = uintptr_t;  // 0: no such export

inline constexpr uint16_t SW_SHOW = 5;

// WinExec error numbers.
inline constexpr uint16_t kErrorOutOfMemory = 0;
inline constexpr uint16_t kErrorFileNotFound = 2;
inline constexpr uint16_t kErrorPathNotFound = 3;
inline constexpr uint16_t kErrorAccessDenied = 5;
inline constexpr uint16_t kErrorNotExecutable = 11;

// Splits a command line at blanks: the program, then its arguments.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

class WindowsServices {
 public:
  enum class Version { kWindows31, kWin32 };
  // PRESSOR_WINVER=3.1 gives kWindows31, anything else kWin32.
  static Version VersionFromEnvironment();

  explicit WindowsServices(Version version = VersionFromEnvironment()) : version_(version) {}
  // Started programs that still run are left running.
  ~WindowsServices() = default;
  WindowsServices(const WindowsServices&) = delete;
  WindowsServices& operator=(const WindowsServices&) = delete;

  // Modules "KERNEL" and "USER" (any case); 0 for others.
  HMODULE GetModuleHandle(std::string_view moduleName) const;
  // Nonzero when the module exports the name (compared exactly).
  FARPROC GetProcAddress(HMODULE module, std::string_view procName) const;

  // Starts the program of the command line; show mode is accepted and unused.
  uint16_t WinExec(std::string_view commandLine, uint16_t showMode);
  // Why the last WinExec could not start a Windows program through wine
  // (wine missing, its 32-bit loader missing, its prefix not made), for
  // people; empty when it started or failed as any program can.
  const std::string& StartProblem() const { return startProblem_; }
  // 1 while the program started as instance runs, 0 once it has ended (or
  // for an unknown instance).
  int GetModuleUsage(HINSTANCE instance);

  // Passes a close signal that came to the launcher on to the program when
  // the program cannot have had it too: SIGTERM (kill, timeout, a shutdown)
  // goes to one process, while SIGINT and SIGHUP come from the terminal to
  // its whole foreground group, the program included.
  void PassCloseSignal(HINSTANCE instance, int signal) const;

  // The exit status of a program that GetModuleUsage saw end (128 + the
  // signal's number when a signal ended it); none while it runs or when
  // the instance is unknown.
  std::optional<int> ExitStatusOf(HINSTANCE instance) const;

  // The host process of an instance, or -1.
  pid_t ProcessOf(HINSTANCE instance) const;

 private:
  Version version_;
  std::map<HINSTANCE, pid_t> running_;
  std::map<HINSTANCE, int> exitStatus_;
  HINSTANCE nextInstance_ = 32;
  std::string startProblem_;
};

// The time of day in the local zone.
struct TimeOfDay {
  int Hours = 0, Minutes = 0, Seconds = 0, Hundredths = 0;
};
TimeOfDay GetTimeOfDay();

}  // namespace pressor::win
