// Encode and decode speed of the LZH and LH5 methods, in MB/s of plain data,
// through the coding frame exactly as archive entries are coded: a memory
// source and a sink that keeps nothing. The counter "ratio" is coded size
// over plain size.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include <pressor/platform/stream.h>
#include "bench_data.h"
#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/rle_lzh/lzh.h"

namespace pressor::bench {
namespace {

constexpr size_t kSize = 4 << 20;

struct Method {
  const char* name;
  void (*encode)(CodingFrame&);
  void (*decode)(CodingFrame&, int32_t);
};

struct Sample {
  const char* name;
  Bytes (*make)(size_t);
};

constexpr Method kMethods[] = {{"Lzh", LzhEncode, LzhDecode}, {"Lh5", Lh5Encode, Lh5Decode}};
constexpr Sample kSamples[] = {
    {"text", TextData}, {"binary", BinaryData}, {"code", MachineCode}, {"random", RandomData}};

// Encodes without the compress-mode limit, so random data can be decoded too.
Bytes EncodeUnbounded(const Method& method, const Bytes& plain) {
  MemoryStream source(plain), dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(plain.size()), pmCompress, 0, false, {},
                    CodingFrame::kNoOutputLimit);
  method.encode(frame);
  frame.Finish();
  return dest.Data();
}

void Encode(benchmark::State& state, const Method& method, const Bytes& plain) {
  size_t coded = 0;
  for (auto _ : state) {
    MemoryStream source(plain);
    NullStream dest;
    CodingFrame frame(dest, source, static_cast<int32_t>(plain.size()), pmCompress, 0, false, {},
                      CodingFrame::kNoOutputLimit);
    method.encode(frame);
    frame.Finish();
    coded = static_cast<size_t>(dest.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
  state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(plain.size());
}

void Decode(benchmark::State& state, const Method& method, const Bytes& plain) {
  const Bytes coded = EncodeUnbounded(method, plain);
  const auto size = static_cast<int32_t>(plain.size());
  for (auto _ : state) {
    MemoryStream source(coded);
    NullStream dest;
    CodingFrame frame(dest, source, static_cast<int32_t>(coded.size()), pmExpand, 0, false, {});
    method.decode(frame, size);
    frame.Finish();
    benchmark::DoNotOptimize(frame.OutputSum());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(plain.size());
}

// A sample's bytes, made on first use and shared by its benchmarks.
const Bytes& SampleBytes(const Sample& sample) {
  static std::map<const Sample*, Bytes> made;
  auto [it, fresh] = made.try_emplace(&sample);
  if (fresh) it->second = sample.make(kSize);
  return it->second;
}

// Registers <Method>Encode/<sample> and <Method>Decode/<sample> for every pair.
const bool kRegistered = [] {
  for (const Method& method : kMethods) {
    for (const Sample& sample : kSamples) {
      const std::string suffix = std::string("/") + sample.name;
      benchmark::RegisterBenchmark(
          (method.name + std::string("Encode") + suffix).c_str(),
          [&](benchmark::State& s) { Encode(s, method, SampleBytes(sample)); })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(
          (method.name + std::string("Decode") + suffix).c_str(),
          [&](benchmark::State& s) { Decode(s, method, SampleBytes(sample)); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace pressor::bench
