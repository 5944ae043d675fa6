// LH5 decoding speed, in plain (output) bytes per second, through the coding
// frame exactly as an archive entry is expanded: memory source, a sink that
// keeps nothing. The streams come from our encoder: English-like text, and
// real machine code (this benchmark's own executable).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "archive/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "platform/stream.h"

namespace pressor {
namespace {

using Bytes = std::vector<uint8_t>;

// 1 MiB of plain data, well inside the int32_t sizes that the frame and the decoder take.
constexpr size_t kInputSize = 1 << 20;

Bytes Text(size_t n) {
  static const char* const kWords[] = {
      "the",   "of",     "and",      "to",      "in",    "archive", "window", "setup",
      "file",  "data",   "expand",   "install", "drive", "program", "a",      "is",
      "block", "symbol", "position", "length",  "table", "code",    "match",  "byte",
      "when",  "with",   "from",     "that",    "every", "bits",    "stream", "decoder"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < n) {
    const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    for (const char* p = w; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
    const unsigned r = rng() % 23;
    // One draw out of 23 settles the whole separator: 0, 1 and 2 give punctuation or a break, the
    // rest a space. A draw of 3 also adds a digit after the space, and the next word follows it
    // directly, as in "file 7table".
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
    if (r == 3) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
  }
  out.resize(n);
  return out;
}

Bytes Binary(size_t n) {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  Bytes out(std::istreambuf_iterator<char>(f), {});
  while (out.size() < n && !out.empty()) out.insert(out.end(), out.begin(), out.end());
  // If the executable could not be read, out is still empty here and becomes n zero bytes.
  out.resize(n);
  return out;
}

// Makes the input for the decoding runs. The output limit is lifted so that plain data which does
// not shrink can still be coded, and the result is taken only after Finish.
Bytes Encode(const Bytes& plain) {
  MemoryStream source(plain), dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(plain.size()), pmCompress, 0, false, {},
                    CodingFrame::kNoOutputLimit);
  Lh5Encode(frame);
  frame.Finish();
  return dest.Data();
}

void DecodeBench(benchmark::State& state, const Bytes& plain) {
  Bytes coded;
  try {
    coded = Encode(plain);
  } catch (const std::exception& e) {
    // Encoding happens before the timed loop, so a failure there is reported as a skipped
    // benchmark and the loop is never entered.
    state.SkipWithError(e.what());
    return;
  }
  const auto size = static_cast<int32_t>(plain.size());
  for (auto _ : state) {
    MemoryStream source(coded);
    NullStream dest;
    // The frame is given the coded size, the amount it may read, while Lh5Decode is given the
    // plain size, the amount it must produce. Streams and frame are rebuilt for each iteration
    // because a run consumes them.
    CodingFrame frame(dest, source, static_cast<int32_t>(coded.size()), pmExpand, 0, false, {});
    Lh5Decode(frame, size);
    frame.Finish();
    benchmark::DoNotOptimize(frame.OutputSum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  // Coded over plain, so smaller is better: 262144 coded bytes for 1048576 plain ones give 0.25.
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(plain.size());
}

void BM_Lh5DecodeText(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; the data are made only once.
  static const Bytes plain = Text(kInputSize);
  DecodeBench(state, plain);
}
BENCHMARK(BM_Lh5DecodeText);

void BM_Lh5DecodeBinary(benchmark::State& state) {
  static const Bytes plain = Binary(kInputSize);
  DecodeBench(state, plain);
}
BENCHMARK(BM_Lh5DecodeBinary);

}  // namespace
}  // namespace pressor
