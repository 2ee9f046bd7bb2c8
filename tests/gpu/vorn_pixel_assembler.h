/*
 * Builds pixel instruction records from one description of an ALU operation, so that a test can
 * run the same operation on either encoding. The argument helpers produce operand codes, Op packs
 * them with an opcode into an instruction word in the base classes' form, and Alu joins one such
 * word for each unit with source registers, destinations and write controls. AluRecord then picks
 * the packer by chip family. PackUnified decodes the base-form words again rather than taking a
 * second description, so an argument has to be valid in the base form even when it is meant for
 * the unified class. Texture instructions do not pass through Alu and have a builder for each
 * encoding.
 */
#pragma once

#include <array>
#include <cstdint>

#include "hw/chip/vorn/pixel_code.h"
#include "hw/chip/vorn/pixel_words.h"

/// Vorn pixel instructions packed by hand into the unit's words, for tests: one description of an ALU instruction in
/// the base and extended classes' terms, packed either into their five words or into the unified class's six.
namespace vek::test::vorn_pixel {

namespace px = vorn::pixel;
namespace un = vorn::pixel::unified;
using px::Inline;
using px::Triple;

// The two flags may be combined on one operand: the magnitude is taken first and then negated, so
// -3 with both set reads as -3 and 2 reads as -2.
constexpr uint32_t kNeg = px::modifier::kNegate, kAbs = px::modifier::kAbsolute;

// The encoder's result is dereferenced unchecked here and in the helpers below, so pass only
// combinations that the encoding has.
inline uint32_t Rgb(uint32_t slot, Triple triple) {
  return *px::EncodeRgbArgument({.kind = px::Argument::Kind::Slot, .slot = uint8_t(slot), .triple = triple});
}
// Names only which channels of the pre-subtract result are read. The formula behind it is chosen
// by Op's preSubtract, once for the whole instruction word.
inline uint32_t RgbPre(Triple triple) {
  return *px::EncodeRgbArgument({.kind = px::Argument::Kind::PreSubtract, .triple = triple});
}
inline uint32_t RgbIn(Inline value) {
  return *px::EncodeRgbArgument({.kind = px::Argument::Kind::Inline, .value = value});
}
// Channels count from 0 for x to 3 for w; the slot picks one of the instruction's three source
// registers.
inline uint32_t Al(uint32_t slot, uint32_t channel) {
  return *px::EncodeAlphaArgument(
      {.kind = px::Argument::Kind::Slot, .slot = uint8_t(slot), .channel = uint8_t(channel)});
}
inline uint32_t AlPre(uint32_t channel) {
  return *px::EncodeAlphaArgument({.kind = px::Argument::Kind::PreSubtract, .channel = uint8_t(channel)});
}
inline uint32_t AlIn(Inline value) {
  return *px::EncodeAlphaArgument({.kind = px::Argument::Kind::Inline, .value = value});
}

/// An instruction word of the base and extended classes.
inline uint32_t Op(uint32_t opcode, std::array<uint32_t, 3> arguments = {20, 20, 20},
                   std::array<uint32_t, 3> modifiers = {}, uint32_t preSubtract = 0, int shift = 0,
                   bool saturate = false) {
  // The shift is a power of two: 2 multiplies the result by four and -3 divides it by eight. A
  // caller's argument list that is shorter than three is filled up with code 0, not with the
  // default codes of the signature.
  uint32_t word = px::instruction::Opcode::encode(opcode) | px::instruction::PreSubtract::encode(preSubtract) |
                  px::instruction::Shift::encode(px::ShiftCode(shift)) | px::instruction::Saturate::encode(saturate);
  for (unsigned i = 0; i < 3; ++i) word = px::WithArgument(word, i, arguments[i], modifiers[i]);
  return word;
}

// A register that a slot reads. A set constant flag wins over the kind, and the base packer never
// looks at the kind, so kinds other than Temporary have meaning only in the unified class.
struct Source {
  bool constant = false;
  uint32_t number = 0;
  un::address::Kind kind = un::address::Kind::Temporary;  ///< Of the unified class, where not a constant.
};

/// One ALU instruction of the base and extended classes, before it is packed.
struct Alu {
  uint32_t rgb = Op(0), alpha = Op(0, {16, 16, 16});
  // Slots 0 to 2 read temporaries 4 to 6 unless told otherwise, which is where the pixel tests put
  // their three inputs.
  std::array<Source, 3> rgbSources{{{false, 4}, {false, 5}, {false, 6}}};
  // Initialised from the member above, so a description that sets only rgbSources gives the alpha
  // unit the same registers. This depends on the order of the two declarations.
  std::array<Source, 3> alphaSources = rgbSources;
  uint32_t destination = 7, alphaDestination = 7;
  // With nothing written to temporaries here and all four channels exported below, a default
  // instruction shows its result in output 0 and leaves the registers alone.
  uint32_t writeMask = 0;
  bool alphaWrites = false;
  uint32_t exportMask = 7;
  bool alphaExports = true;
  uint32_t exportIndex = 0;
};

// The base form fills five words; the sixth stays 0 so that both packers return the same type.
inline std::array<uint32_t, 6> Pack(const Alu& alu) {
  std::array<uint32_t, 6> w{};
  // Register numbers have six bits, of which the address words hold the low five. Bit 5 of RGB
  // source k goes to bit k of this value and that of alpha source k to bit 3 + k: RGB source 1 at
  // register 37 leaves 5 in the address word and sets bit 1 here.
  uint32_t high = 0;
  for (unsigned k = 0; k < 3; ++k) {
    const auto address = [](Source s) { return (s.number & 31) | px::source::IsConstant::encode(s.constant); };
    w[0] = px::WithSource(w[0], k, address(alu.rgbSources[k]));
    w[1] = px::WithSource(w[1], k, address(alu.alphaSources[k]));
    high |= (alu.rgbSources[k].number >> 5 & 1) << k | (alu.alphaSources[k].number >> 5 & 1) << (3 + k);
  }
  w[0] |= px::rgb_address::Destination::encode(alu.destination & 31) |
          px::rgb_address::WriteMask::encode(alu.writeMask) | px::rgb_address::ExportMask::encode(alu.exportMask) |
          px::rgb_address::ExportIndex::encode(alu.exportIndex);
  w[1] |= px::alpha_address::Destination::encode(alu.alphaDestination & 31) |
          px::alpha_address::Writes::encode(alu.alphaWrites) | px::alpha_address::Exports::encode(alu.alphaExports) |
          px::alpha_address::ExportIndex::encode(alu.exportIndex);
  w[2] = alu.rgb;
  w[3] = alu.alpha;
  w[4] = high | px::extension::RgbDestinationHigh::encode(alu.destination >> 5) |
         px::extension::AlphaDestinationHigh::encode(alu.alphaDestination >> 5);
  return w;
}

/// The same instruction in the unified class's six words, every argument turned into its select and channel codes.
inline std::array<uint32_t, 6> PackUnified(const Alu& alu) {
  using un::Channel;
  std::array<uint32_t, 6> w{};
  const auto address = [](Source s) {
    return un::address::KindOf::encode(s.constant ? un::address::Kind::Constant : s.kind) |
           un::address::Index::encode(s.number);
  };
  // An inline value is a channel code in this class, not a source. Whatever is neither zero nor
  // one becomes one half.
  const auto inlineChannel = [](Inline v) {
    return v == Inline::Zero ? Channel::Zero : v == Inline::One ? Channel::One : Channel::Half;
  };
  for (unsigned k = 0; k < 3; ++k) {
    w[1] = un::WithAddress(w[1], k, address(alu.rgbSources[k]));
    w[2] = un::WithAddress(w[2], k, address(alu.alphaSources[k]));
  }
  // The pre-subtract choice moves from the instruction word into the address word of the same
  // unit.
  w[1] |= un::SourcePreSubtract::encode(px::instruction::PreSubtract::get(alu.rgb));
  w[2] |= un::SourcePreSubtract::encode(px::instruction::PreSubtract::get(alu.alpha));
  for (unsigned i = 0; i < 3; ++i) {
    const px::Argument rgb = *px::DecodeRgbArgument(px::ArgumentOf(alu.rgb, i));
    std::array<Channel, 3> channels{};
    // An inline value fills all three channels with one code; otherwise the triple is spelled out,
    // so that Wzy becomes w, z, y.
    for (unsigned c = 0; c < 3; ++c)
      channels[c] = rgb.kind == px::Argument::Kind::Inline
                        ? inlineChannel(rgb.value)
                        : Channel(px::kTripleChannels[static_cast<size_t>(rgb.triple)][c]);
    w[4] = un::WithRgbSwizzle(w[4], i, un::RgbSwizzle(channels[0], channels[1], channels[2]));
    // The pre-subtract result has a select code of its own beside the three slots. For an inline
    // value the channel codes already carry the operand.
    const uint32_t select = rgb.kind == px::Argument::Kind::PreSubtract ? un::kPreSubtractSelect : rgb.slot;
    un::SetRgbOperand(w[5], i, {.select = select, .modifier = px::ModifierOf(alu.rgb, i)});
    const px::Argument alpha = *px::DecodeAlphaArgument(px::ArgumentOf(alu.alpha, i));
    const Channel channel =
        alpha.kind == px::Argument::Kind::Inline ? inlineChannel(alpha.value) : Channel(alpha.channel);
    const uint32_t alphaSelect = alpha.kind == px::Argument::Kind::PreSubtract ? un::kPreSubtractSelect : alpha.slot;
    // An alpha operand is spread over both words, which is why it takes w[4] as well, where the
    // RGB swizzle has just been put.
    un::SetAlphaOperand(w[4], w[5], i, {.select = alphaSelect, .modifier = px::ModifierOf(alu.alpha, i)}, channel);
  }
  using namespace un::alu3;
  // Opcodes, shifts and saturation pass over unchanged: both encodings share these codes.
  w[3] = RgbDestination::encode(alu.destination) | AlphaDestination::encode(alu.alphaDestination) |
         RgbOpcode::encode(px::instruction::Opcode::get(alu.rgb)) |
         AlphaOpcode::encode(px::instruction::Opcode::get(alu.alpha)) |
         RgbShift::encode(px::instruction::Shift::get(alu.rgb)) |
         RgbSaturate::encode(px::instruction::Saturate::get(alu.rgb)) |
         AlphaShift::encode(px::instruction::Shift::get(alu.alpha)) |
         AlphaSaturate::encode(px::instruction::Saturate::get(alu.alpha));
  using namespace un::alu0;
  w[0] = RgbWriteMask::encode(alu.writeMask) | AlphaWrites::encode(alu.alphaWrites) |
         RgbExportMask::encode(alu.exportMask) | AlphaExports::encode(alu.alphaExports) |
         RgbExportIndex::encode(alu.exportIndex) | AlphaExportIndex::encode(alu.exportIndex);
  return w;
}

inline vorn::PixelInstruction AluRecord(const Alu& alu, uint32_t family) {
  return {.kind = vorn::PixelInstructionKind::Alu,
          .words = vorn::PixelUnitClassOf(family) == vorn::PixelUnitClass::Unified ? PackUnified(alu) : Pack(alu)};
}

/// A texture instruction of the base and extended classes.
inline vorn::PixelInstruction TextureRecord(px::TextureOpcode op, uint32_t coordinate, uint32_t destination,
                                            uint32_t unit, uint32_t flags = 0) {
  using namespace px::texture_word;
  // As with ALU registers, each register number is split: 40 goes in as 8 with the high bit 1.
  return {.kind = vorn::PixelInstructionKind::Texture,
          .flags = flags,
          .words = {Coordinate::encode(coordinate & 31) | CoordinateHigh::encode(coordinate >> 5) |
                    Destination::encode(destination & 31) | DestinationHigh::encode(destination >> 5) |
                    Unit::encode(unit) | Opcode::encode(static_cast<uint32_t>(op))}};
}

/// A unified texture instruction that writes the whole destination.
inline vorn::PixelInstruction UnifiedTexture(px::TextureOpcode op, uint32_t coordinate, uint32_t destination,
                                             uint32_t unit, uint8_t resultSwizzle = 0xE4, uint32_t writeMask = 15,
                                             uint32_t gradients = 0) {
  using namespace un;
  // The mask is split, w having a bit of its own: 0b1010 becomes 2 for y and 1 for w. The
  // gradients take two registers in a row, x first. 0xE4 is the identity swizzle, two bits for
  // each channel from x up: 0, 1, 2, 3.
  return {.kind = vorn::PixelInstructionKind::Texture,
          .words = {texture0::Unit::encode(unit) | texture0::Opcode::encode(op) |
                        texture0::WriteMask::encode(writeMask & 7) | texture0::WritesW::encode(writeMask >> 3),
                    texture1::Destination::encode(destination) | texture1::Coordinate::encode(coordinate) |
                        texture1::GradientX::encode(gradients) | texture1::GradientY::encode(gradients + 1),
                    texture2::Result::encode(resultSwizzle) | texture2::Coordinate::encode(0xE4) |
                        texture2::GradientX::encode(0xE4) | texture2::GradientY::encode(0xE4)}};
}

}  // namespace vek::test::vorn_pixel
