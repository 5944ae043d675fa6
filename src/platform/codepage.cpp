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
      out.append(buffer, static_cast<size_t>(dst - buffer));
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
  Converter converter("UTF-8", codepage);
  std::string result;
  for (;;) {
    std::string part;
    size_t bad = 0;
    if (converter.Run(bytes, part, &bad)) return result + part;
    result += part;
    result += "\xEF\xBF\xBD";
    bytes.remove_prefix(bad + 1);
  }
}

std::optional<std::string> Utf8ToCodepage(std::string_view utf8, const std::string& codepage) {
  Converter converter(codepage, "UTF-8");
  std::string out;
  size_t bad = 0;
  if (!converter.Run(utf8, out, &bad)) return std::nullopt;
  return out;
}

}  // namespace pressor
