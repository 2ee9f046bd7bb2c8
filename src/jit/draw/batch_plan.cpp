#include "jit/draw/batch_plan.h"

namespace vek::jit {
namespace {

struct Whole {
  uint32_t least;     ///< Vertices of the first primitive.
  uint32_t multiple;  ///< A list draws whole primitives of this many; 1 for strips, fans and loops.
  bool evenOnly;      ///< Quad strips take vertices in pairs.
};
constexpr std::array<Whole, 10> kWhole = {{
    {1, 1, false},  // points
    {2, 2, false},  // lines
    {2, 1, false},  // line loop
    {2, 1, false},  // line strip
    {3, 3, false},  // triangles
    {3, 1, false},  // triangle strip
    {3, 1, false},  // triangle fan
    {4, 4, false},  // quads
    {4, 1, true},   // quad strip
    {3, 1, false},  // polygon
}};

}  // namespace

uint32_t TrimToWholePrimitives(hw::HwPrimitive mode, uint32_t count) {
  const auto index = static_cast<uint32_t>(mode);
  if (index >= kWhole.size()) return count;
  const Whole& whole = kWhole[index];
  if (count < whole.least) return 0;
  count -= count % whole.multiple;
  return whole.evenOnly ? count & ~1u : count;
}

}  // namespace vek::jit
