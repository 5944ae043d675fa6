// Sample data for the benchmarks, made the same way on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pressor::bench {

using Bytes = std::vector<uint8_t>;

// English-like words with punctuation and line breaks.
Bytes TextData(size_t n);
// Program-image-like records: little-endian tables, opcodes from a small
// set, zero padding and strings.
Bytes BinaryData(size_t n);
// Real machine code: this program's own executable, repeated to n bytes.
Bytes MachineCode(size_t n);
Bytes RandomData(size_t n);

}  // namespace pressor::bench
