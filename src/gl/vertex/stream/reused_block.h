#pragma once

#include <cstdint>
#include <memory>

#include "gl/vertex/stream/vertex_stream_buffer.h"

namespace vek::gl {

/// One block that a stream is lent draw after draw, from the start each time. It grows to what a draw asks for, and a
/// block that draws have read is written again only once the GPU has finished them.
class ReusedBlock final : public BlockLender {
 public:
  ReusedBlock();
  ~ReusedBlock();

  /// Takes a first block of `bytes` from `heap`, which outlives this. False when there is none.
  bool create(device::HwContext& hw, device::GpuHeap& heap, uint32_t bytes);
  /// The block goes once the GPU has finished with it.
  void destroy();

  device::GpuBufferStorage* lend(uint32_t bytes) override;
  void giveBack(device::GpuBufferStorage& block) override;

  const device::GpuBufferStorage* block() const { return block_.get(); }
  /// How many blocks have been lent, and how many of those were larger than the one before.
  uint32_t lendCount() const { return lendCount_; }
  uint32_t growCount() const { return growCount_; }

 private:
  bool take(uint32_t bytes);

  device::HwContext* hw_ = nullptr;
  device::GpuHeap* heap_ = nullptr;
  std::unique_ptr<device::GpuBufferStorage> block_;
  /// Draws that read the block may not have run yet.
  bool mayBeRead_ = false;
  uint32_t lendCount_ = 0;
  uint32_t growCount_ = 0;
};

}  // namespace vek::gl
