#include "sc/targets/vorn/vertex/vertex_target_info.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/peephole/rebuilds.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/vertex/vorn_vertex_compiler.h"

namespace vek::sc {
namespace {

enum Bank : int { kTemporaries = 0, kInputs = 1, kConstants = 2, kSecondBank = 3 };

/// The vector forms of math operations that the math unit lacks.
constexpr std::pair<Op, Op> kVectorForms[] = {
    {Op::ADD, Op::ADD_V},     {Op::MAX, Op::MAX_V},    {Op::MIN, Op::MIN_V},     {Op::FRACT, Op::FRACT_V},
    {Op::FLOOR, Op::FLOOR_V}, {Op::MAD, Op::MULADD_V}, {Op::CNDE, Op::CNDE_V},   {Op::CNDGE, Op::CNDGE_V},
    {Op::CNDGT, Op::CNDGT_V}, {Op::SETE, Op::SETE_V},  {Op::SETGT, Op::SETGT_V}, {Op::SETGE, Op::SETGE_V},
    {Op::SETNE, Op::SETNE_V},
};

/// Where a math operation reads source i.
constexpr int kScalarReadPosition[] = {0, kW, kX, kZ};

const IRInst* LookThroughFolded(const IRInst* def) {
  while (def && def->is(Category::Mix) && def->lastSource() > 0) def = def->sourceDef(1);
  return def;
}

/// A new instruction of a lowering, in front of the one that it serves, and live in the channels that it writes.
IRInst* InsertBefore(IRInst& inst, IRInst* step) {
  step->liveChannels = step->writtenChannels();
  step->flags.set(InstFlag::FeedsPosition, inst.has(InstFlag::FeedsPosition));
  inst.block()->insertBefore(&inst, step);
  return step;
}

IROperand InPlace(FlowGraph& graph, IRInst* value, ChannelSet channels) {
  return graph.resultOf(value, Swizzle::inPlace(channels));
}

/// A math operation with no code of its own becomes the vector operation, which reads each channel in every written
/// channel.
void UseVectorForm(IRInst& inst, Op vector) {
  const ChannelSet written = inst.writtenChannels();
  for (int i = 1; i <= inst.numSources(); ++i) {
    const int component = inst.source(i).swizzle[kScalarReadPosition[std::min(i, 3)]];
    inst.source(i).swizzle = Swizzle::replicate(component).restricted(written);
  }
  inst.changeOpcode(vector);
}

/// floor(x) = x - fract(x), which is exact.
void LowerFloor(IRInst& inst) {
  FlowGraph& graph = inst.graph();
  const ChannelSet written = inst.writtenChannels();
  IRInst* fraction = InsertBefore(inst, graph.newValue(Op::FRACT_V, {inst.source(1)}, written));
  inst.rebuildAs(Op::ADD_V, {inst.source(1), InPlace(graph, fraction, written).negated()});
}

/// ceil(x) = x + fract(-x), which is exact.
void LowerCeiling(IRInst& inst) {
  FlowGraph& graph = inst.graph();
  const ChannelSet written = inst.writtenChannels();
  IRInst* fraction = InsertBefore(inst, graph.newValue(Op::FRACT_V, {inst.source(1).negated()}, written));
  inst.rebuildAs(Op::ADD_V, {inst.source(1), InPlace(graph, fraction, written)});
}

/// sqrt(x) = x * rsq(x), where the clamped root gives the largest float for 0, so that 0 gives 0.
void LowerSquareRoot(IRInst& inst) {
  FlowGraph& graph = inst.graph();
  const int channel = inst.writtenChannels().first();
  IRInst* root = InsertBefore(inst, graph.newValue(Op::RECIPSQRT_CLAMP, {inst.source(1)}, WriteMask::only(channel)));
  inst.rebuildAs(Op::MUL, {inst.source(1), graph.resultOf(root, Swizzle::replicate(channel))});
}

/// The compare that gives 1 where a select takes its second source.
Op TestOfSelect(Op select) {
  return select == Op::CNDE_V ? Op::SETE_V : select == Op::CNDGT_V ? Op::SETGT_V : Op::SETGE_V;
}

/// The steps that the lowerings of one block have made, for the later instructions of the block to read again: each
/// value has one definition, so a value's magnitude and the test of a select on it stay what they were. Sharing them
/// keeps the flattened arms of an if, whose selects all test one condition, from holding a copy of it each.
class SharedSteps {
 public:
  static unsigned Code(Swizzle swizzle) {
    unsigned code = 0;
    for (int c = 0; c < kChannels; ++c) code |= static_cast<unsigned>(swizzle[c]) << (4 * c);
    return code;
  }

