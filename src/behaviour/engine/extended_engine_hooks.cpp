/*
 * Follows the game's programs, textures, clears and copies in the context's
 * `ExtendedEngineHookObject`, and hands the calls on through `gl::Execute`. Program and texture
 * hooks keep names and set `analysisChanged`; the draw hook later reads these to put a variant in
 * place of the fragment program. Clears and copies share the frame state that decides when a
 * multisampled window switches its depth. Without an object, the calls go straight to the
 * commands' own entries.
 */
#include <cstring>

#include "behaviour/client_images.h"
#include "behaviour/engine/engine_hooks.h"
#include "behaviour/engine/extended_engine_object.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/flush.h"
#include "gl/meta/clear_back_end.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"

namespace vek::behaviour {

using context::Slot;
using gl::DriverContext;
using program::ProgramStage;

namespace {

using Color = ExtendedEngineHookObject::Color;

bool IsProgramTarget(GLenum target) { return target == GL_VERTEX_PROGRAM_ARB || target == GL_FRAGMENT_PROGRAM_ARB; }

ProgramStage StageOf(GLenum target) {
  return target == GL_VERTEX_PROGRAM_ARB ? ProgramStage::Vertex : ProgramStage::Fragment;
}

/// Whether an upload gives its image one colour, white (alpha aside) or black. Pixels that cannot be read, or that are
/// not RGBA bytes, are neither.
Color ColorOfUpload(const DriverContext& context, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    const void* pixels) {
  if (format != GL_RGBA || type != GL_UNSIGNED_BYTE || width <= 0 || height <= 0) return Color::Other;
  const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The pixels are read only after this check that the whole image is there: a 4x4 upload needs 64
  // bytes.
  if (!ClientImageHolds(context, format, type, width, height, pixels, texels * 4)) return Color::Other;
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  uint32_t first = 0;
  std::memcpy(&first, bytes, 4);
  for (size_t at = 4; at < texels * 4; at += 4)
    if (std::memcmp(bytes + at, &first, 4) != 0) return Color::Other;
  // With little-endian bytes the mask drops alpha, so 0x00FFFFFF and 0xFFFFFFFF are both white,
  // though every texel must share the same alpha. Black needs alpha zero too: 0xFF000000 is
  // `Other`.
  if ((first & 0xFFFFFF) == 0xFFFFFF) return Color::White;
  return first == 0 ? Color::Black : Color::Other;
}

bool IsDepthFormat(GLenum internalFormat) {
  return internalFormat == GL_DEPTH_COMPONENT24 || internalFormat == GL_DEPTH_STENCIL_EXT ||
         internalFormat == GL_DEPTH24_STENCIL8_EXT;
}

}  // namespace

void ProgramStringHookEtqw(DriverContext& context, GLenum target, GLenum format, GLsizei length, const void* text) {
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context); object && IsProgramTarget(target)) {
    // Both branches put the application's program back first, `analyse` doing so itself. Otherwise
    // the text passed on below could be loaded into a bound variant.
    if (target == GL_FRAGMENT_PROGRAM_ARB && format == GL_PROGRAM_FORMAT_ASCII_ARB)
      object->analyse(ProgramText(length, text));
    else
      object->makeApplicationProgramCurrent(StageOf(target));
  }
  gl::Execute<Slot::ProgramStringARB>(context, target, format, length, text);
}

void BindProgramHookEtqw(DriverContext& context, GLenum target, GLuint name) {
  gl::FlushPendingWork(context);
  ExtendedEngineHookObject* object = ExtendedEngineObject(context);
  if (!object || !IsProgramTarget(target)) return gl::Execute<Slot::BindProgramARB>(context, target, name);
  // The requested name is kept apart from what is bound, since a variant may stand in for it.
  // `analyse` later files a fragment text under this name.
  const ProgramStage stage = StageOf(target);
  (stage == ProgramStage::Vertex ? object->programs.requestedVertex : object->programs.requestedFragment) = name;
  object->makeApplicationProgramCurrent(stage);
  // Only fragment programs have analysed lookups, so a vertex bind leaves the current record
  // alone.
  if (stage == ProgramStage::Fragment) object->followProgram(name);
}

void LocalParametersHookEtqw(DriverContext& context, GLenum target, GLuint index, GLsizei count,
                             const GLfloat* values) {
  // The variants read the application program's parameters, which are stored while that program is bound.
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context); object && IsProgramTarget(target))
    object->makeApplicationProgramCurrent(StageOf(target));
  gl::Execute<Slot::ProgramLocalParameters4fvEXT>(context, target, index, count, values);
}

void BindTextureHookEtqw(DriverContext& context, GLenum target, GLuint name) {
  gl::FlushPendingWork(context);
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context)) {
    object->analysisChanged = true;
    // One entry per unit, holding the latest bind whatever its target: a cube map bound after a 2D
    // texture replaces it here. `setLookupSampling` takes its target from this entry.
    object->units[context.state->texture.activeUnit] = {name, target};
  }
  gl::Execute<Slot::BindTexture>(context, target, name);
}

