#pragma once

#include <array>
#include <cstdint>

#include "base/flags.h"
#include "gl/pixel/span/pixel_maps.h"
#include "gl/pixel/span/spans.h"

namespace vek::gl {

/// The steps between unpacking and packing, in the order in which they run.
enum class TransferOp : uint8_t {
  ShiftOffsetIndex = 1 << 0,
  MapStencil = 1 << 1,
  MapIndex = 1 << 2,
  IndexToRgba = 1 << 3,
  ScaleBiasColor = 1 << 4,
  MapColor = 1 << 5,
  ScaleBiasDepth = 1 << 6,
  PostColorMatrixScaleBias = 1 << 7,
};
VEK_FLAGS(TransferOp);
using TransferOps = Flags<TransferOp>;

/// The glPixelTransfer values.
struct PixelTransferValues {
  bool mapColor = false;
  bool mapStencil = false;
  int32_t indexShift = 0;
  int32_t indexOffset = 0;
  std::array<float, 4> colorScale = {1, 1, 1, 1};
  std::array<float, 4> colorBias = {};
  float depthScale = 1;
  float depthBias = 0;
  /// Applied after the colour matrix, which is always the identity here, so they act on the mapped colours.
  std::array<float, 4> postColorMatrixScale = {1, 1, 1, 1};
  std::array<float, 4> postColorMatrixBias = {};

  bool operator==(const PixelTransferValues&) const = default;
};

/// The steps that change pixels of layout `source` on their way to `destination`. Colour indices bound for a colour
/// layout are always looked up.
TransferOps SelectTransferOps(const PixelTransferValues& values, PixelLayout source, PixelLayout destination);

/// out = in * scale + bias for every component, formed in double and stored as float; nothing is clamped, so values
/// outside [0, 1] and NaN reach the clamp that follows.
void PostColorMatrixScaleBiasStage(const PixelTransferValues& values, CanonicalSpan pixels);

void ApplyTransferOps(TransferOps ops, const PixelTransferValues& values, const PixelMaps& maps, CanonicalSpan pixels);

/// Brings pixels into the range of `layout`: 0 to 1, or -1 to 1 for bump offsets. Indices and NaN are left alone.
void ClampSpan(PixelLayout layout, CanonicalSpan pixels);

}  // namespace vek::gl
