/*
 * Brings the hardware and the programs up to date with the GL state that commands have recorded,
 * in two steps. `forDraw` runs the validators of the dirty state groups, which compare each
 * current value with its applied copy, flush waiting work before the first change, and then send
 * the value, set a punt condition or edit a program key. It then chooses programs by those keys
 * and checks the vertex arrays. `forDevice` does what `PuntState::pendingUpdates` asks for: the
 * emulation texture, the stage constants, the clip planes and the emulated colour masks. State
 * goes before programs because the validators edit the keys that the choice depends on.
 */
#include "gl/state/draw_state_commit.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/bits.h"
#include "config/application.h"
#include "config/settings.h"
#include "context/names/object_lock.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/program/stage_programs.h"
#include "device/state/render_state.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/commands/tex_gen.h"
#include "gl/state/drawable.h"
#include "gl/state/gl_error.h"
#include "gl/state/hardware_codes.h"
#include "gl/state/hardware_state.h"
#include "gl/state/query_state.h"
#include "gl/state/state_record.h"
#include "gl/texture/texture_back_end.h"
#include "gl/vertex/draw_validation.h"
#include "program/builders.h"
#include "program/keys/key_setters.h"
#include "program/stage_selection.h"
#include "program/tracked/tracked_setters.h"

namespace vek::gl {

using device::HwEnable;
using program::ConstantBinding;
using program::FragmentInterface;
using program::ProgramDirty;
using program::ProgramObject;
using program::ProgramSource;
using program::ProgramStage;
using program::ProgramStateRecord;
using program::StageConstants;
using program::StageDirty;
using program::StageState;
using program::VertexProgramInputs;
using program::VertexProgramKey;

// The hardware state that only the commit sends.

namespace {

// The render state hangs off a link, so a function that holds the record as const can still send
// through it.
device::HwRenderState& Hardware(const GLStateRecord& state) { return *state.links.renderState; }

// Gives nullopt for a capability without a hardware switch of its own. Blend is one, since it goes
// through `SendBlendEnable`; the smooth, stipple and point sprite capabilities are others, and for
// them `SendEnable` sends nothing.
std::optional<HwEnable> ToHwEnable(Enable enable) {
  switch (enable) {
    case Enable::CullFace: return HwEnable::CullFace;
    case Enable::PolygonOffsetPoint: return HwEnable::PolygonOffsetPoint;
    case Enable::PolygonOffsetLine: return HwEnable::PolygonOffsetLine;
    case Enable::PolygonOffsetFill: return HwEnable::PolygonOffsetFill;
    case Enable::Multisample: return HwEnable::Multisample;
    case Enable::SampleAlphaToCoverage: return HwEnable::AlphaToCoverage;
    case Enable::SampleAlphaToOne: return HwEnable::AlphaToOne;
    case Enable::SampleCoverage: return HwEnable::SampleCoverage;
    case Enable::AlphaTest: return HwEnable::AlphaTest;
    case Enable::StencilTest: return HwEnable::StencilTest;
    case Enable::DepthTest: return HwEnable::DepthTest;
    case Enable::Dither: return HwEnable::Dither;
    case Enable::ColorLogicOp:
    case Enable::IndexLogicOp: return HwEnable::ColorLogicOp;
    case Enable::ScissorTest: return HwEnable::ScissorTest;
    case Enable::FramebufferSrgb: return HwEnable::FramebufferSrgb;
    default: return std::nullopt;
  }
}

/// The hardware has one logic operation, which the capability of the visual's colour mode turns on.
bool LogicOpApplies(const GLStateRecord& state) {
  return state.appliedEnables[state.visual.indexMode ? Enable::IndexLogicOp : Enable::ColorLogicOp];
}

// Sends what the hardware must see, which is the applied enable combined with other applied state.
// So the caller stores the applied value first, and a change of the sample buffers or of the depth
// or stencil buffer has to send the matching enable again, as the multisample and framebuffer
// validators do.
void SendEnable(GLStateRecord& state, Enable enable) {
  bool on = state.appliedEnables[enable];
  // Both capabilities share one switch, so either one sends the value of the one that counts. In
  // an RGBA visual, turning on `IndexLogicOp` sends the state of `ColorLogicOp` and leaves the
  // unit as it was.
  if (enable == Enable::ColorLogicOp || enable == Enable::IndexLogicOp) on = LogicOpApplies(state);
  if (enable == Enable::SampleAlphaToCoverage) on &= IsMultisampling(state);
  // GL lets every fragment pass the depth test when there is no depth buffer, which is what the
  // switched-off test does. The stencil test follows the same rule.
  if (enable == Enable::DepthTest) on &= state.fragmentOps.appliedDepthBuffer;
  if (enable == Enable::StencilTest) on &= state.fragmentOps.appliedStencilBuffer;
  if (const std::optional<HwEnable> capability = ToHwEnable(enable)) Hardware(state).setEnable(*capability, on);
}

void SendShadeModel(GLStateRecord& state) {
  Hardware(state).setShadeModel(state.fogShade.appliedShadeModel == GL_SMOOTH);
}

void SendCullFace(GLStateRecord& state) { Hardware(state).setCullMode(kCullModes.code(state.raster.applied.cullFace)); }

void SendPolygonModes(GLStateRecord& state) {
  for (context::Face face : context::kFaces)
    Hardware(state).setPolygonMode(ToHwFace(face), kPolygonModes.code(state.raster.applied.polygonMode[face]));
}

void SendPolygonOffset(GLStateRecord& state) {
  const auto [factor, units] = state.raster.applied.polygonOffset;
  Hardware(state).setPolygonOffset(factor, units);
}

// The record holds the pattern first and the hardware call takes the repeat count first. The
// pattern is cut to the 16 bits that a GL stipple has.
void SendLineStipple(GLStateRecord& state) {
  const auto [pattern, repeat] = state.raster.applied.lineStipple;
  Hardware(state).setLineStipple(repeat, static_cast<uint16_t>(pattern));
}

void SendDepthFunc(GLStateRecord& state) {
  Hardware(state).setDepthFunc(kCompareFunctions.code(state.fragmentOps.applied.depthFunc));
}

void SendDepthMask(GLStateRecord& state) { Hardware(state).setDepthMask(state.framebuffer.applied.depthMask); }

// The blend switch, the factors, the colour mask and the equations come as arguments and not from
// the applied state, because `ApplyColorMaskEmulation` sends values that differ from it.
void SendBlendEnable(GLStateRecord& state, bool enabled) { Hardware(state).setEnable(HwEnable::Blend, enabled); }

void SendBlendFactors(GLStateRecord& state, const BlendFactors& factors) {
  Hardware(state).setBlendFunc({kBlendFactors.code(factors.srcRgb), kBlendFactors.code(factors.dstRgb),
                                kBlendFactors.code(factors.srcAlpha), kBlendFactors.code(factors.dstAlpha)});
}

void SendColorMask(GLStateRecord& state, const context::ColorMask& mask) {
  Hardware(state).setColorMask(mask[0], mask[1], mask[2], mask[3]);
}

void SendClipPlaneEnable(GLStateRecord& state, int plane, bool enabled) {
  Hardware(state).setClipPlaneEnable(plane, enabled);
}

void SendClipPlane(GLStateRecord& state, int plane, const Vec4& clipSpacePlane) {
  Hardware(state).setClipPlane(plane, clipSpacePlane);
}

}  // namespace

// The punt conditions, which follow from the applied state.

namespace {

// For this application `UpdateFragmentOpsPuntBits` leaves the `ColorChangingFragmentOps` condition
// untouched.
constexpr auto kExemptFromColorOpsFallback = static_cast<config::Application>(28);

/// Whether a fragment can leave anything but its own colour in the buffer.
bool FragmentOpsChangeColor(const GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  const FragmentOpsGroup& ops = state.fragmentOps;
  // An operation that is enabled but set to do nothing does not count: an alpha test with
  // GL_ALWAYS, blending with the default factors, or a logic operation of GL_COPY. A colour mask
  // counts as soon as one channel is closed.
  return state.framebuffer.applied.colorMask != context::ColorMask{true, true, true, true} ||
         (enables[Enable::AlphaTest] && ops.alphaTest.func != GL_ALWAYS) ||
         (enables[Enable::Blend] && ops.applied.blendFactors != BlendFactors{}) ||
         (LogicOpApplies(state) && ops.logicOp != GL_COPY);
}

}  // namespace

// Needs both a draw target with at least two samples and the capability, which GL turns on by
// default. It reads applied values, so it is right only once `ValidateMultisampleGroup` has taken
// them.
bool IsMultisampling(const GLStateRecord& state) {
  return state.multisample.appliedSampleBuffers && state.appliedEnables[Enable::Multisample];
}

// With alpha to coverage on, the programs must leave alpha alone: the coverage is taken from the
// alpha that they write, and a one there would cover every sample.
bool ProgramsWriteAlphaOne(const GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  return IsMultisampling(state) && enables[Enable::SampleAlphaToOne] && !enables[Enable::SampleAlphaToCoverage];
}

// The width must exceed the setting, so a line of exactly that width does not count. Either
// multisampling or line smoothing makes the line antialiased here.
bool DrawsWideAntialiasedLines(const GLStateRecord& state) {
  return state.raster.applied.lineWidth > config::CurrentSettings.WideAALinePuntLineWidth &&
         (IsMultisampling(state) || state.appliedEnables[Enable::LineSmooth]);
}

namespace {

// Works out all the raster conditions again from the applied values, so it must run after they are
// taken. The multisample validator calls it too, because `DrawsWideAntialiasedLines` depends on
// multisampling.
void UpdateRasterPuntBits(GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  const context::RasterValues& raster = state.raster.applied;
  // An offset whose factor and units are both 0 moves nothing, so the enabled capability alone
  // raises no offset condition.
  const bool offsets = raster.polygonOffset.factor != 0 || raster.polygonOffset.units != 0;
  context::PuntState& punt = *state.links.punt;
  punt.setCondition(context::PuntBit::FrontModeLine, raster.polygonMode[context::kFront] == GL_LINE);
  punt.setCondition(context::PuntBit::FrontModePoint, raster.polygonMode[context::kFront] == GL_POINT);
  punt.setCondition(context::PuntBit::BackModeLine, raster.polygonMode[context::kBack] == GL_LINE);
  punt.setCondition(context::PuntBit::BackModePoint, raster.polygonMode[context::kBack] == GL_POINT);
  punt.setCondition(context::PuntBit::WideOrSmoothPoints, raster.pointSize > 1 || enables[Enable::PointSmooth]);
  punt.setCondition(context::PuntBit::WideOrSmoothLines, raster.lineWidth > 1 || enables[Enable::LineSmooth]);
  punt.setCondition(context::PuntBit::WideAntialiasedLines, DrawsWideAntialiasedLines(state));
  punt.setCondition(context::PuntBit::PolygonOffsetFill, offsets && enables[Enable::PolygonOffsetFill]);
  punt.setCondition(context::PuntBit::PolygonOffsetLine, offsets && enables[Enable::PolygonOffsetLine]);
  punt.setCondition(context::PuntBit::PolygonOffsetPoint, offsets && enables[Enable::PolygonOffsetPoint]);
  punt.setCondition(context::PuntBit::LineStipple, enables[Enable::LineStipple]);
  punt.setCondition(context::PuntBit::CullFace, enables[Enable::CullFace]);
}

}  // namespace

// Compares the front and back stencil state in the form that the GPU gets, with the override taken
// into account. Whoever changes a stencil value, the enable or the override has to call it again.
void UpdateStencilPuntBits(GLStateRecord& state) {
  const GpuOverride* override = state.gpuOverride;
  const bool testing = state.appliedEnables[Enable::StencilTest];
  const auto& [front, back] = ValueForGpu(override, state.fragmentOps.stencilTest, &GpuOverride::stencilTest);
  const auto& ops = ValueForGpu(override, state.fragmentOps.stencilOps, &GpuOverride::stencilOps);
  const auto& writeMasks = ValueForGpu(override, state.framebuffer.stencilWriteMask, &GpuOverride::stencilWriteMask);
  // The differences fall into two classes because the chip may support one without the other. With
  // equal functions and operations but references 1 and 2, `functionsDiffer` is false and
  // `masksDiffer` is true, so only the limit on masks decides whether the hardware falls short.
  const bool functionsDiffer = front.func != back.func || ops[context::kFront] != ops[context::kBack];
  const bool masksDiffer = front.ref != back.ref || front.valueMask != back.valueMask ||
                           writeMasks[context::kFront] != writeMasks[context::kBack];
  context::PuntState& punt = *state.links.punt;
  punt.setCondition(context::PuntBit::TwoSidedStencilFunctions,
                    testing && functionsDiffer && !state.limits.twoSidedStencilFunctions);
  punt.setCondition(context::PuntBit::TwoSidedStencilMasks,
                    testing && masksDiffer && !state.limits.twoSidedStencilMasks);
  // This condition does not ask about the limits: it tells that the faces are treated differently
  // even where the chip can do that.
  punt.setCondition(context::PuntBit::StencilByFace, testing && (functionsDiffer || masksDiffer));
}

void UpdateFragmentOpsPuntBits(GLStateRecord& state) {
  const EnableSet& enables = state.appliedEnables;
  context::PuntState& punt = *state.links.punt;
  // The condition is touched only on the class with more than 4 indirections and at most 1024
  // instructions, as `Classify` sorts them. On other classes it stays as it is.
  if (state.limits.deviceClass == DeviceClass::ShortPrograms && config::ApplicationId != kExemptFromColorOpsFallback)
    punt.setCondition(context::PuntBit::ColorChangingFragmentOps, FragmentOpsChangeColor(state));

  // Both settings must agree: the first on and the second off. The condition then covers a
  // multisampled alpha test with neither blending nor alpha to coverage.
  const bool adaptive = config::CurrentSettings.ASTT && !config::CurrentSettings.NoAdaptiveAlphaTestPasses;
  punt.setCondition(context::PuntBit::MultisampledAlphaTest,
                    adaptive && IsMultisampling(state) && enables[Enable::AlphaTest] && !enables[Enable::Blend] &&
                        !enables[Enable::SampleAlphaToCoverage]);
}

// The clip planes and the emulated colour masks.

namespace {

// `DrawStateCommit::forDevice` looks at this bit, and `commitClipPlanesAndMasks` clears it after
// serving both the planes and the masks.
void RequestUpdate(const context::ContextLinks& context) {
  context.punt->pendingUpdates.set(context::PuntUpdate::ClipPlanesAndMasks);
}

// Disabled planes are remembered as stale too, but they request no update. With planes 0 and 1
// enabled, a mask of 0b0100 is noted and nothing is sent until plane 2 is enabled.
void MarkPlanesStale(GLStateRecord& state, uint32_t mask) {
  HwClipPlanes& planes = state.links.queries->clipPlanes;
  planes.stalePlanes |= mask;
  if (planes.enabled & mask) RequestUpdate(state.links);
}

// Sends the enables and then the equations, in each case for enabled planes alone. A plane that
// was switched off needs nothing here, because `EnableClipPlaneForHw` has already told the
// hardware.
void SendClipPlanes(GLStateRecord& state, HwClipPlanes& planes) {
  // All the enabled planes get the same value: when the current vertex program does not allow
  // hardware clipping, each is sent as off although GL has it enabled.
  if (std::exchange(planes.enablesStale, false))
    for (int plane : SetBits(planes.enabled)) SendClipPlaneEnable(state, plane, planes.allowed);

  // With `enabled` 0b011 and `stalePlanes` 0b110, plane 1 is due. Afterwards `stalePlanes` is
  // 0b100, so plane 2 is still known to be out of date.
  const uint32_t due = planes.enabled & planes.stalePlanes;
  if (due == 0) return;
  // A singular projection keeps the last inverse that there was.
  const Matrix4& projection =
      state.transform.matrices.published[context::MatrixStackNumber({context::MatrixKind::Projection, 0})];
  // The inverse is worked out here, when some plane needs it, and not at each change of the
  // projection. If the inversion fails, `inverseStale` stays set and the next call with a due
  // plane tries again.
  if (planes.inverseStale && TryInvertMatrix4(projection, planes.inverseProjection)) planes.inverseStale = false;
  // The stored planes are in eye space and the hardware takes them in clip space. The product
  // keeps the distance the same: dot(plane, eye) equals dot(plane * inverse(P), P * eye).
  for (int plane : SetBits(due))
    SendClipPlane(state, plane, state.transform.clipPlanes[plane] * planes.inverseProjection);
  planes.stalePlanes &= ~due;
}

// Two masks are emulated: colour without alpha, and alpha without colour. Any other mask, such as
// red and alpha alone, goes to the hardware as a mask, because blend factors can hold back the
// three colours together or alpha but not one colour by itself.
MaskEmulation ChooseMaskEmulation(const GLStateRecord& state) {
  // A logic operation takes the place of blending.
  const EnableSet& enables = state.appliedEnables;
  if (!IsMultisampling(state) || enables[Enable::ColorLogicOp]) return MaskEmulation::None;
  const context::ColorMask mask = state.framebuffer.applied.colorMask;
  if (mask == context::ColorMask{true, true, true, false}) return MaskEmulation::KeepsAlpha;
  return mask == context::ColorMask{false, false, false, true} ? MaskEmulation::KeepsColor : MaskEmulation::None;
}

// Opens the colour mask fully and lets blending protect the channels that the application masked.
// A protected channel gets factors 0 and 1 with addition: with 0.9 from the fragment and 0.25 in
// the buffer, 0 * 0.9 + 1 * 0.25 leaves 0.25.
void ApplyColorMaskEmulation(GLStateRecord& state, ColorMaskEmulation& emulation) {
  const MaskEmulation mode = ChooseMaskEmulation(state);
  const bool emulated = mode != MaskEmulation::None;
  // The new mode is stored in either case. When the emulation ends, the old mode is not `None`, so
  // the function goes on and puts back the application's own blending and mask.
  if (std::exchange(emulation.mode, mode) == MaskEmulation::None && !emulated) return;

  const bool blending = EffectiveBlendEnable(state);
  BlendFactors factors = state.fragmentOps.applied.blendFactors;
  BlendEquations equations = state.fragmentOps.blendEquations;
  // The emulation turns blending on even if the application has it off. The application's factors
  // and equations must not take effect then, so the defaults replace them and the open channels
  // are written unblended.
  if (emulated && !blending) {
    factors = {};
    equations = {};
  }
  // The factors and the equation of the protected side alone are replaced, so the other side keeps
  // blending as the application asked.
  if (mode == MaskEmulation::KeepsAlpha) {
    factors.srcAlpha = GL_ZERO;
    factors.dstAlpha = GL_ONE;
    equations.alpha = GL_FUNC_ADD;
  } else if (mode == MaskEmulation::KeepsColor) {
    factors.srcRgb = GL_ZERO;
    factors.dstRgb = GL_ONE;
    equations.rgb = GL_FUNC_ADD;
  }
  SendBlendEnable(state, blending || emulated);
  SendBlendFactors(state, factors);
  SendBlendEquations(state, equations);
  // Without emulation the real mask must go out again, since an earlier round may have opened it.
  SendColorMask(state, emulated ? context::ColorMask{true, true, true, true} : state.framebuffer.applied.colorMask);
}

}  // namespace

// Notes that the plane changed and sends nothing. The equation is read from `transform.clipPlanes`
// at the commit, so the new plane has to be stored there by then.
void StoreClipPlaneForHw(GLStateRecord& state, int plane) { MarkPlanesStale(state, 1u << plane); }

// Switching off goes to the hardware at once. Switching on waits for `SendClipPlanes`, which knows
// whether the vertex program allows clipping and has the inverse projection that the equation
// needs.
void EnableClipPlaneForHw(GLStateRecord& state, int plane, bool enabled) {
  HwClipPlanes& planes = state.links.queries->clipPlanes;
  planes.enabled = InsertBits(planes.enabled, plane, 1, enabled);
  if (!enabled) return SendClipPlaneEnable(state, plane, false);
  planes.enablesStale = true;
  // The equation is marked even if it did not change, so a plane is enabled together with an
  // equation made from the current projection.
  MarkPlanesStale(state, 1u << plane);
}

// Each equation in the hardware was made with the old inverse, so all the planes become stale. An
// update is requested only if one of them is enabled.
void NoteProjectionChanged(GLStateRecord& state) {
  state.links.queries->clipPlanes.inverseStale = true;
  MarkPlanesStale(state, LowMask(context::kMaxClipPlanes));
}

// Stores whether the current vertex program lets the hardware clip against the user's planes. On a
// change it has the enabled planes sent again by the next commit, and the GL enables themselves
// stay as they are.
void SetProgramHwFlag(const context::ContextLinks& context, bool hwClipAllowed) {
  HwClipPlanes& planes = context.queries->clipPlanes;
  if (!StoreIfChanged(planes.allowed, hwClipAllowed)) return;
  planes.enablesStale = true;
  RequestUpdate(context);
}

// Must follow each change of multisampling, blending, logic operation or colour mask. The
// validators send the application's own values directly, which overwrites what the emulation had
// put there; the stale mark makes the commit put the emulation back before the device draws.
void NoteMaskEmulationInputChanged(GLStateRecord& state) {
  ColorMaskEmulation& emulation = state.links.queries->maskEmulation;
  if (!emulation.allowed) return;
  emulation.stale = true;
  RequestUpdate(state.links);
}

// GL ignores blending while a logic operation is on, so the hardware blend switch has to go off
// with it.
bool EffectiveBlendEnable(const GLStateRecord& state) {
  return state.appliedEnables[Enable::Blend] && !LogicOpApplies(state);
}

namespace {

// The values that programs track and that only the commit sets.

program::TrackedStateCache& Edit(ProgramStateRecord& programs) {
  // Each write through here marks the tracked state, also when the new value equals the old one.
  // Callers that often write the same value compare first, to save the constants from being sent
  // again.
  MarkTrackedState(programs);
  return programs.tracked;
}

/// For the entries that are neither matrices nor derived.
void SetTrackedStateEntry(ProgramStateRecord& programs, uint32_t entry, const Vec4& value) {
  Edit(programs).set(entry, value);
}

// The table is indexed by the number of the `MatrixKind`, so its entries have to stay in the order
// of that enum.
void PublishTrackedMatrix(ProgramStateRecord& programs, context::MatrixId id, const Matrix4& matrix) {
  constexpr shader::TrackedGroup kGroupOfKind[] = {shader::TrackedGroup::Modelview, shader::TrackedGroup::Projection,
                                                   shader::TrackedGroup::TextureMatrix,
                                                   shader::TrackedGroup::ProgramMatrix};
  Edit(programs).setMatrix(kGroupOfKind[static_cast<int>(id.kind)], id.index, matrix);
  // The vertex key records whether a unit's matrix does anything. Replacing one non-identity
  // matrix by another leaves the key alone and changes just the tracked values.
  if (id.kind == context::MatrixKind::Texture)
    program::SetKeyField(programs, ProgramStage::Vertex, programs.keys.vertex.units[id.index].hasMatrix,
                         !matrix.isIdentity());
}

void UpdateMaterialTrackedState(ProgramStateRecord& programs, context::Face face, const context::Material& material) {
  // Marks the tracked state once for all the entries set below.
  program::TrackedStateCache& cache = Edit(programs);
  const auto set = [&](shader::MaterialEntry entry, const Vec4& value) {
    cache.set(shader::TrackedEntry(shader::TrackedGroup::Material, face, entry), value);
  };
  // Shininess and the colour indexes are narrower than a vector and are padded: a shininess of 32
  // becomes {32, 0, 0, 1}, and the three indexes get a 0 as their last component.
  const Vec3& indexes = material.colorIndexes;
  set(shader::MaterialEntry::Emission, material.emission);
  set(shader::MaterialEntry::Ambient, material.ambient);
  set(shader::MaterialEntry::Diffuse, material.diffuse);
  set(shader::MaterialEntry::Specular, material.specular);
  set(shader::MaterialEntry::Shininess, {material.shininess, 0, 0, 1});
  set(shader::MaterialEntry::ColorIndexes, {indexes[0], indexes[1], indexes[2], 0});
}

void UpdateLightModelAmbientTrackedState(ProgramStateRecord& programs, const Vec4& ambient) {
  Edit(programs).set(shader::TrackedEntry(shader::TrackedGroup::LightModelAmbient), ambient);
}

void SetTexelSizeTrackedEntry(ProgramStateRecord& programs, int unit, uint32_t width, uint32_t height) {
  // A size of 0 gives 1, which avoids an infinite scale. A texture of 256 by 0 yields {0.00390625,
  // 1, 1, 1}.
  const auto reciprocal = [](uint32_t size) { return size ? 1 / static_cast<float>(size) : 1; };
  Edit(programs).set(shader::TrackedEntry(shader::TrackedGroup::TexelSize, unit),
                     {reciprocal(width), reciprocal(height), 1, 1});
}

/// Only drawables lie top down; the targets of a framebuffer object count pixels as GL does.
void UpdateRasterToWindowEntry(ProgramStateRecord& programs, bool drawsTopDown) {
  // With a window origin of {0, 480} a top-down target gets {480, 0, 1, -1}, where the -1 turns
  // the rows over. Any other target gets {0, 0, 1, 1}, which changes nothing. It has to run before
  // `UpdateStage` reads the tracked values.
  const Vec4& origin = programs.tracked.value(shader::TrackedEntry(shader::TrackedGroup::WindowOrigin));
  const Vec4 mapping = drawsTopDown ? Vec4{origin[1], -origin[0], 1, -1} : Vec4{0, 0, 1, 1};
  if (mapping != programs.tracked.value(shader::kRasterToWindowEntry))
    Edit(programs).set(shader::kRasterToWindowEntry, mapping);
}

}  // namespace

// The GL state groups.

namespace {

/// One run over some groups.
class ValidationPass {
 public:
  /// With `force`, every value counts as changed.
  ValidationPass(GLStateRecord& record, bool force) : state(record), force_(force) {}

