#include <optional>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/targets/target_compiler.h"

/// A derivative compares a value with the neighbouring pixels' in its quad, which compute it too only where all the
/// quad runs the code. So derivatives move where every pixel runs them: up to the start of the program, and down
/// into an arm only with a block that runs there for the whole quad.
namespace vek::sc {
namespace {

bool IsDerivative(const IRInst& inst) { return inst.is(Category::Derivative); }

/// What the placement treats as a derivative: on some targets also a fetch at an explicit level.
bool IsPlaced(const IRInst& inst) {
  return IsDerivative(inst) || (inst.graph().target().traits().lodFetchesNeedQuad &&
                                inst.is(Op::FETCHTEXTURELOD, Op::SAMPLE_L, Op::SAMPLE_L_CA));
}

/// Computes a value from its sources alone, and so can run earlier or later than it does.
bool IsMovable(const IRInst& inst) {
  if (inst.isPhi() || inst.isLoadOp() || inst.isStoreOp() || inst.isExport()) return false;
  return !inst.has(InstFlag::SideEffect | InstFlag::Keep | InstFlag::Root | InstFlag::Pinned);
}

bool RunsAlways(const IRBlock& block) { return block.flags.any(BlockFlag::AlwaysRuns); }

/// Whether the block lies in an arm of an if outside every loop, up to `stop`. A closed if on the way is passed over.
bool IsInsideIfArm(const IRBlock* block, const IRBlock* stop) {
  for (const IRBlock* at = block; at;) {
    if (at->loopDepth != 0 || at == stop) return false;
    if (at != block && at->is(BlockKind::IfHeader)) return true;
    const auto* footer = at->as<IfFooterBlock>();
    at = footer ? footer->header->predecessor() : at->immediateDominator;
  }
  return false;
}

/// The block in which `user` reads `value`: a phi reads it at the end of the matching predecessor, an if's test in
/// front of the if.
IRBlock* UseBlock(IRInst& user, const IRInst& value) {
  IRBlock* block = user.block();
  if (user.isPhi()) {
    for (int i = 1; i <= user.lastSource(); ++i) {
      if (user.sourceDef(i) == &value) return block->predecessor(i - 1);
    }
  }
  return block->is(BlockKind::IfHeader) ? block->predecessor() : block;
}

/// Where the uses of `inst` meet inside one arm of an if; null when they do not, or when one runs always.
IRBlock* FindSinkBlock(IRInst& inst, FlowGraph& graph) {
  IRBlock* meet = nullptr;
  for (IRInst* user : inst.users()) {
    IRBlock* at = UseBlock(*user, inst);
    if (!at || RunsAlways(*at)) return nullptr;
    meet = meet ? meet->commonAncestor(at) : at;
    if (!meet) return nullptr;
  }
  if (!meet) return nullptr;
  if (meet->numSuccessors() > 1) {
    meet = meet->predecessor();
    if (!meet || meet == inst.block()) return nullptr;
  }
  return IsInsideIfArm(meet, graph.entry()) ? meet : nullptr;
}

/// The innermost if around `block` and the first block of the arm that holds it.
struct EnclosingArm {
  IfHeaderBlock* header;
  IRBlock* first;
};

std::optional<EnclosingArm> FindEnclosingArm(IRBlock* block) {
  for (IRBlock* at = block;;) {
    // A closed if on the way up is passed over whole.
    if (auto* footer = at->as<IfFooterBlock>()) {
      at = footer->header;
      continue;
    }
    IRBlock* parent = at->immediateDominator;
    if (!parent) return std::nullopt;
    if (auto* header = parent->as<IfHeaderBlock>()) return EnclosingArm{header, at};
    at = parent;
  }
}

/// The predecessor of the footer by which the arm that starts at `first` reaches it; null when it never does.
IRBlock* LastBlockOfArm(const IfHeaderBlock& header, const IRBlock* first) {
  const IRBlock* end = first == header.firstArm ? header.secondArm : header.footer;
  for (IRBlock* pred : header.footer->predecessors) {
    for (const IRBlock* block = first; block && block != end; block = block->next()) {
      if (block == pred) return pred;
    }
  }
  return nullptr;
}

class DerivativeSinker {
 public:
  explicit DerivativeSinker(FlowGraph& graph) : graph_(graph) {}

