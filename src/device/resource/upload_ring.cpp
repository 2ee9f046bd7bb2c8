/*
 * Moves a fill level through one mapped block, replaces the block when the aligned piece no longer
 * fits, and hands oversized memory to the caller inside the piece.
 */
#include "device/resource/upload_ring.h"

#include "base/bits.h"
#include "device/hw_context.h"

namespace vek::device {

std::optional<UploadPiece> UploadRing::allocate(HwContext& context, uint64_t size, uint32_t alignment) {
  constexpr Placement kPlacements[] = {Placement::System, Placement::VisibleVideo};
  if (size > blockSize_) {
    MappedMemory dedicated = context.allocateMapped({size, alignment}, kPlacements);
    if (!dedicated) return std::nullopt;
    return UploadPiece{dedicated.cpu(), dedicated.gpu(), std::move(dedicated)};
  }

  uint64_t start = AlignUp(fillLevel_, alignment);
  if (!block_ || start + size > blockSize_) {
    block_ = context.allocateMapped({blockSize_, alignment}, kPlacements);
    if (!block_) return std::nullopt;
    start = 0;
  }
  fillLevel_ = start + size;
  return UploadPiece{block_.cpu() + start, block_.gpu().at(start)};
}

void UploadRing::setBlockSize(uint64_t size) {
  if (size == 0) return;
  // A full level makes the next nonempty piece open a new block, since the present one may be
  // smaller.
  blockSize_ = fillLevel_ = size;
}

}  // namespace vek::device
