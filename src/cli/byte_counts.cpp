// The parse of a byte count: digits and one optional suffix, bounded so
// that the shifted value cannot overflow.
#include "cli/byte_counts.h"

#include "cli/exit_codes.h"

namespace pressor::cli {

int64_t ParseByteCount(const std::string& text) {
  // Digits, then at most one of k, M, G (powers of 1024), any case.
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  int shift = 0;
  if (digits + 1 == text.size()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        shift = -1;
    }
  } else if (digits != text.size()) {
    shift = -1;
  }
  const char* expected = "expected a number of bytes, optionally with k, M or G";
  if (digits == 0 || shift < 0 || digits > 15)
    throw UsageError(expected + std::string(", not \"") + text + "\"");
  const int64_t value = std::stoll(text.substr(0, digits));
  if (value > (int64_t{1} << 50) >> shift) throw UsageError("\"" + text + "\" is too large");
  return value << shift;
}

}  // namespace pressor::cli
