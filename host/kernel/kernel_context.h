#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "hw/chip/escapes.h"
#include "hw/chip/relocation.h"
#include "platform/desktop_geometry.h"
#include "vek/window.h"

namespace vek::kernel {

/// The kernel's side of one graphics or copy-engine context: its command buffers and its window.
class KernelContext {
 public:
  static constexpr uint32_t kRelocationCapacity = 4096;

  /// A context runs its streams on each GPU of the board that a submission names.
  KernelContext(std::span<gpu::Gpu* const> gpus, gpu::Engine engine,
                uint32_t bufferBytes = escape::kCommandBufferBytes);

  gpu::Engine engine() const { return engine_; }
  gpu::CommandProcessor& processor(size_t gpu = 0) { return *processors_[gpu]; }
  size_t gpuCount() const { return processors_.size(); }

  /// The buffer that the driver is filling.
  std::span<const uint32_t> commands() const { return commands_[current_]; }
  /// The same, as the memory that a driver writes the stream into.
  std::span<std::byte> commandMemory() { return std::as_writable_bytes(std::span(commands_[current_])); }
  std::span<const RelocationEntry> relocations() const { return relocations_; }
  escape::CommandBufferReply describeBuffer(uint64_t fence) const;
  void switchBuffer() { current_ ^= 1; }

  HWND window() const { return window_.load(std::memory_order_relaxed); }
  /// Null unbinds. False for a window that does not exist.
  bool bindWindow(HWND window);
  /// Compares the bound window with how it was, and keeps the difference for `takeNews`.
  void noteWindowChange();
  /// The bound window's client rectangle as the driver was last told of it, which its streams are placed for.
  const platform::Rect& client() const { return client_; }
  void noteMemoryMoved() { memoryMoved_ = true; }
  /// The next thing that the driver must hear before its stream can be accepted.
  std::optional<escape::Status> takeNews();

  /// The last fence handed to this context that has passed for it, as `Scheduler::hasPassed` answers for its
  /// processor; 0 for none. It may be read without the kernel's lock.
  uint64_t ownPassed() const { return ownPassed_.load(std::memory_order_acquire); }
  void notePassed(uint64_t fence) {
    for (uint64_t known = ownPassed_.load(); known < fence && !ownPassed_.compare_exchange_weak(known, fence);) {
    }
  }

 private:
  gpu::Engine engine_;
  std::vector<std::unique_ptr<gpu::CommandProcessor>> processors_;
  std::array<std::vector<uint32_t>, 2> commands_;
  std::vector<RelocationEntry> relocations_;
  size_t current_ = 0;

  /// Read beside the kernel's lock by the window-state query, so it is written and read whole.
  std::atomic<HWND> window_ = nullptr;
  platform::Rect client_;
  bool windowMoved_ = false;
  bool windowChanged_ = false;
  bool memoryMoved_ = false;
  std::atomic<uint64_t> ownPassed_ = 0;
};

}  // namespace vek::kernel
