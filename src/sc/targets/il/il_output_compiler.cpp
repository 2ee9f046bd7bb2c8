#include "sc/targets/il/il_output_compiler.h"

#include "sc/compiler_context.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/literals.h"
#include "sc/opt/input_registers.h"
#include "sc/opt/peephole/reassociate.h"
#include "sc/opt/peephole/result_shifts.h"
#include "sc/opt/peephole/use_rewrites.h"
#include "sc/targets/il/il_record_writer.h"

namespace vek::sc {
namespace {

constexpr TargetLimits kIlOutputLimits = {
    .boolConstants = 256,
    .intConstants = 32,
    .floatConstants = 256,
    .instructions = IlOutputCompiler::kMaxInstructions,
    .loopDepth = 4,
    .minResultShift = -1,
    .maxResultShift = 2,
};

OptionSet IlOutputOptions() {
  using enum Option;
  OptionSet options = OptionSet::targetDefaults();
  options.enable({ScalarChannels, ScalarExports, PositionOnly, OmitPosition, OrderByRegisterNeed});
  return options;
}

/// Constants that value numbering numbers first, so that the program's own find them.
constexpr float kSeedConstants[] = {-1.0f, -0.5f, 0.5f, 0.0f, 1.0f, 2.0f, 4.0f};
/// A record's selects give 0.0 and 1.0 without a literal.
constexpr float kInlineConstants[] = {0.0f, 1.0f};

bool PushShift(IRInst& user, int) { return PushResultShiftIntoSources(user); }

constexpr UseRewrite kUseRewrites[] = {
    {MergeMoveIntoPrevious, Option::SimplifyMoves},
    {SimplifyMoveThatUserReads, Option::SimplifyMoves},
    {PropagateCopyIntoUser, Option::SimplifyMoves},
    {PushShift, Option::AlgebraicRewrites},
    {MergePartialWriteIntoPrevious, Option::MergePartialWrites},
};

bool IsFetchCategory(const IRInst& inst) {
  return inst.is(Category::Derivative, Category::GradientTexture, Category::Texture, Category::BufferFetch,
                 Category::Load, Category::MemoryRead, Category::ShareLoad, Category::ShareStore);
}

}  // namespace

IlOutputCompiler::IlOutputCompiler(CompilerContext& context) : TargetCompiler(context, kIlOutputOpcodes) {
  limits_ = kIlOutputLimits;
  options_ = IlOutputOptions();
  // The records keep LIT whole, one instruction that the processor runs as the GPUs do.
  traits_.hasLitInstruction = true;
  // The records say which products are IEEE's and which minima and maxima a NaN loses, so the processor runs the
  // strict forms that a program asks for.
  traits_.strictFloat = true;
  // An output is a register of the records like any other, which an operation may write.
  traits_.pinsFixedDestinations = false;
  traits_.readsOutputs = true;
  targetInfo_ = context.hostMemory().make<IlOutputTargetInfo>(context);
  companion_ = context.hostMemory().make<IlOutputClauseTracker>();
}

void IlOutputCompiler::beginStage(ProgramKind kind) {
  TargetCompiler::beginStage(kind);
  kind_ = kind;
  firstTable_.clear();
  secondTable_.clear();
}

namespace {

constexpr uint8_t kFogUsage = 4;

/// The kind of projection that a pixel input's defaults give it.
uint8_t ProjectionOf(const Swizzle& word) {
  using S = Swizzle;
  constexpr std::pair<Swizzle, uint8_t> kKinds[] = {{{S::kZero, S::kZero, S::kZero, S::kOne}, 1},
                                                    {{S::kOne, S::kOne, S::kOne, S::kZero}, 2},
                                                    {Swizzle::replicate(S::kOne), 3}};
  for (const auto& [pattern, kind] : kKinds) {
    bool same = true;
    for (int c = 0; c < kChannels; ++c) same &= word[c] == pattern[c];
    if (same) return kind;
  }
  return 0;
}

}  // namespace

IlInputDeclaration IlOutputDeclaration(const InterfaceDeclaration& declaration, bool pixel) {
  IlInputDeclaration record{.usage = declaration.usage,
                            .usageIndex = static_cast<uint8_t>(declaration.usageIndex),
                            .value = static_cast<uint8_t>(declaration.reg),
                            .channels = declaration.channels,
                            .inverted = !declaration.interpolation.any(Interpolation::Center)};
  record.registers.fill(static_cast<uint8_t>(declaration.reg));
  for (int c = 0; c < kChannels; ++c) record.swizzles[c] = declaration.channels.has(c) ? static_cast<uint8_t>(c) : 8;
  if (pixel) {
    record.projection = ProjectionOf(declaration.swizzle);
  } else if (record.usage == kFogUsage) {
    record.swizzles.fill(0);
  }
  return record;
}

void IlOutputCompiler::declareInput(const InterfaceDeclaration& declaration) {
  const bool pixel = kind_ == ProgramKind::Pixel;
  std::vector<IlInputDeclaration>& table = pixel ? firstTable_ : secondTable_;
  if (table.size() == (pixel ? kFirstTableSize : kSecondTableSize))
    return context().raiseError(CompileError::TooManyInputs);
  table.push_back(IlOutputDeclaration(declaration, pixel));
}

/// The records carry their float literals themselves; no constant register is taken for them.
int IlOutputCompiler::allocateConstantSlot(RegFile file, LiteralType type, int fallback) {
  if (file == RegFile::Literal) return fallback;
  return TargetCompiler::allocateConstantSlot(file, type, fallback);
}

/// The selects of a record give 0.0 and 1.0; every used channel must hold the same one.
bool IlOutputCompiler::matchInlineConstant(LiteralVector& values, ChannelSet read) const {
  if (read.empty()) return false;
  const Literal first = values[read.first()];
  for (int c : read) {
    if (values[c] != first) return false;
  }
  if (first != Literal::ofFloat(0) && first != Literal::ofFloat(1)) return false;
  values = Splat(first);
  return true;
}

std::span<const float> IlOutputCompiler::seedConstants() const { return kSeedConstants; }

std::span<const float> IlOutputCompiler::seedInlineConstants() const { return kInlineConstants; }

IRInst* IlOutputCompiler::findLiteral(FlowGraph& graph, const LiteralVector& values, Swizzle& swizzle) {
  return graph.literals.findOrCreate(values, swizzle);
}

/// An operation whose flags say that it has its own two-source form takes any shift; the others the usual range.
bool IlOutputCompiler::acceptsResultShift(int shift, const IRInst& inst) const {
  if (inst.desc().has(OpFlag::FloatSelect) && !inst.desc().has(OpFlag::TwoSourceForm)) return true;
  return TargetCompiler::acceptsResultShift(shift, inst);
}

bool IlOutputCompiler::acceptSourceSwizzle(const IRInst& inst, int i, Swizzle swizzle) const {
  if (inst.is(Op::EXPORT_RING, Op::STORE) && i == 1) return swizzle.isIdentity();
  if (inst.is(Op::LOAD, Op::STORE) && i == 2) return swizzle == Swizzle::replicate(kX);
  return true;
}

/// A record has a negate and an absolute value on every source; integer operations read the bits as they are.
bool IlOutputCompiler::canRebindSource(const IRInst& inst, int, const IROperand& operand) const {
  const bool readsBits = inst.desc().has(OpFlag::Integer) || inst.is(Op::INT_TO_FLT, Op::UINT_TO_FLT) ||
                         inst.compareKind == CompareKind::IntEqual || inst.compareKind == CompareKind::IntNotEqual;
  if (readsBits || inst.isExport() || IsFetchCategory(inst)) return !operand.hasModifier();
  return true;
}

bool IlOutputCompiler::mayRemaskInstruction(const IRInst& inst) const { return !inst.is(Op::LOAD); }

void IlOutputCompiler::visitInstruction(IRInst& inst) {
  if (!inst.graph().isOptionEnabled(Option::Reassociate)) return;
  ReassociateSharedOperands(inst);
  if (inst.isLive()) MergeDuplicateOperations(inst);
}

bool IlOutputCompiler::rewriteInstruction(IRInst& user, int i) { return RunUseRewrites(kUseRewrites, user, i); }

/// Inputs keep the numbers that the program gives them: the records read them there.
void IlOutputCompiler::assignVertexInputs(FlowGraph& graph) {
  for (IRInst* input : graph.entry()->instructions()) {
    if (!input->is(Category::LoadVertex)) continue;
    input->dest.file = RegFile::VertexInput;
    input->dest.number = input->io().number;
    input->flags.set(InstFlag::Pinned | InstFlag::FixedRegister | InstFlag::NoCode);
  }
}

void IlOutputCompiler::assignInputRegisters(FlowGraph& graph) { AssignPixelInputRegisters(graph); }

std::unique_ptr<ShaderAssembler> IlOutputCompiler::createAssembler(EmitContext& emit) {
  return std::make_unique<IlRecordWriter>(emit);
}

void IlOutputTargetInfo::finishProgram(FlowGraph& graph) {
  for (IRBlock* block : graph.blocks()) {
    for (IRInst* inst : block->instructions()) {
      if (!inst->is(Op::MOV_V, Op::EXPORT_V) || !inst->sourceDef(1)) continue;
      if (inst->sourceDef(1)->is(Category::Undefined)) inst->dest.mask = WriteMask::none();
    }
  }
}

void IlOutputTargetInfo::resetGroup() {
  slots_.fill(nullptr);
  TargetInfo::resetGroup();
}

bool IlOutputTargetInfo::canAddToGroup(IRInst& inst) { return unitUsage(inst) == UnitUsage::None || isGroupEmpty(); }

void IlOutputTargetInfo::addToGroup(IRInst& inst) {
  if (unitUsage(inst) == UnitUsage::None) return;
  slots_.fill(&inst);
  groupOpen_ = true;
}

bool IlOutputTargetInfo::isGroupFull() const {
  return std::all_of(slots_.begin(), slots_.end(), [](const IRInst* slot) { return slot != nullptr; });
}

bool IlOutputTargetInfo::isGroupEmpty() const {
  return std::all_of(slots_.begin(), slots_.end(), [](const IRInst* slot) { return slot == nullptr; });
}

/// What writes no record takes no slot.
UnitUsage IlOutputTargetInfo::unitUsage(const IRInst& inst) const {
  return inst.has(InstFlag::NoCode) ? UnitUsage::None : UnitUsage::WholeGroup;
}

bool IlOutputClauseTracker::isFetchLike(const IRInst& inst) const {
  return IsFetchCategory(inst) || inst.is(Op::CB_LOAD, Op::LOAD, Op::STORE);
}

}  // namespace vek::sc
