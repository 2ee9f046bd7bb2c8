#pragma once

#include "gl/meta/meta_draw.h"

namespace vek::gl {

enum class ResolveFor : uint8_t {
  /// Pixels that the application reads or copies are the mean of their samples.
  Reading,
  /// The picture that is shown goes through the filter that the user has chosen.
  Presenting,
};

/// `rect` is in the source's window coordinates, and the destination gets the pixels at the same place in memory.
bool ResolveMultisampleRect(const context::ContextLinks& context, const TargetSurfaces& source,
                            const TargetSurfaces& destination, const hw::HwRect& rect,
                            ResolveFor purpose = ResolveFor::Reading);

/// Whether `ResolveDepthByRawFetch` can read a multisampled depth target: one of 32-bit pixels that the chip
/// samples in the layout that it draws in, and that lies outside the fast-clear layouts, whose memory is not plain.
bool ReadsDepthByRawFetch(const device::HwContext& hw, const TargetSurfaces& depth);

/// Copies the first sample of each pixel of `rect` of such a target, depth and stencil bit for bit, to the same place
/// in `destination`: a single-sampled surface of the target's format, size and orientation. The target's tiles must
/// have been written out. False when a view or the program cannot be had.
bool ResolveDepthByRawFetch(const context::ContextLinks& context, const TargetSurfaces& depth,
                            device::GpuSurface& destination, const hw::HwRect& rect);

/// Gives the state the sample positions that the user's filter counts on, if it has any.
void WriteCustomSamplePositions(device::HwRenderState& state);

}  // namespace vek::gl
