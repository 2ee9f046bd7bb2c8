/*
 * Builds the interpreter's opcode table and gives its handlers their access to registers. A
 * handler reads operands through FetchSource, computes on four lanes of raw bits and writes
 * through StoreResult. Both use LaneRegister to resolve relative indices lane by lane and
 * LaneAddress to find the storage in the register image of the current bank. The disabled mask
 * holds back stores but not fetches. BeginRun has to precede a run's first BeginBatch, because
 * each batch takes its vertex numbers from the run record and then advances them.
 */
#include "jit/interp/interpreter.h"

#include <cstring>

#include "jit/interp/lane_access.h"
#include "jit/state.h"
#include "jit/variant.h"

namespace vek::jit {
namespace interp {
namespace {

std::byte* Image(const IlInterpreter& interpreter) { return interpreter.state->registerImage[interpreter.bank]; }

int32_t LoopCounterValue(const IlInterpreter& interpreter) {
  // The innermost loop has level depth - 1; outside any loop level 0 is read. One value serves all
  // four lanes.
  const uint32_t depth = interpreter.loopDepth;
  const JitOperandWord counter = JitOperandWord::Make(kLoopCounterFile, depth ? depth - 1 : 0);
  int32_t value;
  std::memcpy(&value, Image(interpreter) + JitDecodeOperand(*interpreter.state, counter), sizeof value);
  return value;
}

/// The register that lane l reaches, or nothing when a relative index falls outside the registers it may reach.
template <class Operand>
std::optional<JitOperandWord> LaneRegister(const IlInterpreter& interpreter, const Operand& operand, unsigned l,
                                           bool clamp) {
  if (operand.relative == JitRelative::None) return operand.operand;
  int64_t by = 0;
  switch (operand.relative) {
    case JitRelative::LoopCounter: by = LoopCounterValue(interpreter); break;
    case JitRelative::Address:
    case JitRelative::Index: {
      // Each lane reads its own index, so the four lanes may reach four different registers.
      const JitOperandWord reg = operand.relativeRegister;
      by = static_cast<int32_t>(ReadLane(interpreter, reg, reg.component(), l));
      break;
    }
    case JitRelative::None: break;
  }
  // 64-bit arithmetic keeps a large or negative index from wrapping back into the allowed range.
  int64_t index = int64_t{operand.operand.index()} + operand.relativeOffset + by;
  const int64_t first = operand.relativeBase, last = int64_t{operand.relativeBase} + operand.relativeSpan - 1;
  if (index < first || index > last) {
    // With base 10 and span 4 the allowed registers are 10 to 13. An index of 16 gives nothing to
    // a fetch, which then reads 0, but is clamped to 13 for a store. A span of 0 has no register
    // to clamp to, so it gives nothing in either case.
    if (!clamp || last < first) return std::nullopt;
    index = index < first ? first : last;
  }
  return operand.operand.withIndex(static_cast<uint32_t>(index));
}

// Marks the opcodes whose bits must not be flushed: a small integer such as 5 has the bit pattern
// of a denormal float. The moves count too, since they may carry integers. The range relies on the
// numbering of the Opcode enum and must follow any change to it.
bool IntegerResult(il::Opcode opcode) {
  const auto number = static_cast<unsigned>(opcode);
  return (number >= 142 && number <= 169) || opcode == il::Opcode::Cmov || opcode == il::Opcode::Mov ||
         opcode == il::Opcode::CmovLogical || opcode == il::Opcode::InvariantMov;
}

uint32_t SignOf(uint32_t bits) { return IsNegative(bits) ? B(-1.0f) : IsZero(bits) ? 0 : kOneBits; }

uint32_t Saturate(uint32_t bits) {
  if (IsNegative(bits)) return 0;
  if (bits >> 31) return bits;  // -0.0
  // 1.5 becomes 1.0, while a value below 1 keeps its exact bits.
  return F(bits) < 1.0f ? bits : kOneBits;
}

// Rounds down where a plain cast would go toward zero: -1.5 gives -2. NaN gives 0, and values out
// of range stop at the integer limits, which keeps the cast defined.
int32_t FloorToInt(float value) {
  if (!(value == value)) return 0;
  const float floored = std::floor(value);
  if (floored >= 2147483648.0f) return INT32_MAX;
  if (floored < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(floored);
}

}  // namespace

bool FloatMode(const IlInterpreter& interpreter) { return interpreter.state->stateFlags & kFlagDenormalsAsZero; }

uint32_t FlushDenormal(const IlInterpreter& interpreter, const IlInstruction* instruction, uint32_t bits) {
  // A null instruction also switches flushing off.
  if (!FloatMode(interpreter) || !instruction || IntegerResult(instruction->opcode)) return bits;
  const bool denormal = (bits & 0x7F800000) == 0 && (bits & 0x007FFFFF) != 0;
  // Only the sign survives, so 0x80000001 becomes -0.0.
  return denormal ? bits & 0x80000000 : bits;
}

uint32_t* LaneAddress(const IlInterpreter& interpreter, JitOperandWord reg, unsigned c, unsigned l) {
  const uint32_t file = reg.file();
  const JitState& state = *interpreter.state;
  // The size test must come before the lookup in regTypeBase. Callers get null for a register
  // without storage: reads then give 0 and stores do nothing.
  if (HasNoStorage(file) || file >= state.regTypeBase.size() || state.regTypeBase[file] < 0) return nullptr;
  uint32_t offset;
  if (file == kConstBoolFile) {
    // A boolean constant is one value, so c and l are ignored.
    offset = JitDecodeOperand(state, reg);
  } else if (IsSharedValueFile(file)) {
    // One value per component for all lanes, with components 4 bytes apart: c = 2 adds 8.
    offset = JitDecodeOperand(state, reg.withComponent(0)) + 4 * c;
  } else {
    // Here the lanes of one component lie side by side, so l = 3 adds 12. The block copy in
    // FetchSource and the uniform pointer in StoreResult depend on this.
    offset = JitDecodeOperand(state, reg.withComponent(c)) + 4 * l;
  }
  return reinterpret_cast<uint32_t*>(Image(interpreter) + offset);
}

uint32_t ReadLane(const IlInterpreter& interpreter, JitOperandWord reg, unsigned c, unsigned l) {
  const uint32_t* address = LaneAddress(interpreter, reg, c, l);
  return address ? *address : 0;
}

SourceValues FetchSource(IlInterpreter& interpreter, const IlInstruction& instruction, unsigned s) {
  const JitSource& source = instruction.source[s];
  // The opcode's source type, not the register, decides whether the modifiers act on integers or
  // floats.
  const bool integer = il::Info(instruction.opcode).sourceType == il::DataType::Int;
  SourceValues values{};
  if (source.relative == JitRelative::None) {
    // All lanes read the same register: one address per place.
    for (unsigned p = 0; p < 4; ++p) {
      const uint8_t select = source.select[p];
      // Constant selects need no register, but the modifiers further down still apply to them.
      if (select >= kSelectZero) {
        values[p].fill(select == kSelectOne ? kOneBits : 0);
        continue;
      }
      const uint32_t* at = LaneAddress(interpreter, source.operand, select & 3u, 0);
      const uint32_t file = source.operand.file();
      if (!at) continue;
      if (IsSharedValueFile(file) || file == kConstBoolFile) {
        // Copying four words here would pick up the neighbouring components instead of four lanes.
        values[p].fill(*at);
      } else {
        std::memcpy(values[p].data(), at, sizeof(Lanes));
      }
    }
  }
  // Runs only for relative operands, where every lane resolves its own register.
  for (unsigned l = 0; l < kLanes && source.relative != JitRelative::None; ++l) {
    const std::optional<JitOperandWord> reg = LaneRegister(interpreter, source, l, false);
    for (unsigned p = 0; p < 4; ++p) {
      const uint8_t select = source.select[p];
      values[p][l] = select == kSelectZero  ? 0
                     : select == kSelectOne ? kOneBits
                     : reg                  ? ReadLane(interpreter, *reg, select & 3u, l)
                                            : 0;
    }
  }
  if (integer) {
    for (unsigned p = 0; p < 4; ++p) {
      for (uint32_t& v : values[p]) {
        // Absolute comes first, so both modifiers together give -|v|. The unsigned subtraction
        // wraps, leaving 0x80000000 as it is.
        if (source.absolute && (v >> 31)) v = 0 - v;
        if (source.negate >> p & 1) v = 0 - v;
      }
    }
    return values;
  }
  for (unsigned p = 0; p < 4; ++p) {
    for (uint32_t& v : values[p]) {
      // The order matters, as each step works on the result of the one before: with bias and
      // doubled, 0.75 becomes 0.25 and then 0.5.
      if (source.invert) v = B(1.0f - F(v));
      if (source.bias) v = B(F(v) - 0.5f);
      if (source.doubled) v = B(F(v) + F(v));
      if (source.sign) v = SignOf(v);
    }
  }
  // The number is both the index of the divisor and the count of places divided: 3 divides x, y
  // and z by w. The divisor itself isn't changed, so every place is divided by the same value.
  if (const auto divisor = static_cast<unsigned>(source.divide)) {
    for (unsigned p = 0; p < divisor; ++p) {
      for (unsigned l = 0; l < kLanes; ++l) values[p][l] = B(F(values[p][l]) / F(values[divisor][l]));
    }
  }
  for (unsigned p = 0; p < 4; ++p) {
    for (uint32_t& v : values[p]) {
      if (source.absolute) v &= 0x7FFFFFFF;
      // negate holds one bit per place. It flips the sign after absolute has cleared it, and
      // before the clamp, so a negated 0.5 is clamped to 0.
      if (source.negate >> p & 1) v ^= 0x80000000;
      if (source.clamp) v = IsNan(v) ? kOneBits : F(v) >= 1.0f ? kOneBits : F(v) <= 0.0f ? 0 : v;
      // Comes last, so a denormal that the modifiers produce is flushed too.
      v = FlushDenormal(interpreter, &instruction, v);
    }
  }
  return values;
}

void StoreResult(IlInterpreter& interpreter, const IlInstruction& instruction, const Lanes& values, unsigned c,
                 bool computed) {
  const JitDest& dest = instruction.dest;
  const float factor = il::ShiftFactor(dest.shift);
  // A direct destination is resolved once for all lanes; a relative one is resolved lane by lane
  // in the loop.
  uint32_t* const uniform = dest.relative == JitRelative::None ? LaneAddress(interpreter, dest.operand, c, 0) : nullptr;
  for (unsigned l = 0; l < kLanes; ++l) {
    // Lanes switched off by divergent flow keep their old register contents.
    if (interpreter.disabled[l]) continue;
    uint32_t* address = uniform ? uniform + l : nullptr;
    std::optional<JitOperandWord> reg = dest.operand;
    if (!uniform) {
      reg = LaneRegister(interpreter, dest, l, true);
      if (!reg) continue;
      address = LaneAddress(interpreter, *reg, c, l);
    }
    if (!address) continue;
    uint32_t v = values[l];
    // The shift comes before saturation: 0.75 with a factor of 2 becomes 1.5 and is stored as 1.0.
    // Constants from the write modes skip both steps.
    if (computed && dest.shift != il::Shift::None) v = B(F(v) * factor);
    if (computed && dest.saturate) v = Saturate(v);
    // LaneRegister reads an index as a signed integer, so the float is converted on its way into
    // the address file.
    if (reg->file() == kAddressFile) v = static_cast<uint32_t>(FloorToInt(F(v)));
    *address = FlushDenormal(interpreter, &instruction, v);
  }
}

void BeginRun(IlInterpreter& interpreter) {
  JitRunRecord& record = *interpreter.state->runRecord[interpreter.bank];
  record.laneVertexNumbers = {0, 1, 2, 3};
}

void BeginBatch(IlInterpreter& interpreter) {
  // Clearing callDepth is enough to empty the return stack; its old entries aren't read before
  // they are pushed again.
  interpreter.loopDepth = interpreter.whileLoops = interpreter.callDepth = interpreter.ifDepth = 0;
  interpreter.disabled = interpreter.ifCounter = interpreter.breakCounter = {};
  interpreter.continueCounter = interpreter.returnCounter = {};
  interpreter.caseWaiting = interpreter.caseEntry = {};
  JitRunRecord& record = *interpreter.state->runRecord[interpreter.bank];
  const JitSystemValues& values = interpreter.program->systemValues;
  const auto fill = [&](const std::optional<JitOperandWord>& reg, auto value) {
    if (!reg) return;
    // A system value's register must have storage, as the address is written to directly.
    for (unsigned l = 0; l < kLanes; ++l) *LaneAddress(interpreter, *reg, reg->component(), l) = value(l);
  };
  fill(values.instanceNumber, [&](unsigned) { return record.instanceNumber; });
  fill(values.vertexNumber, [&](unsigned l) { return record.laneVertexNumbers[l]; });
  fill(values.fallbackVertexNumber, [&](unsigned l) { return B(static_cast<float>(record.laneVertexNumbers[l])); });
  // Advances only after the fills, so the first batch sees 0 to 3 and, with a laneCount of 4, the
  // second sees 4 to 7.
  for (uint32_t& number : record.laneVertexNumbers) number += interpreter.state->laneCount;
}

}  // namespace interp

namespace {
// Opcodes with nothing to do still need an entry, because InterpreterRuns takes an empty one to
// mean the opcode isn't supported.
IlFlow Continue(IlInterpreter&, const IlInstruction&) { return IlFlow::Next; }
IlFlow EndProgram(IlInterpreter&, const IlInstruction&) { return IlFlow::End; }
}  // namespace

void InstallIlHandlers(IlInterpreter& interpreter, JitState& state, bool option) {
  // Resets everything, so it must precede the assignments and the install calls. Where two
  // installers set the same opcode, the later one wins.
  interpreter = {};
  interpreter.state = &state;
  interpreter.option = option;
  interp::InstallFloatHandlers(interpreter);
  interp::InstallIntegerHandlers(interpreter);
  interp::InstallTranscendentalHandlers(interpreter);
  interp::InstallFlowHandlers(interpreter);
  interp::InstallTextureHandlers(interpreter);
  interp::InstallStreamRoutines(interpreter);
  for (il::Opcode opcode : {il::Opcode::Nop, il::Opcode::Comment, il::Opcode::Func})
    interpreter.handlers[static_cast<unsigned>(opcode)] = Continue;
  interpreter.handlers[static_cast<unsigned>(il::Opcode::EndMain)] = EndProgram;
  // The state keeps a plain pointer, so the interpreter must stay at this address for as long as
  // the state uses it.
  state.interpreter = &interpreter;
}

bool InterpreterRuns(il::Opcode opcode) {
  // The table is built once, on the first call, and then only read.
  static const IlInterpreter tables = [] {
    IlInterpreter interpreter;
    // Static because the interpreter keeps a pointer to it after the lambda has returned.
    static JitState state;
    InstallIlHandlers(interpreter, state, false);
    return interpreter;
  }();
  const auto number = static_cast<unsigned>(opcode);
  // The limit test guards the array access that follows.
  return number < il::kOpcodeLimit && tables.handlers[number] != nullptr;
}

}  // namespace vek::jit
