/*
 * Writes decoded instructions as text. The helpers build a line from the inside out: index,
 * subscript, register, then the operand with its modifiers, and the first Disassemble joins these
 * after the mnemonic. The Program overload indents each line by the current block depth. The token
 * overload decodes first and gives the error message in place of a listing.
 */
#include "il/disassemble.h"

#include <charconv>
#include <utility>

#include "il/codec.h"

namespace vek::il {
namespace {

template <class T, class... Format>
std::string Chars(T value, Format... format) {
  // Room for the longest integer passed, 64 bits in at most 20 characters. Floats get the shortest
  // text that reads back the same.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value, format...).ptr};
}

std::string Hex(Token word) { return "0x" + Chars(word, 16); }

template <class Enum, size_t N>
std::string NameOf(Enum value, const std::string_view (&names)[N]) {
  const auto index = static_cast<size_t>(value);
  return std::string(index < N ? names[index] : "?");
}

char Letter(Select select) { return kSelectLetters[static_cast<unsigned>(select) & 7]; }

std::string IndexText(const RelativeIndex& index) {
  if (index.from == RelativeIndex::From::LoopCounter) return "loop";
  return (index.from == RelativeIndex::From::Address ? 'a' : 'r') + Chars(index.number) + '.' + Letter(index.component);
}

// The offset is 64 bits wide to hold both a signed register number and an unsigned element. A
// negative one brings its own sign: a0.x with 3 gives [a0.x+3], with -2 [a0.x-2].
std::string Subscript(const std::optional<RelativeIndex>& index, int64_t offset) {
  if (!index) return '[' + Chars(offset) + ']';
  return '[' + IndexText(*index) + (offset < 0 ? "" : "+") + Chars(offset) + ']';
}

std::string RegisterText(const Register& reg) {
  std::string text(Info(reg.type).name);
  // The index belongs to the element if there is one: number 1 and element 2 give cb1[a0.x+2],
  // while number 3 alone gives c[a0.x+3].
  text += reg.relative && !reg.element ? Subscript(reg.relative, reg.number) : Chars(reg.number);
  if (reg.element) text += Subscript(reg.relative, *reg.element);
  if (reg.secondNumber) text += '{' + Chars(*reg.secondNumber) + '}';
  return text;
}

std::string DestText(const Dest& dest) {
  std::string text = RegisterText(dest.reg);
  if (dest.resultMask() != kMaskXYZW) {
    text += '.';
    for (unsigned c = 0; c < 4; ++c) {
      // In the order of WriteMode, so Write, Keep, Zero, One prints .x_01.
      const char letters[] = {'_', kSelectLetters[c], '0', '1'};
      text += letters[static_cast<unsigned>(dest.modes[c])];
    }
  }
  if (dest.shift != Shift::None) text += ':' + NameOf(dest.shift, kShiftNames);
  if (dest.saturate) text += ":sat";
  return text;
}

std::string SourceText(const Source& source) {
  const bool allNegated = source.negate == kMaskXYZW;
  std::string text = (allNegated ? "-" : "") + RegisterText(source.reg);
  // A partial negation spells out even the identity swizzle, to have letters to put the signs on:
  // mask 5 gives .-xy-zw.
  if (source.swizzle != kIdentitySwizzle || (source.negate && !allNegated)) {
    text += '.';
    for (unsigned c = 0; c < 4; ++c) {
      if (!allNegated && (source.negate >> c & 1)) text += '-';
      text += Letter(source.swizzle[c]);
    }
  }
  if (source.invert) text += ":invert";
  if (source.bias) text += ":bias";
  if (source.doubled) text += ":x2";
  if (source.sign) text += ":sign";
  if (source.divide != Divide::None) text += ':' + NameOf(source.divide, kDivideNames);
  if (source.absolute) text += ":abs";
  if (source.clamp) text += ":sat";
  return text;
}

std::string ControlText(const Instruction& instruction) {
  // Bits beyond a known relation turn the whole field to hex: on Cmp, 3 prints (gt) and 9 prints
  // (0x9).
  if (HasRelation(instruction.opcode) && instruction.control < std::size(kRelationNames)) {
    return '(' + NameOf(instruction.control, kRelationNames) + ')';
  }
  return instruction.control ? '(' + Hex(instruction.control) + ')' : "";
}

std::string WordText(const Instruction& instruction, Token word) {
  if (instruction.info().kind == OpcodeKind::Flow) return Chars(word);
  const bool isFloat = instruction.opcode == Opcode::Def && instruction.dest.reg.type == RegisterType::ConstFloat;
  return isFloat ? Chars(std::bit_cast<float>(word)) : Hex(word);
}

}  // namespace

std::string Disassemble(const Instruction& instruction) {
  std::string text = std::string(instruction.info().mnemonic) + ControlText(instruction);
  const char* separator = " ";
  const auto add = [&](const std::string& item) { text += std::exchange(separator, ", ") + item; };
  if (instruction.info().hasDest) add(DestText(instruction.dest));
  for (const Source& source : instruction.sources()) add(SourceText(source));
  for (Token word : instruction.words) add(WordText(instruction, word));
  if (instruction.extension) add("ext=" + Hex(*instruction.extension));
  if (instruction.secondExtension) add("ext2=" + Hex(*instruction.secondExtension));
  return text;
}

std::string Disassemble(const Program& program) {
  std::string text = NameOf(program.stage, kStageNames) + '\n';
  size_t depth = 0;
  for (const Instruction& instruction : program.instructions) {
    const Opcode opcode = instruction.opcode;
    const bool closes =
        opcode == Opcode::Else || opcode == Opcode::EndIf || opcode == Opcode::EndLoop || opcode == Opcode::EndSwitch;
    // Else closes one block and opens another, so it stands level with its if. The test keeps an
    // unmatched close from wrapping the unsigned depth.
    if (closes && depth > 0) --depth;
    text += std::string(2 * depth, ' ') + Disassemble(instruction) + '\n';
    if (OpensIf(opcode) || OpensLoop(opcode) || opcode == Opcode::Else || opcode == Opcode::Switch) ++depth;
  }
  return text;
}

std::string Disassemble(std::span<const Token> tokens) {
  std::string error;
  const auto program = Decode(tokens, &error);
  return program ? Disassemble(*program) : error + '\n';
}

}  // namespace vek::il
