#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gpu/fault_list.h"
#include "gpu/pipeline/lanes.h"
#include "gpu/vorn/vertex/vertex_program.h"

namespace vek::gpu::vorn {

/// The constants that a run reads. A float constant past the end of its span reads as zero, and so does a loop
/// constant: its loop runs no times.
struct VertexBindings {
  std::span<const uint32_t> constants;  ///< Four words each.
  std::span<const uint32_t> loopConstants;
  uint32_t booleanConstants = 0;
};

/// Runs a Vorn vertex program for up to `kLaneCount` vertices at once, as docs/gpu.md describes. The flow records
/// depend on constants only, so every vertex takes the same path; the predicate decides, per vertex, which
/// instructions on that path write. It is large: keep one on the heap and use it again.
class VertexCore {
 public:
  explicit VertexCore(FaultList& faults) : faults_(faults) {}
  VertexCore(const VertexCore&) = delete;

  /// Where the caller puts the inputs before a run.
  LaneVector& input(unsigned number) { return inputs_[number]; }
  /// False after a fault, which is recorded.
  bool run(const VertexProgram& program, const VertexBindings& bindings, unsigned laneCount);
  /// What the last run wrote to an output; channels that it did not write hold (0, 0, 0, 1).
  const LaneVector& output(unsigned number) const { return outputs_[number]; }
  /// The instructions, fillers included, that the last run went through.
  uint32_t executed() const { return executed_; }

 private:
  using AddressRow = std::array<int32_t, kLaneCount>;

  void runNodes(std::span<const FlowNode> nodes);
  void runLoop(const FlowNode& loop);
  void execute(const VertexStep& step);
  void executeVector(const VertexStep& step, LaneMask lanes);
  void executeMath(const VertexStep& step, LaneMask lanes);

  /// Channel `c` of an operand, after its select, absolute value and negate.
  void read(const VertexOperand& operand, unsigned c, LaneRow& to) const;
  void readVector(const VertexOperand& operand, LaneVector& to) const;
  LaneVector* registerOf(const VertexDestination& destination);
  const LaneRow& registerRow(vertex::SourceType type, unsigned number, unsigned channel) const;
  void write(const VertexDestination& destination, const LaneVector& value, LaneMask lanes);
  void setPredicate(const LaneRow& counter, LaneMask lanes);

  FaultList& faults_;
  const VertexProgram* program_ = nullptr;
  const VertexBindings* bindings_ = nullptr;
  unsigned laneCount_ = 0;
  LaneMask present_ = 0;
  LaneMask predicate_ = 0;  ///< Bit i: the predicate of vertex i is true.
  int32_t loopCounter_ = 0;
  uint32_t executed_ = 0;

  std::array<LaneVector, vertex::kTemporaries> temporaries_{};
  std::array<LaneVector, vertex::kSecondBankRegisters> secondBank_{};
  std::array<LaneVector, kVertexInputs> inputs_{};
  std::array<LaneVector, kVertexOutputs> outputs_{};
  std::array<AddressRow, 4> address_{};
  std::array<LaneVector, 3> sources_{};
  LaneVector result_{};
  LaneVector packedResult_{};
};

}  // namespace vek::gpu::vorn
