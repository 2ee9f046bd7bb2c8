/*
 * Keeps the write masks, clear values and clamp modes, and carries out glClear and glAccum. The
 * setters store their values in the state record, several of them cut to a range first.
 * `ClearCore` and `AccumCore` check for errors, prepare the surface and the pending layer updates,
 * validate the dirty state and only then call the back end, so that it works from current state.
 */
#include "gl/state/commands/clear.h"

#include "context/context_root.h"
#include "context/state/punt_state.h"
#include "gl/framebuffer/framebuffer_commands.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/accumulation.h"
#include "gl/meta/clear_back_end.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/commands/fragment_ops.h"
#include "gl/state/conversions.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/gl_error.h"
#include "gl/state/hardware_state.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "gl/vertex/draw_validation.h"
#include "program/keys/key_setters.h"

namespace vek::gl {
namespace {

constexpr auto kAccumOperations = context::MakeEnumTable<AccumOperation>(GL_ACCUM, GL_LOAD, GL_RETURN, GL_MULT, GL_ADD);

/// A clear index keeps four bits of fraction.
constexpr uint32_t kIndexFractions = 16;

/// False when the draw surface's accumulation buffer could not be made.
bool EnsureAccumSurface(GLStateRecord& state) {
  // Without a draw surface there is nothing to make, which counts as success.
  wp::wpSurface* surface = state.links.root->drawSurface;
  return !surface || EnsureAccumBuffer(*surface);
}

/// A context that has never defined a stencil clears it with the depth, but another context bound to the same window
/// may have written it.
void NoteStencilOfOtherContexts(GLStateRecord& state) {
  const wp::wpSurface* surface = state.links.root->drawSurface;
  const BackEndFramebufferState& framebuffers = Framebuffers(state.links);
  if (!state.framebuffer.stencilDefined && surface && framebuffers.isWindow(framebuffers.draw()) &&
      InstalledSurfaceCalls().boundByManyContexts(*surface))
    state.framebuffer.stencilDefined = true;
}

/// A clear of the window that writes every depth and stencil bit within its box leaves nothing of the frames before
/// there to bring over from another GPU.
void TakeWindowDepthBeforeClear(GLStateRecord& state, GLbitfield mask) {
  const BackEndFramebufferState& framebuffers = Framebuffers(state.links);
  if (!framebuffers.isWindow(framebuffers.draw())) return;
  const context::FramebufferGroup& buffers = state.framebuffer;
  // The largest stencil value doubles as the mask of all stencil bits. For 8 bits it is 0xFF, so a
  // front write mask of 0x7F leaves one bit unwritten and the clear is not whole.
  const uint32_t stencilBits = state.visual.stencilMax();
  // A visual without depth bits has no depth to lose, so it counts as wholly written whatever the
  // mask says.
  const bool depthWhole = state.visual.depthBits == 0 || (mask & GL_DEPTH_BUFFER_BIT && buffers.depthMask);
  // A stencil that has never held anything is cleared with the depth.
  const bool stencilWhole =
      stencilBits == 0 || (mask & GL_DEPTH_BUFFER_BIT && !buffers.stencilDefined) ||
      (mask & GL_STENCIL_BUFFER_BIT && (buffers.stencilWriteMask[context::kFront] & stencilBits) == stencilBits);
  constexpr context::WindowRect kEverything = {0, 0, INT32_MAX, INT32_MAX};
  const context::WindowRect box = state.enabled(Enable::ScissorTest) ? state.fragmentOps.scissor : kEverything;
  // A null box says that old contents survive the clear and still have to be brought over.
  TakeWindowDepth(state.links, depthWhole && stencilWhole ? &box : nullptr);
}

}  // namespace

void ColorMaskCore(GLStateRecord& state, bool red, bool green, bool blue, bool alpha) {
  SetGroupValue(state, StateGroup::Framebuffer, state.framebuffer.colorMask, {red, green, blue, alpha});
}

void DepthMaskCore(GLStateRecord& state, bool flag) {
  SetGroupValue(state, StateGroup::Framebuffer, state.framebuffer.depthMask, flag);
}

void IndexMaskCore(GLStateRecord& state, GLuint mask) {
  const GLuint all = state.visual.indexMax();
  // Bits beyond the visual's index are dropped before the comparison: with a largest index of 255,
  // a mask of 0x10F is kept as 0x0F. In index mode that raises the condition, while 0xFFF keeps
  // all 255 and does not.
  state.framebuffer.indexWriteMask = mask & all;
  const GLuint kept = state.framebuffer.indexWriteMask;
  state.links.punt->setCondition(context::PuntBit::PartialIndexMask, state.visual.indexMode && kept != all);
}

void ClampColorCore(GLStateRecord& state, GLenum target, GLenum clamp) {
  const std::optional<context::ColorClamp> code = context::kColorClamps.find(clamp);
  // The clamp value is checked before the target, and nothing is stored when it is unknown.
  if (!code) return RecordGLError(state, GL_INVALID_ENUM);
  switch (target) {
    case GL_CLAMP_VERTEX_COLOR_ARB:
      state.lighting.vertexClamp = *code;
      return program::SetVertexKey(state.programs(), &program::VertexProgramKey::clamp, *code);
    case GL_CLAMP_FRAGMENT_COLOR_ARB:
      // The blend constant and the alpha reference are clamped with the fragment colour.
      if (StoreIfChanged(PixelPath(state).fragmentClamp, *code)) SendBlendColor(state), SendAlphaTest(state);
      return program::SetFragmentOption(state.programs(), &program::FragmentOptions::clamp, *code);
    // The read clamp is only stored; unlike the other two it changes no program key.
    case GL_CLAMP_READ_COLOR_ARB: PixelPath(state).readClamp = *code; return;
    default: return RecordGLError(state, GL_INVALID_ENUM);
  }
}

void ClearColorCore(GLStateRecord& state, float red, float green, float blue, float alpha) {
  state.framebuffer.clearColor = {red, green, blue, alpha};
}

void ClearIndexCore(GLStateRecord& state, float index) {
  // The mask covers the index bits and the four fraction bits: a largest index of 255 gives 255 *
  // 16 + 15 = 4095.
  const uint32_t mask = state.visual.indexMax() * kIndexFractions + (kIndexFractions - 1);
  // Indices out of range wrap and fractions are cut to sixteenths. With the mask 4095, an index of
  // 300.3 becomes 4804, is masked to 708 and is stored as 44.25; an index of -1 becomes 255.
  const uint32_t fixedPoint = static_cast<uint32_t>(TruncateToInt(double{index} * kIndexFractions)) & mask;
  state.framebuffer.clearIndex = static_cast<float>(fixedPoint) / kIndexFractions;
}

void ClearDepthCore(GLStateRecord& state, double depth) { state.framebuffer.clearDepth = ClampFloat(depth, 0, 1); }

void ClearStencilCore(GLStateRecord& state, GLint value) {
  // The value is stored as given and cut in a separate step, so that the cut can be repeated from
  // the full value.
  state.framebuffer.requestedClearStencil = value;
  CutStencilValues(state);
}

void ClearAccumCore(GLStateRecord& state, float red, float green, float blue, float alpha) {
  state.framebuffer.clearAccum = {red, green, blue, alpha};
  for (float& component : state.framebuffer.clearAccum) component = ClampFloat(component, -1, 1);
}

void ClearCore(GLStateRecord& state, GLbitfield mask) {
  constexpr GLbitfield kBuffers =
      GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
  // One unknown bit refuses the whole call, and no buffer is cleared.
  if (mask & ~kBuffers) return RecordGLError(state, GL_INVALID_VALUE);
  if (CheckFramebufferStatusCore(state, GL_DRAW_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
    return RecordGLError(state, GL_INVALID_FRAMEBUFFER_OPERATION_EXT);
  // In selection and feedback modes a clear does nothing and is not an error.
  if (state.renderMode.mode != GL_RENDER) return;

  if (!SyncDrawWindow(state)) return RecordGLError(state, GL_OUT_OF_MEMORY);
  // Has to come before `TakeWindowDepthBeforeClear`, which takes a stencil that is not yet defined
  // as cleared along with the depth.
  if (mask & GL_DEPTH_BUFFER_BIT) NoteStencilOfOtherContexts(state);
  if (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) TakeWindowDepthBeforeClear(state, mask);
  if (mask & GL_ACCUM_BUFFER_BIT) EnsureAccumSurface(state);
  TakePendingLayerUpdates(*state.links.driver);
  // Applies the masks, scissor and other state still marked dirty, which the back end's clear
  // depends on.
  ValidateDirtyState(state);
  RecordGLError(state, ClearBackEnd(state.links, mask));
  // Set after the clear, so that the steps above still see whether the stencil had been used
  // before.
  if (mask & GL_STENCIL_BUFFER_BIT) state.framebuffer.stencilDefined = true;
}

void AccumCore(GLStateRecord& state, GLenum op, float value) {
  if (!state.visual.hasAccumBuffer()) return RecordGLError(state, GL_INVALID_OPERATION);
  if (state.renderMode.mode != GL_RENDER) return;
  const std::optional<AccumOperation> operation = kAccumOperations.find(op);
  if (!operation) return RecordGLError(state, GL_INVALID_ENUM);
  if (!EnsureAccumSurface(state)) return RecordGLError(state, GL_OUT_OF_MEMORY);
  TakePendingLayerUpdates(*state.links.driver);
  // As in `ClearCore`, the state must be validated before the back end runs.
  ValidateDirtyState(state);
  RecordGLError(state, AccumulateBackEnd(state.links, *operation, value));
}

}  // namespace vek::gl
