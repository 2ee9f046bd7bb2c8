#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/vorn_register_file.h"

namespace vek::gpu::vorn {

/// Targets whose side buffers a fill with 0 marked cleared. A fast clear writes nothing into its target: the first
/// draw that binds the side buffer fills the target with the clear value of its unit, as far as that draw reaches and
/// the fills before it have not, so that it tests against and keeps the cleared values.
class FastClears {
 public:
  enum class Unit : uint8_t { Depth, Color };

  /// A fill of the side buffer at `address`: 0 clears it, any other value says the target holds its own contents.
  void fill(Unit unit, uint32_t address, uint32_t value);
  /// Before a draw of `state`, whose views reach as far as its scissor: fills what its cleared targets still owe.
  void prepare(const RegisterFile& registers, const DrawState& state);

 private:
  using Key = std::pair<Unit, uint32_t>;
  /// For each row, how far the target has been filled.
  using Filled = std::vector<int>;

  static Key keyOf(Unit unit, uint32_t address);
  void prepareTarget(Key key, const SurfaceView& view, std::span<const std::byte> value, const PixelRect& reach);

  std::map<Key, Filled> cleared_;
};

}  // namespace vek::gpu::vorn
