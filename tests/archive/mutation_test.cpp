// Mutation test: every sample of the committed seed corpora (valid archives,
// launchers and raw method streams, made by our encoders) is damaged at
// random, about 1% of its bytes and at least one, with fixed seeds, 1000
// times per sample, and run through the same target as the fuzzer: the
// archive reader with its events, the payload reader, or a decoder. A crash,
// a broken output bound (the targets abort) or a hang (CTest's timeout)
// fails the test. Each sample's seed is the FNV-1a digest of its file name,
// and std::mt19937 is the same in every standard library, so every machine
// damages the samples alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../fuzz/archive_target.h"
#include "../fuzz/damaged_samples.h"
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

void PrintTo(const Target& t, std::ostream* os) {
  *os << t.corpus;
}

class MutationTest : public ::testing::TestWithParam<Target> {};

TEST_P(MutationTest, DamagedSamplesNeverCrashOrHang) {
  const Target& target = GetParam();
  const std::vector<fs::path> samples = fuzz::CorpusSamples(kCorpus / target.corpus);
  ASSERT_FALSE(samples.empty()) << "no samples in " << kCorpus / target.corpus;
  fuzz::ForEachDamaged(samples, kRunsPerSample, [&](const fuzz::Bytes& damaged) {
    target.run(damaged.data(), damaged.size());
  });
}

INSTANTIATE_TEST_SUITE_P(Corpora, MutationTest,
                         ::testing::Values(Target{"archive", fuzz::ArchiveTarget},
                                           Target{"extract", fuzz::ExtractTarget},
                                           Target{"payload", fuzz::PayloadTarget},
                                           Target{"rle_decode", fuzz::RleDecodeTarget},
                                           Target{"lzh_decode", fuzz::LzhDecodeTarget},
                                           Target{"lh5_decode", fuzz::Lh5DecodeTarget}),
                         [](const auto& info) { return std::string(info.param.corpus); });

}  // namespace
}  // namespace pressor::test
