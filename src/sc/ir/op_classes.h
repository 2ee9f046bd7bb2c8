#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sc/ir/channels.h"

namespace vek::sc {

class IRInst;
class TargetCompiler;

/// The words of sources 1 to 3 of one channel; floats or integers as the operation reads them.
using SourceWords = std::array<uint32_t, 3>;
using FloatVector = std::array<float, 4>;

/// What a compare writes for true; false is 0 in both.
enum class CompareResult : uint8_t { None, Float, AllBits };

/// The behaviours that opcodes share. Every opcode belongs to one class, and the class's row
/// says how the opcode's instructions are set up, what they give for known operands, and how
/// an instruction of literals is rewritten.
enum class OpClass : uint8_t {
#define OP_CLASS(name, ...) name,
#include "sc/ir/op_classes.def"
#undef OP_CLASS
};

struct OpClassRow {
  /// Gives a new instruction its flags and marks, and answers how many sources it starts with.
  int (*setUp)(IRInst& inst);
  /// One channel of the result, the same bits that the machine computes; nothing outside the
  /// operation's domain. Null where the class is not folded channel by channel.
  std::optional<uint32_t> (*evaluate)(const SourceWords& sources, const TargetCompiler& target);
  /// The sum of a dot product's terms. Null for the other classes.
  float (*evaluateDot)(const FloatVector& a, const FloatVector& b, const FloatVector& c);
  CompareResult compareResult;
  /// Coordinate channels that a fetch reads beyond the dimensions of its resource.
  ChannelSet extraCoordChannels;
};

const OpClassRow& ClassRow(OpClass opClass);

}  // namespace vek::sc
