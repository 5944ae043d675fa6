// LH5 encoding speed through the coding frame, in plain megabytes per second,
// on English-like text, binary-like records and random bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "archive/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 4 MiB, or 4194304 bytes, for each kind of input.
constexpr size_t kSize = 4 << 20;

Bytes Text(size_t n) {
  static const char* const kWords[] = {
      "the",     "archive", "launcher", "window", "setup",   "file",       "data", "of",
      "and",     "to",      "expand",   "press",  "install", "temporary",  "a",    "is",
      "program", "drive",   "progress", "bar",    "method",  "table",      "code", "byte",
      "when",    "which",   "returns",  "error",  "message", "compressed", "user", "stream"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < n) {
    // The 32 must match the number of entries in kWords: a larger value would index past the
    // table, a smaller one would leave words unused.
    for (const char* p = kWords[rng() % 32]; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
    out.push_back(rng() % 13 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// Little-endian records with counters, zero padding, repeated tags and noise.
Bytes Binary(size_t n) {
  // Cases 0 to 2 each take one draw in five and the default takes two, so lone random bytes are
  // the most frequent piece and break up the repeats.
  std::mt19937 rng(2);
  Bytes out;
  uint32_t counter = 0;
  while (out.size() < n) {
    switch (rng() % 5) {
      case 0:
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        // The step is 1 to 16, so successive records rise and differ mostly in the low byte. A
        // first record of 00 00 00 00 followed by a step of 5 makes the next one 05 00 00 00.
        counter += 1 + rng() % 16;
        break;
      case 1:
        out.insert(out.end(), rng() % 40, 0);
        break;
      case 2:
        for (uint8_t b : {0x55, 0x8B, 0xEC, 0x83, 0xEC}) out.push_back(b);
        break;
      default:
        out.push_back(static_cast<uint8_t>(rng()));
        break;
    }
  }
  out.resize(n);
  return out;
}

// Bytes with no pattern to find, the case where the coded form can be as large as the input or
// larger.
Bytes Random(size_t n) {
  std::mt19937 rng(3);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Times complete encoding runs, including the setup of streams and frame. The output limit is
// lifted so that random input runs to its end. The input must not be empty, since its size divides
// the ratio.
void Encode(benchmark::State& state, const Bytes& input) {
  size_t coded = 0;
  for (auto _ : state) {
    pressor::MemoryStream source(input), dest;
    pressor::CodingFrame frame(dest, source, static_cast<int32_t>(input.size()),
                               pressor::pmCompress, 0, false, {},
                               pressor::CodingFrame::kNoOutputLimit);
    pressor::Lh5Encode(frame);
    frame.Finish();
    // Read after Finish, so that whatever the frame still held is counted. The variable lives
    // outside the loop because the ratio needs the last run's size.
    coded = dest.Data().size();
    benchmark::DoNotOptimize(coded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(input.size());
}

void BM_Lh5EncodeText(benchmark::State& state) {
  // Built on the first call and kept, so repeated calls by the library reuse the same bytes.
  static const Bytes input = Text(kSize);
  Encode(state, input);
}
void BM_Lh5EncodeBinary(benchmark::State& state) {
  static const Bytes input = Binary(kSize);
  Encode(state, input);
}
void BM_Lh5EncodeRandom(benchmark::State& state) {
  static const Bytes input = Random(kSize);
  Encode(state, input);
}

BENCHMARK(BM_Lh5EncodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lh5EncodeBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lh5EncodeRandom)->Unit(benchmark::kMillisecond);

}  // namespace
