/*
 * Translates raster state calls into register writes. Setters whose fields share a register with
 * others change just those fields and keep the rest of its image, so the settings do not disturb
 * one another. The colour rounding mode is the exception that goes into the context instead of a
 * register. InstallRasterEntries binds the setters, one of them for late families alone.
 */
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwCullMode;
using hw::HwFace;
using hw::HwRounding;

namespace {

using namespace reg::raster_mode;

constexpr uint32_t kClipPlaneCount = 6;

/// Sizes that are not positive numbers below 8192 saturate.
uint32_t Eighths(float size) {
  // A size of 1.5 gives 12, and 0 gives 0. A size of -1 gives -8 and saturates, as does 8192,
  // which gives 65536. NaN fails both comparisons and saturates too. Values just below zero, such
  // as -0.1, pass as -0.8 and truncate to 0.
  const float eighths = size * 8;
  return eighths > -1 && eighths < 0xFFFF ? static_cast<uint32_t>(static_cast<int32_t>(eighths)) : 0xFFFF;
}

template <class First, class Second, class Value>
void SetRasterModePair(LayerContext& context, Value first, Value second) {
  uint32_t word = context.image(reg::kRasterMode);
  First::set(word, first);
  Second::set(word, second);
  PacketWriter(context).set(reg::kRasterMode, word);
}

void SetCullMode(LayerContext& context, HwCullMode mode) {
  const bool both = mode == HwCullMode::Both;
  SetRasterModePair<CullFront, CullBack>(context, both || mode == HwCullMode::Front, both || mode == HwCullMode::Back);
}

void SetFrontFace(LayerContext& context, uint32_t winding) {
  PacketWriter(context).setField<PositiveAreaIsFront>(reg::kRasterMode, winding == 1);
}

void SetPolygonMode(LayerContext& context, HwFace face, hw::HwPolygonMode mode) {
  const uint32_t word = context.image(reg::kRasterMode);
  const auto fill = static_cast<reg::FillMode>(mode);
  // A face that was not chosen gets its present mode back, since the pair is written together.
  SetRasterModePair<FrontFill, BackFill>(context, face == HwFace::Back ? FrontFill::get(word) : fill,
                                         face == HwFace::Front ? BackFill::get(word) : fill);
}

void SetPolygonOffsetEnable(LayerContext& context, bool front, bool back) {
  SetRasterModePair<OffsetFront, OffsetBack>(context, front, back);
}

// Each face has two neighbouring registers, the scaled factor first and the units after it; a
// factor of 1.5 is stored as the float 24. The format word depends on context.depth.format, which
// the emission of a depth target sets, so the value used is that of the last target sent.
void SetPolygonOffset(LayerContext& context, float factor, float units) {
  PacketWriter out(context);
  for (uint32_t face : {reg::kPolygonOffsetBack, reg::kPolygonOffsetFront}) {
    out.set(face + 1, hw::FloatBits(units));
    out.set(face, hw::FloatBits(factor * 16));
  }
  out.set(reg::kPolygonOffsetFormat, reg::polygon_offset_format::kByDepthFormat[ToUnderlying(context.depth.format)]);
}

void SetShadeModel(LayerContext& context, bool smooth) {
  PacketWriter(context).setField<reg::interpolator_control::FlatShading>(reg::kInterpolatorControl, !smooth);
}

void SetLineWidth(LayerContext& context, float width) { PacketWriter(context).set(reg::kLineWidth, Eighths(width)); }

void SetLineStippleEnable(LayerContext& context, bool on) {
  PacketWriter(context).setField<reg::scan_mode::LineStipple>(reg::kScanMode, on);
}

void SetLineStipple(LayerContext& context, uint8_t repeat, uint16_t pattern) {
  using namespace reg::line_stipple;
  // Starts from the image because the reset mode shares this register and has its own setter.
  uint32_t word = context.image(reg::kLineStipple);
  Pattern::set(word, pattern);
  Repeat::set(word, repeat);
  HighBitFirst::set(word, false);
  PacketWriter(context).set(reg::kLineStipple, word);
}

void SetStippleResetMode(LayerContext& context, hw::HwStippleReset mode) {
  PacketWriter(context).setField<reg::line_stipple::Reset>(reg::kLineStipple, ToUnderlying(mode));
}

void SetPointSize(LayerContext& context, float width, float height) {
  using namespace reg::point_size;
  PacketWriter(context).set(reg::kPointSize, Width::encode(Eighths(width)) | Height::encode(Eighths(height)));
}

// Maximum and minimum share one register, so setting one keeps the other.
template <class Limit>
void SetPointSizeLimit(LayerContext& context, float size) {
  PacketWriter(context).setField<Limit>(reg::kPointSizeLimits, Eighths(size));
}

void SetClipPlane(LayerContext& context, uint32_t plane, const hw::HwVector& equation) {
  if (plane >= kClipPlaneCount) return;
  // Each plane takes four registers, so plane 2 starts 8 past the base; the index check above
  // keeps a write from running into the registers after plane 5.
  PacketWriter(context).set(reg::kClipPlanes + 4 * plane, std::bit_cast<std::array<uint32_t, 4>>(equation));
}

void SetClipPlaneEnables(LayerContext& context, uint32_t mask) {
  PacketWriter(context).setField<reg::clip_control::Planes>(reg::kClipControl, mask);
}

void SetRoundingMode(LayerContext& context, HwRounding which, uint32_t mode) {
  // Vertex snapping is a register field, while colour output rounding is just remembered as a
  // flag, true for mode 0. Other kinds are ignored.
  if (which == HwRounding::VertexSnap)
    PacketWriter(context).setField<reg::vertex_control::Rounding>(reg::kVertexControl, mode);
  else if (which == HwRounding::ColorOutput)
    context.truncatesColors = mode == 0;
}

void SetTessellation(LayerContext& context, uint32_t mode, float first, float second) {
  PacketWriter out(context);
  // Just the low two bits are kept, so a mode of 5 is written as 1.
  out.write(reg::kTessellationMode, mode & 3);
  out.write(reg::kTessellationSecond, hw::FloatBits(second));
  out.write(reg::kTessellationFirst, hw::FloatBits(first));
}

void SetRasterRule(LayerContext& context, bool topDown) {
  PacketWriter(context).write(reg::kRasterRule, topDown ? 0x555AA96A : 0x55569A59);
}

}  // namespace

