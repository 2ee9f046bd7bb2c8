/*
 * Switches between rendering, selection and feedback, and keeps the buffers and the name stack for
 * them. The mode and the feedback buffer live in the state record, while the selection buffer,
 * name stack and results live in the driver's RenderModeState. A switch flushes, checks the new
 * mode, takes the result of the old one and only then enters the new. A buffer has to be given
 * before its mode is entered, and cannot be replaced while that mode is active.
 */
#include "gl/state/commands/render_mode.h"

#include "context/state/punt_state.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/render_mode_state.h"
#include "program/keys/key_setters.h"

namespace vek::gl {
namespace {

RenderModeState& Results(GLStateRecord& state) { return *state.driver().renderMode; }
bool IsSelecting(const GLStateRecord& state) { return state.renderMode.mode == GL_SELECT; }

/// Ends the hit of the names as they are.
std::vector<GLuint>& EditNames(GLStateRecord& state) {
  Results(state).closeHit();
  return Results(state).nameStack;
}

GLenum CheckMode(GLStateRecord& state, GLenum mode) {
  switch (mode) {
    case GL_RENDER: return GL_NO_ERROR;
    // Only the presence of a buffer is checked here, not its size.
    case GL_SELECT: return Results(state).selectionBuffer ? GL_NO_ERROR : GL_INVALID_OPERATION;
    case GL_FEEDBACK: return state.renderMode.feedbackBuffer ? GL_NO_ERROR : GL_INVALID_OPERATION;
    default: return GL_INVALID_ENUM;
  }
}

GLint LeaveMode(GLStateRecord& state) {
  RenderModeState& results = Results(state);
  if (IsSelecting(state)) return results.endSelection();
  if (state.renderMode.mode != GL_FEEDBACK) return 0;
  // An overflowed feedback buffer is reported as -1 in place of the count of values.
  return results.feedback.overflowed() ? -1 : static_cast<GLint>(results.feedback.count());
}

void EnterMode(GLStateRecord& state, GLenum mode) {
  RenderModeState& results = Results(state);
  RenderModeGroup& group = state.renderMode;
  if (mode == GL_SELECT) results.beginSelection();
  if (mode == GL_FEEDBACK) results.feedback.start(group.feedbackBuffer, group.feedbackSize);
  group.mode = mode;
  // Names do not carry over: a mode is entered with an empty stack.
  results.nameStack.clear();

  const bool selectsInSoftware = mode == GL_SELECT && !results.selectsOnGpu() && !results.selectsOnVertexPath();
  // Feedback always sets the software condition, selection only if neither the GPU nor the vertex
  // path does the selecting. Both conditions are written on each switch, so those of the mode just
  // left are cleared.
  state.links.punt->setCondition(context::PuntBit::SoftwareRenderMode, mode == GL_FEEDBACK || selectsInSoftware);
  state.links.punt->setCondition(context::PuntBit::SelectionByVertexPath,
                                 mode == GL_SELECT && results.selectsOnVertexPath());
  program::SetVertexKey(state.programs(), &program::VertexProgramKey::positionOnly, mode == GL_SELECT);
  program::SetVertexKey(state.programs(), &program::VertexProgramKey::feedsBack, mode == GL_FEEDBACK);
}

}  // namespace

GLint RenderModeCore(GLStateRecord& state, GLenum mode) {
  DriverContext& context = state.driver();
  const bool stays = mode == state.renderMode.mode;
  if (context.insideBeginEnd) {
    if (!stays) RecordGLError(state, GL_INVALID_OPERATION);
    return 0;
  }
  // Naming GL_SELECT again is not idle: it goes on to flush and empty the name stack. Naming
  // another present mode again returns 0 without a flush.
  if (stays && !IsSelecting(state)) return 0;
  // Pending work belongs to the old mode, so it must go out before a hit is closed or a result is
  // read.
  FlushPendingWork(context);
  if (stays) {
    EditNames(state).clear();
    return 0;
  }
  if (const GLenum error = CheckMode(state, mode); error != GL_NO_ERROR) {
    RecordGLError(state, error);
    return 0;
  }
  // The result must be taken first, because EnterMode can start new selection or feedback results.
  const GLint result = LeaveMode(state);
  EnterMode(state, mode);
  return result;
}

void SelectBufferCore(GLStateRecord& state, GLsizei size, GLuint* buffer) {
  if (size < 0) return RecordGLError(state, GL_INVALID_VALUE);
  if (IsSelecting(state)) return RecordGLError(state, GL_INVALID_OPERATION);
  Results(state).selectionBuffer = buffer;
  Results(state).selectionBufferSize = size;
}

void InitNamesCore(GLStateRecord& state) {
  if (IsSelecting(state)) EditNames(state).clear();
}

void PushNameCore(GLStateRecord& state, GLuint name) {
  if (!IsSelecting(state)) return;
  // The depth is read directly, since EditNames would end the current hit even for a push that is
  // then refused.
  if (std::ssize(Results(state).nameStack) >= context::kMaxNameStackDepth)
    return RecordGLError(state, GL_STACK_OVERFLOW);
  EditNames(state).push_back(name);
}

void LoadNameCore(GLStateRecord& state, GLuint name) {
  if (!IsSelecting(state)) return;
  if (Results(state).nameStack.empty()) return RecordGLError(state, GL_INVALID_OPERATION);
  EditNames(state).back() = name;
}

void PopNameCore(GLStateRecord& state) {
  if (!IsSelecting(state)) return;
  if (Results(state).nameStack.empty()) return RecordGLError(state, GL_STACK_UNDERFLOW);
  EditNames(state).pop_back();
}

void FeedbackBufferCore(GLStateRecord& state, GLsizei size, GLenum type, GLfloat* buffer) {
  RenderModeGroup& group = state.renderMode;
  // The types are accepted as one range of consecutive enum values, with both ends included.
  if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) return RecordGLError(state, GL_INVALID_ENUM);
  if (size < 0) return RecordGLError(state, GL_INVALID_VALUE);
  if (group.mode == GL_FEEDBACK) return RecordGLError(state, GL_INVALID_OPERATION);
  group.feedbackBuffer = buffer;
  group.feedbackSize = size;
  group.feedbackType = type;
}

void PassThroughCore(GLStateRecord& state, GLfloat token) {
  if (state.renderMode.mode != GL_FEEDBACK) return;
  // A pass-through takes two entries in the feedback results, the marker and then the caller's
  // value.
  Results(state).feedback.append(GL_PASS_THROUGH_TOKEN);
  Results(state).feedback.append(token);
}

}  // namespace vek::gl
