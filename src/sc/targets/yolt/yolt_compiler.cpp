/*
 * Describes the Yolt device classes to the passes that work for any target. The constructor starts
 * from fixed tables of traits and limits and adjusts them to the device class, so later answers
 * can rely on both. The overrides then judge single instructions, operands and constants; the
 * operand rules feed the check whether a reader can take a constant without a move. What belongs
 * to one program lives in the stage state, which must be reset before each program and which some
 * of the lookups also write to.
 */
#include "sc/targets/yolt/yolt_compiler.h"

#include <algorithm>
#include <numbers>

#include "sc/ir/flow_graph.h"
#include "sc/ir/literals.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/yolt/yolt_target_info.h"

namespace vek::sc {
namespace {

// Holds what the classes have in common; the constructor replaces the traits that depend on the
// class. The masks for depth, stencil and coverage name the same x, y and z channels that the
// stage record tests on exports.
constexpr TargetTraits kYoltTraits = {
    .strictFloat = true,
    .twoSourcePredicateSets = true,
    .replicatesScalarResults = false,
    .separateScalarUnit = true,
    .foldsLiteralSources = false,
    .rebindsSourcesOfFixedDefs = false,
    .rebindsSourcesOfPinnedDests = false,
    .fetchSourceSwizzles = true,
    .fetchResultSwizzles = true,
    .loadsThroughFetchUnit = true,
    .initialisesArrays = true,
    .allocatesExportsByClass = true,
    .fogMask = WriteMask("x"),
    .depthMask = WriteMask("x"),
    .coverageMask = WriteMask("z"),
    .stencilMask = WriteMask("y"),
    .packsByChannel = true,
    .canSpill = true,
    .pairsPhiCopies = true,
};

// The stage record subtracts firstVertexInputRegister from a register to get an input's slot. The
// size of the local share is left out because it depends on the class.
constexpr TargetLimits kYoltLimits = {
    .boolConstants = 32,
    .intConstants = 32,
    .floatConstants = 256,
    .resources = 160,
    .instructions = 2047,
    .loopDepth = 16,
    .unrolledLoops = 999999,
    .unrolledInstructions = 2048,
    .hoistedExports = 9,
    .minResultShift = -1,
    .maxResultShift = 2,
    .constantBanksPerClause = 2,
    .constantsPerBank = 32,
    .scratchElements = 1 << 12,
    .firstVertexInputRegister = 1,
};

constexpr int kLocalShareWords = 4096;

OptionSet YoltOptions() {
  using enum Option;
  // Starts from the common defaults and only adds to them. CheckDeviceFeatures turns on this
  // target's checks for doubles and global registers, and BlockLocalStoreWaits makes afterLowering
  // acknowledge stores in final blocks too.
  OptionSet options = OptionSet::targetDefaults();
  options.enable({GroupIndexedFetches,
                  ScalarChannels,
                  FoldFetchSwizzles,
                  ValidPixelMode,
                  EmulatedControlFlow,
                  MergePredicateRestores,
                  DirectConstantReads,
                  PartialFolding,
                  PairMultiplyAdds,
                  AllowSpilling,
                  FoldPops,
                  ClausePushAndPop,
                  MergeAluClauses,
                  TrailingAluClause,
                  ConstantsThroughTextureCache,
                  PositionExportLast,
                  WholeQuadGradients,
                  LowerGradientFetches,
                  ClearUnusedCoordinates,
                  ResourceWorkaround,
                  ForwardMemoryValues,
                  PresetVertexInputs,
                  MergeSpecialExports,
                  SpillInputs,
                  ArraysInRegisters,
                  PairRingExports,
                  GroupExports,
                  PackSpills,
                  MergeIndexedAccesses,
                  FuseSingleUseProducts,
                  ReassociateMultiplyAdds,
                  SimplifyKills,
                  SimplifyLogarithms,
                  NormalisedDots,
                  SingleChannelResources,
                  DeviceWorkaroundA,
                  CheckDeviceFeatures,
                  DeviceWorkaroundB,
                  DeviceWorkaroundC,
                  BlockLocalStoreWaits,
                  DeriveThreadIds,
                  NativeThreadIds});
  return options;
}

// Shared by the tests for clamps and result shifts, which the opcode's integer flags rule out.
bool TakesFloatModifiers(const IRInst& inst) { return !inst.desc().has(OpFlag::Integer | OpFlag::IntegerResult); }

}  // namespace

YoltCompiler::YoltCompiler(CompilerContext& context, DeviceClass deviceClass)
    : TargetCompiler(context, kYoltOpcodes), deviceClass_(deviceClass) {
  // The whole table has to be copied before single traits are set, or the copy would undo them.
  traits_ = kYoltTraits;
  traits_.needsBothAddressLoads = deviceClass == DeviceClass::Yolt6 || deviceClass == DeviceClass::Yolt9;
  // Holds for classes 7, 8 and 10; addressLoadOpcode picks its instruction by the first of the
  // two.
  traits_.indexesWithAddressLoad = traits_.spillsByChannel = hasDoubles();
  limits_ = kYoltLimits;
  limits_.localShareWords = isSecondGeneration() ? kLocalShareWords : 0;
  options_ = YoltOptions();
  // The target info keeps a reference to this compiler, so it must not be used once the compiler
  // is gone.
  targetInfo_ = context.hostMemory().make<YoltTargetInfo>(*this);
  companion_ = context.hostMemory().make<YoltClauseTracker>();
}

const YoltStageSettings& YoltCompiler::settings() const { return context().input().yolt; }

// The ring setting has no effect on programs other than vertex programs.
bool YoltCompiler::exportsToRing() const {
  return stage.kind == ProgramKind::Vertex && settings().vertexOutput == VertexOutputMode::Ring;
}

// Keeps the relation symmetric: buffers 2 and 5 set bit 5 in word 2 and bit 2 in word 5. Both
// numbers must be below 16, the length of the array.
void YoltCompiler::pairResources(int a, int b) {
  stage.pairedBuffers[a] |= 1u << b;
  stage.pairedBuffers[b] |= 1u << a;
}

void YoltCompiler::beginStage(ProgramKind kind) {
  // Drops the lists, counts and export pointers of the previous program. The kind is set again
  // before the base class starts its own part.
  stage = {};
  stage.kind = kind;
  stage.constantFlagQueue = settings().constantFlagQueue;
  TargetCompiler::beginStage(kind);
}

BankSizes YoltCompiler::registerBanks() const {
  // With 4 reserved registers 128 - 4 - 2 = 122 remain, and a register budget of 100 lowers that
  // to 100.
  const int general = std::min(kRegisters - reservedRegisterCount() - kClauseTemporaries, settings().registerBudget);
  return {general, 0, reservedRegisterCount(), kClauseTemporaries};
}

Op YoltCompiler::addressLoadOpcode() const { return traits_.indexesWithAddressLoad ? Op::MOVA_INT : Op::MOVA_GPR_INT; }

void YoltCompiler::rememberColorExport(IRInst& inst) {
  // A negative number turns into a huge one here, so the single comparison below catches both ends
  // of the range.
  const auto target = static_cast<size_t>(inst.io().number);
  if (target >= stage.colorExports.size()) context().raiseError(CompileError::UnmappedOperand);
  stage.colorExports[target] = &inst;
}

std::optional<SystemValueSlot> YoltCompiler::systemValueSlot(RegFile file, int number) {
  switch (file) {
    // The lookup also records the use, which the geometry record later reports; asking for the
    // slot is therefore not free of effects.
    case RegFile::PrimitiveIndex: stage.readsQuadIndex = true; return SystemValueSlot{0, Swizzle::replicate(kZ)};
    case RegFile::ThreadId: return SystemValueSlot{0, Swizzle::replicate(kX)};
    case RegFile::AbsoluteThreadId: return SystemValueSlot{0, Swizzle::replicate(kY)};
    case RegFile::ThreadGroupId: return SystemValueSlot{0, Swizzle::replicate(kW)};
    default: return TargetCompiler::systemValueSlot(file, number);
  }
}

/// The primitive's number lies between the second vertex and the third.
std::optional<SystemValueSlot> YoltCompiler::inputVertexSlot(int vertex) const {
  // Vertices 0 to 2 lie in x, y and w of slot 0, where z holds the primitive's number, and
  // vertices 3 to 5 in x, y and z of slot 1. Vertex 4 gives slot 1, channel y; -1 and 6 give
  // nothing.
  constexpr int kChannelOf[] = {kX, kY, kW, kX, kY, kZ};
  if (vertex < 0 || vertex >= std::ssize(kChannelOf)) return std::nullopt;
  return SystemValueSlot{vertex / 3, Swizzle::replicate(kChannelOf[vertex])};
}

bool YoltCompiler::hasRegisterFile(RegFile file) const {
  // Only the global file can be missing, and only while the feature check is on.
  return file != RegFile::Global || hasDoubles() || !context().isOptionEnabled(Option::CheckDeviceFeatures);
}

bool YoltCompiler::executesDoubles() const {
  return hasDoubles() || !context().isOptionEnabled(Option::CheckDeviceFeatures);
}

int YoltCompiler::allocateConstantSlot(RegFile file, LiteralType type, int fallback) {
  // Known values travel in the instruction stream.
  if (file == RegFile::Literal && type != LiteralType::State) return fallback;
  return TargetCompiler::allocateConstantSlot(file, type, fallback);
}

// Matches when all channels that are read hold the same literal; the others do not matter. With 2
// in x and z and 5 in y, a read of x and z succeeds and spreads 2 over the whole vector. The set
// must not be empty, as its first channel indexes the values, and a failed match leaves them
// unchanged.
bool YoltCompiler::matchInlineConstant(LiteralVector& values, ChannelSet read) const {
  const Literal first = values[read.first()];
  for (int c : read) {
    if (values[c] != first) return false;
  }
  values = Splat(first);
  return true;
}

float YoltCompiler::scaleTrigArgument(float operand) const {
  // The second generation counts angles in turns: 0.25 becomes about 1.5708, a quarter circle in
  // radians.
  return isSecondGeneration() ? operand * 2 * std::numbers::pi_v<float> : operand;
}

bool YoltCompiler::acceptsResultShift(int shift, const IRInst& inst) const {
  // The three-source form has no field for it.
  return inst.desc().has(OpFlag::TwoSourceForm) && TakesFloatModifiers(inst) &&
         TargetCompiler::acceptsResultShift(shift, inst);
}

// Unlike a result shift, a clamp does not depend on the two-source form.
bool YoltCompiler::acceptsClamp(const IRInst& inst) const { return TakesFloatModifiers(inst); }

bool YoltCompiler::acceptSourceSwizzle(const IRInst& inst, int i, Swizzle swizzle) const {
  if (!inst.is(Op::EXPORT_RING, Op::LOAD, Op::STORE)) return true;
  // The index needs only its x component in place. Source 1 may be swizzled freely in a load,
  // while a store or a ring export takes it in plain order.
  if (i == 2) return swizzle[kX] == kX;
  return i != 1 || inst.is(Op::LOAD) || swizzle.isIdentity();
}

bool YoltCompiler::canRebindSource(const IRInst& inst, int i, const IROperand& operand) const {
  // Comes before the general rule for memory operations, because an index may also be something
  // other than a register, such as the literal that mayReadConstantDirectly lets through.
  if ((inst.isLoadOp() || inst.isStoreOp()) && i == 2) return !operand.hasModifier();
  if (inst.isFetchOrMemoryOp() || inst.isExport()) return !operand.hasModifier() && RegFileIsVariable(operand.file());
  // These instructions take the operand as bits or as an integer, so one with a modifier is
  // refused. The two conversions and the integer comparisons are named apart from the opcode's own
  // flag.
  const bool readsBits = inst.desc().has(OpFlag::Integer) || inst.is(Op::INT_TO_FLT, Op::UINT_TO_FLT) ||
                         inst.compareKind == CompareKind::IntEqual || inst.compareKind == CompareKind::IntNotEqual;
  if (readsBits) return !operand.hasModifier();
  // With three sources an absolute value is refused, but a negation still passes.
  return !operand.abs || inst.numSources() < 3;
}

bool YoltCompiler::mayRemaskInstruction(const IRInst& inst) const { return inst.desc().group != OpGroup::Double; }

/// An element index is read as a literal. Arithmetic reads a constant as long as its whole group can still read all
/// its operands; an operand folded into another, a fetch or an export reads registers.
bool YoltCompiler::mayReadConstantDirectly(IRInst& reader, int i, const IRInst& move) const {
  // The checks run on the operand as it would look after the change, with the swizzle and
  // modifiers of the read taken through the move.
  const IROperand constant = ReadThroughMove(reader.source(i), move);
  if (IsFoldedOperand(reader) || !canRebindSource(reader, i, constant)) return false;
  if (reader.isLoadOp() || reader.isStoreOp()) {
    const int component = reader.source(i).swizzle[kX];
    // Only the index, source 2, can be a literal, and its component must be a real channel to look
    // up in the move.
    if (i != 2 || reader.is(Op::CB_LOAD) || component >= kChannels) return false;
    const std::optional<Literal> index = SourceLiteral(move, 1, component);
    return index && index->known();
  }
  if (!reader.isAluOp() || reader.isExport()) return false;
  // The constructor installs a YoltTargetInfo, which the cast depends on. It rebuilds the reader's
  // issue group with the constant in place and checks the reads of all its members.
  return static_cast<const YoltTargetInfo&>(targetInfo()).groupFitsWith(reader, i, constant);
}

}  // namespace vek::sc
