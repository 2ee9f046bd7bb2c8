#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "gpu/yolt/shader/alu_clause.h"
#include "hw/chip/isa/fetch_word.h"

namespace vek::gpu {

class FaultList;

struct FetchClause {
  std::vector<yolt::FetchInstruction> fetches;
};

/// A scratch word, with the layout's meaning of its access type resolved.
struct ScratchTransfer {
  yolt::MemoryWord word;
  bool reads;
};

struct FlowStep {
  /// `std::monostate` marks a word that no path reaches.
  std::variant<std::monostate, yolt::ControlWord, AluClause, FetchClause, yolt::ExportWord, ScratchTransfer> action;
  bool endsProgram = false;
  unsigned cost = 1;  ///< Its length in units, charged against a run's budget.
};

/// The flow and fetch operations that the model runs; it refuses a program with any other as illegal.
bool RunsFlowOp(yolt::FlowOp op);
bool RunsFetchOp(yolt::FetchOp op);

/// Machine code that has been decoded and checked once, and can then be run any number of times.
class ShaderProgram {
 public:
  /// `code` starts at the program and may go on past its end. Null, with a fault recorded, for an illegal program.
  static std::unique_ptr<ShaderProgram> decode(std::span<const std::byte> code, yolt::AluLayout layout,
                                               FaultList& faults,
                                               yolt::ConstantReads constants = yolt::ConstantReads::FourComponents);

  /// Whether decoding `code` would give this program again.
  bool matches(std::span<const std::byte> code) const;

  const std::vector<FlowStep>& steps() const { return steps_; }
  unsigned scratchElements() const { return scratchElements_; }
  bool kills() const { return kills_; }

 private:
  class Decoder;

  std::vector<FlowStep> steps_;
  std::vector<std::byte> code_;  ///< Up to the last byte that decoding read.
  unsigned scratchElements_ = 0;
  bool kills_ = false;
};

}  // namespace vek::gpu
