/*
 * Decides at each draw which emulations the primitive needs, and brings texture, program keys and
 * hardware state in line with them. update() derives the uses from the enables and raster state,
 * turns them into a texture key, finds or builds that texture, lends it to the sampler, and then
 * sends sizes, switches and coordinate ranges. The sent fields mirror the hardware, so that
 * unchanged values are not sent again. State changes must come through markChanged(), since
 * update() returns early when neither the flag nor the uses have changed. The size and key queries
 * work from current state and do not wait for update().
 */
#include "gl/state/emulation/aux_texture_binding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/bits.h"
#include "config/settings.h"
#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/state/render_state.h"
#include "gl/state/conversions.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"
#include "gl/texture/texture_back_end.h"
#include "program/keys/key_setters.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {

using device::HwEnable;
using shader::PatternUse;

namespace {

using enum AuxUse;

constexpr Flags<AuxUse> kLineSliceUses = SmoothLines | WideLines | AuxUse::LineStipple;
// The uses that put the emulation unit to work. Sprites, the hardware's stipple and outlined faces
// do not call for a texture by themselves.
constexpr Flags<AuxUse> kTextureUses = kLineSliceUses | SmoothPoints | AuxUse::PolygonStipple;
constexpr size_t kCachedTextures = 33;
/// An application that switches line stipple this often keeps the stipple texture, and its programs, for good.
constexpr int kRestlessToggles = 5000;
constexpr uint16_t kSolidLine = 0xFFFF;

bool HasNewRasterizer(const GLStateRecord& state) { return state.limits.deviceClass == DeviceClass::Unified; }

/// Half the texels to a pixel.
float TexelScale(const GLStateRecord& state) {
  return static_cast<float>(std::min(state.limits.subPixelPrecision, 16));
}

/// Without several samples, the soft edge needs a pixel of room.
float EdgeRoom(const GLStateRecord& state) { return IsMultisampling(state) ? 0 : 1; }

// The soft edge is one pixel wide: at 16 half-texels to a pixel that makes 2 * 16 * 1 = 32 texels.
// With multisampling it is 0, a hard edge.
int EdgeTexels(const GLStateRecord& state) { return static_cast<int>(2 * TexelScale(state) * EdgeRoom(state)); }

// Rounds to the nearest step, halves upwards, and clamps afterwards, so a range limit that is no
// multiple of the step can still come out. With a step of 0.125, 1.3 becomes floor(10.4 + 0.5) *
// 0.125 = 1.25.
float Quantize(float size, float step, SizeRange range) {
  return std::clamp(std::floor(size / step + 0.5f) * step, range.min, range.max);
}

// The enable counts only while a vertex program is in use; fixed-function vertices ignore it.
bool ProgramSizesPoints(const GLStateRecord& state) {
  return state.programs().stages.vertex.source != program::ProgramSource::FixedFunction &&
         state.appliedEnables[Enable::VertexProgramPointSize];
}

bool SizesVary(const GLStateRecord& state) {
  const bool fixedFunction = state.programs().stages.vertex.source == program::ProgramSource::FixedFunction;
  return fixedFunction ? state.programs().keys.vertex.pointAttenuation : ProgramSizesPoints(state);
}

// Smooth points and smooth lines share one pattern use. Sprites and the hardware's line stipple
// have no counterpart here, so they do not alter the fragment key.
Flags<PatternUse> ToPatternUses(Flags<AuxUse> uses) {
  Flags<PatternUse> patternUses;
  patternUses.set(PatternUse::Smooth, uses.any(SmoothPoints | SmoothLines));
  patternUses.set(PatternUse::LineStipple, uses.any(AuxUse::LineStipple));
  patternUses.set(PatternUse::PolygonStipple, uses.any(AuxUse::PolygonStipple));
  patternUses.set(PatternUse::WideLines, uses.any(WideLines));
  patternUses.set(PatternUse::OutlinedFaces, uses.any(OutlinedFaces));
  return patternUses;
}

// Gives null when the level cannot be defined. Nearest filtering keeps neighbouring texels, and
// with them the slices, from blending.
context::ObjectRef<TextureObject> MakeTexture(const context::ContextLinks& context, const AuxTextureKey& key) {
  const auto texture =
      context.names->createUnnamed<TextureObject>(context::ObjectKind::Texture, shader::TextureTarget::Texture3D);
  texture->setParameters(context, {.magFilter = hw::HwMagFilter::Nearest, .minFilter = hw::HwMinFilter::Nearest});
  // The image below points into this vector, which therefore has to live until defineLevel has
  // returned.
  const std::vector<uint8_t> texels = BuildAuxTexels(key);
  ConvertedImage image = {
      TexFormat::Intensity8, {key.width(), key.height(), AuxTextureKey::kSlices}, texels.data(), {}};
  return texture->defineLevel(context, {}, TexFormat::Intensity8, 0, std::move(image)) ? texture : nullptr;
}

}  // namespace

