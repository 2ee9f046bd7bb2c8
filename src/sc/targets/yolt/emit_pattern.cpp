// Recognises the geometry programs that the hardware can run in a cheaper mode: those that turn a point into four
// vertices, and those that treat every vertex of their primitive alike.

#include <algorithm>
#include <set>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/yolt/yolt_compiler.h"
#include "sc/translate/finishing.h"

namespace vek::sc {
namespace {

// Mode values for emitMode. The last one is a bit added to a mode, so four vertices without the
// primitive id give 8 | 16 = 24.
constexpr uint32_t kPerVertex = 2, kPerVertexWithSharedFetches = 4, kFourVertices = 8, kWithoutPrimitiveId = 16;
constexpr size_t kMaxFetches = 32;

using Vertex = std::vector<IRInst*>;

/// One channel of a result, where it is computed: moves are looked through.
struct Channel {
  IRInst* inst;
  int channel;

  bool operator==(const Channel&) const = default;
};

// Follows one channel back through plain moves to the instruction that computes it. A move that
// modifies its source or result counts as a computation and ends the walk. A select that names no
// register channel, or a channel without a producer, gives a null instruction and keeps the
// select, so two equal constant selects still compare equal.
Channel Trace(const IROperand& source, int position) {
  Channel at{source.def(), source.swizzle[position]};
  while (at.channel < kChannels && (at.inst = ProducerOf(at.inst, at.channel))) {
    if (!at.inst->isMove() || at.inst->hasResultModifier() || at.inst->source(1).hasModifier()) return at;
    at = {at.inst->sourceDef(1), at.inst->source(1).swizzle[at.channel]};
  }
  return {nullptr, at.channel};
}

bool IsSystemValue(const Channel& value, int reg, int channel) {
  return value.inst && value.inst->is(Category::LoadTemp) && value.inst->io().number == reg && value.channel == channel;
}

// Serves for a single run, because its lists and sets only grow.
class EmitPattern {
 public:
  EmitPattern(FlowGraph& graph, YoltCompiler& compiler) : graph_(graph), compiler_(compiler) {}

  void run() {
    const bool fetchesTextures =
        graph_.flags.any(GraphFlag::HasFetches) && compiler_.settings().linkedMode == LinkedMode::None;
    // Without branches every emit runs once and in list order, so counting emit instructions
    // counts vertices. collect() comes last because it fills the lists that the rest reads.
    if (graph_.hasBranching() || fetchesTextures || graph_.flags.any(GraphFlag::HasMemoryAccess) || !collect()) return;

    const int topology = graph_.geometry.outputTopology;
    const uint32_t noId = readsPrimitiveId_ || compiler_.settings().streamOut.enabled ? 0 : kWithoutPrimitiveId;
    if (topology == 0 && vertices_.size() == 4) compiler_.stage.emitMode = kFourVertices | noId;
    // One, two or three vertices must match topology 0, 1 or 2. A topology of 0 with four vertices
    // leaves here and keeps the mode set above.
    if (topology > 2 || std::ssize(vertices_) != topology + 1 || !verticesAreAlike()) return;

    uint32_t shared = compiler_.stage.constantFlagQueue;
    for (size_t i = 0; i < fetches_.size(); ++i) {
      // A fetch cannot both stand for one vertex's own input and serve all vertices, so such a
      // program gets no per-vertex mode.
      if (sharedValues_.contains(fetches_[i]) && ownFetches_.contains(fetches_[i])) return;
      // Bit i stands for the i-th buffer fetch in program order: shared fetches 0 and 2 add 1 | 4
      // = 5.
      if (sharedValues_.contains(fetches_[i])) shared |= 1u << i;
    }
    compiler_.stage.constantFlagQueue = vertices_.size() == 1 ? 0 : shared;
    compiler_.stage.emitMode = compiler_.stage.constantFlagQueue ? kPerVertexWithSharedFetches : kPerVertex | noId;
  }

 private:
  /// False when a strip is cut before its end.
  bool collect() {
    Vertex open;
    bool cut = false, regular = true;
    graph_.forEachInstruction([&](IRInst* inst) {
      if (inst->is(Category::BufferFetch)) fetches_.push_back(inst);
      if (inst->is(Op::EXPORT_RING)) open.push_back(inst);
      if (inst->is(Op::EMIT, Op::EMIT_CUT)) {
        // Tested before this instruction's own cut is noted, so a final EMIT_CUT passes, while any
        // emit after a cut fails.
        regular &= !cut;
        vertices_.push_back(std::exchange(open, {}));
      }
      cut |= inst->is(Op::CUT, Op::EMIT_CUT);
      readsPrimitiveId_ |= inst->is(Category::LoadTemp) && inst->io().number == 0 && inst->writesChannel(kZ);
    });
    return regular;
  }

