// The locale's character set from nl_langinfo_l(CODESET) of the locale the
// environment names, read once per process.
#include "platform/locale_charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>

namespace pressor {

namespace {

std::string AskLocale() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "UTF-8";
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  std::string folded;
  for (const unsigned char c : codeset)
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(c));
  if (codeset.empty() || folded == "utf8" || folded == "ansix3.41968" || folded == "ascii" ||
      folded == "usascii")
    return "UTF-8";
  return codeset;
}

}  // namespace

const std::string& LocaleCharset() {
  // The environment does not change the locale while the process runs.
  static const std::string charset = AskLocale();
  return charset;
}

bool LocaleIsUtf8() {
  return LocaleCharset() == "UTF-8";
}

}  // namespace pressor
