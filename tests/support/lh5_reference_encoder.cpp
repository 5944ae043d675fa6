/*
 * Turns input bytes into Huffman-coded blocks, with matches found in an 8192-byte window.
 * Lh5Encode moves a cursor through Lh5Text; each step takes the string that leaves the window out
 * of a search tree and inserts the one at the cursor, which leaves the longest match in FoundLen
 * and FoundPos. Literals and matches collect in CodeQueue, and their counts in the frequency
 * tables, until SendLh5Block builds the codes and writes the block. The state is not reset
 * afterwards, so an object serves for one Run.
 */
#include "support/lh5_reference_encoder.h"

#include <cstdint>
#include <vector>

namespace pressor::test {

namespace {

class Reference {
 public:
  explicit Reference(const Bytes& input) : input_(input) {}

  Bytes Run() {
    Lh5Encode();
    return out_;
  }

 private:
  // --- source and bit output ---
  uint8_t GetSourceByte() {
    if (inPos_ < input_.size()) {
      exhausted_ = false;
      return input_[inPos_++];
    }
    exhausted_ = true;
    return 0;
  }

  // Writes the top n bits of x. The bits of x below those must be 0, because the last step adds as
  // many bits as there are free places in Lh5ByteBuf. With 8 places free, n = 3 and x = 0xA000,
  // the byte becomes 0xA0 and 5 places stay free.
  void Lh5PutBitsLeft(int n, uint16_t x) {
    while (n >= Lh5BitCount) {
      const int f = Lh5BitCount;
      n -= f;
      Lh5ByteBuf = static_cast<uint8_t>(Lh5ByteBuf + (x >> (16 - f)));
      x = static_cast<uint16_t>(x << f);
      out_.push_back(Lh5ByteBuf);
      Lh5ByteBuf = 0;
      Lh5BitCount = 8;
    }
    Lh5ByteBuf = static_cast<uint8_t>(Lh5ByteBuf + (x >> (16 - Lh5BitCount)));
    Lh5BitCount -= n;
  }
  void Lh5PutBits(int n, unsigned v) { Lh5PutBitsLeft(n, static_cast<uint16_t>(v << (16 - n))); }

  static int SignificantBits(unsigned p) {
    int c = 0;
    while (p) {
      p >>= 1;
      ++c;
    }
    return c;
  }

  // --- code construction ---
  void SiftDown(int i) {
    const int k = heap[i];
    int j;
    while ((j = 2 * i) <= heapSize) {
      if (j < heapSize && freq[heap[j]] > freq[heap[j + 1]]) ++j;
      if (freq[k] <= freq[heap[j]]) break;
      heap[i] = heap[j];
      i = j;
    }
    heap[i] = static_cast<uint16_t>(k);
  }

  void TallyDepths(int node) {
    if (node < n) {
      // Deeper leaves are counted as 16; FitLengths repairs the code space this overdraws.
      ++lenCount[TreeDepth < 16 ? TreeDepth : 16];
    } else {
      ++TreeDepth;
      TallyDepths(TreeLeft[node]);
      TallyDepths(TreeRight[node]);
      --TreeDepth;
    }
  }

  void FitLengths(int root) {
    for (int i = 0; i <= 16; ++i) lenCount[i] = 0;
    TallyDepths(root);
    uint16_t cum = 0;
    // Sums the used code space in units of 1/65536. A full code gives 65536, which wraps to 0 in
    // 16 bits, so cum is left with the excess from leaves cut to 16.
    for (int i = 1; i <= 16; ++i) cum = static_cast<uint16_t>(cum + (lenCount[i] << (16 - i)));
    if (cum != 0) {
      lenCount[16] -= cum;
      // Each round takes back one unit: a leaf gives up its 16-bit place, and a code of length i
      // becomes two of length i + 1, one of them for that leaf.
      for (int t = 0; t < cum; ++t) {
        for (int i = 15; i >= 1; --i) {
          if (lenCount[i] != 0) {
            --lenCount[i];
            lenCount[i + 1] += 2;
            break;
          }
        }
      }
    }
    int next = 0;
    // order lists the leaves as they left the heap, rarest first, so they get the longest lengths.
    for (int i = 16; i >= 1; --i)
      for (int k = 0; k < lenCount[i]; ++k) len[order[next++]] = static_cast<uint8_t>(i);
  }

