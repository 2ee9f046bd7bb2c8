#pragma once

#include <vector>

#include "sc/ir/regions.h"

namespace vek::sc {

/// Lays out the blocks of structured flow control, from the graph's ENTRY to its EXIT.
class BlockBuilder {
 public:
  explicit BlockBuilder(FlowGraph& graph);

  /// Where the next instruction goes.
  IRBlock* current() const { return current_; }
  LoopHeaderBlock* innermostLoop() const { return loops_.empty() ? nullptr : loops_.back().header; }

  void beginIf(IRInst* condition);
  void beginElse();
  void endIf();
  void beginLoop(LoopForm form, int constant);
  void endLoop();
  /// A BREAK or a CONTINUE; nothing may follow it in its arm.
  void jump(BlockKind kind);
  /// A block of its own, with a plain one behind it.
  void barrier(IRInst* inst);
  bool isInsideStructure() const { return !ifs_.empty() || !loops_.empty(); }
  void finish();

 private:
  struct OpenIf {
    IfHeaderBlock* header;
    IRBlock* firstArmEnd = nullptr;
  };
  struct OpenLoop {
    LoopHeaderBlock* header;
    size_t outerIfs;
  };

  /// Makes the block the current one, without an edge.
  void place(IRBlock* block);
  void follow(IRBlock* block);

  FlowGraph& graph_;
  IRBlock* current_;
  std::vector<OpenIf> ifs_;
  std::vector<OpenLoop> loops_;
};

}  // namespace vek::sc
