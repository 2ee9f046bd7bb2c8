/*
 * Holds the one wait function of the process and calls it for contexts that share their names.
 */
#include "gl/api/shared_deletes.h"

#include <atomic>

#include "context/names/object_namespace.h"
#include "gl/driver_context.h"

namespace vek::gl {
namespace {

std::atomic<GroupCallsWait> gGroupCallsWait = nullptr;

}  // namespace

void SetGroupCallsWait(GroupCallsWait wait) { gGroupCallsWait.store(wait, std::memory_order_release); }

void AwaitGroupCalls(DriverContext& context) {
  if (!context.names->isShared()) return;
  // The acquire pairs with the release in SetGroupCallsWait, so what was written before the wait
  // was set is visible to it.
  if (const GroupCallsWait wait = gGroupCallsWait.load(std::memory_order_acquire)) wait(context);
}

}  // namespace vek::gl
