/*
 * Ties the commands for per-fragment tests, blending, buffer selection, clearing and pixel
 * transfer to the functions that carry them out. Each registration pairs a slot with a core
 * function as template arguments and enters it in the templates passed in; no GL state is touched
 * here. Older commands that take one value for both faces, or for colour and alpha together, go
 * through two small adapters to the cores of their separate forms, so the rules for those values
 * live in one place.
 */
#include "gl/api/entry_frame.h"
#include "gl/api/state_entries.h"
#include "gl/state/commands/clear.h"
#include "gl/state/commands/draw_buffers.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/commands/pixel_rectangles.h"
#include "gl/state/commands/pixel_store.h"

namespace vek::gl {

using context::Slot;

namespace {

/// The commands from before there were two faces, or separate values for colour and alpha.
template <auto Core, class... Args>
void ForBothFaces(GLStateRecord& state, Args... args) {
  // The face goes in front of the caller's arguments, so StencilMask(0xFF) arrives at
  // StencilMaskSeparateCore as GL_FRONT_AND_BACK, 0xFF. This fits only cores that take the face
  // first.
  Core(state, GL_FRONT_AND_BACK, args...);
}

// Repeats the complete argument list, first for colour and then for alpha.
template <auto Core, class... Args>
void ForColorAndAlpha(GLStateRecord& state, Args... args) {
  // BlendFunc(GL_ONE, GL_ZERO) becomes GL_ONE, GL_ZERO, GL_ONE, GL_ZERO. A core that took its
  // values in pairs, colour and alpha of the source first, would receive them in the wrong places.
  Core(state, args..., args...);
}

}  // namespace

void InstallFragmentEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::Scissor, ScissorCore>(templates);
  AddCommand<Slot::AlphaFunc, AlphaFuncCore>(templates);
  AddCommand<Slot::DepthFunc, DepthFuncCore>(templates);
  AddCommand<Slot::LogicOp, LogicOpCore>(templates);
  AddCommand<Slot::SampleCoverage, SampleCoverageCore>(templates);

  // The adapter is named here without a call, so nothing can deduce its argument types. They have
  // to be spelled out as the command's own parameters, without the face.
  AddCommand<Slot::StencilFunc, ForBothFaces<StencilFuncSeparateCore, GLenum, GLint, GLuint>>(templates);
  AddCommand<Slot::StencilOp, ForBothFaces<StencilOpSeparateCore, GLenum, GLenum, GLenum>>(templates);
  AddCommand<Slot::StencilMask, ForBothFaces<StencilMaskSeparateCore, GLuint>>(templates);
  AddCommand<Slot::StencilFuncSeparate, StencilFuncSeparateCore>(templates);
  AddCommand<Slot::StencilFuncSeparateVEK, StencilFuncSeparateVEKCore>(templates);
  AddCommand<Slot::StencilOpSeparate, StencilOpSeparateCore>(templates);
  AddCommand<Slot::StencilMaskSeparate, StencilMaskSeparateCore>(templates);

  AddCommand<Slot::BlendFunc, ForColorAndAlpha<BlendFuncSeparateCore, GLenum, GLenum>>(templates);
  AddCommand<Slot::BlendEquation, ForColorAndAlpha<BlendEquationSeparateCore, GLenum>>(templates);
  AddCommand<Slot::BlendFuncSeparate, BlendFuncSeparateCore>(templates);
  AddCommand<Slot::BlendEquationSeparate, BlendEquationSeparateCore>(templates);
  AddCommand<Slot::BlendColor, BlendColorCore>(templates);

  AddCommand<Slot::DrawBuffer, DrawBufferCore>(templates);
  AddCommand<Slot::DrawBuffers, DrawBuffersCore>(templates);
  AddCommand<Slot::ReadBuffer, ReadBufferCore>(templates);
  AddCommand<Slot::ColorMask, ColorMaskCore>(templates);
  AddCommand<Slot::DepthMask, DepthMaskCore>(templates);
  AddCommand<Slot::IndexMask, IndexMaskCore>(templates);
  AddCommand<Slot::ClampColor, ClampColorCore>(templates);
  AddCommand<Slot::ClearColor, ClearColorCore>(templates);
  AddCommand<Slot::ClearIndex, ClearIndexCore>(templates);
  AddCommand<Slot::ClearDepth, ClearDepthCore>(templates);
  AddCommand<Slot::ClearStencil, ClearStencilCore>(templates);
  AddCommand<Slot::ClearAccum, ClearAccumCore>(templates);
  AddCommand<Slot::Clear, ClearCore>(templates);
  AddCommand<Slot::Accum, AccumCore>(templates);

  AddCommand<Slot::PixelStorei, PixelStoreiCore>(templates);
  AddCommand<Slot::PixelStoref, PixelStorefCore>(templates);
  AddCommand<Slot::PixelTransferf, PixelTransferfCore>(templates);
  // Both PixelTransfer slots share one core, so a change to it reaches the integer form too.
  AddCommand<Slot::PixelTransferi, PixelTransferfCore>(templates);
  AddCommand<Slot::PixelZoom, PixelZoomCore>(templates);
  // The element type is what tells the three forms apart: fv reads GLfloat, uiv GLuint and usv
  // GLushort.
  AddCommand<Slot::PixelMapfv, PixelMapCore<GLfloat>>(templates);
  AddCommand<Slot::PixelMapuiv, PixelMapCore<GLuint>>(templates);
  AddCommand<Slot::PixelMapusv, PixelMapCore<GLushort>>(templates);
  AddCommand<Slot::GetPixelMapfv, GetPixelMapCore<GLfloat>>(templates);
  AddCommand<Slot::GetPixelMapuiv, GetPixelMapCore<GLuint>>(templates);
  AddCommand<Slot::GetPixelMapusv, GetPixelMapCore<GLushort>>(templates);
  AddCommand<Slot::PolygonStipple, PolygonStippleCore>(templates);
  AddCommand<Slot::GetPolygonStipple, GetPolygonStippleCore>(templates);

  AddCommand<Slot::ReadPixels, ReadPixelsCore>(templates);
  AddCommand<Slot::DrawPixels, DrawPixelsCore>(templates);
  AddCommand<Slot::CopyPixels, CopyPixelsCore>(templates);
  AddCommand<Slot::Bitmap, BitmapCore>(templates);
}

}  // namespace vek::gl
