#pragma once

#include <optional>

#include "gpu/pipeline/lanes.h"
#include "hw/chip/isa/alu_word.h"

namespace vek::gpu {

/// Computes one operation for `count` lanes. One that takes several slots gets their sources slot by slot and gives
/// a result for each; a double-precision one gets the high words of its sources and then the low words.
using AluKernel = void (*)(const LaneRow* const* sources, LaneRow* results, unsigned count);

/// What an operation does with its result besides writing it.
enum class AluEffect : uint8_t {
  None,
  Predicate,  ///< The predicate is true where the result is zero.
  Kill,       ///< Kills where the result is not zero.
  Address,    ///< The result is an integer for the address register.
};

struct AluBehavior {
  AluKernel kernel;
  AluEffect effect = AluEffect::None;
};

/// Nothing for an operation that the model has no arithmetic for.
std::optional<AluBehavior> BehaviorOf(yolt::AluOp op, yolt::AluLayout layout);

}  // namespace vek::gpu
