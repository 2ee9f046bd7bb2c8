/*
 * Programs blending, colour writes and the alpha test, and borrows the alpha test to drop
 * fragments that blending would leave without effect. The application's own test is kept in
 * context.alphaTest, and EmitAlphaTest chooses between it and the override. Changes to the blend
 * word, blend enable, write mask or alpha test enable end in UpdateAlphaTestOverride, which reads
 * the state image and so has to run after the new value is set.
 */
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwBlendFactor;

namespace {

using reg::BlendEquation;
using reg::BlendFactor;
using enum reg::BlendFactor;

// Indexed by the value of HwBlendFactor, so the included list must keep that enum's order.
constexpr BlendFactor kFactors[] = {
#define BLEND_FACTOR(name) BlendFactor::name,
#include "hw/entries/blend_factors.def"
#undef BLEND_FACTOR
};

/// Whether a result is clamped is up to the target's format.
constexpr BlendEquation kEquations[] = {
    BlendEquation::Add, BlendEquation::Add, BlendEquation::Subtract,        BlendEquation::Subtract,
    BlendEquation::Min, BlendEquation::Max, BlendEquation::ReverseSubtract, BlendEquation::ReverseSubtract};

/// Off, then CLEAR to SET, as truth tables over source 0xCC and destination 0xAA.
constexpr uint8_t kRasterOps[] = {0xCC, 0x00, 0x88, 0x44, 0xCC, 0x22, 0xAA, 0x66, 0xEE,
                                  0x11, 0x99, 0x55, 0xDD, 0x33, 0xBB, 0x77, 0xFF};

// Reads and writes of the blend word both go through this, so they agree on the register.
uint32_t BlendRegister(const LayerContext& context) {
  return context.traits.first ? reg::kSharedBlend : reg::kTargetBlend;
}

// Unpacks a register word so that the tests below can compare factors and equations by name.
struct BlendWord {
  explicit BlendWord(uint32_t word)
      : source(reg::blend::SourceColor::get(word)),
        destination(reg::blend::DestinationColor::get(word)),
        sourceAlpha(reg::blend::SourceAlpha::get(word)),
        destinationAlpha(reg::blend::DestinationAlpha::get(word)),
        equation(reg::blend::ColorEquation::get(word)),
        alphaEquation(reg::blend::AlphaEquation::get(word)) {}

