#include "gpu/vorn/two_d_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "hw/chip/vorn/tiling.h"

namespace vek::gpu::vorn {
namespace {

using vek::vorn::MicroMode;
using vek::vorn::Tiling;
namespace two_d = reg::two_d;

/// The element bytes of the 2D control's size code; 0 for a code that has none.
uint32_t ElementBytesOf(uint32_t control) { return two_d::ElementBytes(two_d::ElementSize::get(control)); }

constexpr uint32_t kTiledCoordinates = 4096;

/// One side of a copy: where it starts, its row stride in bytes and its tiling.
struct Side {
  GpuAddress base = 0;
  uint32_t pitch = 0;
  Tiling tiling;

  static Side Of(const RegisterFile& registers, uint32_t offset, uint32_t tilingRegister) {
    const uint32_t tiling = registers[tilingRegister];
    return {registers[offset],
            registers[offset + 4] & two_d::kPitchBytesMax,
            {(tiling & 1) != 0, static_cast<MicroMode>(tiling >> 1 & 3)}};
  }
  bool linear() const { return !tiling.macro && tiling.micro == MicroMode::Linear; }
  /// A tiled address keeps 12 bits of each coordinate: a rectangle past them would wrap onto elements it has written.
  bool holds(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
    return linear() || (x + width <= kTiledCoordinates && y + height <= kTiledCoordinates);
  }
  bool valid(uint32_t bytes) const {
    return static_cast<uint32_t>(tiling.micro) <= 2 && (linear() || pitch % bytes == 0);
  }
  GpuAddress at(uint32_t x, uint32_t y, uint32_t bytes) const {
    if (linear()) return base + uint64_t{y} * pitch + uint64_t{x} * bytes;
    return vek::vorn::TiledElementAddressSwizzled(x, y, base, bytes, pitch / bytes, tiling);
  }
};

enum class Access { Read, Write };

/// The bytes of `count` elements of one row from `x` on, or null after a fault. A linear row is one range; a tiled
/// row is resolved element by element into `scattered`. A linked GPU notes each row it reads or writes, a tiled one
/// as the bytes from its lowest element to its highest.
class RowAccess {
 public:
  RowAccess(Gpu& gpu, const Side& side, uint32_t bytes, Access access, const char* what)
      : gpu_(gpu), side_(side), bytes_(bytes), access_(access), what_(what) {}

  std::byte* row(uint32_t x, uint32_t y, uint32_t count) {
    const GpuAddress first = side_.at(x, y, bytes_);
    if (side_.linear()) {
      std::byte* const row = ResolveOrFault(gpu_, first, uint64_t{count} * bytes_, what_);
      if (row != nullptr) note(first, {row, uint64_t{count} * bytes_});
      return row;
    }
    places_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      places_[i] = ResolveOrFault(gpu_, side_.at(x + i, y, bytes_), bytes_, what_);
      if (places_[i] == nullptr) return nullptr;
    }
    if (places_.empty()) return nullptr;
    if (gpu_.link()) {
      const auto [lowest, highest] = std::ranges::minmax(places_);
      note(first, {lowest, highest + bytes_});
    }
    return places_[0];
  }
  bool linear() const { return side_.linear(); }
  std::byte* element(std::byte* row, uint32_t i) const { return linear() ? row + i * bytes_ : places_[i]; }

 private:
  void note(GpuAddress address, std::span<const std::byte> bytes) {
    if (access_ == Access::Read)
      gpu_.noteRead(address, bytes, what_);
    else
      gpu_.noteWrite(bytes);
  }

  Gpu& gpu_;
  const Side& side_;
  uint32_t bytes_;
  Access access_;
  const char* what_;
  std::vector<std::byte*> places_;
};

}  // namespace

void Blit(Gpu& gpu, const RegisterFile& registers, const BlitRectangle& r) {
  const uint32_t bytes = ElementBytesOf(registers[reg::kTwoDControl]);
  const Side source = Side::Of(registers, reg::kTwoDSourceOffset, reg::kTwoDSourceTiling);
  const Side destination = Side::Of(registers, reg::kTwoDDestinationOffset, reg::kTwoDDestinationTiling);
  if (bytes == 0 || !source.valid(bytes) || !destination.valid(bytes))
    return gpu.faults().record("a 2D copy has the control 0x%08X and tilings 0x%X, 0x%X that no surface has",
                               registers[reg::kTwoDControl], registers[reg::kTwoDSourceTiling],
                               registers[reg::kTwoDDestinationTiling]);
  if (r.width == 0 || r.height == 0) return;
  if (!source.holds(r.sourceX, r.sourceY, r.width, r.height) ||
      !destination.holds(r.destinationX, r.destinationY, r.width, r.height))
    return gpu.faults().record("a 2D copy of %u x %u elements runs past the coordinates of a tiled side", r.width,
                               r.height);

  RowAccess from(gpu, source, bytes, Access::Read, "a 2D copy's source");
  RowAccess to(gpu, destination, bytes, Access::Write, "a 2D copy's destination");
  std::vector<std::byte> staged(uint64_t{r.width} * bytes);
  for (uint32_t y = 0; y < r.height; ++y) {
    std::byte* const read = from.row(r.sourceX, r.sourceY + y, r.width);
    if (read == nullptr) return;
    if (from.linear())
      std::memcpy(staged.data(), read, staged.size());
    else
      for (uint32_t i = 0; i < r.width; ++i) std::memcpy(staged.data() + i * bytes, from.element(read, i), bytes);
    std::byte* const written = to.row(r.destinationX, r.destinationY + y, r.width);
    if (written == nullptr) return;
    if (to.linear())
      std::memcpy(written, staged.data(), staged.size());
    else
      for (uint32_t i = 0; i < r.width; ++i) std::memcpy(to.element(written, i), staged.data() + i * bytes, bytes);
  }
}

void PaintSignal(Gpu& gpu, const RegisterFile& registers, uint32_t value) {
  const GpuAddress address = (registers[reg::kTwoDDestinationOffset] & ~15u) + 4 * (registers[reg::kTwoDFillSize] & 3);
  std::byte* const place = WriteOrFault(gpu, address, 4, "a signal");
  if (place == nullptr) return;
  std::memcpy(place, &value, sizeof value);
  if (LinkWatch* watch = gpu.link()) watch->signalled(gpu.config().index, place);
}

}  // namespace vek::gpu::vorn
