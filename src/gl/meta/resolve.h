#pragma once

#include "gl/meta/meta_draw.h"

namespace vek {

enum class ResolveFor : uint8_t {
  /// Pixels that the application reads or copies are the mean of their samples.
  Reading,
  /// The picture that is shown goes through the filter that the user has chosen.
  Presenting,
};

/// `rect` is in the source's window coordinates, and the destination gets the pixels at the same place in memory.
bool ResolveMultisampleRect(const ContextLinks& context, const TargetSurfaces& source,
                            const TargetSurfaces& destination, const HwRect& rect,
                            ResolveFor purpose = ResolveFor::Reading);

/// Gives the state the sample positions that the user's filter counts on, if it has any.
void WriteCustomSamplePositions(HwRenderState& state);

}  // namespace vek
