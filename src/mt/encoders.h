#pragma once

#include <span>

namespace vek {

struct DispatchPair;

/// The queue's entry of every slot, which the application reaches while the queue runs.
std::span<const DispatchPair> QueueTemplate();

}  // namespace vek