void TexImage2DHookEtqw(DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                        GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  gl::FlushPendingWork(context);
  // Only the base level decides a texture's colour; uploads of smaller levels leave the white and
  // black textures as they were.
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context); object && target == GL_TEXTURE_2D && level == 0)
    object->noteUpload(context.state->texture.active().boundName(shader::TextureTarget::Texture2D),
                       ColorOfUpload(context, width, height, format, type, pixels));
  gl::Execute<Slot::TexImage2D>(context, target, level, internalFormat, width, height, border, format, type, pixels);
}

void CopyTexImage2DHookEtqw(DriverContext& context, GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                            GLsizei width, GLsizei height, GLint border) {
  gl::FlushPendingWork(context);
  // Ends the switch that `CopyTexSubImage2DHookEtqw` began; without one pending, a depth copy goes
  // through unchanged.
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context);
      object && IsDepthFormat(internalFormat) && object->frame.presentPending) {
    // A copy of the depth buffer wants the window's own, multisampled depth back.
    gl::CallCurrentSurfaceHook(0);
    object->frame.presentPending = false;
    object->copyGate = false;
  }
  gl::Execute<Slot::CopyTexImage2D>(context, target, level, internalFormat, x, y, width, height, border);
}

void CopyTexSubImage2DHookEtqw(DriverContext& context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLint x, GLint y, GLsizei width, GLsizei height) {
  gl::FlushPendingWork(context);
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context)) {
    EngineFrameState& frame = object->frame;
    const bool wholeBuffer =
        static_cast<uint32_t>(width) == object->bufferWidth && static_cast<uint32_t>(height) == object->bufferHeight;
    // Counted before the mark can be dropped below, so that `onFrameEnd` sees each whole-buffer
    // copy that followed a depth clear.
    if (wholeBuffer && object->depthOnlyClear) ++object->matchingCopies;
    // With the gate off, the first copy since the swap gives up its depth clear and cannot start
    // the switch. A second copy can, if another depth clear comes before it: `copySinceSwap` is
    // then already true and the mark survives. With the gate on, the first copy may switch at
    // once.
    if (!object->copyGate) {
      if (object->depthOnlyClear && !frame.copySinceSwap) object->depthOnlyClear = false;
      frame.copySinceSwap = true;
    }
    // A multisampled frame's copy of the whole buffer after a depth clear starts its passes without depth: the window
    // takes its single-sampled depth for them until the swap.
    if (!frame.presentPending && frame.previousFrameStarted && object->samples >= 2 && object->depthOnlyClear &&
        wholeBuffer) {
      gl::CallCurrentSurfaceHook(1);
      frame.presentPending = true;
      gl::Execute<Slot::Disable>(context, GLenum{GL_DEPTH_TEST});
      // Uses up the clear, so that a later copy needs a new depth clear to count as a match.
      object->depthOnlyClear = false;
    }
  }
  gl::Execute<Slot::CopyTexSubImage2D>(context, target, level, xoffset, yoffset, x, y, width, height);
}

void ClearHookEtqw(DriverContext& context, GLbitfield mask) {
  ExtendedEngineHookObject* object = ExtendedEngineObject(context);
  if (!object) return gl::Execute<Slot::Clear>(context, mask);
  // Clears of every mask are counted, so a colour clear that follows a depth clear is number 2 and
  // is executed.
  const uint32_t clears = ++object->frame.clearCount;
  // Tells whether the latest clear took depth alone. Depth with stencil leaves it false, and a
  // later colour clear takes it away, so the copy hook sees only a depth clear with no other clear
  // after it.
  object->depthOnlyClear = mask == GL_DEPTH_BUFFER_BIT;
  // The mask must be colour alone; a clear of colour and depth together is always executed, as its
  // depth part is needed.
  if (mask == GL_COLOR_BUFFER_BIT && clears == 1 && !object->lineStippleSeen) {
    // The game has no need of its first colour clear: a single-sampled window skips it, and a chip that resolves in
    // its shaders only resets the colour buffers' compression.
    if (object->samples < 2) return;
    if (context.hw->caps().surface.shaderResolve) {
      gl::FlushPendingWork(context);
      return gl::ClearColorCompanions(object->context);
    }
  }
  gl::Execute<Slot::Clear>(context, mask);
}

void LineStippleHookEtqw(DriverContext& context, GLint factor, GLushort pattern) {
  if (ExtendedEngineHookObject* object = ExtendedEngineObject(context)) {
    // Set before anything else is drawn: `DrawElementsHookEtqw` then skips the choice of programs,
    // so a variant still bound here would stay in use for the draws that follow. Putting the
    // application's program back prevents that.
    object->lineStippleSeen = true;
    // No variant is chosen from now on.
    object->makeApplicationProgramCurrent(ProgramStage::Fragment);
  }
  gl::Execute<Slot::LineStipple>(context, factor, pattern);
}

void DrawElementsHookEtqw(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ExtendedEngineHookObject* object = ExtendedEngineObject(context);
  if (!object || object->lineStippleSeen) return gl::Execute<Slot::DrawElements>(context, mode, count, type, indices);
  // A draw without indices moves no frame phase and chooses no program.
  if (count == 0) return;
  FollowFramePhase(*object);
  DrawShadowVolumesDepthPass(*object);
  // Must come before the draw is executed, which uses whichever fragment program is bound by then.
  object->selectDrawPrograms(count);
  gl::Execute<Slot::DrawElements>(context, mode, count, type, indices);
  object->afterDraw();
}

}  // namespace vek::behaviour
