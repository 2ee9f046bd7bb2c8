#include "sc/targets/vorn/vertex/vorn_vertex_compiler.h"

#include <algorithm>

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
  // The colours have places of their own.
  const auto mayShare = [](const IRInst& exported) { return ColorOrderKey(exported) < 0; };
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

}  // namespace vek::sc