  /// When `current` is not what was applied, makes it so and returns true: the caller is to send it.
  template <class T>
  bool take(T& applied, const T& current) {
    // `applied` holds what was last sent, so setting a value and setting it back between two draws
    // costs nothing.
    if (!force_ && SameBits(applied, current)) return false;
    // The flush comes before the new value is stored, and so before the caller sends it: work that
    // still waits belongs to the old value.
    flushOnce();
    applied = current;
    return true;
  }

  // Works on a copy, because the enables are a set and not separate variables. The set is updated
  // before this returns true, so `SendEnable` and the punt conditions read the new value.
  bool take(Enable enable) {
    bool applied = state.appliedEnables[enable];
    if (!take(applied, EnableForGpu(state.gpuOverride, state.enables, enable))) return false;
    state.appliedEnables.set(enable, applied);
    return true;
  }

  /// The same for a mask; returns the bits to send.
  SetBits takeBits(uint32_t& applied, uint32_t current, int width) {
    // Must be worked out before `take` overwrites `applied`. With `applied` 0b0101 and `current`
    // 0b0110 the result is 0b0011: unit 0 went off and unit 1 came on. The bits tell what changed,
    // not the new value, so callers look that up. With `force` all `width` bits are returned.
    const uint32_t changed = force_ ? LowMask(width) : applied ^ current;
    take(applied, current);
    return SetBits(changed);
  }

