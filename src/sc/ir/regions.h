#pragma once

#include <optional>

#include "sc/ir/block.h"

/// The blocks that give the graph its structure. In list order:
///
///   if:    IF_HEADER, first arm..., second arm..., IF_FOOTER
///   loop:  LOOP_HEADER, body..., LOOP_FOOTER, count-ran-out block, POST_LOOP_FOOTER
///
/// A loop header leads to its body and to the count-ran-out block; the footer leads back to the
/// header, a BREAK to the post-loop footer and a CONTINUE to the loop footer.
namespace vek::sc {

template <BlockKind Kind>
class BlockOfKind : public IRBlock {
 public:
  explicit BlockOfKind(FlowGraph& graph) : IRBlock(graph, Kind) {}
  static bool classOf(BlockKind kind) { return kind == Kind; }
};

class IREntryBlock : public BlockOfKind<BlockKind::Entry> {
 public:
  using BlockOfKind::BlockOfKind;
  /// Inserts behind the declarations that open the program.
  void placeDeclaration(IRInst* inst);
  /// Told of an instruction removed for good, which it must not look at again.
  void forget(const IRInst* inst) {
    if (lastDeclaration_ == inst) lastDeclaration_ = nullptr;
  }

 private:
  friend class OperandGathering;

  IRInst* lastDeclaration_ = nullptr;
};

class IfHeaderBlock;
class LoopHeaderBlock;

template <BlockKind Kind, class Header>
class ClosingBlock : public BlockOfKind<Kind> {
 public:
  ClosingBlock(FlowGraph& graph, Header* opening) : BlockOfKind<Kind>(graph), header(opening) {}
  Header* header;
};
using IfFooterBlock = ClosingBlock<BlockKind::IfFooter, IfHeaderBlock>;
using LoopFooterBlock = ClosingBlock<BlockKind::LoopFooter, LoopHeaderBlock>;
using PostLoopFooterBlock = ClosingBlock<BlockKind::PostLoopFooter, LoopHeaderBlock>;

/// The first arm runs when the condition's compare kind holds: between its two sources (IR_CMP2),
/// or between its source and zero (IR_CMP1D, IR_CMP1S). Each source is read at position x.
class IfHeaderBlock : public BlockOfKind<BlockKind::IfHeader> {
 public:
  /// Appends the condition, and makes the footer and, unless one is given, the first arm with the
  /// edge to it. None of them is in the block list yet.
  IfHeaderBlock(FlowGraph& graph, IRInst* test, IRBlock* arm = nullptr);

  /// Tests a boolean constant, so all lanes go the same way.
  bool isStatic() const { return static_; }
  /// Each arm is a single block.
  bool isSimpleDiamond() const;
  /// The BREAK or CONTINUE of an if that does nothing else, or null.
  IRBlock* smallDiamondJump() const;
  /// The first arm is a single block, and the condition has an opposite.
  bool canInvert() const;
  /// Exchanges the arms and inverts the condition.
  void invert();

  IRInst* condition;
  IRBlock* firstArm;
  IRBlock* secondArm = nullptr;
  IfFooterBlock* footer;
  bool hasNestedIf = false;
  bool isReturnTarget = false;

 private:
  bool static_;
};

enum class LoopForm : uint8_t {
  Counted,  ///< An integer constant gives count, start and step of the loop counter.
  Repeat,   ///< The same without a counter.
  While,    ///< Runs until a break.
};

class LoopHeaderBlock : public BlockOfKind<BlockKind::LoopHeader> {
 public:
  /// Makes the two footers, without edges, and the loop-start instruction with its registers bound.
  LoopHeaderBlock(FlowGraph& graph, LoopForm loopForm, int constant, LoopHeaderBlock* enclosing);

  /// The definition of the constant that controls the loop.
  IRInst* controlDef() const;
  int loopStartRegister() const { return start->source(1).number(); }
  bool hasConstantCount() const;
  int iterationCount() const { return controlDef()->literal()[kX].asInt(); }
  int initialValue() const;
  int stepValue() const;
  int finalValue() const { return iterationCount() * stepValue() + initialValue(); }
  /// Flags the blocks that run on every iteration.
  void markLoopPath();

  LoopForm form;
  LoopHeaderBlock* outerLoop;
  LoopFooterBlock* footer;
  PostLoopFooterBlock* postFooter;
  IRInst* start;
  int breakCount = 0;
  bool hasContinue = false;
  bool usesCounter = false;
};

/// A BREAK or CONTINUE; it holds no instructions.
class JumpBlock : public IRBlock {
 public:
  JumpBlock(FlowGraph& graph, BlockKind kind, LoopHeaderBlock* target, int ifs)
      : IRBlock(graph, kind), loop(target), openIfs(ifs) {}
  static bool classOf(BlockKind kind) { return kind == BlockKind::Break || kind == BlockKind::Continue; }

  LoopHeaderBlock* loop;
  int openIfs;  ///< Between the loop and the jump.
};

class BarrierBlock : public BlockOfKind<BlockKind::Barrier> {
 public:
  BarrierBlock(FlowGraph& graph, IRInst* inst) : BlockOfKind(graph), barrier(inst) { append(inst); }
  IRInst* barrier;
};

/// Heads an arm of an if and runs for the whole quad, so that derivatives sunk into the arm see their neighbours.
/// It computes the operands that only those derivatives read.
class AnyBlock : public BlockOfKind<BlockKind::Any> {
 public:
  explicit AnyBlock(FlowGraph& graph);

  /// What its instructions read from outside it, and what it defines that the arm reads after it; adding one drops
  /// its earlier place in the list.
  void addLiveIn(IRInst* inst);
  void addLiveOut(IRInst* inst);
  void removeLiveIn(IRInst* inst);

  ArenaVector<IRInst*> liveIn;
  ArenaVector<IRInst*> liveOut;
};

/// Ends an arm that bypasses an ANY block, for the lanes of the quad that the ANY block ran for without them.
class MirrorBlock : public BlockOfKind<BlockKind::Mirror> {
 public:
  MirrorBlock(FlowGraph& graph, AnyBlock* any) : BlockOfKind(graph), mirrored(any) {}
  AnyBlock* mirrored;
};

/// The if or loop header, or the entry of the routine, that governs `block`; found along the list, so it
/// needs no dominators.
IRBlock* FindEnclosingHeader(IRBlock* block);

}  // namespace vek::sc
