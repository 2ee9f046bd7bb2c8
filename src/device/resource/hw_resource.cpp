#include "device/resource/hw_resource.h"

#include "device/hw_context.h"
#include "hw/chip/surface_format.h"

namespace vek::device {
namespace {

std::atomic<uint64_t> nextCommandStamp = 1;

uint64_t NextCommandStamp() { return nextCommandStamp.fetch_add(1, std::memory_order_relaxed); }

/// Raises a stamp to a new value, which a move on another thread may have passed meanwhile.
void RaiseStamp(std::atomic<uint64_t>& stamp) {
  const uint64_t raised = NextCommandStamp();
  uint64_t stood = stamp.load(std::memory_order_relaxed);
  while (stood < raised && !stamp.compare_exchange_weak(stood, raised, std::memory_order_release)) {
  }
}

}  // namespace

uint64_t HwResource::bufferBytes() const {
  return uint64_t{width()} * GetSurfaceFormatInfo(description().format).bytesPerElement();
}

HwResource::HwResource(const HwResourceDesc& desc, uint32_t copyCount)
    : desc_(desc), copies_(copyCount), commandStamp_(NextCommandStamp()) {}

SurfaceFormat HwResource::format() const { return isCompanion() ? companionBlock()->format : description().format; }

bool HwResource::refresh(const HwContext& context) {
  noteNamed();
  // Contexts on several threads may be drawing with it, so nothing is written that has not changed.
  if (unused_.load(std::memory_order_relaxed)) unused_.store(false, std::memory_order_relaxed);
  if (adapterStamp_ == context.lostCount()) return false;
  adapterStamp_ = context.lostCount();
  restamp(context);
  return true;
}

void HwResource::noteNamed() {
  // Every context names its resources at every draw, and the counter is the whole process's: a stamp that no copy has
  // taken down since it last moved tells nothing new by moving, and is left as it is.
  const std::optional<uint64_t> takenDown = CommandStampsTakenDown();
  if (!takenDown || stampedAtTakenDown_.load(std::memory_order_acquire) != *takenDown) {
    RaiseStamp(commandStamp_);
    if (takenDown) stampedAtTakenDown_.store(*takenDown, std::memory_order_release);
  }
  if (HwResource& owner = memoryOwner(); &owner != this) owner.noteNamed();
}

CommandStampTakeDown::CommandStampTakeDown() { HwResource::takeDowns_.fetch_add(1, std::memory_order_seq_cst); }

CommandStampTakeDown::~CommandStampTakeDown() {
  HwResource::takeDowns_.fetch_add(HwResource::kTakingDown - 1, std::memory_order_seq_cst);
}

void HwResource::restamp(const HwContext&) {
  for (uint32_t gpu = 0; gpu < copyCount(); ++gpu) {
    hw::SurfaceAddressRef& memory = copies_[gpu].memory;
    if (const AllocationNode* storage = getStorage(gpu)) memory = storage->description().address().at(memory.offset);
  }
}

void HwResource::releaseStorage() {
  for (hw::SurfaceDescription& copy : copies_) copy.memory = {};
}

}  // namespace vek::device