  /// The value and the channels of it that are read.
  using MagnitudeKey = std::tuple<const IRInst*, unsigned>;
  /// The select, the value that it tests with its swizzle and modifiers, and the channels that it writes.
  using TestKey = std::tuple<Op, const IRInst*, unsigned, unsigned, unsigned>;
  struct Test {
    IRInst* test;
    IRInst* keep;
  };

  IRInst* magnitude(const MagnitudeKey& key) const { return Find(magnitudes_, key, static_cast<IRInst*>(nullptr)); }
  void addMagnitude(const MagnitudeKey& key, IRInst* step) { magnitudes_.emplace(key, step); }
  Test test(const TestKey& key) const { return Find(tests_, key, Test{}); }
  void addTest(const TestKey& key, Test steps) { tests_.emplace(key, steps); }

  /// A step that serves a reader which feeds the position is computed as that reader's own would be.
  static IRInst* Reuse(IRInst* step, const IRInst& reader) {
    if (reader.has(InstFlag::FeedsPosition)) step->flags.set(InstFlag::FeedsPosition);
    return step;
  }

 private:
  template <class Map, class Value>
  static Value Find(const Map& map, const typename Map::key_type& key, Value otherwise) {
    const auto found = map.find(key);
    return found == map.end() ? otherwise : found->second;
  }

