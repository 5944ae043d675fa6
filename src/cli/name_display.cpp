// Stored names decoded and escaped for the terminal; the code page option
// checked when it is parsed, so that a bad one is a usage error.
#include "cli/name_display.h"

#include <cstdio>

#include <pressor/platform/exception.h>
#include "platform/codepage.h"
#include "platform/locale_charset.h"

namespace pressor::cli {

CLI::Option* AddNameEncodingOption(CLI::App& command, std::string& encoding) {
  return command
      .add_option("--name-encoding", encoding, "Code page of stored names (default cp437)")
      ->capture_default_str()
      ->check(
          [](const std::string& value) {
            try {
              CodepageToUtf8("A", value);
            } catch (const Exception& error) {
              return error.Message();
            }
            return std::string();
          },
          "CODEPAGE");
}

std::string DisplayName(const std::string& stored, const std::string& encoding) {
  if (LocaleIsUtf8()) return EscapeControls(CodepageToUtf8(stored, encoding));
  return EscapeControls(CodepageToCharset(stored, encoding, LocaleCharset()));
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace pressor::cli
