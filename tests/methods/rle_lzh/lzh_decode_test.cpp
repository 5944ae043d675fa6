// LZH decoder: the window's unwritten slots, codes longer than 16 bits, and
// the edges of its input (no bytes asked for, a last match past the size, a
// stream cut short, noise, a cancel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"
#include "lzh_test_helpers.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/lzh_model.h"
#include "methods/rle_lzh/lzh_pos_code.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

using namespace lzh;

// A stream whose first item copies from the 60 window positions the encoder
// never writes first: the match farthest back (position 4095) reads slot
// 4036 onward, which starts as spaces as in every LZH decoder.
Bytes FirstItemMatch(int length, int position) {
  HuffModel model;
  InitHuffModel(model);
  std::vector<int> bits;
  std::vector<int> code;
  for (int k = model.HuffParent[kMatchSymbolBase + length + kTreeSize]; k != kRoot;
       k = model.HuffParent[k])
    code.insert(code.begin(), k & 1);
  bits = code;
  const int upper = position >> 6;
  for (int i = 0; i < PosCodeLen[upper]; ++i) bits.push_back((PosCode[upper] >> (7 - i)) & 1);
  for (int i = 5; i >= 0; --i) bits.push_back((position >> i) & 1);
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

TEST(Lzh, UnwrittenWindowSlotsStartAsSpaces) {
  struct Case {
    int length, position;
  } cases[] = {{60, 4095}, {3, 4095}, {60, 4066}, {60, 0}};
  for (const Case& c : cases) {
    const Coded plain =
        Decode(kMethodLzh, Cat(FirstItemMatch(c.length, c.position), Bytes(4, 0)), c.length);
    EXPECT_EQ(ToHex(plain.data), ToHex(Repeat(' ', static_cast<size_t>(c.length))))
        << c.length << " from " << c.position;
  }
}

// Builds a stream of literals the way any encoder of the scheme would: each
// code is the path from the root to the symbol's leaf, sent whole.
class LiteralStreamWriter {
 public:
  LiteralStreamWriter() { InitHuffModel(model_); }
  // Returns the length of the code sent.
  int Put(uint8_t literal) {
    std::vector<int> bits;
    for (int k = model_.HuffParent[literal + kTreeSize]; k != kRoot; k = model_.HuffParent[k])
      bits.push_back(k & 1);
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) PutBit(*it);
    UpdateHuffModel(model_, literal);
    plain.push_back(literal);
    return static_cast<int>(bits.size());
  }
  Bytes Finish() {
    while (pending_ != 0) PutBit(0);
    return coded_;
  }
  const HuffModel& Model() const { return model_; }
  Bytes plain;

 private:
  void PutBit(int bit) {
    byte_ = static_cast<uint8_t>(byte_ << 1 | bit);
    if (++pending_ == 8) {
      coded_.push_back(byte_);
      pending_ = 0;
    }
  }
  HuffModel model_;
  Bytes coded_;
  uint8_t byte_ = 0;
  int pending_ = 0;
};

TEST(LzhDecode, CodesLongerThan16BitsDecodeLikeAnyOther) {
  LiteralStreamWriter w;
  int weights[9] = {200};  // as in SkewedCountsGiveCodesLongerThan16Bits
  for (int k = 1, below2 = 305, below1 = 505; k < 9; ++k) {
    weights[k] = below2 + 1;
    below2 = below1;
    below1 += weights[k];
  }
  for (int step = 1; step < weights[8]; ++step)
    for (int k = 0; k < 9; ++k)
      if (step < weights[k]) w.Put(static_cast<uint8_t>(k));
  int longest = 0;
  for (int literal = 255; literal >= 9; --literal) {
    if (Depth(w.Model(), literal) > 16)
      longest = std::max(longest, w.Put(static_cast<uint8_t>(literal)));
    w.Put(static_cast<uint8_t>(literal % 9));
  }
  ASSERT_GT(longest, 16);
  const Bytes coded = w.Finish();
  EXPECT_TRUE(Decode(kMethodLzh, coded, static_cast<int32_t>(w.plain.size())).data == w.plain);
}

