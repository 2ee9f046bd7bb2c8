#include <gtest/gtest.h>

#include "mix_graph.h"
#include "sc/ir/dominators.h"
#include "sc/opt/passes.h"

namespace vek::sc {
namespace {

using enum Op;

/// A product of c0 and c1 in `mask`, over c2 where it writes part of a register, read by one or two sums.
struct WCase {
  const char* name;
  Op op;
  const char* mask;
  /// How the first and the second reader read the product; no second where empty.
  const char* firstRead;
  const char* secondRead;
  /// What the product writes afterwards, and how the first reader reads it.
  const char* maskAfter;
  const char* firstReadAfter;
  const char* secondReadAfter = "";
  /// The product writes part of c2's copy rather than a value of its own.
  bool partial = false;
};

std::ostream& operator<<(std::ostream& out, const WCase& c) { return out << c.name; }

TEST(WChannelRelocation, MovesAWReadWithOtherChannelsIntoOneNobodyReads) {
  const WCase kCases[] = {
      // z is neither written nor read: w is computed there, and the reader reads .xyz.
      {"w read with x and y", MUL_V, "xyw", "xyww", "", "xyz", "xyzz"},
      {"only x is free", MUL_V, "yzw", "yzww", "", "xyz", "yzxx"},
      // The second reader's w follows the first's choice.
      {"two readers of w", MUL_V, "xyw", "xyww", "wwxy", "xyz", "xyzz", "zzxy"},
      // Left alone.
      {"read only as w", MUL_V, "xyw", "wwww", "", "w", "wwww"},
      {"every channel written", MUL_V, "xyzw", "xyzw", "", "xyzw", "xyzw"},
      {"a scalar-unit operation", RECIP_IEEE, "xyw", "xyww", "", "xyw", "xyww"},
      // The z that the product passes through from c2's copy is read with its w, so it is not free.
      {"another reader wants z", MUL_V, "xyw", "xyww", "zzzw", "xyw", "xyww", "zzzw", true},
  };
  for (const ProgramKind kind : kStages) {
    for (const WCase& c : kCases) {
      MixGraph t(kind);
      IRInst* copy = c.partial ? t.add(MOV_V, {t.c[2]}) : nullptr;
      IRInst* product = c.op == RECIP_IEEE ? t.add(c.op, {t.c[0]}, WriteMask(c.mask))
                                           : t.add(c.op, {t.c[0], t.c[1]}, WriteMask(c.mask));
      for (int j = 1; j <= product->numSources(); ++j)
        product->source(j).swizzle = product->source(j).swizzle.restricted(ChannelSet(c.mask));
      if (copy) {
        product->setPrevValue(copy);
        product->prevValueSource().swizzle = Swizzle::inPlace(~ChannelSet(c.mask));
      }
      IRInst* first = t.add(ADD_V, {t.read(product, c.firstRead), t.c[3]});
      IRInst* sum = first;
      if (*c.secondRead) sum = t.add(ADD_V, {first, t.read(product, c.secondRead)});
      t.output(sum);
      ASSERT_TRUE(t.keeps([&] {
        ChannelLivenessPass(t.graph);
        RelocateWChannel(t.graph);
      })) << c;
      EXPECT_EQ(product->dest.mask.written(), ChannelSet(c.maskAfter)) << c << "\n" << ToString(t.graph);
      EXPECT_EQ(first->source(1).swizzle, Swizzle(c.firstReadAfter)) << c << "\n" << ToString(t.graph);
      if (*c.secondRead) {
        EXPECT_EQ(sum->source(2).swizzle, Swizzle(c.secondReadAfter)) << c << "\n" << ToString(t.graph);
      }
    }
  }
}

/// A phi may not follow a move: it reads what its arm left in w. The product lives in the first arm of an if on
/// c0.y, where a sum reads it as .xyww, and a phi in the footer takes the product itself.
TEST(WChannelRelocation, KeepsTheWOfAValueThatAPhiReads) {
  for (const ProgramKind kind : kStages) {
    MixGraph t(kind);
    FlowGraph& graph = t.graph;
    IRInst* condition = graph.newInst(Op::IR_CMP2);
    condition->setDest(RegFile::None, -1, WriteMask::only(kX));
    condition->compareKind = CompareKind::Greater;
    condition->setSource(1, {t.c[0], Swizzle::replicate(kY)});
    condition->setSource(2, graph.literals.operandFor(0.0f));
    auto* header = graph.newBlock<IfHeaderBlock>(condition);
    header->secondArm = graph.newBlock();
    AddFlowEdge(header, header->secondArm);
    IRBlock* after = graph.newBlock();
    t.block->redirectSuccessor(graph.exit(), header);
    AddFlowEdge(header->firstArm, header->footer);
    AddFlowEdge(header->secondArm, header->footer);
    AddFlowEdge(header->footer, after);
    AddFlowEdge(after, graph.exit());
    IRBlock* position = t.block;
    for (IRBlock* block : {static_cast<IRBlock*>(header), header->firstArm, header->secondArm,
                           static_cast<IRBlock*>(header->footer), after}) {
      graph.insertBlockAfter(position, block);
      position = block;
    }
    IRInst* product = graph.newValue(MUL_V, {t.read(t.c[1], "xy_w"), t.read(t.c[2], "xy_w")}, WriteMask("xyw"));
    header->firstArm->append(product);
    IRInst* sum = graph.newValue(ADD_V, {t.read(product, "xyww"), t.c[3]});
    header->firstArm->append(sum);
    IRInst* other = graph.newValue(MOV_V, {t.c[3]});
    header->secondArm->append(other);
    IRInst* sums = graph.newValue(IR_PHI_NODE, {sum, other});
    IRInst* products = graph.newValue(IR_PHI_NODE, {product, other});
    header->footer->append(sums);
    header->footer->append(products);
    IRInst* out = graph.newValue(ADD_V, {sums, products});
    after->append(out);
    t.block = after;
    t.output(out);
    ComputeDominators(graph);
    ASSERT_TRUE(t.keeps([&] {
      ChannelLivenessPass(graph);
      RelocateWChannel(graph);
    }));
    EXPECT_EQ(product->dest.mask.written(), ChannelSet("xyw")) << ToString(graph);
    EXPECT_EQ(sum->source(1).swizzle, Swizzle("xyww")) << ToString(graph);
  }
}

}  // namespace
}  // namespace vek::sc
