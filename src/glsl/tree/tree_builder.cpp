/*
 * Builds a tree from the leaves up: finished operand nodes come in, receive their implicit
 * conversions, are checked for a result type, and become either a folded constant or a new node.
 * All nodes go through `make`, which takes them from the pool and records their depth, so that the
 * limit on recursion holds. A null from the operator methods means that the operands do not fit,
 * whereas a null from `fold` only means that an ordinary node has to be made.
 */
#include "glsl/tree/tree_builder.h"

#include <array>

#include "glsl/tree/fold.h"
#include "glsl/tree/result_type.h"

namespace vek::glsl {
namespace {

bool IsConstant(const TIntermNode* node) { return node->kind == NodeKind::Constant; }
// The caller must have tested `IsConstant` first, since `as` gives null for any other node.
bool IsTrue(const TIntermNode* constant) { return constant->as<TIntermConstantUnion>()->values[0].bits != 0; }

/// An array gives an element, a matrix a column and a vector a component.
TType IndexedType(const TType& base) {
  // Arrays come first because an array of matrices must give a whole matrix, not a column.
  if (base.array) return base.element().temporary();
  return base.temporary().withShape(base.isMatrix() ? base.size : 1);
}

}  // namespace

// `parts` must follow the order of the fields that `Node` adds to its base. Children passed here
// are adopted at once; those added to a list later need a call of `adopt` of their own.
template <class Node, class... Parts>
Node* TreeBuilder::make(Location location, const TType& type, Parts&&... parts) {
  Node* node = pool_.make<Node>(TIntermNode{Node::kKind, location, type}, std::forward<Parts>(parts)...);
  ForEachChild(*node, [&](const TIntermNode& child) { adopt(*node, child); });
  return node;
}

// A leaf has depth 1, and a parent is one deeper than its deepest child. Only the direct parent is
// updated, so a list must be complete before it becomes a child itself, or the depths above it
// would be too small.
void TreeBuilder::adopt(TIntermNode& parent, const TIntermNode& child) {
  parent.depth = std::max(parent.depth, child.depth + 1);
  if (parent.depth > kDeepestTree)
    diagnostics_.abandon(child.location, "expressions or statements are nested too deeply");
}

// Gives null when an operand is not constant or `FoldConstants` cannot compute the operator.
// Without operands the first test passes, and `FoldConstants` alone decides.
TIntermTyped* TreeBuilder::fold(Operator op, Nodes operands, const TType& type, Location location) {
  if (!std::ranges::all_of(operands, IsConstant)) return nullptr;
  std::vector<const TIntermConstantUnion*> constants;
  for (const TIntermNode* operand : operands) constants.push_back(operand->as<TIntermConstantUnion>());

  const std::span<ConstUnion> values = pool_.makeArray<ConstUnion>(type.objectSize());
  const FoldResult result = FoldConstants(op, constants, type, values);
  // Only a warning: the values that were written still become the constant.
  if (result == FoldResult::DividedByZero) diagnostics_.warn(location, "Divide by zero error during constant folding");
  return result == FoldResult::NotConstant ? nullptr : addConstant(values, type, location);
}

// The node takes a copy of the variable's type as it is now, so a later change to the variable's
// type does not reach it. The variable itself is referred to and must outlive the tree.
TIntermSymbol* TreeBuilder::addSymbol(const TVariable& variable, Location location) {
  return make<TIntermSymbol>(location, variable.type, &variable);
}

// `values` is a view, so the memory behind it must live as long as the node.
TIntermTyped* TreeBuilder::addConstant(Constants values, const TType& type, Location location) {
  return make<TIntermConstantUnion>(location, type.with(Qualifier::Const), values);
}

TIntermTyped* TreeBuilder::addScalar(BasicType type, double value, Location location) {
  return addConstant({pool_.make<ConstUnion>(ConstUnion::from(type, value)), 1}, {type}, location);
}

// Works in up to three steps, each wrapping or folding the result of the one before. The basic
// type changes in single precision only: an int becomes a double by way of a float, and a double
// becomes an int the same way. `highp` belongs with `Float`, since the last step gives a `Float`
// whatever `basic` is.
TIntermTyped* TreeBuilder::addConversion(TIntermTyped* node, BasicType basic, bool highp) {
  const auto step = [&](Operator op, BasicType toBasic, bool toHighp) {
    TType type = node->type.temporary();
    type.basic = toBasic;
    type.highp = toHighp;
    // A constant holds 32-bit floats in either precision, so a change of precision is folded as a
    // plain `Convert` too.
    TIntermTyped* folded = fold(Operator::Convert, {&node, 1}, type, node->location);
    node = folded ? folded : make<TIntermUnary>(node->location, type, op, node);
  };
  if (node->type.highp && !highp) step(Operator::ConvertPrecision, BasicType::Float, false);
  if (node->type.basic != basic) step(Operator::Convert, basic, false);
  if (!node->type.highp && highp) step(Operator::ConvertPrecision, BasicType::Float, true);
  return node;
}

// Shapes are not compared: an ivec3 led towards a float becomes a vec3. Where no conversion
// applies the node comes back unchanged, and the mismatch shows up when the caller asks for the
// result type.
TIntermTyped* TreeBuilder::addImplicitConversion(TIntermTyped* node, const TType& target) {
  const BasicType from = node->type.basic;
  const bool widens = from == BasicType::Int && (target.basic == BasicType::Float || target.basic == BasicType::Uint);
  const bool floats = from == BasicType::Float && target.basic == BasicType::Float;
  return (widens || floats) && !node->type.array ? addConversion(node, target.basic, target.highp) : node;
}

/// Brings two operands to the wider basic type and the higher precision of the two.
void TreeBuilder::balance(TIntermTyped*& left, TIntermTyped*& right) {
  // Skipped when only the right operand is of high precision, as it would be lowered to match the
  // left. For an int and a double, the right one stays and the next line turns the int into a
  // double.
  if (left->type.highp || !right->type.highp) right = addImplicitConversion(right, left->type);
  left = addImplicitConversion(left, right->type);
}

TIntermTyped* TreeBuilder::addUnaryMath(Operator op, TIntermTyped* operand, Location location) {
  const std::optional<TType> type = UnaryResultType(op, operand->type);
  if (!type) return nullptr;
  TIntermTyped* folded = fold(op, {&operand, 1}, *type, location);
  return folded ? folded : make<TIntermUnary>(location, *type, op, operand);
}

TIntermTyped* TreeBuilder::addBinaryMath(Operator op, TIntermTyped* left, TIntermTyped* right, Location location) {
  balance(left, right);
  const std::optional<TypedOperator> result = BinaryResultType(op, left->type, right->type);
  if (!result) return nullptr;
  // `result->op` may differ from `op`: a vec3 times a float arrives as `Multiply` and goes on as
  // `VectorTimesScalar`.
  TIntermTyped* folded = fold(result->op, std::array{left, right}, result->type, location);
  return folded ? folded : make<TIntermBinary>(location, result->type, result->op, left, right);
}

// Only the right side is converted, because the left is storage whose type is fixed. An int may
// thus be added to a float variable, but not a float to an int variable.
TIntermTyped* TreeBuilder::addAssignment(Operator op, TIntermTyped* left, TIntermTyped* right, Location location) {
  right = addImplicitConversion(right, left->type);
  const std::optional<TypedOperator> result = BinaryResultType(op, left->type, right->type);
  // Compound assignments need this second test: a float times a vec3 is a valid product, but the
  // vec3 cannot be stored back into the float.
  if (!result || result->type != left->type) return nullptr;
  return make<TIntermBinary>(location, result->type, result->op, left, right, true);
}

TIntermTyped* TreeBuilder::addConditionalSelection(TIntermTyped* condition, TIntermTyped* ifTrue, TIntermTyped* ifFalse,
                                                   Location location) {
  balance(ifTrue, ifFalse);
  // `Assign` serves as a test that both types are equal and can be copied.
  if (!BinaryResultType(Operator::Assign, ifTrue->type, ifFalse->type)) return nullptr;
  // A constant condition is not enough: `true ? 1 : x` stays a selection and so does not pass for
  // a constant.
  if (IsConstant(condition) && IsConstant(ifTrue) && IsConstant(ifFalse)) return IsTrue(condition) ? ifTrue : ifFalse;
  return make<TIntermSelection>(location, ifTrue->type.temporary(), condition, ifTrue, ifFalse);
}

TIntermTyped* TreeBuilder::addComma(TIntermTyped* left, TIntermTyped* right, Location location) {
  // If either side is not constant both are kept, as the left one may have effects.
  if (IsConstant(left) && IsConstant(right)) return right;
  return addOperation(Operator::Comma, std::array{left, right}, right->type.temporary(), location);
}

/// Member `number` of `base`, which starts at component `offset`.
TIntermTyped* TreeBuilder::select(Operator op, TIntermTyped* base, size_t number, size_t offset, const TType& type,
                                  Location location) {
  if (const auto* constant = base->as<TIntermConstantUnion>()) {
    // Shares the values of `base` instead of copying them. Element 2 of a constant array of vec3
    // starts at offset 6 and covers components 6 to 8.
    return addConstant(constant->values.subspan(offset, type.objectSize()), type, location);
  }
  return make<TIntermBinary>(location, type, op, base,
                             addScalar(BasicType::Int, static_cast<double>(number), location));
}

TIntermTyped* TreeBuilder::addIndex(TIntermTyped* base, int32_t index, Location location) {
  const TType type = IndexedType(base->type);
  return select(Operator::IndexDirect, base, index, index * type.objectSize(), type, location);
}

// Not folded even for a constant `base`, since the index is known only when the shader runs.
TIntermTyped* TreeBuilder::addIndirectIndex(TIntermTyped* base, TIntermTyped* index, Location location) {
  return make<TIntermBinary>(location, IndexedType(base->type), Operator::IndexIndirect, base, index);
}

TIntermTyped* TreeBuilder::addField(TIntermTyped* base, size_t field, Location location) {
  const std::span<const Field> fields = base->type.structure->fields;
  size_t offset = 0;
  // With a float and a vec3 in front, field 2 starts at component 4.
  for (const Field& earlier : fields.first(field)) offset += earlier.type.objectSize();
  return select(Operator::IndexStructure, base, field, offset, fields[field].type.temporary(), location);
}

TIntermTyped* TreeBuilder::addSwizzle(TIntermTyped* base, std::span<const int> components, Location location) {
  // A single component is an index, which keeps `Swizzle` nodes to two components or more.
  if (components.size() == 1) return addIndex(base, components[0], location);

  const auto* constant = base->as<TIntermConstantUnion>();
  const std::span<ConstUnion> values = pool_.makeArray<ConstUnion>(components.size());
  // Fills `values` with the chosen components of a constant, or else with their numbers for the
  // right operand. For `.zx` of a constant (5, 6, 7) that is 7 and 5; for a variable it is 2 and
  // 0.
  std::ranges::transform(components, values.begin(), [constant](int component) {
    return constant ? constant->values[component] : ConstUnion::from(BasicType::Int, component);
  });
  const TType type = base->type.temporary().withShape(static_cast<int>(components.size()));
  if (constant) return addConstant(values, type, location);
  return make<TIntermBinary>(location, type, Operator::Swizzle, base,
                             addConstant(values, {BasicType::Int, type.size}, location));
}

TIntermAggregate* TreeBuilder::addOperation(Operator op, Nodes operands, const TType& type, Location location) {
  // The operands are copied into the pool, so the caller's span may be a temporary.
  return make<TIntermAggregate>(location, type, op, PoolVector<TIntermNode*>(operands.begin(), operands.end(), &pool_));
}

TIntermTyped* TreeBuilder::addCall(const TFunction& function, Nodes arguments, Location location) {
  const TType type = function.returnType.temporary();
  if (function.op != Operator::None) {
    if (TIntermTyped* folded = fold(function.op, arguments, type, location)) return folded;
    // Inside the test for an operator, so a function of the shader's own with one argument still
    // becomes a `FunctionCall`.
    if (arguments.size() == 1) return make<TIntermUnary>(location, type, function.op, arguments[0]);
  }
  TIntermAggregate* call =
      addOperation(function.op == Operator::None ? Operator::FunctionCall : function.op, arguments, type, location);
  call->function = &function;
  return call;
}

TIntermTyped* TreeBuilder::addConstructor(const TType& type, Nodes arguments, Location location) {
  TIntermTyped* folded = fold(Operator::Construct, arguments, type, location);
  return folded ? folded : addOperation(Operator::Construct, arguments, type.temporary(), location);
}

TIntermAggregate* TreeBuilder::addAggregate(Operator op, std::initializer_list<TIntermNode*> operands,
                                            Location location) {
  TIntermAggregate* aggregate = addOperation(op, {}, {}, location);
  // Goes through `append` to drop null operands and count the depth of the others.
  for (TIntermNode* operand : operands) append(aggregate, operand);
  return aggregate;
}

// Callers must go on with the returned pointer, which is a new list when `list` was null. If both
// are null, the result is null.
TIntermAggregate* TreeBuilder::append(TIntermAggregate* list, TIntermNode* node) {
  if (!node) return list;
  if (!list) list = addOperation(Operator::Sequence, {}, {}, node->location);
  list->operands.push_back(node);
  adopt(*list, *node);
  return list;
}

TIntermNode* TreeBuilder::addIfSelection(TIntermTyped* condition, TIntermNode* trueBlock, TIntermNode* falseBlock,
                                         Location location) {
  // The other block never enters the tree. A null result can go straight to `append`, which
  // ignores it.
  if (IsConstant(condition)) return IsTrue(condition) ? trueBlock : falseBlock;
  return make<TIntermSelection>(location, {}, condition, trueBlock, falseBlock);
}

TIntermNode* TreeBuilder::addLoop(TIntermTyped* test, TIntermNode* body, TIntermTyped* terminal, bool testFirst,
                                  Location location) {
  return make<TIntermLoop>(location, {}, test, body, terminal, testFirst);
}

TIntermNode* TreeBuilder::addBranch(Operator op, TIntermTyped* expression, Location location) {
  return make<TIntermBranch>(location, {}, op, expression);
}

}  // namespace vek::glsl
