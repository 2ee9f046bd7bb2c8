#include "gl/vertex/draw_validation.h"

#include "context/flush.h"
#include "context/gl_error.h"
#include "gl/state/validation.h"
#include "program/validation.h"

namespace vek {

void RunPendingDrawValidations(DriverContext& context) {
  Flags<Validation>& pending = context.pendingValidation;
  if (pending.any(Validation::State | Validation::Programs)) FlushPendingWork(context);
  // Each step may ask for the later ones.
  if (pending.any(Validation::State)) {
    ValidateDirtyState(*context.state);
    pending.clear(Validation::State);
  }
  if (pending.any(Validation::Programs)) {
    ValidateProgramsForDraw(*context.programs);
    pending.clear(Validation::Programs);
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

}  // namespace vek
