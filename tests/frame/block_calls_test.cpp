// The block calls of the coding frame change nothing a caller can see: every
// decoder and encoder run here goes once as it ships and once on the byte
// calls alone (CodingFrame::UseByteCallsOnly), and the two runs must agree on
// the output, the order of stream reads, block writes and progress calls, the
// sums, the count, the failure and the source position.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/format.h>
#include <pressor/archive/types.h>
#include <pressor/frame/coding_errors.h>
#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/rle.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

// A source that delivers at most a few bytes per read (by a repeating
// pattern of piece sizes, 0 meaning as many as asked), so chunks end at
// every kind of place; and a destination. Both log their calls into one
// event list shared with the progress handler.
class LoggingSource final : public Stream {
 public:
  LoggingSource(const Bytes& data, std::vector<size_t> pieces, std::vector<std::string>& log)
      : data_(data), pieces_(std::move(pieces)), log_(log) {}
  size_t Read(void* buffer, size_t n) override {
    size_t piece = pieces_.empty() ? 0 : pieces_[reads_++ % pieces_.size()];
    if (piece != 0) n = std::min(n, piece);
    n = std::min(n, data_.size() - position_);
    std::copy_n(data_.begin() + static_cast<long>(position_), n, static_cast<uint8_t*>(buffer));
    position_ += n;
    log_.push_back("read " + std::to_string(n));
    return n;
  }
  void Write(const void*, size_t) override {}
  int64_t Position() const override { return static_cast<int64_t>(position_); }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void Seek(int64_t) override {}

 private:
  const Bytes& data_;
  std::vector<size_t> pieces_;
  std::vector<std::string>& log_;
  size_t reads_ = 0;
  size_t position_ = 0;
};

class LoggingDest final : public Stream {
 public:
  explicit LoggingDest(std::vector<std::string>& log) : log_(log) {}
  size_t Read(void*, size_t) override { return 0; }
  void Write(const void* buffer, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    written.insert(written.end(), p, p + n);
    log_.push_back("write " + std::to_string(n));
  }
  int64_t Position() const override { return static_cast<int64_t>(written.size()); }
  int64_t Size() const override { return static_cast<int64_t>(written.size()); }
  void Seek(int64_t) override {}
  Bytes written;

 private:
  std::vector<std::string>& log_;
};

struct RunSetup {
  uint8_t method;
  const Bytes* coded;
  int32_t sourceSize;  // may cut the coded data short
  int32_t destSize;    // handed to the decoder
  int32_t limit;       // the frame's output limit
  TDestsizeRule rule;
  int cancelAt;  // progress call (from 1) that cancels; 0 for none
  int32_t key;
  std::vector<size_t> pieces;
};

struct Observed {
  std::vector<std::string> log;
  Bytes written;
  std::string outcome;
  uint32_t sourceSum = 0, outputSum = 0;
  int32_t count = 0;
  int64_t sourcePosition = 0;
};

// The progress callback of a run: logs each call and cancels at the
// cancelAt-th (from 1; 0 for none).
auto LoggingProgress(std::vector<std::string>& log, int cancelAt) {
  return [&log, cancelAt, calls = 0](int32_t& p) mutable {
    log.push_back("progress " + std::to_string(p));
    if (++calls == cancelAt) p = -1;
  };
}

// What a run has left when it is over, for the comparison.
void TakeResults(Observed& o, LoggingDest& dest, const CodingFrame& frame,
                 const LoggingSource& source) {
  o.written = std::move(dest.written);
  o.sourceSum = frame.SourceSum();
  o.outputSum = frame.OutputSum();
  o.count = frame.OutputCount();
  o.sourcePosition = source.Position();
}

