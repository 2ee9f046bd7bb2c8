#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/folding.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/flow/memory_chain.h"
#include "sc/opt/peephole/copies.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

/// The literal that component `component` of `def` holds, looked for through plain moves and, for an index that is
/// floored where it is read, through floors.
std::optional<Literal> KnownComponent(const IRInst* def, int component, bool floored = false) {
  while (def && component < kChannels) {
    if (floored && def->is(Op::FLOOR_V) && !def->hasResultModifier() && !def->source(1).hasModifier() &&
        def->writesChannel(component)) {
      component = def->source(1).swizzle[component];
      def = def->sourceDef(1);
      continue;
    }
    if (def->isLiteralConst()) {
      if (!def->hasLiteralChannel(component) || def->dest.file == RegFile::ConstBuffer) return std::nullopt;
      return def->literal()[component];
    }
    if (!def->isMove() || def->hasResultModifier() || def->source(1).hasModifier() || !def->writesChannel(component) ||
        def->has(InstFlag::Pinned))
      return std::nullopt;
    component = def->source(1).swizzle[component];
    def = def->sourceDef(1);
  }
  return std::nullopt;
}

/// The one value that source i reads in every channel that the instruction writes.
std::optional<Literal> KnownScalar(const IRInst& inst, int i) {
  std::optional<Literal> value;
  for (int c : inst.writtenChannels()) {
    const std::optional<Literal> read = KnownComponent(inst.sourceDef(i), inst.source(i).swizzle[c]);
    if (!read || (value && value->bits != read->bits)) return std::nullopt;
    value = read;
  }
  return value;
}

/// A read of the constant file at an index that the unrolled copy knows reads that constant itself. An index beyond
/// the file reads the first constant, as the hardware does.
bool ResolveConstantRead(IRInst& user, int i) {
  IRInst* projection = user.sourceDef(i);
  if (!projection || !projection->is(Category::Projection) || projection->dest.file != RegFile::ConstByAddress ||
      projection->source(1).hasModifier())
    return false;
  const std::optional<Literal> index =
      KnownComponent(projection->sourceDef(1), projection->source(1).swizzle[kX], true);
  if (!index || std::isnan(index->asFloat())) return false;
  FlowGraph& graph = user.graph();
  const double number = std::floor(double{index->asFloat()}) + projection->dest.tag;
  const int registers = graph.target().limits().floatConstants;
  const int resolved = number >= 0 && number < registers ? static_cast<int>(number) : 0;
  IRInst* constant = graph.registers.findOrCreate(RegFile::FloatConst, resolved)->firstDefinition();
  IROperand operand(constant, user.source(i).swizzle);
  operand.neg = user.source(i).neg;
  operand.abs = user.source(i).abs;
  user.setSource(i, operand);
  return true;
}

/// An integer select whose condition the copy knows becomes a move of the value that it selects.
bool FoldIntegerSelect(IRInst& select) {
  if (!select.is(Op::CNDE_INT, Op::CNDGT_INT, Op::CNDGE_INT) || select.source(1).hasModifier()) return false;
  const std::optional<Literal> condition = KnownScalar(select, 1);
  if (!condition) return false;
  const int32_t value = condition->asInt();
  const bool holds = select.is(Op::CNDE_INT) ? value == 0 : select.is(Op::CNDGT_INT) ? value > 0 : value >= 0;
  const IROperand chosen = select.source(holds ? 2 : 3);
  select.rebuildAs(Op::MOV_V, {chosen});
  return true;
}

/// The one element that a load or a store reaches in the copy. Elements are integers, whatever type the literal that
/// holds the bits was made with.
std::optional<int32_t> KnownElement(const IRInst& access) {
  const IROperand& address = access.source(2);
  if (address.hasModifier()) return std::nullopt;
  const std::optional<Literal> value = KnownComponent(address.def(), address.swizzle[kX]);
  return value ? std::optional(value->asInt()) : std::nullopt;
}

/// The load's own channels that read the components in `components`.
ChannelSet ChannelsReading(const IRInst& load, ChannelSet components) {
  ChannelSet channels;
  for (int c : load.writtenChannels()) {
    if (components.has(load.fetch().resultSwizzle[c])) channels.add(c);
  }
  return channels;
}

/// What the store wrote, read in the load's channels.
IROperand StoredValue(const IRInst& store, const IRInst& load, ChannelSet channels) {
  Swizzle swizzle = Swizzle::unused();
  for (int c : channels) swizzle.set(c, store.source(1).swizzle[load.fetch().resultSwizzle[c]]);
  return IROperand(store.sourceDef(1), swizzle);
}

/// A load of an element that the copy knows takes what the stores to that element in front of it wrote, passing over
/// stores to other known elements: the nearest store's value, over those of farther ones for the components that it
/// leaves. A read of a constant buffer at a known element reads it at a literal one.
bool ForwardKnownElement(IRInst& load) {
  if (load.hasPrevValue() || load.source(1).hasModifier()) return false;
  const std::optional<int32_t> element = KnownElement(load);
  if (!element) return false;
  if (load.is(Op::CB_LOAD)) {
    if (load.sourceDef(2)->isLiteralConst()) return false;
    load.setSourceIntLiteral(2, *element);
    return true;
  }
  ChannelSet needed = ComponentsLoaded(load);
  if (needed.empty() || ChannelsReading(load, needed) != load.writtenChannels()) return false;
  // Each store with the components that it gives, nearest first.
  std::vector<std::pair<IRInst*, ChannelSet>> givers;
  for (IRInst* at = load.sourceDef(1); !needed.empty(); at = MemoryBefore(*at)) {
    if (!at || !at->isStoreOp() || at->source(1).hasModifier()) return false;
    const std::optional<int32_t> written = KnownElement(*at);
    if (!written) return false;
    const ChannelSet given = at->writtenChannels() & needed;
    if (*written != *element || given.empty()) continue;
    givers.emplace_back(at, given);
    needed -= given;
  }
  FlowGraph& graph = load.graph();
  IRInst* below = nullptr;
  for (auto it = givers.rbegin(); it + 1 != givers.rend(); ++it) {
    const ChannelSet channels = ChannelsReading(load, it->second);
    IRInst* move = graph.newValue(Op::MOV_V, {StoredValue(*it->first, load, channels)}, WriteMask(channels));
    if (below) move->setPrevValue(below);
    load.block()->insertBefore(&load, move);
    below = move;
  }
  const auto& [nearest, given] = givers.front();
  const ChannelSet channels = ChannelsReading(load, given);
  load.rebuildAs(Op::MOV_V, {StoredValue(*nearest, load, channels)});
  load.dest.mask = WriteMask(channels);
  if (below) load.setPrevValue(below);
  return true;
}

}  // namespace

void FoldUnrolledLoopValues(FlowGraph& graph) {
  std::vector<IRInst*> insts;
  for (IRBlock* block : graph.blocks()) {
    for (IRInst* inst : block->instructions()) insts.push_back(inst);
  }
  for (IRInst* inst : insts) {
    if (!inst->isLive()) continue;
    for (int i = 1; i <= inst->lastReadSource(); ++i) ResolveConstantRead(*inst, i);
    if (IsMemoryRead(*inst)) ForwardKnownElement(*inst);
    if (!inst->isAluOp() || inst->has(InstFlag::Pinned) || inst->hasPrevValue()) continue;
    for (int i = 1; i <= inst->lastReadSource(); ++i) PropagateCopyToUser(*inst, i);
    if (!FoldIntegerSelect(*inst)) FoldToLiteral(*inst);
  }
}

}  // namespace vek::sc