  /// For capabilities that are plain switches of the hardware. Tells whether any changed.
  bool sendEnables(std::initializer_list<Enable> enables) {
    // Goes through the whole list even after a change is found, since each capability has to be
    // taken and sent.
    bool changed = false;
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
  // Flushes at the first change of the pass and at no later one. A pass that finds nothing changed
  // flushes nothing.
  void flushOnce() {
    if (!std::exchange(flushed_, true)) FlushPendingWork(state.driver());
  }

  bool force_;
  bool flushed_ = false;
};

// Looks at the tops of the stacks that were marked, so a push and a pop that end with the same
// matrix publish nothing. The marks decide under `force` as well; a stack without one is not
// published again.
void FlushMatrixStacks(ValidationPass& pass) {
  context::MatrixState& matrices = pass.state.transform.matrices;
  for (int number : SetBits(std::exchange(matrices.changed, 0))) {
    if (!pass.take(matrices.published[number], matrices.stacks[number].top())) continue;
    const context::MatrixId id = context::MatrixIdOfStack(number);
    PublishTrackedMatrix(pass.state.programs(), id, matrices.published[number]);
    // The hardware clip planes are made with the inverse of the projection and go stale with it.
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
  // The individual planes are gone through only if the masks as a whole differ, or if everything
  // is to be sent.
  if (pass.forced() || state.enables.clipPlaneMask() != state.appliedEnables.clipPlaneMask()) {
    for (int plane = 0; plane < context::kMaxClipPlanes; ++plane)
      if (pass.take(gl::ClipPlaneEnable(plane)))
        EnableClipPlaneForHw(state, plane, state.enabled(ClipPlaneEnable(plane)));
  }
  // The viewport goes both to the hardware and to the values that programs read, and the latter
  // need the depth range along with it.
  if (pass.take(transform.appliedViewport,
                ValueForGpu(state.gpuOverride, transform.viewport, &GpuOverride::viewport))) {
    SendViewport(state);
    program::UpdateViewportTrackedState(state.programs(), transform.appliedViewport, transform.depthRange);
  }
  FlushMatrixStacks(pass);
}

void ValidateFogShadeGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  if (pass.take(Enable::Fog)) {
    program::SetFogEnableKey(state.programs(), state.enabled(Enable::Fog));
    // Fog in a colour index visual has its own condition, since there it acts on an index and not
    // on a colour.
    state.links.punt->setCondition(context::PuntBit::IndexFog, state.visual.indexMode && state.enabled(Enable::Fog));
  }
  if (pass.take(Enable::ColorSum)) program::SetColorSumEnableKey(state.programs(), state.enabled(Enable::ColorSum));
  if (pass.take(state.fogShade.appliedShadeModel, state.fogShade.shadeModel)) SendShadeModel(state);
}

// Programs of any kind can read material and light model values even with GL lighting off, so each
// source of programs counts as a reader.
bool AnythingReadsLighting(const GLStateRecord& state) {
  return state.enabled(Enable::Lighting) || state.enabled(Enable::VertexProgram) ||
         state.enabled(Enable::FragmentProgram) || state.enabled(Enable::VertexShaderExt) ||
         state.program.currentProgram != 0;
}

void ValidateLightingGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  ProgramStateRecord& programs = state.programs();
  // Taken ahead of the early return: this enable is itself part of the keys, whether or not
  // anything reads the other values.
  if (pass.take(Enable::Lighting)) program::SetLightingEnableKey(programs, state.enabled(Enable::Lighting));
  // The rest can wait: whatever starts to read it marks the group again.
  if (!pass.forced() && !AnythingReadsLighting(state)) return;

