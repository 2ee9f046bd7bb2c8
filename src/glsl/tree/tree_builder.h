#pragma once

#include "glsl/common/diagnostics.h"
#include "glsl/tree/nodes.h"

namespace vek::glsl {

/// Makes the nodes of one tree, with implicit conversions, result types and constant folding. Where operands do not
/// fit an operator it gives null and says nothing: the caller knows how to word the error.
class TreeBuilder {
 public:
  using Nodes = std::span<TIntermNode* const>;

  TreeBuilder(PoolAllocator& pool, Diagnostics& diagnostics) : pool_(pool), diagnostics_(diagnostics) {}

  TIntermSymbol* addSymbol(const TVariable& variable, Location location);
  TIntermTyped* addConstant(Constants values, const TType& type, Location location);
  TIntermTyped* addScalar(BasicType type, double value, Location location);

  TIntermTyped* addUnaryMath(Operator op, TIntermTyped* operand, Location location);
  TIntermTyped* addBinaryMath(Operator op, TIntermTyped* left, TIntermTyped* right, Location location);
  /// `op` is `Assign`, or the arithmetic of a compound assignment.
  TIntermTyped* addAssignment(Operator op, TIntermTyped* left, TIntermTyped* right, Location location);
  TIntermTyped* addConditionalSelection(TIntermTyped* condition, TIntermTyped* ifTrue, TIntermTyped* ifFalse,
                                        Location location);
  TIntermTyped* addComma(TIntermTyped* left, TIntermTyped* right, Location location);

  /// Selections from an array, a matrix, a vector or a structure. Numbers must be in range.
  TIntermTyped* addIndex(TIntermTyped* base, int32_t index, Location location);
  TIntermTyped* addIndirectIndex(TIntermTyped* base, TIntermTyped* index, Location location);
  TIntermTyped* addField(TIntermTyped* base, size_t field, Location location);
  TIntermTyped* addSwizzle(TIntermTyped* base, std::span<const int> components, Location location);

  /// The arguments must already have the types that the function or the constructor takes.
  TIntermTyped* addCall(const TFunction& function, Nodes arguments, Location location);
  TIntermTyped* addConstructor(const TType& type, Nodes arguments, Location location);

  /// To another basic type and precision, as a constructor converts. `node` must be of a value type and no array.
  TIntermTyped* addConversion(TIntermTyped* node, BasicType basic, bool highp);
  /// Applies the conversions that need no constructor, where one leads towards `target`: int to float or to unsigned
  /// int, and between precisions.
  TIntermTyped* addImplicitConversion(TIntermTyped* node, const TType& target);

  /// Null operands are left out.
  TIntermAggregate* addAggregate(Operator op, std::initializer_list<TIntermNode*> operands, Location location);
  /// Starts a sequence when `list` is null. Gives `list` when `node` is null.
  TIntermAggregate* append(TIntermAggregate* list, TIntermNode* node);

  /// A constant condition leaves only the chosen block, which may be null.
  TIntermNode* addIfSelection(TIntermTyped* condition, TIntermNode* trueBlock, TIntermNode* falseBlock,
                              Location location);
  TIntermNode* addLoop(TIntermTyped* test, TIntermNode* body, TIntermTyped* terminal, bool testFirst,
                       Location location);
  TIntermNode* addBranch(Operator op, TIntermTyped* expression, Location location);

 private:
  template <class Node, class... Parts>
  Node* make(Location location, const TType& type, Parts&&... parts);
  void adopt(TIntermNode& parent, const TIntermNode& child);
  TIntermTyped* fold(Operator op, Nodes operands, const TType& type, Location location);
  TIntermAggregate* addOperation(Operator op, Nodes operands, const TType& type, Location location);
  TIntermTyped* select(Operator op, TIntermTyped* base, size_t number, size_t offset, const TType& type,
                       Location location);
  void balance(TIntermTyped*& left, TIntermTyped*& right);

  PoolAllocator& pool_;
  Diagnostics& diagnostics_;
};

}  // namespace vek::glsl
