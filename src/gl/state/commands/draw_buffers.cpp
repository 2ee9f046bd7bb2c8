/*
 * Carries out glDrawBuffer, glDrawBuffers and glReadBuffer for the window and for framebuffer
 * objects. Enums are first mapped to a buffer selection, so errors are found before anything is
 * stored. `Select` then hands the selection to the bound object, or records it as the window's
 * own. Because the window's choice stays in the state record, `ReselectWindowDrawBuffers` can
 * apply it again at any time.
 */
#include "gl/state/commands/draw_buffers.h"

#include <algorithm>
#include <span>

#include "context/context_root.h"
#include "context/state/enum_table.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"

namespace vek::gl {
namespace {

using enum context::ColorBuffer;

// These count the enums that exist, not the buffers that can be used: a name in these ranges that
// cannot be used is an invalid operation rather than an invalid enum.
constexpr GLenum kAuxBufferEnumCount = 4, kAttachmentEnumCount = 16;

/// The buffers that an enum names. It is valid when the window has the first; those of the others that it lacks drop
/// out.
struct WindowBufferName {
  GLenum name;
  std::array<context::ColorBuffer, context::kMaxColorAttachments> buffers;
};

// The first buffer of a row decides whether the name is valid, so it must be the one that the name
// cannot do without.
constexpr WindowBufferName kWindowBufferNames[] = {
    {GL_NONE, {}},
    {GL_FRONT_LEFT, {FrontLeft}},
    {GL_FRONT_RIGHT, {FrontRight}},
    {GL_BACK_LEFT, {BackLeft}},
    {GL_BACK_RIGHT, {BackRight}},
    {GL_FRONT, {FrontLeft, FrontRight}},
    {GL_BACK, {BackLeft, BackRight}},
    {GL_LEFT, {FrontLeft, None, BackLeft}},
    {GL_RIGHT, {FrontRight, BackRight}},
    {GL_FRONT_AND_BACK, {FrontLeft, FrontRight, BackLeft, BackRight}},
};

// `None` and `FrontLeft` pass on every visual. `BackRight` needs both double buffering and stereo.
bool WindowHas(const VisualGroup& visual, context::ColorBuffer buffer) {
  const bool back = buffer == BackLeft || buffer == BackRight, right = buffer == FrontRight || buffer == BackRight;
  return (!back || visual.doubleBuffered) && (!right || visual.stereo);
}

// The subtraction is unsigned, so one comparison checks both ends: GL_NONE gives 0 - 0x8CE0 =
// 0xFFFF7320, which is far out of range.
bool IsAttachment(GLenum buffer) { return buffer - GL_COLOR_ATTACHMENT0_EXT < context::kMaxColorAttachments; }

// Expects GL_NONE or a name that `IsAttachment` accepts.
context::ColorBuffer ToAttachment(GLenum buffer) {
  return buffer == GL_NONE ? None : context::AttachmentBuffer(static_cast<int>(buffer - GL_COLOR_ATTACHMENT0_EXT));
}

bool DrawsToObject(const GLStateRecord& state) { return state.framebufferObjects.drawFramebuffer != 0; }

/// What an enum names in the framebuffer that is bound for drawing.
context::GlResult MapBuffer(const GLStateRecord& state, GLenum buffer, context::DrawBufferSelection& selection) {
  if (DrawsToObject(state) && (buffer == GL_NONE || IsAttachment(buffer))) {
    selection.buffers[0] = ToAttachment(buffer);
    return context::GlResult::Ok;
  }
  // With an object bound, the window's mapping serves only to choose the error: a name valid for
  // the window becomes an invalid operation, and an unknown one stays an invalid enum.
  const context::GlResult result = MapDrawBufferEnum(state, buffer, selection);
  return result == context::GlResult::Ok && DrawsToObject(state) ? context::GlResult::InvalidOperation : result;
}

context::GlResult MapBufferList(const GLStateRecord& state, std::span<const GLenum> buffers,
                                context::DrawBufferSelection& selection) {
  selection = {.outputs = {0, 1, 2, 3}};
  for (size_t i = 0; i < buffers.size(); ++i) {
    // Each output of a list takes exactly one buffer, so names that can stand for several are
    // refused.
    if (context::IsOneOf(buffers[i], GL_FRONT, GL_BACK, GL_LEFT, GL_RIGHT, GL_FRONT_AND_BACK))
      return context::GlResult::InvalidOperation;
    context::DrawBufferSelection single;
    if (const context::GlResult result = MapBuffer(state, buffers[i], single); result != context::GlResult::Ok)
      return result;
    const context::ColorBuffer buffer = single.buffers[0];
    // A buffer may appear once, but `None` may repeat: back left, none, back left fails at the
    // third entry, while none, none is fine.
    if (buffer != None && std::ranges::count(selection.buffers, buffer) != 0)
      return context::GlResult::InvalidOperation;
    selection.buffers[i] = buffer;
  }
  return context::GlResult::Ok;
}

void Select(GLStateRecord& state, std::span<const GLenum> names, const context::DrawBufferSelection& selection) {
  // The object's selection stays out of the record, so the window's own is still there when the
  // window is bound again.
  if (DrawsToObject(state)) return Framebuffers(state.links).setDrawBuffers(selection);
  context::FramebufferGroup& framebuffer = state.framebuffer;
  // A shorter list must not leave names of a longer one behind it.
  framebuffer.drawBuffers.fill(GL_NONE);
  std::ranges::copy(names, framebuffer.drawBuffers.begin());
  framebuffer.drawBufferCount = static_cast<int>(names.size());
  framebuffer.windowSelection = selection;
  ReselectWindowDrawBuffers(state);
}

}  // namespace

context::GlResult MapDrawBufferEnum(const GLStateRecord& state, GLenum buffer,
                                    context::DrawBufferSelection& selection) {
  const auto* row = std::ranges::find(kWindowBufferNames, buffer, &WindowBufferName::name);
  if (row == std::end(kWindowBufferNames)) {
    const bool known =
        buffer - GL_AUX0 < kAuxBufferEnumCount || buffer - GL_COLOR_ATTACHMENT0_EXT < kAttachmentEnumCount;
    return known ? context::GlResult::InvalidOperation : context::GlResult::InvalidEnum;
  }
  // On a double-buffered visual without stereo, GL_FRONT_AND_BACK keeps front left and back left,
  // and the two right buffers become `None` in their places. GL_BACK on a single-buffered visual
  // fails here.
  if (!WindowHas(state.visual, row->buffers[0])) return context::GlResult::InvalidOperation;
  std::ranges::transform(row->buffers, selection.buffers.begin(),
                         [&](context::ColorBuffer named) { return WindowHas(state.visual, named) ? named : None; });
  return context::GlResult::Ok;
}

void ReselectWindowDrawBuffers(GLStateRecord& state) {
  if (DrawsToObject(state)) return;
  const context::DrawBufferSelection& selection = state.framebuffer.windowSelection;
  if (wp::wpSurface* surface = state.links.root->drawSurface) SetSurfaceBufferSelection(*surface, selection);
  Framebuffers(state.links).setDrawBuffers(selection);
}

void DrawBufferCore(GLStateRecord& state, GLenum buffer) {
  const context::FramebufferGroup& framebuffer = state.framebuffer;
  // The shortcut holds for the window alone, since the names in the record say nothing about a
  // bound object.
  if (!DrawsToObject(state) && framebuffer.drawBufferCount == 1 && framebuffer.drawBuffers[0] == buffer) return;
  context::DrawBufferSelection selection;
  if (const context::GlResult result = MapBuffer(state, buffer, selection); result != context::GlResult::Ok)
    return RecordGLError(state, result);
  Select(state, {&buffer, 1}, selection);
}

void DrawBuffersCore(GLStateRecord& state, GLsizei count, const GLenum* buffers) {
  // `MapBufferList` and `Select` write one element for each name without a check of their own, so
  // they rely on this bound.
  if (count < 0 || count > state.limits.maxDrawBuffers) return RecordGLError(state, GL_INVALID_VALUE);
  if (!buffers) return RecordGLError(state, GL_INVALID_OPERATION);
  const std::span names(buffers, count);
  context::DrawBufferSelection selection;
  if (const context::GlResult result = MapBufferList(state, names, selection); result != context::GlResult::Ok)
    return RecordGLError(state, result);
  Select(state, names, selection);
}

void ReadBufferCore(GLStateRecord& state, GLenum buffer) {
  if (state.framebufferObjects.readFramebuffer != 0) {
    if (buffer != GL_NONE && !IsAttachment(buffer)) return RecordGLError(state, GL_INVALID_ENUM);
    return Framebuffers(state.links).setReadBuffer(ToAttachment(buffer));
  }
  // Refused ahead of the mapping, which would accept GL_FRONT_AND_BACK and report an attachment as
  // an invalid operation.
  if (buffer == GL_FRONT_AND_BACK || buffer - GL_COLOR_ATTACHMENT0_EXT < kAttachmentEnumCount)
    return RecordGLError(state, GL_INVALID_ENUM);
  context::DrawBufferSelection selection;
  if (const context::GlResult result = MapDrawBufferEnum(state, buffer, selection); result != context::GlResult::Ok)
    return RecordGLError(state, result);
  state.pixel.readBuffer = buffer;
  // Reading takes one buffer, the first of the row: GL_FRONT reads front left and GL_BACK reads
  // back left.
  Framebuffers(state.links).setReadBuffer(selection.buffers[0]);
}

}  // namespace vek::gl
