// An entry comes out at exactly its ExpandedSize or fails: for each built-in
// method, a valid stream asked for its own size, for less and for more, under
// the entry rule (dsExact) and the raw-stream rule (dsPrefix); then the
// rules of ExpandStream for sizes that no decoder sees.
#include <gtest/gtest.h>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "support/coding.h"

namespace pressor::test {
namespace {

// A sample whose coded forms end in a match (a run of 'z'), so that a size
// one short makes every method's last item run past it.
Bytes Sample() {
  Bytes data = SampleText(5000, 3);
  data.insert(data.end(), 200, 'z');
  return data;
}

Bytes Prefix(const Bytes& data, size_t n) {
  return Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(n));
}

// What a run gives: its bytes, or "fails".
struct Outcome {
  bool failed = false;
  Bytes data;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  if (o.failed)
    *os << "fails";
  else
    *os << o.data.size() << " bytes";
}

Outcome Fails() {
  return {true, {}};
}
Outcome Gives(Bytes data) {
  return {false, std::move(data)};
}

Outcome DecodeOutcome(uint8_t method, const Bytes& coded, int32_t size, TDestsizeRule rule) {
  try {
    return Gives(Decode(method, coded, size, 0, false, rule).data);
  } catch (const EBadChecksum&) {
    return Fails();
  }
}

struct SizeCase {
  const char* name;
  int32_t delta;  // asked for the plain size plus this
  TDestsizeRule rule;
  // The outcome for RLE, and for LZH and LH5 (whose streams say nothing of
  // their end, so they read on past it when asked for more).
  bool rleFails, lzFails;
  size_t rleBytes, lzBytes;  // plain bytes given when they do not fail, -1 for all
};

constexpr size_t kAll = static_cast<size_t>(-1);

void PrintTo(const SizeCase& k, std::ostream* os) {
  *os << k.name;
}

class DestsizeRule : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DestsizeRule, HoldsForEveryMethod) {
  const SizeCase& k = GetParam();
  const Bytes plain = Sample();
  const auto size = static_cast<int32_t>(plain.size()) + k.delta;
  for (const uint8_t method : {kMethodRle, kMethodLzh, kMethodLh5}) {
    const bool rle = method == kMethodRle;
    const bool fails = rle ? k.rleFails : k.lzFails;
    const size_t bytes = rle ? k.rleBytes : k.lzBytes;
    const Outcome expected =
        fails ? Fails() : Gives(Prefix(plain, bytes == kAll ? plain.size() : bytes));
    EXPECT_EQ(DecodeOutcome(method, EncodeUnbounded(method, plain), size, k.rule), expected)
        << "method " << int{method};
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DestsizeRule,
    ::testing::Values(SizeCase{"ExactSize", 0, dsExact, false, false, kAll, kAll},
                      // The last match (or run) would pass the size.
                      SizeCase{"OneShort", -1, dsExact, true, true, 0, 0},
                      SizeCase{"Half", -2600, dsExact, true, true, 0, 0},
                      // RLE ends short; LZH and LH5 need bits past the end of their data.
                      SizeCase{"OneMore", 1, dsExact, true, true, 0, 0},
                      SizeCase{"PrefixOfItsOwnSize", 0, dsPrefix, false, false, kAll, kAll},
                      SizeCase{"PrefixCutInTheLastMatch", -1, dsPrefix, false, false, 5199, 5199},
                      SizeCase{"PrefixOfHalf", -2600, dsPrefix, false, false, 2600, 2600},
                      // A prefix may end early with RLE, which stops at the end of its
                      // input; LZH and LH5 would need bits past the end.
                      SizeCase{"PrefixLongerThanTheStream", 1, dsPrefix, false, true, kAll, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Destsize, NegativeSetsNoBound) {
  const Bytes plain = Sample();
  EXPECT_EQ(Decode(kMethodRle, EncodeUnbounded(kMethodRle, plain), -1).data, plain);
  for (const uint8_t method : {kMethodLzh, kMethodLh5})
    EXPECT_TRUE(Decode(method, EncodeUnbounded(method, plain), -1).data.empty()) << int{method};
}

// ExpandStream's own rules, before and around the decoders.
TEST(ExpandStreamSizes, NegativeSizesAreAnInvalidHeader) {
  TPressor c;
  for (const auto& [sourceSize, destSize] : {std::pair{-1, 5}, std::pair{5, -1}}) {
    for (const uint8_t method : {kMethodStored, kMethodRle, kMethodLzh, kMethodLh5}) {
      MemoryStream source(Bytes(5, 'a')), dest;
      EXPECT_THROW(c.ExpandStream(dest, source, sourceSize, destSize, 5 * 'a', method, "LH5", 0),
                   EInvalidHeader)
          << int{method};
      EXPECT_TRUE(dest.Data().empty());
    }
  }
}

TEST(ExpandStreamSizes, StoredSizesMustAgree) {
  TPressor c;
  for (const int32_t destSize : {4, 6}) {
    MemoryStream source(Bytes(5, 'a')), dest;
    EXPECT_THROW(c.ExpandStream(dest, source, 5, destSize, 0, kMethodStored, "NON", 0),
                 EBadChecksum)
        << destSize;
    EXPECT_TRUE(dest.Data().empty()) << "nothing is copied";
  }
}

TEST(ExpandStreamSizes, CustomHandlerMustWriteTheEntrySize) {
  for (const size_t written : {size_t{2}, size_t{3}, size_t{4}}) {
    TPressor c;
    c.OnExpand = [&](Stream& dest, Stream&, int32_t, int32_t, const std::string&,
                     int32_t& checksum) {
      dest.Write(Bytes(written, 'c').data(), written);
      checksum = static_cast<int32_t>(written * 'c');
    };
    MemoryStream source, dest;
    const uint32_t sum = static_cast<uint32_t>(written * 'c');
    if (written == 3)
      EXPECT_NO_THROW(c.ExpandStream(dest, source, 0, 3, sum, kMethodCustom, "CUS", 0));
    else
      EXPECT_THROW(c.ExpandStream(dest, source, 0, 3, sum, kMethodCustom, "CUS", 0), EBadChecksum)
          << written;
  }
}

// A wrong key makes noise of a locked entry's data; noise that ends early or
// runs past the entry's size is reported as the wrong key it most likely is.
TEST(ExpandStreamSizes, SizeFailuresOfLockedEntriesAreInvalidKey) {
  const Bytes plain = Sample();
  TPressor c;
  c.Key = 1234;
  const Bytes coded = Encode(kMethodLzh, plain, 1234).data;
  uint32_t sum = 0;
  for (uint8_t b : plain) sum += b;
  const auto size = static_cast<int32_t>(plain.size());
  for (const int32_t destSize : {size - 1, size + 1}) {
    MemoryStream source(coded);
    NullStream dest;
    EXPECT_THROW(c.ExpandStream(dest, source, static_cast<int32_t>(coded.size()), destSize, sum,
                                kMethodLzh, "LZH", kLockMasked),
                 EInvalidKey)
        << destSize;
  }
}

}  // namespace
}  // namespace pressor::test
