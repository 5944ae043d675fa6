// Mutation test: every sample of the committed seed corpora (valid archives,
// launchers and raw method streams, made by our encoders) is damaged at
// random, about 1% of its bytes and at least one, with fixed seeds, 1000
// times per sample, and run through the same target as the fuzzer: the
// archive reader with its events, the payload reader, or a decoder. A crash,
// a broken output bound (the targets abort) or a hang fails the test; every
// run must finish within a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "../fuzz/archive_target.h"
#include "../fuzz/extract_target.h"
#include "../fuzz/fuzz_support.h"
#include "../fuzz/payload_target.h"

namespace pressor::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(PRESSOR_SOURCE_DIR) / "fuzz" / "corpus";
constexpr int kRunsPerSample = 1000;

struct Target {
  const char* corpus;
  int (*run)(const uint8_t*, size_t);
};

int RleDecode(const uint8_t* d, size_t n) {
  return fuzz::DecodeTarget(kMethodRle, d, n);
}
int LzhDecode(const uint8_t* d, size_t n) {
  return fuzz::DecodeTarget(kMethodLzh, d, n);
}
int Lh5Decode(const uint8_t* d, size_t n) {
  return fuzz::DecodeTarget(kMethodLh5, d, n);
}

void PrintTo(const Target& t, std::ostream* os) {
  *os << t.corpus;
}

class MutationTest : public ::testing::TestWithParam<Target> {};

TEST_P(MutationTest, DamagedSamplesNeverCrashOrHang) {
  const Target& target = GetParam();
  std::vector<fs::path> samples;
  for (const auto& entry : fs::directory_iterator(kCorpus / target.corpus))
    if (entry.is_regular_file()) samples.push_back(entry.path());
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty()) << "no samples in " << kCorpus / target.corpus;

  for (const fs::path& path : samples) {
    std::ifstream in(path, std::ios::binary);
    const fuzz::Bytes sample((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (sample.empty()) continue;
    const size_t damage = std::max<size_t>(1, sample.size() / 100);
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(path.filename().string())));
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int run = 0; run < kRunsPerSample; ++run) {
      fuzz::Bytes damaged = sample;
      for (size_t i = 0; i < damage; ++i)
        damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
      const auto start = std::chrono::steady_clock::now();
      target.run(damaged.data(), damaged.size());
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(slowest, std::chrono::seconds(1)) << path.filename() << ": a run took too long";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, MutationTest,
                         ::testing::Values(Target{"archive", fuzz::ArchiveTarget},
                                           Target{"extract", fuzz::ExtractTarget},
                                           Target{"payload", fuzz::PayloadTarget},
                                           Target{"rle_decode", RleDecode},
                                           Target{"lzh_decode", LzhDecode},
                                           Target{"lh5_decode", Lh5Decode}),
                         [](const auto& info) { return std::string(info.param.corpus); });

}  // namespace
}  // namespace pressor::test
