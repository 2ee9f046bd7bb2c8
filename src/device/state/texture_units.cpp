/*
 * Sends the texture units that a stage's program reads and that have changed since they were last
 * sent. It takes the program's unit mask, divides the texture cache for it where the chip allows,
 * fills a binding for each dirty unit, and hands them over in one call.
 */
#include <bit>

#include "base/bits.h"
#include "device/program/hw_program.h"
#include "device/state/hw_state_validation.h"
#include "device/state/sampler_state.h"

namespace vek::device {
namespace {

/// Divides the texture cache anew if the number of units has changed; every unit then has to be sent again.
bool SelectSamplerSlotMap(HwRenderState& state, uint32_t used) {
  // The row follows the highest unit, not the number of units: 0b101 picks row 3, and an empty
  // mask row 0.
  const auto& row = state.samplerSlotMap()[std::bit_width(used)];
  if (std::exchange(state.validation().slotMapRow, row.data()) == row.data()) return false;
  state.context().layer().texture.setUnitSlotMap(state.layerContext(), row);
  return true;
}

void FillTextureBinding(HwRenderState& state, HwStage stage, uint32_t unit, hw::TextureBinding& binding) {
  HwSamplerState* sampler = state.textureUnit(stage, unit);
  // A unit without a sampler gets a null record, and its bias comes from the unit alone.
  binding.record = sampler ? sampler->currentRecord(state.context()) : nullptr;
  binding.lodBias = UnitLodBias(state.context().caps(), (sampler ? sampler->parameters().lodBias : 0) +
                                                            state.values().unitLodBias[SamplingStage(stage)][unit]);
}

}  // namespace

void EmitStageSamplers(HwRenderState& state, HwStage stage) {
  ValidationBlock::Stage& units = state.validation().stages[ToUnderlying(stage)];
  const ProgramUnits& read = state.program(stage)->units();
  const bool fragment = stage == HwStage::Fragment;
  // On some chips a kill goes through the texture unit.
  const uint32_t used = read.all() == 0 && fragment ? state.validation().kills : read.all();

  if (state.context().caps().texture.slotMaps && SelectSamplerSlotMap(state, used)) units.unitDirty |= used;
  // Clears the marks of unread units too.
  const uint32_t emitted = std::exchange(units.unitDirty, 0) & used;
  for (const unsigned unit : SetBits(emitted)) {
    hw::TextureBinding& binding = units.bindings[unit];
    binding.isBuffer = ExtractBits(read.buffers, unit, 1);
    // Counts the used units below this one: in 0b1011, unit 3 gets index 2.
    binding.compactIndex = std::popcount(used & LowMask(unit));
    FillTextureBinding(state, stage, unit, binding);
  }
  state.context().layer().texture.emitUnitsByMask(state.layerContext(),
                                                  fragment ? hw::TextureStage::Pixel : hw::TextureStage::Vertex, used,
                                                  emitted, units.bindings);
}

}  // namespace vek::device