  std::map<MagnitudeKey, IRInst*> magnitudes_;
  std::map<TestKey, Test> tests_;
};

/// a ? b : c as (1 - t) * c + t * b, with t = 1 where the select takes b; the multiply-add may read three
/// temporaries, the select may not.
/// What a select tests, and in which channels: a test of one component holds in every channel alike, so the selects
/// of other channels can read it too.
struct SelectTest {
  IROperand tested;
  ChannelSet channels;
  SharedSteps::TestKey key;
};

SelectTest TestOf(const IRInst& select) {
  const IROperand& a = select.source(1);
  SelectTest test{a, select.writtenChannels(), {}};
  if (const int component = a.swizzle.restricted(test.channels).replicatedComponent(); component >= 0) {
    test.tested.swizzle = Swizzle::replicate(component);
    test.channels = ChannelSet::all();
  }
  test.key = {select.op(), a.def(), SharedSteps::Code(test.tested.swizzle.restricted(test.channels)),
              unsigned{a.neg} | unsigned{a.abs} << 1, test.channels.bits()};
  return test;
}

void LowerSelect(IRInst& inst, SharedSteps& shared) {
  FlowGraph& graph = inst.graph();
  const ChannelSet written = inst.writtenChannels();
  const IROperand b = inst.source(2), c = inst.source(3);
  const auto [tested, testChannels, key] = TestOf(inst);
  SharedSteps::Test steps = shared.test(key);
  if (steps.test) {
    SharedSteps::Reuse(steps.test, inst);
    SharedSteps::Reuse(steps.keep, inst);
  } else {
    steps.test = InsertBefore(
        inst, graph.newValue(TestOfSelect(inst.op()), {tested, graph.literals.operandFor(0.0f)}, testChannels));
    steps.keep = InsertBefore(
        inst,
        graph.newValue(Op::ADD_V, {InPlace(graph, steps.test, testChannels).negated(), graph.literals.operandFor(1.0f)},
                       testChannels));
    shared.addTest(key, steps);
  }
  IRInst* taken = InsertBefore(inst, graph.newValue(Op::MUL_V, {InPlace(graph, steps.test, written), b}, written));
  inst.rebuildAs(Op::MULADD_V, {InPlace(graph, steps.keep, written), c, InPlace(graph, taken, written)});
}

/// Whether source k of a select can stay where it is and be overwritten: a result of the block that only the select
/// reads, once, in place and in exactly the channels that it writes.
bool MayOverwriteInPlace(const IRInst& select, int k) {
  const IROperand& value = select.source(k);
  const IRInst* def = value.def();
  const ChannelSet written = select.writtenChannels();
  if (!def || value.hasModifier() || value.swizzle.restricted(written) != Swizzle::inPlace(written)) return false;
  if (def->block() != select.block() || def->dest.file != RegFile::Temp || !def->hasUnpinnedRegDest() ||
      def->has(InstFlag::FixedRegister) || !HasCode(*def) || def->isPhi() || IsFoldedOperand(*def) || !def->isAluOp() ||
      def->useCount() != 1 || def->writtenChannels() != written)
    return false;
  for (int i = 1; i <= select.lastSource(); ++i) {
    if (i != k && select.sourceDef(i) == def) return false;
  }
  return true;
}

/// A select as a conditional move of one value over the other, which stays in its register where the test fails:
/// one instruction, where the multiply-add form takes four, or two once its test is made, and exact where a value is
/// infinite, which the multiply-add is not. Only where that value may be overwritten, for a copy of it would need a
/// register of its own; and not where a phi takes the result, which would want to share the move's register: the
/// move holds that register from where its value is computed, while its test and its other value may still live in
/// the phi's, where the multiply-add writes its register only once it has read them. Nor where an earlier select has
/// made the test: the move would keep what it tests alive beside the test, which the multiply-add reads instead.
bool SelectAsConditionalMove(IRInst& inst, const SharedSteps& shared) {
  if (inst.dest.file != RegFile::Temp || !inst.hasUnpinnedRegDest() || inst.has(InstFlag::FixedRegister) ||
      inst.hasPrevValue() || inst.hasResultModifier() || shared.test(TestOf(inst).key).test)
    return false;
  for (const IRInst* user : inst.users()) {
    if (user->isPhi()) return false;
  }
  const int kept = MayOverwriteInPlace(inst, 3) ? 3 : MayOverwriteInPlace(inst, 2) ? 2 : 0;
  return kept != 0 && CndToCmov(inst, kept);
}

/// |x| = max(x, -x), for the operations that do not take the absolute value anyway.
void LowerAbsolute(IRInst& inst, int i, SharedSteps& shared) {
  IROperand operand = inst.source(i);
  if (inst.desc().has(OpFlag::AbsoluteInput)) {
    operand.abs = false;
    inst.setSource(i, operand);
    return;
  }
  FlowGraph& graph = inst.graph();
  const ChannelSet read = inst.sourceComponentsRead(i);
  IROperand plain = operand;
  plain.abs = plain.neg = false;
  plain.swizzle = Swizzle::inPlace(read);
  const SharedSteps::MagnitudeKey key{plain.def(), read.bits()};
  IRInst* magnitude = shared.magnitude(key);
  if (magnitude) {
    SharedSteps::Reuse(magnitude, inst);
  } else {
    magnitude = InsertBefore(inst, graph.newValue(Op::MAX_V, {plain, plain.negated()}, read));
    shared.addMagnitude(key, magnitude);
  }
  IROperand replaced = graph.resultOf(magnitude, operand.swizzle);
  replaced.neg = operand.neg;
  inst.setSource(i, replaced);
}

/// The inputs and constants that source i reads, also through the channels that a partial write leaves to them.
std::vector<const IRInst*> BankedReadsOf(const IRInst& inst, int i) {
  std::vector<const IRInst*> reads;
  IRInst* def = inst.sourceDef(i);
  if (!def) return reads;
  for (int component : inst.source(i).swizzle.components()) {
    const IRInst* producer = LookThroughFolded(ProducerOf(def, component));
    const int bank = VornVertexTargetInfo::PortOfDefinition(producer).bank;
    if ((bank == kConstants || bank == kInputs) && std::find(reads.begin(), reads.end(), producer) == reads.end())
      reads.push_back(producer);
  }
  return reads;
}

/// An instruction reads one constant register and one input register at most: the others go through moves.
void CopyExtraRegisterReads(IRInst& inst) {
  const IRInst* constant = nullptr;
  const IRInst* input = nullptr;
  for (int i = 1; i <= inst.numSources(); ++i) {
    bool copy = false;
    const std::vector<const IRInst*> reads = BankedReadsOf(inst, i);
    for (const IRInst* read : reads) {
      const IRInst** first = VornVertexTargetInfo::PortOfDefinition(read).bank == kConstants ? &constant : &input;
      if (!*first && reads.size() == 1) *first = read;
      copy |= *first != read;
    }
    if (copy) InsertSourceCopy(inst, i);
  }
}

/// A literal of one value that every reader reads at component x, and that a register can share with others.
bool IsSharableScalarLiteral(const IRInst& literal) {
  if (!literal.isLiteralConst() || literal.dest.file != RegFile::Literal || literal.hasNoUses()) return false;
  if (literal.literal()[kX].type != LiteralType::Float) return false;
  for (int c = kY; c < kChannels; ++c) {
    if (literal.literal()[c].known()) return false;
  }
  for (const IRInst* user : literal.users()) {
    if (!TakesInstructionWord(*user)) return false;
    for (int i = 1; i <= user->lastSource(); ++i) {
      if (user->sourceDef(i) != &literal) continue;
      if (i > user->numSources() || user->source(i).swizzle.components() != ChannelSet::only(kX)) return false;
    }
  }
  return true;
}

/// Every literal of the compiler's own takes a constant register: up to four values of one channel each share one.
void ShareScalarLiterals(const FlowGraph& graph) {
  std::vector<IRInst*> scalars;
  for (IRInst* inst : graph.entry()->instructions()) {
    if (IsSharableScalarLiteral(*inst)) scalars.push_back(inst);
  }
  for (size_t first = 0; first + 1 < scalars.size(); first += kChannels) {
    IRInst& holder = *scalars[first];
    for (size_t k = 1; k < kChannels && first + k < scalars.size(); ++k) {
      IRInst& moved = *scalars[first + k];
      const int channel = static_cast<int>(k);
      holder.editLiteral()[channel] = moved.literal()[kX];
      const std::vector<IRInst*> users(moved.users().begin(), moved.users().end());
      for (IRInst* user : users) {
        for (int i = 1; i <= user->numSources(); ++i) {
          if (user->sourceDef(i) != &moved) continue;
          const IROperand& old = user->source(i);
          IROperand operand(&holder, old.swizzle);
          operand.neg = old.neg;
          operand.abs = old.abs;
          for (int c = 0; c < kChannels; ++c) {
            if (operand.swizzle[c] == kX) operand.swizzle.set(c, channel);
          }
          user->setSource(i, operand);
        }
      }
      moved.remove();
    }
  }
}

/// The register field of a read through the address register holds no negative base: the index takes it on.
void MoveNegativeBaseIntoIndex(IRInst& projection) {
  if (projection.dest.file != RegFile::ConstByAddress || projection.dest.tag >= 0) return;
  FlowGraph& graph = projection.graph();
  IROperand index = projection.source(1);
  index.swizzle = Swizzle::replicate(index.swizzle[kX]).restricted(ChannelSet::only(kX));
  IRInst* moved = InsertBefore(
      projection, graph.newValue(Op::ADD_V, {index, graph.literals.operandFor(static_cast<float>(projection.dest.tag))},
                                 WriteMask::only(kX)));
  projection.setSource(1, graph.resultOf(moved, Swizzle::replicate(kX)));
  projection.dest.tag = 0;
}

/// Whether an instruction can read all its sources at once. Moves make it so for constants and inputs, not for three
/// temporaries.
bool FitsPorts(const IRInst& inst) {
  if (inst.numSources() < 3) return true;
  const std::array ports = {VornVertexTargetInfo::PortOf(inst, 1), VornVertexTargetInfo::PortOf(inst, 2),
                            VornVertexTargetInfo::PortOf(inst, 3)};
  return VornVertexTargetInfo::PortsCompatible(ports, inst.is(Op::MULADD_V));
}

void Legalize(IRInst& inst, SharedSteps& shared) {
  for (const auto& [scalar, vector] : kVectorForms) {
    if (inst.is(scalar)) UseVectorForm(inst, vector);
  }
  for (int i = 1; i <= inst.numSources(); ++i) {
    if (inst.source(i).abs) LowerAbsolute(inst, i, shared);
  }
  if (inst.is(Op::FLOOR_V)) LowerFloor(inst);
  if (inst.is(Op::CEIL)) LowerCeiling(inst);
  if (inst.is(Op::SQRT)) LowerSquareRoot(inst);
  // Later copies may turn any operand of a select into a temporary; the multiply-add reads three of them, the
  // conditional move two.
  if (inst.is(Op::CNDE_V, Op::CNDGT_V, Op::CNDGE_V) && !SelectAsConditionalMove(inst, shared))
    LowerSelect(inst, shared);
}

}  // namespace

bool KeepsToOneConstantAndInput(const IRInst& inst, int i, const IRInst* def) {
  const VornVertexTargetInfo::Port read = VornVertexTargetInfo::PortOfDefinition(def);
  if (read.bank != kConstants && read.bank != kInputs) return true;
  for (int j = 1; j <= inst.numSources(); ++j) {
    if (j == i) continue;
    const VornVertexTargetInfo::Port other = VornVertexTargetInfo::PortOf(inst, j);
    if (other.bank == read.bank && other.address != read.address) return false;
  }
  return true;
}

bool RunsOnMathUnit(const IRInst& inst) { return inst.desc().has(OpFlag::Scalar) && !inst.is(Op::MOV); }

bool TakesInstructionWord(const IRInst& inst) {
  if (!HasCode(inst) || inst.isPhi() || inst.isMarker() || inst.isBranch()) return false;
  return inst.isExport() || (inst.isAluOp() && inst.desc().group != OpGroup::Flow);
}

VornVertexTargetInfo::VornVertexTargetInfo(VornVertexCompiler& compiler)
    : TargetInfo(compiler.context()), compiler_(compiler) {}

void VornVertexTargetInfo::finishProgram(FlowGraph& graph) {
  for (IRBlock* block : graph.blocks()) {
    std::vector<IRInst*> code;
    std::vector<IRInst*> projections;
    for (IRInst* inst : block->instructions()) {
      if (TakesInstructionWord(*inst)) code.push_back(inst);
      if (inst->is(Category::Projection)) projections.push_back(inst);
    }
    for (IRInst* projection : projections) MoveNegativeBaseIntoIndex(*projection);
    SharedSteps shared;
    for (IRInst* inst : code) Legalize(*inst, shared);
  }
  ShareScalarLiterals(graph);
  for (IRBlock* block : graph.blocks()) {
    std::vector<IRInst*> code;
    for (IRInst* inst : block->instructions()) {
      if (TakesInstructionWord(*inst)) code.push_back(inst);
    }
    for (IRInst* inst : code) {
      CopyExtraRegisterReads(*inst);
      if (!FitsPorts(*inst)) graph.context().raiseError(CompileError::UnsupportedOperation);
    }
  }
}

VornVertexTargetInfo::Port VornVertexTargetInfo::PortOf(const IRInst& inst, int i) {
  return PortOfDefinition(inst.sourceDef(i));
}

VornVertexTargetInfo::Port VornVertexTargetInfo::PortOfDefinition(const IRInst* source) {
  const IRInst* def = LookThroughFolded(source);
  if (!def) return {};
  const int number = def->dest.number;
  // Until registers are allocated, every value counts as a register of its own.
  const int temporary = def->has(InstFlag::FixedRegister) ? number : 128 + def->id();
  switch (def->dest.file) {
    case RegFile::Temp: return {kTemporaries, temporary};
    case RegFile::SecondTemp: return {kSecondBank, temporary};
    case RegFile::VertexInput: return {kInputs, number};
    case RegFile::FloatConst:
    case RegFile::Literal: return {kConstants, def->is(Category::LoadConst) ? def->id() + 4096 : number};
    case RegFile::ConstByLoop: return {kConstants, def->dest.tag + 1280};
    case RegFile::ConstByAddress: return {kConstants, def->dest.tag + 2048};
    default: return {};
  }
}

bool VornVertexTargetInfo::PortsCompatible(const std::array<Port, 3>& p, bool relaxed) {
  if (p[0].bank == p[1].bank) {
    if (p[0].bank != kTemporaries && p[0].bank != kNoPort && p[0].address != p[1].address) return false;
    if (p[2].bank != p[0].bank || p[0].bank == kNoPort) return true;
    if (p[0].bank != kTemporaries) return p[0].address == p[1].address && p[1].address == p[2].address;
    return relaxed || p[0].address == p[1].address || p[0].address == p[2].address || p[1].address == p[2].address;
  }
  if (p[0].bank == p[2].bank) return p[0].address == p[2].address || p[0].bank == kTemporaries;
  if (p[1].bank == p[2].bank) return p[1].address == p[2].address || p[1].bank == kTemporaries;
  return true;
}

void VornVertexTargetInfo::resetGroup() {
  TargetInfo::resetGroup();
  vectorSlot_ = scalarSlot_ = Op::NONE;
  ports_ = {};
}

UnitUsage VornVertexTargetInfo::unitUsage(const IRInst& inst) const {
  if (!TakesInstructionWord(inst) || inst.has(InstFlag::NoSlot)) return UnitUsage::None;
  if (!RunsOnMathUnit(inst))
    return inst.numSources() >= 3 || inst.is(Op::LIT_V) ? UnitUsage::WholeGroup : UnitUsage::First;
  if (inst.writtenChannels().count() > 1 || inst.is(Op::POW)) return UnitUsage::WholeGroup;
  if (inst.is(Op::SIN, Op::COS) && compiler_.deviceClass() != DeviceClass::Vorn3) return UnitUsage::WholeGroup;
  for (int i = 1; i <= inst.numSources(); ++i) {
    if (inst.sourceIndexing(i) != Indexing::None) return UnitUsage::WholeGroup;
  }
  if (inst.numSources() < 2) return UnitUsage::Second;
  return inst.sourceDef(1) == inst.sourceDef(2) ? UnitUsage::Second : UnitUsage::WholeGroup;
}

bool VornVertexTargetInfo::fitsPorts(const IRInst& inst, std::initializer_list<std::pair<int, int>> placement) const {
  std::array<Port, 3> ports = ports_;
  for (const auto& [source, port] : placement) {
    if (source <= inst.numSources()) ports[port] = PortOf(inst, source);
  }
  return PortsCompatible(ports, inst.is(Op::MULADD_V));
}

/// Only a math operation whose result goes to the second bank can share an instruction with a vector operation.
bool VornVertexTargetInfo::canAddToGroup(IRInst& inst) {
  const bool toSecondBank = inst.dest.file == RegFile::SecondTemp;
  switch (unitUsage(inst)) {
    case UnitUsage::None: return true;
    case UnitUsage::WholeGroup:
      return vectorSlot_ == Op::NONE && scalarSlot_ == Op::NONE && fitsPorts(inst, {{1, 0}, {2, 1}, {3, 2}});
    case UnitUsage::Second:
      if (scalarSlot_ != Op::NONE || (vectorSlot_ != Op::NONE && !toSecondBank)) return false;
      return fitsPorts(inst, {{1, 2}});
    case UnitUsage::First:
      if (vectorSlot_ != Op::NONE || (scalarSlot_ != Op::NONE && toSecondBank)) return false;
      return fitsPorts(inst, {{1, 0}, {2, 1}});
  }
  return false;
}

void VornVertexTargetInfo::addToGroup(IRInst& inst) {
  groupOpen_ = true;
  const bool toSecondBank = inst.dest.file == RegFile::SecondTemp;
  const auto place = [&](std::initializer_list<std::pair<int, int>> placement) {
    for (const auto& [source, port] : placement) {
      if (source <= inst.numSources()) ports_[port] = PortOf(inst, source);
    }
  };
  switch (unitUsage(inst)) {
    case UnitUsage::None: return;
    case UnitUsage::WholeGroup: vectorSlot_ = scalarSlot_ = inst.op(); return place({{1, 0}, {2, 1}, {3, 2}});
    case UnitUsage::Second:
      scalarSlot_ = inst.op();
      if (!toSecondBank) vectorSlot_ = inst.op();
      return place({{1, 2}});
    case UnitUsage::First:
      vectorSlot_ = inst.op();
      if (toSecondBank) scalarSlot_ = inst.op();
      return place({{1, 0}, {2, 1}});
  }
}

bool VornVertexTargetInfo::isGroupFull() const { return vectorSlot_ != Op::NONE && scalarSlot_ != Op::NONE; }

bool VornVertexTargetInfo::isGroupEmpty() const { return vectorSlot_ == Op::NONE && scalarSlot_ == Op::NONE; }

bool VornVertexClauseTracker::isFetchLike(const IRInst& inst) const {
  return inst.is(Category::Texture, Category::GradientTexture, Category::Derivative, Category::BufferFetch);
}

}  // namespace vek::sc
