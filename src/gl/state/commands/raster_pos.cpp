#include "gl/state/commands/raster_pos.h"

#include <algorithm>
#include <cmath>

#include "context/state/punt_state.h"
#include "gl/driver_context.h"
#include "gl/state/commands/materials.h"
#include "gl/state/commands/matrices.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/gl_error.h"
#include "gl/state/punt/software_renderer.h"
#include "gl/state/state_record.h"
#include "gl/state/vertex_lighting.h"
#include "gl/vertex/render_mode_state.h"
#include "program/program_state.h"

namespace vek::gl {
namespace {

/// A NaN is outside.
bool IsInsideClipVolume(const GLStateRecord& state, const Vec4& eye, const Vec4& clip) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(std::abs(clip[axis]) <= clip[3])) return false;
  for (int plane : SetBits(state.enables.clipPlaneMask())) {
    const Vec4& p = state.transform.clipPlanes[plane];
    if (!(p[0] * eye[0] + p[1] * eye[1] + p[2] * eye[2] + p[3] * eye[3] >= 0)) return false;
  }
  return true;
}

float WindowDepth(const GLStateRecord& state, float z) {
  const auto [zNear, zFar] = state.transform.depthRange;
  return zNear + z * (zFar - zNear);
}

void CompleteRasterPos(GLStateRecord& state, const Vec4& position, float eyeDepth, bool valid) {
  DriverContext& context = state.driver();
  RasterPosGroup& raster = state.rasterPos;
  raster.position = position;
  raster.valid = valid;
  const bool fromCoordinate = state.fogShade.fogCoordinateSource == GL_FOG_COORDINATE;
  raster.distance = fromCoordinate ? CurrentValue(context, context::Attribute::FogCoord)[0] : eyeDepth;
  raster.color = CurrentValue(context, context::Attribute::Color);
  raster.secondaryColor = CurrentValue(context, context::Attribute::SecondaryColor);
  if (state.visual.indexMode) raster.index = CurrentValue(context, context::Attribute::ColorIndex)[0];
  for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit)
    raster.texCoords[unit] = CurrentValue(context, context::TexCoordAttribute(unit));
  if (valid && state.renderMode.mode == GL_SELECT) AddRasterPosHit(context, position[2]);
}

/// The raster position's colours are clamped as a vertex's are, unless the application turned that off.
void ClampRasterColors(GLStateRecord& state) {
  if (state.visual.indexMode || state.lighting.vertexClamp == context::ColorClamp::Off) return;
  for (Vec4* color : {&state.rasterPos.color, &state.rasterPos.secondaryColor})
    for (float& component : *color) component = std::clamp(component, 0.0f, 1.0f);
}

/// The window x, y and z of a clip position, and its w.
Vec4 WindowPosition(const GLStateRecord& state, const Vec4& clip) {
  const auto scaled = [&](int axis, int32_t size) {
    return (clip[axis] / clip[3] + 1) * (static_cast<float>(size) / 2);
  };
  const context::WindowRect& viewport = state.transform.viewport;
  return {static_cast<float>(viewport.x) + scaled(0, viewport.width),
          static_cast<float>(viewport.y) + scaled(1, viewport.height), WindowDepth(state, scaled(2, 1)), clip[3]};
}

/// Empty under fixed-function vertex processing. The state must have been validated: that applies the program enables.
std::optional<ShadedRasterPos> ShadeByVertexProgram(GLStateRecord& state, const Vec4& objectPosition) {
  if (state.programs().stages.vertex.source == program::ProgramSource::FixedFunction) return std::nullopt;
  return state.links.punt->software->shadeRasterPos(*state.links.swPath, objectPosition);
}

}  // namespace

void RasterPosCore(GLStateRecord& state, const Vec4& objectPosition) {
  // A program enabled since the last validation takes over only now, and may prove unable to run: the command is then
  // refused, as it is once a draw has found that out.
  ValidateDirtyState(state);
  if (state.driver().drawBlocks.any(DrawBlock::InvalidProgram)) return RecordGLError(state, GL_INVALID_OPERATION);
  const Vec4 eye = CurrentModelview(state) * objectPosition;
  const std::optional<ShadedRasterPos> shaded = ShadeByVertexProgram(state, objectPosition);
  // Where the program writes no position, the matrices place it.
  const Vec4 clip =
      shaded && shaded->clip ? *shaded->clip : GetMatrixStack(state, {context::MatrixKind::Projection, 0})->top() * eye;
  CompleteRasterPos(state, WindowPosition(state, clip), eye[2], IsInsideClipVolume(state, eye, clip));
  if (shaded) {
    state.rasterPos.color = shaded->color;
    state.rasterPos.secondaryColor = shaded->secondaryColor;
    if (shaded->fogCoordinate) state.rasterPos.distance = *shaded->fogCoordinate;
    state.rasterPos.texCoords = shaded->texCoords;
    return ClampRasterColors(state);
  }
  // Unlike glWindowPos, the coordinates go through generation and the texture matrix, as a vertex's would.
  const Vec4 normal = CurrentValue(state.driver(), context::Attribute::Normal);
  for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit) {
    Vec4& coords = state.rasterPos.texCoords[unit];
    coords = GenerateTexCoords(state, unit, objectPosition, eye, normal, coords);
    if (context::MatrixStack* matrix = GetMatrixStack(state, {context::MatrixKind::Texture, unit}))
      coords = matrix->top() * coords;
  }
  if (state.enabled(Enable::Lighting)) {
    KeepTrackedColorInMaterials(state);
    const LitColors lit = LightVertex(state, eye, CurrentValue(state.driver(), context::Attribute::Normal));
    state.rasterPos.color = lit.primary;
    state.rasterPos.secondaryColor = lit.secondary;
  }
  ClampRasterColors(state);
}

void WindowPosCore(GLStateRecord& state, const Vec4& position) {
  CompleteRasterPos(state, {position[0], position[1], WindowDepth(state, std::clamp(position[2], 0.0f, 1.0f)), 1}, 0,
                    true);
  ClampRasterColors(state);
}

}  // namespace vek::gl
