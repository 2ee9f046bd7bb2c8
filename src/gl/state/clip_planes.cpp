/*
 * Settles user clip planes and the emulation of partly masked colour writes once before a draw. A
 * state change leaves stale marks in the context's `QueryStateRecord` and raises
 * `PuntUpdate::ClipPlanesAndMasks`; `UpdateClipPlanesForHw` then sends what the marks call for and
 * lowers the flag. Switching a plane off is the exception and goes out at once.
 */
#include "gl/state/clip_planes.h"

#include <utility>

#include "base/bits.h"
#include "context/state/punt_state.h"
#include "gl/state/hardware_state.h"
#include "gl/state/query_state.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

void RequestUpdate(const context::ContextLinks& context) {
  context.punt->pendingUpdates.set(context::PuntUpdate::ClipPlanesAndMasks);
}

// A disabled plane keeps its mark without asking for an update, since `EnableClipPlaneForHw` marks
// it again and asks then.
void MarkPlanesStale(GLStateRecord& state, uint32_t mask) {
  HwClipPlanes& planes = state.links.queries->clipPlanes;
  planes.stalePlanes |= mask;
  if (planes.enabled & mask) RequestUpdate(state.links);
}

void SendClipPlanes(GLStateRecord& state, HwClipPlanes& planes) {
  // `enabled` holds what the application asked for, and `allowed` gates what is sent, so the
  // planes come back when a program allows them again.
  if (std::exchange(planes.enablesStale, false))
    for (int plane : SetBits(planes.enabled)) SendClipPlaneEnable(state, plane, planes.allowed);

  // With enabled planes 0b0101 and stale planes 0b0110, only 0b0100 is sent; plane 1 stays stale
  // until it is enabled.
  const uint32_t due = planes.enabled & planes.stalePlanes;
  if (due == 0) return;
  // A singular projection keeps the last inverse that there was.
  const Matrix4& projection =
      state.transform.matrices.published[context::MatrixStackNumber({context::MatrixKind::Projection, 0})];
  // The mark stays set when the inversion fails, so the next plane that is due tries again.
  if (planes.inverseStale && TryInvertMatrix4(projection, planes.inverseProjection)) planes.inverseStale = false;
  for (int plane : SetBits(due))
    SendClipPlane(state, plane, state.transform.clipPlanes[plane] * planes.inverseProjection);
  planes.stalePlanes &= ~due;
}

MaskEmulation ChooseMaskEmulation(const GLStateRecord& state) {
  // A logic operation takes the place of blending.
  const EnableSet& enables = state.appliedEnables;
  if (!state.visual.multisampled || !enables[Enable::Multisample] || enables[Enable::ColorLogicOp])
    return MaskEmulation::None;
  const context::ColorMask mask = state.framebuffer.applied.colorMask;
  // Other partial masks, such as red alone, are left to the ordinary colour mask.
  if (mask == context::ColorMask{true, true, true, false}) return MaskEmulation::KeepsAlpha;
  return mask == context::ColorMask{false, false, false, true} ? MaskEmulation::KeepsColor : MaskEmulation::None;
}

void ApplyColorMaskEmulation(GLStateRecord& state, ColorMaskEmulation& emulation) {
  const MaskEmulation mode = ChooseMaskEmulation(state);
  const bool emulated = mode != MaskEmulation::None;
  // Leaving emulation must go on past this line, because the applied blend state and colour mask
  // have to be sent again.
  if (std::exchange(emulation.mode, mode) == MaskEmulation::None && !emulated) return;

  const bool blending = EffectiveBlendEnable(state);
  BlendFactors factors = state.fragmentOps.applied.blendFactors;
  BlendEquations equations = state.fragmentOps.blendEquations;
  // Emulation switches blending on, so the factors of an application that has it off must not take
  // effect.
  if (emulated && !blending) {
    factors = {};
    equations = {};
  }
  // The kept channel blends to its old value: a stored alpha of 0.25 under an incoming 0.8 gives
  // 0.8 * 0 + 0.25 * 1 = 0.25.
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
  SendColorMask(state, emulated ? context::ColorMask{true, true, true, true} : state.framebuffer.applied.colorMask);
}

}  // namespace

void StoreClipPlaneForHw(GLStateRecord& state, int plane) { MarkPlanesStale(state, 1u << plane); }

void EnableClipPlaneForHw(GLStateRecord& state, int plane, bool enabled) {
  HwClipPlanes& planes = state.links.queries->clipPlanes;
  planes.enabled = InsertBits(planes.enabled, plane, 1, enabled);
  if (!enabled) return SendClipPlaneEnable(state, plane, false);
  planes.enablesStale = true;
  MarkPlanesStale(state, 1u << plane);
}

void NoteProjectionChanged(GLStateRecord& state) {
  state.links.queries->clipPlanes.inverseStale = true;
  // Each plane is sent multiplied by the inverse projection, so a new projection makes them all
  // stale.
  MarkPlanesStale(state, LowMask(context::kMaxClipPlanes));
}

void SetProgramHwFlag(const context::ContextLinks& context, bool hwClipAllowed) {
  HwClipPlanes& planes = context.queries->clipPlanes;
  if (!StoreIfChanged(planes.allowed, hwClipAllowed)) return;
  planes.enablesStale = true;
  RequestUpdate(context);
}

void NoteMaskEmulationInputChanged(GLStateRecord& state) {
  ColorMaskEmulation& emulation = state.links.queries->maskEmulation;
  if (!emulation.allowed) return;
  emulation.stale = true;
  RequestUpdate(state.links);
}

bool EffectiveBlendEnable(const GLStateRecord& state) {
  return state.appliedEnables[Enable::Blend] && !state.appliedEnables[Enable::ColorLogicOp];
}

void UpdateClipPlanesForHw(GLStateRecord& state) {
  QueryStateRecord& record = *state.links.queries;
  SendClipPlanes(state, record.clipPlanes);
  if (std::exchange(record.maskEmulation.stale, false)) ApplyColorMaskEmulation(state, record.maskEmulation);
  state.links.punt->pendingUpdates.clear(context::PuntUpdate::ClipPlanesAndMasks);
}

}  // namespace vek::gl