AuxTextureBinding::AuxTextureBinding(GLStateRecord& state) : state_(state) {}
AuxTextureBinding::~AuxTextureBinding() = default;

void AuxTextureBinding::release() {
  current_.reset();
  cache_.clear();
}

// The flag makes the next update() rebuild even if the uses stay the same, as when just the line
// width changes; the pending bit makes sure that the update is asked for.
void AuxTextureBinding::markChanged() {
  changed_ = true;
  state_.links.punt->pendingUpdates.set(context::PuntUpdate::AuxTexture);
}

void AuxTextureBinding::noteLineStippleToggled() {
  // The count stops at the threshold, which lineUses() compares for equality, and is never
  // lowered.
  stippleToggles_ = std::min(stippleToggles_ + 1, kRestlessToggles);
  markChanged();
}

Flags<AuxUse> AuxTextureBinding::pointUses() const {
  // Sprites take precedence over smoothing, so a point never has both uses.
  if (state_.appliedEnables[Enable::PointSprite]) return PointSprites;
  // Multisampled points are drawn round even without GL_POINT_SMOOTH, so they need the point slice
  // as well.
  return IsMultisampling(state_) || state_.appliedEnables[Enable::PointSmooth] ? SmoothPoints : Flags<AuxUse>();
}

Flags<AuxUse> AuxTextureBinding::lineUses() const {
  // A pattern of all ones leaves nothing out and counts as no stipple.
  const bool stippled =
      state_.appliedEnables[Enable::LineStipple] && state_.raster.applied.lineStipple.pattern != kSolidLine;
  Flags<AuxUse> uses;
  uses.set(SmoothLines, state_.appliedEnables[Enable::LineSmooth] && !IsMultisampling(state_));
  if (!HasNewRasterizer(state_)) {
    // Once the toggles reach the threshold, the use stays on even with stipple disabled; makeKey()
    // then leaves the pattern solid, so lines come out whole.
    uses.set(AuxUse::LineStipple, stippled || stippleToggles_ == kRestlessToggles);
    return uses;
  }
  uses.set(HardwareLineStipple, stippled);
  // Only the software vertex path turns wide lines into quads that carry the pattern's coordinates.
  uses.set(WideLines, config::CurrentSettings.WideAALinePuntEnable && state_.links.punt->abilities.softwareVertexPath &&
                          DrawsWideAntialiasedLines(state_));
  return uses;
}

Flags<AuxUse> AuxTextureBinding::usesOf(GLenum primitive) const {
  if (primitive == GL_POINTS) return pointUses();
  // Points are dealt with above, so this takes GL_LINES, GL_LINE_LOOP and GL_LINE_STRIP, whose
  // values are 1 to 3.
  if (primitive <= GL_LINE_STRIP) return lineUses();
  const context::RasterGroup& raster = state_.raster;
  const auto anyFaceIs = [&](GLenum mode, int faces = 1) {
    return std::ranges::count(raster.applied.polygonMode, mode) >= faces;
  };
  // Front and back faces can have different modes, so the uses of points, lines and fills add up
  // for polygons.
  Flags<AuxUse> uses;
  if (anyFaceIs(GL_POINT)) uses.set(pointUses());
  // The processor's path draws the outlines of polygons as the GPU's own lines, without the quads of wide lines that
  // carry the line's coordinates.
  if (anyFaceIs(GL_LINE)) uses.set(lineUses() & ~Flags<AuxUse>(WideLines));
  // If the smallest byte is 0xFF, every bit is set and the stipple would remove nothing.
  if (anyFaceIs(GL_FILL) && state_.appliedEnables[Enable::PolygonStipple] &&
      std::ranges::min(raster.polygonStipple) != 0xFF)
    uses.set(AuxUse::PolygonStipple | (anyFaceIs(GL_FILL, 2) ? Flags<AuxUse>() : OutlinedFaces));
  return uses;
}

bool AuxTextureBinding::dependsOnPrimitive() const {
  // While this holds, update() leaves its request pending, because the next draw may bring another
  // kind of primitive.
  return pointUses().any() || lineUses().any() || state_.appliedEnables[gl::Enable::PolygonStipple];
}

