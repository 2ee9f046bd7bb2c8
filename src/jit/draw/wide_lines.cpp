/*
 * Builds the four corners of a segment's quad by copying each end's processed vertex twice, then
 * overwriting position and stipple coordinate, so every other attribute carries over unchanged.
 */
#include "jit/draw/wide_lines.h"

#include <array>
#include <cstring>

namespace vek::jit {

template <class Index>
void ExpandWideLine(const WideLineParams& params, uint32_t stride, std::byte* outputVertices,
                    const std::byte* processed, const Index* sextet, Index p, Index q, uint32_t stippleOffset,
                    float& distance) {
  // Only the first index is read: with b = 8 and a stride of 64, the corners start at bytes 512,
  // 576, 640 and 704.
  const size_t b = sextet[0];
  std::byte* out[4];
  for (size_t k = 0; k < 4; ++k) out[k] = outputVertices + (b + k) * stride;
  const std::byte* from = processed + size_t{p} * stride;
  const std::byte* to = processed + size_t{q} * stride;
  std::memcpy(out[0], from, stride);
  std::memcpy(out[1], from, stride);
  std::memcpy(out[2], to, stride);
  std::memcpy(out[3], to, stride);

  std::array<float, 4> a, c;
  std::memcpy(a.data(), from, sizeof a);
  std::memcpy(c.data(), to, sizeof c);
  const std::optional<device::WideLineQuad> quad = device::PlaceWideLineQuad(params, a, c, distance);
  // The plain copies then stay: corners 0 and 1 coincide, as do 2 and 3, so both triangles have no
  // area.
  if (!quad) return;
  for (size_t k = 0; k < 4; ++k) {
    std::memcpy(out[k], quad->position[k].data(), sizeof quad->position[k]);
    std::memcpy(out[k] + stippleOffset, quad->coordinate[k].data(), sizeof quad->coordinate[k]);
  }
}

// The template's body is in this source file, so other files link against these 16-bit and 32-bit
// instantiations.
template void ExpandWideLine(const WideLineParams&, uint32_t, std::byte*, const std::byte*, const uint16_t*, uint16_t,
                             uint16_t, uint32_t, float&);
template void ExpandWideLine(const WideLineParams&, uint32_t, std::byte*, const std::byte*, const uint32_t*, uint32_t,
                             uint32_t, uint32_t, float&);

}  // namespace vek::jit
