#include "gpu/pipeline/texel_copy.h"

#include <cmath>

#include "gpu/pipeline/element_runs.h"

namespace vek::gpu {
namespace {

/// How far from a texel's centre a pixel's coordinate may fall, and how far the coordinates may drift from one
/// texel a pixel over the whole rectangle. Both stay far inside the half texel that nearest filtering forgives.
constexpr double kCentreSlack = 0.25;
constexpr double kDrift = 1.0 / 64;

/// The texel's components reach the target's channels in their own order, and both formats keep every bit of them.
bool MovesBitsUnchanged(const Texture& texture, const ColorTarget& target) {
  const yolt::ElementFormat& from = texture.codec.element();
  const yolt::ElementFormat& to = target.codec.element();
  if (from.kind != yolt::ElementKind::Plain || from.isFloat || from.componentCount != 4 ||
      texture.codec.numeric() != Numeric::Unorm || target.codec.numeric() != Numeric::Unorm ||
      from.bitsPerElement != to.bitsPerElement || from.widths != to.widths || from.offsets != to.offsets ||
      to.kind != from.kind || to.isFloat || to.componentCount != 4)
    return false;
  const uint8_t width = from.widths[0];
  if ((width != 8 && width != 16) || std::ranges::count(from.widths, width) != 4 || from.bitsPerElement != 4u * width)
    return false;
  for (unsigned c = 0; c < 4; ++c)
    if (target.channels[c] >= 4 || texture.selects[target.channels[c]] != c) return false;
  return true;
}

bool SamplesOneTexelUnfiltered(const Texture& texture, const SamplerState& sampler) {
  const bool mipmapped = sampler.mipFilter != yolt::MipFilter::None && texture.lastLevel > texture.baseLevel;
  const SurfaceView& level = texture.levels[texture.baseLevel].surface;
  return texture.shape == Texture::Shape::Flat && !texture.clampsToFace && !texture.srgb && !sampler.srgb &&
         !sampler.gathers && !sampler.magnifiesLinearly && !sampler.minifiesLinearly && !mipmapped && level &&
         level.sampleCount() == 1;
}

/// Nothing between the pixel program and the target changes or holds back a pixel.
bool WritesEveryPixelAsItIs(const DrawState& state, const TexelCopy& copy) {
  const FragmentState& fragment = state.fragment;
  const RasterState& raster = state.raster;
  const PixelInputs& inputs = state.inputs;
  if (fragment.operation != PixelOperation::Shade || fragment.alphaFunction != Compare::Always ||
      fragment.alphaToCoverage || fragment.stencilTest || fragment.logicOp || fragment.targetCount != 1 ||
      (fragment.depthTarget.depth && (fragment.depthFunction != Compare::Always || fragment.depthWrite)))
    return false;
  const ColorTarget& target = fragment.targets[0];
  if (!target.surface || target.surface.sampleCount() != 1 || target.output != 0 || target.writeMask != 0xF ||
      target.blends || target.srgb)
    return false;
  if (raster.samples != 1 || (raster.multisample && (raster.sampleMasks & 0x01010101) != 0x01010101) ||
      (raster.userPlaneMask & LowMask(kUserPlanes)) != 0 || raster.front.culled || raster.back.culled ||
      raster.front.fill != FillMode::Solid || raster.back.fill != FillMode::Solid)
    return false;
  if (copy.varying >= inputs.varyingCount) return false;
  const PixelInputs::Varying& varying = inputs.varyings[copy.varying];
  const auto takes = [&](const std::optional<unsigned>& input) { return input == copy.varying; };
  if (varying.interpolation == Interpolation::Flat || varying.back || (varying.sprite && inputs.patternCoordinates) ||
      takes(inputs.position) || takes(inputs.generated) || takes(inputs.face))
    return false;
  return SamplesOneTexelUnfiltered(*copy.texture, copy.sampler) && MovesBitsUnchanged(*copy.texture, target);
}

/// The four corners of a rectangle on whole pixels, and which pairs of them lie across it.
struct Corners {
  std::array<uint32_t, 4> indices{};
  unsigned distinct = 0;
  std::array<unsigned, 4> lanes{};  ///< Each corner's vertex among the distinct ones.
  unsigned diagonal = 0;            ///< The corner that lies across from the first.
};

/// The index at `position` of the draw, held within the range that the draw gives, as the assembly holds it. None
/// for a restart.
std::optional<uint32_t> CornerIndex(const DrawCall& call, uint32_t position) {
  uint32_t index = position;
  if (call.indices) {
    index = call.wideIndices ? LoadUnaligned<uint32_t>(call.indices + size_t{4} * position)
                             : LoadUnaligned<uint16_t>(call.indices + size_t{2} * position);
    if (call.restartIndex && index == *call.restartIndex) return std::nullopt;
  }
  return std::max(std::min(index, call.maxIndex), call.minIndex);
}

std::optional<Corners> CornersOf(const DrawCall& call) {
  const uint32_t listed = call.topology == Topology::Triangles ? 6 : 4;
  if (call.instances != 1 || call.patches || call.count != listed) return std::nullopt;
  std::array<uint32_t, 6> list{};
  for (uint32_t i = 0; i < listed; ++i) {
    const std::optional<uint32_t> index = CornerIndex(call, i);
    if (!index) return std::nullopt;
    list[i] = *index;
  }
  std::array<uint32_t, 4> round{list[0], list[1], list[2], list[3]};
  unsigned diagonal = 2;
  switch (call.topology) {
    case Topology::TriangleStrip: diagonal = 3; break;
    case Topology::TriangleFan:
    case Topology::Quads: break;
    case Topology::Triangles:
      // As the processor's vertex path splits a rectangle, along one of its diagonals.
      if (const auto around = QuadOfTriangles(std::span(list).first<3>(), std::span(list).last<3>())) {
        round = *around;
        break;
      }
      return std::nullopt;
    default: return std::nullopt;
  }
  Corners corners{.diagonal = diagonal};
  for (uint32_t i = 0; i < 4; ++i) {
    const auto seen = std::find(corners.indices.begin(), corners.indices.begin() + corners.distinct, round[i]);
    corners.lanes[i] = static_cast<unsigned>(seen - corners.indices.begin());
    if (corners.lanes[i] == corners.distinct) corners.indices[corners.distinct++] = round[i];
  }
  return corners;
}

/// Where the pixels of a rectangle find their texels: texel x = pixel x + dx, texel y = step * pixel y + dy.
struct TexelMap {
  PixelRect area;
  int dx = 0, dy = 0, stepY = 1;
};

/// The texel that nearest filtering picks for the first pixel of a run, if every pixel of the run lies near enough
/// to the centre of the texel one step on from its neighbour's.
std::optional<int> FirstTexel(double atFirstEdge, double atLastEdge, int pixels, int step) {
  const double perPixel = (atLastEdge - atFirstEdge) / pixels;
  if (std::abs(perPixel - step) * pixels > kDrift) return std::nullopt;
  const double firstCentre = atFirstEdge + 0.5 * perPixel;
  const double texel = std::floor(firstCentre);
  if (std::abs(firstCentre - texel - 0.5) > kCentreSlack || std::abs(texel) > 1 << 24) return std::nullopt;
  return static_cast<int>(texel);
}

std::optional<TexelMap> MapTexels(const DrawState& state, const TexelCopy& copy, const Corners& corners,
                                  std::span<const Vertex> vertices) {
  const RasterState& raster = state.raster;
  const TextureLevel& level = copy.texture->levels[copy.texture->baseLevel];
  std::array<int64_t, 4> x{}, y{};
  std::array<double, 4> s{}, t{};
  for (unsigned corner = 0; corner < 4; ++corner) {
    const Vertex& vertex = vertices[corners.lanes[corner]];
    const Float4& p = vertex.position;
    if (p[3] != 1 || !(std::abs(p[0]) <= 1 && std::abs(p[1]) <= 1 && std::abs(p[2]) <= 1)) return std::nullopt;
    const Float4 window = p * raster.viewportScale + raster.viewportOffset;
    x[corner] = std::llrint(window[0] * kSubpixels);
    y[corner] = std::llrint(window[1] * kSubpixels);
    if (((x[corner] | y[corner]) & (kSubpixels - 1)) != 0) return std::nullopt;
    const Float4& coordinate = vertex.varyings[copy.varying];
    s[corner] = double{coordinate[copy.components[0]]} * (copy.normalized[0] ? level.size[0] : 1);
    t[corner] = double{coordinate[copy.components[1]]} * (copy.normalized[1] ? level.size[1] : 1);
  }
  // The corners are the rectangle's four, the first and its diagonal across from each other, and s runs along x
  // only, t along y only.
  const unsigned d = corners.diagonal;
  const unsigned b = 1, c = d == 3 ? 2 : 3;
  if (x[0] == x[d] || y[0] == y[d]) return std::nullopt;
  const bool sharesX = x[b] == x[0] && y[b] == y[d] && x[c] == x[d] && y[c] == y[0];
  const bool sharesY = x[b] == x[d] && y[b] == y[0] && x[c] == x[0] && y[c] == y[d];
  if (!sharesX && !sharesY) return std::nullopt;
  const unsigned withX0 = sharesX ? b : c, withY0 = sharesX ? c : b;
  if (s[withX0] != s[0] || s[withY0] != s[d] || t[withY0] != t[0] || t[withX0] != t[d]) return std::nullopt;

  const bool leftFirst = x[0] < x[d], lowFirst = y[0] < y[d];
  const PixelRect rect{
      static_cast<int>((leftFirst ? x[0] : x[d]) >> 8), static_cast<int>((lowFirst ? y[0] : y[d]) >> 8),
      static_cast<int>((leftFirst ? x[d] : x[0]) >> 8), static_cast<int>((lowFirst ? y[d] : y[0]) >> 8)};
  const double sLeft = leftFirst ? s[0] : s[d], sRight = leftFirst ? s[d] : s[0];
  const double tLow = lowFirst ? t[0] : t[d], tHigh = lowFirst ? t[d] : t[0];
  const int width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
  const std::optional<int> left = FirstTexel(sLeft, sRight, width, 1);
  const int stepY = tHigh > tLow ? 1 : -1;
  const std::optional<int> low = FirstTexel(tLow, tHigh, height, stepY);
  if (!left || !low) return std::nullopt;

  TexelMap map{.area = rect & raster.scissor, .dx = *left - rect.x0, .dy = *low - stepY * rect.y0, .stepY = stepY};
  if (map.area.empty()) return map;
  // Texels beyond the level would be wrapped or bordered.
  const auto inside = [](int texel, int size) { return texel >= 0 && texel < size; };
  const int firstRow = stepY * map.area.y0 + map.dy, lastRow = stepY * (map.area.y1 - 1) + map.dy;
  if (!inside(map.area.x0 + map.dx, level.size[0]) || !inside(map.area.x1 - 1 + map.dx, level.size[0]) ||
      !inside(firstRow, level.size[1]) || !inside(lastRow, level.size[1]))
    return std::nullopt;
  return map;
}

}  // namespace

bool CopyTexelsAsBlocks(const DrawState& state, const TexelCopy& copy, Programs& programs, const DrawCall& call,
                        Gpu& gpu, uint64_t& passedSamples) {
  GpuCounters& counters = gpu.counters();
  if (copy.texture == nullptr || !WritesEveryPixelAsItIs(state, copy)) return false;
  const std::optional<Corners> corners = CornersOf(call);
  if (!corners) return false;
  std::array<Vertex, 4> vertices;
  const std::span<const uint32_t> indices = std::span(corners->indices).first(corners->distinct);
  // A fault ends the draw here as it would in the drawn road, which shades these same vertices first.
  if (!programs.shadeVertices(indices, 0, vertices)) {
    counters.vertices += corners->distinct;
    counters.primitives += 2;
    return true;
  }
  const std::optional<TexelMap> map = MapTexels(state, copy, *corners, vertices);
  if (!map) return false;
  ++counters.blockCopies;
  counters.vertices += corners->distinct;
  counters.primitives += 2;
  if (map->area.empty()) return true;
  gpu.faults().pass(copy.faults);
  const SurfaceView& from = copy.texture->levels[copy.texture->baseLevel].surface;
  const SurfaceView& to = state.fragment.targets[0].surface;
  const ElementShift shift{.dx = map->dx, .dy = map->dy, .stepY = map->stepY};
  const uint32_t bytes = state.fragment.targets[0].codec.bytes();
  CopyElementsInBands(gpu.workers(), from, to, map->area, shift, bytes);
  const uint64_t pixels = uint64_t{1} * (map->area.x1 - map->area.x0) * (map->area.y1 - map->area.y0);
  counters.fragments += pixels;
  passedSamples += pixels;
  return true;
}

}  // namespace vek::gpu
