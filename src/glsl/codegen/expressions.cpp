/*
 * Walks an expression tree and gives each node a Value, which may be a constant, a temporary or
 * the variable's own registers. Because a value can still refer to a variable, it is copied with
 * `snapshot` wherever an operand evaluated later could change that variable. Assignments,
 * increments and call arguments first become a Place through `locate`, which `load` reads and
 * `store` writes.
 */
#include "glsl/codegen/generator.h"
#include "glsl/codegen/operations.h"

namespace vek::glsl {

using il::Opcode;

// Limits both the work done and the depth of recursion. The depth is raised last, because no
// destructor runs to lower it again when a constructor throws.
CodeGenerator::Descent::Descent(CodeGenerator& generator) : depth_(generator.depth_) {
  generator.out_.spendEffort();
  if (depth_ == kDeepestTree + kDeepestTree / 4) throw ProgramTooLarge();
  ++depth_;
}

Value CodeGenerator::evaluate(const TIntermTyped& node) {
  const Descent descent(*this);
  switch (node.kind) {
    case NodeKind::Symbol: return variable(*node.as<TIntermSymbol>()->variable, node.type);
    // The value points into the node's own storage, so the tree must outlive it.
    case NodeKind::Constant: return {.type = node.type, .constants = node.as<TIntermConstantUnion>()->values.data()};
    case NodeKind::Unary: return visitUnary(*node.as<TIntermUnary>());
    case NodeKind::Binary: return visitBinary(*node.as<TIntermBinary>());
    case NodeKind::Selection: return visitConditional(*node.as<TIntermSelection>());
    default: return visitAggregate(*node.as<TIntermAggregate>());
  }
}

// In a + (a = 2), the left value would otherwise be read from `a` after the assignment. `later`
// holds the operands that are evaluated after this one.
Value CodeGenerator::evaluateBefore(const TIntermTyped& node, std::span<TIntermNode* const> later) {
  const Value value = evaluate(node);
  const bool mayChange = std::ranges::any_of(later, [](const TIntermNode* other) { return HasSideEffects(*other); });
  return mayChange ? out_.snapshot(value) : value;
}

Value CodeGenerator::visitUnary(const TIntermUnary& node) {
  if (!IsIncrementOrDecrement(node.op)) return EmitUnary(out_, node.op, node.type, evaluate(*node.operand));

  const Place place = locate(*node.operand);
  const bool givesOldValue = node.op == Operator::PostIncrement || node.op == Operator::PostDecrement;
  // What `load` gives may be the variable itself, which the store below overwrites, so the old
  // value has to be copied first.
  const Value before = givesOldValue ? out_.snapshot(load(place)) : load(place);
  // A scalar, which is added to each component of a vector or matrix.
  const Value one = {{node.type.basic}, out_.constant(node.type.basic, 1)};
  const Value after =
      EmitBinary(out_, IsIncrement(node.op) ? Operator::Add : Operator::Subtract, node.type, before, one);
  store(place, after);
  return givesOldValue ? before : after;
}

Value CodeGenerator::visitBinary(const TIntermBinary& node) {
  // This test comes first because a compound assignment carries the operator of its arithmetic,
  // such as Add.
  if (node.assigns) return visitAssignment(node);
  if (node.op == Operator::LogicalAnd || node.op == Operator::LogicalOr) return visitShortCircuit(node);
  // Relies on the indexing operators and Swizzle lying next to each other in the enumeration.
  if (node.op >= Operator::IndexDirect && node.op <= Operator::Swizzle) return load(locate(node));

  const Value left = evaluateBefore(*node.left, {&node.right, 1});
  return EmitBinary(out_, node.op, node.type, left, evaluate(*node.right));
}

Value CodeGenerator::visitAssignment(const TIntermBinary& node) {
  // The right side is evaluated before the left is located, and copied if locating the left has
  // side effects.
  Value value = evaluateBefore(*node.right, {&node.left, 1});
  const Place place = locate(*node.left);
  if (node.op != Operator::Assign) value = EmitBinary(out_, node.op, node.left->type, load(place), value);

  // The value may lie in what it is stored to, so it is the place that holds the result.
  if (place.size() > 1) value = out_.snapshot(value);
  store(place, value);
  // A place of several parts is no single location that could be read back, so the copy stands for
  // the result.
  return place.size() > 1 ? value : place.front().value;
}

Value CodeGenerator::visitShortCircuit(const TIntermBinary& node) {
  const bool isAnd = node.op == Operator::LogicalAnd;
  const il::Source left = evaluateLeaf(*node.left);
  // A block costs more than a few instructions that change nothing.
  constexpr int kCheapDepth = 4;
  // Computing both sides is allowed here just because the right one has no side effects.
  if (node.right->depth <= kCheapDepth && !HasSideEffects(*node.right)) {
    const il::Source right = evaluateLeaf(*node.right);
    return {node.type, isAnd ? out_.both(left, right) : out_.either(left, right)};
  }

  // The result starts as the left value. The block replaces it with the right one, and runs when
  // the left is true for && and false for ||.
  const Value result = out_.newTemp(node.type);
  out_.write(result, left);
  out_.beginIf(result.source, isAnd);
  out_.write(result, evaluateLeaf(*node.right));
  out_.flow(Opcode::EndIf);
  return result;
}

Value CodeGenerator::visitConditional(const TIntermSelection& node) {
  if (node.type.basic == BasicType::Void) {
    visitSelection(node);
    return {};
  }
  // The choice is made at run time, and a sampler cannot be copied through registers.
  if (node.type.holdsSamplers()) out_.reportError("unexpected operator");

  // Made before the scope, so that it survives when the temporaries of both branches are freed.
  const Value result = out_.newTemp(node.type);
  const Emitter::TempScope scope(out_);
  out_.beginIf(evaluateLeaf(*node.condition));
  out_.copy(result, evaluate(*node.trueBlock));
  out_.flow(Opcode::Else);
  out_.copy(result, evaluate(*node.falseBlock));
  out_.flow(Opcode::EndIf);
  return result;
}

Value CodeGenerator::visitAggregate(const TIntermAggregate& node) {
  if (node.op == Operator::FunctionCall) return visitCall(node);
  if (node.op == Operator::Ftransform) return transformVertex(node.type);

  const auto hasSideEffects = [](const TIntermNode* operand) { return HasSideEffects(*operand); };
  const auto lastChange = std::find_if(node.operands.rbegin(), node.operands.rend(), hasSideEffects);
  // The number of operands ahead of the last one with side effects, which must be copied. If the
  // third of four has them, this is 4 - 1 - 1 = 2. If none has, it is -1 and nothing is copied. A
  // comma gives just its last operand, so the others need no copy.
  const ptrdiff_t volatileCount = node.op == Operator::Comma ? 0 : node.operands.rend() - lastChange - 1;

  std::vector<Value> arguments;
  for (const TIntermNode* operand : node.operands) {
    const Value value = evaluate(*operand);
    // Before the push, the size of the list is the index of this operand.
    arguments.push_back(std::ssize(arguments) < volatileCount ? out_.snapshot(value) : value);
  }

  switch (node.op) {
    case Operator::Comma: return arguments.back();
    case Operator::Construct: return EmitConstructor(out_, node.type, arguments);
    case Operator::VertexFetch: return fetchVertex(node.type, arguments[0], *node.operands[1]);
    default:
      // Relies on the operators from Texture onwards being lookups.
      if (node.op < Operator::Texture) return EmitBuiltIn(out_, node.op, node.type, arguments);
      return EmitTextureLookup(out_, node.op, node.function->lookup, node.type, arguments);
  }
}

Value CodeGenerator::visitCall(const TIntermAggregate& node) {
  // Lies outside the scope, so it remains when the parameters are freed.
  const Value result = out_.newTemp(node.type);
  const Emitter::TempScope scope(out_);
  const auto converted = [this](const Value& value, const TType& type) {
    return value.type.basic == type.basic ? value : EmitUnary(out_, Operator::Convert, type, value);
  };

  std::vector<Value> parameters;
  std::vector<std::pair<Place, size_t>> outputs;
  for (size_t i = 0; i < node.operands.size(); ++i) {
    const TType& declared = node.function->parameters[i].type;
    // Each argument is located once, so an index with side effects runs once even if the argument
    // is both read and written.
    Place place = locate(*node.operands[i]);
    Value& parameter = parameters.emplace_back(out_.newTemp(declared));
    parameter.sampler = place.front().value.sampler;
    if (declared.holdsSamplers() && (place.size() > 1 || place.front().value.offset))
      out_.reportError("unexpected operator");
    // Parameters are copies, so the body cannot change the caller's variable directly. An out
    // parameter starts without a value.
    if (declared.qualifier != Qualifier::Out) out_.copy(parameter, converted(load(place), declared));
    if (IsOutputParameter(declared.qualifier)) outputs.emplace_back(std::move(place), i);
  }

  if (functions_) expand(functions_->at(node.function->mangledName()), parameters, result);
  // Outputs are stored after the body, from left to right, so if one variable is passed for two of
  // them, the later one remains.
  for (const auto& [place, i] : outputs) store(place, converted(parameters[i], node.operands[i]->type));
  return result;
}

}  // namespace vek::glsl