// Runs a decoder as CodeStream does (dsPrefix's OutputComplete ends the run
// well, the final block is written after a good run only).
Observed Run(const RunSetup& s, bool byteCallsOnly) {
  Observed o;
  LoggingSource source(*s.coded, s.pieces, o.log);
  LoggingDest dest(o.log);
  CodingFrame frame(dest, source, s.sourceSize, pmExpand, s.key, s.key != 0,
                    LoggingProgress(o.log, s.cancelAt), s.limit, s.rule);
  if (byteCallsOnly) frame.UseByteCallsOnly();
  try {
    try {
      switch (s.method) {
        case kMethodRle:
          RleDecode(frame);
          break;
        case kMethodLzh:
          LzhDecode(frame, s.destSize);
          break;
        default:
          Lh5Decode(frame, s.destSize);
          break;
      }
    } catch (const CodingFrame::OutputComplete&) {
      o.outcome = "complete ";
    }
    o.outcome += "ok";
    frame.Finish();
  } catch (const EBadChecksum&) {
    o.outcome = "EBadChecksum";
  } catch (const ELZHBadDecodeTable&) {
    o.outcome = "ELZHBadDecodeTable";
  }
  TakeResults(o, dest, frame, source);
  return o;
}

void ExpectSame(const Observed& blocks, const Observed& bytes) {
  EXPECT_EQ(blocks.outcome, bytes.outcome);
  EXPECT_EQ(blocks.log, bytes.log);
  EXPECT_TRUE(blocks.written == bytes.written);
  EXPECT_EQ(blocks.sourceSum, bytes.sourceSum);
  EXPECT_EQ(blocks.outputSum, bytes.outputSum);
  EXPECT_EQ(blocks.count, bytes.count);
  EXPECT_EQ(blocks.sourcePosition, bytes.sourcePosition);
}

void ExpectSameRuns(const RunSetup& s, const std::string& what) {
  SCOPED_TRACE(what + " source " + std::to_string(s.sourceSize) + " dest " +
               std::to_string(s.destSize) + " limit " + std::to_string(s.limit) + " rule " +
               std::to_string(s.rule) + " cancel " + std::to_string(s.cancelAt) + " key " +
               std::to_string(s.key) + " pieces " + std::to_string(s.pieces.size()));
  ExpectSame(Run(s, false), Run(s, true));
}

// An encoder run as CodeStream makes it, the output limit at the source size
// unless the setup gives one.
struct EncodeSetup {
  uint8_t method;
  const Bytes* plain;
  int32_t sourceSize;  // may cut the data short
  int32_t limit;       // -1: the source size
  int cancelAt;        // progress call (from 1) that cancels; 0 for none
  int32_t key;         // masks the output
  std::vector<size_t> pieces;
};

Observed ObserveEncoder(const EncodeSetup& s, bool byteCallsOnly) {
  Observed o;
  LoggingSource source(*s.plain, s.pieces, o.log);
  LoggingDest dest(o.log);
  CodingFrame frame(dest, source, s.sourceSize, pmCompress, s.key, false,
                    LoggingProgress(o.log, s.cancelAt), s.limit);
  if (byteCallsOnly) frame.UseByteCallsOnly();
  try {
    RunEncoder(s.method, frame);
    o.outcome = "ok";
    frame.Finish();
  } catch (const EUnableToCompress&) {
    o.outcome = "EUnableToCompress";
  }
  TakeResults(o, dest, frame, source);
  return o;
}

void ExpectSameEncoderRuns(const EncodeSetup& s, const std::string& what) {
  SCOPED_TRACE(what + " source " + std::to_string(s.sourceSize) + " limit " +
               std::to_string(s.limit) + " cancel " + std::to_string(s.cancelAt) + " key " +
               std::to_string(s.key) + " pieces " + std::to_string(s.pieces.size()));
  ExpectSame(ObserveEncoder(s, false), ObserveEncoder(s, true));
}

