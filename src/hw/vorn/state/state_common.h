#pragma once

#include <cstdint>

#include "base/bits.h"
#include "hw/chip/vorn/render_words.h"
#include "hw/vorn/core/vorn_packet_writer.h"

/// What the state entries share: the registers that they merge fields into, and the writes that several of them make.
namespace vek::vorn {

/// The last value of a register: in the state image when it holds the register, else beside it.
inline uint32_t& Shadow(LayerContext& context, uint32_t address) {
  const RegisterImage& image = context.device.image;
  if (image.positionOf(address) != image.packets().size()) return context.image(address);
  return context.state.registers[address];
}

/// Replaces `width` bits from `first` in a register's last value and writes the register.
inline uint32_t Merge(PacketWriter& out, uint32_t address, unsigned first, unsigned width, uint32_t value) {
  uint32_t& word = Shadow(out.context(), address);
  word = InsertBits(word, first, width, value);
  out.write(address, word);
  return word;
}

/// Writes a register and keeps its value.
inline void Store(PacketWriter& out, uint32_t address, uint32_t value) {
  Shadow(out.context(), address) = value;
  out.write(address, value);
}

/// The sample mask: an explicit one, or that of the sample count while multisampling draws, or every sample.
void EmitSampleMask(PacketWriter& out, bool resolving);

/// Points the depth unit's clear register at the colour or the depth clear value, as the clear-select flag says.
void EmitDepthClearSelect(PacketWriter& out, uint32_t& depthUnitWord);

/// The sample positions of the current sample count while multisampling is on, else the pixel centre.
void EmitSamplePositions(PacketWriter& out, bool resolving);

/// The alpha function's enable bit follows alpha to coverage, and more than four samples need bit 17.
uint32_t AlphaFunctionBits(const LayerContext& context, uint32_t word);

/// The alpha reference as families 9-12 take it: a half for float targets (which bit 28 of the alpha function
/// says), else ten bits.
uint32_t AlphaReferenceValue(const LayerContext& context, uint32_t& alphaFunction);

/// Whether the colour unit may dither a target of this format code: not codes 2, 6, 9 and 13.
bool MayDither(uint32_t colorFormatCode);
/// The dither mode that every bound target allows.
uint32_t DitherForTargets(const LayerContext& context);

/// The depth unit's compare codes, by `HwCompare`, whose order they name.
using reg::kCompareCodes;

/// Sends the blend equations again where the float target just bound takes other forms of them than the last.
void StoreBlendEquationsForTarget(PacketWriter& out);

void InstallBlendEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallDepthStencilEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallRasterEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallSampleEntries(const Device& device, hw::RenderStateEntries& entries);
void InstallWindowSetEntries(const Device& device, hw::RenderStateEntries& entries);

}  // namespace vek::vorn
