/*
 * Builds the packet stream that gives each tracked register its starting value for one device. The
 * constructor lays down two opening packets, then three passes append the raster, shader and
 * output registers in turn. All of these go through `add`, which writes one packet, notes its
 * range under the register space and records where each value landed. Call order is therefore
 * packet order, and recorded positions stay right because the vector only ever grows at its end.
 */
#include "hw/yolt/core/state_image.h"

#include "hw/chip/registers.h"
#include "hw/yolt/core/yolt_layer_context.h"

namespace vek::yolt {
namespace {

constexpr uint32_t kFarCorner = 0x20002000;
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kNoBlending = 0x20010001;

// `&&` binds tighter than `?:`, so among chips that are not late only the first family up to
// revision 2 gets 2, and the rest get 0x4002.
uint32_t DefaultScanMode(const Device& device) {
  if (device.traits.late) return device.family == 19 ? 0x4000 : 0;
  return device.traits.first && device.adapter.revision <= 2 ? 2 : 0x4002;
}

/// What the kernel driver set, with the switches that each chip needs on top.
uint32_t DefaultDepthDebug(const Device& device) {
  const uint32_t revision = device.adapter.revision;
  // The driver's word is the base and the steps below only OR bits in, so nothing it set is lost.
  // A first-family chip of revision 1 that is not late turns a word of 0 into 0x92200001.
  uint32_t word = device.readback(Readback::DepthDebug);
  if (!device.traits.late) word |= 0x80000000;
  if (device.traits.first) word |= 0x02200000 | (revision == 1 ? 1 : 0);
  if ((device.traits.first && revision <= 2) || device.traits.revisionFlag) word |= 0x10000000;
  // Only the low four bits of the revision count: 0x12 passes and 0x11 does not. The same test
  // raises the depth watermarks in `addOutputState`.
  if (device.family == 18 && (revision & 15) >= 2) word |= 0x08000000;
  return word;
}

}  // namespace

// The six words go out as one run of consecutive registers, so their order is fixed. An unlisted
// family gets the words of family 16 with the lowest bit of the first one clear.
std::array<uint32_t, 6> DefaultShaderResources(uint32_t family) {
  switch (family) {
    case 13: return {0x1B00000D, 0x402D00CB, 0, 0x04042888, 0x00800080, 0};
    case 16: return {0xE400000D, 0x402D004B, 0, 0x04043088, 0x00280028, 0};
    case 19: return {0x1B00000D, 0x402D00CB, 0, 0x040434B4, 0x01000100, 0};
    case 20: return {0x1B00000D, 0x40220096, 0, 0x04042888, 0x00800080, 0};
    case 21: return {0x1B00000D, 0x40240054, 0, 0x04043CB4, 0x00800080, 0};
    case 22: return {0x1B00000C, 0x402D00CB, 0, 0x04043088, 0x00800080, 0};
    default: return {0xE400000C, 0x402D004B, 0, 0x04043088, 0x00280028, 0};
  }
}

// Registers that are given by number are set here once and never touched again.
DefaultStateImage::DefaultStateImage(const Device& device)
    : dwords_{pm4::Header(pm4::Opcode::SetConfigReg, 2),
              reg::kWaitUntil - kConfig.base,
              reg::kWaitUntilIdle,
              pm4::Header(pm4::Opcode::ContextControl, 2),
              0,
              0} {
  // The six opening dwords bypass `add`, so they appear in neither `positions_` nor `ranges_`.
  // They also keep index 0 from ever being a recorded position, which lets `positionOf` read 0 as
  // "not held". The first value that `add` stores lands at index 8, behind a header and an offset.
  addRasterState(device);
  addShaderState(device);
  addOutputState(device);
}

void DefaultStateImage::addRasterState(const Device& device) {
  add(reg::kScreenScissor, {0, kFarCorner});
  fill(reg::kLineControl);
  add(reg::kVertexControl, {0x29});
  add(reg::kClipControl, {0, 0x80008});
  fill(reg::kPolygonOffsetFormat, 10);
  fill(reg::kClipPlanes, 24);
  add(0xA206, {0x43F});
  fill(0xA208);
  fill(0xA080);
  fill(reg::kLineStipple);
  // The run starts one register early, so the scan mode is its second value.
  add(reg::kScanMode - 1, {0, DefaultScanMode(device)});
  add(reg::kViewportScissor, {reg::corner::NoWindowOffset::kMask, kFarCorner});
  add(reg::kDepthRange, {0, kOne});
  fill(reg::kPointSize, 3);
  if (device.traits.first)
    add(reg::kSampleLocations2,
        {kSampleLocations2[0], kSampleLocations4[0], kSampleLocations8[0], kSampleLocations8[1]});
  else
    fill(reg::kSampleLocations, 2);
  if (device.traits.late) add(0x22C9, {0xFF3FFF});
}

void DefaultStateImage::addShaderState(const Device& device) {
  // With 8 pipes `reuse` is 32, which gives 30 here and the pair 30 and 32 further down. With 4
  // pipes it is 16, which gives 14, then 14 and 16. The arithmetic is unsigned, so the masks also
  // bound the wrapped result of a count of zero.
  const uint32_t reuse = 4 * device.units.shaderPipes;
  add(reg::kVertexReuse, {(reuse - 2) & 31});
  for (uint32_t r :
       {reg::kRingThreadsPerWave, reg::kRingVerticesPerThread, reg::kRingWavesPerGroup, reg::kGeometryMode})
    fill(r);
  fill(0xA294);
  fill(reg::kRestartIndex - 1, 2);
  fill(0xA2AD);
  fill(0xA2A8, 2);
  fill(reg::kRestartEnable);
  fill(0xA2A1);
  add(reg::kReuseDepth, {(reuse - 2) & 0xFF, reuse & 0x7F});
  for (uint32_t r : {0xA2C8u, 0xA2ACu, reg::kVertexCounting}) fill(r);
  add(reg::kMaxIndex, {0xFFFFFFFF, 0});
  add(0x2542, {0x7000003});
  add(0x25C5, {1});
  if (device.traits.late) add(reg::kSharedRegisterControl, {0x4000});
  // The array is a temporary that lives until the end of this statement. That is long enough,
  // because `add` copies the values.
  add(reg::kShaderConfig, DefaultShaderResources(device.family));
  fill(reg::kRingBases, 16);
  fill(reg::kRingItemSizes, 9);
  fill(reg::kGeometryProgram, 5);
  fill(0xA235);
  fill(reg::kBaseVertex, 2);
  fill(0xA1B7, 3);
  add(reg::kInterpolatorControl, {0x868});
  if (device.traits.late) {
    fill(0x244F);
    fill(reg::kThreadGrouping);
  }
}

void DefaultStateImage::addOutputState(const Device& device) {
  const FamilyTraits& traits = device.traits;
  add(reg::kAlphaTest, {7});
  fill(reg::kAlphaReference);
  if (traits.late) add(0xA0D5, {0x1FF});
  fill(reg::kStencilFront, 2);
  add(reg::kTileCompare, {0x10FF002, 7});
  add(reg::kDepthControl, {kDefaultDepthControl});
  fill(reg::kAlphaToCoverage);
  add(reg::kDepthRenderOverride,
      {reg::depth_render_override::ZeroMask::encode(traits.zeroMaskFix) | (traits.smallDepthUnit ? kHierarchyOff : 0)});
  add(reg::kDepthDebug, {DefaultDepthDebug(device)});
  if (!traits.late) {
    const bool raised = device.family == 18 && (device.adapter.revision & 15) >= 2;
    add(reg::kDepthWatermarks, {kDefaultDepthWatermarks | (raised ? 0x80000000 : 0)});
  }
  if (!traits.first)
    add(reg::kDepthQueueSizes, {device.readback(Readback::DepthQueueSizes) | (device.family == 20 ? 0x8040 : 0)});
  fill(reg::kBlendColor, 4);
  add(reg::kColorControl, {reg::color_control::RasterOp::encode(reg::color_control::kCopySource)});
  add(0xA30C, {0x1000000, 0, 0, 0xFFFFFFFF});
  add(reg::kColorWriteMask, {0xFFFFFFFF});
  // The first family takes one blend word for all targets, the others one for each target.
  if (traits.first)
    add(reg::kSharedBlend, {kNoBlending});
  else
    fill(reg::kTargetBlend, hw::kMaxColorTargets, kNoBlending);
  if (traits.late)
    fill(0x2687);
  else
    fill(0xA109, 3);
}

// The space is looked up for the first register alone, so a run must not cross into another space.
// A register added twice gets two packets, and `positions_` then names the later value, the one
// that takes effect last.
void DefaultStateImage::add(uint32_t first, std::span<const uint32_t> values) {
  const uint32_t spaceIndex = pm4::SpaceIndexOf(first);
  const pm4::RegisterSpace& space = pm4::kRegisterSpaces[spaceIndex];
  const auto count = static_cast<uint32_t>(values.size());
  ranges_[spaceIndex].insert(ranges_[spaceIndex].end(), {first - space.base, count});
  // The packet's data is the offset and the values, hence `count + 1`: one register gives 2, as in
  // the opening packet of the constructor.
  dwords_.insert(dwords_.end(), {pm4::Header(space.set, count + 1), first - space.base});
  for (uint32_t i = 0; i < count; ++i) {
    // The size before the push is the index that the value will take. It is kept in 16 bits, so
    // the image has to stay below 65536 dwords. The register must lie in the config, context or
    // control-constant space, since `keyOf` gives UINT32_MAX for others, which is no index into
    // this array.
    positions_[keyOf(first + i)] = static_cast<uint16_t>(dwords_.size());
    dwords_.push_back(values[i]);
  }
}

}  // namespace vek::yolt
