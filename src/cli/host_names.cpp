// Host names in the locale's character set; see host_names.h.
#include "cli/host_names.h"

#include <cstdio>
#include <utility>

#include <pressor/platform/exception.h>
#include "cli/name_display.h"
#include "platform/codepage.h"
#include "platform/locale_charset.h"

namespace pressor::cli {

namespace {

// The parameter is unsigned because a negative char would widen to an int and print as \xFFFFFFE9
// instead of \xE9.
std::string HexByte(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  return buf;
}

}  // namespace

std::string LocaleCharsetPhrase() {
  return LocaleCharset() + " (the locale's character set)";
}

std::optional<std::string> InvalidHostTextReason(const std::string& host) {
  const std::optional<size_t> bad = FirstInvalidByte(host, LocaleCharset());
  if (!bad) return std::nullopt;
  // The message gives the value of the first bad byte, not its position in the name.
  return "is not valid " + LocaleCharsetPhrase() + " at byte " +
         HexByte(static_cast<unsigned char>(host[*bad]));
}

std::optional<std::string> StoredNameOfHost(const std::string& host, const std::string& codepage,
                                            std::string* reason) {
  // Outside UTF-8 the bytes go from the locale's character set to the code page in a single call,
  // with no UTF-8 text made in between here.
  std::optional<std::string> stored = LocaleIsUtf8() ? Utf8ToCodepage(host, codepage)
                                                     : ConvertText(host, LocaleCharset(), codepage);
  // *reason is written only on failure; after a success it keeps whatever the caller had in it.
  if (stored) return stored;
  // Told apart only once the conversion failed, so that a good name costs
  // one conversion.
  if (auto invalid = InvalidHostTextReason(host))
    *reason = "the name " + *invalid;
  else
    *reason = "the name has a character that " + codepage + " cannot hold";
  return std::nullopt;
}

std::optional<std::string> HostNameOfText(const std::string& utf8) {
  if (LocaleIsUtf8()) return utf8;
  return ConvertText(utf8, "UTF-8", LocaleCharset());
}

std::string HostNameForFile(const std::string& utf8) {
  std::optional<std::string> host = HostNameOfText(utf8);
  if (!host)
    throw Exception("the name has a character that " + LocaleCharsetPhrase() + " cannot hold");
  return std::move(*host);
}

// Alternates between runs of valid text, which pass through EscapeControls, and single bad bytes,
// which are written in hex. In a UTF-8 locale the bytes 61 E9 62 come out as a\xE9b: "a" is a
// valid run, E9 is escaped alone, and the search starts afresh at "b".
std::string ShownHostName(const std::string& host) {
  const std::string& charset = LocaleCharset();
  std::string out;
  std::string_view rest = host;
  while (!rest.empty()) {
    const std::optional<size_t> bad = FirstInvalidByte(rest, charset);
    // Without a bad byte the run is all that is left, and the loop ends after adding it.
    const size_t good = bad.value_or(rest.size());
    out += EscapeControls(std::string(rest.substr(0, good)));
    if (!bad) break;
    out += HexByte(static_cast<unsigned char>(rest[good]));
    // Drops the run and the bad byte after it, so every round takes at least one byte and the loop
    // must end.
    rest.remove_prefix(good + 1);
  }
  return out;
}

}  // namespace pressor::cli
