/*
 * Encodes six inputs, from empty to 100000 bytes, with both the reference LH5 encoder and the
 * project's own, requires identical bytes, and decodes the result back.
 */
#include <gtest/gtest.h>
#include "archive/format.h"
#include "support/coding.h"
#include "support/lh5_reference_encoder.h"
namespace pressor::test {
TEST(Lh5Smoke, Basic) {
  std::vector<Bytes> inputs = {
      {}, {0x41}, Repeat('a', 257), SampleText(100000), RandomBytes(30000, 3), Repeat(0, 70000)};
  for (auto& in : inputs) {
    Bytes ref = ReferenceLh5Encode(in);
    Bytes got = EncodeUnbounded(kMethodLh5, in);
    EXPECT_EQ(ref, got) << in.size();
    if (!in.empty()) {
      auto dec = Decode(kMethodLh5, got, (int32_t)in.size());
      EXPECT_EQ(dec.data, in) << in.size();
    }
    printf("%zu -> %zu\n", in.size(), got.size());
    // Only inputs under 300 bytes, here the first three, are dumped as hex.
    if (in.size() < 300) printf("%s\n", ToHex(got).c_str());
  }
}
}  // namespace pressor::test
