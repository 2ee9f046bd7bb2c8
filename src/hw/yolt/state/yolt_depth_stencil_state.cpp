/*
 * Turns depth and stencil state calls into register words. The setters edit the requested word in
 * context.depth.control.value, and EmitDepthControl sends its composed() form and derives from it
 * what UpdateRenderOverride needs. The front stencil word is kept in the context in the same way,
 * while the back one is read from the register image, edited and written back. The depth test
 * order sits in the pixel program's shaderControl, so changes to the depth function or depth
 * writes may send that word again.
 */
#include "hw/chip/program_record.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwFace;
using hw::HwStencilOp;

namespace {

using namespace reg::depth_control;
using pixel_shader_control::DepthOrder;
using reg::Compare;

/// The values of `DepthOrder`; 2 and 3 test again after the program has run.
constexpr uint32_t kLateTest = 0;
constexpr uint32_t kRepeatedTest = 2;

bool HasFront(HwFace face) { return face == HwFace::Front || face == HwFace::Both; }
bool HasBack(HwFace face) { return face == HwFace::Back || face == HwFace::Both; }

/// Applies `change` to the stencil fields of the chosen faces.
template <class Change>
void ChangeFaces(uint32_t& control, HwFace face, Change change) {
  // The two faces are read and changed separately, so fields that `change` leaves alone keep their
  // own value on each face.
  if (HasFront(face)) Front::set(control, change(Front::get(control)));
  if (HasBack(face)) Back::set(control, change(Back::get(control)));
}

/// Whether a fragment that fails a test can still change the stencil.
bool HasFailOperations(uint32_t control) {
  using namespace reg::stencil_face;
  // A disabled test, or one whose function is Always, cannot fail, so its fail operation does not
  // count.
  const bool depthCanFail = DepthEnable::get(control) && DepthFunction::get(control) != Compare::Always;
  const bool stencilCanFail = StencilEnable::get(control) && Function::get(Front::get(control)) != Compare::Always;
  const auto acts = [&](uint32_t face) {
    return (depthCanFail && DepthFail::get(face) != reg::StencilOp::Keep) ||
           (stencilCanFail && Fail::get(face) != reg::StencilOp::Keep);
  };
  return acts(Front::get(control)) || (TwoSided::get(control) && acts(Back::get(control)));
}

// Sends an adjusted copy: pixelProgram.shaderControl keeps the order chosen before the rule, so a
// repeated test comes back once the depth function or depth writes allow it.
void ApplyZOrderRule(LayerContext& context) {
  EmitShaderControl(context, WithUsableZOrder(context.pixelProgram.shaderControl, context.depth.control.value));
}

// For changes to the function or the write bit, the two inputs of WithUsableZOrder.
// SetDepthTestEnable goes straight to EmitDepthControl because the rule does not read the enable
// bit.
void EmitDepthChange(LayerContext& context) {
  EmitDepthControl(context);
  if (context.traits.zOrderDepthSetters && !context.traits.late) ApplyZOrderRule(context);
}

void SetDepthTestEnable(LayerContext& context, bool on) {
  DepthEnable::set(context.depth.control.value, on);
  EmitDepthControl(context);
}

void SetDepthFunc(LayerContext& context, hw::HwCompare func) {
  PacketWriter group(context);
  DepthFunction::set(context.depth.control.value, static_cast<Compare>(func));
  EmitDepthChange(context);
}

void SetDepthWrite(LayerContext& context, bool on) {
  PacketWriter group(context);
  DepthWrite::set(context.depth.control.value, on);
  EmitDepthChange(context);
  UpdateAlphaTestOverride(context);
}

// With polygons, both faces have to be filled as lines; one face alone does not count.
bool DrawsLines(LayerContext& context, hw::HwPrimitive primitive) {
  const uint32_t mode = context.image(reg::kRasterMode);
  return hw::IsLinePrimitive(primitive) || (reg::raster_mode::FrontFill::get(mode) == reg::FillMode::Lines &&
                                            reg::raster_mode::BackFill::get(mode) == reg::FillMode::Lines);
}

// Starts from the bound program's own request, so an earlier override does not linger. With
// `early`, a draw that has colour writes masked off and writes depth or has stencil enabled gets
// 0; a line draw on a family that is not late then gets 2 even if the first case applied.
// ApplyZOrderRule may still send that 2 as 0.
void UpdateZOrder(LayerContext& context, bool early, hw::HwPrimitive primitive) {
  const uint32_t control = context.depth.control.value;
  uint32_t order = context.pixelProgram.zOrderRequest;
  if (early) {
    const bool depthOnly =
        (StencilEnable::get(control) || DepthWrite::get(control)) && context.image(reg::kColorWriteMask) == 0;
    if (depthOnly) order = kLateTest;
    if (!context.traits.late && DrawsLines(context, primitive)) order = kRepeatedTest;
  }
  DepthOrder::set(context.pixelProgram.shaderControl, order);
  ApplyZOrderRule(context);
}

void EmitStencilWords(LayerContext& context, uint32_t back) {
  PacketWriter out(context);
  out.set(reg::kStencilFront, context.depth.stencilFront.composed());
  out.set(reg::kStencilBack, back);
}

void SetStencilFunc(LayerContext& context, HwFace face, hw::HwCompare func, uint8_t reference, uint8_t mask) {
  PacketWriter group(context);
  ChangeFaces(context.depth.control.value, face, [&](uint32_t fields) {
    reg::stencil_face::Function::set(fields, static_cast<Compare>(func));
    return fields;
  });
  const auto setTest = [&](uint32_t& words) {
    reg::stencil_words::Reference::set(words, reference);
    reg::stencil_words::TestMask::set(words, mask);
  };
  // A local copy of the back word; it takes effect through EmitStencilWords, so skipping that call
  // would lose the change.
  uint32_t back = context.image(reg::kStencilBack);
  if (HasFront(face)) setTest(context.depth.stencilFront.value);
  if (HasBack(face)) setTest(back);
  EmitDepthControl(context);
  EmitStencilWords(context, back);
}

void SetStencilWriteMask(LayerContext& context, uint32_t frontMask, uint32_t backMask) {
  PacketWriter group(context);
  uint32_t back = context.image(reg::kStencilBack);
  reg::stencil_words::WriteMask::set(context.depth.stencilFront.value, frontMask);
  reg::stencil_words::WriteMask::set(back, backMask);
  EmitStencilWords(context, back);
  UpdateAlphaTestOverride(context);
}

void SetStencilOp(LayerContext& context, HwFace face, HwStencilOp fail, HwStencilOp depthFail, HwStencilOp pass) {
  PacketWriter group(context);
  ChangeFaces(context.depth.control.value, face, [&](uint32_t fields) {
    reg::stencil_face::Fail::set(fields, static_cast<reg::StencilOp>(fail));
    reg::stencil_face::DepthFail::set(fields, static_cast<reg::StencilOp>(depthFail));
    reg::stencil_face::Pass::set(fields, static_cast<reg::StencilOp>(pass));
    return fields;
  });
  EmitDepthControl(context);
  UpdateAlphaTestOverride(context);
}

void SetStencilEnable(LayerContext& context, bool on) {
  if (context.depth.mode == 1) return;
  PacketWriter group(context);
  StencilEnable::set(context.depth.control.value, on);
  EmitDepthControl(context);
  UpdateAlphaTestOverride(context);
}

}  // namespace

