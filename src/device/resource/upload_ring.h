#pragma once

#include <optional>

#include "device/submit/kernel_memory.h"

namespace vek::device {

class HwContext;

/// Room for data on its way to the GPU. It has to live until the copy has been recorded.
struct UploadPiece {
  std::byte* cpu = nullptr;
  hw::SurfaceAddressRef gpu;
  MappedMemory dedicated;  ///< For what is larger than a block.
};

/// Hands out pieces of one block after another. A full block goes with the next submission.
class UploadRing {
 public:
  static constexpr uint64_t kDefaultBlockSize = 65536;

  std::optional<UploadPiece> allocate(HwContext& context, uint64_t size, uint32_t alignment);
  /// Pieces from then on come from blocks of this size; larger ones get memory of their own.
  void setBlockSize(uint64_t size);
  uint64_t blockSize() const { return blockSize_; }

 private:
  uint64_t blockSize_ = kDefaultBlockSize;
  MappedMemory block_;
  uint64_t fillLevel_ = kDefaultBlockSize;
};

}  // namespace vek::device
