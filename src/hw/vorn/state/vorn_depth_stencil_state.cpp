/*
 * Sets the depth and stencil registers from the caller's depth test, stencil, clear and
 * hierarchical depth settings. Several setters share one register, so each changes its own bits in
 * the shadow copy and sends the whole word. The first depth unit word is kept in the context
 * instead, where SetHierarchicalDepth and EmitDepthClearSelect each look after different bits of
 * it.
 */
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::HwFace;
using hw::HwStencilOp;

namespace {

using reg::depth_format::FaceFields;
constexpr const FaceFields (&kFaceFields)[2] = reg::depth_format::kFaces;

// A face value that is neither Front nor Back runs the step for both, front first.
template <class Each>
void ForFaces(HwFace face, Each each) {
  if (face != HwFace::Back) each(kFaceFields[0]);
  if (face != HwFace::Front) each(kFaceFields[1]);
}

// Shadow gives a reference, so the field is changed in the shadow itself and the write then sends
// the updated word.
template <class Field>
void SetDepthControlBit(LayerContext& context, bool enable) {
  PacketWriter out(context);
  Field::set(Shadow(context, reg::kDepthControl), enable);
  out.write(reg::kDepthControl, Shadow(context, reg::kDepthControl));
}

void SetDepthFunc(LayerContext& context, hw::HwCompare compare) {
  PacketWriter out(context);
  Merge(out, reg::kDepthFormat, 0, 3, kCompareCodes[ToUnderlying(compare) & 7]);
}

/// Both faces share one reference and one mask.
void SetStencilFunc(LayerContext& context, HwFace face, hw::HwCompare compare, uint8_t reference, uint8_t mask) {
  PacketWriter out(context);
  uint32_t& format = Shadow(context, reg::kDepthFormat);
  const uint32_t code = kCompareCodes[ToUnderlying(compare) & 7];
  ForFaces(face, [&](const FaceFields& f) { format = InsertBits(format, f.compare, 3, code); });
  out.write(reg::kDepthFormat, format);
  // The reference takes bits 0-7 and the mask bits 8-15, so mask 0xFF with reference 0x80 gives
  // 0xFF80. A call for one face replaces them for the other too.
  Merge(out, reg::kStencilWords, 0, 16, uint32_t{mask} << 8 | reference);
}

void SetStencilOp(LayerContext& context, HwFace face, HwStencilOp fail, HwStencilOp depthFail, HwStencilOp pass) {
  PacketWriter out(context);
  uint32_t& format = Shadow(context, reg::kDepthFormat);
  ForFaces(face, [&](const FaceFields& f) {
    // Operations go in by their own numbers, unlike compares, which pass through kCompareCodes.
    format = InsertBits(format, f.fail, 3, ToUnderlying(fail));
    format = InsertBits(format, f.pass, 3, ToUnderlying(pass));
    format = InsertBits(format, f.depthFail, 3, ToUnderlying(depthFail));
  });
  out.write(reg::kDepthFormat, format);
}

// There is one write mask, in bits 16-23 beside the reference and mask, so the back face's value
// is ignored.
void SetStencilWriteMask(LayerContext& context, uint32_t front, uint32_t) {
  PacketWriter out(context);
  Merge(out, reg::kStencilWords, 16, 8, front & 0xFF);
}

void SetDepthClearOverride(LayerContext& context, bool on) {
  context.state.clearSelect = on;
  PacketWriter out(context);
  EmitDepthClearSelect(out, context.depthUnit[0]);
}

/// The hierarchical depth buffer's use: `lessIsNearer` false makes it keep the largest depth.
void SetHierarchicalDepth(LayerContext& context, bool enable, bool write, bool lessIsNearer) {
  PacketWriter out(context);
  const uint32_t reversed = lessIsNearer ? 0 : 1;
  // Clears only the two low bits, which keeps bit 5, the clear select that EmitDepthClearSelect
  // maintains. Writing with the buffer not enabled and the largest depth kept gives low bits 3 and
  // sets bit 8.
  uint32_t word = (context.depthUnit[0] & ~3u) | uint32_t{write} | reversed << 1;
  word = InsertBits(word, 8, 1, write && !enable && !lessIsNearer);
  if (word != context.depthUnit[0]) {
    context.depthUnit[0] = word;
    out.write(reg::kDepthUnitA, word);
  }
  out.write(0x43A4, reversed << 1 | uint32_t{enable});
}

}  // namespace

void EmitDepthClearSelect(PacketWriter& out, uint32_t& depthUnitWord) {
  LayerContext& context = out.context();
  const bool select = context.state.clearSelect;
  if (ExtractBits(depthUnitWord, 5, 1) != uint32_t{select}) {
    depthUnitWord = InsertBits(depthUnitWord, 5, 1, select);
    // `depthUnitWord` may be the caller's own copy, so the context's word is brought in line as
    // well.
    context.depthUnit[0] = depthUnitWord;
    out.write(reg::kDepthUnitA, depthUnitWord);
  }
  // One register serves both clears, so a change of either the selection or the selected value has
  // to reach it; the shadow test drops repeats.
  const uint32_t value = select ? context.clear.color : context.clear.depth;
  if (uint32_t& shadow = Shadow(context, reg::kDepthClearValue); shadow != value) {
    shadow = value;
    out.write(reg::kDepthClearValue, value);
  }
}

void InstallDepthStencilEntries(const Device&, hw::RenderStateEntries& entries) {
  entries.setStencilEnable = hw::Bind<SetDepthControlBit<reg::depth_control::StencilEnable>>;
  entries.setDepthTestEnable = hw::Bind<SetDepthControlBit<reg::depth_control::TestEnable>>;
  entries.setDepthWrite = hw::Bind<SetDepthControlBit<reg::depth_control::WriteEnable>>;
  entries.setDepthFunc = hw::Bind<SetDepthFunc>;
  entries.setStencilFunc = hw::Bind<SetStencilFunc>;
  entries.setStencilOp = hw::Bind<SetStencilOp>;
  entries.setStencilWriteMask = hw::Bind<SetStencilWriteMask>;
  entries.setDepthClearOverride = hw::Bind<SetDepthClearOverride>;
  entries.setHierarchicalDepth = hw::Bind<SetHierarchicalDepth>;
}

}  // namespace vek::vorn
