/*
 * Writes a Program as tokens, the reverse of the decoder, so the order of the pushes here must
 * match the order of its reads. Each instruction is appended to the caller's vector: opcode token,
 * extensions, destination, sources, then trailing words. EncodeOperand handles one operand and
 * calls itself once for an index held in a temporary.
 */
#include "il/codec.h"
#include "il/token_fields.h"

namespace vek::il {
namespace {

using namespace layout;

Addressing AddressingOf(const Register& reg) {
  if (!reg.relative) return kDirect;
  return reg.relative->from == RelativeIndex::From::Temp ? kByOperand : kByRelativeToken;
}

void EncodeOperand(const Register& reg, std::optional<Token> modifier, Tokens& out) {
  const Addressing addressing = AddressingOf(reg);
  out.push_back(kNumber(reg.number) | kType(reg.type) | kHasModifier(modifier.has_value()) | kAddressing(addressing) |
                kHasSecondNumber(reg.secondNumber.has_value()) | kHasElement(reg.element.has_value()));
  if (modifier) out.push_back(*modifier);
  if (reg.secondNumber) out.push_back(*reg.secondNumber);
  if (addressing == kByRelativeToken) {
    out.push_back(kNumber(reg.relative->number) | kIndexComponent(reg.relative->component) |
                  kLoopCounter(reg.relative->from == RelativeIndex::From::LoopCounter));
  } else if (addressing == kByOperand) {
    Token replicated = 0;
    for (unsigned c = 0; c < 4; ++c) replicated |= SelectOf(c)(reg.relative->component);
    // Ends after one level, since Temp gives a register without an index. The modifier is written
    // even when the component is x.
    EncodeOperand(Temp(reg.relative->number), replicated, out);
  }
  if (reg.element) out.push_back(*reg.element);
}

std::optional<Token> ModifierOf(const Dest& dest) {
  if (dest.isPlain() && !dest.keepModifierToken) return std::nullopt;
  Token token = kSaturate(dest.saturate) | kShift(dest.shift);
  for (unsigned c = 0; c < 4; ++c) token |= ModeOf(c)(dest.modes[c]);
  return token;
}

std::optional<Token> ModifierOf(const Source& source) {
  if (source.isPlain() && !source.keepModifierToken) return std::nullopt;
  Token token = kInvert(source.invert) | kBias(source.bias) | kDoubled(source.doubled) | kSign(source.sign) |
                kAbsolute(source.absolute) | kDivide(source.divide) | kClamp(source.clamp);
  for (unsigned c = 0; c < 4; ++c) token |= SelectOf(c)(source.swizzle[c]) | NegateOf(c)(source.negate >> c);
  return token;
}

}  // namespace

void EncodeInstruction(const Instruction& instruction, Tokens& out) {
  const OpcodeInfo& info = instruction.info();
  out.push_back(kOpcode(info.opcode) | (HasWideControl(info.opcode) ? kWideControl : kControl)(instruction.control) |
                kExtension(instruction.extension.has_value()) |
                kSecondExtension(instruction.secondExtension.has_value()));
  if (instruction.extension) out.push_back(*instruction.extension);
  if (instruction.secondExtension) out.push_back(*instruction.secondExtension);

  if (info.hasDest) EncodeOperand(instruction.dest.reg, ModifierOf(instruction.dest), out);
  // With an inline buffer the decoder takes the words right after the extension, so no sources may
  // come between.
  if (!HasInlineBuffer(instruction)) {
    for (const Source& source : instruction.sources()) {
      Register reg = source.reg;
      // The decoder reads an element token for every constant buffer source, so a missing element
      // is written as 0. Otherwise the next token would be taken for it.
      if (reg.type == RegisterType::ConstBuffer && !reg.element) reg.element = 0;
      EncodeOperand(reg, ModifierOf(source), out);
    }
  }
  // The other kinds write no count, so words must already hold what the decoder will expect, such
  // as 4 for Four or control for ByControl.
  if (info.trailing == Trailing::Counted) out.push_back(kCount(instruction.words.size()));
  out.insert(out.end(), instruction.words.begin(), instruction.words.end());
}

Tokens Encode(const Program& program) {
  Tokens out{kLanguage, kVersion | kStage(program.stage)};
  for (const Instruction& instruction : program.instructions) EncodeInstruction(instruction, out);
  // Decode stops at the first End, so the instructions themselves should hold none.
  out.push_back(kOpcode(Opcode::End));
  return out;
}

}  // namespace vek::il
