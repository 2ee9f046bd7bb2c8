#include "sc/targets/vorn/vertex/vorn_vertex_compiler.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "hw/chip/vorn/render_words.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/export_slots.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/peephole/reassociate.h"
#include "sc/opt/peephole/use_rewrites.h"
#include "sc/targets/vorn/vertex/vertex_target_info.h"

namespace vek::sc {
namespace {

constexpr TargetTraits kVornVertexTraits = {
    .hasAbsModifier = false,
    .hasLitInstruction = true,
    .allowsSelectMerge = false,
    .pinsFixedDestinations = false,
    .writesOutputsByLoop = true,
    .tracksExportSlots = true,
};

constexpr TargetLimits kVornVertexLimits = {
    .boolConstants = vorn::vertex::kBooleanConstants,
    .intConstants = vorn::vertex::kLoopConstants,
    .floatConstants = vorn::vertex::kFloatConstants,
    .instructions = VornVertexCompiler::kShortProgram,
    .loopDepth = 4,
};

OptionSet VornVertexOptions() {
  using enum Option;
  OptionSet options = OptionSet::targetDefaults();
  options.enable({KeepVertexInputs, PackOutputs, FuseSingleUseProducts, ReassociateMultiplyAdds, UnitDotProducts,
                  DetectClamps, PackScalarPairs});
  return options;
}

constexpr float kInlineConstants[] = {0.0f, 1.0f};

constexpr UseRewrite kUseRewrites[] = {
    {MergeMoveIntoPrevious, Option::SimplifyMoves},
    {SimplifyMoveThatUserReads, Option::SimplifyMoves},
    {PropagateCopyIntoUser, Option::SimplifyMoves},
    {MergePartialWriteIntoPrevious, Option::MergePartialWrites},
};

}  // namespace

VornVertexCompiler::VornVertexCompiler(CompilerContext& context, DeviceClass deviceClass)
    : TargetCompiler(context, kVornVertexOpcodes), deviceClass_(deviceClass) {
  traits_ = kVornVertexTraits;
  traits_.expandsTrigonometry = deviceClass == DeviceClass::Vorn1;
  limits_ = kVornVertexLimits;
  limits_.instructions = static_cast<int>(InstructionCeiling(deviceClass));
  options_ = VornVertexOptions();
  targetInfo_ = context.hostMemory().make<VornVertexTargetInfo>(*this);
  companion_ = context.hostMemory().make<VornVertexClauseTracker>();
}

uint32_t VornVertexCompiler::InstructionCeiling(DeviceClass deviceClass) {
  return deviceClass == DeviceClass::Vorn3 ? kLongProgram : kShortProgram;
}

void VornVertexCompiler::beginStage(ProgramKind kind) {
  stage = {};
  TargetCompiler::beginStage(kind);
}

BankSizes VornVertexCompiler::registerBanks() const { return {vorn::vertex::kTemporaries, 0, 0, 0}; }

/// Every channel that is read can be 0, 1 or -1: the selects give 0 and 1, and the negates the sign.
bool VornVertexCompiler::matchInlineConstant(LiteralVector& values, ChannelSet read) const {
  for (int c : read) {
    const float value = values[c].asFloat();
    if (values[c].type != LiteralType::Float || (value != 0 && value != 1 && value != -1)) return false;
  }
  for (int c : ~read) values[c] = Literal::ofFloat(0);
  return true;
}

bool VornVertexCompiler::isInlineConstantValue(float value) const { return value == 0 || value == 1; }

std::span<const float> VornVertexCompiler::seedInlineConstants() const { return kInlineConstants; }

IRInst* VornVertexCompiler::findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) {
  return graph.literals.findOrCreate(values, swizzle);
}

/// The source words have a negate for each channel but no absolute value, and an instruction reads one constant and
/// one input register.
bool VornVertexCompiler::canRebindSource(const IRInst& inst, int i, const IROperand& operand) const {
  return !operand.abs && KeepsToOneConstantAndInput(inst, i, operand.def());
}

/// The operations that the encoding writes in another form count as the machine's own.
bool VornVertexCompiler::acceptsOpcode(Op op) const {
  return TargetCompiler::acceptsOpcode(op) || op == Op::MOV_V || op == Op::MOV || op == Op::EXPORT_V ||
         op == Op::DOT3_V || op == Op::SETGT_V;
}

