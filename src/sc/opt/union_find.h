#pragma once

#include <numeric>
#include <vector>

namespace vek::sc {

/// Disjoint sets over the numbers below a bound.
class UnionFind {
 public:
  explicit UnionFind(int size) : parent_(size) { std::iota(parent_.begin(), parent_.end(), 0); }

  int root(int n) {
    while (parent_[n] != n) n = parent_[n] = parent_[parent_[n]];
    return n;
  }
  bool same(int a, int b) { return root(a) == root(b); }
  void join(int a, int b) { parent_[root(b)] = root(a); }

 private:
  std::vector<int> parent_;
};

}  // namespace vek::sc
