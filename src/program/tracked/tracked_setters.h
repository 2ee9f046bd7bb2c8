#pragma once

#include <cstdint>

#include "base/matrix4.h"
#include "context/state/fog_shade_group.h"
#include "context/state/lighting_group.h"
#include "context/state/raster_group.h"
#include "context/state/texture_unit_group.h"
#include "context/state/transform_group.h"

namespace vek::program {

// How GL state reaches the values that programs bind. Where the same state also shapes a program, the setter keeps
// the key too. The draws that were made under the old state must have been flushed.

struct ProgramStateRecord;

void UpdateViewportTrackedState(ProgramStateRecord& programs, const context::WindowRect& viewport,
                                context::DepthRange depthRange);
void SetClipPlaneTrackedEntry(ProgramStateRecord& programs, int plane, const Vec4& eyePlane);

void UpdateLightTrackedState(ProgramStateRecord& programs, int index, const context::Light& light);
void UpdateFogTrackedState(ProgramStateRecord& programs, const context::FogShadeGroup& fog);
/// Takes the applied point size.
void UpdatePointTrackedState(ProgramStateRecord& programs, const context::RasterGroup& raster);

void UpdateTexEnvTrackedState(ProgramStateRecord& programs, int unit,
                              const context::TextureImageUnitState& environment);
void UpdateTexGenTrackedState(ProgramStateRecord& programs, int unit, int coordinate,
                              const context::TexGenState& texGen);
/// The emulation texture's scales along s and t, and what the coordinate across a smooth line is scaled by about its
/// middle: the width that the GPU draws the line over the width that it is given.
void SetAuxTextureTrackedEntry(ProgramStateRecord& programs, float scaleS, float scaleT, float acrossScale);

/// What turns the GPU's fragment position into GL's. With `sharesScreen` the drawable is the rectangle `drawable` of a
/// larger surface that is `surfaceHeight` high.
void SetWindowOriginTrackedEntry(ProgramStateRecord& programs, const context::WindowRect& drawable, bool sharesScreen,
                                 uint32_t surfaceHeight);

}  // namespace vek::program