AuxTextureBinding::PointSettings AuxTextureBinding::pointSettings() const {
  return pointSettingsOf(uses_.any(SmoothPoints), uses_.any(PointSprites));
}

// Gives the size and limits for the GPU, in pixels. The size is clamped to GL's limits, rounded
// unless it is a sprite's, and widened for the soft edge. With a granularity of 0.125 and no
// multisampling, a smooth size of 3.4 becomes 3.375 and is sent as 4.375, if the limits allow it.
AuxTextureBinding::PointSettings AuxTextureBinding::pointSettingsOf(bool smooth, bool sprites) const {
  const context::RasterGroup& raster = state_.raster;
  const gl::LimitsGroup& limits = state_.limits;
  const gl::SizeRange range = smooth ? limits.smoothPointSizeRange : limits.aliasedPointSizeRange;
  PointSettings points = {raster.applied.pointSize, raster.pointSizeMin, std::min(raster.pointSizeMax, range.max)};
  // Sizes from a program pass by GL's point size and its minimum and maximum; the device's range
  // is what remains.
  if (ProgramSizesPoints(state_)) points = {1, 0, range.max};
  // The minimum is held at or below the maximum, as std::clamp below requires.
  points.min = std::min(std::max(points.min, range.min), points.max);
  // Sizes that vary come from the vertex stage, and the texture must do for the largest.
  if (SizesVary(state_)) points.size = smooth ? points.max : 1;
  // A sprite keeps its size; other points are a whole number of steps wide.
  const float size = std::clamp(points.size, points.min, points.max);
  points.size =
      sprites ? std::clamp(size, range.min, range.max) : Quantize(size, smooth ? limits.sizeGranularity : 1, range);
  // The GPU limits the size once more, after it is rounded: an aliased point's limits are rounded as its size is, or
  // a limit between two whole sizes would cut the rounded size back to a fraction.
  if (!smooth && !sprites) {
    points.min = Quantize(points.min, 1, range);
    points.max = Quantize(points.max, 1, range);
  }
  // The limits get the same room as the size, or the GPU's own clamp would cut off the soft edge
  // of a point at its maximum.
  const float room = smooth ? EdgeRoom(state_) : 0;
  return {points.size + room, points.min + room, points.max + room};
}

float AuxTextureBinding::lineWidth(Flags<AuxUse> uses) const {
  const gl::LimitsGroup& limits = state_.limits;
  const float width = state_.raster.applied.lineWidth;
  // Multisampled lines take the smooth width too, although lineUses() does not mark them as
  // smooth.
  if (!uses.any(SmoothLines) && !gl::IsMultisampling(state_)) return Quantize(width, 1, limits.aliasedLineWidthRange);
  return smoothLineWidth();
}

float AuxTextureBinding::smoothLineWidth() const {
  const gl::LimitsGroup& limits = state_.limits;
  // With a granularity of 0.125 and no multisampling, a width of 2.3 is rounded to 2.25 and
  // becomes 3.25 with its edge room.
  return Quantize(state_.raster.applied.lineWidth, limits.sizeGranularity, limits.smoothLineWidthRange) +
         EdgeRoom(state_);
}

float AuxTextureBinding::drawnLineWidth() const {
  const float width = smoothLineWidth();
  // Where the fragment program lays the profile across the line's true width, the GPU's line reaches along its minor
  // axis as far as the profile does across a line at 45 degrees, and the program leaves out what lies past it.
  if (state_.links.hw && state_.links.hw->caps().fragmentDerivatives)
    return std::ceil(width * std::numbers::sqrt2_v<float>);
  return std::max(1.0f, std::round(width));
}

// For a width of 3.25 drawn 5 pixels wide this is about 1.54.
float AuxTextureBinding::smoothLineWidthFactor() const { return drawnLineWidth() / smoothLineWidth(); }

std::optional<float> AuxTextureBinding::smoothPointSize() const {
  // No single size holds for all vertices here. pointSettingsOf() would give the maximum, which
  // suits a texture but not a given point.
  if (SizesVary(state_)) return std::nullopt;
  return pointSettingsOf(true, false).size;
}

AuxTextureKey AuxTextureBinding::smoothPointKey() const {
  AuxTextureKey key;
  key.edgeWidth = EdgeTexels(state_);
  // A size of 4.375 at scale 16 gives a radius of 70, so the point spans 140 texels of a slice 256
  // wide.
  key.pointRadius = TruncateToInt(pointSettingsOf(true, false).size * TexelScale(state_));
  return key;
}

