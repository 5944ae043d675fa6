/*
 * Builds -lh5- streams from chosen codes and code lengths, and computes the bytes that such codes
 * stand for. WriteBlock fills in the tables a block leaves open, then writes size, symbol tables,
 * position table and codes in that order, with the bit patterns from MakeCanonical. GreedyCodes
 * makes codes from data and ExpandCodes turns codes back into data; neither touches the bit
 * stream.
 */
#include "support/lh5_stream_builder.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace pressor::test {

// Bits go out highest first and fill each byte from its top; n = 0 writes nothing.
void Lh5BitBuilder::Put(int n, uint32_t v) {
  for (int i = n - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
}

void Lh5BitBuilder::PutSmallLength(int len) {
  if (len <= 6) {
    Put(3, static_cast<uint32_t>(len));
  } else {
    for (int i = 0; i < len - 4; ++i) Put(1, 1);
    Put(1, 0);
  }
}

void CanonicalCode::Put(Lh5BitBuilder& w, int symbol) const {
  if (len.at(static_cast<size_t>(symbol)) == 0) throw std::logic_error("symbol has no code");
  w.Put(len[static_cast<size_t>(symbol)], code[static_cast<size_t>(symbol)]);
}

// Codes are handed out by rising length and then by symbol. Lengths 1, 2, 2 move next through 0,
// 0x8000 and 0xC000 and give the codes 0, 10 and 11.
CanonicalCode MakeCanonical(const std::vector<uint8_t>& lengths) {
  CanonicalCode c;
  c.len = lengths;
  c.code.assign(lengths.size(), 0);
  uint32_t next = 0;  // left-aligned to 16 bits
  for (int l = 1; l <= 16; ++l) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != l) continue;
      c.code[s] = next >> (16 - l);
      next += 1u << (16 - l);
    }
  }
  return c;
}

// Gives the used symbols lengths that differ by at most one and fill the code space. For 5
// distinct symbols k is 3, so the 8 - 5 = 3 smallest get 2 bits and the other two 3 bits: 3/4 +
// 2/8 = 1. With fewer than two, all lengths stay 0, the single form.
std::vector<uint8_t> FlatLengths(int alphabet, const std::vector<int>& symbols) {
  std::vector<uint8_t> lens(static_cast<size_t>(alphabet), 0);
  const std::set<int> used(symbols.begin(), symbols.end());
  const int m = static_cast<int>(used.size());
  if (m < 2) return lens;
  int k = 0;
  while ((1 << k) < m) ++k;
  int shortCodes = (1 << k) - m;
  for (int s : used)
    lens[static_cast<size_t>(s)] = static_cast<uint8_t>(shortCodes-- > 0 ? k - 1 : k);
  return lens;
}

std::vector<Lh5Code> Literals(const Bytes& bytes) {
  std::vector<Lh5Code> codes;
  for (uint8_t b : bytes) codes.push_back(Literal(b));
  return codes;
}

// Counts the significant bits of distance - 1: distance 1 is class 0, 2 is class 1, 5 to 8 are
// class 3 and 8192 is class 13.
int PositionClass(int distance) {
  int p = distance - 1, c = 0;
  while (p > 0) {
    ++c;
    p >>= 1;
  }
  return c;
}

// Writes lens.size() as the count without trimming, so callers cut trailing zeros first. Reads
// past the end give 0, so a list of just three lengths gets a skip field of 3.
void WriteSmallLengths(Lh5BitBuilder& w, const std::vector<uint8_t>& lens, int countBits,
                       int skipPoint) {
  const int n = static_cast<int>(lens.size());
  auto at = [&](int i) { return i < n ? lens[static_cast<size_t>(i)] : 0; };
  w.Put(countBits, static_cast<uint32_t>(n));
  int i = 0;
  while (i < n) {
    w.PutSmallLength(at(i++));
    if (i == skipPoint) {
      while (i < 6 && at(i) == 0) ++i;
      w.Put(2, static_cast<uint32_t>(i - 3));
    }
  }
}

namespace {

// Calls f(lengthCode, extraBits, extraValue) for each code that sends symbolLens.
template <typename F>
void ForEachLengthCode(const std::vector<uint8_t>& symbolLens, F f) {
  int n = static_cast<int>(symbolLens.size());
  while (n > 0 && symbolLens[static_cast<size_t>(n - 1)] == 0) --n;
  int i = 0;
  while (i < n) {
    const int k = symbolLens[static_cast<size_t>(i++)];
    if (k != 0) {
      f(k + 2, 0, 0);
      continue;
    }
    int count = 1;
    while (i < n && symbolLens[static_cast<size_t>(i)] == 0) ++i, ++count;
    if (count <= 2) {
      for (int j = 0; j < count; ++j) f(0, 0, 0);
    } else if (count <= 18) {
      f(1, 4, count - 3);
    } else if (count == 19) {
      // One zero plus a run of 18, because four extra bits reach only from 3 to 18 and code 2
      // begins at 20.
      f(0, 0, 0);
      f(1, 4, 15);
    } else {
      f(2, 9, count - 20);
    }
  }
}

int TrimmedCount(const std::vector<uint8_t>& lens) {
  int n = static_cast<int>(lens.size());
  while (n > 0 && lens[static_cast<size_t>(n - 1)] == 0) --n;
  return n;
}

}  // namespace

