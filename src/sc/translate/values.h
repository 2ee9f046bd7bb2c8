#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "il/control.h"
#include "sc/ir/instruction.h"

namespace vek::sc {

/// What a recipe computes with: a register as a source reads it, or a literal that has no register yet.
struct Value {
  Value(RegFile inFile, int withNumber) : file(inFile), number(withNumber) {}
  Value(const LiteralVector& values) : literal(values) {}
  Value(float value) : literal(Splat(Literal::ofFloat(value))) {}
  static Value integer(int32_t value) { return Splat(Literal::ofInt(value)); }

  Value swizzled(Swizzle outer) const;
  Value swizzled(std::string_view letters) const { return swizzled(Swizzle(letters)); }
  /// One position, in all four.
  Value operator[](int position) const { return swizzled(Swizzle::replicate(position)); }
  Value operator-() const;
  Value absolute() const;
  bool hasModifier() const { return neg || abs; }

  RegFile file = RegFile::None;
  int number = 0;
  std::optional<LiteralVector> literal;
  Swizzle swizzle;
  bool neg = false;
  bool abs = false;
};

/// Which operations an IL instruction's translation makes in their strict forms: IEEE's products, and minima and
/// maxima that a NaN loses to a number.
struct StrictForms {
  bool on = false;
  /// The plain multiply stays; the other operations still change.
  bool keepsMultiply = false;

  Op formOf(Op op) const;
};

/// Collects the IR instructions of one IL instruction, so that the last of them can still be made to write the IL's
/// destination itself.
class InstructionQueue {
 public:
  explicit InstructionQueue(FlowGraph& graph) : graph_(graph) {}

  /// The operations that the lanes make take these forms until the scope closes.
  class FormScope {
   public:
    FormScope(InstructionQueue& queue, StrictForms forms) : queue_(queue), outer_(std::exchange(queue.forms_, forms)) {}
    ~FormScope() { queue_.forms_ = outer_; }
    FormScope(const FormScope&) = delete;
    FormScope& operator=(const FormScope&) = delete;

   private:
    InstructionQueue& queue_;
    StrictForms outer_;
  };

  FlowGraph& graph() const { return graph_; }
  Op formOf(Op op) const { return forms_.formOf(op); }
  Value newRegister(RegFile file = RegFile::Temp);

  /// Made but not queued. Only the register of `to` counts.
  IRInst* make(Op op, const Value& to, ChannelSet mask, const std::vector<Value>& sources);
  IRInst* add(Op op, const Value& to, ChannelSet mask, const std::vector<Value>& sources);
  /// Stores the value; it must not be read afterwards.
  void assign(const Value& to, ChannelSet mask, const Value& value, bool clamp = false);
  void flushInto(IRBlock* block);

 private:
  IRInst* soleDefinition(const Value& value, ChannelSet mask) const;

  FlowGraph& graph_;
  std::vector<IRInst*> queued_;
  StrictForms forms_;
};

/// Computes values for some of the four channels. A value of one channel can be read at every position; otherwise
/// only those channels are defined.
class Lanes {
 public:
  Lanes(InstructionQueue& queue, ChannelSet channels) : queue_(queue), channels_(channels) {}

  InstructionQueue& queue() const { return queue_; }
  FlowGraph& graph() const { return queue_.graph(); }
  ChannelSet channels() const { return channels_; }
  Lanes on(ChannelSet channels) const { return {queue_, channels}; }
  Lanes on(std::string_view letters) const { return on(ChannelSet(letters)); }
  /// For a single value; its operands are read at the first of these lanes.
  Lanes single() const { return on(ChannelSet::only(channels_.first())); }

  /// An operation of the scalar unit is repeated for each channel.
  Value op(Op op, std::initializer_list<Value> sources) const;
  /// Channel c is position c of part c.
  Value gather(const std::array<Value, kChannels>& parts) const;
  /// The channels in `mask` from `inside`, the others from `outside`.
  Value merge(ChannelSet mask, const Value& inside, const Value& outside) const;
  /// The value in a general register, without modifiers.
  Value plain(const Value& value) const;

  Value add(const Value& a, const Value& b) const { return op(Op::ADD_V, {a, b}); }
  Value mul(const Value& a, const Value& b) const { return op(Op::MUL_V, {a, b}); }
  Value mad(const Value& a, const Value& b, const Value& c) const { return op(Op::MULADD_V, {a, b, c}); }
  Value min(const Value& a, const Value& b) const { return op(Op::MIN_V, {a, b}); }
  Value max(const Value& a, const Value& b) const { return op(Op::MAX_V, {a, b}); }
  Value floor(const Value& a) const { return op(Op::FLOOR_V, {a}); }
  Value reciprocal(const Value& a) const { return op(Op::RECIP_IEEE, {a}); }
  Value dot3(const Value& a, const Value& b) const { return op(Op::DOT3_V, {a, b}); }
  Value dot4(const Value& a, const Value& b) const { return op(Op::DOT4_V, {a, b}); }
  Value saturate(const Value& a) const;
  Value sign(const Value& a) const;
  /// 1.0 where the relation holds, else 0.0.
  Value compare(il::Relation relation, const Value& a, const Value& b) const;
  /// `yes` where `test` has the relation to zero, else `no`.
  Value select(il::Relation relation, const Value& test, const Value& yes, const Value& no) const;

 private:
  Value resultIn(const Value& temp) const { return channels_.count() == 1 ? temp[channels_.first()] : temp; }
  Value copy(const Value& value) const { return op(Op::MOV_V, {value}); }
  bool isUniform(const Value& value) const;

  InstructionQueue& queue_;
  ChannelSet channels_;
};

}  // namespace vek::sc
