/*
 * Maps the enums of glEnable to the places where their flags live, and switches or reads them
 * there. Code run at compile time joins single rows and runs of consecutive enums into one sorted
 * table, then spreads the same rows over a hash table for `FindCapability`. `ChangeCapability` and
 * `ReadCapability` choose by the kind of the row: the record's enables, a mask with a bit for each
 * texture unit, the evaluators' word or the client arrays. A changed global enable also marks its
 * state group dirty.
 */
#include "gl/state/commands/capabilities.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/bits.h"
#include "config/settings.h"
#include "gl/driver_context.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/commands/materials.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/state/gl_error.h"

namespace vek::gl {

using shader::TextureTarget;

namespace {

// The type of the second argument picks the overload and with it the kind, so a row cannot pair an
// index with the wrong kind by accident.
constexpr Capability Row(GLenum name, Enable enable) { return {name, CapabilityKind::Global, ToUnderlying(enable)}; }
constexpr Capability Row(GLenum name, TextureTarget target) {
  return {name, CapabilityKind::TextureTarget, ToUnderlying(target)};
}
constexpr Capability Row(GLenum name, context::Attribute array, CapabilityKind kind = CapabilityKind::ClientArray) {
  return {name, kind, ToUnderlying(array)};
}

constexpr Capability kSingles[] = {
    Row(GL_NORMALIZE, Enable::Normalize),
    Row(GL_RESCALE_NORMAL, Enable::RescaleNormal),
    Row(GL_FOG, Enable::Fog),
    Row(GL_COLOR_SUM, Enable::ColorSum),
    Row(GL_LIGHTING, Enable::Lighting),
    Row(GL_COLOR_MATERIAL, Enable::ColorMaterial),
    Row(GL_POINT_SMOOTH, Enable::PointSmooth),
    Row(GL_LINE_SMOOTH, Enable::LineSmooth),
    Row(GL_LINE_STIPPLE, Enable::LineStipple),
    Row(GL_POLYGON_STIPPLE, Enable::PolygonStipple),
    Row(GL_POINT_SPRITE, Enable::PointSprite),
    Row(GL_POLYGON_SMOOTH, Enable::PolygonSmooth),
    Row(GL_CULL_FACE, Enable::CullFace),
    Row(GL_POLYGON_OFFSET_POINT, Enable::PolygonOffsetPoint),
    Row(GL_POLYGON_OFFSET_LINE, Enable::PolygonOffsetLine),
    Row(GL_POLYGON_OFFSET_FILL, Enable::PolygonOffsetFill),
    Row(GL_MULTISAMPLE, Enable::Multisample),
    Row(GL_SAMPLE_ALPHA_TO_COVERAGE, Enable::SampleAlphaToCoverage),
    Row(GL_SAMPLE_ALPHA_TO_ONE, Enable::SampleAlphaToOne),
    Row(GL_SAMPLE_COVERAGE, Enable::SampleCoverage),
    Row(GL_ALPHA_TEST, Enable::AlphaTest),
    Row(GL_STENCIL_TEST, Enable::StencilTest),
    Row(GL_DEPTH_TEST, Enable::DepthTest),
    Row(GL_BLEND, Enable::Blend),
    Row(GL_DITHER, Enable::Dither),
    Row(GL_COLOR_LOGIC_OP, Enable::ColorLogicOp),
    Row(GL_INDEX_LOGIC_OP, Enable::IndexLogicOp),
    Row(GL_SCISSOR_TEST, Enable::ScissorTest),
    Row(GL_FRAMEBUFFER_SRGB_EXT, Enable::FramebufferSrgb),
    Row(GL_VERTEX_PROGRAM_ARB, Enable::VertexProgram),
    Row(GL_FRAGMENT_PROGRAM_ARB, Enable::FragmentProgram),
    Row(GL_VERTEX_PROGRAM_POINT_SIZE, Enable::VertexProgramPointSize),
    Row(GL_VERTEX_PROGRAM_TWO_SIDE, Enable::VertexProgramTwoSide),
    Row(GL_FRAGMENT_SHADER_VEK, Enable::FragmentShaderVek),
    Row(GL_VERTEX_SHADER_EXT, Enable::VertexShaderExt),
    Row(GL_TEXTURE_1D, TextureTarget::Texture1D),
    Row(GL_TEXTURE_2D, TextureTarget::Texture2D),
    Row(GL_TEXTURE_RECTANGLE_ARB, TextureTarget::Rectangle),
    Row(GL_TEXTURE_3D, TextureTarget::Texture3D),
    Row(GL_TEXTURE_CUBE_MAP, TextureTarget::CubeMap),
    Row(GL_VERTEX_ARRAY, context::Attribute::Position),
    Row(GL_NORMAL_ARRAY, context::Attribute::Normal),
    Row(GL_COLOR_ARRAY, context::Attribute::Color),
    Row(GL_INDEX_ARRAY, context::Attribute::ColorIndex),
    Row(GL_EDGE_FLAG_ARRAY, context::Attribute::EdgeFlag),
    Row(GL_TEXTURE_COORD_ARRAY, context::Attribute::TexCoord0),
    Row(GL_FOG_COORDINATE_ARRAY, context::Attribute::FogCoord, CapabilityKind::QueriedClientArray),
    Row(GL_SECONDARY_COLOR_ARRAY, context::Attribute::SecondaryColor, CapabilityKind::QueriedClientArray),
    {GL_AUTO_NORMAL, CapabilityKind::Evaluator, kAutoNormalBit},
};

/// Consecutive enums with consecutive indices.
struct CapabilityRun {
  Capability first;
  int count;
};

// The index counts up along with the name: GL_LIGHT0 + 2 gets the index of `Enable::Light0` plus
// 2, so the enumerators behind a run must be consecutive too. The two-dimensional evaluator maps
// start at `kEvaluatorMapCount`, which puts their bits right after the one-dimensional ones in the
// same word.
constexpr CapabilityRun kRuns[] = {
    {Row(GL_CLIP_PLANE0, Enable::ClipPlane0), context::kMaxClipPlanes},
    {Row(GL_LIGHT0, Enable::Light0), context::kMaxLights},
    {{GL_TEXTURE_GEN_S, CapabilityKind::TexGen, 0}, context::kTexGenCoordCount},
    {{GL_MAP1_COLOR_4, CapabilityKind::Evaluator, 0}, kEvaluatorMapCount},
    {{GL_MAP2_COLOR_4, CapabilityKind::Evaluator, kEvaluatorMapCount}, kEvaluatorMapCount},
};

constexpr auto kCapabilities = [] {
  // A new run needs its count added here. Too small a size fails to compile, as `next` would write
  // past the end; too large a size leaves rows of name 0, and `FindCapability` would then take 0
  // for a capability.
  std::array<Capability, std::size(kSingles) + context::kMaxClipPlanes + context::kMaxLights +
                             context::kTexGenCoordCount + 2 * kEvaluatorMapCount>
      rows{};
  auto next = std::ranges::copy(kSingles, rows.begin()).out;
  for (const auto& [first, count] : kRuns)
    for (int i = 0; i < count; ++i) *next++ = {first.name + i, first.kind, static_cast<uint8_t>(first.index + i)};
  // The rows above are grouped by meaning, so the order of the enums that `Capabilities` promises
  // comes from this sort.
  std::ranges::sort(rows, {}, &Capability::name);
  return rows;
}();

// The exchange returns the earlier mark of a slot, so a second row on the same slot fails the
// check. The same enum listed twice fails it too.
constexpr bool SlotsAreDistinct() {
  std::array<bool, 1 << kCapabilitySlotBits> taken{};
  for (const Capability& row : kCapabilities)
    if (std::exchange(taken[CapabilitySlotOf(row.name)], true)) return false;
  return true;
}
static_assert(SlotsAreDistinct(), "two capabilities share a slot: choose another multiplier");

// Depends on the order of the enumerators in `Enable`: each test is reached only by values that
// are not below the bound before it. `Enable::Fog` fails the first test and passes the second,
// which gives `FogShade`. An enumerator put into the wrong range would mark the wrong group dirty.
StateGroup GroupOf(Enable enable) {
  if (enable < Enable::Fog) return StateGroup::Transform;
  if (enable < Enable::Lighting) return StateGroup::FogShade;
  if (enable < Enable::PointSmooth) return StateGroup::Lighting;
  if (enable < Enable::Multisample) return StateGroup::Raster;
  if (enable < Enable::AlphaTest) return StateGroup::Multisample;
  return enable < Enable::VertexProgram ? StateGroup::FragmentOps : StateGroup::ProgramEnable;
}

context::Attribute ArrayOf(const GLStateRecord& state, const Capability& capability) {
  return state.driver().arrays.forClientUnit(static_cast<context::Attribute>(capability.index));
}

/// The mask, with a bit for each unit, that holds a capability of texture units.
uint32_t* UnitMaskOf(GLStateRecord& state, const Capability& capability) {
  // Texture targets can be switched on any active unit, but coordinate generation only on one with
  // coordinates. Null means that the error is already recorded, so callers add none of their own.
  context::TextureUnitGroup& texture = state.texture;
  if (capability.kind == CapabilityKind::TextureTarget) return &texture.enables.targets[capability.index];
  if (texture.activeUnitHasCoords()) return &texture.enables.texGen[capability.index];
  RecordGLError(state, GL_INVALID_OPERATION);
  return nullptr;
}

}  // namespace

std::span<const Capability> Capabilities() { return kCapabilities; }

// Filled at compile time, so lookups work even while other static objects are being constructed.
constinit const std::array<Capability, 1 << kCapabilitySlotBits> kCapabilitySlots = [] {
  std::array<Capability, 1 << kCapabilitySlotBits> slots{};
  // Name 0 hashes to slot 0 and name 1 elsewhere, so neither is found in a free slot.
  static_assert(CapabilitySlotOf(0) == 0 && CapabilitySlotOf(1) != 0);
  // A lookup compares a name only with the slot it hashes to. Name 1 hashes to slot 632, so it
  // never meets the 1 that marks slot 0 as free.
  for (uint32_t slot = 0; slot < slots.size(); ++slot) slots[slot].name = slot == 0 ? 1 : 0;
  // No row can overwrite another here, because `SlotsAreDistinct` has been asserted.
  for (const Capability& row : kCapabilities) slots[CapabilitySlotOf(row.name)] = row;
  return slots;
}();

namespace {

// Reached only when the value really changes; kept out of line so that the comparison in
// `SetEnable` stays cheap.
[[gnu::noinline]] void ChangeEnable(GLStateRecord& state, Enable enable, bool enabled) {
  // Has to run before the flag is cleared, while the record still says that the materials follow
  // the current colour.
  if (enable == Enable::ColorMaterial && !enabled) KeepTrackedColorInMaterials(state);
  state.enables.set(enable, enabled);
  MarkDirty(state, GroupOf(enable));

  switch (enable) {
    // Disabling the test does not take this back: once the stencil may have been written, a depth
    // clear can no longer treat it as empty.
    case Enable::StencilTest: state.framebuffer.stencilDefined |= enabled; break;
    case Enable::AlphaTest:
    case Enable::Blend: UpdateBlendProgramFlags(state); break;
    // Lighting state is not validated while nothing can read it.
    case Enable::VertexProgram:
    case Enable::FragmentProgram:
    case Enable::VertexShaderExt: MarkDirty(state, StateGroup::Lighting); break;
    default: break;
  }
}

}  // namespace

void SetEnable(GLStateRecord& state, Enable enable, bool enabled) {
  if (state.enabled(enable) != enabled) ChangeEnable(state, enable, enabled);
}

void ChangeCapability(GLStateRecord& state, GLenum name, bool enabled) {
  const Capability* capability = FindCapability(name);
  if (!capability) return RecordGLError(state, GL_INVALID_ENUM);
  // Global capabilities leave here, so their case in the switch only completes the list of kinds.
  if (capability->kind == CapabilityKind::Global)
    return SetEnable(state, static_cast<Enable>(capability->index), enabled);
  switch (capability->kind) {
    case CapabilityKind::Global: return;
    case CapabilityKind::TextureTarget:
      // With this option on, enabling a texture target is ignored without an error, while
      // disabling one still goes through.
      if (enabled && config::CurrentSettings.options[config::Option::NoTextureEnables].on()) return;
      [[fallthrough]];
    case CapabilityKind::TexGen:
      // Only the bit of the active unit changes: with unit 2 active, enabling turns a mask of
      // 0b0001 into 0b0101.
      if (uint32_t* units = UnitMaskOf(state, *capability))
        SetGroupValue(state, StateGroup::TextureUnit, *units, InsertBits(*units, state.texture.activeUnit, 1, enabled));
      return;
    case CapabilityKind::Evaluator: {
      uint32_t& enables = state.driver().evaluators->enables;
      enables = InsertBits(enables, capability->index, 1, enabled);
      return;
    }
    case CapabilityKind::ClientArray:
      return SetClientArrayEnabled(state.driver(), ArrayOf(state, *capability), enabled);
    case CapabilityKind::QueriedClientArray: return RecordGLError(state, GL_INVALID_ENUM);
  }
}

std::optional<bool> ReadCapability(GLStateRecord& state, const Capability& capability) {
  switch (capability.kind) {
    case CapabilityKind::Global: return state.enabled(static_cast<Enable>(capability.index));
    case CapabilityKind::TextureTarget:
    case CapabilityKind::TexGen:
      // The shift binds tighter than `&`, so this reads the active unit's bit: a mask of 0b0100
      // with unit 2 active gives 1.
      if (const uint32_t* units = UnitMaskOf(state, capability)) return *units >> state.texture.activeUnit & 1;
      break;
    case CapabilityKind::Evaluator: return state.driver().evaluators->enables >> capability.index & 1;
    case CapabilityKind::ClientArray:
    case CapabilityKind::QueriedClientArray: return state.driver().arrays.isEnabled(ArrayOf(state, capability));
  }
  return std::nullopt;
}

bool IsEnabledCore(GLStateRecord& state, GLenum name) {
  // An empty result reads as false, its error having been recorded by `UnitMaskOf`; only an
  // unknown name records one here.
  if (const Capability* capability = FindCapability(name)) return ReadCapability(state, *capability).value_or(false);
  RecordGLError(state, GL_INVALID_ENUM);
  return false;
}

}  // namespace vek::gl
