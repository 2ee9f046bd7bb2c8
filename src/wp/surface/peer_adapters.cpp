/*
 * Hands parts of a window's image to the further adapters that it lies on, through system memory
 * that both sides wrap in surfaces. `setUp` opens a context per peer, reserves the band memory and
 * lets each peer build its own surfaces over it; `showBand` then lets every peer copy a filled
 * band to its screens. When peers cannot be used, the bands stay and the kernel draws from them.
 * The calls expect the window's own context to be current, and switch to a peer's for as long as
 * they work there.
 */
#include "wp/surface/peer_adapters.h"

#include "config/settings.h"
#include "device/resource/resource_ops.h"
#include "wp/display_device.h"
#include "wp/lifecycle/lifecycle.h"
#include "wp/surface/surface_operations.h"

namespace vek::wp {

using context::ScopedCurrentContext;
using context::WindowRect;
using device::GpuSurfaceDesc;
using device::HwContext;

namespace {

context::ContextRoot& Context() { return *context::CurrentContextRoot(); }

// Rounds up to an even number: 5 becomes 6, and 4 stays 4.
int Even(int64_t size) { return static_cast<int>((size + 1) & ~int64_t{1}); }

GpuSurfaceDesc DescribeSignal(const platform::Pages& memory) {
  return {.format = SurfaceFormat::Bgra8,
          .width = static_cast<uint32_t>(memory.size() / 4),
          .usage = device::UsageClass::Client,
          .clientMemory = memory.data()};
}

// Gives whole pages and always one more than `bytes` fills: with pages of 4096 bytes, 4096 bytes
// get two pages and 0 bytes get one.
platform::Pages PagesFor(uint64_t bytes) {
  return platform::Pages((bytes / platform::kPageSize + 1) * platform::kPageSize);
}

}  // namespace

// The surfaces go while the peer's context is current and still exists, and the context goes
// before `device`, which as a member is destroyed after this body. A peer whose context could not
// be made has nothing else to give back.
wpPeerAdapter::~wpPeerAdapter() {
  if (!context) return;
  const ScopedCurrentContext scope(context);
  screens = bands = {};
  signal = nullptr;
  context->hw->finish();
  context->hw->attachDrawable(nullptr);
  DestroyContextCore(context);
}

PeerAdapters::PeerAdapters() : usesPeers_(!config::CurrentSettings.NoPeerAdapters) {}

// A peer joins `peers_` only when device, context and drawable were all had; otherwise it is
// destroyed on return.
void PeerAdapters::addPeer(context::DeviceHandle& device, const context::VisualRecord& visual, HWND window,
                           int adapter) {
  auto peer = std::make_unique<wpPeerAdapter>();
  if (!(peer->device = OpenAdditionalDisplayDevice(device, adapter))) return;
  peer->context = InitContextCore(*peer->device, nullptr, &visual);
  if (peer->context && peer->context->hw->attachDrawable(window)) peers_.push_back(std::move(peer));
}

GpuSurfaceDesc PeerAdapters::describeBand(size_t screen) const {
  return {.format = SurfaceFormat::Bgra8,
          .width = static_cast<uint32_t>(bandRect_.width),
          .height = static_cast<uint32_t>(bandRect_.height),
          .usage = device::UsageClass::Client,
          .samples = 1,
          .clientMemory = bandMemory_[screen].data()};
}

// Needs at most two screens, the size of the arrays. Either all bands exist afterwards or none do.
bool PeerAdapters::tryBands(size_t screenCount) {
  for (size_t screen = 0; screen < screenCount; ++screen) {
    const GpuSurfaceDesc desc = describeBand(screen);
    // This description has no memory behind it yet and serves only to ask for the size. The band
    // is described again below, to pick up the address of the new pages.
    const auto bytes = device::QuerySurfaceSize(*Context().hw, desc.resourceDesc(device::MemoryPool::System),
                                                desc.format, desc.extent());
    if (bytes && (bandMemory_[screen] = PagesFor(*bytes)))
      bands_[screen] = AllocWindowBuffer(Context(), describeBand(screen));
    if (bands_[screen]) continue;
    releaseBuffers();
    return false;
  }
  return true;
}

/// Tries the whole window, then the area that fitted last time, then a tenth less each time.
void PeerAdapters::allocateBands(const context::WindowRect& size, size_t screenCount) {
  // Read before `bandRect_` is overwritten. `releaseBuffers` leaves that rectangle alone, which is
  // how the last area outlives its buffers.
  const int64_t lastArea = int64_t{bandRect_.width} * bandRect_.height;
  bandRect_ = {0, 0, Even(size.width), Even(size.height)};
  while (bandRect_.width > 0 && bandRect_.height >= 2 && !tryBands(screenCount)) {
    const int64_t area = int64_t{bandRect_.width} * bandRect_.height;
    const bool lastIsSmaller = lastArea >= bandRect_.width && lastArea < area;
    // With no smaller area to go by, a window of 1000 by 800 is tried with 800, 720, 648 and then
    // 584 rows. If 1000 by 402 fitted last time, the second try has 400 rows.
    const int height = lastIsSmaller ? Even(lastArea / bandRect_.width) - 2 : Even(area * 9 / 10 / bandRect_.width);
    // At least two rows go each time, or the loop could stand still: nine tenths of 4 rows is 3,
    // which rounds up to 4 again.
    bandRect_.height = std::min(height, bandRect_.height - 2);
  }
}

// True also when the settings rule the signal out; `signal_` then stays empty and `showBand` waits
// on the processor instead. False makes `setUp` give up the peers. `signal_` is filled last, so a
// value in it means that memory and surface are there too.
bool PeerAdapters::allocateSignal() {
  HwContext& hw = *Context().hw;
  if (signal_ || config::CurrentSettings.NoPeerSignal) return true;
  device::HwPatternFill signal(hw);
  if (!(signalMemory_ = PagesFor(signal.size()))) return false;
  signalSurface_ = AllocWindowBuffer(Context(), DescribeSignal(signalMemory_));
  if (signalSurface_ && signal.apply(hw, *signalSurface_->resource)) signal_.emplace(std::move(signal));
  return signal_.has_value();
}

// Makes only what the peer still lacks. `Context()` in the lambda is the peer's context because of
// the scope above it, so the surfaces belong to the peer's device.
bool PeerAdapters::equip(wpPeerAdapter& peer, std::span<const GpuSurfaceDesc> screens) {
  const ScopedCurrentContext scope(peer.context);
  const auto ensure = [](device::GpuSurfaceRef& surface, const GpuSurfaceDesc& desc) {
    return surface || (surface = AllocWindowBuffer(Context(), desc));
  };
  for (size_t screen = 0; screen < screens.size(); ++screen)
    if (!ensure(peer.screens[screen], screens[screen]) || !ensure(peer.bands[screen], describeBand(screen)))
      return false;
  return !signal_ || ensure(peer.signal, DescribeSignal(signalMemory_));
}

void PeerAdapters::setUp(context::DeviceHandle& device, const context::VisualRecord& visual, HWND window,
                         uint32_t adapterCount, const context::WindowRect& size,
                         std::span<const GpuSurfaceDesc> screens) {
  if (adapterCount != adapterCount_) {
    // `tearDown` sets the count back to 1, so the new count is stored after it. Adapter 0 is the
    // window's own and gets no peer.
    tearDown();
    adapterCount_ = adapterCount;
    for (uint32_t adapter = 1; usesPeers_ && adapter < adapterCount; ++adapter)
      addPeer(device, visual, window, static_cast<int>(adapter));
  }
  if (adapterCount_ <= 1) return;
  // Bands that exist are kept whatever `size` says, so a resized window must go through
  // `releaseBuffers` first.
  if (!hasBands()) allocateBands(size, screens.size());
  if (!hasBands() || peers_.empty()) return;

  const auto equipped = [&](const auto& peer) { return equip(*peer, screens); };
  if (allocateSignal() && std::all_of(peers_.begin(), peers_.end(), equipped)) return;
  // One peer that cannot be equipped ends the use of them all, and the flag keeps later calls from
  // opening them again. The bands remain for the kernel's way.
  usesPeers_ = false;
  peers_.clear();
}

void PeerAdapters::releaseBuffers() {
  // The first screen's memory is had first, so without it there is nothing to release.
  if (!bandMemory_[0]) return;
  for (const auto& peer : peers_) peer->screens = peer->bands = {};
  bands_ = {};
  // The memory is ours, so no GPU may be using it when it goes.
  waitForReaders();
  Context().hw->finish();
  bandMemory_ = {};
}

void PeerAdapters::tearDown() {
  releaseBuffers();
  // The peers hold surfaces over the signal's memory and go before it.
  peers_.clear();
  adapterCount_ = 1;
  if (!signalMemory_) return;
  signal_.reset();
  signalSurface_ = nullptr;
  Context().hw->finish();
  signalMemory_ = {};
}

void PeerAdapters::waitForReaders() {
  for (const auto& peer : peers_) peer->context->hw->finish();
}

bool PeerAdapters::showBand(const context::WindowRect& place, bool isLast, bool announce) {
  HwContext& hw = *Context().hw;
  if (peers_.empty()) {
    // `place` counts rows from the opposite edge to `HwRect`: in a drawable 600 high, 200 rows at
    // y 0 become rows from y 400.
    const hw::HwRect area{place.x, hw.drawableRect().height - place.y - place.height, place.width, place.height};
    for (const device::GpuSurfaceRef& band : bands_)
      if (band) device::PresentSurfaceThroughKernel(hw, *band->resource, &area);
    return false;
  }

  const bool signalled = isLast && signal_;
  if (signalled) signal_->writeFrameMarker(hw);
  // Peers may read a band only once it is written. For the last band their GPUs wait for the
  // marker, so a flush is enough; for the others the processor waits here.
  signalled ? hw.flush() : hw.finish();
  for (const auto& peer : peers_) {
    const ScopedCurrentContext scope(peer->context);
    HwContext& peerHw = *peer->context->hw;
    peerHw.attachDrawable(peerHw.currentDrawable());
    peerHw.flushStatus.clear(device::FlushStatus::DrawableLost);
    if (signalled) device::HwPatternFill::EmitWait(peerHw, *peer->signal->resource);
    for (size_t screen = 0; screen < bands_.size() && bands_[screen]; ++screen) {
      // A band lies at the top left of its buffer wherever it belongs in the window, so only the
      // destination uses the position in `place`.
      CopyIntoRegion(Context(), gl::RegionOf({peer->screens[screen]}, place),
                     gl::RegionOf({peer->bands[screen]}, context::WindowRect{0, 0, place.width, place.height}));
      peerHw.flush();
      if (announce) device::PresentSurfaceThroughKernel(peerHw, *peer->bands[screen]->resource);
    }
  }
  return true;
}

}  // namespace vek::wp
