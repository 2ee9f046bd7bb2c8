/*
 * Packs GL state into the four-component entries of the tracked state cache, together with scales,
 * centres and products computed from it. Each function reaches the cache through Edit, which marks
 * the tracked state as it hands the cache out. The light, fog, point and texture environment
 * functions then pass the same state on to the program keys, so that one call updates both.
 */
#include "program/tracked/tracked_setters.h"

#include "program/keys/key_setters.h"
#include "program/program_state.h"

namespace vek::program {

using shader::LightEntry;
using shader::MaterialEntry;
using shader::TrackedGroup;

namespace {

// Turns a power of e into a power of two: exp(-d * z) is 2 to the power -(d * kLog2E * z).
constexpr float kLog2E = 1.442695f;
// For the squared exponent the factor goes inside the square, hence its root: exp(-(d * z)^2) is 2
// to the power -(d * kSqrtLog2E * z)^2.
constexpr float kSqrtLog2E = 1.2011224f;

TrackedStateCache& Edit(ProgramStateRecord& programs) {
  MarkTrackedState(programs);
  return programs.tracked;
}

}  // namespace

void UpdateViewportTrackedState(ProgramStateRecord& programs, const context::WindowRect& viewport,
                                context::DepthRange depthRange) {
  const auto [zNear, zFar] = depthRange;
  const auto x = static_cast<float>(viewport.x), y = static_cast<float>(viewport.y);
  const auto width = static_cast<float>(viewport.width), height = static_cast<float>(viewport.height);
  TrackedStateCache& cache = Edit(programs);
  cache.set(shader::TrackedEntry(TrackedGroup::DepthRange), {zNear, zFar, zFar - zNear, 1});
  cache.set(shader::TrackedEntry(TrackedGroup::Viewport, 0, 0), {x, y, width, height});
  // This entry scales and the next one centres: a viewport 640 wide at x = 10 gives 320 and 330,
  // so -1 lands on 10 and 1 on 650.
  cache.set(shader::TrackedEntry(TrackedGroup::Viewport, 0, 1), {width / 2, height / 2, (zFar - zNear) / 2, 1});
  cache.set(shader::TrackedEntry(TrackedGroup::Viewport, 0, 2), {x + width / 2, y + height / 2, (zNear + zFar) / 2, 0});
}

void SetClipPlaneTrackedEntry(ProgramStateRecord& programs, int plane, const Vec4& eyePlane) {
  Edit(programs).set(shader::TrackedEntry(TrackedGroup::ClipPlane, plane), eyePlane);
}

void UpdateLightTrackedState(ProgramStateRecord& programs, int index, const context::Light& light) {
  TrackedStateCache& cache = Edit(programs);
  const auto set = [&](LightEntry entry, const Vec4& value) {
    cache.set(shader::TrackedEntry(TrackedGroup::Light, index, entry), value);
  };
  // The fourth components carry scalars: the cosine of the cutoff travels with the spot direction,
  // and the spot exponent with the attenuation.
  const Vec3& direction = light.spotDirection;
  set(LightEntry::Ambient, light.ambient);
  set(LightEntry::Diffuse, light.diffuse);
  set(LightEntry::Specular, light.specular);
  set(LightEntry::Position, light.position);
  set(LightEntry::SpotDirection, {direction[0], direction[1], direction[2], light.spotCutoffCosine()});
  set(LightEntry::SpotCutoff, {light.spotCutoff, 0, 0, 0});
  set(LightEntry::Attenuation,
      {light.constantAttenuation, light.linearAttenuation, light.quadraticAttenuation, light.spotExponent});
  SetLightKey(programs, index, light);
}

void UpdateFogTrackedState(ProgramStateRecord& programs, const context::FogShadeGroup& fog) {
  const float scale = 1 / fog.linearFogRange();
  TrackedStateCache& cache = Edit(programs);
  cache.set(shader::TrackedEntry(TrackedGroup::Fog, 0, 0), fog.fogColor);
  cache.set(shader::TrackedEntry(TrackedGroup::Fog, 0, 1), {fog.fogDensity, fog.fogStart, fog.fogEnd, scale});
  // The last two components give the linear factor as one multiply and add. With a range of 40 and
  // an end of 50 they are -0.025 and 1.25: the factor is 1 at distance 10 and 0 at 50.
  cache.set(shader::TrackedEntry(TrackedGroup::Fog, 0, 2),
            {fog.fogDensity * kLog2E, fog.fogDensity * kSqrtLog2E, -scale, scale * fog.fogEnd});
  SetFogParameterKey(programs, kFogModes.code(fog.fogMode), fog.fogCoordinateSource == GL_FOG_COORDINATE,
                     fog.fogDensity);
}

void UpdatePointTrackedState(ProgramStateRecord& programs, const context::RasterGroup& raster) {
  const Vec3& attenuation = raster.pointDistanceAttenuation;
  TrackedStateCache& cache = Edit(programs);
  cache.set(shader::TrackedEntry(TrackedGroup::PointSize),
            {raster.applied.pointSize, raster.pointSizeMin, raster.pointSizeMax, raster.pointFadeThreshold});
  cache.set(shader::TrackedEntry(TrackedGroup::PointAttenuation), {attenuation[0], attenuation[1], attenuation[2], 1});
  // With {1, 0, 0} the distance has no effect on the size, so the key asks for attenuation only
  // when the factors differ from that. The flag is written either way, which also clears it.
  SetVertexKey(programs, &VertexProgramKey::pointAttenuation, attenuation != Vec3{1, 0, 0});
}

void UpdateTexEnvTrackedState(ProgramStateRecord& programs, int unit,
                              const context::TextureImageUnitState& environment) {
  const float rgbScale = environment.rgb.scale;
  TrackedStateCache& cache = Edit(programs);
  cache.set(shader::TrackedEntry(TrackedGroup::TexEnv, unit, 0), environment.envColor);
  // The one RGB scale is repeated so that a single multiply by the vector scales colour and alpha.
  cache.set(shader::TrackedEntry(TrackedGroup::TexEnv, unit, 1),
            {rgbScale, rgbScale, rgbScale, environment.alpha.scale});
  cache.set(shader::TrackedEntry(TrackedGroup::BumpRotation, unit), environment.bumpRotation);
  SetTexEnvKey(programs, unit, environment);
}

void UpdateTexGenTrackedState(ProgramStateRecord& programs, int unit, int coordinate,
                              const context::TexGenState& texGen) {
  TrackedStateCache& cache = Edit(programs);
  // Both planes are stored whatever generation mode is set, and no key is touched here.
  cache.set(shader::TrackedEntry(TrackedGroup::TexGenEye, unit, coordinate), texGen.eyePlane);
  cache.set(shader::TrackedEntry(TrackedGroup::TexGenObject, unit, coordinate), texGen.objectPlane);
}

void SetAuxTextureTrackedEntry(ProgramStateRecord& programs, float scaleS, float scaleT, float acrossScale) {
  Edit(programs).set(shader::TrackedEntry(TrackedGroup::AuxTextureScale), {scaleS, scaleT, acrossScale, 1});
}

void SetWindowOriginTrackedEntry(ProgramStateRecord& programs, const context::WindowRect& drawable, bool sharesScreen,
                                 uint32_t surfaceHeight) {
  // Widened to 64 bits because surfaceHeight is unsigned: a y of 100 in a surface 1080 high gives
  // -980, where 32-bit unsigned arithmetic would wrap to a huge number.
  const Vec4 ofWindow = {static_cast<float>(int64_t{drawable.y} - surfaceHeight), -static_cast<float>(drawable.x), 0,
                         0};
  // Only the height counts here; the position of the drawable is ignored.
  const Vec4 ofOwnSurface = {-static_cast<float>(drawable.height), 0, 0, 0};
  Edit(programs).set(shader::TrackedEntry(TrackedGroup::WindowOrigin), sharesScreen ? ofWindow : ofOwnSurface);
}

}  // namespace vek::program
