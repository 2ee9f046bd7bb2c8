/*
 * Works out the level records, size and alignment of a surface, and the size of its companion
 * buffers. ComputeSurfaceLayout turns away what has no layout, offers the rest to
 * LayOutLargeSurface where the adapter allows it, and otherwise settles the tiling, pads the sides
 * and has FillLevels place the levels. The tiling comes first because the padding depends on it.
 * Both paths end in the depth pitch check, which reads level 0 and so can run only once the levels
 * are filled. A result of size 0 means that there is no layout.
 */
#include <algorithm>

#include "base/bits.h"
#include "hw/chip/vorn/render_words.h"
#include "hw/chip/vorn/tiling.h"
#include "hw/vorn/surface/large_surfaces.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::SurfaceLayoutRequest;
using hw::SurfaceLayoutResult;
using hw::SurfaceShape;

namespace {

// A side of exactly 2048 still counts as plain, since the tests below ask for more than this.
constexpr uint32_t kMaxPlainSide = 2048;

/// How the slices of a shape go from level to level: volumes halve them, arrays and cube faces keep them.
bool KeepsSlices(SurfaceShape shape) { return shape == SurfaceShape::Array || shape == SurfaceShape::Cube; }

/// The depth target's pitch register holds twelve bits of pitch, so a depth buffer padded to 4096 elements or more
/// cannot be drawn into: it gets no layout, and its allocation fails.
bool AddressableDepth(const SurfaceLayoutRequest& request, const hw::SurfaceLevels& levels) {
  return request.usage != hw::SurfaceUsage::DepthTarget || levels[0].pitch <= reg::target_pitch::kMaxDepthPitch;
}

/// The tiling that the surface gets: what was asked, less what its size and format cannot have.
Tiling ChooseTiling(const LayerContext& context, const SurfaceLayoutRequest& request, uint32_t b) {
  // Micro codes above 2 are taken as 2.
  Tiling tiling{request.tiling.macro != 0, static_cast<MicroMode>(std::min<uint32_t>(request.tiling.micro, 2))};
  const uint32_t usage = static_cast<uint32_t>(request.usage);
  // Size costs only usage 0 its micro tiles; elements of 16 bytes lose them at any size and usage.
  const bool large = request.width > kMaxPlainSide || request.height > kMaxPlainSide;
  // Families 9-12 keep micro tiles on surfaces of any size.
  if ((large && usage == 0 && !context.traits.wide) || b == 16) tiling.micro = MicroMode::Linear;
  if (usage == 0 || usage == 4) {
    // The shape depends on the micro mode, so that has to be final here. A surface with too few
    // rows of micro tiles to fill one macro tile loses its macro tiles: with micro tiles 8 rows
    // high and eight of them to a macro tile, height 56 gives 7 and drops them, height 57 rounds
    // up to 8 and keeps them.
    const MicroTileShape shape = MicroTileShapeOf(tiling.micro, context.wideTiles, b);
    if (((shape.heightMask + request.height) >> shape.heightShift) < kMacroTileHeightInMicroTiles) tiling.macro = false;
  }
  return tiling;
}

/// The level records, and the bytes of all of them.
uint64_t FillLevels(const LayerContext& context, const SurfaceLayoutRequest& request, Tiling tiling, uint32_t width,
                    uint32_t height, hw::SurfaceLevels& levels) {
  const FormatRecord& format = context.device.format(request.format);
  const LevelChain chain{.elementBytes = format.bytesPerElement,
                         .blockWidthAdd = format.block.widthAdd,
                         .blockWidthShift = format.block.widthShift,
                         .blockHeightAdd = format.block.heightAdd,
                         .blockHeightShift = format.block.heightShift,
                         .wideTiles = context.wideTiles,
                         .tiling = tiling,
                         .width = width,
                         .height = height,
                         .slices = request.depth,
                         .keepsSlices = KeepsSlices(request.shape),
                         .samples = request.samples};
  std::array<LevelPlace, hw::kMaxSurfaceLevels> places;
  const uint64_t bytes =
      LayOutLevels(chain, std::span(places).first(std::min(request.levelCount, hw::kMaxSurfaceLevels)));
  // The same bound as for the span above, so that only places that were laid out are read.
  for (uint32_t level = 0; level < std::min(request.levelCount, hw::kMaxSurfaceLevels); ++level) {
    const LevelPlace& place = places[level];
    // Each level records the tiling of its own place, not the one passed in for the chain.
    levels[level] = {.pitch = place.pitch,
                     .height = place.height,
                     .offset = place.offset,
                     .sliceBytes = place.sliceBytes,
                     .tiling = hw::TileModeWord::FromPacked(place.tiling.word()),
                     .unpaddedWidth = place.width,
                     .unpaddedHeight = place.rows};
  }
  return bytes;
}

SurfaceLayoutResult ComputeSurfaceLayout(LayerContext& context, const SurfaceLayoutRequest& request,
                                         hw::SurfaceLevels& levels) {
  const uint32_t usage = static_cast<uint32_t>(request.usage);
  const uint32_t b = context.device.format(request.format).bytesPerElement;
  if (request.samples == 8 || request.samples == 0 || b == 0) return {};
  // Families 9-12 have no layout for a depth or texture surface of an odd size beyond 2048.
  if (context.traits.wide && request.usage == hw::SurfaceUsage::Texture &&
      ((request.width > kMaxPlainSide && request.width % 2 != 0) ||
       (request.height > kMaxPlainSide && request.height % 2 != 0)))
    return {};
  // Cleared before either path, so that no descriptor of an earlier layout survives when the
  // ordinary one is chosen.
  if (request.formatBlock != nullptr) request.formatBlock->words = {};

  // The block must exist because the large layout writes its descriptor there. A large layout that
  // fails the depth pitch check ends the request; the ordinary layout is not tried after it.
  if (context.traits.later && request.formatBlock != nullptr && (usage == 0 || usage == 4))
    if (const SurfaceLayoutResult large = LayOutLargeSurface(context, request, levels); large.size != 0)
      return AddressableDepth(request, levels) ? large : SurfaceLayoutResult{};

  const Tiling tiling = ChooseTiling(context, request, b);
  uint32_t width = request.width;
  uint32_t height = request.height;
  // Rows of 256 bytes: width 1366 at 4 bytes is 5464 bytes, which pads to 5632, or 1408 elements.
  if (request.displayable && request.samples == 1 && usage == 0 && width >= 640) width = AlignUp(width * b, 256) / b;
  const UsageAlignment alignment = UsageAlignmentOf(usage, request.samples > 1);
  if (usage < 5) {
    const PitchAlignment pitch = PitchAlignmentOf(tiling);
    // The bytes of a pixel with all its samples, since the pitch rule counts bytes. With 4 bytes,
    // four samples and a 256-byte rule, width 100 is 1600 bytes, pads to 1792 and comes back as
    // 112.
    const uint32_t unit = b * request.samples;
    width = AlignUp((alignment.extraWidth + width) * unit, pitch.bytes) / unit;
    height = AlignUp(height, pitch.rows);
  }
  SurfaceLayoutResult result{.size = FillLevels(context, request, tiling, width, height, levels)};
  // Read back from the record, so that the alignment follows the tiling that level 0 really got. A
  // base given for the usage goes before it.
  const bool macroAtTop = Tiling::FromWord(levels[0].tiling.packed()).macro;
  result.alignment = alignment.base != 0 ? alignment.base
                     : macroAtTop        ? kMacroTileBytes
                                         : MicroTileBytes(context.wideTiles);
  result.alignmentOffset = alignment.second;
  return AddressableDepth(request, levels) ? result : SurfaceLayoutResult{};
}

/// The rows of the table that a companion's size comes from: {add, shift, add2, mask, divisor}.
struct SideBufferRows {
  // A side is cut into blocks of 1 << shift pixels, rounded up, and their number is rounded up to
  // a multiple of four. The product of both sides over the divisor is the size in bytes.
  uint32_t add, shift, add2, mask, divisor;
};

hw::AuxSurfaceLayout ComputeSideBufferLayout(LayerContext& context, const hw::AuxSurfaceRequest& request,
                                             hw::SurfaceDescription& description) {
  const uint32_t kind = static_cast<uint32_t>(request.kind);
  if (kind > 2 || (context.traits.depthTilesOnly && kind != 0)) return {};
  if (context.wideTiles && request.allocationMode != 1) return {};
  const hw::SurfaceDescription& target = *request.target;
  // Multiplied in 64 bits, because 65536 by 65536 would wrap to 0 in 32 and pass for an empty
  // target.
  if (uint64_t{target.width} * target.height == 0) return {};

  // The tile size code of the context is 1: 16 pixels.
  constexpr uint32_t kTile = 16;
  const uint32_t m = kind == 2 ? context.pipeClass : context.pipeCount;
  const uint32_t v = kind == 0 && request.samples > 1 && !context.wideTiles ? 2 : 1;
  const SideBufferRows rows = v == 2      ? SideBufferRows{7, 3, 3, 0xFFFFFFFC, 4}
                              : kind == 1 ? SideBufferRows{3, 2, 3, 0xFFFFFFFC, 1}
                                          : SideBufferRows{3, 2, 3, 0xFFFFFFFC, 4};
  // Four pipes pad to a square of 32 by 32 pixels (64 when v is 2), where one or two pipes widen
  // only the width step.
  const uint32_t rowStep = v * kTile * (m == 4 ? 2 : 1);
  const uint32_t widthStep = m == 4 ? 2 * kTile * v : v * m * kTile;
  const uint32_t width = AlignUp(target.width, widthStep);
  const uint32_t height = AlignUp(target.height, rowStep);
  const auto reduce = [&](uint32_t side) { return (((side + rows.add) >> rows.shift) + rows.add2) & rows.mask; };
  // For kind 0 with one sample and two pipes, 1000 by 700 pads to 1024 by 704, reduces to 256 by
  // 176 and gives 45056 / 4 = 11264 bytes.
  const uint32_t size = reduce(height) * reduce(width) / rows.divisor;

  // Reset only after the refusals above, which leave the caller's description as it was. It then
  // holds the padded sides, not the target's.
  description = {};
  description.format = target.format;
  description.width = width;
  description.height = height;
  description.levels[0] = {.pitch = width, .height = height, .sliceBytes = size};
  return {.size = size, .alignment = 4096, .width = width, .height = height, .control = kTile, .sizeWord = size};
}

}  // namespace

void InstallSurfaceLayoutEntries(const Device&, hw::SurfaceEntries& entries) {
  entries.computeSurfaceLayout = hw::Bind<ComputeSurfaceLayout>;
  entries.computeAuxSurfaceLayout = hw::Bind<ComputeSideBufferLayout>;
}

}  // namespace vek::vorn