void VornVertexCompiler::visitInstruction(IRInst& inst) {
  if (!inst.graph().isOptionEnabled(Option::Reassociate)) return;
  ReassociateSharedOperands(inst);
  if (inst.isLive()) MergeDuplicateOperations(inst);
}

/// A dynamic if can only run as straight-line code.
void VornVertexCompiler::afterPeephole(FlowGraph& graph) {
  if (context().flowControlMode() != FlowControlMode::NeverFlatten) ConvertIfsToSelects(graph);
}

bool VornVertexCompiler::mayFlattenIf(const IfHeaderBlock& header) const { return IsFlattenableIf(header); }

bool VornVertexCompiler::rewriteInstruction(IRInst& user, int i) { return RunUseRewrites(kUseRewrites, user, i); }

/// Inputs take the input registers in the order in which the program declares them, unless the host has fixed their
/// places; either way the code reads them where they are.
void VornVertexCompiler::assignVertexInputs(FlowGraph& graph) {
  const bool keepNumbers = graph.isOptionEnabled(Option::KeepVertexInputs);
  int next = 0;
  for (IRInst* input : graph.entry()->instructions()) {
    if (!input->is(Category::LoadVertex)) continue;
    const int reg = keepNumbers ? input->io().number : next++;
    vorn::vertex::Declaration declared{.usage = MapInputUsageCode(InputUsage::Generic),
                                       .usageIndex = static_cast<uint8_t>(input->io().number),
                                       .value = static_cast<uint8_t>(reg),
                                       .swizzles = {0, 1, 2, 3}};
    declared.registers.fill(static_cast<uint8_t>(input->io().number));
    declared.setMaskAndValid(0xF, true);
    if (reg < 0 || reg >= kInputRegisters || !stage.record.inputs.add(declared))
      context().raiseError(CompileError::TooManyInputs);
    input->dest.file = RegFile::VertexInput;
    input->dest.number = reg;
    input->flags.set(InstFlag::Pinned | InstFlag::FixedRegister | InstFlag::NoCode);
  }
}

/// The position takes output 0 and the point size output 1; the colours, front and back, the next four when a
/// secondary colour is written, else as many as they need; then the texture sets by their numbers. That is the
/// order in which the rasteriser's output formats name them.
void VornVertexCompiler::assignOutputRegisters(FlowGraph& graph) {
  namespace outputs = vorn::reg::vertex_outputs;
  static_assert(outputs::ColorSlot(0, true) == 1 && outputs::ColorSlot(1, false) == 2);
  ExportSlots slots = CollectExportSlots(graph);
  // The colours have places of their own, and so have the outputs that a write through the loop counter reaches,
  // which lie in the order of their numbers.
  const auto mayShare = [](const IRInst& exported) { return ColorOrderKey(exported) < 0 && !exported.io().indexed; };
  if (graph.isOptionEnabled(Option::PackOutputs)) PackExportSlots(slots, mayShare);
  if (IRInst* position = graph.exports.position) position->dest.number = kPositionOutput;

  int next = kPositionOutput + 1;
  const auto take = [&](IRInst& exported, int reg) {
    if (reg >= static_cast<int>(kOutputRegisters)) context().raiseError(CompileError::UnmappedOperand);
    exported.dest.number = reg;
    next = std::max(next, reg + 1);
  };
  if (IRInst* pointSize = graph.exports.pointSize) take(*pointSize, outputs::kPointSizeRegister);
  const bool colorLayout = std::any_of(slots.slots.begin(), slots.slots.end(), [](const ExportSlot& slot) {
    return ColorOrderKey(*slot.exported) > 1 && ColorOrderKey(*slot.exported) < 4;
  });
  const int colorBase = next;
  if (colorLayout) next += 4;
  std::vector<IRInst*> colors, others;
  for (const ExportSlot& slot : slots.slots)
    (ColorOrderKey(*slot.exported) < 0 ? others : colors).push_back(slot.exported);
  std::stable_sort(colors.begin(), colors.end(),
                   [](IRInst* a, IRInst* b) { return ColorOrderKey(*a) < ColorOrderKey(*b); });
  // Texture coordinates and varyings are one list of texture sets, which the rasteriser reads by their numbers.
  std::stable_sort(others.begin(), others.end(), [](IRInst* a, IRInst* b) {
    return std::pair(MapRegFileToInputClass(a->dest.file), a->io().number) <
           std::pair(MapRegFileToInputClass(b->dest.file), b->io().number);
  });
  for (IRInst* color : colors) {
    const int key = ColorOrderKey(*color);
    take(*color, colorLayout && key < 4 ? colorBase + key : next);
  }
  for (IRInst* other : others) take(*other, next);
  for (const ExportSlot& slot : slots.slots) {
    if (slot.sharesRegisterWith) slot.exported->dest.number = slot.sharesRegisterWith->dest.number;
  }

  // One declaration for each channel that the pixel stage reads: its register, and the channel that holds it.
  for (const OutputChannelRecord& channel : slots.channels) {
    vorn::vertex::Declaration declared{.usage = MapInputUsageCode(channel.usage),
                                       .usageIndex = static_cast<uint8_t>(channel.usageIndex),
                                       .value = static_cast<uint8_t>(channel.holder->dest.number)};
    declared.setMaskAndValid(static_cast<uint8_t>(1 << channel.channel), true);
    declared.registers[channel.channel] = static_cast<uint8_t>(channel.holder->dest.number);
    declared.swizzles[channel.channel] = static_cast<uint8_t>(channel.outputChannel);
    if (!stage.record.declarations.add(declared)) context().raiseError(CompileError::UnmappedOperand);
  }
}

