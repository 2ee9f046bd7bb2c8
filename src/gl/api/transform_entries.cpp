/*
 * Binds the matrix, viewport, depth range, clip plane and tessellation commands to their cores.
 * The load and multiply commands come in four forms each, which one template covers by element
 * type and by a flag for transposed input. Translate, scale and rotate bind the same core for both
 * precisions.
 */
#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/commands/matrices.h"
#include "gl/state/commands/transform.h"

namespace vek::gl {

using context::Slot;

void InstallTransformEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::MatrixMode, MatrixModeCore>(templates);
  AddCommand<Slot::PushMatrix, PushMatrixCore>(templates);
  AddCommand<Slot::PopMatrix, PopMatrixCore>(templates);
  AddCommand<Slot::LoadIdentity, LoadIdentityCore>(templates);
  AddCommand<Slot::LoadMatrixf, LoadMatrixCore<GLfloat>>(templates);
  AddCommand<Slot::LoadMatrixd, LoadMatrixCore<GLdouble>>(templates);
  // The added true marks the caller's matrix as row-major, which is how GL's transpose commands
  // take it; without it the matrix would be read as column-major.
  AddCommand<Slot::LoadTransposeMatrixf, LoadMatrixCore<GLfloat, true>>(templates);
  AddCommand<Slot::LoadTransposeMatrixd, LoadMatrixCore<GLdouble, true>>(templates);
  AddCommand<Slot::MultMatrixf, MultMatrixCore<GLfloat>>(templates);
  AddCommand<Slot::MultMatrixd, MultMatrixCore<GLdouble>>(templates);
  AddCommand<Slot::MultTransposeMatrixf, MultMatrixCore<GLfloat, true>>(templates);
  AddCommand<Slot::MultTransposeMatrixd, MultMatrixCore<GLdouble, true>>(templates);

  AddCommand<Slot::Translatef, TranslateCore>(templates);
  AddCommand<Slot::Translated, TranslateCore>(templates);
  AddCommand<Slot::Scalef, ScaleCore>(templates);
  AddCommand<Slot::Scaled, ScaleCore>(templates);
  AddCommand<Slot::Rotatef, RotateCore>(templates);
  AddCommand<Slot::Rotated, RotateCore>(templates);
  // GL has these two in double precision only, so there is no float form to bind.
  AddCommand<Slot::Frustum, FrustumCore>(templates);
  AddCommand<Slot::Ortho, OrthoCore>(templates);

  AddCommand<Slot::Viewport, ViewportCore>(templates);
  AddCommand<Slot::DepthRange, DepthRangeCore>(templates);
  AddCommand<Slot::ClipPlane, ClipPlaneCore>(templates);
  AddCommand<Slot::GetClipPlane, GetClipPlaneCore>(templates);
  AddCommand<Slot::TessellationModeQELX, TessellationModeQELXCore>(templates);
  AddCommand<Slot::TessellationFactorQELX, TessellationFactorQELXCore>(templates);
}

}  // namespace vek::gl
