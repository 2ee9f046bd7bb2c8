/*
 * Translates raster state (culling, lines, points, polygon modes and offsets, clip planes) into
 * register packets for a context. InstallRasterEntries binds the setters into the entry table, and
 * each setter opens a PacketWriter on the context and writes its registers through it. Several
 * setters share a register, such as cull mode and front face, or stipple step and reset mode, so
 * they replace their own bits and keep the rest of the shadowed word. Sizes are scaled by the
 * context's sampleGrid at the time of the call.
 */
#include <algorithm>
#include <cmath>

#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::HwFace;

namespace {

using reg::kClipPlaneEnables;
using reg::kCullControl;
using reg::kLineStipple;
using reg::kLineWidth;
using reg::kPointSizeLimits;
using reg::kPolygonMode;
using reg::kPolygonOffsetValues;
constexpr uint32_t kCoordinateTable = 0x4110;
constexpr uint32_t kRasterTuning = 0x43A8;

/// Sizes are in twelfths of a pixel, halved.
uint32_t InGrid(const LayerContext& context, float size) {
  // The product is truncated, not rounded: with a sampleGrid of 12, a size of 2.5 gives 15 and 0.1
  // gives 0. A product of -1 or below has no defined conversion to unsigned, so sizes must not be
  // negative.
  return static_cast<uint32_t>(static_cast<float>(context.sampleGrid) * size * 0.5f);
}

void SetCullMode(LayerContext& context, hw::HwCullMode mode) {
  using namespace reg::cull_control;
  constexpr uint32_t kCodes[] = {CullFront::kMask, CullBack::kMask, CullFront::kMask | CullBack::kMask, 0};
  PacketWriter out(context);
  // The mask with 3 keeps the index inside the four codes. The codes go in at bit 0 with a width
  // of 2, which relies on both cull masks lying in bits 0-1.
  Merge(out, kCullControl, 0, 2, kCodes[ToUnderlying(mode) & 3]);
}

void SetFrontFace(LayerContext& context, uint32_t orientation) {
  PacketWriter out(context);
  // The shadow is changed first and then sent whole, so the cull bits from SetCullMode go out
  // again unchanged.
  reg::cull_control::PositiveAreaIsFront::set(Shadow(context, kCullControl), (orientation & 1) != 0);
  out.write(kCullControl, Shadow(context, kCullControl));
}

void SetLineEndStyle(LayerContext& context, uint32_t style) {
  PacketWriter out(context);
  // Bits 16-17 sit above the width that SetLineWidth keeps in bits 0-15, so either setter can run
  // without disturbing the other.
  Merge(out, kLineWidth, 16, 2, (style & 1) != 0 ? 3 : 2);
}

void SetLineWidth(LayerContext& context, float width) {
  PacketWriter out(context);
  // The grid is halved as an integer before the multiplication, so an odd grid loses its half step
  // here, unlike in InGrid. With a grid of 12, a width of 1.5 gives 6 * 1.5 = 9.
  Merge(out, kLineWidth, 0, 16, static_cast<uint32_t>(static_cast<float>(context.sampleGrid >> 1) * width));
}

void SetLineStipple(LayerContext& context, uint8_t repeat, uint16_t) {
  // A repeat of 0 on a grid of 12 gives 1 / (1 * 12 * 16) = 1/192. The sum is done in int, so a
  // repeat of 255 becomes 256 and does not wrap to 0.
  const float step = 1.0f / (static_cast<float>(repeat + 1) * static_cast<float>(context.sampleGrid) * 16.0f);
  PacketWriter out(context);
  uint32_t& word = Shadow(context, kLineStipple);
  // The two lowest bits belong to SetStippleResetMode, so the step gives up its two lowest
  // mantissa bits to keep them.
  word = (hw::FloatBits(step) & ~3u) | (word & 3);
  out.write(kLineStipple, word);
}

void SetStippleResetMode(LayerContext& context, hw::HwStippleReset mode) {
  PacketWriter out(context);
  Merge(out, kLineStipple, 0, 2, ToUnderlying(mode));
  out.write(reg::kShadeControl4260, 0);
}

void SetLineStippleRange(LayerContext& context, float start, float end) {
  PacketWriter out(context);
  const uint32_t values[] = {hw::FloatBits(start), hw::FloatBits(end)};
  // The range fills two registers four bytes apart. Both shadows are updated by hand because the
  // pair goes out as one direct write.
  Shadow(context, reg::kLineStippleRange) = values[0];
  Shadow(context, reg::kLineStippleRange + 4) = values[1];
  out.write(reg::kLineStippleRange, values);
}

void SetPointSize(LayerContext& context, float width, float height) {
  PacketWriter out(context);
  // Height takes the upper half and width the lower. On a grid of 12, a point 1 wide and 2 high
  // gives 12 << 16 | 6 = 0xC0006.
  Store(out, reg::kSetupPointSize, InGrid(context, height) << 16 | (InGrid(context, width) & 0xFFFF));
}

void SetPointSizeMax(LayerContext& context, float size) {
  PacketWriter out(context);
  // The maximum shares its register with the minimum, which SetPointSizeMin keeps in the lower
  // half.
  Merge(out, kPointSizeLimits, 16, 16, InGrid(context, size));
}

void SetPointSizeMin(LayerContext& context, float size) {
  PacketWriter out(context);
  Merge(out, kPointSizeLimits, 0, 16, InGrid(context, size));
}

/// The registers take the corners in the order s0, t0, s1, t1.
void SetPointSpriteCoords(LayerContext& context, float s0, float s1, float t0, float t1) {
  PacketWriter out(context);
  const uint32_t values[] = {hw::FloatBits(s0), hw::FloatBits(t0), hw::FloatBits(s1), hw::FloatBits(t1)};
  for (uint32_t i = 0; i < 4; ++i) Shadow(context, reg::kSpriteCoordinates + 4 * i) = values[i];
  out.write(reg::kSpriteCoordinates, values);
}

void SetPolygonMode(LayerContext& context, HwFace face, hw::HwPolygonMode mode) {
  PacketWriter out(context);
  uint32_t word = Shadow(context, kPolygonMode);
  using namespace reg::polygon_mode;
  // A face that is neither Front nor Back passes both tests and changes both sides.
  if (face != HwFace::Back) Front::set(word, ToUnderlying(mode));
  if (face != HwFace::Front) Back::set(word, ToUnderlying(mode));
  const uint32_t fill = ToUnderlying(hw::HwPolygonMode::Fill);
  // Looks at both sides after the update, so filling one face does not switch the mode off while
  // the other still has a different one.
  Enable::set(word, Front::get(word) == fill && Back::get(word) == fill ? 0 : 1);
  Store(out, kPolygonMode, word);
}

/// Units count in steps of the depth format: 16-bit and 24-bit depth take different scales.
void SetPolygonOffset(LayerContext& context, float factor, float units) {
  // The scale comes from the depth format that EmitSamplingState last left in depthUnit[1], so the
  // format has to be in place before this call.
  const float k = reg::PolygonOffsetUnitScale(reg::depth_unit_b::Format::get(context.depthUnit[1]));
  const float slope = factor * static_cast<float>(context.sampleGrid);
  const uint32_t values[] = {hw::FloatBits(slope), hw::FloatBits(units * k), hw::FloatBits(slope),
                             hw::FloatBits(units * k)};
  PacketWriter out(context);
  out.write(kPolygonOffsetValues, values);
}

void SetPolygonOffsetEnable(LayerContext& context, bool front, bool back) {
  PacketWriter out(context);
  Merge(out, reg::kPolygonOffset, 0, 2,
        reg::polygon_offset::Front::encode(front) | reg::polygon_offset::Back::encode(back));
}

void SetShadeModel(LayerContext& context, bool smooth) {
  PacketWriter out(context);
  Store(out, reg::kShadeMode, smooth ? 0x3AAAA : 0x35555);
}

void SetShadeModelWide(LayerContext& context, bool smooth) {
  PacketWriter out(context);
  // The wide word comes in addition to the ordinary shade word, which takes the same values as in
  // SetShadeModel.
  out.write(reg::kWideShadeMode, smooth ? 0x2AAAAA : 0x155555);
  Store(out, reg::kShadeMode, smooth ? 0x3AAAA : 0x35555);
}

/// Clip planes lie after the constants in the vertex unit's memory; the state image keeps them too.
uint32_t ClipPlaneBase(const LayerContext& context) { return reg::VertexClipPlaneBase(context.traits.wide); }

void SetClipPlane(LayerContext& context, uint32_t plane, const hw::HwVector& equation) {
  // Planes from 6 up are ignored without a write.
  if (plane >= 6) return;
  uint32_t values[4];
  for (uint32_t i = 0; i < 4; ++i) values[i] = hw::FloatBits(equation[i]);
  // Four words per plane: plane 2 fills words 8-11 of the image, while the port index below counts
  // whole planes and rises by 2.
  std::copy_n(values, 4, context.imagePortData().subspan(4 * plane).begin());
  PacketWriter out(context);
  // The index has to go first, since it selects where the four data words land.
  out.write(reg::kVertexPortIndex, ClipPlaneBase(context) + plane);
  out.buffer().put(pm4::RegisterHeader(reg::kVertexPortData, 4, true));
  out.buffer().put(values);
}

void SetClipPlaneEnables(LayerContext& context, uint32_t mask) {
  PacketWriter out(context);
  Store(out, kClipPlaneEnables, reg::clip_plane_enables::Planes::encode(mask));
}

/// Nine rows of two words, first for floats 0-3 and then, with bit 27, for floats 4-7.
void LoadCoordinateTable(LayerContext& context, std::span<const float> floats) {
  if (floats.size() < 8) return;
  const auto field = [&](uint32_t i) {
    // Gives 11 bits with 9 of them for the fraction: 0.25 becomes 128 and -0.25 becomes 0x780. The
    // step through int32_t keeps negative values defined, and values outside -2 to just under 2
    // wrap.
    return static_cast<uint32_t>(static_cast<int32_t>(floats[i] * 512.0f)) & 0x7FF;
  };
  PacketWriter out(context);
  for (uint32_t half = 0; half < 2; ++half) {
    const uint32_t f = 4 * half;
    for (uint32_t row = 0; row < 9; ++row) {
      // The row takes bits 23-26 and the two fields bits 11-21 and 0-10. The rows of a half differ
      // in their row number alone and repeat the same four floats.
      const uint32_t first = half << 27 | row << 23 | field(f) << 11 | field(f + 1);
      // Keeps the half and row bits of the first word and sets bit 22 to tell the second word of
      // the pair from the first.
      const uint32_t second = (first & 0xFFC00000) | 1u << 22 | field(f + 2) << 11 | field(f + 3);
      Store(out, kCoordinateTable, first);
      Store(out, kCoordinateTable, second);
    }
  }
}

void SetRasterTuning(LayerContext& context, uint32_t hint) {
  PacketWriter out(context);
  out.write(kRasterTuning, hint != 0 ? 0x2DA49525 : 0x3562A546);
}

/// Families 9-12 restart the pixel unit with the control word of the bound program.
void EmitPixelUnitRestart(LayerContext& context) {
  PacketWriter out(context);
  // The wait comes first, so that the two writes after it reach an idle 3D engine.
  out.write(reg::kWaitUntil, reg::wait_until::kThreeDIdle);
  out.write(reg::kColorRegister4BE4, 1);
  out.write(reg::kPixelProgramControl, context.state.pixelControl);
}

}  // namespace