// Matches what makeKey() gives for the smooth line use alone, so the line slice holds the same
// coverage across the line.
AuxTextureKey AuxTextureBinding::smoothLineKey() const {
  const float scale = TexelScale(state_);
  AuxTextureKey key;
  key.edgeWidth = EdgeTexels(state_);
  key.lineRadius = TruncateToInt(smoothLineWidth() * scale);
  key.smoothLines = true;
  return key;
}

bool AuxTextureBinding::drawsLinesAsQuads() const {
  return lineUses().any(WideLines) && !state_.links.hw->caps().generatesPatternCoordinates;
}

// Fields that the uses do not need keep their defaults, so that state without effect on the texels
// does not make a new key.
AuxTextureKey AuxTextureBinding::makeKey(Flags<AuxUse> uses) const {
  const float scale = TexelScale(state_);
  AuxTextureKey key;
  if (uses.any(SmoothPoints | SmoothLines)) key.edgeWidth = EdgeTexels(state_);
  // A size that is not a number, which GL leaves undefined, comes through the clamps as it was: it gives no radius.
  if (uses.any(SmoothPoints))
    key.pointRadius = TruncateToInt(pointSettingsOf(true, uses.any(PointSprites)).size * scale);
  if (uses.any(kLineSliceUses)) {
    key.lineRadius = TruncateToInt(lineWidth(uses) * scale);
    key.smoothLines = uses.any(SmoothLines);
    // The hardware's own stipple is absent from this test, so changing its pattern does not cost a
    // texture.
    if (uses.any(AuxUse::LineStipple | WideLines) && state_.appliedEnables[Enable::LineStipple])
      key.lineStipple = static_cast<uint16_t>(state_.raster.applied.lineStipple.pattern);
  }
  if (uses.any(AuxUse::PolygonStipple)) {
    // The window origin matters when drawing runs top down, as the pattern must then follow GL's
    // bottom-up rows. It is folded into the key's rows modulo 32, so moving the origin by 32
    // pixels finds the same texture again.
    const Vec4& origin = state_.programs().tracked.value(shader::TrackedEntry(shader::TrackedGroup::WindowOrigin));
    key.hasPolygonStipple = true;
    key.polygonStipple = state_.links.renderState->drawsTopDown()
                             ? AlignPolygonStipple(state_.raster.polygonStipple, static_cast<int>(origin[1]),
                                                   -static_cast<int>(origin[0]))
                             : AlignPolygonStipple(state_.raster.polygonStipple, 0, std::nullopt);
  }
  return key;
}

void AuxTextureBinding::selectTexture(const gl::AuxTextureKey& key) {
  // A hit does not move its entry, so the texture dropped from a full cache is the one that was
  // added first, not the one unused for longest.
  if (const auto cached = std::ranges::find(cache_, key, &CacheEntry::key); cached != cache_.end()) {
    current_ = *cached;
    return;
  }
  current_ = {key, MakeTexture(state_.links, key)};
  // A failed texture stays out of the cache, so that selecting the key again makes a new attempt.
  // The current entry keeps its key and a null texture.
  if (!current_->texture) return;
  if (cache_.size() == kCachedTextures) cache_.pop_front();
  cache_.push_back(*current_);
}

void AuxTextureBinding::lendTexture() {
  // Lends null when no texture is needed or none could be made, which replaces the one lent
  // before.
  gl::Textures(state_.links).lend(sampler_, current_ ? current_->texture.get() : nullptr);
}

void AuxTextureBinding::sendPointsAndLines() {
  device::HwRenderState& hardware = *state_.links.renderState;
  // The sent value is empty at first, so the first call sends all three sizes whatever they are.
  if (const PointSettings points = pointSettings(); std::exchange(sentPoints_, points) != points) {
    hardware.setPointSizeMax(points.max);
    hardware.setPointSizeMin(points.min);
    hardware.setPointSize(points.size, points.size);
  }
  // The GPU's own smooth lines are drawn as wide as the fragment program's profile needs; the processor's quads of
  // wide lines carry the line's coordinates across it.
  const bool gpuLines = uses_.any(SmoothLines) && !uses_.any(WideLines);
  if (StoreIfChanged(sentLineWidth_, gpuLines ? drawnLineWidth() : lineWidth(uses_)))
    hardware.setLineWidth(sentLineWidth_);

  const std::pair<Flags<gl::AuxUse>, HwEnable> switches[] = {{SmoothPoints, HwEnable::SmoothPointEmulation},
                                                             {SmoothLines, HwEnable::LineSmooth},
                                                             {HardwareLineStipple, HwEnable::LineStipple},
                                                             {PointSprites, HwEnable::PointSprites},
                                                             {kTextureUses, HwEnable::EmulationUnit}};
  for (const auto& [uses, enable] : switches)
    if (uses_.any(uses) != sentUses_.any(uses)) hardware.setEnable(enable, uses_.any(uses));
  sentUses_ = uses_;
}