std::vector<int> LengthCodesUsed(const std::vector<uint8_t>& symbolLens) {
  std::vector<int> used;
  ForEachLengthCode(symbolLens, [&](int c, int, int) { used.push_back(c); });
  return used;
}

void WriteSymbolLengths(Lh5BitBuilder& w, const std::vector<uint8_t>& symbolLens,
                        const CanonicalCode& lengthCodes) {
  w.Put(9, static_cast<uint32_t>(TrimmedCount(symbolLens)));
  ForEachLengthCode(symbolLens, [&](int c, int extraBits, int extra) {
    // In the single form the code itself takes no bits, but its extra bits still follow.
    if (lengthCodes.len.at(static_cast<size_t>(c)) != 0) lengthCodes.Put(w, c);
    w.Put(extraBits, static_cast<uint32_t>(extra));
  });
}

void WriteBlock(Lh5BitBuilder& w, const Lh5Block& block) {
  std::vector<int> symbols, classes;
  for (const auto& c : block.codes) {
    symbols.push_back(c.symbol);
    if (c.symbol >= 256) classes.push_back(PositionClass(c.distance));
  }
  // A sizeField of 0 or more is written in place of the real number of codes.
  w.Put(16, block.sizeField >= 0 ? static_cast<uint32_t>(block.sizeField)
                                 : static_cast<uint32_t>(block.codes.size()));

  const std::set<int> distinctSymbols(symbols.begin(), symbols.end());
  CanonicalCode symbolCode;
  // Lengths given by the caller go out as a table even for one symbol. Without them, a block with
  // no codes is written as the single symbol 0.
  if (block.symbolLens.empty() && distinctSymbols.size() <= 1) {
    w.Put(5, 0);
    w.Put(5, 0);
    w.Put(9, 0);
    w.Put(9, distinctSymbols.empty() ? 0u : static_cast<uint32_t>(*distinctSymbols.begin()));
    symbolCode.len.assign(510, 0);
  } else {
    const auto symbolLens = block.symbolLens.empty() ? FlatLengths(510, symbols) : block.symbolLens;
    symbolCode = MakeCanonical(symbolLens);
    const std::vector<int> lengthCodes = LengthCodesUsed(symbolLens);
    const std::set<int> distinctLengthCodes(lengthCodes.begin(), lengthCodes.end());
    CanonicalCode lengthCode;
    if (!block.lengthCodeLens.empty()) {
      auto lens = block.lengthCodeLens;
      // Only the written copy is trimmed; the code is made from the list as given, because a
      // lookup past its end would throw.
      lens.resize(static_cast<size_t>(TrimmedCount(lens)));
      WriteSmallLengths(w, lens, 5, 3);
      lengthCode = MakeCanonical(block.lengthCodeLens);
    } else if (distinctLengthCodes.size() == 1) {
      w.Put(5, 0);
      w.Put(5, static_cast<uint32_t>(*distinctLengthCodes.begin()));
      lengthCode.len.assign(19, 0);
    } else {
      auto lens = FlatLengths(19, lengthCodes);
      lens.resize(static_cast<size_t>(TrimmedCount(lens)));
      WriteSmallLengths(w, lens, 5, 3);
      lengthCode = MakeCanonical(FlatLengths(19, lengthCodes));
    }
    WriteSymbolLengths(w, symbolLens, lengthCode);
  }

  const std::set<int> distinctClasses(classes.begin(), classes.end());
  CanonicalCode positionCode;
  if (block.positionLens.empty() && distinctClasses.size() <= 1) {
    w.Put(4, 0);
    w.Put(4, distinctClasses.empty() ? 0u : static_cast<uint32_t>(*distinctClasses.begin()));
    positionCode.len.assign(14, 0);
  } else {
    auto lens = block.positionLens.empty() ? FlatLengths(14, classes) : block.positionLens;
    // Made before the trim, for the same reason: a class past the end of a trimmed table would
    // throw.
    positionCode = MakeCanonical(lens);
    lens.resize(static_cast<size_t>(TrimmedCount(lens)));
    WriteSmallLengths(w, lens, 4, -1);
  }

  // In single form (all lengths 0) a code takes no bits; otherwise every
  // symbol and class must have a code (Put checks).
  const bool symbolSingle = std::count(symbolCode.len.begin(), symbolCode.len.end(), 0) == 510;
  const bool positionSingle = std::count(positionCode.len.begin(), positionCode.len.end(), 0) == 14;
  for (const auto& c : block.codes) {
    if (!symbolSingle) symbolCode.Put(w, c.symbol);
    if (c.symbol < 256) continue;
    const int cls = PositionClass(c.distance);
    if (!positionSingle) positionCode.Put(w, cls);
    // The class stands for the top bit, so distance 6, class 3, sends only the low two bits of 5,
    // which are 01.
    if (cls >= 2) w.Put(cls - 1, static_cast<uint32_t>(c.distance - 1) & ((1u << (cls - 1)) - 1));
  }
}

