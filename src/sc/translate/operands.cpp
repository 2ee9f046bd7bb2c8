/*
 * Turns the operands of IL instructions into IR values, emitting instructions where a modifier, an
 * index or a memory access needs them. A read locates the register, then applies its swizzle and
 * its modifiers; a write scales the result, stores it and then fills the channels that take a
 * constant. Both sides share the declared index ranges, the loop state that the caller keeps up to
 * date and the record of outputs held in arrays. That record has to be made after the declarations
 * and before the code is translated, and the arrays copied out at the end, or reads and writes of
 * one output would go to different places.
 */
#include "sc/translate/operands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/declarations.h"
#include "sc/translate/geometry.h"

namespace vek::sc {
namespace {

using il::RegisterType;
using From = il::RelativeIndex::From;

constexpr int kLastInterpolant = 15;
/// A relative access to inputs or outputs chooses among at most this many.
constexpr int kMaxCandidates = 64;

// A file of None means that this kind of program has no such register. A mapping that names one
// file uses it for both kinds.
struct FileMapping {
  RegisterType type;
  RegFile inPixelProgram;
  RegFile elsewhere = inPixelProgram;
};

// Several types may share a file, and then equal numbers name the same register: VOutput, PInput
// and a pixel program's Input all lie in Varying.
constexpr FileMapping kFiles[] = {
    {RegisterType::ConstBool, RegFile::BoolConst},
    {RegisterType::ConstFloat, RegFile::FloatConst},
    {RegisterType::ConstInt, RegFile::IntConst},
    {RegisterType::Addr, RegFile::ScalarAddress},
    {RegisterType::Temp, RegFile::Temp},
    {RegisterType::Vertex, RegFile::None, RegFile::VertexInput},
    {RegisterType::Index, RegFile::None, RegFile::SourceIndex},
    {RegisterType::ObjectIndex, RegFile::PixelIndex, RegFile::VertexIndex},
    {RegisterType::BarycentricCoord, RegFile::Barycentric},
    {RegisterType::PrimitiveIndex, RegFile::PrimitiveIndex},
    {RegisterType::QuadIndex, RegFile::QuadIndex},
    {RegisterType::VOutput, RegFile::Varying},
    {RegisterType::PInput, RegFile::Varying},
    {RegisterType::Sprite, RegFile::None, RegFile::PointSize},
    {RegisterType::Pos, RegFile::None, RegFile::Position},
    {RegisterType::Interp, RegFile::Interpolant},
    {RegisterType::Fog, RegFile::Fog},
    {RegisterType::TexCoord, RegFile::TexCoord},
    {RegisterType::PriColor, RegFile::PrimaryColor},
    {RegisterType::SecColor, RegFile::SecondaryColor},
    {RegisterType::SpriteCoord, RegFile::SpriteCoord, RegFile::None},
    {RegisterType::Face, RegFile::Face, RegFile::None},
    {RegisterType::WinCoord, RegFile::WindowCoord, RegFile::None},
    {RegisterType::PrimCoord, RegFile::PrimitiveCoord, RegFile::None},
    {RegisterType::PrimType, RegFile::PrimitiveType, RegFile::None},
    {RegisterType::PColor, RegFile::Color, RegFile::None},
    {RegisterType::Depth, RegFile::Depth, RegFile::None},
    {RegisterType::Stencil, RegFile::Stencil, RegFile::None},
    {RegisterType::IndexedTemp, RegFile::Scratch},
    {RegisterType::ConstBuffer, RegFile::ConstBuffer},
    {RegisterType::Input, RegFile::Varying, RegFile::VertexInput},
    {RegisterType::Output, RegFile::Color, RegFile::Varying},
    {RegisterType::ImmediateConstBuffer, RegFile::ImmediateBuffer},
    {RegisterType::OutputMask, RegFile::CoverageMask, RegFile::None},
    {RegisterType::Persistent, RegFile::Persistent},
    {RegisterType::Global, RegFile::Global},
    {RegisterType::PixelFog, RegFile::PixelFog, RegFile::None},
    {RegisterType::SharedTemp, RegFile::Shared},
    {RegisterType::ThreadId, RegFile::ThreadId},
    {RegisterType::AbsoluteThreadId, RegFile::AbsoluteThreadId},
    {RegisterType::ThreadGroupId, RegFile::ThreadGroupId},
};

Value Swizzled(const Lanes& lanes, const Value& value, const il::Swizzle& swizzle) {
  // A selector that is neither a component nor One gives zero.
  const auto part = [&](int c) {
    return IsComponent(swizzle[c]) ? value[static_cast<int>(swizzle[c])]
                                   : Value(swizzle[c] == il::Select::One ? 1.0f : 0.0f);
  };
  return lanes.gather({part(kX), part(kY), part(kZ), part(kW)});
}

Value WithIntegerModifiers(const Lanes& lanes, Value value, const il::Source& source) {
  // The lambda holds `value` by reference, so when both modifiers are set it negates the absolute
  // value: -5 becomes max(-5, 5) = 5 and then -5.
  const auto negation = [&] { return lanes.op(Op::SUBi, {Value::integer(0), value}); };
  if (source.absolute) value = lanes.op(Op::MAXi, {value, negation()});
  return source.negate ? lanes.merge(ChannelSet::fromBits(source.negate), negation(), value) : value;
}

Value WithFloatModifiers(const Lanes& lanes, Value value, const il::Source& source) {
  // The order of these steps is part of the result. With bias and doubling, 0.75 becomes 0.25 and
  // then 0.5; doubling first would give 1.
  if (source.invert) value = lanes.add(1.0f, -value);
  if (source.bias) value = lanes.add(value, -0.5f);
  if (source.doubled) value = lanes.add(value, value);
  if (source.sign) value = lanes.sign(value);
  // The enumerator's value is the channel of the divisor, and the channels below it are divided: 2
  // gives the mask (1 << 2) - 1 = 3, so x and y are divided by z.
  if (const int divisor = static_cast<int>(source.divide)) {
    const Lanes divided = lanes.on(ChannelSet::fromBits((1u << divisor) - 1));
    value = lanes.merge(divided.channels(), divided.mul(value, divided.reciprocal(value[divisor])), value);
  }
  if (source.absolute) value = value.absolute();
  // Negation is chosen for each channel and comes after the absolute value, so a channel with both
  // ends up at or below zero.
  value = lanes.merge(ChannelSet::fromBits(source.negate), -value, value);
  return source.clamp ? lanes.saturate(value) : value;
}

il::Register Following(il::Register reg, int rows) {
  // An operand with an element steps through the elements of its array or buffer; one without
  // steps through register numbers.
  if (reg.element) {
    *reg.element += rows;
  } else {
    reg.number += rows;
  }
  return reg;
}

}  // namespace

RegFile RegisterFileOf(FlowGraph& graph, RegisterType type) {
  for (const FileMapping& mapping : kFiles) {
    const RegFile file = graph.isPixel() ? mapping.inPixelProgram : mapping.elsewhere;
    if (mapping.type == type && file != RegFile::None) return file;
  }
  graph.context().raiseError(CompileError::UnmappedOperand);
}

void OperandTranslator::fail(CompileError error) const { queue_.graph().context().raiseError(error); }

Value OperandTranslator::direct(RegisterType type, int number) {
  FlowGraph& graph = queue_.graph();
  // Such a target keeps fog in a fixed interpolant, so the number in the operand is replaced.
  if (type == RegisterType::Fog && graph.target().traits().fogInLastInterpolant) number = kLastInterpolant;
  const RegFile file = RegisterFileOf(graph, type);
  if (!graph.target().hasRegisterFile(file)) fail(CompileError::UnsupportedFeature);
  // A scratch array of size zero has not been declared, so naming it is an error.
  if (number < 0 || (file == RegFile::Scratch && graph.tempArrays.size(number) == 0))
    fail(CompileError::UnmappedOperand);
  // This has to come before the check below, which admits only vertex and pixel programs to the
  // interface files.
  if (graph.kind() == ProgramKind::Geometry && file == RegFile::Varying) return GeometryOutput(number);
  const bool isInterface = file == RegFile::VertexInput || Describe(file).registerClass == RegisterClass::Input ||
                           Describe(file).registerClass == RegisterClass::Export;
  if (isInterface && !graph.isVertex() && !graph.isPixel()) fail(CompileError::UnmappedOperand);
  const bool undeclared = Describe(file).registerClass == RegisterClass::Input && !graph.registers.find(file, number);
  // A pixel input that no declaration named is declared on its first use, so that the register
  // exists before the value refers to it.
  if (undeclared && graph.isPixel()) DeclarePixelInput(graph, file, number, {});
  return {file, number};
}

Value OperandTranslator::literal(const il::Register& reg, il::DataType type) const {
  const KnownConstants::Bits* bits = constants_.find(reg);
  if (!bits) fail(CompileError::UnmappedOperand);
  LiteralVector values;
  for (int c = 0; c < kChannels; ++c) {
    // Moves carry integers and masks too, and those must not be treated as floats on the way.
    const bool isFloat =
        type == il::DataType::Float && ((*bits)[c] == 0 || std::isnormal(std::bit_cast<float>((*bits)[c])));
    // Zero and normal floats stay floats. The word 1 would be a denormal and 0xFFFFFFFF a NaN, so
    // both are kept as integers and their bits survive.
    values[c] = {isFloat ? LiteralType::Float : LiteralType::Int, (*bits)[c]};
  }
  return values;
}

Value OperandTranslator::floatIndex(const il::RelativeIndex& index) {
  if (index.from == From::LoopCounter) {
    // Only a counter that is kept in a register can be read as a value here.
    if (!loopCounter) fail(CompileError::BadRelativeAddress);
    return *loopCounter;
  }
  const RegisterType type = index.from == From::Address ? RegisterType::Addr : RegisterType::Temp;
  const Value value = Swizzled(x(), direct(type, index.number), {index.component});
  // Address registers already hold floats, whereas temporaries hold integer indices that need
  // converting.
  return index.from == From::Address ? value : x().op(Op::INT_TO_FLT, {value});
}

Value OperandTranslator::elementIndex(const il::Register& reg) {
  // Global memory is addressed in words.
  const uint32_t scale = reg.type == RegisterType::Global ? kChannels : 1;
  // For global memory the element is scaled to words, so element 3 starts at word 12. The relative
  // part below is scaled in the same way before the two are added.
  const Value offset = Value::integer(static_cast<int32_t>(scale * reg.element.value_or(0)));
  if (!reg.relative) return offset;
  // An index in a temporary is used as the integer it is. The other sources give a float, which is
  // converted back.
  const Value index = reg.relative->from == From::Temp
                          ? Swizzled(x(), direct(RegisterType::Temp, reg.relative->number), {reg.relative->component})
                          : x().op(Op::FLT_TO_INT, {floatIndex(*reg.relative)});
  return x().op(Op::ADDi, {scale == 1 ? index : x().op(Op::MULLO_INT, {index, Value::integer(kChannels)}), offset});
}

Value OperandTranslator::indexedConstant(const il::Register& reg) {
  const bool byLoop = reg.relative->from == From::LoopCounter;
  if (byLoop && !inLoop) fail(CompileError::BadRelativeAddress);
  // Or-ing keeps the mark that an earlier access has set.
  usedLoopIndex |= byLoop;

  const Value constant = queue_.newRegister(byLoop ? RegFile::ConstByLoop : RegFile::ConstByAddress);
  // The tag carries the constant part of the index, so the instruction below is given only the
  // part that varies.
  queue_.graph().registers.findOrCreate(constant.file, constant.number)->tag = reg.number;
  const Value index = byLoop ? Value(RegFile::LoopCounter, 0) : floatIndex(*reg.relative);
  queue_.add(byLoop ? Op::IR_LOOP_INDEX : Op::IR_PROJECTION, constant, ChannelSet::all(), {index});
  return constant;
}

template <class Visit>
void OperandTranslator::forEachCandidate(const il::Register& reg, Visit visit) {
  const RegisterRange range = indexableRanges[reg.type];
  if (reg.relative->from == From::Address) fail(CompileError::BadRelativeAddress);
  if (range.empty() || range.size() > kMaxCandidates) fail(CompileError::UnmappedOperand);
  // The index is computed once, ahead of the loop, and shared by all candidates.
  const Value index = floatIndex(*reg.relative);
  for (int number = range.low; number <= range.high; ++number) {
    // The sum is zero for the register that the access names: with base 2 and index 3, candidate 5
    // gets 3 + (2 - 5) = 0.
    visit(direct(reg.type, number), x().add(index, static_cast<float>(reg.number - number)));
  }
}

bool OperandTranslator::mayWriteByLoop(const il::Program& program, RegisterType type) const {
  FlowGraph& graph = queue_.graph();
  if (!graph.target().traits().writesOutputsByLoop) return false;
  const RegisterRange range = indexableRanges.at(type);
  const RegFile file = RegisterFileOf(graph, type);
  // Storing by loop names every register of the range, so a gap in the declarations rules it out.
  for (int number = range.low; number <= range.high; ++number) {
    if (!graph.registers.find(file, number)) return false;
  }
  // The counter of the innermost counted loop, where the program sets it: the write must stay inside the range for
  // every value that it takes, or it would write another output that the program does not name.
  std::vector<const KnownConstants::Bits*> counters;
  for (const il::Instruction& instruction : program.instructions) {
    if (instruction.isDeclaration()) continue;
    if (instruction.opcode == il::Opcode::EndLoop && !counters.empty()) counters.pop_back();
    if (instruction.opcode == il::Opcode::Loop || instruction.opcode == il::Opcode::WhileLoop) {
      const bool counted = instruction.opcode == il::Opcode::Loop && !(instruction.control & il::kLoopRepeats);
      // A loop without a counter of its own repeats the entry of the loop around it, which stays
      // in force inside. One entry for each open loop keeps the pops at EndLoop matched; null
      // stands for a counter whose values are not known.
      counters.push_back(counted            ? constants_.find(instruction.source[0].reg)
                         : counters.empty() ? nullptr
                                            : counters.back());
    }
    for (const il::Source& source : instruction.sources()) {
      // A single read of the type anywhere in the program is enough to rule it out.
      if (source.reg.type == type) return false;
    }
    const il::Register& reg = instruction.dest.reg;
    // Writes without a relative index pass, since their register is known.
    if (!instruction.info().hasDest || reg.type != type || !reg.relative) continue;
    if (reg.relative->from != From::LoopCounter || counters.empty() || !counters.back()) return false;
    const KnownConstants::Bits& control = *counters.back();
    // Count, start and step are widened to 64 bits so that the product cannot overflow.
    const auto count = static_cast<int64_t>(static_cast<int32_t>(control[kX]));
    const auto start = static_cast<int64_t>(static_cast<int32_t>(control[kY]));
    // The counter's last value comes after count - 1 steps: count 4, start 1 and step 2 give 1 + 2
    // * 3 = 7.
    const int64_t last =
        start + static_cast<int64_t>(static_cast<int32_t>(control[kZ])) * std::max<int64_t>(count - 1, 0);
    // A loop that runs no pass writes nothing, so its range does not matter. The minimum and
    // maximum cover negative steps, where the last value is the lowest.
    if (count > 0 &&
        (reg.number + std::min(start, last) < range.low || reg.number + std::max(start, last) > range.high))
      return false;
  }
  return true;
}

bool OperandTranslator::writesByLoop(const il::Register& reg) const {
  return reg.relative && reg.relative->from == From::LoopCounter && loopWritten_.contains(reg.type);
}

void OperandTranslator::keepIndexedOutputsInArrays(const il::Program& program) {
  FlowGraph& graph = queue_.graph();
  if (!graph.isVertex()) return;
  for (const il::Instruction& instruction : program.instructions) {
    const il::Register& reg = instruction.dest.reg;
    if (!instruction.info().hasDest || !reg.relative || outputArrays_.contains(reg.type)) continue;
    if (loopWritten_.contains(reg.type)) continue;
    if (Describe(RegisterFileOf(graph, reg.type)).registerClass != RegisterClass::Input) continue;
    const RegisterRange range = indexableRanges[reg.type];
    // Such a type gets no array. A relative write to it then reaches `forEachCandidate`, which
    // raises the error.
    if (range.empty() || range.size() > kMaxCandidates) continue;
    // The answer covers the whole program, so it is settled at the first relative write to a type;
    // the two sets make later ones skip the question.
    if (mayWriteByLoop(program, reg.type)) {
      loopWritten_.insert(reg.type);
      for (int number = range.low; number <= range.high; ++number)
        graph.registers.find(RegisterFileOf(graph, reg.type), number)->boundInstruction()->editIo().indexed = true;
      continue;
    }
    // The arrays are numbered in the order in which they are found, 64 for the first and 65 for
    // the second, so the size has to be read before the new entry goes in.
    const int array = kIlArrayCount + static_cast<int>(outputArrays_.size());
    graph.tempArrays.use(array, range.size());
    outputArrays_[reg.type] = array;
  }
}

void OperandTranslator::copyIndexedOutputs() {
  FlowGraph& graph = queue_.graph();
  const Lanes all(queue_, ChannelSet::all());
  for (const auto& [type, array] : outputArrays_) {
    const RegisterRange range = indexableRanges[type];
    for (int number = range.low; number <= range.high; ++number) {
      // The range may include numbers that the program never declared, and those have no output to
      // copy to.
      if (!graph.registers.find(RegisterFileOf(graph, type), number)) continue;
      const Value element = all.op(Op::LOAD, {Value(RegFile::Scratch, array), Value::integer(number - range.low)});
      // The assignment goes straight to the register, because `store` would send the value back
      // into the array.
      queue_.assign(direct(type, number), ChannelSet::all(), element);
    }
  }
}

std::optional<int> OperandTranslator::outputArrayOf(const il::Register& reg) const {
  const auto array = outputArrays_.find(reg.type);
  if (array == outputArrays_.end()) return std::nullopt;
  // An output outside the indexed range stays an ordinary register. A relative access is taken to
  // the array whatever its base number.
  if (!reg.relative && !indexableRanges.at(reg.type).contains(reg.number)) return std::nullopt;
  return array->second;
}

Value OperandTranslator::outputElement(const il::Register& reg) {
  il::Register element = reg;
  // Elements count from the low end of the range, so with a low end of 4, register 6 is element 2.
  // `elementIndex` then adds the relative part.
  element.element = reg.number - indexableRanges[reg.type].low;
  return elementIndex(element);
}

Value OperandTranslator::locate(const il::Register& reg, il::DataType type) {
  const Lanes all(queue_, ChannelSet::all());
  if (reg.secondNumber) return FetchGeometryInput(queue_, reg);
  // This comes before the direct access further down, since until the end of the program the
  // current value of such an output is in its array.
  if (const auto array = outputArrayOf(reg))
    return all.op(Op::LOAD, {Value(RegFile::Scratch, *array), outputElement(reg)});
  switch (reg.type) {
    case RegisterType::Literal: return literal(reg, type);
    case RegisterType::Index: return x().op(Op::INT_TO_FLT, {direct(reg.type, 0)[kX]});
    case RegisterType::ConstBuffer: return all.op(Op::CB_LOAD, {direct(reg.type, reg.number), elementIndex(reg)});
    case RegisterType::IndexedTemp:
    case RegisterType::Persistent:
    case RegisterType::Global: return all.op(Op::LOAD, {direct(reg.type, reg.number), elementIndex(reg)});
    default: break;
  }
  if (!reg.relative) return direct(reg.type, reg.number);
  if (reg.type == RegisterType::ConstFloat) return indexedConstant(reg);

  // An index that matches no candidate leaves this zero as the result.
  Value chosen = 0.0f;
  forEachCandidate(reg, [&](const Value& candidate, const Value& distance) {
    chosen = all.select(il::Relation::Equal, distance, candidate, chosen);
  });
  return chosen;
}

Value OperandTranslator::read(const il::Source& source, ChannelSet read, il::DataType type, int row) {
  // Division may need a divisor from a channel that the caller did not ask for, so all four are
  // computed then.
  const Lanes lanes(queue_, source.divide == il::Divide::None ? read : ChannelSet::all());
  const Value value = Swizzled(lanes, locate(Following(source.reg, row), type), source.swizzle);
  return type == il::DataType::Int ? WithIntegerModifiers(lanes, value, source)
                                   : WithFloatModifiers(lanes, value, source);
}

void OperandTranslator::store(const il::Register& reg, ChannelSet mask, const Value& value, bool clamp) {
  if (mask.empty()) return;
  FlowGraph& graph = queue_.graph();
  const RegFile file = RegisterFileOf(graph, reg.type);
  // A pixel program may not write its inputs.
  if (graph.isPixel() && Describe(file).registerClass == RegisterClass::Input) fail(CompileError::UnmappedOperand);
  clamp &= graph.target().acceptsClampOn(file);
  const bool outlivesProgram = file == RegFile::Persistent || file == RegFile::Global;
  const std::optional<int> outputArray = outputArrayOf(reg);
  const bool isMemory = outlivesProgram || file == RegFile::Scratch || outputArray;
  // A plain register takes the clamp on the assignment itself. The paths below have no such place
  // for it and saturate the value first.
  if (!isMemory && !reg.relative) return queue_.assign(direct(reg.type, reg.number), mask, value, clamp);

  const Lanes lanes(queue_, mask);
  const Value stored = clamp ? lanes.saturate(value) : value;
  if (writesByLoop(reg)) return storeByLoop(reg, mask, stored);
  if (isMemory) {
    // The value is gathered in a new register, written only in the masked channels, so that the
    // store has one register as its source.
    const Value data = queue_.newRegister();
    queue_.assign(data, mask, stored);
    const Value memory = outputArray ? Value(RegFile::Scratch, *outputArray) : direct(reg.type, reg.number);
    IRInst* store = queue_.add(Op::STORE, memory, mask, {data, outputArray ? outputElement(reg) : elementIndex(reg)});
    // Persistent and global memory can be read after the program ends, so those stores must
    // survive even if nothing in the program reads them. Scratch stores get no such mark.
    store->flags.set(InstFlag::Keep | InstFlag::Root, outlivesProgram);
    return;
  }
  forEachCandidate(reg, [&](const Value& candidate, const Value& distance) {
    // Each candidate is assigned either the new value or its own old one, so the registers that
    // the index does not name keep their contents.
    queue_.assign(candidate, mask, lanes.select(il::Relation::Equal, distance, stored, candidate));
  });
}

void OperandTranslator::storeByLoop(const il::Register& reg, ChannelSet mask, const Value& value) {
  if (!inLoop) fail(CompileError::BadRelativeAddress);
  usedLoopIndex = true;
  FlowGraph& graph = queue_.graph();
  const Value index = queue_.newRegister(RegFile::OutputByLoop);
  // The tag holds the number in the operand, to which the loop counter is added.
  graph.registers.findOrCreate(index.file, index.number)->tag = reg.number;
  queue_.add(Op::IR_LOOP_INDEX, index, ChannelSet::only(kX), {Value(RegFile::LoopCounter, 0)});
  const Value data = queue_.newRegister();
  queue_.assign(data, mask, value);
  const RegisterRange range = indexableRanges[reg.type];
  // One instruction for each register of the range tells the graph that any of them may change;
  // they all share the same index and data.
  for (int number = range.low; number <= range.high; ++number)
    queue_.add(Op::IR_PROJECTION, direct(reg.type, number), mask, {index, data});
}

void OperandTranslator::write(const il::Dest& dest, ChannelSet produced, const Value& result, int row) {
  const il::Register reg = Following(dest.reg, row);
  const ChannelSet computed = produced & ChannelSet::fromBits(dest.resultMask());
  const bool shifted = dest.shift != il::Shift::None && !computed.empty();
  // The shift is applied before saturation: a result of 0.6 with a factor of 2 becomes 1.2 and is
  // then clamped to 1.
  store(reg, computed, shifted ? Lanes(queue_, computed).mul(result, ShiftFactor(dest.shift)) : result, dest.saturate);

  const ChannelSet ones = ChannelSet::fromBits(dest.maskOf(il::WriteMode::One));
  const ChannelSet constants = ones | ChannelSet::fromBits(dest.maskOf(il::WriteMode::Zero));
  // Channels set to one or zero are written whether or not the instruction produces them, and
  // without shift or clamp.
  if (!constants.empty()) store(reg, constants, Lanes(queue_, constants).merge(ones, 1.0f, 0.0f), false);
}

}  // namespace vek::sc
