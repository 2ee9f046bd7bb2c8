#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "il/control.h"
#include "il/opcode.h"
#include "il/operand.h"

namespace vek::il {

using Token = uint32_t;
using Tokens = std::vector<Token>;

/// One decoded instruction or declaration. Operands that the opcode lacks keep their defaults.
struct Instruction {
  Opcode opcode = Opcode::Nop;
  Control control = 0;
  Dest dest = {};
  std::array<Source, 3> source = {};
  /// The words behind the operands: literal values, a label, a format, or a counted block.
  std::vector<Token> words = {};
  /// The tokens that bits 31 and 30 of the first token announce.
  std::optional<Token> extension = {};
  std::optional<Token> secondExtension = {};

  bool operator==(const Instruction&) const = default;

  const OpcodeInfo& info() const { return Info(opcode); }
  bool isDeclaration() const { return info().kind == OpcodeKind::Declaration; }
  /// Whether running the instruction writes `dest`.
  bool writesDest() const { return info().hasDest && !isDeclaration(); }

  std::span<Source> sources() { return {source.data(), info().sourceCount}; }
  std::span<const Source> sources() const { return {source.data(), info().sourceCount}; }

  Relation relation() const { return CompareControl::from(control).relation; }
  /// The subroutine of a `func` or a call.
  unsigned label() const { return words[0] & 0xFFFFu; }
  std::array<float, 4> floatValues() const {
    return std::bit_cast<std::array<float, 4>>(std::array{words[0], words[1], words[2], words[3]});
  }
};

enum class Stage : uint8_t { Vertex, Fragment, Geometry, Compute };

/// A decoded stream, without its header and its `end`.
struct Program {
  Stage stage = Stage::Vertex;
  std::vector<Instruction> instructions = {};

  bool operator==(const Program&) const = default;
};

}  // namespace vek::il
