/*
 * Keeps one monitor's picture in memory and moves pixels in and out of whichever buffer is being
 * scanned out. `beginFlipping` turns a layout word into an addressing, and `shownBytes` and
 * `forEachRun` then use it to size the shown buffer and to find its pixels. Reads, writes and the
 * ten-bit path go through `forEachRun`, so they reach the screen surface or a flipped buffer
 * alike. Flips are counted on demand: `noteScanOut` compares the address in effect with the one it
 * saw last.
 */
#include "kernel/display.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/bits.h"
#include "gpu/link_watch.h"
#include "hw/chip/chip_family.h"
#include "hw/chip/registers.h"
#include "hw/chip/tiling/addressing.h"
#include "platform/screen.h"

namespace vek::kernel {
namespace {

constexpr uint32_t kBytesPerPixel = 4;
/// These leave room for any tiled layout, which the screen surface takes on while the display flips.
constexpr uint32_t kPitchAlignment = 256;
constexpr uint32_t kRowAlignment = 64;
constexpr uint64_t kBaseAlignment = 0x10000;

}  // namespace

// The GPU whose draw counter rose most since the last call gets the frame. With counters at 100
// and 40 before and 130 and 90 now, the rises are 30 and 50, so GPU 1 gets it. If no counter rose,
// the frame goes to GPU 0.
void FramesByGpu::count() {
  // One GPU draws every frame, which may be counted without the kernel's lock; its counters change under streams
  // that run apart, and are not read.
  if (gpus_.size() == 1) {
    frames_[0].fetch_add(1, std::memory_order_relaxed);
    return;
  }
  size_t drewMost = 0;
  uint64_t most = 0;
  for (size_t gpu = 0; gpu < gpus_.size(); ++gpu) {
    const uint64_t draws = gpus_[gpu]->counters().draws;
    if (draws - drawsBefore_[gpu] > most) most = draws - drawsBefore_[gpu], drewMost = gpu;
    // Stored for every GPU, not just the winner, or the next frame would compare rises over
    // different spans of time.
    drawsBefore_[gpu] = draws;
  }
  frames_[drewMost].fetch_add(1, std::memory_order_relaxed);
}

// The range is cut at the number of GPUs, so GPUs that the board lacks add nothing.
uint64_t FramesByGpu::sum(size_t first, size_t count) const {
  uint64_t frames = 0;
  for (size_t gpu = first; gpu < std::min(first + count, frames_.size()); ++gpu)
    frames += frames_[gpu].load(std::memory_order_relaxed);
  return frames;
}

// `pitch_` and `rows_` are declared before `screen_`, whose size is computed from them. A 1920 x
// 1080 monitor gets a pitch of 2048 pixels and 1088 rows, 8,912,896 bytes in all. `flips_` keeps
// the span of GPUs, not a copy, so the array behind it must outlive the display.
Display::Display(std::span<gpu::Gpu* const> gpus, MemoryManager& memory, int width, int height, platform::Point origin)
    : gpu_(*gpus.front()),
      memory_(memory),
      width_(static_cast<uint32_t>(width)),
      height_(static_cast<uint32_t>(height)),
      origin_(origin),
      pitch_(AlignUp(width_, kPitchAlignment)),
      rows_(AlignUp(height_, kRowAlignment)),
      screen_(*memory.allocate(Allocation::Kind::Surface, Heap::Unbudgeted, uint64_t{pitch_} * rows_ * kBytesPerPixel,
                               kBaseAlignment)),
      flips_(gpus) {
  gpu_.setBlankClock({.count = &platform::VerticalBlankCount, .waitForNext = &platform::WaitForVerticalBlank});
}

std::optional<gpu::WriteClip> Display::clipOfWindow(HWND window, const platform::Rect& placedFor) const {
  if (window == nullptr || flipLayout_ || vornTiling_) return std::nullopt;
  const std::optional<platform::WindowInfo> info = platform::GetWindowInfo(window);
  if (!info || info->minimized || info->client.empty() || info->client != placedFor) return std::nullopt;
  const platform::Rect monitor{origin_.x, origin_.y, origin_.x + static_cast<int>(width_),
                               origin_.y + static_cast<int>(height_)};
  // The intersection equals the client area only if no part of the window lies off this monitor.
  if (info->client.intersection(monitor) != info->client) return std::nullopt;
  // Desktop coordinates become surface coordinates here: on a monitor whose origin is x = 1920, a
  // client area that starts at 2000 gets a left edge of 80.
  return gpu::WriteClip{.base = screen_.address,
                        .bytes = screen_.size,
                        .pitch = pitch_,
                        .left = info->client.left - origin_.x,
                        .top = info->client.top - origin_.y,
                        .right = info->client.right - origin_.x,
                        .bottom = info->client.bottom - origin_.y};
}

escape::Status Display::openSurface(const escape::OpenSurface& request, escape::SurfaceReply& reply) {
  const bool isScreen = request.type == escape::SurfaceType::Screen;
  const Allocation* surface =
      isScreen ? memory_.alias(Allocation::Kind::Screen, screen_, 0, screen_.size)
               : memory_.allocate(Allocation::Kind::Surface, Heap::VisibleVideo, screen_.size, kBaseAlignment);
  if (!surface) return escape::Status::OutOfMemory;

  // These two types are reported as linear and in the screen's format whatever the request asked
  // for; the others get their own layout word and format back.
  const bool showsAsIs = isScreen || request.type == escape::SurfaceType::SecondScreen;
  // `showTenBit` later finds the pixels by this word.
  if (request.type == escape::SurfaceType::TenBitBack)
    memory_.setTenBitLayout(*memory_.find(surface->handle), request.layoutWord);
  reply.memory = {surface->handle, surface->address, memory_.peerAddressOf(*surface),
                  reinterpret_cast<uintptr_t>(surface->host)};
  reply.size = surface->size;
  reply.pitch = pitch_;
  reply.width = width_;
  reply.height = height_;
  reply.rows = rows_;
  reply.layoutWord = showsAsIs ? escape::kLinearLayoutWord : request.layoutWord;
  reply.format = showsAsIs ? escape::kScreenFormat : request.format;
  // A window's place on the screen is its place on the desktop less this.
  if (showsAsIs) reply.originX = origin_.x, reply.originY = origin_.y;
  return escape::Status::Done;
}

// A wrong pitch leaves the current layout alone. Past that check the old layout is dropped first,
// so a refused layout word leaves the display linear.
bool Display::beginFlipping(uint32_t layoutWord, uint32_t pitch) {
  if (pitch != pitch_) return false;
  endFlipping();
  const std::optional<Addressing> addressing = addressingOf(layoutWord);
  if (!addressing) return false;
  flipLayout_ = addressing->yolt;
  vornTiling_ = addressing->vorn;
  return true;
}

/// The screen's pitch and rows leave room for every tiling of 4-byte pixels.
std::optional<Display::Addressing> Display::addressingOf(uint32_t layoutWord) const {
  // An empty `Addressing` means a linear buffer, while no value at all means that the word is
  // refused.
  const ChipFamily family = gpu_.config().chipFamily;
  if (IsVornFamily(family)) {
    const vorn::Tiling tiling = vorn::Tiling::FromWord(layoutWord);
    // The mode comes straight from the request's word, so it is checked against the highest
    // accepted one before anything is computed from it.
    if (static_cast<uint32_t>(tiling.micro) > static_cast<uint32_t>(vorn::MicroMode::Square)) return std::nullopt;
    if (tiling.macro || tiling.micro != vorn::MicroMode::Linear) return Addressing{.vorn = tiling};
    return Addressing{};
  }

  // The array mode lies in the upper half of the word: 0x00040000 gives mode 4.
  const auto mode = static_cast<yolt::ArrayMode>(layoutWord >> 16);
  if (yolt::IsLinear(mode)) return Addressing{};
  if (mode > yolt::ArrayMode::SwappedVolumeThick) return std::nullopt;
  const yolt::SurfaceLayout layout =
      yolt::LayoutForMode(yolt::DecodeTilingConfig(family, gpu_.readRegister(yolt::reg::kTilingConfig)),
                          {.bits = 8 * kBytesPerPixel,
                           .width = pitch_,
                           .height = height_,
                           .mode = mode,
                           .pitch = yolt::LayoutRequest::Pitch::Exact});
  // The screen surface is addressed with this same layout while flipping, so a larger layout would
  // lead past its end.
  if (layout.size > screen_.size) return std::nullopt;
  return Addressing{.yolt = layout};
}

uint64_t Display::shownBytes() const {
  if (flipLayout_) return flipLayout_->size;
  // The shown rows end with the tiles of the last one. A buffer laid out for the screen's size has them, without the
  // screen's own room for every tiling.
  const uint32_t rows =
      vornTiling_ ? AlignUp(height_, vorn::AddressBlockOf(kBytesPerPixel, *vornTiling_).height) : height_;
  // For a linear 1920 x 1080 screen this is 2048 * 1080 * 4 = 8,847,360 bytes, less than the
  // screen surface itself takes.
  return uint64_t{pitch_} * rows * kBytesPerPixel;
}

uint64_t Display::offsetIn(const Addressing& addressing, uint32_t x, uint32_t y) const {
  // The Yolt address counts bits, hence the division.
  if (addressing.yolt) return yolt::CoordToAddress(*addressing.yolt, {x, y}) / 8;
  if (addressing.vorn) return vorn::TiledElementAddressSwizzled(x, y, 0, kBytesPerPixel, pitch_, *addressing.vorn);
  // At a pitch of 2048, pixel (10, 2) lies at (4096 + 10) * 4 = 16,424.
  return (uint64_t{pitch_} * y + x) * kBytesPerPixel;
}

void Display::noteScanOut() {
  const gpu::GpuAddress shown = gpu_.scanOutAddress(0);
  // The new address is stored whether or not it differs. Changes between two calls merge into at
  // most one counted flip, so callers look before they use the count or the pixels.
  if (std::exchange(shown_, shown) != shown) flips_.count();
}

template <class Visit>
void Display::forEachRun(platform::Rect area, Visit visit) {
  area = area.intersection({0, 0, static_cast<int>(width_), static_cast<int>(height_)});
  if (area.empty()) return;
  // A flip may have been taken at a blank since the last stream ran.
  noteScanOut();
  // A buffer that has been freed is no longer shown.
  std::byte* shown = gpu_.memory().resolve(gpu_.scanOutAddress(0), shownBytes());
  if (!shown) shown = screen_.host;

  // A linear row is one run. In a tiled buffer, neighbouring pixels may lie apart, so each is
  // visited alone.
  for (int y = area.top; y < area.bottom; ++y) {
    if (!flipLayout_ && !vornTiling_) {
      visit(shown + (size_t{pitch_} * y + area.left) * kBytesPerPixel, 0, y - area.top, area.width());
      continue;
    }
    for (int x = area.left; x < area.right; ++x)
      visit(shown + offsetOf(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), x - area.left, y - area.top, 1);
  }
}

namespace {

/// A ten-bit word (blue in the low bits, alpha in the top two) as the screen's blue, green, red and alpha bytes.
uint32_t EightBitsOfTenBitPixel(uint32_t word) {
  // Adding 511, half the divisor, rounds to nearest: 512 becomes 131,071 / 1023 = 128, and 1023
  // becomes 255.
  const auto narrow = [](uint32_t ten) { return (ten * 255 + 511) / 1023; };
  const uint32_t blue = narrow(word & 0x3FF), green = narrow(word >> 10 & 0x3FF), red = narrow(word >> 20 & 0x3FF);
  // The two alpha bits spread over the whole byte as 0, 85, 170 or 255.
  const uint32_t alpha = (word >> 30) * 85;
  return alpha << 24 | red << 16 | green << 8 | blue;
}

}  // namespace

void Display::showTenBit(const Allocation& surface, platform::Rect client) {
  const std::optional<Addressing> addressing = addressingOf(surface.tenBitLayoutWord.value_or(0));
  if (!addressing || !surface.host) return;
  // Clipped here already, so that the first converted pixel belongs to the same corner that
  // `forEachRun` counts from after its own clipping.
  const platform::Rect area = platform::Rect{client.left - origin_.x, client.top - origin_.y, client.right - origin_.x,
                                             client.bottom - origin_.y}
                                  .intersection({0, 0, static_cast<int>(width_), static_cast<int>(height_)});
  if (area.empty()) return;
  std::vector<uint32_t> pixels(size_t(area.width()) * area.height());
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const uint64_t offset = offsetIn(*addressing, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      uint32_t word = 0;
      // A pixel whose four bytes would pass the end of the surface stays 0.
      if (offset + sizeof word <= surface.size) std::memcpy(&word, surface.host + offset, sizeof word);
      pixels[size_t(y - area.top) * area.width() + (x - area.left)] = EightBitsOfTenBitPixel(word);
    }
  // Going through `write` puts the result into the buffer now shown and into the copies of the
  // linked GPUs.
  write(area, pixels.data(), area.width());
}

void Display::read(platform::Rect area, uint32_t* pixels, size_t stride) {
  forEachRun(area, [&](const std::byte* shown, size_t x, size_t y, size_t count) {
    std::memcpy(pixels + y * stride + x, shown, count * kBytesPerPixel);
  });
}

void Display::write(platform::Rect area, const uint32_t* pixels, size_t stride) {
  forEachRun(area, [&](std::byte* shown, size_t x, size_t y, size_t count) {
    const uint32_t* from = pixels + y * stride + x;
    const size_t bytes = count * kBytesPerPixel;
    // Done before the test below, since a flipped buffer outside the screen surface needs this
    // write too; the return there ends just this run.
    std::memcpy(shown, from, bytes);
    // What the processor writes to the screen reaches the copy of every GPU of the board.
    if (shown < screen_.host || shown >= screen_.host + screen_.size) return;
    gpu::LinkWatch* watch = gpu_.link();
    if (watch) watch->processorWrote({shown, bytes});
    for (const auto& copy : screen_.copies) {
      // Each copy has the layout of the screen surface, so the same offset finds the same pixel.
      std::byte* const mirrored = copy.get() + (shown - screen_.host);
      std::memcpy(mirrored, from, bytes);
      if (watch) watch->processorWrote({mirrored, bytes});
    }
  });
}

}  // namespace vek::kernel