// Works on the composed word, so the derived flags describe what is sent and not just what was
// requested. Both flags must be stored before UpdateRenderOverride, which reads them.
void EmitDepthControl(LayerContext& context) {
  PacketWriter out(context);
  const uint32_t control = context.depth.control.composed();
  context.depth.failOperations = HasFailOperations(control);
  context.depth.writes = DepthWrite::get(control);
  UpdateRenderOverride(context);
  out.set(reg::kDepthControl, control);
}

// The late families' fast stencil path loses the fail operations of multisampled pixels that are also written.
void UpdateRenderOverride(LayerContext& context) {
  using reg::depth_render_override::NoFastStencil;
  if (!context.traits.late) return;
  const bool slow =
      context.depth.failOperations && context.samples.antiAliasing && (context.colorUnitActive || context.depth.writes);
  // Compared with the register image first, so that an unchanged setting sends no packet.
  if (NoFastStencil::get(context.image(reg::kDepthRenderOverride)) != slow)
    PacketWriter(context).setField<NoFastStencil>(reg::kDepthRenderOverride, slow);
}

// Clearing bit 1 turns order 2 into 0 and 3 into 1, which removes the second test and keeps the
// other bit. The word is passed by value, so the caller's copy stays as it was.
uint32_t WithUsableZOrder(uint32_t shaderControl, uint32_t depthControl) {
  // A second test would fail against what the first has just written.
  if (DepthWrite::get(depthControl) && DepthFunction::get(depthControl) == Compare::NotEqual)
    DepthOrder::set(shaderControl, DepthOrder::get(shaderControl) & ~kRepeatedTest);
  return shaderControl;
}

// The order is compared with the last one sent by this function, and the wait has to come before
// the write so that work already queued finishes under the old order.
void EmitShaderControl(LayerContext& context, uint32_t word) {
  PacketWriter out(context);
  if (DepthOrder::get(word) != context.pixelProgram.lastZOrder) out.waitUntilIdle();
  context.pixelProgram.lastZOrder = DepthOrder::get(word);
  out.write(reg::kShaderControl, word);
}

void InstallDepthStencilEntries(hw::RenderStateEntries& entries) {
  entries.setDepthTestEnable = hw::Bind<SetDepthTestEnable>;
  entries.setDepthFunc = hw::Bind<SetDepthFunc>;
  entries.setDepthWrite = hw::Bind<SetDepthWrite>;
  entries.updateZOrder = hw::Bind<UpdateZOrder>;
  entries.setStencilFunc = hw::Bind<SetStencilFunc>;
  entries.setStencilWriteMask = hw::Bind<SetStencilWriteMask>;
  entries.setStencilOp = hw::Bind<SetStencilOp>;
  entries.setStencilEnable = hw::Bind<SetStencilEnable>;
}

}  // namespace vek::yolt
