#include "device/program/program_code_area.h"

#include <cstring>

#include "device/hw_context.h"
#include "device/memory/shared_heap.h"

namespace vek::device {
namespace {

/// Code is fetched from the start of a 256-byte line.
constexpr uint32_t kCodeAlignment = 256;
/// Room for a few dozen programs of the usual length; a longer one takes a block of its own size.
constexpr uint32_t kCodeBlockBytes = 64 << 10;

}  // namespace

bool KeepsCodeInGpuMemory(const hw::HwLayerCaps& caps) {
  return caps.pixel.codeInGpuMemory && caps.vertex.codeInGpuMemory;
}

void ReleaseToCodeArea::operator()(GpuBufferStorage* code) const { area->release(GpuBufferPtr(code)); }

// System memory stays mapped, so code is written in place: a copy into video memory would need staging memory of
// its own, which is just what is missing once the application has filled memory.
ProgramCodeArea::ProgramCodeArea(HwDevice& device)
    : shared_(device.sharedHeap()),
      heap_(device,
            {.blockSize = kCodeBlockBytes, .alignment = kCodeAlignment, .persistentMap = true, .codeBlocks = true}) {}

ProgramCodeArea::~ProgramCodeArea() = default;

bool ProgramCodeArea::reserve(HwContext& context) {
  // A range that no stream has named goes back at once, and its block stays with the heap.
  return heap_.allocate(context, UsageClass::System, kCodeAlignment) != nullptr;
}

CodeRangePtr ProgramCodeArea::store(HwContext& context, std::span<const std::byte> code) {
  retireReleased(context);
  GpuBufferPtr storage = heap_.allocate(context, UsageClass::System, code.size());
  if (!storage) return nullptr;
  // A fresh range is one that no command still reads.
  std::byte* const bytes = storage->map(context, MapMode::Persistent);
  if (!bytes) return nullptr;
  std::memcpy(bytes, code.data(), code.size());
  storage->unmap(context);
  return CodeRangePtr(storage.release(), {this});
}

void ProgramCodeArea::empty(HwContext& context) {
  std::vector<GpuBufferPtr> released;
  {
    const auto guard = shared_.lock();
    released.swap(released_);
  }
  context.finish();
  released.clear();
  heap_.empty(context);
}

void ProgramCodeArea::release(GpuBufferPtr code) {
  const auto guard = shared_.lock();
  released_.push_back(std::move(code));
}

void ProgramCodeArea::retireReleased(HwContext& context) {
  std::vector<GpuBufferPtr> released;
  {
    const auto guard = shared_.lock();
    released.swap(released_);
  }
  for (GpuBufferPtr& code : released) RetireGpuBuffer(context, std::move(code));
}

}  // namespace vek::device
