// The match tree of the LZH encoder: its links, order and prefix lengths
// stay exact as strings come and go, it finds the longest match, and
// inserting inside a match builds the same trees as a full search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "lzh_test_helpers.h"
#include "methods/rle_lzh/lzh_match_tree.h"
#include "methods/rle_lzh/lzh_model.h"
#include "support/coding.h"

namespace pressor::test {
namespace {

using namespace lzh;

// Pieces of a few long phrases, each behind one of four marks: a string
// met again behind another mark matches an older string in full while the
// position before it matches only a short one.
Bytes Echoes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> phrases(12, Bytes(90));
  for (Bytes& p : phrases)
    for (auto& b : p) b = static_cast<uint8_t>('a' + rng() % 26);
  Bytes out;
  while (out.size() < count) {
    const Bytes& p = phrases[rng() % phrases.size()];
    out.push_back(static_cast<uint8_t>('W' + rng() % 4));
    out.insert(out.end(), p.begin(), p.begin() + static_cast<long>(4 + rng() % 86));
  }
  out.resize(count);
  return out;
}

// Walks one bucket tree: search order, links and stored prefix lengths;
// appends its nodes to order in search order.
void CheckSubtree(const MatchTree& t, int node, int parent, std::vector<int>& order) {
  if (node == MatchTree::NoNode) return;
  ASSERT_EQ(t.MatchParent[node], parent);
  const uint8_t* s = t.RingBuf + node;
  int shared = 1;
  if (parent < kWindowSize) {
    const uint8_t* p = t.RingBuf + parent;
    shared = 0;
    while (shared < kMaxMatch && s[shared] == p[shared]) ++shared;
    ASSERT_LT(shared, kMaxMatch) << "two equal strings";
  }
  ASSERT_EQ(t.MatchPrefixLen[node], shared) << node;
  const int left = t.MatchLeft[node], right = t.MatchRight[node];
  if (left != MatchTree::NoNode) {
    ASSERT_LT(std::memcmp(t.RingBuf + left, s, kMaxMatch), 0);
  }
  if (right != MatchTree::NoNode) {
    ASSERT_GT(std::memcmp(t.RingBuf + right, s, kMaxMatch), 0);
  }
  CheckSubtree(t, left, node, order);
  order.push_back(node);
  CheckSubtree(t, right, node, order);
}

// Checks every bucket tree, and that each node's neighbours in the order
// are those of the search order. Returns the number of nodes.
int CheckTree(const MatchTree& t) {
  int count = 0;
  for (int root = MatchTree::kFirstRoot; root < MatchTree::kFirstRoot + MatchTree::kRootCount;
       ++root) {
    const int top = t.MatchRight[root];
    if (top != MatchTree::NoNode) {
      EXPECT_EQ(MatchTree::BucketRoot(t.RingBuf + top), root);
    }
    std::vector<int> order;
    CheckSubtree(t, top, root, order);
    for (size_t k = 0; k < order.size(); ++k) {
      const int prev = k == 0 ? MatchTree::NoNode : order[k - 1];
      const int next = k + 1 == order.size() ? MatchTree::NoNode : order[k + 1];
      EXPECT_EQ(t.MatchPrev[order[k]], prev) << order[k];
      EXPECT_EQ(t.MatchNext[order[k]], next) << order[k];
    }
    count += static_cast<int>(order.size());
  }
  return count;
}

// Longest string among positions [from, to) (mod 4096) that matches r's.
int LongestMatch(const MatchTree& t, int from, int to, int r) {
  int best = 0;
  for (int x = from; x != to; x = (x + 1) & kWindowMask) {
    int n = 0;
    while (n < kMaxMatch && t.RingBuf[x + n] == t.RingBuf[r + n]) ++n;
    best = std::max(best, n);
  }
  return best;
}

// Drives the tree as the encoder does (insert at r, replace and remove at s)
// over data with many long and equal strings, and checks it all along.
TEST(LzhMatchTree, StaysExactAndFindsTheLongestMatch) {
  auto tree = std::make_unique<MatchTree>();
  MatchTree& t = *tree;
  t.InitMatchTree();
  std::memset(t.RingBuf, ' ', kFirstWritePos);
  std::memset(t.RingBuf + kFirstWritePos, 0, sizeof t.RingBuf - kFirstWritePos);
  const Bytes data = Cat(Runs(6000, 3), Cat(SampleText(9000, 4), Skewed(9000, 5)));
  for (int i = 0; i < kMaxMatch; ++i) t.RingBuf[kFirstWritePos + i] = data[static_cast<size_t>(i)];
  int s = 0, r = kFirstWritePos;
  for (int i = 1; i <= kMaxMatch; ++i) t.InsertString(r - i);
  for (size_t next = kMaxMatch; next < data.size(); ++next) {
    t.InsertString(r);
    const int longest = LongestMatch(t, s, r, r);
    if (longest > 2) {
      ASSERT_EQ(t.MatchLength, longest) << next;
      const int from = (r - t.MatchPosition - 1) & kWindowMask;
      ASSERT_EQ(std::memcmp(t.RingBuf + from, t.RingBuf + r, static_cast<size_t>(longest)), 0);
    }
    if (next % 997 == 0) {
      const int count = CheckTree(t);
      if (HasFailure()) return;
      EXPECT_LE(count, kFirstWritePos + 1);
    }
    t.RemoveString(s);
    t.RingBuf[s] = data[next];
    if (s < kMaxMatch - 1) t.RingBuf[s + kWindowSize] = data[next];
    s = (s + 1) & kWindowMask;
    r = (r + 1) & kWindowMask;
  }
  CheckTree(t);
}

// The encoder inserts the positions inside a match without asking for a
// match, most of them starting from the string the match continues. The
// trees must be exactly those that a full search at every position builds:
// the same links and lengths, and so the same matches where they are asked for.
TEST(LzhMatchTree, InsertingInsideAMatchBuildsTheSameTree) {
  auto fullTree = std::make_unique<MatchTree>();
  auto fastTree = std::make_unique<MatchTree>();
  MatchTree& full = *fullTree;
  MatchTree& fast = *fastTree;
  const Bytes data =
      Cat(Cat(SampleText(12000, 6), Echoes(20000, 7)), Cat(Runs(5000, 8), Skewed(8000, 9)));
  for (MatchTree* t : {&full, &fast}) {
    t->InitMatchTree();
    std::memset(t->RingBuf, ' ', kFirstWritePos);
    std::memset(t->RingBuf + kFirstWritePos, 0, sizeof t->RingBuf - kFirstWritePos);
    for (int i = 0; i < kMaxMatch; ++i)
      t->RingBuf[kFirstWritePos + i] = data[static_cast<size_t>(i)];
  }
  int s = 0, r = kFirstWritePos;
  for (int i = 1; i <= kMaxMatch; ++i) {
    full.InsertString(r - i);
    fast.AddString(r - i);
  }
  int left = 0;  // positions still to insert inside the current match
  int from = 0;  // where the current match continues
  int nearCount = 0;
  for (size_t next = kMaxMatch; next < data.size(); ++next) {
    full.InsertString(r);
    if (left == 0) {
      fast.InsertString(r);
      ASSERT_EQ(fast.MatchLength, full.MatchLength) << next;
      if (full.MatchLength > kThreshold) {
        ASSERT_EQ(fast.MatchPosition, full.MatchPosition) << next;
        left = full.MatchLength - 1;
        from = (r - full.MatchPosition - 1) & kWindowMask;
      }
    } else {
      from = (from + 1) & kWindowMask;
      --left;
      // The rest of the match, left + 1 bytes, is shared with from's string.
      if (left + 1 >= 3 && fast.MatchParent[from] != MatchTree::NoNode) {
        fast.AddStringNear(r, from, left + 1);
        ++nearCount;
      } else {
        fast.AddString(r);
      }
    }
    if (next % 499 == 0) {
      ASSERT_EQ(CheckTree(fast), CheckTree(full));
      if (HasFailure()) return;
      for (int x = 0; x < kWindowSize; ++x) {
        ASSERT_EQ(fast.MatchParent[x], full.MatchParent[x]) << x;
        if (full.MatchParent[x] == MatchTree::NoNode) continue;
        ASSERT_EQ(fast.MatchLeft[x], full.MatchLeft[x]) << x;
        ASSERT_EQ(fast.MatchRight[x], full.MatchRight[x]) << x;
        ASSERT_EQ(fast.MatchPrefixLen[x], full.MatchPrefixLen[x]) << x;
      }
    }
    for (MatchTree* t : {&full, &fast}) {
      t->RemoveString(s);
      t->RingBuf[s] = data[next];
      if (s < kMaxMatch - 1) t->RingBuf[s + kWindowSize] = data[next];
    }
    s = (s + 1) & kWindowMask;
    r = (r + 1) & kWindowMask;
  }
  EXPECT_GT(nearCount, 10000);
}

}  // namespace
}  // namespace pressor::test
