/*
 * Runs a program one step at a time over a flat register array, in which each register type has a
 * range. execute takes the next step from the flow, copies its sources, computes or asks the
 * environment, and stores the result; branches go back to the flow, which is handed this object to
 * decide them. run goes from the start to the end or a kill, whereas restart followed by calls of
 * advanceTo stops wherever a chosen step is due. Neither clears the registers.
 */
#include "swrast/shader/shader_state.h"

#include <algorithm>

#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {

using il::Opcode;
using il::RegisterType;

SwShaderState::SwShaderState(const SwProgram& program, std::span<const Vec4> constants)
    : program_(program), registers_(program.registerCount()), flow_(program) {
  for (uint32_t slot = 0; slot < constants.size(); ++slot) set(RegisterType::ConstFloat, slot, constants[slot]);
  // Definitions come after the constants so that they win where both name a register; the bits are
  // copied unchanged, so integer patterns survive.
  for (const auto& [index, bits] : program.definitions()) registers_[index] = std::bit_cast<Vec4>(bits);
}

void SwShaderState::set(RegisterType type, uint32_t number, const Vec4& value) {
  if (const SwProgram::Range file = program_.file(type); number < file.count) registers_[file.first + number] = value;
}

Vec4 SwShaderState::get(RegisterType type, uint32_t number) const {
  const SwProgram::Range file = program_.file(type);
  return number < file.count ? registers_[file.first + number] : Vec4{0, 0, 0, 1};
}

uint32_t SwShaderState::indexOf(const SwProgram::Operand& operand, const il::Register& reg, int32_t row) const {
  return ResolveIndex(operand, reg, row, flow_,
                      [this](RegisterType type, uint32_t number) { return get(type, number); });
}

const Vec4& SwShaderState::held(const Step& step, size_t which) const {
  return registers_[indexOf(step.sources[which], step.instruction.source[which].reg, 0)];
}

Vec4 SwShaderState::fetch(const Step& step, size_t which, int32_t row) const {
  return ReadSource(step.instruction.source[which], step.reads[which],
                    registers_[indexOf(step.sources[which], step.instruction.source[which].reg, row)]);
}

void SwShaderState::store(const Step& step, const Vec4& value, unsigned produced, int32_t row) {
  WriteResult(step.instruction.dest, step.write, value, produced,
              registers_[indexOf(step.dest, step.instruction.dest.reg, row)]);
}

void SwShaderState::restart() {
  flow_.restart();
  killed_ = paused_ = false;
}

void SwShaderState::run(ShaderEnvironment& environment) {
  restart();
  while (running() && !killed_) execute(environment);
}

std::optional<Vec4> SwShaderState::advanceTo(uint32_t step, ShaderEnvironment& environment) {
  // A paused step has given out its source but has not run, so it runs first; otherwise the loop
  // below would find the same step due at once and the program would never move on.
  if (std::exchange(paused_, false)) execute(environment);
  while (running() && flow_.next() != step) execute(environment);
  paused_ = running();
  return paused_ ? std::optional(fetch(program_.steps()[step], 0)) : std::nullopt;
}

void SwShaderState::execute(ShaderEnvironment& environment) {
  using Kind = SwProgram::Kind;
  const uint32_t at = flow_.take();
  const Step& step = program_.steps()[at];
  switch (step.kind) {
    case Kind::Flow: return flow_.follow(step, SwFlow::Choose(program_, step, *this));
    case Kind::Declaration: return setDefaults(step);
    case Kind::Matrix: return executeMatrix(step);
    default: break;
  }

  const il::Instruction& instruction = step.instruction;
  std::array<Vec4, 3> in{};
  for (size_t i = 0; i < step.sourceCount; ++i) in[i] = fetch(step, i);
  switch (step.kind) {
    case Kind::Derivative: return store(step, DerivativeOf(instruction.opcode, environment.gradients(at, in[0])));
    case Kind::Texture:
      return store(step, environment.lookUp(
                             instruction, in,
                             step.needsGradients ? std::optional(environment.gradients(at, in[0])) : std::nullopt));
    // One negative component of the four is enough; NaN and -0 are not below zero and so do not
    // kill.
    case Kind::Kill: killed_ |= std::ranges::any_of(in[0], [](float v) { return v < 0; }); return;
    case Kind::Compute:
      return store(step, step.compute(instruction, in[0], in[1], in[2]), ProducedComponents(instruction, in[0]));
    default: return;
  }
}

void SwShaderState::executeMatrix(const Step& step) {
  const Opcode opcode = step.instruction.opcode;
  const auto row = [&](int i) { return fetch(step, opcode == Opcode::Mmul ? 1 : 0, i); };
  // All four rows are copied before any store, so a destination that overlaps the matrix cannot
  // change what is still to be read.
  const std::array<Vec4, 4> rows = {row(0), row(1), row(2), row(3)};
  if (opcode == Opcode::Transpose) {
    for (int c = 0; c < 4; ++c) store(step, {rows[0][c], rows[1][c], rows[2][c], rows[3][c]}, il::kMaskXYZW, c);
    return;
  }
  const auto shape = il::MatrixControl::from(step.instruction.control);
  Vec4 result;
  for (int c = 0; c < 4; ++c)
    result[c] = opcode == Opcode::Det ? Determinant(rows) : DotProduct(fetch(step, 0), rows[c], shape.rowLength());
  // A shape of three rows gives (1 << 3) - 1 = 7, so only x, y and z count as produced; a
  // determinant fills all four.
  store(step, result, opcode == Opcode::Det ? il::kMaskXYZW : (1u << shape.rows()) - 1);
}

void SwShaderState::setDefaults(const Step& step) {
  for (Vec4& value : std::span(registers_).subspan(step.dest.range.first, step.dest.range.count)) {
    for (unsigned c = 0; c < 4; ++c) {
      // Code 0 leaves the component as it is, 1 sets it to 0.0 and anything higher to 1.0.
      if (const unsigned code = il::DefaultValueCode(step.instruction.control, c)) value[c] = code > 1;
    }
  }
}

}  // namespace vek::swrast
