/*
 * Divides the shader core's registers between vertex and pixel programs, switches between inline
 * constants and constant buffers, and enters or leaves the fixed layout used for stage 3. The
 * parts meet in context.gprSplit: while fixedResourceMode is set UpdateGprSplit does nothing, and
 * leaving that mode writes the default layout only if the split is not enabled. Work in flight is
 * flushed before a layout changes.
 */
#include <algorithm>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {
namespace {

/// The vertex programs' share of the register file, by how many registers the pixel program takes. The last is for
/// all larger ones.
using ShareTable = std::array<float, 15>;
constexpr float kTwelfth = 1.0f / 12;
constexpr ShareTable kVertexShares{0.375f, 0.75f,    0.5f,     0.25f,    0.25f,    0.125f,  0.125f, 0.125f,
                                   0.125f, kTwelfth, kTwelfth, kTwelfth, kTwelfth, 0.0625f, 0};
// Used in linked mode, where vertex programs keep a larger share beside big pixel programs.
constexpr ShareTable kLinkedVertexShares{0.375f, 0.75f, 0.375f, 0.375f, 0.375f, 0.375f, 0.375f, 0.375f,
                                         0.25f,  0.25f, 0.25f,  0.25f,  0.25f,  0.125f, 0.125f};

/// Drains the shader core, unless the flush that has just been written did.
void EmitPartialFlushEvents(PacketWriter& out, uint32_t syncFlags) {
  if (syncFlags & (hw::sync_flags::kColorTargets | hw::sync_flags::kDepthTargets | hw::sync_flags::kDisplayBlank))
    return;
  out.event(pm4::Event::VertexPartialFlush);
  out.event(pm4::Event::PixelPartialFlush);
}

void UpdateGprSplit(LayerContext& context, int32_t adjustment, uint32_t syncFlags) {
  GprSplit& split = context.gprSplit;
  if (!split.enable || split.fixedResourceMode) return;
  const ShareTable& shares = context.device.linkedMode ? kLinkedVertexShares : kVertexShares;
  // Unsigned addition still gives the right sum for a negative adjustment: 5 and -2 select row 3.
  const size_t row = std::min<size_t>(split.pixelRegisters + static_cast<uint32_t>(adjustment), shares.size() - 1);
  // With 248 registers in all and a pixel program of 5, the share is 0.125, or 31, rounded up to
  // 32. That leaves 216 for pixels, provided vertexMinimum is no higher than 32.
  const auto share = static_cast<uint32_t>(static_cast<float>(split.total) * shares[row]);
  const uint32_t vertex = std::max(AlignUp(share, 4), split.vertexMinimum);

  uint32_t word = context.image(reg::kRegisterSplit);
  reg::register_split::Pixel::set(word, split.total - vertex);
  reg::register_split::Vertex::set(word, vertex);
  // An unchanged split is not worth draining the pipeline for; `dirty` forces the write
  // regardless.
  if (!split.dirty && word == context.image(reg::kRegisterSplit)) return;
  PacketWriter out(context);
  EmitPartialFlushEvents(out, syncFlags);
  out.waitUntilIdle();
  out.set(reg::kRegisterSplit, word);
  split.dirty = false;
}

void SetConstantBuffersEnable(LayerContext& context, bool on, uint32_t syncFlags) {
  using reg::shader_config::InlineConstants;
  // The field means the opposite of `on`, so the two being unequal shows that the wanted mode is
  // already set.
  if (InlineConstants::get(context.image(reg::kShaderConfig)) != on) return;
  PacketWriter out(context);
  EmitPartialFlushEvents(out, syncFlags);
  out.setField<InlineConstants>(reg::kShaderConfig, !on);
}

/// Gives nearly the whole shader core to stage 3.
void EnterFixedResourceMode(LayerContext& context, PacketWriter& out) {
  // Both words are read before the write at the end replaces these registers.
  const uint32_t config = context.image(reg::kShaderConfig);
  const uint32_t split = context.image(reg::kRegisterSplit) & 0xFF00FF00;
  const uint32_t clauseRegisters = split >> 28;
  out.set(reg::kRingVerticesPerThread, {0x100, 0x100});
  out.set(reg::kRingWavesPerGroup, 4);
  out.set(reg::kVertexCounting, 1);
  out.set(reg::kRingItemSizes, {1, 1});
  out.set(reg::kRingBases, {0, 0xFFFFFF, 0, 0xFFFFFF});
  // Six consecutive registers. The subtraction wraps on purpose and leaves 252 - 2 *
  // clauseRegisters in the third word's byte, so 4 clause registers give 0xF4.
  out.set(reg::kShaderConfig, {(config & 0x00FFFBFB) | 0xE4000000, split,
                               (0xFFFFFFFE - clauseRegisters) << 17 & 0xFF0000, 0xF4010101, 0, 0x02000000});
}

void LeaveFixedResourceMode(LayerContext& context, PacketWriter& out) {
  // Takes away the bits 0x4003 that BindStage3Program sets for either kind of program. The shared
  // register word below is likewise its value for no shared registers.
  out.set(reg::kGeometryMode, context.image(reg::kGeometryMode) & ~0x4007u);
  out.set(reg::kSharedRegisterControl, 0x4000);
  if (context.gprSplit.enable) return;
  auto words = DefaultShaderResources(context.device.family);
  // The top byte and the lowest bit come from the defaults, the rest from the current state.
  words[0] = (context.image(reg::kShaderConfig) & 0x00FFFFFE) | (words[0] & 0xFF000001);
  words[1] |= context.image(reg::kRegisterSplit) & 0x0F00FF00;
  words[4] |= context.image(reg::kStackSplit) & 0xF000F000;
  out.set(reg::kShaderConfig, words);
}

void SetFixedResourceMode(LayerContext& context, bool on) {
  PacketWriter out(context);
  // The stage must be idle before its resources are divided anew.
  out.event(pm4::Event::ShaderStageFlush);
  out.waitUntilIdle();
  if (on)
    EnterFixedResourceMode(context, out);
  else
    LeaveFixedResourceMode(context, out);
  context.gprSplit.fixedResourceMode = on;
}

}  // namespace

void InstallShaderResourceEntries(const Device& device, hw::RenderStateEntries& entries) {
  entries.updateGprSplit = hw::Bind<UpdateGprSplit>;
  entries.setConstantBuffersEnable = hw::Bind<SetConstantBuffersEnable>;
  if (device.traits.late) entries.setFixedResourceMode = hw::Bind<SetFixedResourceMode>;
}

}  // namespace vek::yolt
