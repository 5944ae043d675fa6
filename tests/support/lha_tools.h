// The other LHA decoders that the tests use as black boxes, each with the
// command that prints the one member of arc.lzh and the stream forms it
// cannot read, so that a test asks a tool only what it can answer. A tool
// that is not installed skips its tests with the reason.
#pragma once

#include <ostream>

namespace pressor::test {

// What a hand-built or encoded stream holds that some tools refuse.
struct StreamForms {
  bool singleSymbolBlock = false;   // a block whose symbol table is in single-symbol form
  bool reachesBeforeStart = false;  // a match that reaches back before the first byte
  bool blockSizeZero = false;       // a block size field of 0 (65536 codes here)
};

struct LhaTool {
  const char* name;     // the program, as HaveTool looks for it
  const char* command;  // run in the archive's folder; the member on stdout
  StreamForms reads;    // true: the tool reads that form too

  bool CanRead(const StreamForms& s) const {
    return (!s.singleSymbolBlock || reads.singleSymbolBlock) &&
           (!s.reachesBeforeStart || reads.reachesBeforeStart) &&
           (!s.blockSizeZero || reads.blockSizeZero);
  }
};

inline void PrintTo(const LhaTool& tool, std::ostream* os) {
  *os << tool.name;
}

// lhasa's "p" exits 0 even on a CRC error, so outputs are always compared
// byte for byte. A block size of 0 is read as 65536 codes by our decoder
// only: LHA encoders never write it and the other tools read it otherwise.
inline constexpr LhaTool kLhaTools[] = {
    {"lhasa", "lhasa pq arc.lzh", {true, true, false}},
    {"7zz", "7zz e -so arc.lzh", {true, false, false}},       // rejects a match before the start
    {"bsdtar", "bsdtar -xOf arc.lzh", {false, true, false}},  // rejects single-symbol blocks
};

}  // namespace pressor::test
