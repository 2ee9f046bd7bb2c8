/*
 * Claims eight numbered slots through one atomic flag each, whose exchange lets a single thread
 * win a slot until it is freed.
 */
#include "platform/fixed_slots.h"

#include <atomic>

namespace vek::platform {
namespace {

constexpr unsigned kSlotCount = 8;
constinit std::atomic<bool> claimed[kSlotCount] = {};
constinit std::atomic<bool> refused = false;

}  // namespace

bool ClaimFixedTlsSlot(unsigned n) { return n < kSlotCount && !refused && !claimed[n].exchange(true); }

void FreeFixedTlsSlot(unsigned n) {
  if (n < kSlotCount) claimed[n] = false;
}

void RefuseFixedTlsSlots(bool refuse) { refused = refuse; }

}  // namespace vek::platform
