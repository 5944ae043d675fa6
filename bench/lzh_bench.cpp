// LZH encode and decode speed on text, binary-like and random data, measured
// through the coding frame as archive entries are coded. Figures are MB/s of
// plain data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "archive/coding_frame.h"
#include "methods/rle_lzh/lzh.h"
#include "platform/stream.h"

namespace pressor {
namespace {

using Bytes = std::vector<uint8_t>;

// 1 MiB of plain data per sample.
constexpr size_t kDataSize = 1 << 20;

// Reads from a buffer it does not own; takes writes and drops them.
class SpanStream final : public Stream {
 public:
  // The default, no buffer, is for a stream used only as a sink. Such a stream must not be read,
  // as Read uses data_ without a null check.
  explicit SpanStream(const Bytes* data = nullptr) : data_(data) {}
  size_t Read(void* buffer, size_t n) override {
    // Cuts the request to what is left: at position 900 of 1000 bytes, a request for 256 returns
    // 100, and at the end it returns 0. The position must not lie beyond the end, or the unsigned
    // subtraction would wrap.
    n = std::min(n, data_->size() - position_);
    std::memcpy(buffer, data_->data() + position_, n);
    position_ += n;
    return n;
  }
  // Only the total is kept. Neither Position nor Size reflects writes, so the coded size has to be
  // read from written.
  void Write(const void*, size_t n) override { written += n; }
  int64_t Position() const override { return static_cast<int64_t>(position_); }
  int64_t Size() const override { return data_ ? static_cast<int64_t>(data_->size()) : 0; }
  void Seek(int64_t position) override { position_ = static_cast<size_t>(position); }
  size_t written = 0;

 private:
  // The caller's buffer must outlive the stream.
  const Bytes* data_;
  size_t position_ = 0;
};

Bytes TextData() {
  static const char* const kWords[] = {
      "the",   "archive", "setup", "program",   "install", "window", "file",     "of", "and",
      "to",    "expand",  "drive", "temporary", "data",    "method", "progress", "a",  "is",
      "Press", "Ok",      "bytes", "directory", "user",    "system", "version",  "in", "for"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < kDataSize) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    // The order of draws is part of the sample: another call to rng added here would change all
    // the text after it.
    out.push_back(rng() % 12 == 0 ? '\n' : rng() % 9 == 0 ? ',' : ' ');
  }
  out.resize(kDataSize);
  return out;
}

// Something like a program image: tables of little-endian numbers, opcodes
// from a small set, zero padding and strings.
Bytes BinaryData() {
  std::mt19937 rng(2);
  Bytes out;
  while (out.size() < kDataSize) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 16; ++i) {
          // Multiples of 16 from 0x00401000 to 0x00401FF0, so the two high bytes stay constant. A
          // draw of 3 gives 0x00401030, stored as 30 10 40 00.
          const uint32_t v = 0x00401000u + (rng() % 256) * 16;
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        break;
      case 1: {
        static const uint8_t kOps[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0xE8, 0x89, 0x45, 0xFC, 0xC3};
        for (int i = 0; i < 48; ++i) out.push_back(kOps[rng() % std::size(kOps)]);
        break;
      }
      case 2:
        // The run is 0 to 63 bytes long; an empty one just leads to another draw.
        out.insert(out.end(), rng() % 64, 0);
        break;
      default:
        for (int i = 0; i < 24; ++i) out.push_back(static_cast<uint8_t>('A' + rng() % 26));
        break;
    }
  }
  out.resize(kDataSize);
  return out;
}

Bytes RandomData() {
  std::mt19937 rng(3);
  Bytes out(kDataSize);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Prepares the coded input for BM_LzhDecode. It writes to a MemoryStream because the bytes
// themselves are needed, where a SpanStream would drop them.
Bytes Encode(const Bytes& plain) {
  SpanStream source(&plain);
  MemoryStream dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(plain.size()), pmCompress, 0, false, {},
                    CodingFrame::kNoOutputLimit);
  LzhEncode(frame);
  frame.Finish();
  return dest.Data();
}

// The generator is a template argument, so each sample gets a benchmark function of its own. The
// data are made anew on every call but before the timed loop, and the fixed seeds make them the
// same each time.
template <Bytes (*Make)()>
void BM_LzhEncode(benchmark::State& state) {
  const Bytes plain = Make();
  size_t coded = 0;
  for (auto _ : state) {
    SpanStream source(&plain), dest;
    CodingFrame frame(dest, source, static_cast<int32_t>(plain.size()), pmCompress, 0, false, {},
                      CodingFrame::kNoOutputLimit);
    LzhEncode(frame);
    frame.Finish();
    // Taken after Finish, when the frame has handed over its output; each run has a new dest, so
    // the count starts from 0.
    coded = dest.written;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
  state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(plain.size());
}

// Generating and encoding the sample stay outside the timed loop, which covers decoding only.
// Speed is counted in plain bytes, so it compares directly with the encoder's figure.
template <Bytes (*Make)()>
void BM_LzhDecode(benchmark::State& state) {
  const Bytes plain = Make();
  const Bytes coded = Encode(plain);
  for (auto _ : state) {
    SpanStream source(&coded), dest;
    CodingFrame frame(dest, source, static_cast<int32_t>(coded.size()), pmExpand, 0, false, {});
    // The decoder is told how many plain bytes to produce; the frame above got the coded size
    // instead.
    LzhDecode(frame, static_cast<int32_t>(plain.size()));
    frame.Finish();
    benchmark::DoNotOptimize(dest.written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// Name replaces the template spelling in reports and is what a benchmark filter matches.
BENCHMARK(BM_LzhEncode<TextData>)->Name("LzhEncode/text")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhEncode<BinaryData>)->Name("LzhEncode/binary")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhEncode<RandomData>)->Name("LzhEncode/random")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode<TextData>)->Name("LzhDecode/text")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode<BinaryData>)->Name("LzhDecode/binary")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode<RandomData>)->Name("LzhDecode/random")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pressor
