// Reading damaged input: the samples of the committed seed corpora, each
// damaged the way the mutation test damages them (about 1% of the bytes,
// a seed per sample), run through the fuzz targets. Damaged input should
// cost about what good input costs; a slow path (a decoder that spins on a
// bad table, a reader that rescans) shows as fewer runs per second and as
// the counter "slowest_ms", the longest single run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/archive_target.h"
#include "../fuzz/damaged_samples.h"
#include "../fuzz/fuzz_support.h"
#include "../fuzz/payload_target.h"

namespace pressor::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kDamagedPerSample = 20;

std::vector<fuzz::Bytes> DamagedSamples(const char* corpus) {
  std::vector<fuzz::Bytes> out;
  fuzz::ForEachDamaged(
      fuzz::CorpusSamples(fs::path(PRESSOR_SOURCE_DIR) / "fuzz" / "corpus" / corpus),
      kDamagedPerSample, [&](const fuzz::Bytes& damaged) { out.push_back(damaged); });
  return out;
}

void Damaged(benchmark::State& state, const char* corpus, int (*target)(const uint8_t*, size_t)) {
  const std::vector<fuzz::Bytes> inputs = DamagedSamples(corpus);
  double slowest = 0;
  for (auto _ : state) {
    for (const fuzz::Bytes& input : inputs) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(target(input.data(), input.size()));
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      slowest = std::max(slowest, took.count());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
  state.counters["slowest_ms"] = slowest;
}

BENCHMARK_CAPTURE(Damaged, archive, "archive", fuzz::ArchiveTarget)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Damaged, payload, "payload", fuzz::PayloadTarget)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Damaged, rle_decode, "rle_decode", fuzz::RleDecodeTarget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Damaged, lzh_decode, "lzh_decode", fuzz::LzhDecodeTarget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Damaged, lh5_decode, "lh5_decode", fuzz::Lh5DecodeTarget)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pressor::bench
