#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/chip/vorn/vertex_code.h"

namespace vek::gpu::vorn {

namespace vertex = vek::vorn::vertex;

/// The operations that the model runs; it refuses a program with any other as illegal.
bool RunsVectorOp(vertex::VectorOp op);
bool RunsMathOp(vertex::MathOp op);

/// What the vertex unit of a chip can do.
struct VertexUnitTraits {
  bool predication = false;  ///< The predicate operations and predicated instructions of the wide chips.
  uint32_t maxInstructions = 256;
};

/// A source word, checked: the select codes are those of `vertex::Select`.
struct VertexOperand {
  vertex::SourceType type = vertex::SourceType::Temporary;
  uint8_t number = 0;
  bool addressRelative = false;
  uint8_t addressComponent = 0;
  bool loopRelative = false;
  bool absolute = false;  ///< Only a packed scalar operation's first operand has it.
  std::array<uint8_t, 4> selects{};
  uint8_t negates = 0;
};

enum class VertexTarget : uint8_t { Nothing, Temporary, SecondBank, Input, Output, Address };

struct VertexDestination {
  VertexTarget target = VertexTarget::Nothing;
  uint8_t number = 0;
  bool loopIndexed = false;  ///< An output whose number adds the loop counter.
  uint8_t mask = 0;
  bool clamp = false;
};

/// Where an instruction runs: everywhere, or where the predicate has one value.
enum class Predication : uint8_t { Always, WhereFalse, WhereTrue };

/// The math operation of a packed instruction, which reads one register and writes one channel.
struct PackedScalar {
  vertex::MathOp op = vertex::MathOp::Mul;
  VertexOperand first, second;
  VertexDestination destination;
};

/// One instruction, decoded. `math` tells which opcode enum `opcode` holds.
struct VertexStep {
  bool math = false;
  uint8_t opcode = 0;
  bool twoCycleMulAdd = false;
  std::array<VertexOperand, 3> sources{};
  VertexDestination destination;
  Predication predication = Predication::Always;
  std::optional<PackedScalar> packed;
};

/// How many source words the operation reads (a packed instruction's third holds its scalar operation).
unsigned SourceCount(const VertexStep& step);

/// The program's instructions as its flow records arrange them: runs of instructions, branches on boolean constants
/// and counted loops.
struct FlowNode {
  enum class Kind : uint8_t { Run, Branch, Loop };
  Kind kind = Kind::Run;
  uint32_t begin = 0, end = 0;  ///< A run's instructions.
  uint32_t constant = 0;
  bool skipWhen = false;                  ///< A branch takes its else part when its constant has this value.
  std::vector<FlowNode> body, otherwise;  ///< A loop has only a body.
};

/// A program as the vertex unit runs it, made from its words and flow records. Decoding checks everything that a run
/// would otherwise meet: a program that decodes cannot fault by its words, only by running too long.
struct VertexProgram {
  std::vector<VertexStep> steps;
  std::vector<FlowNode> flow;

  /// The reason for the fault when the words or the records have no meaning.
  static std::optional<VertexProgram> Decode(std::span<const vertex::Instruction> code,
                                             std::span<const vertex::FlowRecord> records,
                                             const VertexUnitTraits& traits, std::string& fault);
};

/// Registers of the vertex unit, as many as the words can name and the unit has.
inline constexpr unsigned kVertexInputs = 32;
inline constexpr unsigned kVertexOutputs = 32;

}  // namespace vek::gpu::vorn