// The cases every kind of run goes through: chunks that end at every kind
// of place, and a cancel at each progress call, with whole and ragged chunks.
template <typename Setup>
void RaggedAndCancelled(const Setup& base, int progressCalls,
                        void (*expectSame)(const Setup&, const std::string&)) {
  for (const std::vector<size_t>& pieces :
       {std::vector<size_t>{1}, {7, 8, 9}, {8191}, {5000, 3, 9000}, {13, 1, 2, 8192}}) {
    Setup s = base;
    s.pieces = pieces;
    expectSame(s, "ragged");
  }
  for (int cancel = 1; cancel <= progressCalls; ++cancel) {
    Setup s = base;
    s.cancelAt = cancel;
    expectSame(s, "cancel");
    s.pieces = {8, 4000};
    expectSame(s, "cancel ragged");
  }
}

// Plain data with every kind of match: text, runs (distance 1), short
// distances, far distances that wrap the window, incompressible stretches.
Bytes Sample() {
  Bytes data = SampleText(30000, 7);
  data = Cat(data, Repeat('x', 3000));
  Bytes shortPeriod;
  for (int i = 0; i < 4000; ++i)
    shortPeriod.push_back(static_cast<uint8_t>("abcdefg"[i % (2 + i / 700)]));
  data = Cat(data, shortPeriod);
  data = Cat(data, RandomBytes(12000, 3));
  data = Cat(data, SampleText(20000, 9));
  return data;
}

struct MethodCase {
  uint8_t method;
  const char* name;
};

class BlockCalls : public ::testing::TestWithParam<MethodCase> {};

// Whole runs, short sources, limits around each block boundary, both rules,
// cancels at each progress call, ragged chunks, keyed input.
TEST_P(BlockCalls, SameAsByteCalls) {
  const uint8_t method = GetParam().method;
  const Bytes plain = Sample();
  const auto size = static_cast<int32_t>(plain.size());
  const Bytes coded = Encode(method, plain).data;
  const auto codedSize = static_cast<int32_t>(coded.size());
  const int32_t destSize = method == kMethodRle ? -1 : size;

  RunSetup base{method, &coded, codedSize, destSize, size, dsExact, 0, 0, {}};
  ExpectSameRuns(base, "whole");

  RaggedAndCancelled(base, codedSize / 8192 + 2, ExpectSameRuns);

  // Sources cut at and around every chunk boundary, and in between.
  std::vector<int32_t> cuts;
  for (int32_t cut = 0; cut <= codedSize; cut += 997) cuts.push_back(cut);
  for (int32_t b = 0; b <= codedSize + 8192; b += 8192)
    for (int32_t d = -16; d <= 16; ++d) cuts.push_back(std::clamp(b + d, 0, codedSize));
  for (int32_t cut : cuts) {
    RunSetup s = base;
    s.sourceSize = cut;
    ExpectSameRuns(s, "cut");
  }

  // Output limits at and around every block boundary, and the last bytes.
  std::vector<int32_t> limits;
  for (int32_t b = 0; b <= size + 8192; b += 8192)
    for (int32_t d = -9; d <= 9; ++d) limits.push_back(b + d);
  for (int32_t d = 0; d <= 300; d += d < 40 ? 1 : 7) limits.push_back(size - d);
  for (int32_t limit : limits) {
    if (limit < 0) continue;
    for (TDestsizeRule rule : {dsExact, dsPrefix}) {
      RunSetup s = base;
      s.limit = limit;
      s.rule = rule;
      ExpectSameRuns(s, "limit");
      if (method != kMethodRle) {
        s.destSize = limit;
        ExpectSameRuns(s, "limit and size");
      }
    }
  }

  // Keyed input: the same run on the masked stream.
  RunSetup keyed = base;
  const Bytes masked = Encode(method, plain, 0x5A3C9617).data;
  keyed.coded = &masked;
  keyed.key = 0x5A3C9617;
  ExpectSameRuns(keyed, "keyed");
}

