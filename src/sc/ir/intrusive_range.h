#pragma once

namespace vek::sc {

/// Walks the live nodes of a linked list. The successor is fetched before a node is handed out and
/// a removed node keeps its links, so the body may remove or move the current node and remove any
/// other; what it inserts directly behind the current node is not visited.
template <class Node, Node* (Node::*Step)() const>
class IntrusiveRange {
 public:
  class Iterator {
   public:
    Iterator(Node* node, Node* end) : following_(node), end_(end) { ++*this; }
    Node* operator*() const { return node_; }
    void operator++() {
      node_ = following_;
      while (node_ != end_ && !node_->isLive()) node_ = (node_->*Step)();
      following_ = node_ == end_ ? end_ : (node_->*Step)();
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    Node* node_ = nullptr;
    Node* following_;
    Node* end_;
  };

  IntrusiveRange(Node* first, Node* end) : first_(first), end_(end) {}
  Iterator begin() const { return {first_, end_}; }
  Iterator end() const { return {end_, end_}; }
  bool empty() const { return begin() == end(); }
  int count() const {
    int nodes = 0;
    for (Iterator it = begin(); it != end(); ++it) ++nodes;
    return nodes;
  }

 private:
  Node* first_;
  Node* end_;
};

}  // namespace vek::sc
