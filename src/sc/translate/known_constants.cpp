/*
 * Collects the constant values known at compile time in one map keyed by register type and number,
 * answers lookups from it and hands the values to the flow graph. The request's values go in
 * before the program's definitions and an entry is never replaced, so the request wins where both
 * name a register. The hand-over looks registers up and creates none, so it has to run once the
 * graph holds the registers that the program reads.
 */
#include "sc/translate/known_constants.h"

#include "sc/ir/flow_graph.h"
#include "sc/translate/operands.h"

namespace vek::sc {

using il::RegisterType;

KnownConstants::KnownConstants(const CompilerContext& context, const il::Program& program) {
  const ShaderCompileInput& input = context.input();
  for (const auto& [type, constants] :
       {std::pair(RegisterType::ConstBool, input.boolConstants), std::pair(RegisterType::ConstInt, input.intConstants),
        std::pair(RegisterType::ConstFloat, input.floatConstants)}) {
    for (const HostConstant& constant : constants) values_.try_emplace({type, constant.index}, constant.bits);
  }

  const bool dropDefinitions = context.isOptionEnabled(Option::DropConstantDefinitions);
  for (const il::Instruction& instruction : program.instructions) {
    const il::Opcode opcode = instruction.opcode;
    if (opcode != il::Opcode::Def && opcode != il::Opcode::DefBool && opcode != il::Opcode::DefLiteral) continue;
    const il::Register& reg = instruction.dest.reg;
    // The request supplies only boolean, integer and float registers, so literals keep their
    // definitions even when the option drops the rest.
    if (dropDefinitions && reg.type != RegisterType::Literal) continue;
    Bits bits{};
    std::copy(instruction.words.begin(), instruction.words.end(), bits.begin());
    values_.try_emplace({reg.type, reg.number}, bits);
  }
}

const KnownConstants::Bits* KnownConstants::find(const il::Register& reg) const {
  const auto found = values_.find({reg.type, reg.number});
  return reg.relative || found == values_.end() ? nullptr : &found->second;
}

void KnownConstants::attachTo(FlowGraph& graph) const {
  for (const auto& [name, bits] : values_) {
    const auto [type, number] = name;
    if (type == RegisterType::Literal) continue;
    IRRegister* reg = graph.registers.find(RegisterFileOf(graph, type), number);
    if (!reg) continue;

    // A boolean has one word, which fills all four channels; the loop below does not run for it.
    LiteralVector values = Splat({LiteralType::Bool, bits[0]});
    for (int c = 0; c < kChannels && type != RegisterType::ConstBool; ++c) {
      values[c] = {type == RegisterType::ConstInt ? LiteralType::Int : LiteralType::Float, bits[c]};
    }
    graph.literals.declare(reg->firstDefinition(), values);
  }
}

}  // namespace vek::sc
