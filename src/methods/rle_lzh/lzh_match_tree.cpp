#include "methods/rle_lzh/lzh_match_tree.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace pressor::lzh {

namespace {

// The first k in [from, 60) where a[k] and b[k] differ, or 60 when they agree.
inline int FirstDifference(const uint8_t* a, const uint8_t* b, int from) {
  int k = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (k < kMaxMatch) {
      uint64_t x, y;
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (const uint64_t diff = x ^ y) return std::min(k + std::countr_zero(diff) / 8, kMaxMatch);
      k += 8;
    }
    return kMaxMatch;
  } else {
    while (k < kMaxMatch && a[k] == b[k]) ++k;
    return k;
  }
}

// FirstDifference for a search step: also tells, when the strings differ
// before 60, whether a's byte there is the greater, taken from the words
// already loaded rather than read again.
inline int FirstDifference(const uint8_t* a, const uint8_t* b, int from, bool& greater) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int k = from; k < kMaxMatch; k += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (const uint64_t diff = x ^ y) {
        const int shift = std::countr_zero(diff) & ~7;
        const int at = k + shift / 8;
        if (at >= kMaxMatch) return kMaxMatch;
        greater = ((x >> shift) & 0xFF) > ((y >> shift) & 0xFF);
        return at;
      }
    }
    return kMaxMatch;
  } else {
    const int k = FirstDifference(a, b, from);
    if (k < kMaxMatch) greater = a[k] > b[k];
    return k;
  }
}

// One step of a search at node q: the key shares i leading bytes with the
// string of q's parent, and q's string shares d with it. Returns the bytes the
// key shares with q's string and sets right to the key's side of q.
inline int SharedWithNode(const uint8_t* key, const uint8_t* other, int i, int d, bool& right) {
  if (i > d) {
    // q branched off its parent's string earlier than the key does.
    right = key[d] >= other[d];
    return d;
  }
  return FirstDifference(key, other, i, right);
}

}  // namespace

void MatchTree::InitMatchTree() {
  std::fill(MatchRight + kFirstRoot, MatchRight + kFirstRoot + kRootCount, NoNode);
  std::fill(MatchParent, MatchParent + kWindowSize, NoNode);
}

// Most steps of a search in a deep tree find a node q that shares more
// bytes with its parent p than the key does (i < d): the key then matches q
// in exactly i bytes and lies on the same side of q as of p, so nothing but
// the link to follow changes. Those runs go through a loop of their own that
// only chases the links on one side, and, when i is the match length, keeps
// the nearest position.
void MatchTree::InsertString(int r) {
  const uint8_t* const key = RingBuf + r;
  MatchLeft[r] = MatchRight[r] = NoNode;
  int p = BucketRoot(key);
  int i = 1;  // leading bytes shared with p's string
  bool right = true;
  int length = 0;
  int position = MatchPosition;
  for (;;) {
    uint16_t* const links = right ? MatchRight : MatchLeft;
    unsigned q = links[p];
    if (q == NoNode) {
      Attach(p, right, r, i);
      break;
    }
    int d = MatchPrefixLen[q];
    if (i < d) {
      if (i <= kThreshold || i < length) {
        do {
          p = static_cast<int>(q);
          q = links[q];
          if (q == NoNode) break;
          d = MatchPrefixLen[q];
        } while (i < d);
      } else {
        if (i > length) {
          length = i;
          position = ((r - static_cast<int>(q)) & kWindowMask) - 1;
        }
        do {
          const int back = ((r - static_cast<int>(q)) & kWindowMask) - 1;
          if (back < position) position = back;
          p = static_cast<int>(q);
          q = links[q];
          if (q == NoNode) break;
          d = MatchPrefixLen[q];
        } while (i < d);
      }
      if (q == NoNode) {
        Attach(p, right, r, i);
        break;
      }
    }
    i = SharedWithNode(key, RingBuf + q, i, d, right);
    p = static_cast<int>(q);
    if (i <= kThreshold || i < length) continue;
    const int back = ((r - p) & kWindowMask) - 1;
    if (i == length) {
      if (back < position) position = back;
      continue;
    }
    position = back;
    length = i;
    if (i < kMaxMatch) continue;

    TakePlace(r, static_cast<int>(q));
    break;
  }
  MatchLength = length;
  MatchPosition = position;
}

void MatchTree::AddString(int r) {
  const uint8_t* const key = RingBuf + r;
  MatchLeft[r] = MatchRight[r] = NoNode;
  int p = BucketRoot(key);
  int i = 1;
  bool right = true;
  for (;;) {
    uint16_t* const links = right ? MatchRight : MatchLeft;
    unsigned q = links[p];
    if (q == NoNode) break;
    int d = MatchPrefixLen[q];
    while (i < d) {
      p = static_cast<int>(q);
      q = links[q];
      if (q == NoNode) break;
      d = MatchPrefixLen[q];
    }
    if (q == NoNode) break;
    i = SharedWithNode(key, RingBuf + q, i, d, right);
    if (i == kMaxMatch) {
      TakePlace(r, static_cast<int>(q));
      return;
    }
    p = static_cast<int>(q);
  }
  Attach(p, right, r, i);
}

template <bool Greater>
bool MatchTree::WalkToNeighbour(int r, int& near, int& nearShared, int& far, int& farShared) {
  const uint8_t* const key = RingBuf + r;
  const uint16_t* const step = Greater ? MatchNext : MatchPrev;
  for (;;) {
    far = step[near];
    if (far == NoNode) return true;
    // Only the first byte is known to be shared with a string on the way.
    bool above = false;
    farShared = FirstDifference(key, RingBuf + far, 1, above);
    if (farShared == kMaxMatch) {
      TakePlace(r, far);
      return false;
    }
    if (above != Greater) return true;
    near = far;
    nearShared = farShared;
  }
}

