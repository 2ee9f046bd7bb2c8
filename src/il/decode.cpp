/*
 * Turns a token stream into a Program, one instruction at a time. Decode checks the header, then
 * calls DecodeInstruction until it meets End. Each call builds a Reader on the caller's span, and
 * reading moves that span forward, so the next call starts where this one stopped. Inside the
 * Reader the first fault sticks: later reads consume nothing, and the half-built instruction is
 * dropped once fault() is seen.
 */
#include "il/codec.h"
#include "il/token_fields.h"

namespace vek::il {
namespace {

using namespace layout;

/// Reads operands from a span. After a fault it keeps delivering zeros, so the callers check once.
class Reader {
 public:
  explicit Reader(std::span<const Token>& tokens) : tokens_(tokens) {}

  const char* fault() const { return fault_; }

  Instruction instruction() {
    const Token first = next();
    const OpcodeInfo* info = FindOpcode(kOpcode.get(first));
    require(info != nullptr, "unknown opcode");
    // Also catches an empty stream. Without this return, info could be null below.
    if (fault_) return {};

    Instruction result{.opcode = info->opcode};
    if (HasWideControl(info->opcode)) {
      result.control = kWideControl.get<Control>(first);
    } else {
      result.control = kControl.get<Control>(first);
      if (kExtension.get(first)) result.extension = next();
      if (kSecondExtension.get(first)) result.secondExtension = next();
    }
    // An inline buffer has no operands to read: its extension token is the word count, and the
    // words follow at once.
    if (HasInlineBuffer(result)) {
      result.words = words(*result.extension);
      return result;
    }
    if (info->hasDest) result.dest = dest();
    for (Source& operand : result.sources()) operand = source();
    result.words = words(trailingCount(info->trailing, result.control));
    return result;
  }

 private:
  void require(bool condition, const char* fault) {
    if (!condition && !fault_) fault_ = fault;
  }

  Token next() {
    require(!tokens_.empty(), "the stream ends inside an instruction");
    if (fault_) return 0;
    const Token token = tokens_.front();
    tokens_ = tokens_.subspan(1);
    return token;
  }

  size_t trailingCount(Trailing trailing, Control control) {
    switch (trailing) {
      case Trailing::None: return 0;
      case Trailing::One: return 1;
      case Trailing::Four: return 4;
      case Trailing::Counted: return kCount.get(next());
      case Trailing::ByControl: return control;
    }
    return 0;
  }

  std::vector<Token> words(size_t count) {
    // Checked before anything is copied, so a huge count neither overruns the span nor allocates.
    require(count <= tokens_.size(), "the stream ends inside an instruction");
    if (fault_) return {};
    const auto taken = tokens_.first(count);
    tokens_ = tokens_.subspan(count);
    return {taken.begin(), taken.end()};
  }

  Dest dest() {
    const Token token = next();
    Dest result;
    if (kHasModifier.get(token)) {
      const Token modifier = next();
      require(!kDestReserved.get(modifier), "reserved bits in a destination modifier");
      for (unsigned c = 0; c < 4; ++c) result.modes[c] = ModeOf(c).get<WriteMode>(modifier);
      result.saturate = kSaturate.get(modifier);
      result.shift = kShift.get<Shift>(modifier);
      // A modifier token that changes nothing is remembered, so that the encoder writes it again
      // instead of leaving it out.
      result.keepModifierToken = result.isPlain();
    }
    result.reg = location(token, false);
    return result;
  }

  Source source() {
    const Token token = next();
    Source result;
    if (kHasModifier.get(token)) {
      const Token modifier = next();
      require(!kSourceReserved.get(modifier), "reserved bits in a source modifier");
      for (unsigned c = 0; c < 4; ++c) {
        result.swizzle[c] = SelectOf(c).get<Select>(modifier);
        // Gathers one bit per component into a mask: negated x and w give 1 | 8 = 9.
        result.negate |= static_cast<uint8_t>(NegateOf(c).get(modifier) << c);
      }
      result.invert = kInvert.get(modifier);
      result.bias = kBias.get(modifier);
      result.doubled = kDoubled.get(modifier);
      result.sign = kSign.get(modifier);
      result.absolute = kAbsolute.get(modifier);
      result.divide = kDivide.get<Divide>(modifier);
      result.clamp = kClamp.get(modifier);
      result.keepModifierToken = result.isPlain();
    }
    // A constant buffer source has an element token whether or not its flag is set.
    result.reg = location(token, kType.get<RegisterType>(token) == RegisterType::ConstBuffer);
    return result;
  }

