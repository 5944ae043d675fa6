// Windows programs on this host, through wine: what a file's MZ header says
// it is, whether the wine found on PATH can run it (so that a program that
// cannot run is refused with a reason instead of starting wine for
// nothing), and the wine prefix it runs in.
//
// The prefix is pressor's own, ${XDG_DATA_HOME:-~/.local/share}/pressor/wine,
// made once by wineboot (about 700 MB, most of it its Windows tree); the
// user's own prefix is never touched. Before each run its drive C:
// (dosdevices/c:) is pointed at the launcher's drive C: folder, and that
// folder gets "windows", a link to the prefix's Windows tree, so that the
// program sees the launcher's C:\temp and installs under the launcher's C:.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pressor::win {

enum class WindowsProgramKind {
  kDos,    // MZ alone: a DOS program
  kWin16,  // NE: 16-bit Windows
  kWin32,  // PE32 for i386
  kWin64,  // PE32+ for x86-64
  kOther,  // PE for another processor, or LE / LX (VxD, OS/2)
};

struct WindowsProgram {
  WindowsProgramKind kind = WindowsProgramKind::kDos;
  uint16_t machine = 0;  // the PE header's machine field
};

// What the MZ header of the file says it is: the new header that its offset
// at 0x3C names (PE, NE, LE, LX), or a DOS program when there is none.
WindowsProgram ReadWindowsProgram(const std::string& hostPath);

// The full path of an executable named on PATH, or "".
std::string FindOnPath(const std::string& name);

// Whether the wine at that path has its 32-bit loader (which 32-bit and
// 16-bit programs need): the wine file is itself a 32-bit ELF program,
// Debian's lib/wine/wine lies beside its bin/, or a 64-bit wine carries the
// i386 Windows libraries of a WoW64 build.
bool WineRuns32Bit(const std::string& wine);

// Why the program at the DOS path, of that kind, cannot run here through
// the wine at that path ("" for no wine on PATH); "" when it can.
std::string WineCannotRun(const std::string& dosPath, const WindowsProgram& program,
                          const std::string& wine);

// Makes the prefix when it is missing (saying so on standard error: it
// takes a while), points its C: at driveC (a host folder) and links
// driveC/windows to its Windows tree when driveC has none. The prefix's
// path, for WINEPREFIX; EInOutError naming what failed.
std::string PrepareWinePrefix(const std::string& wine, const std::string& driveC);

}  // namespace pressor::win
