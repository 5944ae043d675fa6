// Damaged copies of the committed seed samples, the same on every machine:
// each sample of a corpus folder, in name order, damaged `perSample` times at
// about 1% of its bytes (at least one). A sample's seed is the FNV-1a digest
// of its file name, and std::mt19937 is the same in every standard library.
// The mutation test runs these through the fuzz targets; a benchmark times them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace pressor::fuzz {

inline uint32_t SampleSeed(const std::string& name) {
  uint32_t h = 2166136261u;
  for (const unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// The regular files of a corpus folder, in name order.
inline std::vector<std::filesystem::path> CorpusSamples(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Calls visit(damaged) for every damaged copy of every nonempty sample.
template <typename Visit>
void ForEachDamaged(const std::vector<std::filesystem::path>& samples, int perSample, Visit visit) {
  for (const std::filesystem::path& path : samples) {
    std::ifstream in(path, std::ios::binary);
    const Bytes sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (sample.empty()) continue;
    const size_t damage = std::max<size_t>(1, sample.size() / 100);
    std::mt19937 rng(SampleSeed(path.filename().string()));
    for (int k = 0; k < perSample; ++k) {
      Bytes damaged = sample;
      for (size_t i = 0; i < damage; ++i)
        damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
      visit(damaged);
    }
  }
}

}  // namespace pressor::fuzz
