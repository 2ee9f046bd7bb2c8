#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "gl/pixel/span/pixel_format.h"

namespace vek::gl {

/// The working form between an unpack span and a pack span: RGBA as floats, or an index in the first word and a depth
/// in the second.
struct CanonicalPixel {
  float c[4];

  int32_t index() const { return std::bit_cast<int32_t>(c[0]); }
  void setIndex(int32_t index) { c[0] = std::bit_cast<float>(index); }
  float depth() const { return c[1]; }
  void setDepth(float depth) { c[1] = depth; }
};

using CanonicalSpan = std::span<CanonicalPixel>;

/// `Reversed` swaps the bytes of each element; for a bitmap it takes the least significant bit first.
enum class ElementOrder : uint8_t { Native, Reversed };

/// glReadPixels sums red, green and blue; texture images take red alone.
enum class LuminanceRule : uint8_t { Red, Sum };

/// Spans take memory of any alignment. `firstBit` is where a bitmap starts inside its first byte; other types ignore
/// it.
using UnpackSpan = void (*)(const uint8_t* source, unsigned firstBit, CanonicalSpan pixels);

/// Does not clamp: a value outside the type's range wraps. Bits and fields that the layout does not fill are kept.
using PackSpan = void (*)(std::span<const CanonicalPixel> pixels, uint8_t* destination, unsigned firstBit);

/// Both give null for the block layouts.
UnpackSpan FindUnpackSpan(PixelFormat format, ElementOrder order = ElementOrder::Native);
PackSpan FindPackSpan(PixelFormat format, ElementOrder order = ElementOrder::Native,
                      LuminanceRule luminance = LuminanceRule::Red);

}  // namespace vek::gl
