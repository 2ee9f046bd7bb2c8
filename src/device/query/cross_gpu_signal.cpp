/*
 * Makes GPUs wait for one another through words in memory that one writes at the end of its pipe
 * and another waits on. `CrossGpuSignal` takes slots from a ring for each waiting GPU: `begin`
 * emits the signals and notes the slots, and `end` waits on them and uses up the list.
 * `HwPatternFill` keeps a single signal in a surface.
 */
#include "device/query/cross_gpu_signal.h"

#include "base/bits.h"

namespace vek::device {
namespace {

// The modes of `emitEndOfPipeSignal`.
constexpr uint32_t kSignal = 0;
constexpr uint32_t kRearm = 1;

void FillUnsignalled(std::byte* memory, const hw::SignalMemoryLayout& layout) {
  for (size_t word = 0; word < layout.size / sizeof(uint32_t); ++word)
    StoreUnaligned(memory + word * sizeof(uint32_t), layout.initialWord);
}

}  // namespace

CrossGpuSignal::CrossGpuSignal(const HwContext& context)
    : HwQuery(HwQueryType::CrossGpuSignal), allGpusMask(LowMask(std::min(context.device().gpuCount(), kMaxGpus))) {}

bool CrossGpuSignal::prepareMemory(HwContext& context) {
  // The memory is filled only once; afterwards the slots are made ready again by the rearming in
  // `end`.
  if (memory_) return true;
  const hw::SignalMemoryLayout layout =
      context.layer().query.getQueryResultSizes(context.layerContext(), kMaxGpus * kRingLength);
  memory_ = context.allocateMapped({layout.size, layout.alignment});
  if (!memory_) return false;
  slotSize_ = layout.slotSize;
  FillUnsignalled(memory_.cpu(), layout);
  return true;
}

bool CrossGpuSignal::begin(HwContext& context) {
  if (!prepareMemory(context)) return false;
  pending_.clear();
  for (const unsigned waiter : SetBits(waitingMask & allGpusMask)) {
    // A GPU does not wait for itself: with both masks 3, GPU 0 waits for 1 and GPU 1 for 0.
    for (const unsigned signaller : SetBits(signallingMask & allGpusMask & ~(1u << waiter))) {
      uint32_t& position = ringPositions_[waiter];
      // Waiter 2 at position 10 uses slot 2 * 255 + 10 = 520, so the rings of two waiters never
      // overlap.
      const uint32_t offset = (waiter * kRingLength + position) * slotSize_;
      position = (position + 1) % kRingLength;
      context.layer().sync.emitEndOfPipeSignal(context.layerContext(), 1u << signaller, memory_.gpu().at(offset),
                                               kSignal);
      pending_.push_back({waiter, offset});
    }
  }
  return true;
}

void CrossGpuSignal::end(HwContext& context) {
  const hw::SyncEntries& sync = context.layer().sync;
  // The exchange empties the list, so a second `end` without a `begin` emits nothing.
  for (const Slot& slot : std::exchange(pending_, {})) {
    const hw::SurfaceAddressRef place = memory_.gpu().at(slot.offset);
    sync.emitWaitForSignal(context.layerContext(), 1u << slot.gpu, place);
    // Must follow the wait, or the waiter could erase the signal before seeing it.
    sync.emitEndOfPipeSignal(context.layerContext(), 1u << slot.gpu, place, kRearm);
  }
}

HwPatternFill::HwPatternFill(HwContext& context)
    : layout_(context.layer().query.getQueryResultSizes(context.layerContext(), 1)) {}

bool HwPatternFill::apply(HwContext& context, HwResource& surface) {
  if (surface.storageSize() < layout_.size) return false;
  const ResourceMapping mapping(context, surface, MapMode::Discard);
  if (!mapping) return false;
  FillUnsignalled(mapping.data(), layout_);
  surface_ = &surface;
  return true;
}

void HwPatternFill::writeFrameMarker(HwContext& context) {
  // Filling the surface again removes the last signal, which would otherwise let a waiter through
  // at once.
  if (!surface_ || !apply(context, *surface_)) return;
  surface_->refresh(context);
  context.layer().sync.emitEndOfPipeSignal(context.layerContext(), kFirstGpuMask, surface_->description().memory,
                                           kSignal);
}

void HwPatternFill::EmitWait(HwContext& context, HwResource& surface) {
  surface.refresh(context);
  context.layer().sync.emitWaitForSignal(context.layerContext(), kFirstGpuMask, surface.description().memory);
}

}  // namespace vek::device
