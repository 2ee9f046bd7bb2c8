/*
 * Keeps the writer's picture of the client arrays current, either step by step as pointer and
 * enable calls arrive, or wholesale from the context's record. The snapshot replaces whatever the
 * steps had built up and ends the stale state.
 */
#include "mt/client_shadow.h"

#include "gl/driver_context.h"
#include "gl/state/state_record.h"
#include "mt/mt_queue.h"

namespace vek::mt {

void MtClientShadow::pointerGiven(context::Attribute array, const MtArrayRecord& record) {
  const uint32_t bit = 1u << ToUnderlying(array);
  records[ToUnderlying(array)] = record;
  // The binding at this moment decides, so a later change of arrayBuffer leaves the bit alone. Any
  // copy was taken through the previous pointer and no longer counts.
  clientMemory = arrayBuffer ? clientMemory & ~bit : clientMemory | bit;
  copied &= ~bit;
}

void MtClientShadow::setEnabled(context::Attribute array, bool on) {
  const uint32_t bit = 1u << ToUnderlying(array);
  enabled = on ? enabled | bit : enabled & ~bit;
}

void SnapshotClientArrays(gl::DriverContext& context) {
  MtClientShadow* shadow = context.queue->shadow.get();
  if (!shadow) return;
  const gl::ClientArrayBlock& arrays = context.arrays;
  shadow->arrayBuffer = context.state->buffers.name(gl::BufferTarget::Array);
  shadow->elementBuffer = context.state->buffers.name(gl::BufferTarget::ElementArray);
  shadow->enabled = arrays.enabledMask & ((1u << context::kClientArrayCount) - 1);
  shadow->clientMemory = 0;
  for (int i = 0; i < context::kClientArrayCount; ++i) {
    const gl::ArrayDescriptor& array = arrays.descriptors[i];
    // An array that has no memory keeps no pointer that could be copied from.
    shadow->records[i] = {array.lacksMemory() ? nullptr : array.pointer, array.size, array.type, array.stride};
    if (!array.buffer) shadow->clientMemory |= 1u << i;
  }
  // No copy is assumed to match the fresh records, so every enabled client-memory array is pending
  // again.
  shadow->copied = 0;
  shadow->clientActiveUnit = arrays.clientActiveUnit;
  shadow->locked = arrays.locked;
  shadow->lockFirst = arrays.lockFirst;
  shadow->lockCount = arrays.lockCount;
  shadow->stale = false;
}

}  // namespace vek::mt
