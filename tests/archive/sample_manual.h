// The text that the reader's and the one-call coding's tests code (runs for
// RLE, repeats for the others), and the bytes of a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pressor {

inline std::string Manual() {
  std::string text;
  for (int i = 0; i < 300; ++i)  // runs for RLE, repeats for the others
    text += "Chapter " + std::to_string(i % 9) + ": more of the same.\n" +
            std::string(static_cast<size_t>(i % 13 + 4), '=') + "\n";
  return text;
}

inline std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

}  // namespace pressor
