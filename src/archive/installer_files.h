// The fixed files of an installer's run in C:\temp: the setup programs the
// launcher starts and the list of names it deletes afterwards. The launcher
// and the installer builder (which warns about names it would leave behind)
// share them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pressor {

inline constexpr const char* kSetup16Name = "qor_s16.exe";
inline constexpr const char* kSetup32Name = "qor_s32.exe";

// The format of the line the launcher's --version prints. It doubles as
// the launcher's mark: a stripped stub still carries the string whole, and
// pressor sfx looks for it before it builds an installer around a file.
inline constexpr char kLauncherVersionFormat[] = "pressor-launcher %s\n";

// The names in C:\temp that the launcher deletes after the setup program, in
// order, without the folder.
const std::vector<std::string>& TempFileNames();

// True when the launcher's clean-up deletes a file of that name in C:\temp
// (names compare without regard to ASCII case, as DOS names do).
bool InTempFileList(std::string_view name);

}  // namespace pressor
