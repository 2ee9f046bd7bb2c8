#include "gl/state/punt/punt_evaluation.h"

#include "base/bits.h"
#include "config/settings.h"
#include "context/context_links.h"
#include "device/device.h"
#include "gl/state/gl_error.h"

#include "device/hw_context.h"
#include "gl/state/clip_planes.h"
#include "gl/state/commands/context_control.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "gl/vertex/primitive_modes.h"
#include "program/program_validation.h"

namespace vek {
namespace {

bool IsSoftwareRenderer(PuntMode mode) { return mode == PuntMode::FullSoftware || mode == PuntMode::SoftwareTransform; }

void UpdatePrograms(PuntState& punt) {
  if (punt.pendingUpdates.any(PuntUpdate::Programs)) ValidateProgramStateForDraw(*punt.links.programs);
}

void ChooseModeForKey(PuntState& punt) {
  const auto [entry, isNew] = punt.modes.try_emplace(punt.key.bits());
  if (isNew) entry->second = ComputePuntMode(punt.key, punt.abilities, CurrentSettings);
  const PuntMode mode = entry->second;

  // The software renderer reads what the GPU has drawn.
  if (IsSoftwareRenderer(mode) && mode != punt.mode) FinishCore(*punt.links.state);
  HwContext& hw = *punt.links.hw;
  const uint32_t work = mode == PuntMode::SoftwareVertexPath ? ComputeVertexPathWork(punt.key) : 0;
  if (work != hw.vertexPathMode()) hw.setVertexPathMode(work);
  punt.mode = mode;
}

/// Every draw comes here; the mode is looked up again only when the key has changed.
[[gnu::always_inline]] inline void ChooseMode(PuntState& punt, PrimitiveClass primitiveClass) {
  constexpr PuntKey kClassBits = PuntBit::ClassLines | PuntBit::ClassPoints;
  PuntKey primitiveBits;
  primitiveBits.set(PuntBit::ClassLines, ToUnderlying(primitiveClass) & 1);
  primitiveBits.set(PuntBit::ClassPoints, ToUnderlying(primitiveClass) & 2);
  if ((punt.key & kClassBits) != primitiveBits) {
    punt.key = (punt.key & ~kClassBits) | primitiveBits;
    punt.keyDirty = true;
  }
  if (std::exchange(punt.keyDirty, false)) ChooseModeForKey(punt);
}

}  // namespace

bool FollowDrawSurface(PuntState& punt) {
  if (!punt.pendingUpdates.any(PuntUpdate::DrawSurface)) return true;
  if (!RefreshWindowGeometry()) {
    RecordGLError(*punt.links.state, GL_OUT_OF_MEMORY);
    return false;
  }
  punt.pendingUpdates.clear(PuntUpdate::DrawSurface);
  return true;
}

bool EvaluatePuntMode(PuntState& punt, GLenum primitive) {
  if (punt.pendingUpdates != Flags<PuntUpdate>()) {
    if (!FollowDrawSurface(punt)) return false;
    if (punt.pendingUpdates.any(PuntUpdate::AuxTexture)) punt.links.state->auxTexture.update(primitive);
    UpdatePrograms(punt);
    if (punt.pendingUpdates.any(PuntUpdate::ClipPlanesAndMasks)) UpdateClipPlanesForHw(*punt.links.state);
  }
  if (punt.key.any(PuntBit::EdgeFlags)) {
    punt.setCondition(PuntBit::EdgeSensitivePrimitive,
                      primitive == GL_TRIANGLES || primitive == GL_QUADS || primitive == GL_POLYGON);
  }
  ChooseMode(punt, RulesOf(primitive).primitiveClass);
  return true;
}

bool EvaluatePuntModeForPixels(PuntState& punt) {
  FollowDrawSurface(punt);
  UpdatePrograms(punt);
  ChooseMode(punt, PrimitiveClass::Pixels);
  return punt.mode == PuntMode::FullSoftware;
}

}  // namespace vek
