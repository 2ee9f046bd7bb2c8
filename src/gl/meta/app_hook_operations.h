#pragma once

#include <cstdint>
#include <memory>

#include "gl/framebuffer/target_surfaces.h"
#include "vek/gl.h"

// What the behaviours of particular applications ask of the driver beyond what the GL commands do. Each takes the
// object lock while it works.

namespace vek::gl {

/// A second hierarchical depth companion for the draw framebuffer's depth buffer, beside the one it has, so that a
/// behaviour can switch between two of them. Made anew whenever the drawable changes size.
struct SavedSurfaces {
  device::GpuSurfaceRef saved;
  device::GpuSurfaceRef source;
};

/// Null on a chip without hierarchical depth, for a depth buffer without that companion, and when memory is short.
std::unique_ptr<SavedSurfaces> CreateSavedSurfaces(const context::ContextLinks& context);
/// Has the draw framebuffer's depth buffer work with one or the other.
void BindSavedSurface(const context::ContextLinks& context, const SavedSurfaces& surfaces);
void BindSourceSurface(const context::ContextLinks& context, const SavedSurfaces& surfaces);

/// Draws bands across the depth buffer, two rows high and one in every eight rows, and writes nothing: the tiles are
/// touched, the values kept. False when a program cannot be had.
bool DrawHookPointGrid(const context::ContextLinks& context);

/// Whether two small depth surfaces, a target and its tiles, cannot be had. Chips that keep their tiles elsewhere are
/// not asked.
bool DepthSurfacesFail(const context::ContextLinks& context);

/// Has the active texture unit show the screen in place of its textures, or its textures again.
void SetUnitPrimarySurface(const context::ContextLinks& context, bool shows);

/// Stores a value pair with the texture bound to the unit's target: the first or the second pair. A target that is not
/// one that textures are bound to is ignored. The pairs change nothing of how the texture is sampled.
void SetTextureHookPairA(const context::ContextLinks& context, GLenum target, int unit, int32_t integer, float value);
void SetTextureHookPairB(const context::ContextLinks& context, GLenum target, int unit, int32_t integer, float value);

/// Turns the window framebuffer's depth override on for a positive value, and off for 0.
void SetWindowDepthOverride(const context::ContextLinks& context, uint32_t value);

}  // namespace vek::gl
