#include "swrast/shader/shader_state.h"

#include <algorithm>
#include <cmath>

#include "base/truncate.h"
#include "swrast/shader/arithmetic.h"

namespace vek::swrast {
namespace {

using il::Opcode;
using il::RegisterType;

/// A run that has gone round its loops this often is ended, as a GPU's would be.
constexpr uint64_t kMostRounds = 1 << 24;

int32_t IntegerOf(float bits) { return std::bit_cast<int32_t>(bits); }

void ApplyIntegerModifiers(const il::Source& source, Vec4& value) {
  for (unsigned c = 0; c < 4; ++c) {
    const bool flips = (source.absolute && IntegerOf(value[c]) < 0) != (source.negate >> c & 1);
    if (flips) value[c] = std::bit_cast<float>(0 - std::bit_cast<uint32_t>(value[c]));
  }
}

void ApplyFloatModifiers(const il::Source& source, Vec4& value) {
  if (source.hasArithmeticModifier()) {
    for (float& v : value) {
      v = ((source.invert ? 1 - v : v) - (source.bias ? 0.5f : 0)) * (source.doubled ? 2.0f : 1.0f);
      if (source.sign) v = static_cast<float>((v > 0) - (v < 0));
    }
    const unsigned divisor = ToUnderlying(source.divide);
    for (unsigned c = 0; c < divisor; ++c) value[c] /= value[divisor];
  }
  for (unsigned c = 0; c < 4; ++c) {
    const float magnitude = source.absolute ? std::abs(value[c]) : value[c];
    value[c] = source.negate >> c & 1 ? -magnitude : magnitude;
  }
  if (source.clamp) value = Saturated(value);
}

bool NeedsGradients(const il::Instruction& instruction) {
  if (instruction.opcode == Opcode::SampleLodBias) return !il::SampleControl::from(instruction.control).explicitLod;
  return instruction.opcode == Opcode::Sample || instruction.opcode == Opcode::Lod;
}

/// The IL's y runs down the window.
Vec4 Derivative(Opcode opcode, const Gradients& change) {
  Vec4 result;
  for (int c = 0; c < 4; ++c) {
    result[c] = opcode == Opcode::Dsx   ? change.x[c]
                : opcode == Opcode::Dsy ? -change.y[c]
                                        : std::abs(change.x[c]) + std::abs(change.y[c]);
  }
  return result;
}

}  // namespace

SwShaderState::SwShaderState(const SwProgram& program, std::span<const Vec4> constants)
    : program_(program), registers_(program.registerCount()) {
  for (uint32_t slot = 0; slot < constants.size(); ++slot) set(RegisterType::ConstFloat, slot, constants[slot]);
  for (const auto& [index, bits] : program.definitions()) registers_[index] = std::bit_cast<Vec4>(bits);
}

void SwShaderState::set(RegisterType type, uint32_t number, const Vec4& value) {
  if (const SwProgram::Range file = program_.file(type); number < file.count) registers_[file.first + number] = value;
}

Vec4 SwShaderState::get(RegisterType type, uint32_t number) const {
  const SwProgram::Range file = program_.file(type);
  return number < file.count ? registers_[file.first + number] : Vec4{0, 0, 0, 1};
}

/// An index that leads out of the file is dropped.
uint32_t SwShaderState::indexOf(const SwProgram::Operand& operand, const il::Register& reg, int32_t row) const {
  const int64_t number = operand.number + row;
  if (!reg.relative) return operand.range.first + static_cast<uint32_t>(number);

  const il::RelativeIndex& index = *reg.relative;
  int64_t offset = index.component == il::Select::One;
  if (index.from == il::RelativeIndex::From::LoopCounter) {
    const auto loop = std::find_if(blocks_.rbegin(), blocks_.rend(), [](const Block& block) { return block.isLoop; });
    offset = loop == blocks_.rend() ? 0 : loop->counter;
  } else if (IsComponent(index.component)) {
    const bool fromTemp = index.from == il::RelativeIndex::From::Temp;
    const float held =
        get(fromTemp ? RegisterType::Temp : RegisterType::Addr, index.number)[ToUnderlying(index.component)];
    offset = fromTemp ? IntegerOf(held) : TruncateToInt32(held);
  }
  const bool inside = number + offset >= 0 && number + offset < operand.range.count;
  return operand.range.first + static_cast<uint32_t>(inside ? number + offset : std::max<int64_t>(number, 0));
}

Vec4 SwShaderState::fetch(const Step& step, size_t which, int32_t row) const {
  const il::Source& source = step.instruction.source[which];
  const Vec4& held = registers_[indexOf(step.sources[which], source.reg, row)];
  const float choices[] = {held[0], held[1], held[2], held[3], 0, 1, 0};
  Vec4 value;
  for (int c = 0; c < 4; ++c) value[c] = choices[ToUnderlying(source.swizzle[c])];
  if (source.negate || source.absolute || source.hasArithmeticModifier()) {
    switch (step.instruction.info().sourceType) {
      case il::DataType::Int: ApplyIntegerModifiers(source, value); break;
      case il::DataType::Double: ApplyDoubleModifiers(source, value); break;
      default: ApplyFloatModifiers(source, value); break;
    }
  }
  return value;
}

void SwShaderState::store(const Step& step, Vec4 value, unsigned produced, int32_t row) {
  const il::Dest& dest = step.instruction.dest;
  if (dest.shift != il::Shift::None) {
    for (float& v : value) v *= ShiftFactor(dest.shift);
  }
  if (dest.saturate) value = Saturated(value);
  // An address register holds integers: what is moved into one is rounded to the nearest, halves to even.
  if (dest.reg.type == RegisterType::Addr) {
    for (float& v : value) v = std::nearbyint(v);
  }

  Vec4& held = registers_[indexOf(step.dest, dest.reg, row)];
  for (unsigned c = 0; c < 4; ++c) {
    switch (dest.modes[c]) {
      case il::WriteMode::Keep: break;
      case il::WriteMode::Write: held[c] = produced >> c & 1 ? value[c] : held[c]; break;
      default: held[c] = dest.modes[c] == il::WriteMode::One; break;
    }
  }
}

void SwShaderState::restart() {
  next_ = 0;
  rounds_ = 0;
  blocks_.clear();
  calls_.clear();
  killed_ = paused_ = false;
}

void SwShaderState::run(ShaderEnvironment& environment) {
  restart();
  while (running() && !killed_) execute(environment);
}

std::optional<Vec4> SwShaderState::advanceTo(uint32_t step, ShaderEnvironment& environment) {
  if (std::exchange(paused_, false)) execute(environment);
  while (running() && next_ != step) execute(environment);
  paused_ = running();
  return paused_ ? std::optional(fetch(program_.steps()[step], 0)) : std::nullopt;
}

void SwShaderState::execute(ShaderEnvironment& environment) {
  const uint32_t at = next_++;
  const Step& step = program_.steps()[at];
  const il::Instruction& instruction = step.instruction;
  const il::OpcodeInfo& info = instruction.info();
  if (info.kind == il::OpcodeKind::Flow) return executeFlow(step);
  if (info.kind == il::OpcodeKind::Declaration) return setDefaults(step);

  std::array<Vec4, 3> in{};
  for (size_t i = 0; i < info.sourceCount; ++i) in[i] = fetch(step, i);
  switch (info.kind) {
    case il::OpcodeKind::Derivative: return store(step, Derivative(info.opcode, environment.gradients(at, in[0])));
    case il::OpcodeKind::Texture:
      return store(step,
                   environment.lookUp(
                       instruction, in,
                       NeedsGradients(instruction) ? std::optional(environment.gradients(at, in[0])) : std::nullopt));
    case il::OpcodeKind::Other:
      killed_ |= info.opcode == Opcode::Kill && std::ranges::any_of(in[0], [](float v) { return v < 0; });
      return;
    default:
      if (info.opcode == Opcode::Mmul || info.opcode == Opcode::Det || info.opcode == Opcode::Transpose)
        return executeMatrix(step);
      return store(step, ComputeInstruction(instruction, in[0], in[1], in[2]), ProducedComponents(instruction, in[0]));
  }
}

void SwShaderState::executeMatrix(const Step& step) {
  const Opcode opcode = step.instruction.opcode;
  const auto row = [&](int i) { return fetch(step, opcode == Opcode::Mmul ? 1 : 0, i); };
  const std::array<Vec4, 4> rows = {row(0), row(1), row(2), row(3)};
  if (opcode == Opcode::Transpose) {
    for (int c = 0; c < 4; ++c) store(step, {rows[0][c], rows[1][c], rows[2][c], rows[3][c]}, il::kMaskXYZW, c);
    return;
  }
  const auto shape = il::MatrixControl::from(step.instruction.control);
  Vec4 result;
  for (int c = 0; c < 4; ++c)
    result[c] = opcode == Opcode::Det ? Determinant(rows) : DotProduct(fetch(step, 0), rows[c], shape.rowLength());
  store(step, result, opcode == Opcode::Det ? il::kMaskXYZW : (1u << shape.rows()) - 1);
}

void SwShaderState::setDefaults(const Step& step) {
  for (Vec4& value : std::span(registers_).subspan(step.dest.range.first, step.dest.range.count)) {
    for (unsigned c = 0; c < 4; ++c) {
      if (const unsigned code = il::DefaultValueCode(step.instruction.control, c)) value[c] = code > 1;
    }
  }
}

bool SwShaderState::conditionHolds(const Step& step) const {
  const il::Instruction& instruction = step.instruction;
  if (instruction.sources().empty()) return true;
  const float value = fetch(step, 0)[0];
  if (HasRelation(instruction.opcode)) return Holds(instruction.relation(), value, fetch(step, 1)[0]);

  constexpr Opcode kOnZero[] = {Opcode::IfZero, Opcode::BreakZero, Opcode::ContinueZero, Opcode::CallZero,
                                Opcode::RetZero};
  return (IntegerOf(value) == 0) == (std::ranges::count(kOnZero, instruction.opcode) != 0);
}

void SwShaderState::enterLoop(const Step& step) {
  Block loop = {step.target, true, INT64_MAX};
  if (!blocks_.empty()) loop.counter = blocks_.back().counter;
  if (step.instruction.opcode == Opcode::Loop) {
    const Vec4 control = registers_[indexOf(step.sources[0], step.instruction.source[0].reg, 0)];
    loop.remaining = IntegerOf(control[0]);
    if (!(step.instruction.control & il::kLoopRepeats)) {
      loop.counter = IntegerOf(control[1]);
      loop.counterStep = IntegerOf(control[2]);
    }
  }
  if (loop.remaining > 0) return blocks_.push_back(loop);
  next_ = step.target + 1;
}

void SwShaderState::enterSwitch(const Step& step) {
  const std::vector<Step>& steps = program_.steps();
  const int32_t selector = IntegerOf(fetch(step, 0)[0]);
  std::optional<uint32_t> matching, fallback;
  uint32_t label = step.target;
  for (; steps[label].instruction.opcode != Opcode::EndSwitch; label = steps[label].target) {
    if (steps[label].instruction.opcode == Opcode::Default) {
      fallback = label;
    } else if (!matching && IntegerOf(fetch(steps[label], 0)[0]) == selector) {
      matching = label;
    }
  }
  blocks_.push_back({.end = label, .isLoop = false, .counter = blocks_.empty() ? 0 : blocks_.back().counter});
  next_ = matching.value_or(fallback.value_or(label));
}

/// Returns from the subroutine, or ends the program.
void SwShaderState::leave() {
  next_ = calls_.empty() ? UINT32_MAX : calls_.back().returnTo;
  if (calls_.empty()) return;
  blocks_.resize(calls_.back().blockCount);
  calls_.pop_back();
}

void SwShaderState::executeFlow(const Step& step) {
  const Opcode opcode = step.instruction.opcode;
  switch (opcode) {
    case Opcode::Else: next_ = step.target; return;
    case Opcode::Loop:
    case Opcode::WhileLoop: return enterLoop(step);
    case Opcode::Switch: return enterSwitch(step);
    case Opcode::EndSwitch: return blocks_.pop_back();
    case Opcode::EndMain: return leave();
    case Opcode::EndLoop: {
      Block& loop = blocks_.back();
      if (--loop.remaining == 0) return blocks_.pop_back();
      loop.counter = static_cast<int32_t>(std::clamp<int64_t>(int64_t{loop.counter} + loop.counterStep, 0, INT32_MAX));
      next_ = ++rounds_ < kMostRounds ? step.target + 1 : UINT32_MAX;
      return;
    }
    case Opcode::EndIf:
    case Opcode::Case:
    case Opcode::Default:
    case Opcode::Func:
    case Opcode::EndInline: return;
    default: break;
  }

  if (!conditionHolds(step)) {
    if (OpensIf(opcode)) next_ = step.target + 1;
  } else if (IsBreak(opcode)) {
    next_ = blocks_.back().end + 1;
    blocks_.pop_back();
  } else if (IsContinue(opcode)) {
    while (!blocks_.back().isLoop) blocks_.pop_back();
    next_ = blocks_.back().end;
  } else if (IsCall(opcode)) {
    calls_.push_back({std::exchange(next_, step.target), blocks_.size()});
  } else if (!OpensIf(opcode)) {
    leave();
  }
}

}  // namespace vek::swrast
