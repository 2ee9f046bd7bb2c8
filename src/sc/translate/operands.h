#pragma once

#include <map>
#include <set>

#include "sc/compile_error.h"
#include "sc/ir/program_info.h"
#include "sc/translate/known_constants.h"
#include "sc/translate/values.h"

namespace vek::sc {

/// The IL numbers its arrays of temporaries below this; the compiler's own arrays come after.
constexpr int kIlArrayCount = 64;

/// Raises `UnmappedOperand` for a type that this kind of program does not have.
RegFile RegisterFileOf(FlowGraph& graph, il::RegisterType type);

/// Turns IL operands into values, and what the IR cannot carry on an operand into instructions.
class OperandTranslator {
 public:
  OperandTranslator(InstructionQueue& queue, const KnownConstants& constants) : queue_(queue), constants_(constants) {}

  /// Only the positions in `read` are defined. `row` moves on to the registers that follow.
  Value read(const il::Source& source, ChannelSet read, il::DataType type = il::DataType::Float, int row = 0);
  /// The result goes to the channels in `produced`, as far as the destination takes it there.
  void write(const il::Dest& dest, ChannelSet produced, const Value& result, int row = 0);

  /// A vertex program keeps the outputs that it writes through an index in an array until it ends, so that the
  /// hardware can index their registers. Called once the declarations are in.
  void keepIndexedOutputsInArrays(const il::Program& program);
  /// Copies those arrays into the outputs; at the end of the program.
  void copyIndexedOutputs();
  /// Whether the hardware writes the register itself, adding its loop counter to the register's number.
  bool writesByLoop(const il::Register& reg) const;

  /// The registers among which a relative access to each type chooses.
  std::map<il::RegisterType, RegisterRange> indexableRanges;
  /// Whether a loop is open, and its counter as a float where that is kept in a register.
  bool inLoop = false;
  std::optional<Value> loopCounter;
  /// Set when the hardware's own loop counter has been used.
  bool usedLoopIndex = false;

 private:
  Lanes x() const { return {queue_, ChannelSet::only(kX)}; }
  [[noreturn]] void fail(CompileError error) const;

  Value locate(const il::Register& reg, il::DataType type);
  Value direct(il::RegisterType type, int number);
  Value literal(const il::Register& reg, il::DataType type) const;
  Value indexedConstant(const il::Register& reg);
  Value floatIndex(const il::RelativeIndex& index);
  Value elementIndex(const il::Register& reg);
  /// Calls `visit` for each register that the operand may name, with a value that is zero when it does.
  template <class Visit>
  void forEachCandidate(const il::Register& reg, Visit visit);
  void store(const il::Register& reg, ChannelSet mask, const Value& value, bool clamp);
  /// The array that holds the register, if it is an output kept in one.
  std::optional<int> outputArrayOf(const il::Register& reg) const;
  Value outputElement(const il::Register& reg);
  /// Where the target writes outputs through its loop counter, the outputs that a program only writes, and only
  /// through that counter, are written in place: each that the write may reach keeps its value or takes the new one.
  bool mayWriteByLoop(const il::Program& program, il::RegisterType type) const;
  void storeByLoop(const il::Register& reg, ChannelSet mask, const Value& value);

  InstructionQueue& queue_;
  const KnownConstants& constants_;
  std::map<il::RegisterType, int> outputArrays_;
  std::set<il::RegisterType> loopWritten_;
};

}  // namespace vek::sc