  // Relies on the lenCount that FitLengths has just left. Codes are left-aligned in 16 bits, as
  // Lh5PutBitsLeft wants them: lengths 1, 2, 2 give 0x0000, 0x8000 and 0xC000.
  void AssignCodes(int count, uint8_t* lengths, uint16_t* codes) {
    uint16_t start[17], weight[17];
    uint16_t s = 0;
    for (int i = 1; i <= 16; ++i) {
      start[i] = s;
      weight[i] = static_cast<uint16_t>(1u << (16 - i));
      s = static_cast<uint16_t>(s + weight[i] * lenCount[i]);
    }
    for (int i = 0; i < count; ++i) {
      const int L = lengths[i];
      if (L == 0) continue;
      codes[i] = start[L];
      start[L] = static_cast<uint16_t>(start[L] + weight[L]);
    }
  }

  // Returns the root, which is count or more, or a plain symbol when fewer than two have a nonzero
  // frequency (0 when none has). All lengths then stay 0 and the symbol is sent in no bits. f
  // needs almost twice count entries, as the sums of inner nodes are stored behind the symbols.
  int BuildHuffmanCode(int count, uint16_t* f, uint8_t* lengths, uint16_t* codes) {
    n = count;
    freq = f;
    len = lengths;
    int avail = n;
    heapSize = 0;
    heap[1] = 0;
    for (int i = 0; i < n; ++i) {
      len[i] = 0;
      if (freq[i]) heap[++heapSize] = static_cast<uint16_t>(i);
    }
    if (heapSize < 2) {
      codes[heap[1]] = 0;
      return heap[1];
    }
    for (int i = heapSize / 2; i >= 1; --i) SiftDown(i);
    order.clear();
    int k;
    do {
      const int i = heap[1];
      if (i < n) order.push_back(i);
      heap[1] = heap[heapSize--];
      SiftDown(1);
      const int j = heap[1];
      if (j < n) order.push_back(j);
      k = avail++;
      freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
      heap[1] = static_cast<uint16_t>(k);
      SiftDown(1);
      TreeLeft[k] = static_cast<uint16_t>(i);
      TreeRight[k] = static_cast<uint16_t>(j);
    } while (heapSize > 1);
    FitLengths(k);
    AssignCodes(count, lengths, codes);
    return k;
  }

  // --- block output ---
  void TallyLengthCodes() {
    for (int i = 0; i < 19; ++i) LengthCodeFreq[i] = 0;
    int count = 510;
    while (count > 0 && SymbolLen[count - 1] == 0) --count;
    int i = 0;
    while (i < count) {
      const int k = SymbolLen[i++];
      if (k != 0) {
        ++LengthCodeFreq[k + 2];
      } else {
        int run = 1;
        while (i < count && SymbolLen[i] == 0) {
          ++i;
          ++run;
        }
        if (run <= 2)
          LengthCodeFreq[0] = static_cast<uint16_t>(LengthCodeFreq[0] + run);
        else if (run <= 18)
          ++LengthCodeFreq[1];
        else if (run == 19) {
          ++LengthCodeFreq[0];
          ++LengthCodeFreq[1];
        } else
          ++LengthCodeFreq[2];
      }
    }
  }

  void WriteSmallLengths(int count, int countBits, int skipPoint) {
    while (count > 0 && SmallLen[count - 1] == 0) --count;
    Lh5PutBits(countBits, static_cast<unsigned>(count));
    int i = 0;
    while (i < count) {
      const int k = SmallLen[i++];
      // Lengths from 7 up go out as k - 4 ones and a zero, the low k - 3 bits of 0xFFFE: 7 becomes
      // 1110.
      if (k <= 6)
        Lh5PutBits(3, static_cast<unsigned>(k));
      else
        Lh5PutBits(k - 3, 0xFFFE);
      if (i == skipPoint) {
        while (i < 6 && SmallLen[i] == 0) ++i;
        Lh5PutBits(2, static_cast<unsigned>(i - 3));
      }
    }
  }

  void SendLengthCode(int c) { Lh5PutBitsLeft(SmallLen[c], SmallCode[c]); }