  BlendFactor source, destination, sourceAlpha, destinationAlpha;
  BlendEquation equation, alphaEquation;
};

bool StencilWrites(uint32_t face, uint32_t words) {
  // Either a face whose operations are all zero or an empty write mask is enough to leave stencil
  // unchanged.
  return reg::stencil_face::Operations::get(face) != 0 && reg::stencil_words::WriteMask::get(words) != 0;
}

/// Dropping a fragment early pays only with several samples, and is safe only when blending is all it would do.
bool AlphaOverridePreconditions(LayerContext& context) {
  using namespace reg::depth_control;
  const uint32_t depth = context.image(reg::kDepthControl);
  const bool stencilWrites =
      StencilEnable::get(depth) && (StencilWrites(Front::get(depth), context.image(reg::kStencilFront)) ||
                                    StencilWrites(Back::get(depth), context.image(reg::kStencilBack)));
  // The application's alpha test must be off because the override replaces its function and
  // reference. All eight targets must blend, as one that does not would store the colour whatever
  // its alpha is.
  return context.samples.count > 1 && !context.alphaTest.enable &&
         reg::color_control::BlendEnables::get(context.image(reg::kColorControl)) == 0xFF &&
         context.image(reg::kColorWriteMask) != 0 && !DepthWrite::get(depth) && !stencilWrites;
}

bool ZeroAlphaLeavesDestination(BlendFactor source, BlendFactor destination, BlendEquation equation) {
  // At alpha 0 these source factors give 0 and these destination factors give 1, so a destination
  // of 0.7 becomes 0 + 0.7, or 0.7 - 0 for ReverseSubtract. Plain Subtract would negate it, so it
  // does not qualify.
  return (source == Zero || source == SrcAlpha) && (destination == One || destination == OneMinusSrcAlpha) &&
         (equation == BlendEquation::Add || equation == BlendEquation::ReverseSubtract);
}

bool BlendAllowsAlphaKill(const BlendWord& blend) {
  // Colour and alpha are blended separately, and both have to stay unchanged.
  return ZeroAlphaLeavesDestination(blend.source, blend.destination, blend.equation) &&
         ZeroAlphaLeavesDestination(blend.sourceAlpha, blend.destinationAlpha, blend.alphaEquation);
}

/// This and the next take it on trust that alpha says how bright a fragment is.
bool BlendAllowsAlphaKillExt(const BlendWord& blend) {
  // A black fragment adds nothing to a destination kept whole. OneMinusSrcAlpha is ruled out
  // because it gives the source its full weight at alpha 0.
  const bool additive = blend.destination == One && blend.source != SrcAlpha && blend.source != OneMinusSrcAlpha;
  switch (blend.equation) {
    case BlendEquation::Add: return additive && blend.destinationAlpha == One;
    case BlendEquation::ReverseSubtract: return additive;
    // Black cannot raise the destination under Max.
    default: return blend.equation == BlendEquation::Max;
  }
}

bool BlendAllowsAlphaOneKill(const BlendWord& blend) {
  switch (blend.equation) {
    case BlendEquation::Add:
    // This multiplies the destination by the source colour, so a white fragment, assumed at alpha
    // 1, changes nothing: 0.7 * 1 = 0.7. The Subtract case below comes to the same product, and
    // Min cannot be lowered by white.
    case BlendEquation::ReverseSubtract: return blend.source == Zero && blend.destination == SrcColor;
    case BlendEquation::Subtract: return blend.source == DstColor && blend.destination == Zero;
    default: return blend.equation == BlendEquation::Min;
  }
}

void EmitAlphaTest(LayerContext& context) {
  using namespace reg::alpha_test;
  const AlphaTestState& test = context.alphaTest;
  const bool overridden = test.killsZero || test.killsOne;
  uint32_t word = context.image(reg::kAlphaTest);
  Enable::set(word, overridden || test.enable);
  // Greater than 0 drops alpha 0, and less than 1 drops alpha 1. One test cannot do both, so
  // killsZero wins when both are set; the reference below follows the same choice.
  Function::set(word, test.killsZero ? reg::Compare::Greater : test.killsOne ? reg::Compare::Less : test.func);
  PacketWriter out(context);
  out.set(reg::kAlphaTest, word);
  out.set(reg::kAlphaReference, hw::FloatBits(test.killsZero ? 0 : test.killsOne ? 1 : test.reference));
}

void SetAlphaFunc(LayerContext& context, hw::HwCompare func, float reference) {
  AlphaTestState& test = context.alphaTest;
  // The cast relies on both enums numbering the comparisons alike.
  test.func = static_cast<reg::Compare>(func);
  test.reference = reference;
  // During an override the new values are only stored; they reach the registers when it ends.
  if (!test.killsZero && !test.killsOne) EmitAlphaTest(context);
}

void SetAlphaTestEnable(LayerContext& context, bool on) {
  PacketWriter out(context);
  AlphaTestState& test = context.alphaTest;
  // Stored before the update below, whose preconditions read it: switching the test on ends an
  // override and brings back the stored function and reference.
  test.enable = on;
  // The hardware test stays on while an override needs it, even if the application switches its
  // own off.
  out.setField<reg::alpha_test::Enable>(reg::kAlphaTest, on || test.killsZero || test.killsOne);
  UpdateAlphaTestOverride(context);
}

void SetBlendColor(LayerContext& context, const hw::HwVector& color) {
  PacketWriter out(context);
  for (uint32_t channel : {0, 2, 1, 3}) out.set(reg::kBlendColor + channel, hw::FloatBits(color[channel]));
}

void SetBlendEnable(LayerContext& context, bool on) {
  PacketWriter out(context);
  // All targets switch together, giving the 0xFF that AlphaOverridePreconditions looks for.
  out.setField<reg::color_control::BlendEnables>(reg::kColorControl, on ? 0xFFu : 0u);
  UpdateAlphaTestOverride(context);
}

// Common end of SetBlendEquation and SetBlendFunc, which each start from the current word so that
// the other's fields survive.
void SetBlendWord(LayerContext& context, uint32_t word) {
  PacketWriter out(context);
  out.set(BlendRegister(context), word);
  UpdateAlphaTestOverride(context);
}

void SetBlendEquation(LayerContext& context, hw::HwBlendEquation rgb, hw::HwBlendEquation alpha) {
  uint32_t word = context.image(BlendRegister(context));
  reg::blend::ColorEquation::set(word, kEquations[ToUnderlying(rgb)]);
  reg::blend::AlphaEquation::set(word, kEquations[ToUnderlying(alpha)]);
  SetBlendWord(context, word);
}

void SetBlendFunc(LayerContext& context, HwBlendFactor srcRgb, HwBlendFactor dstRgb, HwBlendFactor srcAlpha,
                  HwBlendFactor dstAlpha) {
  uint32_t word = context.image(BlendRegister(context));
  reg::blend::SourceColor::set(word, kFactors[ToUnderlying(srcRgb)]);
  reg::blend::DestinationColor::set(word, kFactors[ToUnderlying(dstRgb)]);
  reg::blend::SourceAlpha::set(word, kFactors[ToUnderlying(srcAlpha)]);
  reg::blend::DestinationAlpha::set(word, kFactors[ToUnderlying(dstAlpha)]);
  SetBlendWord(context, word);
}

void SetColorWriteMask(LayerContext& context, bool red, bool green, bool blue, bool alpha) {
  PacketWriter out(context);
  const uint32_t mask = red | green << 1 | blue << 2 | alpha << 3;
  // Without the `late` trait, a pixel program that exports colour keeps the unit on even when
  // nothing is written.
  EnableColorUnit(context, mask != 0 || (!context.traits.late && context.pixelProgram.exportsColor));
  // Read back from the state image, because EnableColorUnit has just changed or kept the
  // operation.
  context.colorUnitActive =
      reg::color_control::Operation::get(context.image(reg::kColorControl)) != reg::ColorOperation::None;
  UpdateRenderOverride(context);
  // Repeats the four bits for eight targets: red and alpha give 9, and so 0x99999999.
  out.set(reg::kColorWriteMask, mask * 0x11111111);
  out.setField<reg::depth_render_override::ZeroMask>(reg::kDepthRenderOverride, mask == 0 && context.zeroMaskFlag);
  UpdateAlphaTestOverride(context);
}

void SetLogicOp(LayerContext& context, uint32_t op) {
  // Index 0 is logic operations off, which copies the source, so valid values run from 0 to 16.
  // Index 7, for instance, is 0xCC ^ 0xAA = 0x66, exclusive or.
  VEK_ASSERT(op < std::size(kRasterOps));
  PacketWriter(context).setField<reg::color_control::RasterOp>(reg::kColorControl, kRasterOps[op]);
}

void SetFramebufferSrgb(LayerContext& context, bool on) {
  PacketWriter(context).setField<reg::color_control::Srgb>(reg::kColorControl, on);
}

}  // namespace

