// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG): what
// host file names and the terminal are written in. Asked once, through a
// locale object of its own, so that the process's C locale (and with it
// the case rules of <cctype>) stays as it is.
#pragma once

#include <string>

namespace pressor {

// The iconv name of the locale's character set, "UTF-8" for any spelling
// of it. The C and POSIX locales (ANSI_X3.4-1968, which would refuse every
// name beyond ASCII) and a locale that cannot be loaded give "UTF-8", so
// that names are taken as UTF-8 there, as most systems write them.
const std::string& LocaleCharset();

// True when LocaleCharset() is UTF-8: host names need no conversion.
bool LocaleIsUtf8();

}  // namespace pressor
