#include "mt/mt_queue.h"

#include "platform/thread.h"

namespace vek {

MtQueue::MtQueue() = default;
MtQueue::~MtQueue() = default;

}  // namespace vek