  void WriteSymbolLengths() {
    int count = 510;
    while (count > 0 && SymbolLen[count - 1] == 0) --count;
    Lh5PutBits(9, static_cast<unsigned>(count));
    int i = 0;
    while (i < count) {
      const int k = SymbolLen[i++];
      if (k != 0) {
        SendLengthCode(k + 2);
      } else {
        int run = 1;
        while (i < count && SymbolLen[i] == 0) {
          ++i;
          ++run;
        }
        if (run <= 2) {
          for (int t = 0; t < run; ++t) SendLengthCode(0);
        } else if (run <= 18) {
          SendLengthCode(1);
          Lh5PutBits(4, static_cast<unsigned>(run - 3));
        } else if (run == 19) {
          // Code 1 covers runs of 3 to 18 and code 2 starts at 20, so 19 zeros become one zero and
          // a run of 18.
          SendLengthCode(0);
          SendLengthCode(1);
          Lh5PutBits(4, 15);
        } else {
          SendLengthCode(2);
          Lh5PutBits(9, static_cast<unsigned>(run - 20));
        }
      }
    }
  }

  void Lh5EmitSymbol(int c) { Lh5PutBitsLeft(SymbolLen[c], SymbolCode[c]); }
  void Lh5EmitPosition(unsigned p) {
    const int c = SignificantBits(p);
    Lh5PutBitsLeft(SmallLen[c], SmallCode[c]);
    // The class already tells the top bit, so only the bits below it follow: p = 5 has class 3 and
    // sends 01.
    if (c > 1) Lh5PutBits(c - 1, p);
  }

  void SendLh5Block() {
    const int root = BuildHuffmanCode(510, SymbolFreq.data(), SymbolLen.data(), SymbolCode.data());
    const unsigned size = SymbolFreq[root];
    Lh5PutBits(16, size);
    if (root >= 510) {
      TallyLengthCodes();
      const int r = BuildHuffmanCode(19, LengthCodeFreq, SmallLen, SmallCode);
      if (r >= 19) {
        WriteSmallLengths(19, 5, 3);
      } else {
        Lh5PutBits(5, 0);
        Lh5PutBits(5, static_cast<unsigned>(r));
      }
      WriteSymbolLengths();
    } else {
      Lh5PutBits(5, 0);
      Lh5PutBits(5, 0);
      Lh5PutBits(9, 0);
      Lh5PutBits(9, static_cast<unsigned>(root));
    }
    // From here on SmallLen and SmallCode hold the position code, so the symbol lengths, which
    // need the earlier contents, must already be written.
    const int r = BuildHuffmanCode(14, PositionFreq, SmallLen, SmallCode);
    if (r >= 14) {
      WriteSmallLengths(14, 4, -1);
    } else {
      Lh5PutBits(4, 0);
      Lh5PutBits(4, static_cast<unsigned>(r));
    }
    unsigned q = 0, flags = 0;
    for (unsigned i = 0; i < size; ++i) {
      if (i % 8 == 0)
        flags = CodeQueue[q++];
      else
        flags = (flags << 1) & 0xFF;
      if (flags & 0x80) {
        Lh5EmitSymbol(CodeQueue[q] + 256);
        const unsigned p = CodeQueue[q + 1] * 256u + CodeQueue[q + 2];
        q += 3;
        Lh5EmitPosition(p);
      } else {
        Lh5EmitSymbol(CodeQueue[q]);
        ++q;
      }
    }
    for (int i = 0; i < 510; ++i) SymbolFreq[i] = 0;
    for (int i = 0; i < 14; ++i) PositionFreq[i] = 0;
  }

