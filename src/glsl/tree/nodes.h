#pragma once

#include <type_traits>

#include "glsl/types/symbols.h"

namespace vek::glsl {

/// No tree is deeper than this, so walking one by recursion is safe.
constexpr int kDeepestTree = 512;

enum class NodeKind : uint8_t { Symbol, Constant, Unary, Binary, Aggregate, Selection, Loop, Branch };

struct TIntermNode {
  NodeKind kind;
  Location location;
  /// Void for statements.
  TType type;
  int depth = 1;

  /// This node as a `Node`, or null when it is of another kind.
  template <class Node>
  const Node* as() const {
    return kind == Node::kKind ? static_cast<const Node*>(this) : nullptr;
  }
  template <class Node>
  Node* as() {
    return kind == Node::kKind ? static_cast<Node*>(this) : nullptr;
  }
};

/// A node that is an expression.
using TIntermTyped = TIntermNode;

/// A use of a variable. Constants never appear as symbols.
struct TIntermSymbol : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Symbol;
  const TVariable* variable;
};

struct TIntermConstantUnion : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Constant;
  Constants values;
};

struct TIntermUnary : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Unary;
  Operator op;
  TIntermTyped* operand;
};

struct TIntermBinary : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Binary;
  Operator op;
  TIntermTyped* left;
  TIntermTyped* right;
  /// The result is stored into `left`: true for `Assign`, and for the compound assignments such as `+=`.
  bool assigns = false;
};

struct TIntermAggregate : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Aggregate;
  Operator op;
  PoolVector<TIntermNode*> operands;
  /// The function that is called or defined, built-in ones included.
  const TFunction* function = nullptr;
  /// The pragmas in force at the end of a function definition.
  bool optimize = true;
  bool debug = false;
};

/// An if statement, which is void and whose blocks may be null, or a `?:` expression.
struct TIntermSelection : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Selection;
  TIntermTyped* condition;
  TIntermNode* trueBlock;
  TIntermNode* falseBlock;
};

/// Each part may be null. A for loop is a `Sequence` of its initialisation, if any, and this node.
struct TIntermLoop : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Loop;
  TIntermTyped* test;
  TIntermNode* body;
  TIntermTyped* terminal;
  bool testFirst;
};

struct TIntermBranch : TIntermNode {
  static constexpr NodeKind kKind = NodeKind::Branch;
  Operator op;
  TIntermTyped* expression;
};

/// Calls `visit(const TIntermNode&)` for each child, in source order; for a loop: test, body, terminal.
template <class Visit>
void ForEachChild(const TIntermNode& node, Visit&& visit) {
  const auto each = [&visit](std::initializer_list<const TIntermNode*> children) {
    for (const TIntermNode* child : children) {
      if (child) visit(*child);
    }
  };
  if (const auto* unary = node.as<TIntermUnary>()) each({unary->operand});
  if (const auto* binary = node.as<TIntermBinary>()) each({binary->left, binary->right});
  if (const auto* selection = node.as<TIntermSelection>())
    each({selection->condition, selection->trueBlock, selection->falseBlock});
  if (const auto* loop = node.as<TIntermLoop>()) each({loop->test, loop->body, loop->terminal});
  if (const auto* branch = node.as<TIntermBranch>()) each({branch->expression});
  if (const auto* aggregate = node.as<TIntermAggregate>()) {
    for (const TIntermNode* operand : aggregate->operands) each({operand});
  }
}

/// Calls `visit` for `node` and everything below it, parents first. Where it gives false, the children are skipped.
template <class Visit>
void Traverse(const TIntermNode& node, Visit&& visit) {
  if (visit(node)) ForEachChild(node, [&visit](const TIntermNode& child) { Traverse(child, visit); });
}

}  // namespace vek::glsl
