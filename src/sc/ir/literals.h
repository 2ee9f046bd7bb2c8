#pragma once

#include <optional>
#include <unordered_map>

#include "sc/ir/instruction.h"

namespace vek::sc {

/// The IR_LOAD_CONST instructions that hold literal values, shared among all who read them.
class LiteralPool {
 public:
  LiteralPool(FlowGraph& graph, CompilerArena& arena);

  /// An operand whose positions in `read` give the values at those positions.
  IROperand operandFor(const LiteralVector& values, ChannelSet read = ChannelSet::all());
  IROperand operandFor(float value) { return operandFor(Splat(Literal::ofFloat(value))); }

  /// A literal that the instruction word can hold, with the values in place; null if the target has no such form.
  IRInst* findOrCreateInline(LiteralVector values, ChannelSet read);
  /// A constant register of the compiler's own that holds the values, and the swizzle that reads them. A new one
  /// holds each value once, unless `readable` refuses the swizzle that would read it so: then the values stay in
  /// place.
  IRInst* findOrCreateKLiteral(const LiteralVector& values, ChannelSet read, Swizzle& swizzle,
                               bool (*readable)(Swizzle) = nullptr);
  /// The inline literal of the values that `swizzle` reads where the target has one, else a constant register of the
  /// compiler's own; `swizzle` becomes the one that reads them. Null where the swizzle reads nothing.
  IRInst* findOrCreate(const LiteralVector& values, Swizzle& swizzle);

  /// Gives a constant register the values that the IL or the caller defined for it. False, with
  /// nothing changed, when it already holds others.
  bool declare(IRInst* definition, const LiteralVector& values);

 private:
  using Index = std::unordered_map<uint32_t, ArenaVector<IRInst*>, std::hash<uint32_t>, std::equal_to<>,
                                   ArenaAllocator<std::pair<const uint32_t, ArenaVector<IRInst*>>>>;

  IRInst* create(RegFile file, const LiteralVector& values);
  ArenaVector<IRInst*>& holdersOf(uint32_t bits);

  FlowGraph& graph_;
  Index byValue_;
  ArenaVector<IRInst*> declared_;
};

/// The known value that source i reads at `position`, with its modifiers applied.
std::optional<Literal> SourceLiteral(const IRInst& inst, int i, int position);
/// The one known value that source i reads wherever it is read.
std::optional<Literal> GetSourceScalarLiteral(const IRInst& inst, int i);
bool SourceIsLiteralValue(const IRInst& inst, int i, float value);
/// Everything that a component-wise `user` would read through source i of `inst` costs no constant register.
bool SourceIsInlineConstant(const IRInst& inst, int i, const IRInst& user);
/// Like a literal zero, but also looks through moves.
bool ReadsZeroLiteral(const IRInst& inst, int i);

/// Gives each of the compiler's own constants that needs a register one that the program leaves free.
void AssignLiteralRegisters(FlowGraph& graph);

/// Clamps and converts to a signed fixed-point number.
int FloatToFixed(float value, int integerBits, int fractionBits);

}  // namespace vek::sc