  context::LightingGroup& lighting = state.lighting;
  context::LightingValues& applied = lighting.applied;
  if (pass.take(Enable::ColorMaterial))
    program::SetVertexKey(programs, &VertexProgramKey::colorMaterial, state.enabled(Enable::ColorMaterial));
  if (pass.take(applied.colorMaterial, lighting.colorMaterial))
    program::SetColorMaterialModeKey(programs, applied.colorMaterial);

  // The results are joined with `|=` and not `||`, so that each `take` runs and brings its applied
  // value up to date. The key is then set once for all three.
  bool modelChanged = pass.take(applied.localViewer, lighting.localViewer);
  modelChanged |= pass.take(applied.twoSide, lighting.twoSide);
  modelChanged |= pass.take(applied.colorControl, lighting.colorControl);
  if (modelChanged) program::SetLightModelKey(programs, applied);
  if (pass.take(applied.modelAmbient, lighting.modelAmbient))
    UpdateLightModelAmbientTrackedState(programs, applied.modelAmbient);

  // This covers the switches of the lights. Their parameters are published by their own commands,
  // and by `PublishUnvalidatedState` when everything is applied.
  for (int light = 0; light < context::kMaxLights; ++light)
    if (pass.take(gl::LightEnable(light)))
      program::SetLightEnableKey(programs, light, state.enabled(LightEnable(light)));
  for (context::Face face : context::kFaces) {
    if (pass.take(applied.materials[face], lighting.materials[face]))
      UpdateMaterialTrackedState(programs, face, applied.materials[face]);
  }
}

void ValidateRasterGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  context::RasterGroup& raster = state.raster;
  context::RasterValues& applied = raster.applied;
  // These four have no hardware switch in `ToHwEnable`; the emulation texture has to reflect them,
  // so it is marked for another look.
  for (Enable emulated : {Enable::PointSmooth, Enable::LineSmooth, Enable::PolygonStipple, Enable::PointSprite})
    if (pass.take(emulated)) state.auxTexture.markChanged();
  if (pass.take(Enable::LineStipple)) state.auxTexture.noteLineStippleToggled();
  // `PolygonSmooth` is taken here but has no hardware switch, so nothing is sent for it.
  pass.sendEnables({Enable::PolygonSmooth, Enable::CullFace, Enable::PolygonOffsetPoint, Enable::PolygonOffsetLine,
                    Enable::PolygonOffsetFill});

