#pragma once

namespace vek {

/// The evaluator maps and grids.
struct EvaluatorState {
  // PENDING(gl/state): the whole record
};

}  // namespace vek
