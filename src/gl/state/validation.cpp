/*
 * Brings the requested GL state to the hardware and the programs by comparing it with the applied
 * copies. A run makes one `ValidationPass` and calls a validator for each group asked for; the
 * validator takes each changed value, which flushes pending work before the first store, and then
 * sends it on. Values without an applied copy go out separately in the full runs. Punt bits are
 * worked out after the takes they depend on, since they read applied values.
 */
#include "gl/state/validation.h"

#include <utility>

#include "base/bits.h"
#include "gl/flush.h"
#include "gl/state/clip_planes.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/commands/tex_gen.h"
#include "gl/state/hardware_state.h"
#include "gl/state/punt_conditions.h"
#include "gl/state/state_record.h"
#include "program/keys/key_setters.h"
#include "program/stage_selection.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {

using program::ProgramSource;
using program::ProgramStage;
using program::ProgramStateRecord;
using program::VertexProgramKey;

namespace {

/// One run over some groups.
class ValidationPass {
 public:
  /// With `force`, every value counts as changed.
  ValidationPass(GLStateRecord& record, bool force) : state(record), force_(force) {}

  /// When `current` is not what was applied, makes it so and returns true: the caller is to send it.
  template <class T>
  bool take(T& applied, const T& current) {
    // The flush has to come before the store: work still pending was issued under the old applied
    // values and would otherwise be judged by the new ones.
    if (!force_ && SameBits(applied, current)) return false;
    flushOnce();
    applied = current;
    return true;
  }

  // Works on a local copy of the bit and writes it back only on a change, so the flush still runs
  // before `appliedEnables` is altered.
  bool take(Enable enable) {
    bool applied = state.appliedEnables[enable];
    if (!take(applied, state.enabled(enable))) return false;
    state.appliedEnables.set(enable, applied);
    return true;
  }

  /// The same for a mask; returns the bits to send.
  SetBits takeBits(uint32_t& applied, uint32_t current, int width) {
    // The difference is worked out before `take` overwrites `applied`. With 0b0101 applied and
    // 0b0110 current it is 0b0011, so units 0 and 1 are sent; a forced pass gives every bit of the
    // width instead.
    const uint32_t changed = force_ ? LowMask(width) : applied ^ current;
    take(applied, current);
    return SetBits(changed);
  }

  /// For capabilities that are plain switches of the hardware. Tells whether any changed.
  bool sendEnables(std::initializer_list<Enable> enables) {
    bool changed = false;
    // The applied bit is already new when `SendEnable` runs. The loop goes on after the first
    // change, so each switch in the list is taken.
    for (Enable enable : enables) {
      if (!take(enable)) continue;
      SendEnable(state, enable);
      changed = true;
    }
    return changed;
  }

  bool forced() const { return force_; }

  GLStateRecord& state;

 private:
  void flushOnce() {
    // Only the first change in a pass flushes. A pass that finds no change never does, so setting
    // a value and then restoring it costs no flush.
    if (!std::exchange(flushed_, true)) FlushPendingWork(state.driver());
  }

  bool force_;
  bool flushed_ = false;
};

void FlushMatrixStacks(ValidationPass& pass) {
  context::MatrixState& matrices = pass.state.transform.matrices;
  // The marks are cleared as they are read. A mark says only that a stack was touched: after a
  // push, a load and a pop the top equals the published matrix again, and nothing is sent.
  for (int number : SetBits(std::exchange(matrices.changed, 0))) {
    if (!pass.take(matrices.published[number], matrices.stacks[number].top())) continue;
    const context::MatrixId id = context::MatrixIdOfStack(number);
    program::PublishTrackedMatrix(pass.state.programs(), id, matrices.published[number]);
    // Clip planes are given in eye space but clipped in clip space, so their hardware form depends
    // on the projection.
    if (id.kind == context::MatrixKind::Projection) NoteProjectionChanged(pass.state);
  }
}

void ValidateTransformGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  context::TransformGroup& transform = state.transform;
  if (pass.take(Enable::Normalize))
    program::SetVertexKey(state.programs(), &VertexProgramKey::normalize, state.enabled(Enable::Normalize));
  if (pass.take(Enable::RescaleNormal))
    program::SetVertexKey(state.programs(), &VertexProgramKey::rescaleNormal, state.enabled(Enable::RescaleNormal));
  // One comparison of the masks spares the loop when no plane was switched, which matters because
  // this group is also marked by matrix changes.
  if (pass.forced() || state.enables.clipPlaneMask() != state.appliedEnables.clipPlaneMask()) {
    for (int plane = 0; plane < context::kMaxClipPlanes; ++plane)
      if (pass.take(gl::ClipPlaneEnable(plane)))
        EnableClipPlaneForHw(state, plane, state.enabled(ClipPlaneEnable(plane)));
  }
  if (pass.take(transform.appliedViewport, transform.viewport)) {
    SendViewport(state);
    program::UpdateViewportTrackedState(state.programs(), transform.viewport, transform.depthRange);
  }
  FlushMatrixStacks(pass);
}

void ValidateFogShadeGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  if (pass.take(Enable::Fog)) program::SetFogEnableKey(state.programs(), state.enabled(Enable::Fog));
  if (pass.take(Enable::ColorSum)) program::SetColorSumEnableKey(state.programs(), state.enabled(Enable::ColorSum));
  if (pass.take(state.fogShade.appliedShadeModel, state.fogShade.shadeModel)) SendShadeModel(state);
}

// Tests the requested switches, not the applied ones: the program switches belong to another group
// and may not have been validated yet.
bool AnythingReadsLighting(const GLStateRecord& state) {
  return state.enabled(Enable::Lighting) || state.enabled(Enable::VertexProgram) ||
         state.enabled(Enable::FragmentProgram) || state.enabled(Enable::VertexShaderExt) ||
         state.program.currentProgram != 0;
}

void ValidateLightingGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  ProgramStateRecord& programs = state.programs();
  // Taken before the early return, so that switching lighting off reaches the key even when
  // nothing reads the rest any more.
  if (pass.take(Enable::Lighting)) program::SetLightingEnableKey(programs, state.enabled(Enable::Lighting));
  // The rest can wait: whatever starts to read it marks the group again.
  if (!pass.forced() && !AnythingReadsLighting(state)) return;

  // After an early return the applied values are simply left behind. Because `take` compares with
  // them, the next run that gets this far finds everything that changed meanwhile.
  context::LightingGroup& lighting = state.lighting;
  context::LightingValues& applied = lighting.applied;
  if (pass.take(Enable::ColorMaterial))
    program::SetVertexKey(programs, &VertexProgramKey::colorMaterial, state.enabled(Enable::ColorMaterial));
  if (pass.take(applied.colorMaterial, lighting.colorMaterial))
    program::SetColorMaterialModeKey(programs, applied.colorMaterial);

  // The three results are joined with `|=` because each `take` must run to store its value; `||`
  // would skip the later ones after a first change. The key is then set once, from the complete
  // applied values.
  bool modelChanged = pass.take(applied.localViewer, lighting.localViewer);
  modelChanged |= pass.take(applied.twoSide, lighting.twoSide);
  modelChanged |= pass.take(applied.colorControl, lighting.colorControl);
  if (modelChanged) program::SetLightModelKey(programs, applied);
  if (pass.take(applied.modelAmbient, lighting.modelAmbient))
    program::UpdateLightModelAmbientTrackedState(programs, applied.modelAmbient);

  for (int light = 0; light < context::kMaxLights; ++light)
    if (pass.take(gl::LightEnable(light)))
      program::SetLightEnableKey(programs, light, state.enabled(LightEnable(light)));
  for (context::Face face : context::kFaces) {
    if (pass.take(applied.materials[face], lighting.materials[face]))
      program::UpdateMaterialTrackedState(programs, face, applied.materials[face]);
  }
}

void ValidateRasterGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  context::RasterGroup& raster = state.raster;
  context::RasterValues& applied = raster.applied;
  // These switches are not passed to `SendEnable`; a change only tells the auxiliary texture to
  // look again.
  for (Enable emulated : {Enable::PointSmooth, Enable::LineSmooth, Enable::PolygonStipple, Enable::PointSprite})
    if (pass.take(emulated)) state.auxTexture.markChanged();
  if (pass.take(Enable::LineStipple)) state.auxTexture.noteLineStippleToggled();
  pass.sendEnables({Enable::PolygonSmooth, Enable::CullFace, Enable::PolygonOffsetPoint, Enable::PolygonOffsetLine,
                    Enable::PolygonOffsetFill});

  if (pass.take(applied.pointSize, raster.pointSize)) {
    program::UpdatePointTrackedState(state.programs(), raster);
    state.auxTexture.markChanged();
  }
  if (pass.take(applied.pointSpriteOrigin, raster.pointSpriteOrigin)) state.auxTexture.markChanged();
  if (pass.take(applied.lineWidth, raster.lineWidth)) state.auxTexture.markChanged();
  if (pass.take(applied.polygonOffset, raster.polygonOffset)) SendPolygonOffset(state);
  if (pass.take(applied.polygonMode, raster.polygonMode)) {
    SendPolygonModes(state);
    // The key is true only if both faces are filled: GL_FILL in front with GL_LINE behind gives
    // false.
    program::SetPolygonModeKey(state.programs(), applied.polygonMode == context::PerFace<GLenum>{GL_FILL, GL_FILL});
    state.auxTexture.markChanged();
  }
  if (pass.take(applied.lineStipple, raster.lineStipple)) {
    SendLineStipple(state);
    state.auxTexture.markChanged();
  }
  if (pass.take(applied.cullFace, raster.cullFace)) SendCullFace(state);
  // Has to stay last, since it reads the applied switches and values stored above.
  UpdateRasterPuntBits(state);
}

void ValidateMultisampleGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  if (pass.sendEnables({Enable::Multisample})) {
    // Alpha to coverage counts only with several samples.
    SendEnable(state, Enable::SampleAlphaToCoverage);
    NoteMaskEmulationInputChanged(state);
    state.auxTexture.markChanged();
    // The wide-line condition depends on multisampling, and the raster group need not be dirty
    // when that is switched.
    UpdateRasterPuntBits(state);
  }
  if (pass.sendEnables({Enable::SampleAlphaToOne, Enable::SampleAlphaToCoverage, Enable::SampleCoverage}))
    NoteMaskEmulationInputChanged(state);
  // Runs after both sets of switches, because the alpha test condition reads multisampling and
  // alpha to coverage.
  UpdateFragmentOpsPuntBits(state);
}

void ValidateTextureUnitGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  const context::TextureEnables& enables = state.texture.enables;
  context::TextureEnables& applied = state.texture.appliedEnables;
  // Each target has a mask with one bit per unit, so only the units whose bit differs get a new
  // key.
  for (int t = 0; t < shader::kTextureTargetCount; ++t) {
    const auto target = static_cast<shader::TextureTarget>(t);
    for (int unit : pass.takeBits(applied.targets[t], enables.targets[t], context::kMaxTextureImageUnits))
      program::SetTextureTargetEnableKey(state.programs(), unit, target, enables.isEnabled(target, unit));
  }
  for (int coordinate = 0; coordinate < context::kTexGenCoordCount; ++coordinate) {
    for (int unit :
         pass.takeBits(applied.texGen[coordinate], enables.texGen[coordinate], context::kMaxTextureCoordUnits))
      PublishTexGenMode(state, unit, coordinate);
  }
}

void ValidateFragmentOpsGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  FragmentOpsGroup& ops = state.fragmentOps;
  pass.sendEnables({Enable::AlphaTest, Enable::DepthTest, Enable::Dither, Enable::IndexLogicOp, Enable::ScissorTest});
  // Sent apart from the other switches because both stencil punt bits depend on it.
  if (pass.sendEnables({Enable::StencilTest})) UpdateStencilPuntBits(state);
  pass.sendEnables({Enable::FramebufferSrgb});
  if (pass.take(ops.applied.depthFunc, ops.depthFunc)) SendDepthFunc(state);

  const bool logicOpChanged = pass.sendEnables({Enable::ColorLogicOp});
  // `take` must stand on the left: after a logic op change, `||` would skip it and the blend
  // switch would not be stored. What is sent comes from `EffectiveBlendEnable`, not from the
  // switch alone, so either change sends it again.
  if (pass.take(Enable::Blend) || logicOpChanged) {
    SendBlendEnable(state, EffectiveBlendEnable(state));
    NoteMaskEmulationInputChanged(state);
  }
  if (pass.take(ops.applied.blendFactors, ops.blendFactors)) {
    SendBlendFactors(state, ops.blendFactors);
    NoteMaskEmulationInputChanged(state);
  }
  // Comes after the takes above because it reads the applied alpha test, blend and logic op
  // switches and the applied blend factors.
  UpdateFragmentOpsPuntBits(state);
}

void ValidateFramebufferGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  context::FramebufferGroup& framebuffer = state.framebuffer;
  context::WriteMasks& applied = framebuffer.applied;
  if (pass.take(applied.colorMask, framebuffer.colorMask)) {
    SendColorMask(state, applied.colorMask);
    NoteMaskEmulationInputChanged(state);
    // The colour mask is one input of the fragment condition, and the fragment group need not be
    // dirty when it changes.
    UpdateFragmentOpsPuntBits(state);
  }
  if (pass.take(applied.depthMask, framebuffer.depthMask)) SendDepthMask(state);
  // Binding another framebuffer may change the stencil bits that the references and masks are cut to.
  CutStencilValues(state);
}

struct SourceEnable {
  Enable enable;
  ProgramStage stage;
  ProgramSource source;
};

// Each stage has two sources with a switch of their own, so both can be on together; the choice
// between them is not made here.
constexpr SourceEnable kSourceEnables[] = {
    {Enable::VertexProgram, ProgramStage::Vertex, ProgramSource::Arb},
    {Enable::FragmentProgram, ProgramStage::Fragment, ProgramSource::Arb},
    {Enable::FragmentShaderVek, ProgramStage::Fragment, ProgramSource::Extension},
    {Enable::VertexShaderExt, ProgramStage::Vertex, ProgramSource::Extension},
};

void ValidateProgramEnableGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  ProgramStateRecord& programs = state.programs();
  if (pass.take(Enable::VertexProgramPointSize)) {
    program::SetVertexKey(programs, &VertexProgramKey::programPointSize, state.enabled(Enable::VertexProgramPointSize));
    state.auxTexture.markChanged();
  }
  if (pass.take(Enable::VertexProgramTwoSide))
    program::SetVertexProgramTwoSideKey(programs, state.enabled(Enable::VertexProgramTwoSide));

  bool sourcesChanged = false;
  for (const auto& [enable, stage, source] : kSourceEnables) {
    if (!pass.take(enable)) continue;
    program::SetProgramSourceEnable(programs, stage, source, state.enabled(enable));
    sourcesChanged = true;
  }
  // Waits until every changed source is set, so a switch from one source to another refreshes once
  // and not on a state halfway between.
  if (sourcesChanged) program::RefreshProgramReadiness(programs);
}

/// In the order of the bits of `StateGroup`.
constexpr void (*kValidators[])(ValidationPass&) = {
    ValidateTransformGroup,   ValidateFogShadeGroup,    ValidateLightingGroup,
    ValidateRasterGroup,      ValidateMultisampleGroup, ValidateTextureUnitGroup,
    ValidateFragmentOpsGroup, ValidateFramebufferGroup, ValidateProgramEnableGroup,
};
// The mask follows from the table's length: nine validators give bits 0 to 8, which are the nine
// values of `StateGroup`. A new group needs its entry at the place of its bit.
constexpr auto kAllGroups = Flags<StateGroup>::fromBits(LowMask(std::size(kValidators)));

// `groups` is a copy, so clearing the dirty bits does not empty the loop. They are cleared before
// the validators run, so a group marked by a validator stays marked for the next run. Bits 1 and
// 3, for example, run the fog and raster validators.
void Validate(GLStateRecord& state, Flags<StateGroup> groups, bool force) {
  ValidationPass pass(state, force);
  state.dirtyGroups.clear(groups);
  for (unsigned group : SetBits(groups.bits())) kValidators[group](pass);
}

/// The values that their commands hand to the programs at once. Those in eye space go as they are.
void PublishUnvalidatedState(GLStateRecord& state) {
  // None of these values has an applied copy that a validator compares, so a forced pass alone
  // would leave them out.
  ProgramStateRecord& programs = state.programs();
  for (int plane = 0; plane < context::kMaxClipPlanes; ++plane)
    program::SetClipPlaneTrackedEntry(programs, plane, state.transform.clipPlanes[plane]);
  for (int light = 0; light < context::kMaxLights; ++light)
    program::UpdateLightTrackedState(programs, light, state.lighting.lights[light]);
  for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit)
    program::UpdateTexEnvTrackedState(programs, unit, state.texture.imageUnits[unit]);
  for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit)
    for (int coordinate = 0; coordinate < context::kTexGenCoordCount; ++coordinate)
      program::UpdateTexGenTrackedState(programs, unit, coordinate, state.texture.coordUnits[unit].texGen[coordinate]);
  program::UpdateFogTrackedState(programs, state.fogShade);
  program::SetFogHintProgramState(programs, state.hints.fog);
}

/// The values that their commands send to the hardware at once.
void SendUnvalidatedState(GLStateRecord& state) {
  // A command that sends its value at once and bypasses the validators needs its send function
  // here too, or a full resend would miss that value.
  SendFrontFace(state);
  SendSampleCoverage(state);
  SendScissor(state);
  SendAlphaTest(state);
  SendStencilTest(state);
  SendStencilOps(state);
  SendStencilWriteMask(state);
  SendBlendEquations(state, state.fragmentOps.blendEquations);
  SendBlendColor(state);
  SendLogicOp(state);
  for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit) SendLodBias(state, unit);
}

}  // namespace

void ValidateDirtyState(GLStateRecord& state) { Validate(state, state.dirtyGroups, false); }

void ValidateProgramEnables(GLStateRecord& state) {
  // If that group is not dirty the set is empty and nothing runs. Other dirty groups keep their
  // marks for `ValidateDirtyState`.
  Validate(state, state.dirtyGroups & StateGroup::ProgramEnable, false);
}

// Forces everything out whatever the applied copies say, and drops an error that is still pending.
void ApplyAllStateGroups(GLStateRecord& state) {
  state.pendingError = GL_NO_ERROR;
  Validate(state, kAllGroups, true);
  PublishUnvalidatedState(state);
  SendUnvalidatedState(state);
}

// Leaves the pending error and the directly published program values alone. The forced validators
// still set their program keys again.
void ResendHardwareState(GLStateRecord& state) {
  Validate(state, kAllGroups, true);
  SendUnvalidatedState(state);
}

}  // namespace vek::gl