  // Codes are queued in groups of eight behind a flag byte, top bit first, where a set bit means a
  // match. A literal takes one byte, a match three. QueueMask starts at 0, so the first call opens
  // a group.
  void QueueLh5Code(unsigned c, unsigned p) {
    QueueMask >>= 1;
    if (QueueMask == 0) {
      QueueMask = 0x80;
      // A full block is sent only between groups. A group takes at most 1 + 8 * 3 = 25 bytes, so
      // one opened at 16359 ends at 16383, still inside CodeQueue.
      if (QueuePos >= 16360) {
        SendLh5Block();
        QueuePos = 0;
      }
      QueueFlagPos = QueuePos;
      CodeQueue[QueuePos] = 0;
      ++QueuePos;
    }
    CodeQueue[QueuePos] = static_cast<uint8_t>(c % 256);
    ++QueuePos;
    ++SymbolFreq[c];
    if (c >= 256) {
      CodeQueue[QueueFlagPos] = static_cast<uint8_t>(CodeQueue[QueueFlagPos] | QueueMask);
      CodeQueue[QueuePos] = static_cast<uint8_t>(p >> 8);
      CodeQueue[QueuePos + 1] = static_cast<uint8_t>(p % 256);
      QueuePos += 2;
      ++PositionFreq[SignificantBits(p)];
    }
  }

  // --- match finder ---
  void ResetSlideTree() {
    for (int i = 8192; i <= 8447; ++i) {
      NodeLevel[i] = 1;
      NodePos[i] = 0;
    }
    for (int i = 8192; i <= 16383; ++i) NodeParent[i] = 0;
    FreeNodes = 1;
    for (int i = 1; i <= 8190; ++i) NodeNext[i] = static_cast<uint16_t>(i + 1);
    NodeNext[8191] = 0;
    for (int i = 16384; i <= 28911; ++i) NodeNext[i] = 0;
  }

  // Returns 0 if q has no child for c. Setting NodeParent[0] to q makes the end of the chain stop
  // the loop. Comparing parents is enough, because within one chain equal parents mean equal c.
  int FindChild(int q, int c) {
    int r = NodeNext[q + 16 * c + 16384];
    NodeParent[0] = static_cast<uint16_t>(q);
    while (NodeParent[r] != q) r = NodeNext[r];
    return r;
  }

  void AttachChild(int q, int c, int r) {
    const int h = q + 16 * c + 16384;
    const int t = NodeNext[h];
    NodeNext[h] = static_cast<uint16_t>(r);
    NodeNext[r] = static_cast<uint16_t>(t);
    NodePrev[t] = static_cast<uint16_t>(r);
    NodePrev[r] = static_cast<uint16_t>(h);
    NodeParent[r] = static_cast<uint16_t>(q);
    ++NodeChildren[q];
  }

  void SplitNode(int old) {
    const int nw = FreeNodes;
    FreeNodes = NodeNext[nw];
    NodeChildren[nw] = 0;
    int t = NodePrev[old];
    NodePrev[nw] = static_cast<uint16_t>(t);
    NodeNext[t] = static_cast<uint16_t>(nw);
    t = NodeNext[old];
    NodeNext[nw] = static_cast<uint16_t>(t);
    NodePrev[t] = static_cast<uint16_t>(nw);
    NodeParent[nw] = NodeParent[old];
    NodeLevel[nw] = static_cast<uint8_t>(FoundLen);
    NodePos[nw] = static_cast<uint16_t>(Cursor);
    AttachChild(nw, Lh5Text[FoundPos + FoundLen], old);
    AttachChild(nw, Lh5Text[Cursor + FoundLen], Cursor);
  }

  // Stored positions run from 8192 to 16383 and are reused. One at or past the cursor is from the
  // round before, and its text now lies 8192 lower.
  int Corrected(int p) const { return p >= Cursor ? p - 8192 : p; }

