// The frame's bit reader at the edges the decoders' streams meet rarely: the
// last bit of the input and the bits past it (zero bits that may be looked
// at but not consumed), an input cut short by a cancelled refill, and word
// refills from the look-ahead at the very end of a chunk, which must hand
// back exactly the state of the byte calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pressor/frame/coding_errors.h>
#include <pressor/platform/stream.h>
#include "frame/bit_reader.h"
#include "frame/coding_frame.h"
#include "support/coding.h"
#include "support/faulty_stream.h"

namespace pressor::test {
namespace {

struct ReadSetup {
  Bytes data;
  size_t piece = 0;  // a read delivers at most this many bytes (0: as many as asked)
  int cancelAt = 0;  // progress call (from 1) that cancels; 0 for none
  std::vector<int> widths;
};

struct State {
  std::string outcome;
  std::vector<uint32_t> values;  // what each step saw before consuming
  uint64_t bits = 0;
  int count = 0;
  uint32_t sourceSum = 0;
  int64_t sourcePosition = 0;
  bool operator==(const State&) const = default;
};

// How a run fetches: as the LH5 decoder does (after each step, byte by byte
// until 16 bits or more are in view), the same with word refills whenever
// the look-ahead holds a word (one to three refills at a time, the state
// handed back as the LH5 decoder hands it back), or as the LZH decoder does
// (before each step of at most 8 bits, one byte when 8 or fewer are valid).
enum class Fetching { kBytes, kWords, kBeforeStep };

// Takes the widths in turn, then checks that no bit past the end of the
// input was consumed.
State ReadBits(const ReadSetup& s, Fetching fetching) {
  MemoryStream base(s.data);
  FaultyStream source(base, {.readChunk = s.piece});
  MemoryStream dest;
  int calls = 0;
  CodingFrame frame(dest, source, static_cast<int32_t>(s.data.size()), pmExpand, 0, false,
                    [&](int32_t& p) {
                      if (++calls == s.cancelAt) p = -1;
                    });
  BitReader reader(frame);
  auto fill = [&] {
    if (fetching != Fetching::kBeforeStep)
      while (reader.Count() < 16) reader.FetchByte();
  };
  State st;
  const size_t n = s.widths.size();
  size_t i = 0;
  try {
    fill();
    for (unsigned visit = 0; i < n; ++visit) {
      if (fetching == Fetching::kWords && frame.SourceAheadCount() >= WordRefill::kLoadBytes) {
        const uint8_t* const start = frame.SourceAhead();
        const uint8_t* in = start;
        const uint8_t* const last = start + (frame.SourceAheadCount() - WordRefill::kLoadBytes);
        uint64_t bits = reader.Bits();
        int count = reader.Count();
        for (unsigned r = 0; r <= visit % 3 && i < n && in <= last; ++r) {
          RefillWord(in, bits, count);
          do {
            const int w = s.widths[i++];
            st.values.push_back(w == 0 ? 0 : static_cast<uint32_t>(bits >> (64 - w)));
            bits <<= w;
            count -= w;
          } while (i < n && count - s.widths[i] >= 16);
        }
        reader.EndWords(start, in, bits, count, std::max((count - 16) >> 3, 0));
        fill();
        continue;
      }
      if (fetching == Fetching::kBeforeStep && reader.Count() <= 8) reader.FetchByte();
      st.values.push_back(s.widths[i] == 0 ? 0 : reader.Peek(s.widths[i]));
      reader.Consume(s.widths[i++]);
      fill();
    }
    reader.CheckWithinSource();
    st.outcome = "ok";
  } catch (const EBadChecksum&) {
    st.outcome = "overrun after " + std::to_string(i) + " steps";
  }
  st.bits = reader.Bits();
  st.count = reader.Count();
  st.sourceSum = frame.SourceSum();
  st.sourcePosition = source.Position();
  return st;
}

// Widths 0..most in a varied order, summing to total.
std::vector<int> WidthsFor(int total, int most = 16) {
  static constexpr int kCycle[] = {1, 3, 16, 7, 8, 0, 13, 2, 16, 5, 11, 9, 4, 16, 6, 10};
  std::vector<int> widths;
  for (size_t k = 0; total > 0; ++k) {
    const int w = std::min({kCycle[k % std::size(kCycle)], most, total});
    widths.push_back(w);
    total -= w;
  }
  return widths;
}

// The bits the widths take from data, zero past its end.
std::vector<uint32_t> ExpectedValues(const Bytes& data, const std::vector<int>& widths) {
  std::vector<uint32_t> values;
  size_t at = 0;
  for (int w : widths) {
    uint32_t v = 0;
    for (int b = 0; b < w; ++b, ++at) {
      const unsigned bit = at / 8 < data.size() ? (data[at / 8] >> (7 - at % 8)) & 1 : 0;
      v = v << 1 | bit;
    }
    values.push_back(v);
  }
  return values;
}

// Every input size here is all input, or cut by a cancel: bits up to its
// last one may be consumed, one more fails; the word refills change nothing.
TEST(BitReader, LastBitOfTheInputAndPastIt) {
  struct Case {
    const char* name;
    size_t size;
    int cancelAt;
    size_t inputBytes;  // what the frame hands out before its input ends
  };
  const Case cases[] = {
      {"empty", 0, 0, 0},         {"one byte", 1, 0, 1},
      {"two bytes", 2, 0, 2},     {"seventeen bytes", 17, 0, 17},
      {"300 bytes", 300, 0, 300}, {"cancelled at the second chunk", 10000, 2, 8192},
  };
  for (const Case& c : cases) {
    const Bytes data = RandomBytes(c.size, 11);
    const int last = static_cast<int>(8 * c.inputBytes);
    for (size_t piece : {0, 1, 7, 8, 9}) {
      // A cancel counts chunks; ragged pieces would move it.
      if (c.cancelAt != 0 && piece != 0) continue;
      for (int extra : {-9, -1, 0, 1, 7, 8, 9, 30}) {
        const int total = last + extra;
        if (total < 0) continue;
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", " +
                     std::to_string(total) + " bits");
        const Bytes input(data.begin(), data.begin() + static_cast<long>(c.inputBytes));
        const ReadSetup s{data, piece, c.cancelAt, WidthsFor(total)};
        const State bytes = ReadBits(s, Fetching::kBytes);
        EXPECT_EQ(bytes.outcome == "ok", total <= last) << bytes.outcome;
        if (bytes.outcome == "ok") {
          EXPECT_EQ(bytes.values, ExpectedValues(input, s.widths));
        }
        EXPECT_EQ(ReadBits(s, Fetching::kWords), bytes);

        // Fetched before a step, the byte that met the end may be all that
        // is left to consume from.
        const ReadSetup small{data, piece, c.cancelAt, WidthsFor(total, 8)};
        const State before = ReadBits(small, Fetching::kBeforeStep);
        EXPECT_EQ(before.outcome == "ok", total <= last) << before.outcome;
        if (before.outcome == "ok") {
          EXPECT_EQ(before.values, ExpectedValues(input, small.widths));
        }
      }
    }
  }
}

// Word refills from chunks that end at every offset from a word load: the
// look-ahead holds exactly one word, or one byte short of it, or a few
// words; the state handed back is that of the byte calls at each step.
TEST(BitReader, WordRefillsAtChunkEnds) {
  const Bytes data = RandomBytes(2000, 5);
  for (size_t piece : {8, 9, 10, 15, 16, 17, 23, 64, 0}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const ReadSetup s{data, piece, 0, WidthsFor(8 * 2000 - 40)};
    const State bytes = ReadBits(s, Fetching::kBytes);
    EXPECT_EQ(bytes.outcome, "ok");
    EXPECT_EQ(bytes.values, ExpectedValues(data, s.widths));
    EXPECT_EQ(ReadBits(s, Fetching::kWords), bytes);
  }
}

}  // namespace
}  // namespace pressor::test
