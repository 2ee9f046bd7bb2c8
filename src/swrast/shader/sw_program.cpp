/*
 * Turns an IL program into steps that can run without searching the IL again. `placeRegisters`
 * sizes each register file, lays the files end to end in one numbering, and makes a decoded step
 * of each instruction that has something to do. `linkJumps` then joins the steps of each block and
 * the calls to their functions. It has to come second, because a target is the index of a step,
 * and declarations that are dropped shift those indices.
 */
#include "swrast/shader/sw_program.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vek::swrast {
namespace {

using il::Opcode;
using il::RegisterType;

/// A matrix operand also reads the registers after its own.
constexpr uint32_t kMatrixRoom = 3;
/// What a file has at least when it is indexed at run time, since its size is then declared nowhere.
constexpr uint32_t kLeastIndexedCount = 256;
constexpr uint32_t kMostElements = 1 << 16;

/// Arrays of one type are told apart by their number, and their registers by the element.
std::pair<RegisterType, int32_t> ArrayOf(const il::Register& reg) { return {reg.type, reg.element ? reg.number : -1}; }
// The cap bounds the size of the file and keeps the cast from turning a huge element into a
// negative number.
int32_t NumberOf(const il::Register& reg) {
  return reg.element ? static_cast<int32_t>(std::min(*reg.element, kMostElements)) : reg.number;
}

// One bit for each of the first 32 registers. A relative index may reach any of them, so it marks
// them all; a direct number from 32 up marks none.
uint32_t MaskOf(const il::Register& reg) { return reg.relative ? ~0u : reg.number < 32 ? 1u << reg.number : 0; }

bool NeedsGradients(const il::Instruction& instruction) {
  if (instruction.opcode == Opcode::SampleLodBias) return !il::SampleControl::from(instruction.control).explicitLod;
  return instruction.opcode == Opcode::Sample || instruction.opcode == Opcode::Lod;
}

SwProgram::Kind KindOf(const il::Instruction& instruction) {
  using enum SwProgram::Kind;
  const il::Opcode opcode = instruction.opcode;
  switch (instruction.info().kind) {
    case il::OpcodeKind::Flow: return Flow;
    case il::OpcodeKind::Declaration: return Declaration;
    case il::OpcodeKind::Derivative: return Derivative;
    case il::OpcodeKind::Texture: return Texture;
    case il::OpcodeKind::Other: return opcode == Opcode::Kill ? Kill : Inert;
    // These work on several registers to an operand, so they cannot go through a
    // `ComputeFunction`, which sees one register for each source.
    default: return opcode == Opcode::Mmul || opcode == Opcode::Det || opcode == Opcode::Transpose ? Matrix : Compute;
  }
}

void Decode(SwProgram::Step& step, DotOrder order) {
  const il::Instruction& instruction = step.instruction;
  step.kind = KindOf(instruction);
  step.sourceCount = instruction.info().sourceCount;
  step.needsGradients = step.kind == SwProgram::Kind::Derivative ||
                        (step.kind == SwProgram::Kind::Texture && NeedsGradients(instruction));
  for (size_t i = 0; i < step.sourceCount; ++i) step.reads[i] = PlanSourceRead(instruction, instruction.source[i]);
  step.write = PlanDestWrite(instruction.dest);
  if (step.kind != SwProgram::Kind::Compute) return;
  step.compute = ResolveCompute(instruction, order);
  // Moves of doubles are left out and go through `compute` like other arithmetic.
  step.moves = (instruction.opcode == Opcode::Mov || instruction.opcode == Opcode::InvariantMov) &&
               !IsDoubleOperation(instruction.info());
  // The components are found ahead with a zero operand in place of the real one. `Cmov` is left
  // out, since what it produces depends on the operand's value at run time.
  if (instruction.opcode != Opcode::Cmov) step.produced = static_cast<uint8_t>(ProducedComponents(instruction, Vec4{}));
}

}  // namespace

SwProgram::SwProgram(const il::Program& program, uint32_t constantCount, DotOrder order)
    : SwProgram(program, constantCount, order, {}) {}

SwProgram::SwProgram(const il::Program& program, uint32_t constantCount, DotOrder order, std::vector<Step> room)
    : steps_(std::move(room)), order_(order) {
  // Clearing keeps the capacity, so the steps of a program made earlier lend their memory to this
  // one.
  steps_.clear();
  placeRegisters(program, constantCount);
  linkJumps();
}

// Builds a whole new program in the memory of the old steps, with the same dot order. A flow over
// this program still holds step numbers of the old one, so it has to restart.
void SwProgram::remake(const il::Program& program, uint32_t constantCount) {
  *this = SwProgram(program, constantCount, order_, std::move(steps_));
}

