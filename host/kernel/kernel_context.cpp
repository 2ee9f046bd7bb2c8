#include "kernel/kernel_context.h"

#include <utility>

#include "platform/desktop.h"

namespace vek::kernel {
namespace {

platform::Rect VisibleClient(const platform::WindowInfo& info) {
  return info.minimized ? platform::Rect() : info.client;
}

}  // namespace

KernelContext::KernelContext(std::span<gpu::Gpu* const> gpus, gpu::Engine engine, uint32_t bufferBytes)
    : engine_(engine) {
  for (gpu::Gpu* gpu : gpus) processors_.push_back(gpu->createCommandProcessor(engine));
  for (auto& buffer : commands_) buffer.resize(bufferBytes / sizeof(uint32_t));
  if (engine == gpu::Engine::Graphics) relocations_.resize(kRelocationCapacity);
}

escape::CommandBufferReply KernelContext::describeBuffer(uint64_t fence) const {
  return {.fence = fence,
          .commands = reinterpret_cast<uintptr_t>(commands().data()),
          .commandBytes = static_cast<uint32_t>(commands().size_bytes()),
          .relocations = reinterpret_cast<uintptr_t>(relocations_.data()),
          .relocationCapacity = kRelocationCapacity};
}

bool KernelContext::bindWindow(HWND window) {
  const auto info = platform::GetWindowInfo(window);
  if (window && !info) return false;
  window_.store(window, std::memory_order_relaxed);
  client_ = info ? VisibleClient(*info) : platform::Rect();
  windowMoved_ = windowChanged_ = false;
  return true;
}

void KernelContext::noteWindowChange() {
  const auto info = platform::GetWindowInfo(window());
  if (!info) {
    windowMoved_ = false;
    windowChanged_ = true;
    return;
  }
  const platform::Rect before = std::exchange(client_, VisibleClient(*info));
  const bool resized = before.width() != client_.width() || before.height() != client_.height();
  windowChanged_ |= resized;
  // What was recorded for the old rectangle has to be placed again whichever of its edges moved.
  windowMoved_ |= before != client_;
}

std::optional<escape::Status> KernelContext::takeNews() {
  if (std::exchange(memoryMoved_, false)) return escape::Status::MemoryMoved;
  if (std::exchange(windowMoved_, false)) return escape::Status::DrawableMoved;
  if (std::exchange(windowChanged_, false)) return escape::Status::DrawableChanged;
  return std::nullopt;
}

}  // namespace vek::kernel