  if (pass.take(applied.pointSize, raster.pointSize)) {
    program::UpdatePointTrackedState(state.programs(), raster);
    state.auxTexture.markChanged();
  }
  if (pass.take(applied.pointSpriteOrigin, raster.pointSpriteOrigin)) state.auxTexture.markChanged();
  if (pass.take(applied.lineWidth, raster.lineWidth)) state.auxTexture.markChanged();
  if (pass.take(applied.polygonOffset, raster.polygonOffset)) SendPolygonOffset(state);
  if (pass.take(applied.polygonMode, ValueForGpu(state.gpuOverride, raster.polygonMode, &GpuOverride::polygonMode))) {
    SendPolygonModes(state);
    // The key holds one fact, whether both faces are filled. A change from lines to points on one
    // face sends new modes but leaves the key false.
    program::SetPolygonModeKey(state.programs(), applied.polygonMode == context::PerFace<GLenum>{GL_FILL, GL_FILL});
    state.auxTexture.markChanged();
  }
  if (pass.take(applied.lineStipple, raster.lineStipple)) {
    SendLineStipple(state);
    state.auxTexture.markChanged();
  }
  if (pass.take(applied.cullFace, raster.cullFace)) SendCullFace(state);
  // Comes last, and in each run, because the conditions combine the values that were just taken
  // above.
  UpdateRasterPuntBits(state);
}

void ValidateMultisampleGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  // Taken first, because `IsMultisampling` depends on it and is asked from here on. A target with
  // 0 or 1 samples counts as not multisampled.
  const bool targetChanged = pass.take(state.multisample.appliedSampleBuffers, DrawTargetSamples(state) >= 2);
  // `sendEnables` stands to the left of `||` so that it runs even when the target has changed.
  if (pass.sendEnables({Enable::Multisample}) || targetChanged) {
    // Alpha to coverage counts only with several samples.
    SendEnable(state, Enable::SampleAlphaToCoverage);
    NoteMaskEmulationInputChanged(state);
    state.auxTexture.markChanged();
    UpdateRasterPuntBits(state);
  }
  // The block above may have sent alpha to coverage by its old enable; if that enable changed,
  // this sends it again. The alpha-to-one key below needs these enables already taken.
  if (pass.sendEnables({Enable::SampleAlphaToOne, Enable::SampleAlphaToCoverage, Enable::SampleCoverage}))
    NoteMaskEmulationInputChanged(state);
  // The hardware has no step that makes alpha one, so the fragment programs write it.
  program::SetAlphaToOneKey(state.programs(), ProgramsWriteAlphaOne(state));
  UpdateFragmentOpsPuntBits(state);
}

void ValidateTextureUnitGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  const context::TextureEnables& enables = state.texture.enables;
  context::TextureEnables& applied = state.texture.appliedEnables;
  // Each texture target has a mask with one bit for each image unit, so only the units whose bit
  // changed get a new key.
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
  pass.sendEnables({Enable::AlphaTest, Enable::DepthTest, Enable::Dither, Enable::ScissorTest});
  // The stencil conditions hold only while the test is on, so switching it changes them even if
  // the functions stay the same.
  if (pass.sendEnables({Enable::StencilTest})) UpdateStencilPuntBits(state);
  pass.sendEnables({Enable::FramebufferSrgb});
  if (pass.take(ops.applied.depthFunc, ValueForGpu(state.gpuOverride, ops.depthFunc, &GpuOverride::depthFunc)))
    SendDepthFunc(state);

  const bool logicOpChanged = pass.sendEnables({Enable::ColorLogicOp, Enable::IndexLogicOp});
  // Either logic operation capability can change whether blending takes effect. `take` stands
  // first so that the blend enable is brought up to date in any case.
  if (pass.take(Enable::Blend) || logicOpChanged) {
    SendBlendEnable(state, EffectiveBlendEnable(state));
    NoteMaskEmulationInputChanged(state);
  }
  if (pass.take(ops.applied.blendFactors, ops.blendFactors)) {
    SendBlendFactors(state, ops.blendFactors);
    NoteMaskEmulationInputChanged(state);
  }
  UpdateFragmentOpsPuntBits(state);
}

void ValidateFramebufferGroup(ValidationPass& pass) {
  GLStateRecord& state = pass.state;
  context::FramebufferGroup& framebuffer = state.framebuffer;
  context::WriteMasks& applied = framebuffer.applied;
  // The application's mask is sent as it is. If the mask has to be emulated, the commit before the
  // device draws replaces it by an open mask with suitable blending.
  if (pass.take(applied.colorMask, ValueForGpu(state.gpuOverride, framebuffer.colorMask, &GpuOverride::colorMask))) {
    SendColorMask(state, applied.colorMask);
    NoteMaskEmulationInputChanged(state);
    UpdateFragmentOpsPuntBits(state);
  }
  if (pass.take(applied.depthMask, ValueForGpu(state.gpuOverride, framebuffer.depthMask, &GpuOverride::depthMask)))
    SendDepthMask(state);
  // Binding a target without a depth or stencil buffer changes what the enable must be in the
  // hardware, although the GL enable itself did not change.
  if (pass.take(state.fragmentOps.appliedDepthBuffer, DrawsIntoDepthBuffer(state)))
    SendEnable(state, Enable::DepthTest);
  if (pass.take(state.fragmentOps.appliedStencilBuffer, DrawsIntoStencilBuffer(state)))
    SendEnable(state, Enable::StencilTest);
  // Binding another framebuffer may change the stencil bits that the references and masks are cut to.
  CutStencilValues(state);
}

// A capability that switches one source of programs on or off for one stage. GLSL has no row
// below, because GL turns it on by making a program current and not by an enable.
struct SourceEnable {
  Enable enable;
  ProgramStage stage;
  ProgramSource source;
};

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

  // The readiness is refreshed once after all the sources are set, so it is not judged while one
  // enable is new and the next still old.
  bool sourcesChanged = false;
  for (const auto& [enable, stage, source] : kSourceEnables) {
    if (!pass.take(enable)) continue;
    program::SetProgramSourceEnable(programs, stage, source, state.appliedEnables[enable]);
    sourcesChanged = true;
  }
  if (sourcesChanged) program::RefreshProgramReadiness(programs);
}

/// In the order of the bits of `StateGroup`.
constexpr void (*kValidators[])(ValidationPass&) = {
    ValidateTransformGroup,   ValidateFogShadeGroup,    ValidateLightingGroup,
    ValidateRasterGroup,      ValidateMultisampleGroup, ValidateTextureUnitGroup,
    ValidateFragmentOpsGroup, ValidateFramebufferGroup, ValidateProgramEnableGroup,
};
// One bit for each validator: with nine entries the mask is 0x1FF. A new state group therefore
// needs its validator at the position of its bit.
constexpr auto kAllGroups = Flags<StateGroup>::fromBits(LowMask(std::size(kValidators)));

void Validate(GLStateRecord& state, Flags<StateGroup> groups, bool force) {
  // Whether multisampling counts follows the draw target, so another target revisits the multisample state.
  if (groups.any(StateGroup::Framebuffer)) groups |= StateGroup::Multisample;
  // One pass serves all the groups, so changes in several of them share a single flush.
  ValidationPass pass(state, force);
  // Cleared before the validators run, so a group that one of them marks stays marked for the next
  // pass. `groups` is a copy, which lets `ValidateDirtyState` pass in the very set that is cleared
  // here.
  state.dirtyGroups.clear(groups);
  for (unsigned group : SetBits(groups.bits())) kValidators[group](pass);
}

/// The values that their commands hand to the programs at once. Those in eye space go as they are.
void PublishUnvalidatedState(GLStateRecord& state) {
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
  // No validator covers these values, so a full resend has to add them. A command that sends its
  // value straight to the hardware needs a line here as well.
  SendFrontFace(state);
  SendSampleCoverage(state);
  SendScissor(state);
  SendAlphaTest(state);
  SendStencilTest(state);
  SendStencilOps(state);
  SendStencilWriteMask(state);
  // These are the application's equations. If a colour mask is being emulated, the forced pass
  // that ran before this has marked the emulation stale, so the next commit sets its own again.
  SendBlendEquations(state, state.fragmentOps.blendEquations);
  SendBlendColor(state);
  SendLogicOp(state);
  for (int unit = 0; unit < context::kMaxTextureImageUnits; ++unit) SendLodBias(state, unit);
}

}  // namespace

void ValidateDirtyState(GLStateRecord& state) { Validate(state, state.dirtyGroups, false); }

// Other dirty groups keep their marks and wait for the next `ValidateDirtyState`.
void ValidateProgramEnables(GLStateRecord& state) {
  Validate(state, state.dirtyGroups & StateGroup::ProgramEnable, false);
}

