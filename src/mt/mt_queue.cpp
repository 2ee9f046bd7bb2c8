/*
 * Creates and destroys the queue where its owned types are complete.
 */
#include "mt/mt_queue.h"

#include "mt/client_shadow.h"
#include "mt/locked_arrays.h"
#include "platform/thread.h"

namespace vek::mt {

MtQueue::MtQueue() = default;
MtQueue::~MtQueue() = default;

}  // namespace vek::mt
