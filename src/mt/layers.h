#pragma once

#include "context/table/slot.h"
#include "vek/gl.h"

namespace vek::context {
class DispatchState;
}  // namespace vek::context

namespace vek::mt {

struct MtQueue;

/// The queue's own entry of every slot, under any layer.
const context::Entries& QueueEntries();

/// Puts the layers that the profile asks for over the queue's entries, and makes the shadow that they keep.
void PatchQueueLayers(context::DispatchState& dispatch, MtQueue& queue);

/// What a glBindBuffer on the writer's side tells the queue, whichever entry queues or runs it.
void NoteBufferBinding(MtQueue& queue, GLenum target, GLuint buffer);

}  // namespace vek::mt
