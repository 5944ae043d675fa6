/*
 * Runs one coding method over a byte vector by way of memory streams, and makes or prints the
 * bytes for it. Encode and Decode go through TPressor::CodeStream, which also gets the checksum to
 * fill in, while EncodeUnbounded sets up a CodingFrame itself. The byte and text generators take
 * their seed from the caller, so the same count and seed give the same bytes.
 */
#include "support/coding.h"

#include <cstdio>
#include <random>

#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "archive/method_table.h"
#include "frame/coding_frame.h"

namespace pressor::test {

Coded Encode(uint8_t method, const Bytes& input, int32_t key) {
  TPressor c;
  c.Key = key;
  MemoryStream source(input), dest;
  Coded out;
  c.CodeStream(dest, source, static_cast<int32_t>(input.size()), 0, method, out.checksum,
               pmCompress, false);
  out.data = dest.Data();
  return out;
}

Coded Decode(uint8_t method, const Bytes& coded, int32_t destSize, int32_t key, bool keyedInput,
             TDestsizeRule rule) {
  TPressor c;
  c.Key = key;
  MemoryStream source(coded), dest;
  Coded out;
  c.CodeStream(dest, source, static_cast<int32_t>(coded.size()), destSize, method, out.checksum,
               pmExpand, keyedInput, rule);
  out.data = dest.Data();
  return out;
}

Bytes EncodeUnbounded(uint8_t method, const Bytes& input) {
  MemoryStream source(input), dest;
  CodingFrame frame(dest, source, static_cast<int32_t>(input.size()), pmCompress, 0, false, {},
                    CodingFrame::kNoOutputLimit);
  RunEncoder(method, frame);
  // RunEncoder does not finish the frame, so this has to come before dest is read.
  frame.Finish();
  return dest.Data();
}

void RunEncoder(uint8_t method, CodingFrame& frame) {
  if (const MethodCoders* coders = FindMethodCoders(method)) coders->encode(frame);
}

// Skips whatever is not a hex digit, even between the two digits of a byte, and drops an odd last
// digit: "1 2 3" gives the single byte 0x12.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  int nibbles = 0;
  unsigned value = 0;
  for (char ch : hex) {
    int v;
    if (ch >= '0' && ch <= '9')
      v = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      v = ch - 'A' + 10;
    else
      continue;
    value = value * 16 + static_cast<unsigned>(v);
    if (++nibbles == 2) {
      out.push_back(static_cast<uint8_t>(value));
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only the first byte goes without a space, so {1, 255} gives "01 FF"; the longest piece, a
    // space and two digits, fills buf with its final null.
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

Bytes Repeat(uint8_t byte, size_t count) {
  return Bytes(count, byte);
}

Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes SampleText(size_t count, uint32_t seed) {
  static const char* const kWords[] = {
      "the",     "archive", "launcher", "window", "setup",   "file",      "data", "of",
      "and",     "to",      "expand",   "press",  "install", "temporary", "a",    "is",
      "program", "drive",   "progress", "bar",    "method",  "table",     "code", "byte"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(count);
  while (out.size() < count) {
    const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    // The size is checked for each character, so the last word may be cut short to give exactly
    // count bytes.
    for (const char* p = w; *p && out.size() < count; ++p) out.push_back(static_cast<uint8_t>(*p));
    if (out.size() < count) out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  return out;
}

}  // namespace pressor::test
