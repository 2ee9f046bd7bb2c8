#include "gpu/vorn/fast_clears.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gpu/pipeline/element_runs.h"
#include "hw/chip/vorn/vorn_registers.h"

namespace vek::gpu::vorn {
namespace {

namespace reg = vek::vorn::reg;

/// Colour side buffers lie in the chip's own memory, which the target registers name by these bits alone.
constexpr uint32_t kColorSideBufferBits = 0x7FFF0;

/// The clear value repeated over an element of `bytes`: the unit keeps one dword of it.
std::array<std::byte, 16> ElementOf(uint32_t value, uint32_t bytes) {
  std::array<std::byte, 16> element{};
  for (uint32_t at = 0; at < bytes; at += 4) std::memcpy(element.data() + at, &value, std::min(4u, bytes - at));
  return element;
}

}  // namespace

FastClears::Key FastClears::keyOf(Unit unit, uint32_t address) {
  return {unit, unit == Unit::Color ? address & kColorSideBufferBits : address};
}

void FastClears::fill(Unit unit, uint32_t address, uint32_t value) {
  if (value == 0)
    cleared_[keyOf(unit, address)] = {};
  else
    cleared_.erase(keyOf(unit, address));
}

void FastClears::prepare(const RegisterFile& registers, const DrawState& state) {
  if (cleared_.empty()) return;
  const FragmentState& fragment = state.fragment;
  const PixelRect& reach = state.raster.scissor;
  for (unsigned i = 0; i < fragment.targetCount; ++i) {
    const ColorTarget& target = fragment.targets[i];
    const uint32_t bytes = target.codec.bytes();
    const auto value = ElementOf(registers[reg::kColorClearValue], bytes);
    prepareTarget(keyOf(Unit::Color, registers[reg::kColorTileBase + 4 * target.output]), target.surface,
                  std::span(value).first(bytes), reach);
  }
  // The depth view starts at the depth bytes of the element, one above its stencil byte.
  const DepthTarget& depth = fragment.depthTarget;
  SurfaceView element = depth.stencil ? depth.stencil : depth.depth;
  if (!element) return;
  const uint32_t bytes = depth.depthBytes == 3 ? 4 : 2;
  if (!depth.stencil && bytes == 4) element.base -= 1;
  const auto value = ElementOf(registers[reg::kDepthClearValue], bytes);
  prepareTarget(keyOf(Unit::Depth, registers[reg::kDepthTileBase]), element, std::span(value).first(bytes), reach);
}

void FastClears::prepareTarget(Key key, const SurfaceView& view, std::span<const std::byte> value,
                               const PixelRect& reach) {
  const auto found = cleared_.find(key);
  if (found == cleared_.end() || !view) return;
  Filled& filled = found->second;
  if (filled.size() < static_cast<size_t>(reach.y1)) filled.resize(static_cast<size_t>(reach.y1), 0);
  // Rows that the earlier fills took as far are filled together, as one rectangle.
  for (int y = 0; y < reach.y1;) {
    const int from = filled[static_cast<size_t>(y)];
    int end = y + 1;
    while (end < reach.y1 && filled[static_cast<size_t>(end)] == from) ++end;
    if (from < reach.x1) {
      FillElements(view, {from, y, reach.x1, end}, value);
      std::fill(filled.begin() + y, filled.begin() + end, reach.x1);
    }
    y = end;
  }
}

}  // namespace vek::gpu::vorn
