/*
 * Builds the launcher's clean-up list once, on the first call, and answers membership questions by
 * scanning that same list, so the two functions cannot disagree about a name.
 */
#include "archive/installer_files.h"

#include <algorithm>

namespace pressor {

const std::vector<std::string>& TempFileNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {"zdata1.dsk", "qor_u16.ex_", "qor_u32.ex_", "qorlst.dat"};
    for (int i = 0; i <= 12; ++i) list.push_back("qor" + std::to_string(i) + ".bmp");
    for (const char* name : {"qor.mid", "qor.wav", "qor.avi", "qor.txt", "qor.reg", "setup.inf",
                             kSetup16Name, kSetup32Name, "qor_uxx.ex_"})
      list.push_back(name);
    return list;
  }();
  return names;
}

bool InTempFileList(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const std::vector<std::string>& names = TempFileNames();
  return std::any_of(names.begin(), names.end(), [&](const std::string& listed) {
    // Only name is lowered, so a listed name must be all lower case to match. The sizes are
    // compared first because equal reads as many characters of name as listed has.
    return listed.size() == name.size() &&
           std::equal(listed.begin(), listed.end(), name.begin(),
                      [&](char a, char b) { return a == lower(b); });
  });
}

}  // namespace pressor
