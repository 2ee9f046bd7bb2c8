#pragma once

#include <span>

#include "base/flags.h"
#include "mt/mt_queue.h"

namespace vek {

class DispatchState;
class DispatchTable;
struct DispatchPair;

/// The queue's entry of every slot, which the application reaches while the queue runs.
std::span<const DispatchPair> QueueTemplate();

/// Puts the layers that the profile asks for over the queue's entries, in their order.
void PatchQueueLayers(DispatchState& dispatch, DispatchTable& table, Flags<MtProfileFlag> profile);

}  // namespace vek