void UpdateAlphaTestOverride(LayerContext& context) {
  // Both stay false when the preconditions fail, which withdraws an override that is in force.
  bool killsZero = false;
  bool killsOne = false;
  if (AlphaOverridePreconditions(context)) {
    const BlendWord blend(context.image(BlendRegister(context)));
    // The looser tests rest on an assumption about the content, so they count only when the
    // override block asks for them.
    const bool extended = context.overrideBlock().alphaOverrideExtended();
    killsZero = BlendAllowsAlphaKill(blend) || (extended && BlendAllowsAlphaKillExt(blend));
    killsOne = extended && BlendAllowsAlphaOneKill(blend);
  }
  AlphaTestState& test = context.alphaTest;
  // Nothing is emitted without a change, so this is cheap to call after each state change.
  if (killsZero == test.killsZero && killsOne == test.killsOne) return;
  test.killsZero = killsZero;
  test.killsOne = killsOne;
  EmitAlphaTest(context);
}

void EnableColorUnit(LayerContext& context, bool on) {
  using reg::color_control::Operation;
  // An operation other than None is left as it is, since writing Draw would replace it.
  if (on && Operation::get(context.image(reg::kColorControl)) != reg::ColorOperation::None) return;
  PacketWriter(context).setField<Operation>(reg::kColorControl,
                                            on ? reg::ColorOperation::Draw : reg::ColorOperation::None);
}

void InstallBlendEntries(hw::RenderStateEntries& entries) {
  entries.setAlphaFunc = hw::Bind<SetAlphaFunc>;
  entries.setAlphaTestEnable = hw::Bind<SetAlphaTestEnable>;
  entries.setBlendColor = hw::Bind<SetBlendColor>;
  entries.setBlendEnable = hw::Bind<SetBlendEnable>;
  entries.setBlendEquation = hw::Bind<SetBlendEquation>;
  entries.setBlendFunc = hw::Bind<SetBlendFunc>;
  entries.setColorWriteMask = hw::Bind<SetColorWriteMask>;
  entries.setLogicOp = hw::Bind<SetLogicOp>;
  entries.setFramebufferSrgb = hw::Bind<SetFramebufferSrgb>;
}

}  // namespace vek::yolt
