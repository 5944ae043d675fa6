// Conversion between the 8-bit code pages of the stored texts (DOS cp437 for
// names, Windows cp1252 for the launcher's texts) and the host's character
// sets (UTF-8, or the locale's), through the C library's iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pressor {

// Bytes in codepage -> UTF-8. Throws Exception for an unknown code page.
// Bytes the code page leaves undefined become U+FFFD.
std::string CodepageToUtf8(std::string_view bytes, const std::string& codepage);
// UTF-8 -> codepage bytes; nothing when a character has no place in the
// code page or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCodepage(std::string_view utf8, const std::string& codepage);

// Bytes in codepage -> charset. Bytes the code page leaves undefined, and
// characters charset cannot hold, become U+FFFD in UTF-8 and "?" otherwise.
std::string CodepageToCharset(std::string_view bytes, const std::string& codepage,
                              const std::string& charset);
// text in from -> to; nothing when a character is not valid in from or has
// no place in to. Throws Exception for an unknown character set.
std::optional<std::string> ConvertText(std::string_view text, const std::string& from,
                                       const std::string& to);
// The offset of the first byte of text that does not begin a valid
// character of charset (a sequence cut short at the end included); nothing
// when all of text is valid.
std::optional<size_t> FirstInvalidByte(std::string_view text, const std::string& charset);

}  // namespace pressor
