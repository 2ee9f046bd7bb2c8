/*
 * Opens the kernel driver's display buffers, one per GPU, and shows them as surfaces. `open` has
 * to come first: it sets the type that the later queries test and fills each GPU's record and
 * description from the allocation and the display mode. Pitch, row count and address are left to
 * `restamp`, which runs at the end of `open` and again from `refresh` once the context's lost
 * count has changed.
 */
#include "device/resource/drawable_buffer.h"

#include "device/hw_context.h"
#include "device/resource/layout_request.h"

namespace vek::device {

using hw::HwRect;

namespace {

using escape::SurfaceType;

SurfaceType BufferTypeOf(ResourceKind kind, SurfaceFormat format) {
  switch (kind) {
    case ResourceKind::WindowDepth: return SurfaceType::Depth;
    case ResourceKind::WindowBack:
      return format == SurfaceFormat::A2Bgr10 ? SurfaceType::TenBitBack : SurfaceType::Back;
    case ResourceKind::WindowFront: return SurfaceType::Front;
    case ResourceKind::WindowMultisample:
    case ResourceKind::WindowMultisampleAlt: return SurfaceType::Multisample;
    case ResourceKind::WindowAuxiliary: return SurfaceType::Auxiliary;
    case ResourceKind::Screen: return SurfaceType::Screen;
    case ResourceKind::SecondScreen: return SurfaceType::SecondScreen;
    case ResourceKind::Overlay: return SurfaceType::Overlay;
    default: return SurfaceType::Shared;
  }
}

// Back and front buffers ask for `micro` 0, the other types for 1. This is a request: `open`
// describes the surface with the tiling that the allocation reports.
hw::TileModeWord WishedTiling(SurfaceType type) {
  const bool shownAsColor = type == SurfaceType::Back || type == SurfaceType::Front;
  return {.macro = 1, .micro = !shownAsColor, .arrayMode = 8};
}

}  // namespace

HwDrawableBuffer::HwDrawableBuffer(const HwResourceDesc& desc, uint32_t copyCount)
    : HwSurface(desc, copyCount), records_(copyCount) {
  desc_.layoutOption = Orientation::TopDownDisplayable;
  drawable_ = desc.kind != ResourceKind::SharedWindowBuffer;
  unused_.store(false, std::memory_order_relaxed);
}

bool HwDrawableBuffer::open(HwContext& context, SurfaceFormat format) {
  type_ = BufferTypeOf(desc_.kind, format);
  // Taken before the loop, so that a loss while the buffers are being opened leaves a difference,
  // and the next `refresh` restamps.
  adapterStamp_ = context.lostCount();
  for (uint32_t gpu = 0; gpu < copyCount(); ++gpu) {
    const escape::DisplayModeReply mode = context.kernel().queryAdapterInfo(gpu);
    Record& record = records_[gpu];
    record.storage = context.kernelContext().openDisplaySurface({type_, gpu, format, WishedTiling(type_)});
    if (!record.storage) return false;
    const AllocationDescription& buffer = record.storage->description();
    record.origin = {buffer.originX, buffer.originY};
    record.rotation = mode.rotation;

    hw::SurfaceDescription& copy = copies_[gpu];
    copy.format = buffer.format;
    copy.specialSwap = type_ == SurfaceType::Overlay;
    // The visible size is the display mode's; the allocation may be wider and taller, which
    // `restamp` records as pitch and rows.
    copy.width = copy.levels[0].unpaddedWidth = mode.width;
    copy.height = copy.levels[0].unpaddedHeight = mode.height;
    copy.levels[0].tiling = buffer.tiling;
    desc_.tileMode = buffer.compression ? TileMode::TiledFastClear : TileModeOf(buffer.tiling);
  }
  restamp(context);
  return true;
}

// The base class renews the addresses first. The slice size counts padding: 4-byte elements, pitch
// 2048 and 1088 rows give 8,912,896 bytes.
void HwDrawableBuffer::restamp(const HwContext& context) {
  HwSurface::restamp(context);
  for (uint32_t gpu = 0; gpu < copyCount() && getStorage(gpu); ++gpu) {
    const AllocationDescription& buffer = getStorage(gpu)->description();
    hw::SurfaceLevelRecord& level = copies_[gpu].levels[0];
    level.pitch = buffer.pitch;
    level.height = buffer.rows;
    level.sliceBytes = GetSurfaceFormatInfo(buffer.format).bytesPerElement() * buffer.pitch * buffer.rows;
  }
  storageSize_ = description().levels[0].sliceBytes;
}

std::byte* HwDrawableBuffer::map(HwContext& context, MapMode mode) {
  if (mappedAddress()) return nullptr;
  // The processor sees the first GPU's memory. Linked GPUs that take turns at the frames each draw into their own copy
  // at the same place: while a later one draws alone, its copy comes through staging memory.
  if (copyOf(FirstDrawingGpu(context)) != 0) return mapRange(context, mode, 0, storageSize_);
  // The requested mode is not used on this path: `finishWrites` does the waiting, so the mapping
  // is recorded as one that does not wait.
  mapMode_ = MapMode::Persistent;
  context.finishWrites();
  return mapInPlace(context, 0, storageSize_);
}

// Turns desktop positions into positions in this GPU's buffer: a window at x 2000 over a buffer
// with origin 1920 starts at 80. Nothing is clipped, so x and y may be negative.
HwRect HwDrawableBuffer::originRect(const HwContext& context, uint32_t gpu) const {
  HwRect rect = context.drawableRect();
  rect.x -= records_[gpu].origin.x;
  rect.y -= records_[gpu].origin.y;
  return rect;
}

HwRect HwDrawableBuffer::drawableRect(const HwContext& context, uint32_t) const { return context.drawableRect(); }

bool HwDrawableBuffer::isWindowBuffer() const {
  return type_ == SurfaceType::Back || type_ == SurfaceType::Front || type_ == SurfaceType::Depth;
}

// The base class drops mappings and addresses first, while the memory they refer to is still held
// by the records.
void HwDrawableBuffer::releaseStorage() {
  HwSurface::releaseStorage();
  for (Record& record : records_) record.storage.reset();
}

}  // namespace vek::device
