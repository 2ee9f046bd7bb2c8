#pragma once

#include "context/table/slot.h"
#include "vek/gl.h"

namespace vek {

class DispatchState;
struct MtQueue;

/// The queue's own entry of every slot, under any layer.
const Entries& QueueEntries();

/// Puts the layers that the profile asks for over the queue's entries, and makes the shadow that they keep.
void PatchQueueLayers(DispatchState& dispatch, MtQueue& queue);

/// What a glBindBuffer on the writer's side tells the queue, whichever entry queues or runs it.
void NoteBufferBinding(MtQueue& queue, GLenum target, GLuint buffer);

}  // namespace vek