  void InsertCursor() {
    int q, r;
    if (FoundLen >= 4) {
      // The string one byte further on still matches at FoundPos + 1 for one byte less, so the
      // search starts from that leaf and climbs to the node above the known length.
      --FoundLen;
      // A leaf with parent 0 was replaced by a newer equal string, and NodeNext leads there.
      r = (FoundPos + 1) | 8192;
      while (NodeParent[r] == 0) r = NodeNext[r];
      q = NodeParent[r];
      while (NodeLevel[q] >= FoundLen) {
        r = q;
        q = NodeParent[q];
      }
      int t = q;
      // The 0x8000 mark passes every second update on to the parent: an unmarked inner node takes
      // the position and the mark and ends the climb, a marked one loses its mark and lets the
      // climb go on.
      while (NodePos[t] & 0x8000) {
        NodePos[t] = static_cast<uint16_t>(Cursor);
        t = NodeParent[t];
      }
      if (t < 8192) NodePos[t] = static_cast<uint16_t>(Cursor | 0x8000);
    } else {
      q = 8192 + Lh5Text[Cursor];
      const int c = Lh5Text[Cursor + 1];
      r = FindChild(q, c);
      if (r == 0) {
        AttachChild(q, c, Cursor);
        FoundLen = 1;
        return;
      }
      FoundLen = 2;
    }
    for (;;) {
      int limit;
      if (r >= 8192) {
        limit = 256;
        FoundPos = r;
      } else {
        limit = NodeLevel[r];
        FoundPos = NodePos[r] & 0x7FFF;
      }
      FoundPos = Corrected(FoundPos);
      while (FoundLen < limit) {
        if (Lh5Text[Cursor + FoundLen] != Lh5Text[FoundPos + FoundLen]) {
          SplitNode(r);
          return;
        }
        ++FoundLen;
      }
      if (FoundLen == 256) break;
      NodePos[r] = static_cast<uint16_t>(Cursor);
      q = r;
      const int c = Lh5Text[Cursor + FoundLen];
      r = FindChild(q, c);
      if (r == 0) {
        AttachChild(q, c, Cursor);
        return;
      }
      ++FoundLen;
    }
    // All 256 bytes are equal, so the cursor takes over the old leaf's place, and the old leaf
    // keeps a link to it.
    NodePrev[Cursor] = NodePrev[r];
    NodeNext[NodePrev[r]] = static_cast<uint16_t>(Cursor);
    NodeNext[Cursor] = NodeNext[r];
    NodePrev[NodeNext[r]] = static_cast<uint16_t>(Cursor);
    NodeParent[Cursor] = static_cast<uint16_t>(q);
    NodeParent[r] = 0;
    NodeNext[r] = static_cast<uint16_t>(Cursor);
  }

  // Empties the slot that was filled 8192 bytes ago; it must run before InsertCursor uses the same
  // number again. Parent 0 means there is nothing in the tree to remove.
  void RemoveCursor() {
    if (NodeParent[Cursor] == 0) return;
    NodeNext[NodePrev[Cursor]] = NodeNext[Cursor];
    NodePrev[NodeNext[Cursor]] = NodePrev[Cursor];
    const int r = NodeParent[Cursor];
    NodeParent[Cursor] = 0;
    --NodeChildren[r];
    // First-byte nodes stay for good, and inner nodes stay while they have two children. One with
    // a single child left is replaced by that child.
    if (r >= 8192 || NodeChildren[r] > 1) return;
    const int p = Corrected(NodePos[r] & 0x7FFF);
    int best = p;
    int q = NodeParent[r];
    while (NodePos[q] & 0x8000) {
      const int u = Corrected(NodePos[q] & 0x7FFF);
      if (u > best) best = u;
      NodePos[q] = static_cast<uint16_t>(best | 8192);
      q = NodeParent[q];
    }
    if (q < 8192) {
      const int u = Corrected(NodePos[q]);
      if (u > best) best = u;
      NodePos[q] = static_cast<uint16_t>(best | 8192 | 0x8000);
    }
    const int s = FindChild(r, Lh5Text[p + NodeLevel[r]]);
    NodeNext[NodePrev[s]] = NodeNext[s];
    NodePrev[NodeNext[s]] = NodePrev[s];
    NodeNext[NodePrev[r]] = static_cast<uint16_t>(s);
    NodePrev[s] = NodePrev[r];
    NodePrev[NodeNext[r]] = static_cast<uint16_t>(s);
    NodeNext[s] = NodeNext[r];
    NodeParent[s] = NodeParent[r];
    NodeParent[r] = 0;
    NodeNext[r] = static_cast<uint16_t>(FreeNodes);
    FreeNodes = r;
  }

  void AdvanceCursor() {
    --Remaining;
    ++Cursor;
    if (Cursor == 16384) {
      // The window and 256 bytes of lookahead move down by 8192, which leaves room for 8192 new
      // bytes and keeps the tree's numbers valid through Corrected.
      for (int i = 0; i < 8448; ++i) Lh5Text[i] = Lh5Text[i + 8192];
      int i = 8448;
      for (;;) {
        Lh5Text[i] = GetSourceByte();
        if (exhausted_) {
          Remaining += i - 8448;
          break;
        }
        if (i == 16639) {
          Remaining += 8192;
          break;
        }
        ++i;
      }
      Cursor = 8192;
    }
    RemoveCursor();
    InsertCursor();
  }

