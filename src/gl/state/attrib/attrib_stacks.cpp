/*
 * Keeps saved attribute groups on two bounded stacks in the driver context and gives them back on
 * a pop. Copies meant for another context wait in that context's pendingCopies until
 * RestoreAttribGroupsForCopy applies them.
 */
#include "gl/state/attrib/attrib_stacks.h"

#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

AttribStacks& Stacks(GLStateRecord& state) { return *state.driver().attribStacks; }

void Pop(GLStateRecord& state, std::vector<SavedGroups>& stack) {
  if (stack.empty()) return RecordGLError(state, GL_STACK_UNDERFLOW);
  // Draws still pending were issued under the present state, so they go out before the restore
  // changes it.
  FlushPendingWork(state.driver());
  stack.back().restore(state);
  stack.pop_back();
}

}  // namespace

void SavedGroups::restore(GLStateRecord& state) const {
  // SaveServerGroups adds a group's enables before its values, so in reverse the values come back
  // first and the enables have the last word.
  for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) (*group)(state);
}

void PushAttribCore(GLStateRecord& state, GLbitfield mask) {
  // Tested before anything is saved, so an overflow leaves the stack as it was.
  if (Stacks(state).server.size() == context::kMaxAttribStackDepth) return RecordGLError(state, GL_STACK_OVERFLOW);
  Stacks(state).server.push_back(SaveServerGroups(state, mask));
}

void PushClientAttribCore(GLStateRecord& state, GLbitfield mask) {
  if (Stacks(state).client.size() == context::kMaxClientAttribStackDepth)
    return RecordGLError(state, GL_STACK_OVERFLOW);
  Stacks(state).client.push_back(SaveClientGroups(state, mask));
}

void PopAttribCore(GLStateRecord& state) { Pop(state, Stacks(state).server); }
void PopClientAttribCore(GLStateRecord& state) { Pop(state, Stacks(state).client); }

void SaveAttribGroupsForCopy(GLStateRecord& source, GLbitfield mask, DriverContext& destination) {
  destination.attribStacks->pendingCopies.push_back(SaveServerGroups(source, mask));
}

void RestoreAttribGroupsForCopy(GLStateRecord& state) {
  // In the order in which they were made, so that the latest copy holds.
  for (const SavedGroups& copy : std::exchange(Stacks(state).pendingCopies, {})) {
    FlushPendingWork(state.driver());
    copy.restore(state);
  }
}

}  // namespace vek::gl