namespace {

/// Whether the projection's value is only ever in its output register: what it continues and what reads it are
/// writes of that register, as the unit cannot read an output. A write under a condition that became a select is not.
bool StaysInRegister(const IRInst& projection, const IRInst& first, int base) {
  const auto sameRegister = [&](const IRInst& inst) {
    return inst.has(InstFlag::Pinned) && inst.dest.file == projection.dest.file &&
           inst.dest.number == projection.dest.number;
  };
  if (!sameRegister(projection) || projection.dest.file != first.dest.file ||
      projection.dest.number - projection.io().number != base)
    return false;
  const IRInst* prev = projection.prevValue();
  if (prev && !sameRegister(*prev) && !prev->is(Category::Undefined)) return false;
  return std::all_of(projection.users().begin(), projection.users().end(),
                     [&](const IRInst* user) { return sameRegister(*user); });
}

}  // namespace

/// A write through the loop counter stands for each output that it may reach, as a projection that keeps the output's
/// earlier value or takes the new one; export allocation has given each its register. One move writes the register
/// that the counter picks, in every channel that any of them still writes, and the projections stay, without code, to
/// carry the registers' values to their joins.
void VornVertexCompiler::finishExportAllocation(FlowGraph& graph) {
  std::vector<std::vector<IRInst*>> writes;
  std::unordered_map<const IRInst*, size_t> byIndex;
  graph.forEachInstruction([&](IRInst* inst) {
    if (!inst->isProjectionOfOutput()) return;
    const auto [found, added] = byIndex.try_emplace(inst->sourceDef(1), writes.size());
    if (added) writes.emplace_back();
    writes[found->second].push_back(inst);
  });
  for (const std::vector<IRInst*>& group : writes) {
    IRInst& first = *group.front();
    const int base = first.dest.number - first.io().number;
    IROperand value = first.source(2);
    ChannelSet written;
    for (const IRInst* each : group) {
      const IROperand& read = each->source(2);
      if (!StaysInRegister(*each, first, base) || read.def() != value.def() || read.neg != value.neg ||
          read.abs != value.abs)
        context().raiseError(CompileError::UnsupportedOperation);
      for (int c : each->writtenChannels()) {
        if (written.has(c) && value.swizzle[c] != read.swizzle[c])
          context().raiseError(CompileError::UnsupportedOperation);
        value.swizzle.set(c, read.swizzle[c]);
        written.add(c);
      }
    }
    IRInst* move = graph.newValue(Op::MOV_V, {value}, WriteMask(written));
    move->setFixedDest(RegFile::OutputByLoop, base + first.sourceDef(1)->dest.tag);
    move->editIo() = first.io();
    first.block()->insertBefore(&first, move);
    for (IRInst* each : group) each->removeSource(2);
  }
}

}  // namespace vek::sc
