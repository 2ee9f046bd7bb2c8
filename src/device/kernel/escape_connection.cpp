#include "device/kernel/escape_connection.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "platform/screen.h"
#include "platform/thread.h"

namespace vek::device {

using hw::HwRect;

namespace {

using escape::Status;

SubmitStatus ToSubmitStatus(Status status) {
  switch (status) {
    case Status::DrawableChanged: return SubmitStatus::DrawableChanged;
    case Status::BuffersLost: return SubmitStatus::BuffersLost;
    case Status::MemoryMoved: return SubmitStatus::MemoryMoved;
    case Status::NotTaken:
    case Status::TryAgain: return SubmitStatus::TryAgain;
    case Status::DrawableMoved: return SubmitStatus::DrawableMoved;
    case Status::RenderPathChanged: return SubmitStatus::RenderPathChanged;
    default: return SubmitStatus::Busy;
  }
}

int64_t WindowField(HWND window) { return static_cast<int32_t>(platform::WindowNumber(window)); }

bool IsGpuCount(uint32_t count) { return count == 1 || count == 2; }

}  // namespace

EscapeConnection::EscapeConnection(const EscapeAdapter& adapter, escape::Handle context)
    : adapter_(adapter), channel_(adapter.handle(), context) {
  while (channel_.once(escape::AcquireCommandBuffer{}, &buffer_) != Status::Done) platform::Sleep(0);
}

EscapeConnection::~EscapeConnection() {
  sendUnbind();
  channel_.retry(escape::DestroyContext{});
}

hw::CommandStorage EscapeConnection::commandStorage() const {
  return {{reinterpret_cast<uint32_t*>(buffer_.commands), buffer_.commandBytes / sizeof(uint32_t)},
          {reinterpret_cast<RelocationEntry*>(buffer_.relocations), buffer_.relocationCapacity}};
}

bool EscapeConnection::bindWindow(const void* drawableWord, HWND window) {
  if (window != window_ || drawableWord != drawableWord_) {
    sendUnbind();
    if (!sendBind(window)) {
      bound_ = sendBind(window_);
      return false;
    }
    window_ = window;
    drawableWord_ = drawableWord;
  }
  return bound_ = true;
}

bool EscapeConnection::sendBind(HWND window) {
  if (!window) return true;
  if (!channel_.done(escape::BindWindow{.window = WindowField(window)})) return false;
  const uint32_t number = platform::WindowNumber(window);
  return platform::ExtEscape(channel_.dc(), escape::kTrackWindowEscape, std::as_bytes(std::span(&number, 1)), {}) == 0;
}

void EscapeConnection::sendUnbind() {
  if (window_) channel_.retry(escape::UnbindWindow{.window = WindowField(window_)});
}

SubmitResult EscapeConnection::submitCommands(const SubmitDescriptor& descriptor) {
  if (!bound_) return {.status = SubmitStatus::DrawableChanged};
  escape::SubmitReply reply{};
  const Status status = channel_.once(escape::Submit{.byteCount = descriptor.usage.bytes,
                                                     .gpuMask = submitParameter_,
                                                     .flags = descriptor.flags,
                                                     .gpuIndex = descriptor.gpuIndex,
                                                     .relocationCount = descriptor.usage.relocations,
                                                     .clearDepth = descriptor.clearDepth,
                                                     .clearStencil = descriptor.clearStencil},
                                      &reply);
  if (status != Status::Done)
    return {.status = ToSubmitStatus(status), .renderPaths = {reply.next.renderPath, reply.backBufferRenderPath}};
  buffer_ = reply.next;
  return {.fence = reply.next.fence};
}

std::optional<SubmitStatus> EscapeConnection::getContextStatus() {
  if (!bound_) return SubmitStatus::DrawableChanged;
  const Status status = channel_.once(escape::QueryContextStatus{});
  if (status == Status::Done) return std::nullopt;
  return ToSubmitStatus(status);
}

void EscapeConnection::waitForFence(uint64_t fence) {
  while (channel_.retry(escape::WaitFence{.fence = fence}) == Status::FencePending) {
  }
}

bool EscapeConnection::isFencePassed(uint64_t fence) {
  return isKnownPassedForAll(fence) || channel_.done(escape::TestFence{.fence = fence});
}

bool EscapeConnection::isFencePassedForAll(uint64_t fence) {
  if (isKnownPassedForAll(fence)) return true;
  // A fence request that names no context asks after every stream up to the fence.
  if (SendEscapeRetry(channel_.dc(), escape::TestFence{.adapter = channel_.adapter(), .fence = fence}) != Status::Done)
    return false;
  passedForAll_.note(fence);
  return true;
}

void EscapeConnection::waitForFenceForAll(uint64_t fence) {
  if (isKnownPassedForAll(fence)) return;
  while (SendEscapeRetry(channel_.dc(), escape::WaitFence{.adapter = channel_.adapter(), .fence = fence}) ==
         Status::FencePending) {
  }
  passedForAll_.note(fence);
}

std::optional<HwRect> EscapeConnection::getWindowRect() {
  const auto info = platform::GetWindowInfo(window_);
  if (!info) return std::nullopt;
  if (info->minimized) return HwRect{};
  return HwRect{info->client.left, info->client.top, std::abs(info->client.width()), std::abs(info->client.height())};
}

std::optional<WindowState> EscapeConnection::getWindowState() {
  escape::WindowStateReply reply{};
  const bool answered = channel_.once(escape::QueryWindowState{}, &reply) == Status::Done;
  const auto rect = getWindowRect();
  if (!rect) return std::nullopt;
  const bool shown = rect->width != 0 || rect->height != 0;
  return WindowState{*rect, answered ? reply.state : 0, shown && platform::GetForegroundWindow() == window_};
}

escape::DisplayModeReply EscapeConnection::queryAdapterInfo(uint32_t display) {
  escape::DisplayModeReply reply{};
  if (channel_.once(escape::QueryDisplayMode{.display = display}, &reply) == Status::Done) return reply;
  return {.rotation = reply.rotation};
}

bool EscapeConnection::presentAllocation(const KernelAllocation& allocation, const PresentImage* image) {
  if (image) DrawPresentImage(window_, *image);
  return channel_.done(escape::Present{.object = allocation.description.handle});
}

uint32_t EscapeConnection::contextControl(uint32_t target, hw::TileModeWord tiling, uint32_t pitch) {
  return channel_.done(escape::ControlFlip{.target = target, .layoutWord = tiling.packed(), .pitch = pitch}) ? target
                                                                                                             : 0;
}

uint32_t EscapeConnection::getActiveGpuCount() {
  uint32_t count = activeGpuCount_.load(std::memory_order_relaxed);
  if (IsGpuCount(count)) return count;
  while (!IsGpuCount(count)) channel_.retry(escape::QueryActiveGpuCount{}, &count);
  activeGpuCount_.store(count, std::memory_order_relaxed);
  return count;
}

uint32_t EscapeConnection::getActiveGpuMasks(std::span<uint32_t> masks) {
  escape::GpuMasksReply reply{};
  while (!IsGpuCount(reply.count)) {
    if (channel_.retry(escape::QueryActiveGpuMasks{}, &reply) == Status::Unsupported)
      return KernelConnection::getActiveGpuMasks(masks);
  }
  std::copy_n(reply.masks.begin(), std::min<size_t>(masks.size(), reply.count), masks.begin());
  return reply.count;
}

bool EscapeConnection::multiGpuControl(uint32_t control, bool skip) {
  return adapter_.isLinked() && !skip && channel_.done(escape::ControlLink{.control = control, .apply = 1});
}

PeerTable EscapeConnection::lookupPeerTable(uint32_t sourceMask, uint32_t destinationMask, uint32_t table) {
  return adapter_.peerTable(std::countr_zero(sourceMask), std::countr_zero(destinationMask), table);
}

}  // namespace vek::device
