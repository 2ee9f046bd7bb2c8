/*
 * Makes a view by copying the descriptions of another resource and editing the copies, so no
 * memory is taken or moved. `initialize` takes the copies, makes the one edit that the mode asks
 * for, and last reads the storage size from the first level, which level and row views have
 * changed by then. Later questions about storage or rotation go on to the source through
 * `sourceGpu`, until `releaseStorage` lets it go.
 */
#include "device/resource/hw_surface_view.h"

#include <algorithm>

#include "base/bits.h"
#include "device/hw_context.h"
#include "device/resource/layout_request.h"

namespace vek::device {

using hw::SurfaceDescription;

namespace {

bool ChangesFormat(ViewMode mode) { return mode == ViewMode::Format || mode == ViewMode::CompanionFormat; }

bool NamesGpu(ViewMode mode) {
  return mode == ViewMode::Allocation || mode == ViewMode::GpuCopy || mode == ViewMode::RotatedGpuCopy;
}

bool SameElements(const SurfaceFormatInfo& a, const SurfaceFormatInfo& b) {
  return a.bitsPerElement == b.bitsPerElement && a.blockWidth == b.blockWidth && a.blockHeight == b.blockHeight;
}

bool SamePlace(const hw::SurfaceLevelRecord& a, const hw::SurfaceLevelRecord& b) {
  return a.pitch == b.pitch && a.height == b.height && a.offset == b.offset && a.sliceBytes == b.sliceBytes &&
         a.tiling == b.tiling;
}

uint32_t Shrunk(uint32_t size, uint32_t levels) { return std::max(size >> levels, 1u); }

}  // namespace

// Only a format view keeps a description for each copy of the source. The others have one, which
// is why their edits touch `copies_[0]` alone.
HwSurfaceView::HwSurfaceView(HwResource& source, ViewMode mode, uint32_t argument)
    : HwSurface(source.desc(), ChangesFormat(mode) ? source.copyCount() : 1),
      source_(&source),
      mode_(mode),
      argument_(argument) {}

uint32_t HwSurfaceView::sourceGpu(uint32_t gpu) const {
  // A surface that is no drawable has one copy, which all GPUs address.
  return NamesGpu(mode_) && source_->isDrawable() ? argument_ : gpu;
}

bool HwSurfaceView::takeSourceCopies(HwContext& context) {
  if (source_->isCompanion()) {
    if (mode_ != ViewMode::CompanionFormat || context.caps().surface.onChipCompanions) return false;
  } else {
    drawable_ = source_->isDrawable();
  }
  source_->refresh(context);
  for (uint32_t gpu = 0; gpu < copyCount(); ++gpu) {
    // The argument comes unchecked, so a GPU without a copy in the source is refused before its
    // description is read, as is a source without memory.
    if (sourceGpu(gpu) >= source_->copyCount() || !getStorage(gpu)) return false;
    copies_[gpu] = source_->description(sourceGpu(gpu));
  }
  if (const hw::FormatBlock* block = source_->formatBlock()) formatBlock_ = *block;
  adapterStamp_ = context.lostCount();
  unused_.store(false, std::memory_order_relaxed);
  return true;
}

bool HwSurfaceView::initialize(HwContext& context) {
  if (!takeSourceCopies(context)) return false;
  bool exists = true;
  switch (mode_) {
    case ViewMode::Format:
    case ViewMode::CompanionFormat:
      exists = argument_ < kSurfaceFormatCount && changeFormat(context, static_cast<SurfaceFormat>(argument_));
      break;
    case ViewMode::Allocation: addressAsPeer(context); break;
    case ViewMode::Slice: exists = selectSlice(argument_); break;
    case ViewMode::Level: exists = selectLevel(argument_); break;
    case ViewMode::Whole: drawable_ = false; break;
    case ViewMode::GpuCopy:
    case ViewMode::RotatedGpuCopy: exists = drawable_; break;
    // The subtraction wraps when the argument is past the width, but `selectColumns` refuses such
    // a start before it uses the count.
    case ViewMode::ColumnsFrom: exists = selectColumns(context, argument_, width() - argument_); break;
    case ViewMode::FirstColumns: exists = selectColumns(context, 0, argument_); break;
    case ViewMode::RowsFrom: exists = selectRows(context, argument_, height() - argument_); break;
    case ViewMode::FirstRows: exists = selectRows(context, 0, argument_); break;
    default: exists = false;
  }
  storageSize_ = description().levels[0].sliceBytes;
  return exists;
}

// A block carrier counts blocks as elements; elements of another size need a layout that agrees;
// equal elements keep theirs. On failure some copies may already be changed, so the view must be
// dropped.
bool HwSurfaceView::changeFormat(HwContext& context, SurfaceFormat format) {
  const SurfaceFormatInfo& info = GetSurfaceFormatInfo(format);
  for (SurfaceDescription& copy : copies_) {
    const SurfaceFormatInfo& old = GetSurfaceFormatInfo(copy.format);
    if (old.isCompressed() && format == BlockCarrierFormat(old)) {
      // With blocks of 4 by 4, a 10 by 10 image becomes 3 by 3 elements.
      copy.width = DivideRoundingUp(copy.width, old.blockWidth);
      copy.height = DivideRoundingUp(copy.height, old.blockHeight);
      copy.levelCount = 1;
      copy.numberFormat = format == SurfaceFormat::Rgba32I;
    } else if (!SameElements(info, old)) {
      // Asks for a layout as wide as the present pitch and accepts the format only if each level
      // in use lands where it already lies.
      hw::SurfaceLayoutRequest request =
          LayoutRequestFor(context.caps(), desc_, format, {copy.levels[0].pitch, copy.height});
      request.shape = copy.shape;
      request.depth = drawable_ ? 1 : copy.depth;
      request.levelCount = copy.levelCount;
      request.samples = copy.samples;
      request.tiling = copy.levels[0].tiling;
      hw::SurfaceLevels levels{};
      context.layer().surface.computeSurfaceLayout(context.layerContext(), request, levels);
      if (!std::equal(levels.begin(), levels.begin() + copy.levelCount, copy.levels.begin(), SamePlace)) return false;
    }
    copy.format = format;
    copy.isSigned = desc_.forceFloat || info.isFloat;
  }
  return true;
}

// Later slices stay in the view, and `slice` adds up when a slice view is viewed again. With
// slices of 4096 bytes and a depth of 6, slice 2 adds 8192 to the offset and leaves a depth of 4.
bool HwSurfaceView::selectSlice(uint32_t slice) {
  SurfaceDescription& copy = copies_[0];
  if (slice >= copy.depth) return false;
  copy.memory.offset += uint64_t{slice} * copy.levels[0].sliceBytes;
  copy.shape = hw::SurfaceShape::Flat;
  copy.depth -= slice;
  copy.slice += slice;
  return true;
}

bool HwSurfaceView::selectLevel(uint32_t level) {
  SurfaceDescription& copy = copies_[0];
  if (level >= copy.levelCount) return false;
  const uint64_t offset = copy.levels[level].offset;
  // A slice view has already stepped over slices of level 0, which are larger than this level's.
  copy.memory.offset -= uint64_t{copy.slice} * copy.levels[0].sliceBytes;
  // Take a view at slice 2 with slices of 4096 bytes on level 0, and a level 1 at 24576 with
  // slices of 1024: 8192 - 8192 + 24576 + 2048 = 26624.
  copy.memory.offset += offset + uint64_t{copy.slice} * copy.levels[level].sliceBytes;
  copy.levelCount -= level;
  // The chosen level becomes level 0, with offsets counted from it. Going upwards reads each
  // record before it is overwritten.
  for (uint32_t i = 0; i < copy.levelCount; ++i) {
    copy.levels[i] = copy.levels[i + level];
    copy.levels[i].offset -= offset;
  }
  copy.width = Shrunk(copy.width, level);
  copy.height = Shrunk(copy.height, level);
  // Array slices and cube faces keep their number on smaller levels.
  if (copy.shape == hw::SurfaceShape::Volume) copy.depth = Shrunk(copy.depth, level);
  desc_.tileMode = TileModeOf(copy.levels[0].tiling);
  drawable_ = false;
  return true;
}

bool HwSurfaceView::selectColumns(HwContext& context, uint32_t first, uint32_t count) {
  SurfaceDescription& copy = copies_[0];
  if (first >= copy.width || count == 0) return false;
  // Starting at column 0 needs no offset and works without the layer entry; the source's pitch
  // stays.
  if (first != 0) {
    const auto& blockOffset = context.layer().surface.getBlockOffset;
    if (!blockOffset.installed()) return false;
    copy.memory.offset += blockOffset(context.layerContext(), copy, 0, first, 0);
  }
  copy.width = count;
  drawable_ = false;
  return true;
}

bool HwSurfaceView::selectRows(HwContext& context, uint32_t first, uint32_t count) {
  SurfaceDescription& copy = copies_[0];
  hw::SurfaceLevelRecord& level = copy.levels[0];
  // Slices are stepped over by `sliceBytes`, which is cut below, so a surface with more levels or
  // slices cannot be split this way.
  if (first >= copy.height || count == 0 || copy.levelCount != 1 || copy.depth > 1) return false;
  if (first != 0) {
    const auto& blockOffset = context.layer().surface.getBlockOffset;
    if (!blockOffset.installed()) return false;
    const uint64_t offset = blockOffset(context.layerContext(), copy, 0, 0, first);
    // Keeps the subtraction below from wrapping. With 64 rows of 1024 bytes and a start at row 16,
    // the slice drops from 65536 to 49152 bytes and the level's height to 48.
    if (offset > level.sliceBytes) return false;
    copy.memory.offset += offset;
    level.sliceBytes -= static_cast<uint32_t>(offset);
    level.height -= std::min(level.height, first);
  }
  copy.height = count;
  drawable_ = false;
  return true;
}

void HwSurfaceView::addressAsPeer(const HwContext& context) {
  // Unless the link's aperture keeps the tiling, a peer sees the memory as linear.
  if (!context.device().adapterInfo.multiGpu.linkFlag) copies_[0].levels[0].tiling = {};
  restamp(context);
}

void HwSurfaceView::restamp(const HwContext& context) {
  HwSurface::restamp(context);
  if (mode_ == ViewMode::Allocation && getStorage())
    copies_[0].memory.address = getStorage()->description().peerAddress;
}

// Level, column and row views have cleared `drawable_`, so they answer with a rectangle of their
// own.
hw::HwRect HwSurfaceView::originRect(const HwContext& context, uint32_t gpu) const {
  return drawable_ && source_ ? source_->originRect(context, sourceGpu(gpu)) : HwSurface::originRect(context);
}

SurfaceOrigin HwSurfaceView::bufferOrigin(uint32_t gpu) const {
  return source_ ? source_->bufferOrigin(sourceGpu(gpu)) : SurfaceOrigin();
}

uint32_t HwSurfaceView::viewRotation(uint32_t gpu) const {
  return source_ && NamesGpu(mode_) ? source_->viewRotation(sourceGpu(gpu)) : 0;
}

const AllocationNode* HwSurfaceView::getStorage(uint32_t gpu) const {
  return source_ ? source_->getStorage(sourceGpu(gpu)) : nullptr;
}

// The memory stays with the source; without the reference, the methods above fall back to their
// defaults.
void HwSurfaceView::releaseStorage() {
  HwSurface::releaseStorage();
  source_.reset();
}

}  // namespace vek::device