// Compares pointers, not contents: edits to an override that is already set are not noticed here.
// The record keeps the pointer, so the object has to live for as long as it is set.
void SetGpuOverride(GLStateRecord& state, const GpuOverride* override) {
  if (state.gpuOverride == override) return;
  // The waiting work was made under the old override and has to go out before it is replaced.
  FlushPendingWork(state.driver());
  state.gpuOverride = override;
  program::HoldStageToFixedFunction(state.programs(), program::ProgramStage::Fragment,
                                    override && override->fixedFragmentStage);
  // These are groups whose validators read values through the override. Marking them is enough,
  // since the next pass finds by comparison what really differs.
  for (StateGroup group : {StateGroup::Transform, StateGroup::Raster, StateGroup::FragmentOps, StateGroup::Framebuffer,
                           StateGroup::ProgramEnable})
    MarkDirty(state, group);
  // The stencil functions, operations and write masks have no validator, so they are sent here at
  // once and their punt conditions worked out again.
  SendStencilTest(state);
  SendStencilOps(state);
  SendStencilWriteMask(state);
  UpdateStencilPuntBits(state);
}

// Brings everything up from nothing: each group counts as changed, and the values that commands
// normally hand over themselves are added for both the programs and the hardware.
void ApplyAllStateGroups(GLStateRecord& state) {
  Validate(state, kAllGroups, true);
  PublishUnvalidatedState(state);
  SendUnvalidatedState(state);
}

// Does the same as `ApplyAllStateGroups` without `PublishUnvalidatedState`, whose values live in
// the programs' tracked state and not in the hardware.
void ResendHardwareState(GLStateRecord& state) {
  Validate(state, kAllGroups, true);
  SendUnvalidatedState(state);
}