  // Reads the tokens behind the register token and its modifier in a fixed order: second number,
  // index, element. EncodeOperand writes them in the same order.
  Register location(Token token, bool alwaysHasElement) {
    require(!kRegisterReserved.get(token), "reserved bits in a register token");
    // Info(RegisterType) indexes its table without a check, so this bound keeps later lookups
    // inside it.
    require(kType.get(token) < kRegisterTypeCount, "unknown register type");
    Register result{kType.get<RegisterType>(token), kNumber.get<int32_t>(token)};
    if (kHasSecondNumber.get(token)) result.secondNumber = next();
    if (kAddressing.get(token) != kDirect) {
      // With an index the number is a signed offset: the bits FFFF mean 65535 without one and -1
      // here.
      result.number = kNumber.get<int16_t>(token);
      result.relative = kAddressing.get(token) == kByOperand ? indexOperand() : relativeToken();
    }
    if (alwaysHasElement || kHasElement.get(token)) result.element = next();
    return result;
  }

  RelativeIndex relativeToken() {
    const Token token = next();
    require(!kRelativeReserved.get(token), "reserved bits in a relative token");
    return {kLoopCounter.get(token) ? RelativeIndex::From::LoopCounter : RelativeIndex::From::Address,
            kNumber.get<uint16_t>(token), kIndexComponent.get<Select>(token)};
  }

  RelativeIndex indexOperand() {
    const Token token = next();
    // Only the number and the modifier flag may vary, so an index cannot have an index, element or
    // second number of its own.
    require((token & ~(kNumber.mask() | kHasModifier.mask())) == kType(RegisterType::Temp),
            "an index must be a plain temporary");
    const Select component = kHasModifier.get(token) ? SelectOf(0).get<Select>(next()) : Select::X;
    return {RelativeIndex::From::Temp, kNumber.get<uint16_t>(token), component};
  }

  std::span<const Token>& tokens_;
  const char* fault_ = nullptr;
};

/// Makes room, once the stored instructions fill their storage, for as many more as the tokens left likely hold at
/// the rate of those read so far, so that a long stream is stored in one or two steps rather than by doubling.
void MakeRoomForTheRest(std::vector<Instruction>& instructions, size_t tokensRead, size_t tokensLeft) {
  constexpr size_t kSample = 64;
  const size_t count = instructions.size();
  if (count < instructions.capacity() || count < kSample) return;
  // The sample guarantees that tokensRead is not zero, as each instruction took at least one
  // token. With 64 instructions from 320 tokens and 3200 left, 640 more are expected, and the
  // reserve is 64 + 640 + 40 + 16 = 760.
  const size_t expected = tokensLeft * count / tokensRead;
  instructions.reserve(count + expected + expected / 16 + 16);
}

std::nullopt_t Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return std::nullopt;
}

}  // namespace

std::optional<Instruction> DecodeInstruction(std::span<const Token>& tokens, std::string* error) {
  Reader reader(tokens);
  Instruction instruction = reader.instruction();
  if (reader.fault()) return Fail(error, reader.fault());
  return instruction;
}

std::optional<Program> Decode(std::span<const Token> tokens, std::string* error, std::vector<Instruction> storage) {
  if (tokens.size() < kHeaderTokens) return Fail(error, "the stream has no header");
  // Drops the old instructions but keeps their capacity, which the new ones then fill.
  storage.clear();
  Program program{kStage.get<Stage>(tokens[1]), std::move(storage)};
  if (program.stage > Stage::Compute) return Fail(error, "unknown stage");

  for (auto rest = tokens.subspan(kHeaderTokens); !rest.empty();) {
    // Taken before decoding moves rest, so a fault is reported at the first token of its
    // instruction, counted from the start of the header.
    const size_t position = tokens.size() - rest.size();
    std::string fault;
    auto instruction = DecodeInstruction(rest, &fault);
    if (!instruction) return Fail(error, "token " + std::to_string(position) + ": " + fault);
    // End is not stored, and tokens after it are not read.
    if (instruction->opcode == Opcode::End) return program;
    MakeRoomForTheRest(program.instructions, position - kHeaderTokens, tokens.size() - position);
    program.instructions.push_back(std::move(*instruction));
  }
  return Fail(error, "the stream has no end");
}

}  // namespace vek::il
