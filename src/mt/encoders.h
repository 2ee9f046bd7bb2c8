#pragma once

#include <span>

namespace vek::context {
struct DispatchPair;
}  // namespace vek::context

namespace vek::mt {

/// The queue's entry of every slot, which the application reaches while the queue runs.
std::span<const context::DispatchPair> QueueTemplate();

}  // namespace vek::mt