class CountingStream final : public Stream {
 public:
  explicit CountingStream(Bytes data) : data_(std::move(data)) {}
  size_t Read(void* buffer, size_t n) override {
    ++reads;
    n = std::min(n, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }
  void Write(const void*, size_t) override {}
  int64_t Position() const override { return static_cast<int64_t>(position_); }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Seek(int64_t) override {}
  int reads = 0;

 private:
  Bytes data_;
  size_t position_ = 0;
};

TEST(LzhDecode, ExpectedSizeZeroReadsNothing) {
  CountingStream source(FromHex("F6 C9 00 00"));
  MemoryStream dest;
  CodingFrame frame(dest, source, 4, pmExpand, 0, false, {});
  LzhDecode(frame, 0);
  frame.Finish();
  EXPECT_EQ(source.reads, 0);
  EXPECT_TRUE(dest.Data().empty());
}

TEST(LzhDecode, LastMatchMayNotRunPastTheExpectedSize) {
  // A literal, then a match of 9: ten bytes. Asked for 2, an entry fails; a
  // prefix of the stream is cut there.
  const Bytes coded = FromHex("F6 C9 00 00");
  EXPECT_EQ(Decode(kMethodLzh, coded, 10).data, Repeat(0x61, 10));
  EXPECT_THROW(Decode(kMethodLzh, coded, 2), EBadChecksum);
  EXPECT_EQ(Decode(kMethodLzh, coded, 2, 0, false, dsPrefix).data, Repeat(0x61, 2));
}

// Zero bits past the end of the stream are not data: a stream cut short
// fails, however many bytes are asked for, and so does one asked for more
// than it holds.
TEST(LzhDecode, MissingInputFailsTheRun) {
  const Bytes data = SampleText(3000, 5);
  const Bytes coded = EncodeUnbounded(kMethodLzh, data);
  const auto n = static_cast<int32_t>(data.size());
  EXPECT_EQ(Decode(kMethodLzh, coded, n).data, data);
  for (const size_t cut : {size_t{0}, size_t{1}, coded.size() / 2, coded.size() - 1}) {
    const Bytes shortStream = Slice(coded, 0, cut);
    EXPECT_THROW(Decode(kMethodLzh, shortStream, n), EBadChecksum) << cut;
    EXPECT_THROW(Decode(kMethodLzh, shortStream, n, 0, false, dsPrefix), EBadChecksum) << cut;
  }
  EXPECT_THROW(Decode(kMethodLzh, coded, n + 1), EBadChecksum);
  EXPECT_EQ(Decode(kMethodLzh, coded, n - 100, 0, false, dsPrefix).data, Slice(data, 0, 2900));
}

TEST(LzhDecode, NoiseDecodesToExactlyTheExpectedSizeOrFails) {
  int decoded = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const Bytes noise = RandomBytes(seed * 37, seed);
    const auto n = static_cast<int32_t>(seed * 101);
    try {
      EXPECT_EQ(Decode(kMethodLzh, noise, n).data.size(), static_cast<size_t>(n));
      ++decoded;
    } catch (const EBadChecksum&) {
      // ran past n or past the end of the noise
    }
  }
  EXPECT_LT(decoded, 40);
}

// Decodes with a progress handler that cancels the refills it is asked to.
Bytes DecodeCancelled(const Bytes& coded, int32_t n, std::function<bool(int)> cancelCall,
                      int* calls) {
  MemoryStream source(coded), dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(coded.size()), pmExpand, 0, false,
                    [&](int32_t& p) {
                      if (cancelCall(++*calls)) p = -1;
                    });
  LzhDecode(frame, n);
  frame.Finish();
  return dest.Data();
}

// A cancel ends the input where it happens: the bytes of the cancelled chunk
// that the frame still holds are not taken, no further chunk is read, and
// the run fails as soon as it needs a bit past the end.
TEST(LzhDecode, CancelEndsTheInputAndFailsTheRun) {
  const Bytes data = SampleText(200000, 6);
  const Bytes coded = EncodeUnbounded(kMethodLzh, data);
  ASSERT_GT(coded.size(), 2u * CodingFrame::kBufferSize);
  const auto n = static_cast<int32_t>(data.size());
  int calls = 0;
  EXPECT_EQ(DecodeCancelled(
                coded, n, [](int) { return false; }, &calls),
            data);
  for (const int cancelAt : {1, 2}) {
    calls = 0;
    EXPECT_THROW(DecodeCancelled(
                     coded, n, [&](int call) { return call == cancelAt; }, &calls),
                 EBadChecksum)
        << cancelAt;
    EXPECT_EQ(calls, cancelAt);
  }
}

}  // namespace
}  // namespace pressor::test
