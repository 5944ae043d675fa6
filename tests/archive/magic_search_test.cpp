// The magic search against a byte-by-byte reference: a magic at every place
// relative to the 32-place turns and to the end of the run, near misses that
// pass the first and last byte test, and random bytes with both planted.
#include "archive/magic_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <pressor/archive/format.h>

namespace pressor {
namespace {

using Bytes = std::vector<uint8_t>;

size_t Reference(const Bytes& data, size_t from) {
  for (size_t at = from; at + kArchiveMagic.size() <= data.size(); ++at)
    if (std::memcmp(data.data() + at, kArchiveMagic.data(), kArchiveMagic.size()) == 0) return at;
  return data.size();
}

size_t Find(const Bytes& data, size_t from) {
  return FindMagic(data.data(), from, data.size(), kArchiveMagic);
}

void Put(Bytes& data, size_t at, const Bytes& what) {
  std::copy(what.begin(), what.end(), data.begin() + static_cast<ptrdiff_t>(at));
}

const Bytes kMagic(kArchiveMagic.begin(), kArchiveMagic.end());

TEST(FindMagic, EveryPlaceOfARun) {
  for (size_t length : {size_t{5}, size_t{36}, size_t{37}, size_t{68}, size_t{100}}) {
    for (size_t at = 0; at + kMagic.size() <= length; ++at) {
      SCOPED_TRACE("length " + std::to_string(length) + ", magic at " + std::to_string(at));
      Bytes data(length, 'K');
      Put(data, at, kMagic);
      EXPECT_EQ(Find(data, 0), at);
      EXPECT_EQ(Find(data, at), at);
      EXPECT_EQ(Find(data, at + 1), length);
    }
  }
}

// Only whole magics count: a place whose last bytes lie past the run, and
// places where the first and last bytes match and one between does not.
struct NearMiss {
  const char* what;
  Bytes bytes;
};

void PrintTo(const NearMiss& c, std::ostream* os) {
  *os << c.what;
}

class FindMagicNearMiss : public testing::TestWithParam<NearMiss> {};

TEST_P(FindMagicNearMiss, IsNoMagic) {
  for (size_t at = 0; at < 70; ++at) {
    Bytes data(at + 40, 0);
    Put(data, at, GetParam().bytes);
    data.resize(std::min(data.size(), at + GetParam().bytes.size()));
    EXPECT_EQ(Find(data, 0), data.size()) << "at " << at;
  }
}

Bytes Changed(size_t i) {
  Bytes b = kMagic;
  b[i] ^= 0x20;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindMagicNearMiss,
    testing::Values(NearMiss{"CutAtTheEnd", Bytes(kMagic.begin(), kMagic.end() - 1)},
                    NearMiss{"SecondByte", Changed(1)}, NearMiss{"ThirdByte", Changed(2)},
                    NearMiss{"FourthByte", Changed(3)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FindMagic, RandomBytesWithMagicsAndNearMissesPlanted) {
  std::mt19937 random(33);
  Bytes data(20000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  for (int i = 0; i < 300; ++i) {
    const size_t at = random() % (data.size() - 8);
    const size_t kind = random() % 4;
    Put(data, at, kind == 0 ? kMagic : Changed(1 + kind % 3));
  }
  std::vector<size_t> found, expected;
  for (size_t at = Find(data, 0); at < data.size(); at = Find(data, at + 1)) found.push_back(at);
  for (size_t at = Reference(data, 0); at < data.size(); at = Reference(data, at + 1))
    expected.push_back(at);
  EXPECT_EQ(found, expected);
  EXPECT_GT(expected.size(), 40u);
}

}  // namespace
}  // namespace pressor
