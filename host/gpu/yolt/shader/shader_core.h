#pragma once

#include "gpu/yolt/shader/alu_engine.h"
#include "gpu/yolt/shader/fetch_engine.h"

namespace vek::gpu {

/// Runs a program for up to `kLaneCount` vertices or pixels at once, as docs/gpu.md describes. It is large: keep one
/// on the heap and use it again.
class ShaderCore {
 public:
  explicit ShaderCore(FaultList& faults) : faults_(faults) {}
  ShaderCore(const ShaderCore&) = delete;

  /// Where the caller puts the inputs before a run.
  LaneVector& registerAt(unsigned number) { return state_.registers[number]; }

  /// Runs the first `laneCount` lanes; those outside `covered` only serve the gradients of their quads. False after
  /// a fault.
  bool run(const ShaderBindings& bindings, unsigned laneCount, LaneMask covered = ~LaneMask{0});

  /// What the last run exported to a target, or null. Channels that it left out hold (0, 0, 0, 1).
  const LaneVector* exported(yolt::ExportType type, unsigned target) const;
  LaneMask killed() const { return state_.killed; }
  /// The length in units of everything that the last run executed.
  uint32_t work() const { return work_; }

 private:
  struct Position {
    const ShaderProgram* program;
    size_t index;
  };

  static constexpr unsigned kExportSlots =
      yolt::target::kParameterCount + yolt::target::kPositionCount + yolt::target::kColorCount + 1;

  void runToEnd();
  void execute(std::monostate) {}
  void execute(const yolt::ControlWord& word);
  void execute(const AluClause& clause);
  void execute(const FetchClause& clause) { fetch_.run(clause); }
  void execute(const ScratchTransfer& transfer) { fetch_.run(transfer); }
  void execute(const yolt::ExportWord& word);

  bool jumps(const yolt::ControlWord& word) const;
  void startLoop(const yolt::ControlWord& word);
  void call(const ShaderProgram* program, size_t index);

  FaultList& faults_;
  LaneState state_;
  AluEngine alu_{state_};
  FetchEngine fetch_{state_};
  Position next_{};
  std::vector<Position> returns_;
  LaneMask covered_ = 0;
  uint32_t work_ = 0;
  std::array<LaneVector, kExportSlots> exports_{};
  std::array<bool, kExportSlots> isExported_{};
};

}  // namespace vek::gpu
