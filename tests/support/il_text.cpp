/*
 * Turns text into an IL program, with statements separated by semicolons or newlines. AssembleIl
 * takes the stage from the first statement that is not blank and gives each later one to its own
 * LineParser. The parser consumes its line from the left, so its methods must run in the order in
 * which the parts are written: mnemonic, control, destination, sources, trailing words. Text that
 * does not fit throws, mostly std::invalid_argument with the whole line.
 */
#include "support/il_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "il/disassemble.h"

namespace vek::test {
namespace {

using namespace il;

// Keeps the full line for error messages and the part not yet consumed, which shrinks from the
// front.
class LineParser {
 public:
  explicit LineParser(std::string_view line) : line_(line), rest_(line) {}

  Instruction instruction() {
    const std::string_view mnemonic = word("_0123456789");
    const auto opcodes = AllOpcodes();
    const auto info = std::find_if(opcodes.begin(), opcodes.end(), [&](auto& op) { return op.mnemonic == mnemonic; });
    require(info != opcodes.end());

    Instruction result{.opcode = info->opcode};
    if (take("(")) {
      // The control is a number or the name of a relation, whose place in the table becomes the
      // value.
      result.control = static_cast<Control>(startsWithDigit() ? integer() : indexIn(kRelationNames, word()));
      require(take(")"));
    }
    if (info->hasDest) result.dest = dest();
    for (Source& operand : result.sources()) operand = source();
    // Commas are optional. Text that fits nothing ends in trailingWord, which throws on an empty
    // word, so the loop cannot stall.
    while (take(","), !rest_.empty()) {
      if (take("ext=")) {
        result.extension = static_cast<Token>(integer());
      } else if (take("ext2=")) {
        result.secondExtension = static_cast<Token>(integer());
      } else {
        // The destination has to be parsed by now: for a float constant a bare 1 means 1.0,
        // elsewhere the integer 1.
        result.words.push_back(trailingWord(result.dest.reg.type == RegisterType::ConstFloat));
      }
    }
    return result;
  }

  Stage stage() { return static_cast<Stage>(indexIn(kStageNames, word())); }

 private:
  void require(bool condition) const {
    if (!condition) throw std::invalid_argument("bad IL text: " + std::string(line_));
  }
  void skipBlanks() { rest_.remove_prefix(std::min(rest_.find_first_not_of(' '), rest_.size())); }
  bool startsWithDigit() const { return !rest_.empty() && std::isdigit(static_cast<unsigned char>(rest_[0])); }

  // Matches a prefix, not a whole word. On failure only blanks are consumed, so callers can try
  // one alternative after another.
  bool take(std::string_view text) {
    skipBlanks();
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    skipBlanks();
    return true;
  }

  /// A run of letters and of the other characters given.
  std::string_view word(std::string_view others = "") {
    skipBlanks();
    const auto end = std::find_if(rest_.begin(), rest_.end(), [&](char c) {
      return !std::isalpha(static_cast<unsigned char>(c)) && others.find(c) == others.npos;
    });
    const std::string_view result(rest_.begin(), end);
    rest_.remove_prefix(result.size());
    return result;
  }

  int64_t integer() {
    const std::string text(word("+-0123456789"));
    require(!text.empty());
    // Letters are let through for hexadecimal; base 0 makes 0x10 read as 16.
    return std::strtoll(text.c_str(), nullptr, 0);
  }

  Token trailingWord(bool floatByDefault) {
    const std::string text(word("+-.0123456789"));
    require(!text.empty());
    // A point makes a float anywhere. Hexadecimal without one stays raw bits even where floats are
    // the default.
    const bool isFloat = text.find('.') != text.npos || (floatByDefault && !text.starts_with("0x"));
    return isFloat ? std::bit_cast<Token>(std::strtof(text.c_str(), nullptr))
                   : static_cast<Token>(std::strtoll(text.c_str(), nullptr, 0));
  }

  // The tables must list names in the order of the enum values, because the position found is cast
  // to the enum.
  template <size_t N>
  unsigned indexIn(const std::string_view (&names)[N], std::string_view name) const {
    const auto found = std::find(names, names + N, name);
    require(found != names + N);
    return static_cast<unsigned>(found - names);
  }

  Select select(char letter) const {
    require(kSelectLetters.find(letter) != kSelectLetters.npos);
    return static_cast<Select>(kSelectLetters.find(letter));
  }