Bytes Lh5Stream(const std::vector<Lh5Block>& blocks) {
  Lh5BitBuilder w;
  for (const auto& b : blocks) WriteBlock(w, b);
  return w.Finish();
}

// One code of each length from 1 to 15 and two of length 16 fill the code space exactly.
std::vector<uint8_t> DeepSymbolLens() {
  std::vector<uint8_t> lens(510, 0);
  const int symbols[17] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',
                           'j', 'k', 'l', 'm', 'n', 256, 300, 509};
  const int lengths[17] = {16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int i = 0; i < 17; ++i)
    lens[static_cast<size_t>(symbols[i])] = static_cast<uint8_t>(lengths[i]);
  return lens;
}

Lh5Block DeepTablesBlock() {
  std::vector<Lh5Code> codes;
  // These 8192 literals put real data behind each distance used below. They keep to the letters a
  // to n, which have codes in DeepSymbolLens.
  for (int i = 0; i < 8192; ++i)
    codes.push_back(Literal(static_cast<uint8_t>('a' + (i * 5 + i / 14) % 14)));
  for (int round = 0; round < 3; ++round) {
    for (int cls = 0; cls <= 13; ++cls) {
      // Picks a distance within class cls that shifts from round to round: class 7 gives 65, 102
      // and 75.
      const int distance = cls == 0 ? 1 : (1 << (cls - 1)) + 1 + (round * 37) % (1 << (cls - 1));
      // Lengths 3, 47 and 256 are the symbols 256, 300 and 509, the only match symbols that have a
      // code here.
      codes.push_back(Match(3, distance));
      codes.push_back(Match(47, distance));
      codes.push_back(Match(256, distance));
      codes.push_back(Literal(static_cast<uint8_t>('a' + (round + cls) % 14)));
    }
  }
  Lh5Block b(codes);
  b.symbolLens = DeepSymbolLens();
  b.positionLens = {13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  b.lengthCodeLens = {16, 16, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 16};
  return b;
}

Bytes ExpandCodes(const std::vector<Lh5Code>& codes) {
  Bytes out;
  // Positions before the start of the output read as spaces.
  auto at = [&](int64_t i) -> uint8_t { return i < 0 ? 0x20 : out[static_cast<size_t>(i)]; };
  for (const auto& c : codes) {
    if (c.symbol < 256) {
      out.push_back(static_cast<uint8_t>(c.symbol));
      continue;
    }
    // out.size() grows with each byte, so a match may reach into its own output: distance 1
    // repeats the last byte.
    for (int t = 0; t < c.symbol - 253; ++t)
      out.push_back(at(static_cast<int64_t>(out.size()) - c.distance));
  }
  return out;
}

std::vector<Lh5Code> GreedyCodes(const Bytes& data) {
  std::vector<Lh5Code> codes;
  std::unordered_map<uint32_t, std::vector<int>> chains;
  // The key holds all three bytes, so a position found under it matches for at least 3. It reads
  // up to i + 2, which callers check first.
  auto key = [&](size_t i) {
    return static_cast<uint32_t>(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16));
  };
  auto insert = [&](size_t i) {
    if (i + 2 < data.size()) chains[key(i)].push_back(static_cast<int>(i));
  };
  size_t i = 0;
  while (i < data.size()) {
    int bestLen = 0, bestDist = 0;
    if (i + 2 < data.size()) {
      const auto it = chains.find(key(i));
      if (it != chains.end()) {
        const auto& chain = it->second;
        int tries = 0;
        for (auto p = chain.rbegin(); p != chain.rend() && tries < 64; ++p, ++tries) {
          const int dist = static_cast<int>(i) - *p;
          // The chain is walked from the newest position back, so the rest are farther away still.
          if (dist > 8192) break;
          int len = 0;
          while (len < 256 && i + static_cast<size_t>(len) < data.size() &&
                 data[static_cast<size_t>(*p + len)] == data[i + static_cast<size_t>(len)])
            ++len;
          // The strict comparison keeps the nearest of equally long matches.
          if (len > bestLen) bestLen = len, bestDist = dist;
        }
      }
    }
    if (bestLen >= 3) {
      codes.push_back(Match(bestLen, bestDist));
      for (int t = 0; t < bestLen; ++t) insert(i++);
    } else {
      codes.push_back(Literal(data[i]));
      insert(i++);
    }
  }
  return codes;
}

}  // namespace pressor::test
