#pragma once

#include "il/program.h"
#include "sc/translate/values.h"

namespace vek::sc {

/// The temporary that holds a geometry program's output until the next emit.
Value GeometryOutput(int number);

/// An attribute of one of the primitive's vertices, from the ring that the vertex stage has filled.
Value FetchGeometryInput(InstructionQueue& queue, const il::Register& input);

/// Writes the vertices of a geometry program to its ring, one after another.
class VertexEmitter {
 public:
  /// `code` has its calls inlined. What must run at the start of the program is queued.
  VertexEmitter(InstructionQueue& queue, const il::Program& program, std::span<const il::Instruction* const> code);

  static bool takes(il::Opcode op) {
    return op == il::Opcode::Emit || op == il::Opcode::Cut || op == il::Opcode::EmitThenCut;
  }
  void translate(il::Opcode opcode);

 private:
  struct Output {
    int number;
    ChannelSet channels;
    InputUsage usage;
  };

  void writeVertex();

  InstructionQueue& queue_;
  std::vector<Output> outputs_;
  int vertexSize_ = 0;
  int emitted_ = 0;
  /// Where the next vertex goes, when that depends on the way through the program.
  std::optional<Value> offset_;
};

}  // namespace vek::sc