  void Lh5Encode() {
    ResetSlideTree();
    Cursor = 8448;
    Remaining = 0;
    for (int i = 8448; i <= 16639; ++i) {
      const uint8_t b = GetSourceByte();
      if (exhausted_) {
        Lh5Text[i] = 0x20;
      } else {
        Lh5Text[i] = b;
        ++Remaining;
      }
    }
    if (Remaining == 0) return;
    FoundPos = 0;
    FoundLen = 0;
    InsertCursor();
    while (Remaining > 0) {
      const int lastLen = FoundLen;
      const int lastPos = FoundPos;
      AdvanceCursor();
      // Comparisons can run past the end of the input, so the match is cut to what remains.
      if (FoundLen > Remaining) FoundLen = Remaining;
      // A match is held back one step. If the string at the new cursor matches longer, or the held
      // match is under 3 bytes, the byte before the cursor goes out as a literal.
      if (FoundLen > lastLen || lastLen < 3) {
        QueueLh5Code(Lh5Text[Cursor - 1], 0);
      } else {
        // Sends the distance less 1. The mask covers a slide in between: with lastPos 16380 and
        // the cursor gone from 16383 to 8192, the difference is -8190, and & 8191 makes it 2, for
        // a distance of 3.
        QueueLh5Code(static_cast<unsigned>(lastLen + 253),
                     static_cast<unsigned>(Cursor - lastPos - 2) & 8191);
        for (int k = 0; k < lastLen - 1; ++k) AdvanceCursor();
        if (FoundLen > Remaining) FoundLen = Remaining;
      }
    }
    SendLh5Block();
    // Seven zero bits push out a partly filled byte and add none when the stream already ends on a
    // byte boundary.
    Lh5PutBits(7, 0);
  }

  const Bytes& input_;
  size_t inPos_ = 0;
  bool exhausted_ = false;
  Bytes out_;

  uint8_t Lh5ByteBuf = 0;
  int Lh5BitCount = 8;

  // Code construction.
  std::vector<uint16_t> TreeLeft = std::vector<uint16_t>(1020);
  std::vector<uint16_t> TreeRight = std::vector<uint16_t>(1020);
  uint16_t heap[511] = {};
  int heapSize = 0;
  int lenCount[17] = {};
  int TreeDepth = 0;
  int n = 0;
  uint16_t* freq = nullptr;
  uint8_t* len = nullptr;
  std::vector<int> order;

  // Block.
  std::vector<uint8_t> CodeQueue = std::vector<uint8_t>(16385);
  unsigned QueuePos = 0, QueueMask = 0, QueueFlagPos = 0;
  std::vector<uint16_t> SymbolFreq = std::vector<uint16_t>(1020);
  uint16_t PositionFreq[28] = {};
  uint16_t LengthCodeFreq[38] = {};
  std::vector<uint8_t> SymbolLen = std::vector<uint8_t>(511);
  std::vector<uint16_t> SymbolCode = std::vector<uint16_t>(511);
  uint8_t SmallLen[129] = {};
  uint16_t SmallCode[129] = {};

  // Match finder.
  std::vector<uint8_t> Lh5Text = std::vector<uint8_t>(16641);
  std::vector<uint8_t> NodeLevel = std::vector<uint8_t>(8449);
  std::vector<uint8_t> NodeChildren = std::vector<uint8_t>(8449);
  std::vector<uint16_t> NodePos = std::vector<uint16_t>(8449);
  std::vector<uint16_t> NodeParent = std::vector<uint16_t>(16385);
  std::vector<uint16_t> NodePrev = std::vector<uint16_t>(16385);
  std::vector<uint16_t> NodeNext = std::vector<uint16_t>(28913);
  int Cursor = 0, FoundPos = 0, FoundLen = 0, Remaining = 0, FreeNodes = 0;
};

}  // namespace

Bytes ReferenceLh5Encode(const Bytes& input) {
  Reference r(input);
  return r.Run();
}

}  // namespace pressor::test
