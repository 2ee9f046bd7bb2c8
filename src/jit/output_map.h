// Where each of il's vertex outputs lies in the JIT's output file.
#pragma once

#include <cstdint>
#include <optional>

#include "il/operand.h"

namespace vek::jit {

/// The first output register of each kind, and how many there are.
struct JitOutputRange {
  uint32_t first;
  uint32_t count;
};

constexpr std::optional<JitOutputRange> OutputRange(il::RegisterType type) {
  using il::RegisterType;
  switch (type) {
    case RegisterType::Pos: return JitOutputRange{0, 1};
    case RegisterType::PriColor: return JitOutputRange{1, 2};  // Front, then back.
    case RegisterType::SecColor: return JitOutputRange{3, 2};
    case RegisterType::Fog: return JitOutputRange{5, 1};
    case RegisterType::Sprite: return JitOutputRange{6, 1};
    case RegisterType::TexCoord: return JitOutputRange{7, 8};
    case RegisterType::Clip: return JitOutputRange{15, 6};
    // A linked program's own varyings take the generic interpolators, by whichever of the three names.
    case RegisterType::VOutput:
    case RegisterType::Interp:
    case RegisterType::Output: return JitOutputRange{21, 11};
    default: return std::nullopt;
  }
}

inline constexpr uint32_t kPositionOutput = 0;
inline constexpr uint32_t kTexCoordOutputs = 7;

constexpr bool IsColorOutput(uint32_t index) { return index >= 1 && index <= 4; }

}  // namespace vek::jit
