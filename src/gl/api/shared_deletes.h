#pragma once

#include <algorithm>

#include "context/fwd.h"
#include "context/table/slot.h"

namespace vek::gl {

/// The deletes of the objects that the contexts of a share group share.
inline constexpr context::Slot kSharedDeletes[] = {
    context::Slot::DeleteLists,           context::Slot::DeleteTextures,
    context::Slot::DeleteBuffers,         context::Slot::DeleteShader,
    context::Slot::DeleteProgram,         context::Slot::DeleteObjectARB,
    context::Slot::DeleteProgramsARB,     context::Slot::DeleteRenderbuffersEXT,
    context::Slot::DeleteFramebuffersEXT, context::Slot::DeleteFragmentShaderVEK,
    context::Slot::DeleteVertexShaderEXT,
};

constexpr bool DeletesSharedObjects(context::Slot slot) { return std::ranges::count(kSharedDeletes, slot) != 0; }

/// Returns once the calls that the other contexts of the share group queued for their workers, and whose callers have
/// returned, have run, where this context shares its objects: a bind of an object that this thread is about to delete
/// may still wait in another context's queue, where it would find the name gone and bind a new object or none. The
/// command queue fills the wait in as it starts a worker; until then no context queues, and nothing waits.
using GroupCallsWait = void (*)(DriverContext& context);
void SetGroupCallsWait(GroupCallsWait wait);
void AwaitGroupCalls(DriverContext& context);

}  // namespace vek::gl