  void run() {
    std::vector<IRInst*> sunk;
    collect(sunk);
    for (IRInst* derivative : sunk) sink(*derivative);
  }

 private:
  /// Moves each derivative whose readers meet in one arm down to where they meet.
  void collect(std::vector<IRInst*>& sunk) {
    for (IRBlock* block : graph_.blocks()) {
      if (block == graph_.entry() || !IsInsideIfArm(block, graph_.entry())) continue;
      for (IRInst* inst : block->instructions()) {
        for (int i = 1; i <= inst->lastSource(); ++i) {
          IRInst* def = inst->sourceDef(i);
          if (!def || !IsPlaced(*def) || !IsMovable(*def) || def->block()->loopDepth != 0 || !RunsAlways(*def->block()))
            continue;
          IRBlock* target = FindSinkBlock(*def, graph_);
          if (!target || target == def->block() || !mayEnter(target)) continue;
          sunk.push_back(def);
          target->insertAfterPhis(def);
        }
      }
    }
  }

  /// Whether the innermost if around the block may take code that needs the whole quad: not one whose pixels are
  /// likely to disagree.
  static bool mayEnter(IRBlock* block) {
    const std::optional<EnclosingArm> arm = FindEnclosingArm(block);
    return arm && !arm->header->flags.any(BlockFlag::Divergent);
  }

  void sink(IRInst& derivative) {
    IRBlock* const target = derivative.block();
    const std::optional<EnclosingArm> arm = FindEnclosingArm(target);
    if (!arm) return;
    AnyBlock* any = arm->first->as<AnyBlock>();
    if (!any) any = openArm(*arm);
    mirrorOtherArms({arm->header, any}, any);
    moveOperands(derivative, *any, *target);
  }

  /// Puts an ANY block at the head of the arm.
  AnyBlock* openArm(const EnclosingArm& arm) {
    IfHeaderBlock& header = *arm.header;
    auto* any = graph_.newBlock<AnyBlock>();
    (header.firstArm == arm.first ? header.firstArm : header.secondArm) = any;
    any->immediateDominator = arm.first->immediateDominator;
    arm.first->immediateDominator = any;
    any->loopDepth = arm.first->loopDepth;
    any->flags.set(arm.first->flags & BlockFlag::OnLoopPath);
    header.splitEdge(arm.first, any);
    graph_.insertBlockBefore(arm.first, any);
    return any;
  }

  /// Ends every arm that bypasses the ANY block, up through the enclosing ifs, with a block that mirrors it.
  void mirrorOtherArms(EnclosingArm arm, AnyBlock* any) {
    for (;;) {
      IfHeaderBlock& header = *arm.header;
      IRBlock* other = arm.first == header.firstArm ? header.secondArm : header.firstArm;
      if (IRBlock* last = LastBlockOfArm(header, other)) {
        const auto* mirror = last->as<MirrorBlock>();
        if (!mirror || mirror->mirrored != any) {
          auto* block = graph_.newBlock<MirrorBlock>(any);
          last->splitEdge(header.footer, block);
          block->immediateDominator = last;
          block->loopDepth = last->loopDepth;
          graph_.insertBlockAfter(last, block);
        }
      }
      const std::optional<EnclosingArm> outer = FindEnclosingArm(&header);
      if (!outer) return;
      arm = *outer;
    }
  }