namespace {

// The program keys and the choice of programs.

/// By `ProgramSource`.
constexpr ProgramObject* (*kBuilders[program::kProgramSourceCount])(ProgramStateRecord&, ProgramStage) = {
    program::BuildFixedFunctionProgram, program::BuildExtensionProgram, program::BuildArbProgram,
    program::BuildGlslProgram};

/// The coordinates that the emulation texture takes when the compiler has not chosen any.
constexpr int kDefaultPatternSlot = 7;

/// Brings in what programs need to know of the textures that have changed.
void CommitProgramTextures(ProgramStateRecord& programs) {
  // Tells three kinds of change apart: the depth comparison and size of a texture, its
  // level-of-detail bias, and its base format. Each one reaches the programs by another way: a
  // key, a tracked value or a dirty flag.
  const program::TextureClassChanges changes = Textures(programs.links).collectClassChanges();
  for (int t = 0; t < shader::kDepthTargetCount; ++t) {
    const auto target = static_cast<shader::TextureTarget>(t);
    for (int unit : SetBits(changes.units[t])) {
      const program::ProgramTextureState texture = DescribeProgramTexture(programs.links, unit, target);
      if (StoreIfChanged(programs.keys.fragment.options.shadows[unit][t], texture.depth)) {
        MarkProgramState(programs, ProgramStage::Fragment);
        // A GLSL vertex shader can sample shadow textures too, so its program may also have to
        // change with the comparison.
        if (programs.stages.vertex.source == ProgramSource::Glsl) MarkProgramState(programs, ProgramStage::Vertex);
      }
      SetTrackedStateEntry(programs, shader::TrackedEntry(shader::TrackedGroup::ShadowAmbient, unit, t),
                           {texture.compareFailValue});
      // Rectangle textures are addressed in texels, so their size matters to programs. For other
      // targets no texel size is stored.
      if (target == shader::TextureTarget::Rectangle)
        SetTexelSizeTrackedEntry(programs, unit, texture.width, texture.height);
    }
  }
  for (int t = 0; t < shader::kTextureTargetCount; ++t) {
    const auto target = static_cast<shader::TextureTarget>(t);
    for (int unit : SetBits(changes.sampled[t])) {
      const uint32_t entry = shader::TrackedEntry(shader::TrackedGroup::LodBias, unit, t);
      const float bias = DescribeProgramTexture(programs.links, unit, target).lodBias;
      const Vec4 value = {bias, device::UnitLodBias(programs.links.hw->caps(), bias)};
      // Most binds leave the bias as it was, and need not send the tracked state again.
      if (programs.tracked.value(entry) != value) SetTrackedStateEntry(programs, entry, value);
    }
  }
  if (!changes.anyBaseFormat) return;
  // Set whatever the current source is, so that a later switch to the fixed function still learns
  // of the new formats. The stage itself is marked only if the fixed function is in use now.
  programs.dirty.set(ProgramDirty::FixedFragmentTextures);
  if (programs.stages.fragment.source == ProgramSource::FixedFunction)
    MarkProgramState(programs, ProgramStage::Fragment);
}

/// What the fragment program reads becomes part of the vertex key.
void ApplyFragmentProgramBinding(ProgramStateRecord& programs, const shader::ShaderInfoRecord& info) {
  // Because these facts enter the vertex key, a new fragment program can call for a different
  // vertex program even if no vertex state changed.
  const shader::FragmentInputs& inputs = info.fragmentInputs;
  FragmentInterface interface = {.readsPrimaryColor = inputs.primaryColor,
                                 .readsSecondaryColor = inputs.secondaryColor,
                                 .readsFogCoord = inputs.fogCoordinate,
                                 .texCoordMask = static_cast<uint8_t>(inputs.texCoordMask),
                                 .fogSlot = inputs.fogSlot.value_or(program::kNoSlot),
                                 .positionSlot = inputs.positionSlot.value_or(program::kNoSlot)};
  if (info.usesPattern) {
    // A negative slot means that none was chosen, and coordinate 7 is taken.
    const int slot = info.patternSlot < 0 ? kDefaultPatternSlot : info.patternSlot;
    interface.patternSlot = static_cast<uint8_t>(slot);
    // Tells whether the pattern shares the interpolators with anything else. With slot 7, a
    // `texCoordMask` of 0x81 leaves bit 0 and gives true; a mask of 0x80 gives false unless fog or
    // the position has a slot.
    interface.patternBesideOtherCoords =
        (inputs.texCoordMask & ~(1u << slot)) != 0 || inputs.fogSlot.has_value() || inputs.positionSlot.has_value();
    programs.links.state->auxTexture.configure(info.patternSampler, slot);
  }
  programs.links.state->auxTexture.keepVaryings(inputs.varyingMask);
  SetVertexKey(programs, &program::VertexProgramKey::fragment, interface);
}

// The vertex inputs.

constexpr uint32_t kCornerCount = 3;

/// The location of gl_BarycentricCoord. The linker gives it the first location, ahead of the corners, but only
/// when the shader reads it.
std::optional<uint32_t> BarycentricLocation(std::span<const shader::SymbolRecord> symbols) {
  // A symbol with a negative slot has no place in the vertex inputs and is passed over like a
  // missing one.
  for (const shader::SymbolRecord& symbol : symbols)
    if (symbol.name == "gl_BarycentricCoord" && symbol.vertex.slot >= 0) return symbol.vertex.slot;
  return std::nullopt;
}

/// Each sampler's three corners lie at consecutive locations, in the order of their corners, after the barycentric
/// coordinate if the shader reads it. A corner that the shader never reads has no input.
VertexProgramInputs GroupInputs(std::span<const shader::ProgramInput> inputs, std::span<const int> groupAttributes,
                                std::optional<uint32_t> barycentric) {
  // Turns the linked inputs into one stream for each group of three corners. With the barycentric
  // coordinate at location 0 the corners begin at 1, so location 5 is (5 - 1) / 3 = group 1 and (5
  // - 1) % 3 = corner 1. Without it, location 5 is group 1, corner 2.
  shader::FetchStreamTable corners = {
      .tessellated = 1, .cornerCount = kCornerCount, .indexRegister = shader::FetchStreamTable::kUnused};
  const uint32_t firstCorner = barycentric ? *barycentric + 1 : 0;
  // Starts at 1, so the layout has an input even if the shader reads no corner at all.
  uint32_t groupCount = 1;
  for (const shader::ProgramInput& input : inputs) {
    if (input.location == barycentric) {
      corners.indexRegister = input.inputRegister;
      continue;
    }
    // Keeps the subtraction below from going under zero.
    if (input.location < firstCorner) continue;
    const uint32_t group = (input.location - firstCorner) / kCornerCount;
    // A group that the stream table has no room for is left out.
    if (group >= corners.streams.size()) continue;
    corners.streams[group].registers[(input.location - firstCorner) % kCornerCount] = input.inputRegister;
    groupCount = std::max(groupCount, group + 1);
  }

  shader::VertexInputLayout layout;
  for (uint32_t group = 0; group < groupCount; ++group) {
    // Each group becomes one input whose location and register are both its number. A group
    // without an attribute keeps its input but gets no entry among the locations.
    layout.inputs.push_back({group, group});
    if (group >= groupAttributes.size() || groupAttributes[group] < 0) continue;
    layout.locations[shader::VertexInputLayout::kGeneric0 + groupAttributes[group]] = static_cast<int>(group);
    // Generic attribute 0 and the position are the same attribute in GL, so the group has to be
    // found under both names.
    if (groupAttributes[group] == 0) layout.locations[shader::VertexInputLayout::kPosition] = static_cast<int>(group);
  }
  return {std::move(layout), corners};
}

/// What the vertex fetch must deliver for `program`.
VertexProgramInputs DescribeVertexInputs(const ProgramObject& program) {
  // A program without grouped inputs uses the compiler's layout as it is and has no corner table.
  const shader::VertexInputLayout& layout = program.compiled().inputLayout;
  if (!program.info().groupedInputs || layout.inputs.empty()) return {layout, std::nullopt};
  return GroupInputs(layout.inputs, program.owner().groupAttributes, BarycentricLocation(program.compiled().symbols));
}

/// The vertex program reads other attributes now, or expects them elsewhere. `inputs` stays valid until the next
/// change.
void SetVertexProgramInputs(DriverContext& context, const VertexProgramInputs& inputs) {
  // `forDraw` looks at the arrays after it has chosen the programs, so the bit set here is served
  // within the same draw.
  context.emission.fetch.setInputs(inputs);
  context.pendingValidation.set(Validation::Arrays);
}

void ApplyVertexProgramBinding(ProgramStateRecord& programs, const ProgramObject& program) {
  const ProgramSource source = programs.stages.vertex.source;
  // An assembly program that computes its own position is not clipped by the user's planes, unless
  // it is position invariant. Fixed-function and GLSL programs leave hardware clipping allowed.
  const bool isAssembly = source == ProgramSource::Arb || source == ProgramSource::Extension;
  SetProgramHwFlag(programs.links, !isAssembly || program.info().positionInvariant);

  VertexProgramInputs inputs = DescribeVertexInputs(program);
  // Two equal layouts need no work, but corner tables are not compared: if the old or the new
  // program has one, the inputs are set again.
  if (inputs.layout == programs.vertexInputs.layout && !inputs.corners && !programs.vertexInputs.corners) return;
  // Stored first and handed on from there, because the fetch is given a reference that must
  // outlive this function.
  programs.vertexInputs = std::move(inputs);
  SetVertexProgramInputs(*programs.links.driver, programs.vertexInputs);
}

// Lets the builder of the stage's source find or make a program for the present keys, and records
// it if it differs from the one in use. Nothing is bound here: `StageDirty::Apply` leaves that to
// `UpdateStage`.
void ChooseProgram(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  ProgramObject* program = kBuilders[ToUnderlying(state.source)](programs, stage);
  // A program that is not loaded cannot draw and is treated like no program.
  if (program && !program->isLoaded()) program = nullptr;
  // Cleared last: what the builder does to the key needs no second round.
  state.dirty.clear(StageDirty::Program);
  // Comes after the clearing above, so the stage stays dirty and the next draw tries to load the
  // program again. The flag is reset, so each refusal records one error.
  if (std::exchange(state.loadRefused, false)) {
    state.dirty.set(StageDirty::Program);
    programs.links.driver->pendingValidation.set(Validation::Programs);
    RecordGLError(programs.links, GL_OUT_OF_MEMORY);
  }
  // Compares revisions and not pointers, so a program that was loaded again counts as new.
  // Revision 0 stands for no program.
  if (!StoreIfChanged(state.currentRevision, program ? program->revision() : 0)) return;

  state.current = program;
  state.dirty.set(StageDirty::Apply);
  // The samplers belong to the program, so `ChoosePrograms` rebuilds the unit map once both stages
  // have been settled.
  programs.dirty.set(ProgramDirty::Samplers);
  programs.links.punt->pendingUpdates.set(context::PuntUpdate::Programs);
  if (!program) return;
  if (stage == ProgramStage::Fragment) return ApplyFragmentProgramBinding(programs, program->info());
  ApplyVertexProgramBinding(programs, *program);
}

// Their textures.

void InstallSamplerUnitMap(ProgramStateRecord& programs) {
  // Built from scratch for both stages, so units that only the former programs used drop out of
  // the map.
  program::SamplerUnitMap map;
  for (ProgramStage stage : program::kProgramStages) {
    const ProgramObject* program = programs.stages[stage].current.get();
    if (!program) continue;
    const shader::ShaderInfoRecord& info = program->info();
    for (int sampler : SetBits(info.samplerMask)) {
      const shader::SamplerBinding binding = info.samplers[sampler];
      // The emulation texture is bound on the unit of its sampler's own number.
      const bool isPattern = info.usesPattern && sampler == info.patternSampler;
      // Other samplers read the unit that the application assigned to them. One whose unit is
      // negative or beyond the last image unit gets no texture and is left out.
      const int unit = isPattern ? sampler : program->owner().samplerUnits[sampler];
      if (unit < 0 || unit >= context::kMaxTextureImageUnits) continue;
      map[stage].hardwareUnits |= 1u << binding.hardwareUnit;
      // A vertex program that runs on the processor samples its textures there, so these units are
      // noted a second time.
      if (stage == ProgramStage::Vertex && program->needsSoftwareVertexPath())
        map.processorUnits |= 1u << binding.hardwareUnit;
      map[stage].sources[binding.hardwareUnit] = {static_cast<uint8_t>(unit), binding.target};
    }
  }
  Textures(programs.links).bindProgramUnits(map);
}

// The textures come first, because they can change the keys that the programs are chosen by. The
// samplers come last, because choosing a program is what makes their map stale. Callers hold a
// `NamespaceSection` throughout.
void ChoosePrograms(ProgramStateRecord& programs) {
  if (programs.dirty.take(ProgramDirty::Textures)) CommitProgramTextures(programs);
  for (ProgramStage stage : program::kProgramStages) {
    const StageState& state = programs.stages[stage];
    // The object can get a new revision without this stage being marked, and then has to be chosen
    // and installed again.
    const bool reloadedElsewhere = state.current && state.current->revision() != state.currentRevision;
    if (state.dirty.any(StageDirty::Program) || reloadedElsewhere) ChooseProgram(programs, stage);
  }
  if (programs.dirty.take(ProgramDirty::Samplers)) InstallSamplerUnitMap(programs);
}

// The stage constants.

void InstallProgram(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  const ProgramObject* program = state.current.get();
  programs.links.renderState->bindProgram(ToHwStage(stage), program ? program->hardware() : nullptr);

  context::PuntState& punt = *programs.links.punt;
  // A vertex program that neither the GPU nor the processor's path can transform is the software renderer's alone. The
  // processor's path is asked of a program that the unit refused only where the settings send such programs to it.
  const bool processorStandsIn =
      program && program->needsSoftwareVertexPath() && config::CurrentSettings.HWVSLimitedPunt;
  const bool refused =
      program && (program->readiness() == program::ProgramReadiness::Software ||
                  (program->hardware() &&
                   device::LacksVertexStageFor(*programs.links.hw, *program->hardware(), processorStandsIn)));
  // A refused program also counts as running in software, so the first condition holds whenever
  // the second does.
  const bool inSoftware = refused || (program && program->needsSoftwareVertexPath());
  if (stage == ProgramStage::Vertex) {
    punt.setCondition(context::PuntBit::VertexProgramInSoftware, inSoftware);
    punt.setCondition(context::PuntBit::VertexProgramRefused, refused);
  } else {
    punt.setCondition(context::PuntBit::FragmentProgramInSoftware, inSoftware);
    punt.setCondition(context::PuntBit::ReadsFragmentPosition, program && program->info().fragmentInputs.readsPosition);
  }
  if (!program) return;

  const program::ConstantLayout& layout = program->constants();
  // The slots belong to the program's own layout, so the loops and literals are filled in anew for
  // each program. They do not change while it stays bound.
  state.constants.reserve(layout.slotCount);
  state.constants.setLoops(layout.loops);
  for (const auto& [slot, value] : layout.literals) state.constants.set(slot, value);
  // Set last, so that `UpdateStage` goes on to fill the parameters and tracked values of the new
  // layout in the same call.
  state.dirty.set(StageDirty::Parameters | StageDirty::TrackedState);
}

// An index past the end of the values gives a zero vector, so a slot does not keep what the former
// program left in it.
void Gather(StageConstants& constants, std::span<const ConstantBinding> bindings, std::span<const Vec4> values) {
  for (const auto& [slot, index] : bindings) constants.set(slot, index < values.size() ? values[index] : Vec4{});
}

void UpdateStage(ProgramStateRecord& programs, ProgramStage stage) {
  StageState& state = programs.stages[stage];
  // Has to come first, because installing a program sets the two flags that are served below.
  if (state.dirty.take(StageDirty::Apply)) InstallProgram(programs, stage);
  const ProgramObject* program = state.current.get();
  if (!program || state.dirty.none()) return;

  const program::ConstantLayout& layout = program->constants();
  if (state.dirty.take(StageDirty::Parameters)) {
    Gather(state.constants, layout.environment, programs.parameters.environment(stage, state.source));
    Gather(state.constants, layout.locals, program->owner().parameters);
  }
  if (state.dirty.take(StageDirty::TrackedState)) {
    // Entries that belong to a sampler are looked up on the unit which that sampler reads now, so
    // assigning another unit changes the value although the layout is the same.
    const std::span<const int> samplerUnits = program->owner().samplerUnits;
    for (const auto& [slot, entry] : layout.tracked)
      state.constants.set(slot, programs.tracked.value(shader::SamplerEntryOnUnit(entry, samplerUnits)));
  }
  state.constants.upload(*programs.links.renderState, stage);
}

}  // namespace

