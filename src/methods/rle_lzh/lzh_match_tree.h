// The LZH encoder's match finder: binary search trees of the 60-byte strings
// that start at the window positions, under 4096 roots chosen by a string's
// first byte and a 4-bit fold of its next two bytes.
//
// Every node stores how many leading bytes its string shares with its
// parent's (1 under a root, whose strings all share the first byte). An
// insertion carries the number of bytes it shares with the node it came
// from, so it compares bytes only where that number and the visited node's
// stored length are equal; removal keeps the stored lengths exact. Which of
// several equally long matches is found depends on the exact shape of the
// trees, so the operations below must stay exactly as they are.
//
// The nodes of each tree are also linked in their order. That lets a string
// whose place is known to be near a string in the tree, as the positions
// inside a match are, go straight to the place a search from the root would
// find, and gives removal the node that takes a removed node's place.
#pragma once

#include <cstdint>

#include "methods/rle_lzh/lzh_model.h"

namespace pressor::lzh {

struct MatchTree {
  static constexpr uint16_t NoNode = kWindowSize;  // the empty link
  static constexpr int kFirstRoot = kWindowSize + 1;
  static constexpr int kRootCount = 4096;
  // The window, with positions 0..58 repeated behind it so that the string at
  // any position reads as 60 consecutive bytes (position 4155 is never used).
  static constexpr int kRingSize = kWindowSize + kMaxMatch - 1 + 1;
  // Comparisons read 8 bytes at a time and may look up to 7 bytes past the
  // last string; those bytes never decide anything.
  static constexpr int kRingSlack = 8;

  // The root of the tree that holds the string starting at key.
  static int BucketRoot(const uint8_t* key) {
    const unsigned y = key[1] ^ key[2];
    return kFirstRoot + key[0] + 256 * static_cast<int>((y ^ (y >> 4)) & 0x0F);
  }

  void InitMatchTree();
  // Inserts the string at r and sets MatchLength and MatchPosition to the
  // longest earlier string that matches it (nearest of equally long ones
  // among those visited).
  void InsertString(int r);
  // Inserts the string at r exactly as InsertString does, without keeping
  // track of matches: for the positions whose match nobody asks for.
  void AddString(int r);
  // AddString for a string that shares at least known >= 3 leading bytes
  // with the string at h, which is in the tree.
  void AddStringNear(int r, int h, int known);
  void RemoveString(int p);

  uint8_t RingBuf[kRingSize + kRingSlack];
  int MatchLength = 0;
  int MatchPosition = 0;  // distance back minus one

  // Stores the shared length of node and parent, knowing that start bytes agree.
  void MeasurePrefix(int start, int parent, int node);
  // m is cut out and its child h moves up to m's parent n.
  void RelinkPrefix(int n, int m, int h);
  // r, equal to q in all 60 bytes, takes q's place in the tree.
  void TakePlace(int r, int q);
  // Links r as p's child on the given side, sharing i bytes with p.
  void Attach(int p, bool right, int r, int i);
  // Makes node its parent's child in old's place (node may be NoNode), and
  // takes old out of the tree.
  void TakeParentLink(int old, int node);
  // For AddStringNear: walks the order away from near, a string on the key's
  // side given by Greater (true: the key is the greater), to the first string
  // on the key's other side, or to the end (far is then NoNode). near and far
  // end as the key's neighbours, with the leading bytes each shares with the
  // key. False when a string equal to the key took its place on the way.
  template <bool Greater>
  bool WalkToNeighbour(int r, int& near, int& nearShared, int& far, int& farShared);

  // Left and right children of each string node and each node's parent
  // (another node, a root 4097..8192, or NoNode when the position is not in
  // the tree). Entry 4096 (NoNode) of MatchParent takes the writes made for
  // an absent child. MatchPrefixLen: leading bytes shared with the parent.
  uint16_t MatchLeft[kWindowSize + 1];
  uint16_t MatchRight[kFirstRoot + kRootCount + 1];  // 4097..8192: the roots
  uint16_t MatchParent[kWindowSize + 2];
  uint8_t MatchPrefixLen[kWindowSize + 2];
  // The neighbours of each node in its tree's order (NoNode at either end);
  // entry 4096 takes the writes made for an absent neighbour.
  uint16_t MatchPrev[kWindowSize + 1];
  uint16_t MatchNext[kWindowSize + 1];

  static_assert(sizeof(MatchRight) <= 16388, "every table fits a 16 KB block");
};

static_assert(MatchTree::kRingSize == 4156);

}  // namespace pressor::lzh