void InstallRasterEntries(const Device& device, hw::RenderStateEntries& entries) {
  entries.setCullMode = hw::Bind<SetCullMode>;
  entries.setFrontFace = hw::Bind<SetFrontFace>;
  entries.setLineEndStyle = hw::Bind<SetLineEndStyle>;
  entries.setLineWidth = hw::Bind<SetLineWidth>;
  entries.setLineStipple = hw::Bind<SetLineStipple>;
  entries.setStippleResetMode = hw::Bind<SetStippleResetMode>;
  entries.setLineStippleRange = hw::Bind<SetLineStippleRange>;
  entries.setPointSize = hw::Bind<SetPointSize>;
  entries.setPointSizeMax = hw::Bind<SetPointSizeMax>;
  entries.setPointSizeMin = hw::Bind<SetPointSizeMin>;
  entries.setPointSpriteCoords = hw::Bind<SetPointSpriteCoords>;
  entries.setPolygonMode = hw::Bind<SetPolygonMode>;
  entries.setPolygonOffset = hw::Bind<SetPolygonOffset>;
  entries.setPolygonOffsetEnable = hw::Bind<SetPolygonOffsetEnable>;
  entries.setClipPlane = hw::Bind<SetClipPlane>;
  entries.setClipPlaneEnables = hw::Bind<SetClipPlaneEnables>;
  entries.loadCoordinateTable = hw::Bind<LoadCoordinateTable>;
  entries.setMultisampleHint = hw::Bind<SetRasterTuning>;
  // The restart entry is set for wide devices alone; on the others this function leaves it as it
  // was.
  if (device.traits.wide) {
    entries.setShadeModel = hw::Bind<SetShadeModelWide>;
    entries.emitPixelUnitRestart = hw::Bind<EmitPixelUnitRestart>;
  } else {
    entries.setShadeModel = hw::Bind<SetShadeModel>;
  }
}

}  // namespace vek::vorn
