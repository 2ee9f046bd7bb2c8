/*
 * Checks, stores and sends the state of the per-fragment stages: scissor, alpha, depth and stencil
 * tests, logic operation, sample coverage and blending. A typical command validates its arguments,
 * stores them, and sends them on only if they changed. Stencil values are kept twice: as
 * requested, and cut to the bits of the framebuffer drawn to, which CutStencilValues derives
 * afresh from the requested ones. Blend changes also lead to UpdateBlendProgramFlags, which reads
 * the stored state and so must run after the store.
 */
#include "gl/state/commands/fragment_ops.h"

#include <algorithm>

#include "config/settings.h"
#include "gl/flush.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/conversions.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/gl_error.h"
#include "gl/state/hardware_codes.h"
#include "gl/state/hardware_state.h"
#include "gl/state/state_record.h"
#include "program/keys/key_setters.h"

namespace vek::gl {
namespace {

// Returns whether a selected face changed. The `|=` runs the store for both faces even after the
// first has changed; a short-circuiting `||` would skip the second.
template <class T>
bool StoreForFaces(context::PerFace<T>& values, context::FaceSelection faces, const T& value) {
  bool changed = false;
  for (context::Face face : context::kFaces)
    if (context::Covers(faces, face)) changed |= StoreIfChanged(values[face], value);
  return changed;
}

// The largest stencil value the framebuffer drawn to can hold, or 0 if it has no stencil. It
// serves both as a clamp limit and as a bit mask.
uint32_t DrawnStencilMax(const GLStateRecord& state) {
  if (state.framebufferObjects.drawFramebuffer == 0) return state.visual.stencilMax();
  // The stencil of every surface that an object can hold has eight bits.
  return Framebuffers(state.links).draw().attachment(AttachmentPoint::Stencil).surfaces ? 0xFFu : 0u;
}

// The reference is clamped but the mask is cut by bits. With a max of 255, a reference of 300
// becomes 255, one of -5 becomes 0, and a mask of 0xFFFFFFFF becomes 0xFF. With a max of 0 both
// become 0.
StencilTest CutStencilTest(const StencilTest& requested, uint32_t max) {
  return {requested.func, std::clamp(requested.ref, 0, static_cast<GLint>(max)), requested.valueMask & max};
}

// Both faces are checked before anything is stored, so a bad function for one face leaves the
// other untouched too.
void SetStencilTests(GLStateRecord& state, const context::PerFace<StencilTest>& tests) {
  if (!kCompareFunctions.contains(tests[context::kFront].func) ||
      !kCompareFunctions.contains(tests[context::kBack].func))
    return RecordGLError(state, GL_INVALID_ENUM);
  state.fragmentOps.requestedStencilTest = tests;
  CutStencilValues(state);
}

bool IsBlendEquation(GLenum mode) { return FindBlendEquation(mode).has_value(); }

// GL_SRC_ALPHA_SATURATE is accepted as a source factor only.
bool IsDestinationFactor(GLenum factor) { return factor != GL_SRC_ALPHA_SATURATE && kBlendFactors.contains(factor); }

// Whether a black source leaves the destination as it is. With GL_FUNC_ADD, GL_ONE and GL_ONE, the
// result is 0 + dst. GL_MAX ignores the factors, and 0 never exceeds a colour in the range 0 to 1.
bool BlendIgnoresBlack(GLenum equation, GLenum src, GLenum dst) {
  const bool accumulates = context::IsOneOf(equation, GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT) && dst == GL_ONE;
  return equation == GL_MAX || (accumulates && !context::IsOneOf(src, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
}

// Whether a white source leaves the destination as it is. With GL_DST_COLOR and GL_ZERO the result
// is 1 * dst + 0; with GL_ZERO and GL_SRC_COLOR it is 0 + dst * 1. Each pair also holds for the
// subtraction that takes the zero term away from dst.
bool BlendIgnoresWhite(GLenum equation, GLenum src, GLenum dst) {
  if (src == GL_DST_COLOR && dst == GL_ZERO && context::IsOneOf(equation, GL_FUNC_ADD, GL_FUNC_SUBTRACT)) return true;
  if (src == GL_ZERO && dst == GL_SRC_COLOR && context::IsOneOf(equation, GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT))
    return true;
  return equation == GL_MIN;
}

}  // namespace

void ScissorCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height) {
  // Only the size must not be negative; the corner may lie at negative coordinates.
  if (width < 0 || height < 0) return RecordGLError(state, GL_INVALID_VALUE);
  if (StoreIfChanged(state.fragmentOps.scissor, {x, y, width, height})) SendScissor(state);
}

void AlphaFuncCore(GLStateRecord& state, GLenum func, float ref) {
  if (!kCompareFunctions.contains(func)) return RecordGLError(state, GL_INVALID_ENUM);
  if (!StoreIfChanged(state.fragmentOps.alphaTest, {func, ref})) return;
  UpdateFragmentOpsPuntBits(state);
  SendAlphaTest(state);
}

void DepthFuncCore(GLStateRecord& state, GLenum func) {
  if (!kCompareFunctions.contains(func)) return RecordGLError(state, GL_INVALID_ENUM);
  SetGroupValue(state, StateGroup::FragmentOps, state.fragmentOps.depthFunc, func);
}

void LogicOpCore(GLStateRecord& state, GLenum opcode) {
  // The sixteen logic operations have consecutive enum values, so a range check is enough.
  if (opcode < GL_CLEAR || opcode > GL_SET) return RecordGLError(state, GL_INVALID_ENUM);
  if (!StoreIfChanged(state.fragmentOps.logicOp, opcode)) return;
  UpdateFragmentOpsPuntBits(state);
  SendLogicOp(state);
}

void SampleCoverageCore(GLStateRecord& state, float value, bool invert) {
  // The value is stored in a statement of its own, and the invert flag comes first in the `||`
  // below, so both are stored whichever changed.
  const bool valueChanged = StoreIfChanged(state.multisample.coverageValue, ClampFloat(value, 0, 1));
  if (StoreIfChanged(state.multisample.coverageInvert, invert) || valueChanged) SendSampleCoverage(state);
}

void StencilFuncSeparateCore(GLStateRecord& state, GLenum face, GLenum func, GLint ref, GLuint mask) {
  const auto faces = context::ToFaceSelection(face);
  if (!faces) return RecordGLError(state, GL_INVALID_ENUM);
  // Starts from the requested tests, not the cut ones, so the face that is not selected keeps its
  // full reference and mask.
  context::PerFace<StencilTest> tests = state.fragmentOps.requestedStencilTest;
  StoreForFaces(tests, *faces, {func, ref, mask});
  SetStencilTests(state, tests);
}

// Sets both faces at once, with a function for each and one reference and mask shared by the two.
void StencilFuncSeparateVEKCore(GLStateRecord& state, GLenum frontFunc, GLenum backFunc, GLint ref, GLuint mask) {
  SetStencilTests(state, {StencilTest{frontFunc, ref, mask}, StencilTest{backFunc, ref, mask}});
}

void StencilOpSeparateCore(GLStateRecord& state, GLenum face, GLenum fail, GLenum depthFail, GLenum depthPass) {
  const auto faces = context::ToFaceSelection(face);
  if (!faces || !kStencilOps.contains(fail) || !kStencilOps.contains(depthFail) || !kStencilOps.contains(depthPass))
    return RecordGLError(state, GL_INVALID_ENUM);
  if (!StoreForFaces(state.fragmentOps.stencilOps, *faces, {fail, depthFail, depthPass})) return;
  UpdateStencilPuntBits(state);
  SendStencilOps(state);
}

void StencilMaskSeparateCore(GLStateRecord& state, GLenum face, GLuint mask) {
  const auto faces = context::ToFaceSelection(face);
  if (!faces) return RecordGLError(state, GL_INVALID_ENUM);
  // The full mask is kept; CutStencilValues derives the one that is sent.
  if (StoreForFaces(state.framebuffer.requestedStencilWriteMask, *faces, mask)) CutStencilValues(state);
}

bool DrawsIntoDepthBuffer(const GLStateRecord& state) {
  if (state.framebufferObjects.drawFramebuffer == 0) return state.visual.depthBits != 0;
  const BackEndFramebufferState& framebuffers = Framebuffers(state.links);
  // While drawing is diverted the answer is yes, whatever the object's own attachments are.
  return framebuffers.drawingDiverted() || framebuffers.draw().hasDepthBuffer();
}

bool DrawsIntoStencilBuffer(const GLStateRecord& state) {
  return DrawnStencilMax(state) != 0 ||
         (state.framebufferObjects.drawFramebuffer != 0 && Framebuffers(state.links).drawingDiverted());
}

void CutStencilValues(GLStateRecord& state) {
  // Working from the requested values lets bits come back: a mask of 0xFF cut to 0 for a
  // framebuffer without stencil is 0xFF again once eight bits are available.
  const uint32_t max = DrawnStencilMax(state);
  const context::PerFace<StencilTest>& requested = state.fragmentOps.requestedStencilTest;
  const context::PerFace<GLuint>& masks = state.framebuffer.requestedStencilWriteMask;
  const bool testsChanged =
      StoreIfChanged(state.fragmentOps.stencilTest,
                     {CutStencilTest(requested[context::kFront], max), CutStencilTest(requested[context::kBack], max)});
  const bool masksChanged =
      StoreIfChanged(state.framebuffer.stencilWriteMask, {masks[context::kFront] & max, masks[context::kBack] & max});
  // The clear reads its value when it runs, so it needs nothing sent.
  state.framebuffer.clearStencil = static_cast<GLuint>(state.framebuffer.requestedClearStencil) & max;
  // Both results are stored before this runs, so the punt bits are worked out once, from the new
  // tests and masks together.
  if (testsChanged || masksChanged) UpdateStencilPuntBits(state);
  if (testsChanged) SendStencilTest(state);
  if (masksChanged) SendStencilWriteMask(state);
}

void BlendFuncSeparateCore(GLStateRecord& state, GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
  const BlendFactors factors = {srcRgb, dstRgb, srcAlpha, dstAlpha};
  // Factors equal to the stored ones return before the enum checks, as there is nothing to set.
  if (factors == state.fragmentOps.blendFactors) return;
  if (!kBlendFactors.contains(srcRgb) || !IsDestinationFactor(dstRgb) || !kBlendFactors.contains(srcAlpha) ||
      !IsDestinationFactor(dstAlpha))
    return RecordGLError(state, GL_INVALID_ENUM);
  SetGroupValue(state, StateGroup::FragmentOps, state.fragmentOps.blendFactors, factors);
  UpdateBlendProgramFlags(state);
}

void BlendEquationSeparateCore(GLStateRecord& state, GLenum rgb, GLenum alpha) {
  if (!IsBlendEquation(rgb) || !IsBlendEquation(alpha)) return RecordGLError(state, GL_INVALID_ENUM);
  // Stored before the calls below, since the program flags are worked out from the stored
  // equations.
  if (!StoreIfChanged(state.fragmentOps.blendEquations, {rgb, alpha})) return;
  UpdateBlendProgramFlags(state);
  NoteMaskEmulationInputChanged(state);
  SendBlendEquations(state, state.fragmentOps.blendEquations);
}

void BlendColorCore(GLStateRecord& state, float red, float green, float blue, float alpha) {
  if (StoreIfChanged(state.fragmentOps.blendColor, {red, green, blue, alpha})) SendBlendColor(state);
}

void UpdateBlendProgramFlags(GLStateRecord& state) {
  // With the setting off, even the flush is skipped.
  if (!config::CurrentSettings.ASBT) return;
  // Some of the commands that lead here do not flush, and the flags reach the programs at once.
  FlushPendingWork(state.driver());
  // The flags are cleared while blending is off, since the source then replaces the destination,
  // and while the alpha test is on. Only the RGB equation and factors are looked at. GL_FUNC_ADD
  // with GL_ONE and GL_ONE, for example, sets the black flag and not the white one.
  const bool applies = state.enabled(Enable::Blend) && !state.enabled(Enable::AlphaTest);
  const GLenum equation = state.fragmentOps.blendEquations.rgb;
  const BlendFactors& factors = state.fragmentOps.blendFactors;
  program::SetBlendProgramFlags(state.programs(),
                                applies && BlendIgnoresWhite(equation, factors.srcRgb, factors.dstRgb),
                                applies && BlendIgnoresBlack(equation, factors.srcRgb, factors.dstRgb));
}

}  // namespace vek::gl
