// code_buffer: codes a buffer in memory with each built-in method and
// decodes it back, one call each way (Encode, Decode), as the archive writer
// and the expansion code every entry.
//
//   code_buffer [KEY]
//
// With a KEY (a nonzero 32-bit number) the coded data are masked with it, as
// in a locked archive, and decoded with the same key.
#include <pressor/pressor.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Some text with repeats, so that every method has something to shrink.
std::vector<uint8_t> SampleBuffer() {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "line " + std::to_string(i % 37) + ": the quick brown fox jumps over the lazy dog\n" +
            std::string(static_cast<size_t>(i % 11), '=') + "\n";
  return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t key = argc > 1 ? static_cast<int32_t>(std::strtoll(argv[1], nullptr, 0)) : 0;
  const std::vector<uint8_t> plain = SampleBuffer();
  const int32_t plainSize = static_cast<int32_t>(plain.size());
  int failures = 0;

  for (uint8_t method : {pressor::kMethodRle, pressor::kMethodLzh, pressor::kMethodLh5}) {
    const std::string id(pressor::MethodIdTable[method]);
    try {
      // Encode fails with EUnableToCompress as soon as the output would grow
      // beyond the input (an archive then stores the data instead), unless
      // mustShrink is off. The checksum is the plain data's byte sum.
      const pressor::Encoded coded = pressor::Encode(plain, {.method = method, .key = key});
      const int32_t codedSize = static_cast<int32_t>(coded.data.size());

      // Decode produces exactly .size bytes and checks their sum
      // (EBadChecksum) and, for masked data, the key (EInvalidKey).
      const std::vector<uint8_t> decoded = pressor::Decode(
          coded.data,
          {.method = method, .key = key, .size = plainSize, .checksum = coded.checksum});

      const bool same = decoded == plain;
      std::printf("%s: %d -> %d bytes (%.1f%%), checksum %u, decoded %s\n", id.c_str(), plainSize,
                  codedSize, 100.0 * codedSize / plainSize, coded.checksum,
                  same ? "identical" : "DIFFERENT");
      if (!same) ++failures;
    } catch (const pressor::Exception& e) {
      std::printf("%s: %s\n", id.c_str(), e.what());
      ++failures;
    }
  }

  // Data without repeats cannot be shrunk: the frame says so.
  std::vector<uint8_t> noise(4096);
  uint32_t state = 12345;  // xorshift32
  for (uint8_t& b : noise) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state >> 24);
  }
  try {
    pressor::Encode(noise, {.method = pressor::kMethodLh5});
    std::printf("noise: coded, unexpectedly\n");
    ++failures;
  } catch (const pressor::EUnableToCompress& e) {
    std::printf("noise: %s (stored instead in an archive)\n", e.what());
  }
  return failures == 0 ? 0 : 1;
}