// The first half of a commit, which also makes the draw's errors and punt conditions known. Layer
// updates are taken first, since they send the whole hardware state again.
void DrawStateCommit::forDraw() {
  DriverContext& context = *links_.driver;
  if (LayerUpdatePending(context)) takeLayerUpdates();
  Flags<Validation>& pending = context.pendingValidation;
  // The draws that wait keep the state that they were made under.
  if (pending.any(Validation::State | Validation::Programs)) FlushPendingWork(context);
  // Comes before the programs, because the validators change program keys and may thereby ask for
  // a new choice.
  if (pending.any(Validation::State)) {
    commitStateGroups();
    pending.clear(Validation::State);
  }
  if (pending.any(Validation::Programs)) {
    // Cleared first: a program that found no memory asks for the next draw's round.
    pending.clear(Validation::Programs);
    choosePrograms();
  }
  // Comes after the programs, because a new vertex program can set this very bit.
  if (pending.any(Validation::Arrays)) {
    pending.clear(Validation::Arrays);
    commitVertexInputs();
  }
  if (pending.any(Validation::WindowDepth)) TakeWindowDepthForTests(links_);
}

// The second half, which is needed only when the device itself draws. It relies on the state
// groups that `forDraw` has validated.
void DrawStateCommit::forDevice(GLenum primitive) {
  // A reference and not a copy: the update of the emulation texture can set the `Programs` bit,
  // and the test after it must see that.
  const Flags<context::PuntUpdate>& pending = links_.punt->pendingUpdates;
  // The emulation texture goes first: it may change which programs draw.
  if (pending.any(context::PuntUpdate::AuxTexture)) links_.state->auxTexture.update(primitive);
  if (pending.any(context::PuntUpdate::Programs)) commitStageConstants();
  if (pending.any(context::PuntUpdate::ClipPlanesAndMasks)) commitClipPlanesAndMasks();
}

// Brings in the programs and their constants alone; the bits for the emulation texture, the clip
// planes and the masks stay pending.
void DrawStateCommit::programsForDevice() {
  if (links_.punt->pendingUpdates.any(context::PuntUpdate::Programs)) commitStageConstants();
}

// Changes two inputs of the program choice for the length of one commit and then puts them back.
// The fragment key loses its pattern options, so the programs do not expect the emulation texture.
void DrawStateCommit::programsForSoftwareDraw() {
  ProgramStateRecord& programs = *links_.programs;
  // Has to be read before the options are emptied, as it is what the last line restores.
  const Flags<shader::PatternUse> patternUses = programs.keys.fragment.options.patternUses;
  SetFragmentKeyOptions(programs, {});
  // Fog at the vertices is the patchers' work, and the software renderer runs unpatched programs.
  SetFogHintProgramState(programs, GL_NICEST);
  commitStageConstants();
  SetFogHintProgramState(programs, links_.state->hints.fog);
  SetFragmentKeyOptions(programs, patternUses);
}

void DrawStateCommit::commitStateGroups() { ValidateDirtyState(*links_.state); }

void DrawStateCommit::choosePrograms() {
  // Held during the whole choice, since it goes through programs and textures, which GL contexts
  // can share.
  const context::NamespaceSection section(*links_.names);
  ChoosePrograms(*links_.programs);
}

void DrawStateCommit::commitVertexInputs() { ValidateVertexArrays(*links_.driver); }

void DrawStateCommit::commitStageConstants() {
  ProgramStateRecord& programs = *links_.programs;
  const context::NamespaceSection section(*links_.names);
  // What changed since the draw's entry, the emulation texture for one, may ask for other programs.
  ChoosePrograms(programs);
  // Which way up the target lies is taken from the render state at this point, and the entry must
  // be right before `UpdateStage` loads the tracked values into constants.
  UpdateRasterToWindowEntry(programs, links_.renderState->drawsTopDown());
  for (ProgramStage stage : program::kProgramStages) UpdateStage(programs, stage);
  // Read after the choice of programs, when the fragment key is settled.
  links_.punt->setCondition(context::PuntBit::TwoSidedColors, programs.keys.fragment.options.twoSidedColor);
  // Cleared at the end: choosing a program above sets the bit again, and `UpdateStage` has already
  // served that request.
  links_.punt->pendingUpdates.clear(context::PuntUpdate::Programs);
}

void DrawStateCommit::commitClipPlanesAndMasks() {
  GLStateRecord& state = *links_.state;
  QueryStateRecord& record = *links_.queries;
  SendClipPlanes(state, record.clipPlanes);
  // The planes and the masks share one pending bit, so the emulation keeps its own stale mark and
  // is left alone when only a plane changed.
  if (std::exchange(record.maskEmulation.stale, false)) ApplyColorMaskEmulation(state, record.maskEmulation);
  links_.punt->pendingUpdates.clear(context::PuntUpdate::ClipPlanesAndMasks);
}

// The flush goes first, so that waiting work is sent before the layer changes. Afterwards the
// textures, the texture units and the whole hardware state are treated as unsent, since the copies
// kept here no longer tell what the hardware holds.
void DrawStateCommit::takeLayerUpdates() {
  DriverContext& context = *links_.driver;
  FlushPendingWork(context);
  context.hw->takeLayerUpdates();
  Textures(context).noteAllChanged();
  context.renderState->markUnitsDirty();
  ResendHardwareState(*context.state);
}

program::ProgramTextureState DescribeProgramTexture(const context::ContextLinks& context, int unit,
                                                    shader::TextureTarget target) {
  TextureObject& texture = Textures(context).sampled(unit, target);
  const TextureParameters& parameters = texture.parameters();
  // The bias is the sum of the texture's and the unit's: 0.5 on the texture and -1 on the unit
  // give -0.5.
  program::ProgramTextureState state{.format = texture.baseFormat(),
                                     .compareFailValue = parameters.compareFailValue,
                                     .width = static_cast<uint32_t>(texture.baseExtent().width),
                                     .height = static_cast<uint32_t>(texture.baseExtent().height),
                                     .lodBias = parameters.lodBias + context.state->texture.imageUnits[unit].lodBias};
  // For other formats the comparison settings are left at their defaults, so setting a compare
  // mode on a colour texture does not change the fragment key.
  if (texture.baseFormat() == context::BaseFormat::Depth)
    state.depth = {parameters.compare, parameters.compareFunction, parameters.depthMode};
  return state;
}

bool LayerUpdatePending(const DriverContext& context) { return context.hw->layerUpdatePending(); }

void TakePendingLayerUpdates(DriverContext& context) {
  if (LayerUpdatePending(context)) DrawStateCommit(context).takeLayerUpdates();
}

// A block may rest on state that has not been validated yet, so the state is brought up to date
// before the command is refused. Returns true if none of `reasons` remains; otherwise it records
// an error and the caller must drop the command.
bool RevalidateBlockedCommand(DriverContext& context, Flags<DrawBlock> reasons) {
  DrawStateCommit(context).forDraw();
  if (!context.drawBlocks.any(reasons)) return true;
  // An incomplete framebuffer decides the error even if other reasons remain beside it.
  const bool incomplete =
      (context.drawBlocks & reasons).any(DrawBlock::IncompleteDrawFramebuffer | DrawBlock::IncompleteReadFramebuffer);
  RecordGLError(context, incomplete ? GL_INVALID_FRAMEBUFFER_OPERATION_EXT : GL_INVALID_OPERATION);
  return false;
}

}  // namespace vek::gl
