#pragma once

#include <optional>
#include <vector>

#include "gpu/yolt/shader/lane_state.h"
#include "gpu/yolt/shader/shader_program.h"

namespace vek::gpu {

/// Runs fetch clauses and scratch transfers. It owns the lanes' scratch memory and their explicit gradients.
class FetchEngine {
 public:
  explicit FetchEngine(LaneState& state) : state_(state) {}

  void reserveScratch(unsigned elements);
  void run(const FetchClause& clause);
  void run(const ScratchTransfer& transfer);

 private:
  void execute(const yolt::TextureFetch& fetch);
  void execute(const yolt::VertexFetch& fetch);
  void execute(const yolt::MemoryRead& read);
  void execute(const yolt::ShareAccess&) {}

  LaneVector& registerAt(unsigned number, bool relative);
  void sample(const yolt::TextureFetch& fetch, const std::array<const LaneRow*, 4>& coordinates, LaneMask lanes);
  void differentiate(const std::array<const LaneRow*, 4>& values, unsigned neighbor);
  /// Null for an element outside the array.
  LaneVector* scratchElement(int64_t element, unsigned lastElement);

  LaneState& state_;
  LaneVector fetched_{};
  LaneVector gradientX_{};
  LaneVector gradientY_{};
  std::optional<std::array<int8_t, 3>> nextOffsets_;
  std::vector<LaneVector> scratch_;
};

}  // namespace vek::gpu