  /// Moves what only the derivative and the code where it now stands read into the ANY block, and lists what the
  /// block reads and hands on.
  void moveOperands(IRInst& derivative, AnyBlock& any, IRBlock& target) {
    std::vector<IRInst*> queue = {derivative.sourceDef(1)};
    for (size_t next = 0; next < queue.size(); ++next) {
      IRInst* value = queue[next];
      if (!value || value->block() == &any) continue;
      const bool named = value->hasUnpinnedRegDest();
      if (!IsMovable(*value) || value->block() == graph_.entry() || value->is(Category::Undefined) ||
          !onlyReadIn(*value, any, target)) {
        if (named) any.addLiveIn(value);
        continue;
      }
      any.prepend(value);
      for (int i = 1; i <= value->lastSource(); ++i) {
        IRInst* source = value->sourceDef(i);
        queue.push_back(source);
        if (source && source->hasUnpinnedRegDest()) any.addLiveIn(source);
      }
      any.removeLiveIn(value);
      if (named && readIn(*value, target)) any.addLiveOut(value);
    }
  }

  static bool onlyReadIn(const IRInst& value, const IRBlock& any, const IRBlock& target) {
    for (const IRInst* user : value.users()) {
      if (user->block() != &any && user->block() != &target) return false;
    }
    return true;
  }

  static bool readIn(const IRInst& value, const IRBlock& block) {
    for (const IRInst* user : value.users()) {
      if (user->block() == &block) return true;
    }
    return false;
  }

  FlowGraph& graph_;
};

/// Gathers a derivative and the part of its operand tree in its block, operands first, when all else that it reads
/// is known at `start`; false when something is not. Every instruction that it marks is listed in `marked`.
bool GatherHoistable(IRInst& derivative, IRBlock& start, uint32_t epoch, bool keepDerivative,
                     std::vector<IRInst*>& moved, std::vector<std::pair<IRInst*, uint32_t>>& marked) {
  IRBlock* const home = derivative.block();
  std::vector<std::pair<IRInst*, int>> stack = {{&derivative, 1}};
  while (!stack.empty()) {
    auto& [inst, i] = stack.back();
    if (i <= inst->lastSource()) {
      IRInst* def = inst->sourceDef(i++);
      if (!def || def->visitMark == epoch) continue;
      if (def->block() != home) {
        if (!def->block()->isSameOrAncestorOf(&start)) return false;
        continue;
      }
      if (!IsMovable(*def)) return false;
      marked.emplace_back(def, def->visitMark);
      def->visitMark = epoch;
      stack.emplace_back(def, 1);
      continue;
    }
    if (inst != &derivative || !keepDerivative) moved.push_back(inst);
    stack.pop_back();
  }
  return true;
}

}  // namespace

void HoistDerivatives(FlowGraph& graph) {
  const uint32_t epoch = graph.newWalkEpoch();
  IRBlock* start = graph.entry()->successor();
  if (!start || !start->isSimple()) return;
  std::vector<IRInst*> moved;
  std::vector<std::pair<IRInst*, uint32_t>> marked;
  for (IRBlock* block : graph.blocks()) {
    if (RunsAlways(*block) || block == graph.entry()) continue;
    for (IRInst* inst = block->startMarker()->next(); inst != block->endMarker();) {
      IRInst* const next = inst->next();
      if (IsDerivative(*inst) && IsMovable(*inst) && inst->visitMark != epoch) {
        // A derivative that a loop's phi reads stays in the loop, though what it reads may leave.
        bool keep = false;
        for (const IRInst* user : inst->users()) keep |= block->loopDepth != 0 && user->isPhi();
        moved.clear();
        marked.assign({{inst, inst->visitMark}});
        inst->visitMark = epoch;
        if (GatherHoistable(*inst, *start, epoch, keep, moved, marked)) {
          for (IRInst* value : moved) start->append(value);
          if (keep) inst->visitMark = marked.front().second;
        } else {
          for (const auto& [value, mark] : marked) value->visitMark = mark;
        }
      }
      inst = next;
    }
  }
}

void SinkIntoIfArms(FlowGraph& graph) {
  ComputeDominators(graph);
  DerivativeSinker(graph).run();
}

}  // namespace vek::sc