  /// Every emit writes the same outputs in the same order.
  bool verticesAreAlike() {
    const int last = static_cast<int>(vertices_.size()) - 1;
    // The last vertex is compared with each earlier one. A lone vertex has no partner, so only the
    // fetch count decides.
    for (int vertex = 0; vertex < last; ++vertex) {
      for (size_t i = 0; i < vertices_[last].size(); ++i) {
        const IRInst &a = *vertices_[last][i], &b = *vertices_[vertex][i];
        for (int c : a.writtenChannels()) {
          if (!builtAlike(Trace(a.source(1), c), last, Trace(b.source(1), c), vertex)) return false;
        }
      }
    }
    // Keeps the shift by fetch index in run() within 32 bits.
    return fetches_.size() <= kMaxFetches;
  }

  // Walks both expressions in step from a work list and fails at the first difference.
  bool builtAlike(Channel first, int firstVertex, Channel second, int secondVertex) {
    std::vector<std::pair<Channel, Channel>> work = {{first, second}};
    std::set<std::array<int, 3>> seen;
    while (!work.empty()) {
      const auto [a, b] = work.back();
      work.pop_back();
      // Both sides reach the very same value, so nothing below it depends on the vertex.
      if (a == b) {
        markShared(a.inst);
        continue;
      }
      if (!a.inst || !b.inst || a.inst->op() != b.inst->op()) return false;
      // Leaves that differ as instructions match only as literals of equal value, whichever
      // channels hold them; hence this precedes the channel test.
      if (a.inst->lastSource() == 0) {
        if (!a.inst->hasLiteralChannel(a.channel) || a.inst->literal()[a.channel] != b.inst->literal()[b.channel])
          return false;
        continue;
      }
      if (a.channel != b.channel || a.inst->clamp != b.inst->clamp || a.inst->resultShift != b.inst->resultShift)
        return false;
      // Operands shared within an expression are compared once per channel.
      if (!seen.insert({a.inst->id(), b.inst->id(), a.channel}).second) continue;
      if (a.inst->is(Category::BufferFetch)) {
        if (a.inst->fetch().element != b.inst->fetch().element || !fetchesVertex(*a.inst, firstVertex) ||
            !fetchesVertex(*b.inst, secondVertex))
          return false;
        continue;
      }
      for (int i = 1; i <= a.inst->numSources(); ++i) {
        const IROperand &x = a.inst->source(i), &y = b.inst->source(i);
        if (x.neg != y.neg || x.abs != y.abs) return false;
        for (int position : a.inst->sourceChannelUse(i, ChannelSet::only(a.channel)))
          work.push_back({Trace(x, position), Trace(y, position)});
      }
    }
    return true;
  }

  bool fetchesVertex(const IRInst& fetch, int vertex) {
    // Recorded before the address is checked; a failed check rejects the whole pattern, so the
    // entry then has no effect.
    ownFetches_.insert(&fetch);
    const SystemValueSlot slot = *compiler_.inputVertexSlot(vertex);
    return IsSystemValue(Trace(fetch.source(1), kX), slot.reg, slot.swizzle[kX]);
  }

  // Marks everything the value depends on too, so a fetch deep inside a shared expression is
  // found. Null is accepted, as equal constant selects bring it here.
  void markShared(const IRInst* value) {
    for (std::vector<const IRInst*> work = {value}; !work.empty();) {
      const IRInst* inst = work.back();
      work.pop_back();
      if (!inst || !sharedValues_.insert(inst).second) continue;
      for (int i = 1; i <= inst->lastSource(); ++i) work.push_back(inst->sourceDef(i));
    }
  }

  FlowGraph& graph_;
  YoltCompiler& compiler_;
  std::vector<Vertex> vertices_;
  std::vector<const IRInst*> fetches_;
  /// What all vertices use alike, fetches among it; and the fetches that stand for one vertex's own input.
  std::set<const IRInst*> sharedValues_, ownFetches_;
  bool readsPrimitiveId_ = false;
};

}  // namespace

void YoltCompiler::finishExportAllocation(FlowGraph& graph) {
  // Runs first, so that fetches are numbered as the joining leaves them.
  JoinFetchGroups(graph);
  if (graph.kind() == ProgramKind::Geometry) EmitPattern(graph, *this).run();
}

}  // namespace vek::sc
