/*
 * Converts text between character sets through iconv and finds the first byte that is not valid in
 * a given set. Conversions of pure ASCII between listed code pages return a copy at once; the rest
 * open a Converter for that one call. Its Run stops at the first character it cannot convert and
 * reports the offset, which callers turn into a replacement character, an empty optional or the
 * answer itself. UTF-8 validity is checked by hand instead.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>

#include <pressor/platform/exception.h>

namespace pressor {

namespace {

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) {
    handle_ = iconv_open(to.c_str(), from.c_str());
    if (handle_ == reinterpret_cast<iconv_t>(-1))
      throw Exception("Unknown code page \"" + (to == "UTF-8" ? from : to) + "\"");
  }
  // Runs only for a handle that opened: when the constructor throws, no destructor follows, so
  // iconv_close never gets the failed value.
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of in; false when a character cannot be converted (then
  // *bad points at it).
  bool Run(std::string_view in, std::string& out, size_t* bad) {
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[256];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
      // Appended before the error check, so that on failure out still holds everything converted
      // ahead of the bad character; CodepageToCharset builds on that.
      out.append(buffer, static_cast<size_t>(dst - buffer));
      // E2BIG only means the buffer is full: src and srcLeft have moved on, and the loop
      // continues. 600 bytes that convert one to one come out as 256, 256 and 88.
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        *bad = in.size() - srcLeft;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string CodepageToUtf8(std::string_view bytes, const std::string& codepage) {
  return CodepageToCharset(bytes, codepage, "UTF-8");
}

namespace {

// Code pages whose bytes 0x01-0x7F are ASCII: a name of those bytes alone
// is its own UTF-8, with no converter to open (which for a name of a few
// bytes costs many times the conversion).
bool AsciiBelow128(const std::string& codepage) {
  static constexpr std::string_view kPages[] = {"cp437",  "cp850",    "cp852",  "cp866",
                                                "cp1250", "cp1251",   "cp1252", "utf-8",
                                                "utf8",   "us-ascii", "ascii",  "ansi_x3.4-1968"};
  // The longest listed name has 14 characters, so a longer one cannot match.
  if (codepage.size() > 14) return false;
  std::string lower = codepage;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view page : kPages)
    if (lower == page) return true;
  return false;
}

bool PlainAscii(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A zero byte also sends the text to iconv. Empty text counts as plain.
    if (byte == 0 || byte > 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string CodepageToCharset(std::string_view bytes, const std::string& codepage,
                              const std::string& charset) {
  if (charset == "UTF-8" && PlainAscii(bytes) && AsciiBelow128(codepage)) return std::string(bytes);
  Converter converter(charset, codepage);
  const std::string replacement = charset == "UTF-8" ? "\xEF\xBF\xBD" : "?";
  std::string result;
  for (;;) {
    std::string part;
    size_t bad = 0;
    // Each round restarts just after the bad byte. If the second of three bytes fails, part holds
    // the first, bad is 1, and two bytes are dropped before the next round.
    if (converter.Run(bytes, part, &bad)) return result + part;
    result += part;
    result += replacement;
    bytes.remove_prefix(bad + 1);  // the code pages are single bytes
  }
}

std::optional<std::string> ConvertText(std::string_view text, const std::string& from,
                                       const std::string& to) {
  if (PlainAscii(text) && AsciiBelow128(from) && AsciiBelow128(to)) return std::string(text);
  Converter converter(to, from);
  std::string out;
  size_t bad = 0;
  if (!converter.Run(text, out, &bad)) return std::nullopt;
  return out;
}

std::optional<size_t> FirstInvalidByte(std::string_view text, const std::string& charset) {
  if (charset == "UTF-8") {
    // Checked here, not by iconv, which takes some sequences outside
    // Unicode's range.
    size_t i = 0;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      size_t length = 0;
      // Narrowed below for some lead bytes to refuse overlong forms and values above U+10FFFF: E0
      // 80 and F4 90 both fail at the second byte.
      unsigned char low = 0x80, high = 0xBF;  // the second byte's range
      if (c < 0x80) {
        ++i;
        continue;
      } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
      } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
      } else {
        return i;
      }
      if (i + length > text.size()) return i;
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
      }
      i += length;
    }
    return std::nullopt;
  }
  Converter converter("UTF-8", charset);
  std::string out;
  size_t bad = 0;
  // The converted text is discarded; only the offset where Run stopped matters.
  if (converter.Run(text, out, &bad)) return std::nullopt;
  return bad;
}

std::optional<std::string> Utf8ToCodepage(std::string_view utf8, const std::string& codepage) {
  if (PlainAscii(utf8) && AsciiBelow128(codepage)) return std::string(utf8);
  Converter converter(codepage, "UTF-8");
  std::string out;
  size_t bad = 0;
  if (!converter.Run(utf8, out, &bad)) return std::nullopt;
  return out;
}

}  // namespace pressor