/// Says which coordinate sets the rasteriser generates, and how far they run.
void AuxTextureBinding::sendCoordinates() {
  device::HwRenderState& hardware = *state_.links.renderState;
  uint32_t generated = 0;
  if (current_) {
    const gl::AuxTextureKey& key = current_->key;
    // The point or line fills part of the slice, as its size is a power of two: a radius of 70 in
    // a width of 256 gives 140 / 256, about 0.547. Where both radii are set, the point's is used.
    const float s =
        static_cast<float>(2 * (key.pointRadius ? key.pointRadius : key.lineRadius)) / static_cast<float>(key.width());
    // A point is as high as it is wide, while the line pattern is stretched over the whole height
    // and so runs to 1.
    const float t = key.pointRadius ? static_cast<float>(2 * key.pointRadius) / static_cast<float>(key.height()) : 1;
    if (key.pointRadius) hardware.setPointSpriteCoords(0, s, 0, t);
    if (key.lineRadius)
      hardware.setLineTextureRange(0, static_cast<float>(2 * key.lineRadius) / static_cast<float>(key.width()));
    // A point's coordinates run over its size as it is given.
    const float across = key.pointRadius ? 1 : smoothLineWidthFactor();
    program::SetAuxTextureTrackedEntry(state_.programs(), s, t, across);
    generated = 1u << coordUnit_;
  } else if (uses_.any(PointSprites)) {
    const bool reversed = state_.raster.applied.pointSpriteOrigin == GL_LOWER_LEFT;
    // The t coordinate is turned round when a lower-left origin meets top-down drawing, or an
    // upper-left origin meets bottom-up drawing; in the other two cases it runs from 0 to 1.
    const bool flipped = reversed == hardware.drawsTopDown();
    hardware.setPointSpriteCoords(0, 1, flipped ? 1 : 0, flipped ? 0 : 1);
    for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit)
      generated |= uint32_t{state_.texture.coordUnits[unit].coordReplace} << unit;
    // Sets that carry the fragment program's own varyings must not be overwritten with sprite
    // coordinates.
    generated &= ~varyingSets_;
  }
  // The exclusive or picks out the sets that change. Going from 0b011 to 0b110 turns unit 0 off
  // and unit 2 on, and leaves unit 1 alone. With neither texture nor sprites, the new mask is 0
  // and all are turned off.
  for (int unit : SetBits(std::exchange(sentCoordReplace_, generated) ^ generated))
    hardware.setEnable(device::CoordReplaceEnable(unit), generated >> unit & 1);
}

void AuxTextureBinding::update(GLenum primitive) {
  // Set before the early return, so that the request stays or goes correctly even when nothing
  // else has to be done.
  state_.links.punt->pendingUpdates.set(context::PuntUpdate::AuxTexture, dependsOnPrimitive());
  // Stored in a statement of its own: inside the condition below, a set changed_ flag would skip
  // it and leave the old uses in place.
  const bool usesChanged = StoreIfChanged(uses_, usesOf(primitive));
  if (!std::exchange(changed_, false) && !usesChanged) return;

  const context::NamespaceSection section(*state_.links.names);
  // The texture has to be chosen first, because lendTexture() and sendCoordinates() both read
  // current_.
  uses_.any(kTextureUses) ? selectTexture(makeKey(uses_)) : current_.reset();
  lendTexture();
  program::SetFragmentKeyOptions(state_.programs(), ToPatternUses(uses_));
  // Taken from pointUses() instead of the draw's uses, so the vertex key does not change with the
  // kind of primitive.
  program::SetAliasedPointsKey(state_.programs(), !pointUses().any());
  sendPointsAndLines();
  sendCoordinates();
}

void AuxTextureBinding::configure(int sampler, int coordUnit) {
  if (StoreIfChanged(sampler_, sampler)) lendTexture();
  // Sending again moves the generated coordinates: the old unit's bit is cleared and the new one's
  // is set.
  if (StoreIfChanged(coordUnit_, coordUnit)) sendCoordinates();
}

void AuxTextureBinding::keepVaryings(uint32_t sets) {
  // Sprite coordinates depend on this mask, so a program with other varyings changes them without
  // waiting for update().
  if (StoreIfChanged(varyingSets_, sets)) sendCoordinates();
}

}  // namespace vek::gl
