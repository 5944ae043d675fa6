// Sizes as users type them on the command line ("10k", "3M", "1g"), for
// the options that take a number of bytes (--max-size, --max-total, the
// sizes of create). A text that is no size is a usage error naming it.
#pragma once

#include <cstdint>
#include <string>

namespace pressor::cli {

// "10k", "3M", "1g" or plain digits as bytes (k, M, G are powers of 1024);
// UsageError naming the text otherwise.
int64_t ParseByteCount(const std::string& text);

}  // namespace pressor::cli
