// The attribute letters, one place per bit so that columns line up.
#include "cli/attribute_letters.h"

#include "platform/dos_files.h"

namespace pressor::cli {

std::string FormatAttributes(uint16_t a) {
  std::string s = "-----";
  if (a & dos::faReadOnly) s[0] = 'r';
  if (a & dos::faHidden) s[1] = 'h';
  if (a & dos::faSysFile) s[2] = 's';
  if (a & dos::faDirectory) s[3] = 'd';
  if (a & dos::faArchive) s[4] = 'a';
  return s;
}

}  // namespace pressor::cli