// Goes over the instructions twice, since no register has its final place until the size of each
// file is known.
void SwProgram::placeRegisters(const il::Program& program, uint32_t constantCount) {
  std::map<std::pair<RegisterType, int32_t>, Range> ranges;
  const auto need = [&ranges](const il::Register& reg) {
    uint32_t& count = ranges[ArrayOf(reg)].count;
    // Register 5 asks for 5 + 1 + 3 = 9 registers, and for 256 when it is indexed at run time. The
    // count only grows, so the largest need wins.
    count = std::max({count, static_cast<uint32_t>(std::max(NumberOf(reg), 0)) + 1 + kMatrixRoom,
                      reg.relative ? kLeastIndexedCount : 0});
  };
  // Makes room for the constants even if no instruction names them: a count of 10 gives at least
  // 14 registers.
  need(il::Constant(static_cast<int>(constantCount)));
  for (const il::Instruction& instruction : program.instructions) {
    const auto needWithIndex = [&](const il::Register& reg) {
      need(reg);
      if (reg.relative)
        need({reg.relative->from == il::RelativeIndex::From::Temp ? RegisterType::Temp : RegisterType::Addr,
              reg.relative->number});
    };
    // Counted even for an instruction that writes nothing, because the second pass looks up each
    // destination with `at`, which throws for a file not in the map.
    needWithIndex(instruction.dest.reg);
    for (const il::Source& source : instruction.sources()) needWithIndex(source.reg);
  }
  for (auto& [array, range] : ranges) {
    // Each file starts where the one before it ended.
    range.first = std::exchange(registerCount_, registerCount_ + range.count);
    // Arrays numbered above 0 are left out here and are reached through the ranges that their
    // operands carry.
    if (array.second <= 0) files_[ToUnderlying(array.first)] = range;
  }

  const auto operandOf = [&ranges](const il::Register& reg) { return Operand{ranges.at(ArrayOf(reg)), NumberOf(reg)}; };
  steps_.reserve(program.instructions.size());
  for (const il::Instruction& instruction : program.instructions) {
    const Operand dest = operandOf(instruction.dest.reg);
    const std::vector<il::Token>& words = instruction.words;
    const uint32_t defined = dest.range.first + std::max(dest.number, 0);
    if (instruction.opcode == Opcode::DefBool) definitions_.push_back({defined, {words[0]}});
    if (instruction.opcode == Opcode::Def || instruction.opcode == Opcode::DefLiteral) {
      definitions_.push_back({defined, {words[0], words[1], words[2], words[3]}});
    }
    // Definitions have to be gathered before this, as a declaration leaves here without a step.
    // `DclDefault` goes on and gets one.
    if (instruction.isDeclaration() && instruction.opcode != Opcode::DclDefault) continue;

    Step& step = steps_.emplace_back(Step{instruction, dest});
    if (instruction.writesDest()) written_[ToUnderlying(instruction.dest.reg.type)] |= MaskOf(instruction.dest.reg);
    for (size_t i = 0; i < instruction.sources().size(); ++i) {
      const il::Register& reg = instruction.source[i].reg;
      step.sources[i] = operandOf(reg);
      read_[ToUnderlying(reg.type)] |= MaskOf(reg);
    }
    Decode(step, order_);
  }
}

// Keeps the steps whose block is still open on a stack. The blocks have to be balanced, since a
// step that closes one takes its opener from the top unchecked.
void SwProgram::linkJumps() {
  std::vector<uint32_t> open;
  std::map<unsigned, uint32_t> functions;
  for (uint32_t at = 0; at < steps_.size(); ++at) {
    const Opcode opcode = steps_[at].instruction.opcode;
    const bool divides = opcode == Opcode::Else || opcode == Opcode::Case || opcode == Opcode::Default;
    if (divides || opcode == Opcode::EndIf || opcode == Opcode::EndLoop || opcode == Opcode::EndSwitch) {
      steps_[open.back()].target = at;
      // For a dividing step this holds only until the next one closes it. With `If` at 2, `Else`
      // at 5 and `EndIf` at 8, `Else` points to 2 at first and to 8 in the end, while `If` points
      // to 5.
      steps_[at].target = open.back();
      open.pop_back();
    }
    // Pushed after the pop above, because a dividing step closes one part and opens the next.
    if (divides || OpensIf(opcode) || OpensLoop(opcode) || opcode == Opcode::Switch) open.push_back(at);
    if (opcode == Opcode::Func) functions[steps_[at].instruction.label()] = at;
  }
  // Waits until all functions are known, since a call may stand before its function. A label
  // without a function makes `at` throw.
  for (Step& step : steps_) {
    if (IsCall(step.instruction.opcode)) step.target = functions.at(step.instruction.label());
  }
}

}  // namespace vek::swrast