  // Reads what follows an opening bracket, including the closing one, and returns the constant
  // part. For a0.x+3] it records address register 0, channel x, in reg and returns 3; without a
  // number the offset is 0.
  int64_t subscript(Register& reg) {
    if (!startsWithDigit()) {
      RelativeIndex index{RelativeIndex::From::LoopCounter};
      if (!take("loop")) {
        index.from = word() == "a" ? RelativeIndex::From::Address : RelativeIndex::From::Temp;
        index.number = static_cast<uint16_t>(integer());
        require(take("."));
        index.component = select(word().at(0));
      }
      reg.relative = index;
    }
    const int64_t offset = rest_.starts_with("]") ? 0 : integer();
    require(take("]"));
    return offset;
  }

  Register location() {
    const std::string_view name = word();
    unsigned type = 0;
    while (type < kRegisterTypeCount && Info(static_cast<RegisterType>(type)).name != name) ++type;
    require(type < kRegisterTypeCount);

    Register reg{static_cast<RegisterType>(type)};
    if (take("[")) {
      reg.number = static_cast<int32_t>(subscript(reg));
    } else if (startsWithDigit()) {
      reg.number = static_cast<int32_t>(integer());
    }
    if (take("[")) reg.element = static_cast<uint32_t>(subscript(reg));
    if (take("{")) {
      reg.secondNumber = static_cast<uint32_t>(integer());
      require(take("}"));
    }
    return reg;
  }

  Dest dest() {
    Dest result = location();
    if (take(".")) {
      result.modes.fill(WriteMode::Keep);
      size_t c = 0;
      // A channel letter moves c to its own channel, while 0, 1 and _ apply to the channel after
      // the previous letter. So .y0 writes y and sets z to zero, and leaves x and w alone.
      for (char letter : word("_01")) {
        const Select picked = select(letter);
        if (IsComponent(picked)) c = static_cast<size_t>(picked);
        if (picked != Select::Unused) {
          result.modes.at(c) = IsComponent(picked) ? WriteMode::Write
                               : letter == '0'     ? WriteMode::Zero
                                                   : WriteMode::One;
        }
        ++c;
      }
    }
    while (take(":")) {
      if (take("sat")) {
        result.saturate = true;
      } else {
        result.shift = static_cast<Shift>(indexIn(kShiftNames, word("248")));
      }
    }
    return result;
  }

  void swizzle(Source& result) {
    size_t count = 0;
    for (char letter : word("_01-")) {
      if (letter == '-') {
        // A minus negates the channel that comes next: x-y sets bit 1.
        result.negate |= static_cast<uint8_t>(1 << count);
      } else {
        result.swizzle.at(count++) = select(letter);
      }
    }
    require(count > 0);
    // A short swizzle repeats its last letter, so .xy reads as xyyy.
    std::fill(result.swizzle.begin() + static_cast<ptrdiff_t>(count), result.swizzle.end(), result.swizzle[count - 1]);
  }

  Source source() {
    // The two arrays run in parallel, and a flag's position in one picks the member in the other,
    // so they have to change together.
    static constexpr std::string_view kFlagNames[] = {"invert", "bias", "x2", "sign", "abs", "sat"};
    static constexpr bool Source::*kFlags[] = {&Source::invert, &Source::bias,     &Source::doubled,
                                               &Source::sign,   &Source::absolute, &Source::clamp};
    take(",");
    const bool negated = take("-");
    Source result = location();
    if (take(".")) swizzle(result);
    while (take(":")) {
      const std::string_view name = word("2");
      if (name.starts_with("div")) {
        result.divide = static_cast<Divide>(indexIn(kDivideNames, name));
      } else {
        result.*kFlags[indexIn(kFlagNames, name)] = true;
      }
    }
    // The leading minus is applied last, to the source as a whole, after its swizzle and flags are
    // known.
    return negated ? -result : result;
  }

  std::string_view line_;
  std::string_view rest_;
};

}  // namespace

Program AssembleIl(std::string_view text) {
  std::optional<Program> program;
  while (!text.empty()) {
    const std::string_view line = text.substr(0, text.find_first_of(";\n"));
    // The last statement may lack a separator, hence the limit on what is removed.
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    if (line.find_first_not_of(' ') == line.npos) continue;
    if (program) {
      program->instructions.push_back(LineParser(line).instruction());
    } else {
      program = Program{LineParser(line).stage()};
    }
  }
  // Throws std::bad_optional_access if the text held no statement at all.
  return program.value();
}

}  // namespace vek::test
