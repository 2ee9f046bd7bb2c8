#include "mt/client_shadow.h"

#include "context/driver_context.h"
#include "gl/state/state_record.h"
#include "mt/mt_queue.h"

namespace vek {

void MtClientShadow::pointerGiven(Attribute array) {
  const uint32_t bit = 1u << ToUnderlying(array);
  clientMemory = arrayBuffer ? clientMemory & ~bit : clientMemory | bit;
}

void MtClientShadow::setEnabled(Attribute array, bool on) {
  const uint32_t bit = 1u << ToUnderlying(array);
  enabled = on ? enabled | bit : enabled & ~bit;
}

void SnapshotClientArrays(DriverContext& context) {
  MtClientShadow* shadow = context.queue->shadow.get();
  if (!shadow) return;
  const ClientArrayBlock& arrays = context.arrays;
  shadow->arrayBuffer = context.state->buffers.name(BufferTarget::Array);
  shadow->elementBuffer = context.state->buffers.name(BufferTarget::ElementArray);
  shadow->enabled = arrays.enabledMask & ((1u << kClientArrayCount) - 1);
  shadow->clientMemory = 0;
  for (int i = 0; i < kClientArrayCount; ++i)
    if (!arrays.descriptors[i].buffer) shadow->clientMemory |= 1u << i;
  shadow->clientActiveUnit = arrays.clientActiveUnit;
  shadow->stale = false;
}

}  // namespace vek