void InstallRasterEntries(const Device& device, hw::RenderStateEntries& entries) {
  entries.setCullMode = hw::Bind<SetCullMode>;
  entries.setFrontFace = hw::Bind<SetFrontFace>;
  entries.setPolygonMode = hw::Bind<SetPolygonMode>;
  entries.setPolygonOffset = hw::Bind<SetPolygonOffset>;
  entries.setPolygonOffsetEnable = hw::Bind<SetPolygonOffsetEnable>;
  entries.setShadeModel = hw::Bind<SetShadeModel>;
  entries.setLineWidth = hw::Bind<SetLineWidth>;
  entries.setLineStippleEnable = hw::Bind<SetLineStippleEnable>;
  entries.setLineStipple = hw::Bind<SetLineStipple>;
  entries.setStippleResetMode = hw::Bind<SetStippleResetMode>;
  entries.setPointSize = hw::Bind<SetPointSize>;
  entries.setPointSizeMax = hw::Bind<SetPointSizeLimit<reg::point_size::Maximum>>;
  entries.setPointSizeMin = hw::Bind<SetPointSizeLimit<reg::point_size::Minimum>>;
  entries.setClipPlane = hw::Bind<SetClipPlane>;
  entries.setClipPlaneEnables = hw::Bind<SetClipPlaneEnables>;
  entries.setRoundingMode = hw::Bind<SetRoundingMode>;
  entries.setTessellation = hw::Bind<SetTessellation>;
  // On other families the entry keeps whatever it held before the call.
  if (device.traits.late) entries.setRasterRule = hw::Bind<SetRasterRule>;
}

}  // namespace vek::yolt
