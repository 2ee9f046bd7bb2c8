/*
 * Walks an IL program once and collects the facts that later passes rely on. Each instruction's
 * operands first go through use, which tracks temporaries and free constants; the instruction then
 * goes to addDeclaration or addInstruction, which fill the masks kept per register type, the
 * resource units and the counts. IlPatcher takes its spare temporaries, constant slots and label
 * from these results, so a register missed here could be handed out twice.
 */
#include "shader/il_program_info.h"

#include <algorithm>

namespace vek::shader {
namespace {

using namespace il;

// A number outside 0 to 31 yields 0, which leaves a mask unchanged when ored in; register 5 yields
// 0x20.
uint32_t BitOf(const Register& reg) {
  return reg.number >= 0 && reg.number < IlProgramInfo::kRecordedRegisters ? 1u << reg.number : 0;
}

/// How many consecutive registers an operand stands for.
int RowsOf(const Instruction& instruction, bool isLastSource) {
  // The matrix is the last source of Mmul and fills one register per row.
  if (instruction.opcode == Opcode::Mmul && isLastSource) return MatrixControl::from(instruction.control).rows();
  return instruction.opcode == Opcode::Det || instruction.opcode == Opcode::Transpose ? 4 : 1;
}

}  // namespace

IlProgramInfo::IlProgramInfo(const Program& program) {
  freeFloatConstants.set();
  freeIntConstants.set();
  freeBoolConstants.set();
  for (const Instruction& instruction : program.instructions) {
    if (instruction.info().hasDest) use(instruction.dest.reg, RowsOf(instruction, false));
    // The last source is recognised by its address, because two sources may name the same
    // register.
    for (const Source& source : instruction.sources())
      use(source.reg, RowsOf(instruction, &source == &instruction.sources().back()));
    instruction.isDeclaration() ? addDeclaration(instruction) : addInstruction(instruction);
  }
}

unsigned IlProgramInfo::writtenComponents(const Register& output) const {
  return BitOf(output) ? files_[static_cast<size_t>(output.type)].components[output.number] : 0;
}

void IlProgramInfo::use(const Register& first, int count) {
  // A four-row operand that starts at temporary 3 raises the count to 7.
  if (first.type == RegisterType::Temp) temporaryCount = std::max(temporaryCount, first.number + count);
  // Which registers a relative operand reaches is not known here, so none leaves the free sets;
  // only a temporary that holds the index is counted.
  if (first.relative) {
    if (first.relative->from == RelativeIndex::From::Temp)
      temporaryCount = std::max(temporaryCount, first.relative->number + 1);
    return;
  }
  std::bitset<256>* free = first.type == RegisterType::ConstFloat  ? &freeFloatConstants
                           : first.type == RegisterType::ConstInt  ? &freeIntConstants
                           : first.type == RegisterType::ConstBool ? &freeBoolConstants
                                                                   : nullptr;
  // A negative number becomes a huge size_t and the loop does not run. Four rows from slot 254
  // clear 254 and 255 only.
  for (size_t n = first.number; free && n < std::min<size_t>(first.number + count, free->size()); ++n) free->reset(n);
}

void IlProgramInfo::addResource(unsigned id, Dimension dimension, bool unnormalized) {
  if (dimension == Dimension::Buffer) {
    if (id < kRecordedRegisters) bufferUnits |= 1u << id;
    return;
  }
  // Units past the limit are dropped before they could index textureTargets.
  if (id >= kProgramTextureUnits) return;
  textureUnits |= 1u << id;
  TextureTarget& target = textureTargets[id];
  switch (dimension) {
    case Dimension::D2: target = unnormalized ? TextureTarget::Rectangle : TextureTarget::Texture2D; break;
    case Dimension::Multisample: target = TextureTarget::Texture2D; break;
    case Dimension::D3:
    case Dimension::WindowPattern: target = TextureTarget::Texture3D; break;
    case Dimension::Cube: target = TextureTarget::CubeMap; break;
    // The unit still counts as used, but its target stays what it was.
    default: break;
  }
}

void IlProgramInfo::addDeclaration(const Instruction& declaration) {
  if (declaration.opcode == Opcode::DclResource) {
    const auto resource = ResourceControl::from(declaration.control);
    addResource(resource.id, resource.dimension, resource.coordinates == Coordinates::Unnormalized);
  } else if (declaration.opcode == Opcode::DclResourceFormat) {
    const auto resource = ResourceFormatControl::from(declaration.control);
    addResource(resource.id, resource.dimension, resource.unnormalized);
  } else if (declaration.opcode == Opcode::DclInput || declaration.opcode == Opcode::DclVertex) {
    fileOf(declaration.dest.reg).declared |= BitOf(declaration.dest.reg);
  }
}

void IlProgramInfo::addInstruction(const Instruction& instruction) {
  for (const Source& source : instruction.sources()) fileOf(source.reg).read |= BitOf(source.reg);
  if (instruction.writesDest()) {
    const Register& reg = instruction.dest.reg;
    hasRelativeDestination |= reg.relative && reg.type != RegisterType::IndexedTemp;
    fileOf(reg).written |= BitOf(reg);
    // The test also keeps the number within the bounds of components.
    if (BitOf(reg)) fileOf(reg).components[reg.number] |= instruction.dest.changedMask();
  }

  usesNoise |= instruction.opcode == Opcode::Noise;
  // One past the highest label, so the count is itself a free label: functions 0 and 3 give 4.
  if (instruction.opcode == Opcode::Func) labelCount = std::max(labelCount, instruction.label() + 1);
  kills += instruction.opcode == Opcode::Kill;
  // A Kill counts here as well as in kills. The order of the tests puts each instruction into at
  // most one of the three classes.
  if (instruction.info().kind == OpcodeKind::Texture || instruction.opcode == Opcode::Kill) {
    ++textureInstructions;
  } else if (instruction.info().kind == OpcodeKind::Flow) {
    ++flowInstructions;
  } else if (instruction.writesDest()) {
    ++aluInstructions;
  }
}

}  // namespace vek::shader
