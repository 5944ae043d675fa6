// Conversion between the 8-bit code pages of the stored texts (DOS cp437 for
// names, Windows cp1252 for the launcher's texts) and the host's UTF-8,
// through the C library's iconv.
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

}  // namespace pressor