void MatchTree::AddStringNear(int r, int h, int known) {
  const uint8_t* const key = RingBuf + r;
  MatchLeft[r] = MatchRight[r] = NoNode;
  bool greater = false;
  const int c = FirstDifference(key, RingBuf + h, known, greater);
  if (c == kMaxMatch) {
    TakePlace(r, h);
    return;
  }
  // Walk the order from h to the key's neighbours a < key < b: the place a
  // search from the root would reach.
  int a = NoNode, b = NoNode, ca = 0, cb = 0;
  if (greater) {
    a = h;
    ca = c;
    if (!WalkToNeighbour<true>(r, a, ca, b, cb)) return;
  } else {
    b = h;
    cb = c;
    if (!WalkToNeighbour<false>(r, b, cb, a, ca)) return;
  }
  // Of two neighbours in a binary search tree one lies below the other, and
  // the new leaf goes between them: to a's right if a has no right child,
  // else to b's left, which is then free.
  if (a != NoNode && MatchRight[a] == NoNode)
    Attach(a, true, r, ca);
  else
    Attach(b, false, r, cb);
}

void MatchTree::Attach(int p, bool right, int r, int i) {
  MatchPrefixLen[r] = static_cast<uint8_t>(i);
  MatchParent[r] = static_cast<uint16_t>(p);
  if (right) {
    MatchRight[p] = static_cast<uint16_t>(r);
    if (p >= kWindowSize) {  // a root: the tree was empty
      MatchPrev[r] = MatchNext[r] = NoNode;
      return;
    }
    const int next = MatchNext[p];
    MatchPrev[r] = static_cast<uint16_t>(p);
    MatchNext[r] = static_cast<uint16_t>(next);
    MatchNext[p] = static_cast<uint16_t>(r);
    MatchPrev[next] = static_cast<uint16_t>(r);
  } else {
    MatchLeft[p] = static_cast<uint16_t>(r);
    const int prev = MatchPrev[p];
    MatchNext[r] = static_cast<uint16_t>(p);
    MatchPrev[r] = static_cast<uint16_t>(prev);
    MatchPrev[p] = static_cast<uint16_t>(r);
    MatchNext[prev] = static_cast<uint16_t>(r);
  }
}

void MatchTree::TakePlace(int r, int q) {
  const int prev = MatchPrev[q];
  const int next = MatchNext[q];
  MatchPrev[r] = static_cast<uint16_t>(prev);
  MatchNext[r] = static_cast<uint16_t>(next);
  MatchNext[prev] = static_cast<uint16_t>(r);
  MatchPrev[next] = static_cast<uint16_t>(r);
  MatchPrefixLen[r] = MatchPrefixLen[q];
  MatchLeft[r] = MatchLeft[q];
  MatchRight[r] = MatchRight[q];
  MatchParent[MatchLeft[q]] = static_cast<uint16_t>(r);
  MatchParent[MatchRight[q]] = static_cast<uint16_t>(r);
  TakeParentLink(q, r);
}

void MatchTree::TakeParentLink(int old, int node) {
  const int up = MatchParent[old];
  MatchParent[node] = static_cast<uint16_t>(up);
  if (MatchRight[up] == old) {
    MatchRight[up] = static_cast<uint16_t>(node);
  } else {
    assert(up < kWindowSize);  // a root holds its tree on the right
    MatchLeft[up] = static_cast<uint16_t>(node);
  }
  MatchParent[old] = NoNode;
}

void MatchTree::MeasurePrefix(int start, int parent, int node) {
  if (parent >= kWindowSize) {
    MatchPrefixLen[node] = 1;
    return;
  }
  MatchPrefixLen[node] =
      static_cast<uint8_t>(FirstDifference(RingBuf + parent, RingBuf + node, start));
}

void MatchTree::RelinkPrefix(int n, int m, int h) {
  const int a = MatchPrefixLen[m];
  const int b = MatchPrefixLen[h];
  if (a == b)
    MeasurePrefix(a, n, h);
  else if (a < b)
    MatchPrefixLen[h] = static_cast<uint8_t>(a);
}

void MatchTree::RemoveString(int p) {
  if (MatchParent[p] == NoNode) return;
  int q;
  if (MatchRight[p] == NoNode) {
    q = MatchLeft[p];
    if (q != NoNode) RelinkPrefix(MatchParent[p], p, q);
  } else if (MatchLeft[p] == NoNode) {
    q = MatchRight[p];
    RelinkPrefix(MatchParent[p], p, q);
  } else {
    // Two children: the largest string of the left subtree, p's
    // predecessor, takes p's place.
    q = MatchPrev[p];
    if (q != MatchLeft[p]) {
      if (MatchLeft[q] != NoNode) RelinkPrefix(MatchParent[q], q, MatchLeft[q]);
      MeasurePrefix(1, q, MatchLeft[p]);
      MatchRight[MatchParent[q]] = MatchLeft[q];
      MatchParent[MatchLeft[q]] = MatchParent[q];
      MatchLeft[q] = MatchLeft[p];
      MatchParent[MatchLeft[p]] = static_cast<uint16_t>(q);
    }
    MeasurePrefix(1, MatchParent[p], q);
    MeasurePrefix(1, q, MatchRight[p]);
    MatchRight[q] = MatchRight[p];
    MatchParent[MatchRight[p]] = static_cast<uint16_t>(q);
  }
  TakeParentLink(p, q);
  MatchNext[MatchPrev[p]] = MatchNext[p];
  MatchPrev[MatchNext[p]] = MatchPrev[p];
}

}  // namespace pressor::lzh
