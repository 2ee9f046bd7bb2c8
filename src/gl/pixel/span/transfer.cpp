/*
 * Applies the pixel transfer steps of GL to spans of canonical pixels, in place. SelectTransferOps
 * works out from the settings and the two layouts which steps would have an effect, and
 * ApplyTransferOps runs those in a fixed order. ClampSpan is a separate step, as the scale and
 * bias stages may leave values outside the range that a pack span can take.
 */
#include "gl/pixel/span/transfer.h"

#include <algorithm>

namespace vek::gl {
namespace {

void ShiftOffsetIndex(const PixelTransferValues& values, CanonicalSpan pixels) {
  // Widened first, so that negating the lowest 32-bit value cannot overflow.
  const int64_t shift = values.indexShift;
  // At most one of the two counts is nonzero, and the remainder keeps both below 32, the width of
  // the index. A shift of 2 with an offset of 3 turns 5 into 23; a shift of -1 alone turns it into
  // 2.
  const int left = static_cast<int>(std::max<int64_t>(shift, 0) % 32);
  const int right = static_cast<int>(std::max<int64_t>(-shift, 0) % 32);
  for (CanonicalPixel& pixel : pixels) {
    // The sum is taken in 64 bits and then cut to 32, so it wraps.
    pixel.setIndex(static_cast<int32_t>(int64_t{pixel.index() << left >> right} + values.indexOffset));
  }
}

template <class Entry>
Entry LookUpIndex(const std::vector<Entry>& map, int32_t index) {
  // The mask replaces a range check and needs a power of two of entries. With 4 entries, index 5
  // finds entry 1 and index -1 finds entry 3.
  return map[static_cast<uint32_t>(index) & (map.size() - 1)];
}

void MapIndices(const std::vector<uint32_t>& map, CanonicalSpan pixels) {
  for (CanonicalPixel& pixel : pixels) pixel.setIndex(static_cast<int32_t>(LookUpIndex(map, pixel.index())));
}

// Relies on the maps for red, green, blue and alpha being neighbours in PixelMap.
const std::vector<float>& ChannelMap(const PixelMaps& maps, PixelMap red, unsigned channel) {
  return maps.colors(static_cast<PixelMap>(ToUnderlying(red) + channel));
}

void IndexToRgba(const PixelMaps& maps, CanonicalSpan pixels) {
  for (CanonicalPixel& pixel : pixels) {
    // The index shares its storage with `c[0]`, so it must be read before red is written.
    const int32_t index = pixel.index();
    for (unsigned k = 0; k < 4; ++k) pixel.c[k] = LookUpIndex(ChannelMap(maps, PixelMap::IToR, k), index);
  }
}

void ScaleBiasColor(const PixelTransferValues& values, CanonicalSpan pixels) {
  const std::array<float, 4> scale = values.colorScale;
  const std::array<float, 4> bias = values.colorBias;
  for (CanonicalPixel& pixel : pixels) {
    for (unsigned k = 0; k < 4; ++k) pixel.c[k] = pixel.c[k] * scale[k] + bias[k];
  }
}

void MapColor(const PixelMaps& maps, CanonicalSpan pixels) {
  for (unsigned k = 0; k < 4; ++k) {
    const std::vector<float>& map = ChannelMap(maps, PixelMap::RToR, k);
    const double last = static_cast<double>(map.size() - 1);
    for (CanonicalPixel& pixel : pixels) {
      // The comparison is false for NaN, which therefore becomes 0 and still gives a valid entry.
      const float value = pixel.c[k] > 0 ? std::min(pixel.c[k], 1.0f) : 0;
      // Picks the nearest entry, and the map may have any size but 0. With 4 entries, 0.5 gives 3
      // * 0.5 + 0.5 = 2, and 1.0 gives 3.5, cut to 3.
      pixel.c[k] = map[static_cast<size_t>(last * value + 0.5)];
    }
  }
}

void ScaleBiasDepth(const PixelTransferValues& values, CanonicalSpan pixels) {
  for (CanonicalPixel& pixel : pixels) pixel.setDepth(pixel.depth() * values.depthScale + values.depthBias);
}

}  // namespace

// Works in double and rounds to float once per channel, unlike ScaleBiasColor.
void PostColorMatrixScaleBiasStage(const PixelTransferValues& values, CanonicalSpan pixels) {
  std::array<double, 4> scale, bias;
  for (unsigned k = 0; k < 4; ++k) {
    scale[k] = values.postColorMatrixScale[k];
    bias[k] = values.postColorMatrixBias[k];
  }
  const auto apply = [&](CanonicalPixel& pixel) {
    for (unsigned k = 0; k < 4; ++k) pixel.c[k] = static_cast<float>(pixel.c[k] * scale[k] + bias[k]);
  };
  CanonicalPixel* pixel = pixels.data();
  CanonicalPixel* const end = pixel + pixels.size();
  // Comparing the distance that is left avoids forming a pointer beyond the end. The last one to
  // three pixels go through the loop below.
  for (; end - pixel >= 4; pixel += 4) {
    apply(pixel[0]);
    apply(pixel[1]);
    apply(pixel[2]);
    apply(pixel[3]);
  }
  for (; pixel != end; ++pixel) apply(*pixel);
}

TransferOps SelectTransferOps(const PixelTransferValues& values, PixelLayout source, PixelLayout destination) {
  constexpr PixelTransferValues kDefault;
  const bool shifted = values.indexShift != 0 || values.indexOffset != 0;
  TransferOps ops;
  // Indices bound for a colour layout always go through the colour tables, whatever `mapColor`
  // says; otherwise `mapColor` decides whether they go through IToI. Colours made from indices get
  // no scale, bias or colour map, as those depend on the source being a colour layout.
  if (source == PixelLayout::ColorIndex) {
    ops.set(TransferOp::ShiftOffsetIndex, shifted);
    ops.set(TransferOp::IndexToRgba, IsColorLayout(destination));
    ops.set(TransferOp::MapIndex, !IsColorLayout(destination) && values.mapColor);
  }
  // Not exclusive with the depth case: between two DepthStencil layouts both apply, the index
  // being in the first word and the depth in the second.
  if (HasStencil(source) && HasStencil(destination)) {
    ops.set(TransferOp::ShiftOffsetIndex, shifted);
    ops.set(TransferOp::MapStencil, values.mapStencil);
  }
  if (HasDepth(source) && HasDepth(destination)) {
    ops.set(TransferOp::ScaleBiasDepth, values.depthScale != 1 || values.depthBias != 0);
  }
  if (IsColorLayout(source) && source != PixelLayout::DuDv) {
    ops.set(TransferOp::ScaleBiasColor,
            values.colorScale != kDefault.colorScale || values.colorBias != kDefault.colorBias);
    ops.set(TransferOp::MapColor, values.mapColor);
    // A NaN differs from every default, so it turns the step on and travels to the clamp.
    ops.set(TransferOp::PostColorMatrixScaleBias, values.postColorMatrixScale != kDefault.postColorMatrixScale ||
                                                      values.postColorMatrixBias != kDefault.postColorMatrixBias);
  }
  return ops;
}

// The order matters. Index steps must come before IndexToRgba, which overwrites the index, and the
// colour map looks up values that are already scaled and biased.
void ApplyTransferOps(TransferOps ops, const PixelTransferValues& values, const PixelMaps& maps, CanonicalSpan pixels) {
  if (ops.any(TransferOp::ShiftOffsetIndex)) ShiftOffsetIndex(values, pixels);
  if (ops.any(TransferOp::MapStencil)) MapIndices(maps.indices(PixelMap::SToS), pixels);
  if (ops.any(TransferOp::MapIndex)) MapIndices(maps.indices(PixelMap::IToI), pixels);
  if (ops.any(TransferOp::IndexToRgba)) IndexToRgba(maps, pixels);
  if (ops.any(TransferOp::ScaleBiasColor)) ScaleBiasColor(values, pixels);
  if (ops.any(TransferOp::MapColor)) MapColor(maps, pixels);
  if (ops.any(TransferOp::PostColorMatrixScaleBias)) PostColorMatrixScaleBiasStage(values, pixels);
  if (ops.any(TransferOp::ScaleBiasDepth)) ScaleBiasDepth(values, pixels);
}

// Pack spans wrap instead of clamping: 1.25 would be stored in an unsigned byte as 63. Index
// layouts are left alone.
void ClampSpan(PixelLayout layout, CanonicalSpan pixels) {
  if (HasDepth(layout)) {
    // Only the depth is clamped, because the first word may hold the bits of a stencil index,
    // which are not a float to compare.
    for (CanonicalPixel& pixel : pixels) pixel.setDepth(std::clamp(pixel.depth(), 0.0f, 1.0f));
  } else if (IsColorLayout(layout)) {
    const float lowest = layout == PixelLayout::DuDv ? -1.0f : 0.0f;
    for (CanonicalPixel& pixel : pixels) {
      for (float& component : pixel.c) component = std::clamp(component, lowest, 1.0f);
    }
  }
}

}  // namespace vek::gl