// The encoders: whole runs, ragged chunks, sources cut at and around every
// 8192 bytes (where the chunks and the LH5 window's fills end), output
// limits around every block and the coded size, cancels, a key.
TEST_P(BlockCalls, EncoderSameAsByteCalls) {
  const uint8_t method = GetParam().method;
  const Bytes plain = Sample();
  const auto size = static_cast<int32_t>(plain.size());
  const EncodeSetup base{method, &plain, size, -1, 0, 0, {}};
  ExpectSameEncoderRuns(base, "whole");

  RaggedAndCancelled(base, size / 8192 + 2, ExpectSameEncoderRuns);

  std::vector<int32_t> cuts;
  for (int32_t cut = 0; cut <= size; cut += 4999) cuts.push_back(cut);
  for (int32_t b = 8192; b <= size; b += 8192)
    for (int32_t d : {-257, -256, -255, -16, -1, 0, 1, 16}) cuts.push_back(b + d);
  for (int32_t cut : cuts) {
    EncodeSetup s = base;
    s.sourceSize = cut;
    ExpectSameEncoderRuns(s, "cut");
    s.pieces = {8, 4000};
    ExpectSameEncoderRuns(s, "cut ragged");
  }

  const auto codedSize = static_cast<int32_t>(EncodeUnbounded(method, plain).size());
  std::vector<int32_t> limits;
  for (int32_t b = 0; b <= codedSize + 8192; b += 8192)
    for (int32_t d = -3; d <= 3; ++d) limits.push_back(b + d);
  for (int32_t d = -3; d <= 3; ++d) limits.push_back(codedSize + d);
  for (int32_t limit : limits) {
    if (limit < 0) continue;
    EncodeSetup s = base;
    s.limit = limit;
    ExpectSameEncoderRuns(s, "limit");
  }

  EncodeSetup keyed = base;
  keyed.key = 0x5A3C9617;
  ExpectSameEncoderRuns(keyed, "keyed");
}

// Damaged streams: the failure (bad table, bits past the end, a stream that
// runs past the entry) and all that came before it are the same.
TEST_P(BlockCalls, SameOnDamagedStreams) {
  const uint8_t method = GetParam().method;
  const Bytes plain = Sample();
  const auto size = static_cast<int32_t>(plain.size());
  const Bytes coded = Encode(method, plain).data;
  for (size_t at = 0; at < coded.size(); at += 1 + at / 3) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes damaged = coded;
      damaged[at] ^= flip;
      RunSetup s{method,
                 &damaged,
                 static_cast<int32_t>(damaged.size()),
                 method == kMethodRle ? -1 : size,
                 size,
                 dsExact,
                 0,
                 0,
                 {}};
      ExpectSameRuns(s, "damaged at " + std::to_string(at));
    }
  }
}

// RLE runs whose copies end just before, at, and one or two bytes past the
// end of an output block: the block path must leave to the byte calls
// exactly the runs that do not fit, also under limits that move the end.
TEST(BlockCallsRle, RunsAroundBlockEnds) {
  Bytes plain;
  for (int j = 1; j <= 24; ++j) {
    // The run's first byte goes 100 bytes before the block end, so its copies
    // meet a room of 99; 99 + d copies end d bytes past the end.
    const size_t runStart = 8192 * static_cast<size_t>(j) - 100;
    while (plain.size() < runStart) plain.push_back(static_cast<uint8_t>("ab"[plain.size() % 2]));
    const int d = j % 4 - 1;
    plain.insert(plain.end(), static_cast<size_t>(100 + d), 'z');
  }
  const auto size = static_cast<int32_t>(plain.size());
  const Bytes coded = Encode(kMethodRle, plain).data;
  RunSetup base{kMethodRle, &coded, static_cast<int32_t>(coded.size()), -1, size, dsExact, 0,
                0,          {}};
  ExpectSameRuns(base, "whole");
  for (int32_t limit : {8192 * 3 - 1, 8192 * 3, 8192 * 3 + 1, 8192 * 3 + 2, size - 1}) {
    for (TDestsizeRule rule : {dsExact, dsPrefix}) {
      RunSetup s = base;
      s.limit = limit;
      s.rule = rule;
      ExpectSameRuns(s, "limit");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, BlockCalls,
                         ::testing::Values(MethodCase{kMethodRle, "RLE"},
                                           MethodCase{kMethodLzh, "LZH"},
                                           MethodCase{kMethodLh5, "LH5"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pressor::test
