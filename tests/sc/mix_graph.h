#pragma once

#include <array>
#include <ostream>
#include <vector>

#include "rewrite_graph.h"

namespace vek::sc {

inline constexpr ProgramKind kStages[] = {ProgramKind::Vertex, ProgramKind::Pixel};

/// Hand-made IR for the class-3 Vorn compilers, the ones that make MIX instructions and merge partial writes.
struct MixGraph : RewriteGraph {
  explicit MixGraph(ProgramKind kind = ProgramKind::Pixel, DeviceClass deviceClass = DeviceClass::Vorn3)
      : RewriteGraph(kind, deviceClass) {}

  /// A literal of one value, read at these positions.
  IROperand literalAt(float value, const char* positions) {
    IROperand operand = literal(value);
    operand.swizzle = operand.swizzle.restricted(ChannelSet(positions));
    return operand;
  }
  IRInst* mix(std::initializer_list<IROperand> sources, WriteMask mask = {}) {
    IRInst* inst = graph.newInst(Op::MIX);
    inst->setDest(RegFile::Mix, inst->id(), mask);
    int i = 0;
    for (const IROperand& source : sources) inst->setSource(++i, source);
    block->append(inst);
    return inst;
  }
};

/// A source of one part of a chain of partial writes: a constant register, or literals.
struct Src {
  enum class Kind : uint8_t { Const, Splat, Vector, Previous };
  Kind kind = Kind::Const;
  int constant = 0;
  const char* swizzle = "xyzw";
  bool neg = false;
  std::array<float, 4> values{};
  /// Of a MIX's source: the positions that it supplies.
  const char* positions = "xyzw";

  Src at(const char* supplied) const {
    Src src = *this;
    src.positions = supplied;
    return src;
  }

  static Src Const(int n, const char* swizzle = "xyzw", bool neg = false) { return {Kind::Const, n, swizzle, neg, {}}; }
  static Src Splat(float value) { return {Kind::Splat, 0, "xyzw", false, {value, value, value, value}}; }
  static Src Vector(float x, float y, float z, float w) { return {Kind::Vector, 0, "xyzw", false, {x, y, z, w}}; }
  /// The part before in the chain.
  static Src Previous(const char* swizzle = "xyzw") { return {Kind::Previous, 0, swizzle, false, {}}; }

  /// Read only where the instruction writes, as the IR keeps its operands.
  IROperand operand(MixGraph& t, ChannelSet written, IRInst* previous) const {
    const auto& v = values;
    IROperand operand = kind == Kind::Const ? IROperand(t.c[constant], Swizzle(swizzle))
                        : kind == Kind::Previous
                            ? IROperand(previous, Swizzle(swizzle))
                            : t.graph.literals.operandFor(FloatLiterals(v[0], v[1], v[2], v[3]), written);
    operand.swizzle = operand.swizzle.restricted(written & ChannelSet(positions));
    operand.neg = neg;
    return operand;
  }
};

/// One partial write of a chain.
struct Write {
  Op op;
  const char* mask;
  std::vector<Src> sources;
  int8_t shift = 0;
  bool clamp = false;
};

/// A chain of partial writes, innermost first, whose last is offered to a merge.
struct MergeCase {
  const char* name;
  std::vector<Write> chain;
  /// What the last becomes; NONE where nothing merges.
  Op becomes;
  /// The rewrite offered the last; the whole family of partial-write merges where none is named.
  bool (*merge)(IRInst&) = nullptr;
  /// The value it continued stays, as something else reads it.
  bool previousStays = false;
  /// Nothing merges while w is kept apart from the other channels: the merge would bring them together.
  bool refusedWhileWApart = false;

  /// Builds the chain, writes the last as the output and answers it.
  IRInst* build(MixGraph& t) const {
    IRInst* previous = nullptr;
    for (const Write& w : chain) {
      const WriteMask mask(w.mask);
      std::vector<IROperand> operands;
      for (const Src& src : w.sources) operands.push_back(src.operand(t, mask.written(), previous));
      IRInst* inst = t.graph.newInst(w.op);
      inst->setNewTempDest(mask);
      if (w.op == Op::MIX) inst->setDest(RegFile::Mix, inst->id(), mask);
      for (size_t i = 0; i < operands.size(); ++i) inst->setSource(static_cast<int>(i) + 1, operands[i]);
      inst->resultShift = w.shift;
      inst->clamp = w.clamp;
      if (previous) {
        inst->setPrevValue(previous);
        inst->prevValueSource().swizzle = Swizzle::inPlace(~mask.written());
      }
      t.block->append(inst);
      previous = inst;
    }
    t.output(previous);
    return previous;
  }
};

inline std::ostream& operator<<(std::ostream& out, const MergeCase& c) { return out << c.name; }

}  // namespace vek::sc
