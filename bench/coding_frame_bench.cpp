// The frame's per-byte path on its own: a method that only moves bytes, as
// RLE does on data without runs. Figures are MB/s of bytes moved; with a key
// the masking runs once per chunk and block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"

namespace pressor {
namespace {

constexpr size_t kSize = 4 << 20;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kSize);
    std::mt19937 rng(5);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data;
}

// GetSourceByte into PutDestByte until the source ends.
void BM_FrameCopy(benchmark::State& state) {
  const int32_t key = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    MemoryStream source(Data());
    NullStream dest;
    CodingFrame frame(dest, source, static_cast<int32_t>(kSize), pmExpand, key, key != 0, {});
    for (;;) {
      const uint8_t b = frame.GetSourceByte();
      if (frame.SourceExhausted()) break;
      frame.PutDestByte(b);
    }
    frame.Finish();
    benchmark::DoNotOptimize(frame.OutputSum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_FrameCopy)->Arg(0)->Arg(0x12345678)->ArgName("key");

// PutDestByte alone, from a method's own window (the decoders' match copy).
void BM_FramePut(benchmark::State& state) {
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    MemoryStream source;
    NullStream dest;
    CodingFrame frame(dest, source, 0, pmExpand, 0, false, {});
    for (uint8_t b : data) frame.PutDestByte(b);
    frame.Finish();
    benchmark::DoNotOptimize(frame.OutputSum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_FramePut);

}  // namespace
}  // namespace pressor
