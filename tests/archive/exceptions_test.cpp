// The archive's exceptions: the texts they carry, with what a name holds
// shown so that it can be read.
#include <pressor/archive/exceptions.h>

#include <gtest/gtest.h>

#include <string>

namespace pressor::test {
namespace {

TEST(UnsafePathMessage, ShowsControlCharactersEscaped) {
  EXPECT_EQ(EUnsafePath(std::string("a\0b\x1F\x7F\xE9", 6), "why").Message(),
            "Unsafe name \"a\\x00b\\x1F\\x7F\xE9\" in archive: why");
}

}  // namespace
}  // namespace pressor::test
