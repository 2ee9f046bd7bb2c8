#pragma once

#include "context/table/slot.h"
#include "gl/driver_context.h"

namespace vek::gl {

/// What makes a command fail without effect. glBegin and the array draws are not listed: they validate every time, and
/// fail for any reason.
template <context::Slot S>
constexpr Flags<DrawBlock> BlocksOf() {
  using enum context::Slot;
  const auto isIn = [](context::Slot first, context::Slot last) { return S >= first && S <= last; };
  if (isIn(RasterPos2d, RasterPos4sv) || isIn(WindowPos2d, WindowPos3sv) || isIn(Rectd, Rectsv))
    return DrawBlock::IncompleteDrawFramebuffer | DrawBlock::InvalidProgram;
  // Each command needs only the framebuffers that it draws to or reads from.
  if (S == Bitmap || S == DrawPixels) return DrawBlock::IncompleteDrawFramebuffer;
  if (S == ReadPixels || isIn(CopyTexImage1D, CopyTexSubImage2D) || S == CopyTexSubImage3D)
    return DrawBlock::IncompleteReadFramebuffer;
  if (S == Accum || S == CopyPixels) return DrawBlock::IncompleteDrawFramebuffer | DrawBlock::IncompleteReadFramebuffer;
  return {};
}

}  // namespace vek::gl
