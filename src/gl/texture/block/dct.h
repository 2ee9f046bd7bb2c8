#pragma once

#include <array>
#include <cstdint>

namespace vek::gl {

constexpr int kDctSide = 8;

/// `[v][u]`: samples by row and column, or coefficients by vertical and horizontal frequency.
using DctTile = std::array<std::array<int32_t, kDctSide>, kDctSide>;

/// An integer transform of 8-bit samples, in place. A tile of the constant s gives 64 s in `[0][0]`.
void ForwardDct8x8(DctTile& tile);

}  // namespace vek::gl
