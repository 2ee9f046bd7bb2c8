#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"

// A fetch with gradients of its own becomes a fetch at a level computed from them, as the texture unit would compute
// it: half the base-2 logarithm of the longer gradient's squared length in texels.
namespace vek::sc {
namespace {

/// How many coordinates a resource's gradients span.
int GradientAxes(ResourceType type) {
  switch (type) {
    case ResourceType::Texture2D:
    case ResourceType::Cube:
    case ResourceType::Multisample2D:
    case ResourceType::Array2D:
    case ResourceType::CubeArray: return 2;
    case ResourceType::Texture3D: return 3;
    default: return 1;
  }
}

/// Whether anything behind the gradients can differ between the pixels of a quad: an input, a fetch, memory or a join
/// of paths. Gradients made of constants alone stay with the texture unit.
bool GradientsMayVary(FlowGraph& graph, const IRInst& fetch) {
  const uint32_t mark = graph.newWalkEpoch();
  std::vector<IRInst*> work;
  for (int i : {3, 2}) {
    if (IRInst* def = fetch.sourceDef(i)) work.push_back(def);
  }
  while (!work.empty()) {
    IRInst* inst = work.back();
    work.pop_back();
    if (inst->visitMark == mark) continue;
    inst->visitMark = mark;
    if (inst->is(Op::IR_LOAD_CONST, Op::DSX_V, Op::DSY_V, Op::MEM_INIT)) continue;
    if (inst->is(Op::CB_LOAD) && inst->sourceDef(2) && inst->sourceDef(2)->is(Op::IR_LOAD_CONST)) continue;
    if (inst->isPhi() || inst->isFetchOrMemoryOp() || inst->is(Op::IR_LOAD_INTERP, Op::IR_LOAD_VERTEX)) return true;
    for (int i = 1; i <= inst->lastReadSource(); ++i) {
      if (IRInst* def = inst->sourceDef(i)) work.push_back(def);
    }
    if (IRInst* prev = inst->prevValue(); prev && prev != inst) work.push_back(prev);
  }
  return false;
}

/// Writes the steps in front of the fetch, each a value of its own.
class LevelWriter {
 public:
  explicit LevelWriter(ValueNumberRecord& record) : record_(record), fetch_(record.instruction()) {}

  /// An operation of the scalar unit takes one instruction for each channel.
  IRInst* step(Op op, ChannelSet written, std::initializer_list<IROperand> sources, IRInst* prev = nullptr) {
    if (fetch_.graph().context().opcode(op).channelUse != ChannelUse::Scalar)
      return place(op, written, sources, {}, prev);
    for (int c : written) prev = place(op, ChannelSet::only(c), sources, Swizzle::replicate(c), prev);
    return prev;
  }

  /// The texture's size in texels along each axis, as floats; ones where the coordinates already count texels.
  IROperand texelScale(ChannelSet axes) {
    FlowGraph& graph = fetch_.graph();
    if (fetch_.fetch().coordinates == CoordinateKind::Unnormalised) return graph.literals.operandFor(1.0f);
    IRInst* size = step(Op::RES_INFO, axes, {graph.literals.operandFor(Splat(Literal::ofInt(0)))});
    size->editFetch() = FetchInfo{.resource = fetch_.fetch().resource,
                                  .sampler = fetch_.fetch().sampler,
                                  .coordinates = fetch_.fetch().coordinates};
    return IROperand(step(Op::INT_TO_FLT, axes, {IROperand(size)}));
  }

  /// The squared length in texels of gradient source i, in x.
  IRInst* squaredLength(int i, const IROperand& scale, int axes, ChannelSet along) {
    IRInst* texels = step(Op::MUL_IEEE, along, {fetch_.source(i), scale});
    IRInst* squared = step(Op::MUL_IEEE, along, {IROperand(texels), IROperand(texels)});
    for (int axis = 1; axis < axes; ++axis) {
      squared =
          step(Op::ADD_V, ChannelSet::only(kX),
               {IROperand(squared, Swizzle::replicate(kX)), IROperand(squared, Swizzle::replicate(axis))}, squared);
    }
    return squared;
  }

 private:
  IRInst* place(Op op, ChannelSet written, std::initializer_list<IROperand> sources, std::optional<Swizzle> swizzle,
                IRInst* prev) {
    IRInst* inst = fetch_.graph().newInst(op);
    inst->setNewTempDest(WriteMask(written));
    int i = 1;
    for (const IROperand& source : sources) inst->setSource(i++, swizzle ? source.swizzled(*swizzle) : source);
    if (prev) inst->setPrevValue(prev);
    fetch_.block()->insertBefore(&fetch_, inst);
    record_.numbering().recordOf(*inst);
    return inst;
  }

  ValueNumberRecord& record_;
  IRInst& fetch_;
};

}  // namespace

bool ValueNumberRecord::lowerGradientFetch() {
  IRInst& fetch = instruction();
  FlowGraph& graph = this->graph();
  if (!graph.isOptionEnabled(Option::LowerGradientFetches)) return false;
  const ResourceType type = graph.resourceTypeOf(fetch);
  if (type == ResourceType::Buffer || !GradientsMayVary(graph, fetch)) return false;

  LevelWriter writer(*this);
  const int axes = GradientAxes(type);
  const ChannelSet along = ChannelSet::fromBits((1u << axes) - 1);
  const IROperand scale = writer.texelScale(along);
  IRInst* across = writer.squaredLength(2, scale, axes, along);
  IRInst* down = writer.squaredLength(3, scale, axes, along);
  const ChannelSet x = ChannelSet::only(kX);
  IRInst* longer =
      writer.step(Op::MAX_V, x, {IROperand(across, Swizzle::replicate(kX)), IROperand(down, Swizzle::replicate(kX))});
  IRInst* log = writer.step(Op::LOG_IEEE, x, {IROperand(longer, Swizzle::replicate(kX))});
  const IROperand half = graph.literals.operandFor(0.5f);
  // The level travels in the coordinate's w, where a fetch at an explicit level reads it.
  IRInst* coordinate = writer.step(Op::MOV_V, ChannelSet("xyz"), {fetch.source(1)});
  IRInst* level =
      writer.step(Op::MUL_IEEE, ChannelSet::only(kW), {IROperand(log, Swizzle::replicate(kX)), half}, coordinate);
  fetch.rebuildAs(Op::SAMPLE_L, {IROperand(level)});
  return true;
}

}  // namespace vek::sc
