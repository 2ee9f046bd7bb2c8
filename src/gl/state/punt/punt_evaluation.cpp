#include "gl/state/punt/punt_evaluation.h"

#include "base/bits.h"
#include "config/settings.h"
#include "context/context_links.h"
#include "device/device.h"
#include "gl/state/gl_error.h"

#include "device/hw_context.h"
#include "gl/state/commands/context_control.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "gl/vertex/primitive_modes.h"
#include "platform/desktop.h"
#include "program/program_state.h"

namespace vek::gl {
namespace {

/// Every draw looks at it, so its address is kept.
const std::atomic<uint64_t>& gDesktopChanges = platform::DesktopChangeCounter();

bool IsSoftwareRenderer(context::PuntMode mode) {
  return mode == context::PuntMode::FullSoftware || mode == context::PuntMode::SoftwareTransform;
}

void ChooseModeForKey(context::PuntState& punt) {
  const auto [entry, isNew] = punt.modes.try_emplace(punt.key.bits());
  if (isNew) entry->second = context::ComputePuntMode(punt.key, punt.abilities, config::CurrentSettings);
  const context::PuntMode mode = entry->second;

  // The software renderer reads what the GPU has drawn; in selection and feedback it only reports.
  const bool reportsOnly = punt.key.any(context::PuntBit::SoftwareRenderMode);
  if (IsSoftwareRenderer(mode) && mode != punt.mode && !reportsOnly) FinishCore(*punt.links.state);
  device::HwContext& hw = *punt.links.hw;
  const uint32_t work = mode == context::PuntMode::SoftwareVertexPath ? context::ComputeVertexPathWork(punt.key) : 0;
  if (work != hw.vertexPathMode()) hw.setVertexPathMode(work);
  punt.mode = mode;
}

/// Every draw comes here; the mode is looked up again only when the key has changed.
[[gnu::always_inline]] inline void ChooseMode(context::PuntState& punt, PrimitiveClass primitiveClass) {
  constexpr context::PuntKey kClassBits = context::PuntBit::ClassLines | context::PuntBit::ClassPoints;
  context::PuntKey primitiveBits;
  primitiveBits.set(context::PuntBit::ClassLines, ToUnderlying(primitiveClass) & 1);
  primitiveBits.set(context::PuntBit::ClassPoints, ToUnderlying(primitiveClass) & 2);
  if ((punt.key & kClassBits) != primitiveBits) {
    punt.key = (punt.key & ~kClassBits) | primitiveBits;
    punt.keyDirty = true;
  }
  if (std::exchange(punt.keyDirty, false)) ChooseModeForKey(punt);
}

/// The fragments of a pixel operation run the application's fragment program, or take the raster position's texture
/// coordinates, fog coordinate and secondary colour through the fixed stages, as any fragment does. The GPU's pixel
/// programs only place the image's colours, or the raster colour.
bool PixelsNeedFragmentStages(const GLStateRecord& state) {
  const program::ProgramStateRecord& programs = state.programs();
  if (programs.stages.fragment.source != program::ProgramSource::FixedFunction) return true;
  if (state.enabled(Enable::Fog)) return true;
  for (uint32_t units : state.texture.enables.targets)
    if (units != 0) return true;
  // The two-sided colours that the driver carries in the secondary one are not summed; a sum of black adds nothing.
  const program::FragmentProgramKey& key = programs.keys.fragment;
  const Vec4& secondary = state.rasterPos.secondaryColor;
  return key.colorSum && !key.backColorInSecondary && !state.visual.indexMode &&
         (secondary[0] != 0 || secondary[1] != 0 || secondary[2] != 0);
}

}  // namespace

bool FollowDrawSurface(context::PuntState& punt) {
  // Counted before the window is looked at: a change in between is followed at the next draw.
  const uint64_t desktopChanges = gDesktopChanges.load(std::memory_order_acquire);
  const bool desktopChanged = desktopChanges != punt.desktopChangesSeen;
  if (!desktopChanged && !punt.pendingUpdates.any(context::PuntUpdate::DrawSurface)) return true;
  // The application may have drawn since its window changed, so the window is asked even where the surface has not
  // been told.
  const bool followed = desktopChanged ? SyncDrawWindow(*punt.links.state) : RefreshWindowGeometry();
  if (!followed) {
    RecordGLError(*punt.links.state, GL_OUT_OF_MEMORY);
    return false;
  }
  punt.desktopChangesSeen = desktopChanges;
  punt.pendingUpdates.clear(context::PuntUpdate::DrawSurface);
  return true;
}

bool EvaluatePuntMode(context::PuntState& punt, GLenum primitive) {
  if (punt.pendingUpdates != Flags<context::PuntUpdate>() ||
      gDesktopChanges.load(std::memory_order_relaxed) != punt.desktopChangesSeen) [[unlikely]] {
    if (!FollowDrawSurface(punt)) return false;
    if (punt.pendingUpdates != Flags<context::PuntUpdate>()) DrawStateCommit(punt.links).forDevice(primitive);
  }
  // Only outlines and points depend on the primitive beyond its class; a filled draw looks no further.
  if (punt.key.any(context::kUnfilledPolygonModes)) [[unlikely]] {
    if (punt.key.any(context::PuntBit::EdgeFlags)) {
      punt.setCondition(context::PuntBit::EdgeSensitivePrimitive,
                        primitive == GL_TRIANGLES || primitive == GL_QUADS || primitive == GL_POLYGON);
    }
    punt.setCondition(context::PuntBit::ManyCornerPolygons,
                      primitive == GL_QUADS || primitive == GL_QUAD_STRIP || primitive == GL_POLYGON);
  }
  ChooseMode(punt, RulesOf(primitive).primitiveClass);
  return true;
}

bool EvaluatePuntModeForPixels(context::PuntState& punt) {
  FollowDrawSurface(punt);
  DrawStateCommit(punt.links).programsForDevice();
  punt.setCondition(context::PuntBit::PixelsNeedFragmentStages, PixelsNeedFragmentStages(*punt.links.state));
  ChooseMode(punt, PrimitiveClass::Pixels);
  return punt.mode == context::PuntMode::FullSoftware;
}

}  // namespace vek::gl
