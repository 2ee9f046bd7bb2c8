#include "hw/chip/vorn/pixel_printer.h"

#include <cstdio>

namespace vek::vorn::pixel {
namespace {

/// The mnemonic of an opcode field, or "?" and its value where the unit has no such operation.
template <class Op>
std::string OpName(uint32_t code) {
  const auto* info = Lookup(static_cast<Op>(code));
  return info ? info->name : "?" + std::to_string(code);
}
constexpr char kChannels[] = "xyzw0h1?";

std::string Modified(std::string text, uint32_t modifier) {
  if (modifier & modifier::kAbsolute) text = "|" + text + "|";
  return modifier & modifier::kNegate ? "-" + text : text;
}

std::string ArgumentText(const std::optional<Argument>& argument, bool alpha) {
  if (!argument) return "?";
  if (argument->kind == Argument::Kind::Inline)
    return argument->value == Inline::Zero ? "0" : argument->value == Inline::One ? "1" : "0.5";
  std::string text = argument->kind == Argument::Kind::PreSubtract ? "p." : "s" + std::to_string(argument->slot) + ".";
  if (alpha) return text + kChannels[argument->channel];
  for (uint8_t c : kTripleChannels[static_cast<size_t>(argument->triple)]) text += kChannels[c];
  return text;
}

std::string Mask(uint32_t mask, unsigned channels) {
  std::string text;
  for (unsigned c = 0; c < channels; ++c)
    if (mask >> c & 1) text += kChannels[c];
  return text;
}

/// The operation of one unit of the base and extended classes.
std::string UnitText(uint32_t word, bool alpha) {
  const uint32_t opcode = instruction::Opcode::get(word);
  std::string text = alpha ? OpName<AlphaOp>(opcode) : OpName<RgbOp>(opcode);
  for (unsigned i = 0; i < 3; ++i) {
    const uint32_t code = ArgumentOf(word, i);
    text +=
        (i ? ", " : " ") +
        Modified(ArgumentText(alpha ? DecodeAlphaArgument(code) : DecodeRgbArgument(code), alpha), ModifierOf(word, i));
  }
  return text;
}

std::string Finish(uint32_t shift, bool saturate, uint32_t preSubtract, bool readsPreSubtract) {
  std::string text;
  if (shift != 0) text += shift <= 3 ? " x" + std::to_string(1u << shift) : " /" + std::to_string(1u << (shift - 3));
  if (saturate) text += " sat";
  if (readsPreSubtract) text += " p=" + OpName<PreSubtract>(preSubtract);
  return text;
}

std::string UnifiedSource(uint32_t address) {
  const uint32_t index = unified::address::Index::get(address);
  switch (unified::address::KindOf::get(address)) {
    case unified::address::Kind::Temporary: return "r" + std::to_string(index);
    case unified::address::Kind::ConstantByLoop: return "c[aL+" + std::to_string(index) + "]";
    case unified::address::Kind::Constant: return "c" + std::to_string(index);
    case unified::address::Kind::InlineFloat: {
      char text[32];
      std::snprintf(text, sizeof text, "%g", InlineFloatValue(index));
      return text;
    }
  }
  return "?";
}

std::string UnifiedRegister(uint32_t field) {
  const std::string number = std::to_string(unified::register_field::Number::get(field));
  return unified::register_field::LoopRelative::get(field) ? "r[aL+" + number + "]" : "r" + number;
}

std::string UnifiedArgument(uint32_t select, std::string channels, uint32_t modifier) {
  return Modified((select == unified::kPreSubtractSelect ? "p." : "s" + std::to_string(select) + ".") + channels,
                  modifier);
}

std::string UnifiedAlu(std::span<const uint32_t, 6> w) {
  using namespace unified;
  std::string text;
  for (unsigned k = 0; k < 3; ++k) text += (k ? " " : "") + UnifiedSource(AddressOf(w[1], k));
  text += " |";
  for (unsigned k = 0; k < 3; ++k) text += " " + UnifiedSource(AddressOf(w[2], k));
  text += ": " + OpName<RgbOp>(alu3::RgbOpcode::get(w[3]));
  bool rgbPre = false, alphaPre = false;
  for (unsigned i = 0; i < 3; ++i) {
    std::string channels;
    for (unsigned c = 0; c < 3; ++c) channels += kChannels[static_cast<unsigned>(ChannelOf(RgbSwizzleOf(w[4], i), c))];
    rgbPre |= RgbSelectOf(w[5], i) == kPreSubtractSelect;
    text += (i ? ", " : " ") + UnifiedArgument(RgbSelectOf(w[5], i), channels, RgbModifierOf(w[5], i));
  }
  text += Finish(alu3::RgbShift::get(w[3]), alu3::RgbSaturate::get(w[3]), SourcePreSubtract::get(w[1]), rgbPre);
  const bool predicate = head::Type::get(w[0]) == Type::AluPredicate;
  text += " > " + UnifiedRegister(alu3::RgbDestination::get(w[3])) + "." + Mask(alu0::RgbWriteMask::get(w[0]), 3);
  if (alu0::RgbExportMask::get(w[0]) != 0)
    text += (predicate ? " pred." : " o" + std::to_string(alu0::RgbExportIndex::get(w[0])) + ".") +
            Mask(alu0::RgbExportMask::get(w[0]), 3);
  text += "; " + OpName<AlphaOp>(alu3::AlphaOpcode::get(w[3]));
  for (unsigned i = 0; i < 3; ++i) {
    alphaPre |= AlphaSelectOf(w[5], i) == kPreSubtractSelect;
    text += (i ? ", " : " ") +
            UnifiedArgument(AlphaSelectOf(w[5], i),
                            std::string(1, kChannels[static_cast<unsigned>(AlphaSwizzleOf(w[4], w[5], i))]),
                            AlphaModifierOf(w[5], i));
  }
  text += Finish(alu3::AlphaShift::get(w[3]), alu3::AlphaSaturate::get(w[3]), SourcePreSubtract::get(w[2]), alphaPre);
  text += " >";
  if (alu0::AlphaWrites::get(w[0])) text += " " + UnifiedRegister(alu3::AlphaDestination::get(w[3])) + ".w";
  if (alu0::AlphaExports::get(w[0]))
    text += predicate ? std::string(" pred.w") : " o" + std::to_string(alu0::AlphaExportIndex::get(w[0])) + ".w";
  if (alu0::ExportsDepth::get(w[0])) text += " depth";
  if (alu0::PredicateOnlyWrite::get(w[0]))
    text += std::string(" flow=") + (alu0::PredicateOnly::get(w[0]) ? "alpha" : "x") + "#" +
            std::to_string(alu0::PredicateOnlyCompare::get(w[0]));
  if (alu0::RgbPredicateSelect::get(w[0]) != 0 || alu0::AlphaPredicateSelect::get(w[0]) != 0)
    text += " if " + std::to_string(alu0::RgbPredicateSelect::get(w[0])) + "/" +
            std::to_string(alu0::AlphaPredicateSelect::get(w[0]));
  return text;
}

std::string UnifiedTexture(std::span<const uint32_t, 6> w) {
  using namespace unified;
  const auto swizzle = [](uint32_t s) {
    std::string text;
    for (unsigned c = 0; c < 4; ++c) text += kChannels[ExtractBits(s, 2 * c, 2)];
    return text;
  };
  const uint32_t mask = texture0::WriteMask::get(w[0]) | uint32_t{texture0::WritesW::get(w[0])} << 3;
  std::string text = OpName<TextureOpcode>(static_cast<uint32_t>(texture0::Opcode::get(w[0]))) + " " +
                     UnifiedRegister(texture1::Destination::get(w[1])) + "." + Mask(mask, 4) + ", " +
                     UnifiedRegister(texture1::Coordinate::get(w[1])) + "." + swizzle(texture2::Coordinate::get(w[2])) +
                     ", unit " + std::to_string(texture0::Unit::get(w[0])) + ", texel ." +
                     swizzle(texture2::Result::get(w[2]));
  if (texture0::Opcode::get(w[0]) == TextureOpcode::Gradients)
    text +=
        ", " + UnifiedRegister(texture1::GradientX::get(w[1])) + ", " + UnifiedRegister(texture1::GradientY::get(w[1]));
  return text;
}

std::string UnifiedFlow(std::span<const uint32_t, 6> w) {
  using namespace unified;
  constexpr const char* kActions[] = {"-", "pop", "push", "?"};
  char text[160];
  std::snprintf(text, sizeof text, "%s %u when %02X, stay %s, jump %s, pops %u%s%s%s%s, boolean %u, loop %u",
                OpName<FlowOp>(static_cast<uint32_t>(flow0::Op::get(w[0]))).c_str(), flow1::Address::get(w[1]),
                flow1::Condition::get(w[1]), kActions[static_cast<unsigned>(flow0::StayAction::get(w[0]))],
                kActions[static_cast<unsigned>(flow0::JumpAction::get(w[0]))], flow1::PopCount::get(w[1]),
                flow0::Else::get(w[0]) ? ", else" : "", flow0::Any::get(w[0]) ? ", any" : "",
                flow0::CallStack::get(w[0]) == 2 ? ", call" : "", flow0::CallStack::get(w[0]) == 1 ? ", return" : "",
                flow2::BooleanRegister::get(w[2]), flow2::LoopRegister::get(w[2]));
  return text;
}

}  // namespace

std::string PrintAlu(std::span<const uint32_t, 5> w, bool extended) {
  const auto source = [&](uint32_t word, unsigned k, unsigned highBit) {
    const uint32_t address = SourceOf(word, k);
    const uint32_t number = source::Number::get(address) | (extended ? (w[4] >> highBit & 1) << 5 : 0);
    return (source::IsConstant::get(address) ? "c" : "r") + std::to_string(number);
  };
  std::string text;
  for (unsigned k = 0; k < 3; ++k) text += (k ? " " : "") + source(w[0], k, k);
  text += " |";
  for (unsigned k = 0; k < 3; ++k) text += " " + source(w[1], k, 3 + k);
  const auto reads = [](uint32_t word, uint32_t first, uint32_t last) {
    for (unsigned i = 0; i < 3; ++i)
      if (ArgumentOf(word, i) >= first && ArgumentOf(word, i) <= last) return true;
    return false;
  };
  const uint32_t rgbDestination =
      rgb_address::Destination::get(w[0]) | (extended ? extension::RgbDestinationHigh::get(w[4]) << 5 : 0);
  const uint32_t alphaDestination =
      alpha_address::Destination::get(w[1]) | (extended ? extension::AlphaDestinationHigh::get(w[4]) << 5 : 0);
  text += ": " + UnitText(w[2], false) +
          Finish(instruction::Shift::get(w[2]), instruction::Saturate::get(w[2]), instruction::PreSubtract::get(w[2]),
                 reads(w[2], rgb_argument::kPreSubtract, rgb_argument::kInline - 1)) +
          " > r" + std::to_string(rgbDestination) + "." + Mask(rgb_address::WriteMask::get(w[0]), 3);
  if (rgb_address::ExportMask::get(w[0]) != 0)
    text +=
        " o" + std::to_string(rgb_address::ExportIndex::get(w[0])) + "." + Mask(rgb_address::ExportMask::get(w[0]), 3);
  text += "; " + UnitText(w[3], true) +
          Finish(instruction::Shift::get(w[3]), instruction::Saturate::get(w[3]), instruction::PreSubtract::get(w[3]),
                 reads(w[3], alpha_argument::kPreSubtract, alpha_argument::kInline - 1)) +
          " >";
  if (alpha_address::Writes::get(w[1])) text += " r" + std::to_string(alphaDestination) + ".w";
  if (alpha_address::Exports::get(w[1])) text += " o" + std::to_string(alpha_address::ExportIndex::get(w[1])) + ".w";
  if (alpha_address::ExportsDepth::get(w[1])) text += " depth";
  return text;
}

std::string PrintTexture(uint32_t word) {
  using namespace texture_word;
  return OpName<TextureOpcode>(Opcode::get(word)) + " r" +
         std::to_string(Destination::get(word) | uint32_t{DestinationHigh::get(word)} << 5) + ", r" +
         std::to_string(Coordinate::get(word) | uint32_t{CoordinateHigh::get(word)} << 5) + ", unit " +
         std::to_string(Unit::get(word));
}

std::string PrintUnified(std::span<const uint32_t, 6> words) {
  std::string text;
  switch (unified::head::Type::get(words[0])) {
    case unified::Type::Texture: text = UnifiedTexture(words); break;
    case unified::Type::Flow: text = UnifiedFlow(words); break;
    case unified::Type::Alu:
    case unified::Type::AluPredicate: text = UnifiedAlu(words); break;
  }
  return unified::head::ProgramEnd::get(words[0]) ? text + " (end)" : text;
}

std::string PrintPixelProgram(std::span<const PixelInstruction> records, PixelUnitClass unitClass) {
  std::string text;
  for (size_t i = 0; i < records.size(); ++i) {
    const PixelInstruction& record = records[i];
    std::string line;
    if (unitClass == PixelUnitClass::Unified) {
      std::array<uint32_t, 6> words = record.words;
      if (record.kind == PixelInstructionKind::Texture) unified::head::Type::set(words[0], unified::Type::Texture);
      if (record.kind == PixelInstructionKind::Flow) unified::head::Type::set(words[0], unified::Type::Flow);
      if (record.kind == PixelInstructionKind::AluPredicate)
        unified::head::Type::set(words[0], unified::Type::AluPredicate);
      line = PrintUnified(words);
    } else if (record.kind == PixelInstructionKind::Texture) {
      line = PrintTexture(record.words[0]);
    } else {
      line = PrintAlu(std::span<const uint32_t, 5>(record.words.data(), 5), unitClass == PixelUnitClass::Extended);
    }
    char number[32];
    std::snprintf(number, sizeof number, "%4zu  ", i);
    text += number + line + "\n";
  }
  return text;
}

}  // namespace vek::vorn::pixel
