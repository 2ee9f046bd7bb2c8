#include "gl/vertex/draw_validation.h"

#include "device/state/render_state.h"
#include "gl/flush.h"
#include "gl/state/gl_error.h"
#include "gl/state/validation.h"
#include "gl/texture/texture_back_end.h"
#include "program/program_validation.h"

namespace vek::gl {

bool LayerUpdatePending(const DriverContext& context) { return context.hw->layerUpdatePending(); }

namespace {

/// Settings applied while the context runs reach it here, on its own thread: the layer's new entries, then all state
/// again through them, so that what an override forced before is replaced.
void TakeLayerUpdates(DriverContext& context) {
  FlushPendingWork(context);
  context.hw->takeLayerUpdates();
  Textures(context).noteAllChanged();
  context.renderState->markUnitsDirty();
  ResendHardwareState(*context.state);
}

}  // namespace

void TakePendingLayerUpdates(DriverContext& context) {
  if (LayerUpdatePending(context)) TakeLayerUpdates(context);
}

void RunPendingDrawValidations(DriverContext& context) {
  TakePendingLayerUpdates(context);
  Flags<Validation>& pending = context.pendingValidation;
  if (pending.any(Validation::State | Validation::Programs)) FlushPendingWork(context);
  // Each step may ask for the later ones.
  if (pending.any(Validation::State)) {
    ValidateDirtyState(*context.state);
    pending.clear(Validation::State);
  }
  if (pending.any(Validation::Programs)) {
    // Cleared first: a program that found no memory asks for the next draw's round.
    pending.clear(Validation::Programs);
    program::ValidateProgramsForDraw(*context.programs);
  }
  if (pending.any(Validation::Arrays)) {
    pending.clear(Validation::Arrays);
    ValidateVertexArrays(context);
  }
}

bool RevalidateBlockedCommand(DriverContext& context, Flags<DrawBlock> reasons) {
  RunPendingDrawValidations(context);
  if (!context.drawBlocks.any(reasons)) return true;
  const bool incomplete = context.drawBlocks.any(DrawBlock::IncompleteFramebuffer);
  RecordGLError(context, incomplete ? GL_INVALID_FRAMEBUFFER_OPERATION_EXT : GL_INVALID_OPERATION);
  return false;
}

}  // namespace vek::gl
