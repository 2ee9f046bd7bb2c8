#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "checked_compiler.h"
#include "rewrite_graph.h"
#include "sc/ir/selects.h"
#include "sc/machine_rig.h"
#include "sc/opt/exports.h"
#include "support/il_text.h"

namespace vek::test {
namespace {

constexpr char kHead[] = "vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(0) pos0; dcloutput(6) texcoord0; ";

/// A program for the Vorn vertex unit, and what the listing holds once the exports are allocated: how many exports and
/// output moves are left, and text that must stand in it. The graph checker compares every pass's graph with the IL.
struct ExportCase {
  const char* body;
  int exports;
  int outputMoves;  ///< Moves that copy a value into an output.
  std::vector<const char*> writes;
};

const ExportCase kExportCases[] = {
    // A value that only the export reads is written by its own instruction, which waits for the allocation.
    {"add r0, v0, c3; mov pos0, r0; mov texcoord0, v1", 1, 0, {"EP0 = ADD_V %", "after %"}},
    // Read twice: the value stays in a register, and so does its export.
    {"add r0, v0, c3; mul r1, r0, c1; mov pos0, r0; mov texcoord0, r1", 1, 0, {"= MUL_V %"}},
    // The export's swizzle goes into the sources of the operation, which computes each channel in place.
    {"add r0, v0, c3; mov pos0, r0.yxwz; mov texcoord0, v1", 1, 0, {"EP0 = ADD_V %"}},
    // Channels that a partial write continues from the value before come from that value's own instruction.
    {"add r0.xyz, v0, c1; mul r0.w, v1.x, c2.y; mov pos0, r0; mov texcoord0, v1",
     1,
     0,
     {"EP0.xyz_ = ADD_V", "EP0.___w = MUL_V"}},
    // Where that value is read twice, a move behind it copies its channels.
    {"add r0.xyz, v0, c1; mul r1, r0.xyzx, c2; mov r0.w, c3.x; mov pos0, r0; mov texcoord0, r1",
     0,
     2,
     {"EP0.xyz_ = MOV_V %", "EP0.___w = MOV_V %"}},
    // A constant that the write continues is copied where the program defines it.
    {"mov r0, c4; mov r0.x, v0.x; mov pos0, r0; mov texcoord0, v1", 1, 2, {"EP0.x___ = MOV_V %", "EP0._yzw = MOV_V %"}},
    // Each arm of a branch writes the output itself, and the phi that joined them goes.
    {"ifnz b4; add r0, v0, c2; else; mul r0, v0, c3; endif; mov pos0, r0; mov texcoord0, v1",
     1,
     0,
     {"EP0 = ADD_V", "EP0 = MUL_V"}},
    // A phi of a phi is copied as a whole.
    {"ifnz b4; ifnz b5; add r0, v0, c2; else; mul r0, v0, c3; endif; else; add r0, v1, c4; endif; mov pos0, r0; "
     "mov texcoord0, v1",
     1,
     1,
     {"IR_PHI_NODE"}},
    // The value that a loop goes round with is exported behind it.
    {"mov r0, v0; loop i0; add r0, r0, c2; endloop; mov pos0, r0; mov texcoord0, v1", 2, 0, {}},
};

/// The moves of a listing into an output, the position or a texture set.
int OutputMoves(const std::string& listing) {
  int count = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t move = line.find(" = MOV_V");
    if (move == std::string::npos) continue;
    const std::string dest = line.substr(0, move);
    count += dest.find(" EP") != std::string::npos || dest.find(" INTEX") != std::string::npos;
  }
  return count;
}

TEST(ExportWriteThrough, ValuesOfTheProgramWriteTheOutputsOrAreCopiedIntoThem) {
  for (const ExportCase& c : kExportCases) {
    GeneratedIl generated{AssembleIl(std::string(kHead) + c.body),
                          {{1, 2, 3, 4}, {-1, 0.5f, 2, 0}, {0.25f, 4, -3, 1}, {2, 2, -1, 0.5f}, {3, -2, 1, 8}},
                          {{il::RegisterType::Vertex, 0}, {il::RegisterType::Vertex, 1}},
                          {{il::RegisterType::Pos}, {il::RegisterType::TexCoord, 0}}};
    CheckedCompiler compiler(DeviceClass::Vorn1);
    EXPECT_TRUE(compiler.check(generated)) << c.body;
    const std::string& placed = compiler.listings["AllocateExports"];
    EXPECT_EQ(CountOf(placed, "EXPORT_V"), c.exports) << c.body << "\n" << placed;
    EXPECT_EQ(OutputMoves(placed), c.outputMoves) << c.body << "\n" << placed;
    for (const char* write : c.writes)
      EXPECT_GT(CountOf(placed, write), 0) << c.body << ": " << write << "\n" << placed;
    // And the unit computes what the IL does.
    MachineRig rig(DeviceClass::Vorn1);
    rig.constants = generated.constants;
    rig.input = [](int number, unsigned lane) { return GeneratedInput(16 * lane + number); };
    EXPECT_TRUE(rig.matchesReference(generated.program, generated.outputs)) << c.body;
  }
}

/// Where each kind of target puts the allocation of its exports, and which blocks may then write them.
TEST(ExportAllocation, EachTargetPlacesItsAllocationWhereItsExportsMayBeWritten) {
  struct PlacementCase {
    DeviceClass deviceClass;
    const char* program;
    bool positionAtEntry;  ///< One allocation opens the program, and every block may write an output.
    int exitAllocations;   ///< Standing at the head of the exit block.
    int parameterCount;    ///< The count word of the allocation of the exports that are not positions.
  };
  const std::string vertex = std::string(kHead) + "add r0, v0, c3; mov pos0, r0; mov texcoord0, v1";
  const std::string pixel =
      "fragment; dclinput(0xff) texcoord0; dclinput(0xff) texcoord1; "
      "mul r0, texcoord0, texcoord1; mov pcolor0, r0";
  const PlacementCase kCases[] = {
      {DeviceClass::Vorn1, vertex.c_str(), true, 0, 0},
      // More exports than the unit hoists: the colours' allocation stays at the head of the exit block. The colour's
      // alpha is an export of its own.
      {DeviceClass::Vorn1, pixel.c_str(), false, 1, 1},
      {DeviceClass::Vorn3, pixel.c_str(), false, 1, 1},
      // Each class of export waits for its own allocation, which counts them.
      {DeviceClass::Yolt7, vertex.c_str(), false, 2, 0},
  };
  for (const PlacementCase& c : kCases) {
    MachineRig rig(c.deviceClass);
    bool looked = false;
    rig.beforeScheduling = [&](sc::FlowGraph& graph) {
      looked = true;
      EXPECT_TRUE(graph.flags.any(sc::GraphFlag::ExportsAllocated));
      const sc::IRInst* position = graph.exports.positionAllocation;
      const bool atEntry =
          position && position->block() == graph.entry() && position == *graph.entry()->instructions().begin();
      EXPECT_EQ(atEntry, c.positionAtEntry) << c.program << "\n" << sc::ToString(graph);
      if (c.positionAtEntry) {
        for (const sc::IRBlock* block : graph.blocks()) EXPECT_TRUE(block->flags.any(sc::BlockFlag::AfterExportAlloc));
      }
      int atExit = 0;
      for (const sc::IRInst* inst : graph.exit()->instructions()) {
        if (!inst->is(sc::Category::Alloc)) break;
        ++atExit;
      }
      EXPECT_EQ(atExit, c.exitAllocations) << c.program << "\n" << sc::ToString(graph);
      if (const sc::IRInst* alloc = graph.exports.allocation) {
        EXPECT_EQ(alloc->extraCount(), c.parameterCount) << c.program << "\n" << sc::ToString(graph);
      }
    };
    EXPECT_TRUE(rig.compile(AssembleIl(c.program))) << c.program;
    EXPECT_TRUE(looked);
  }
}

/// A vertex graph with its exports' allocation in front of everything, as the Vorn vertex unit has it.
struct ExportGraph : sc::RewriteGraph {
  explicit ExportGraph(DeviceClass deviceClass = DeviceClass::Vorn1)
      : RewriteGraph(ProgramKind::Vertex, deviceClass), alloc(graph.newInst(sc::Op::IR_ALLOC_POS)) {
    alloc->setDest(sc::RegFile::PositionAlloc, 0);
    graph.entry()->prepend(alloc);
    for (sc::IRBlock* each : graph.blocks()) each->flags.set(sc::BlockFlag::AfterExportAlloc);
  }

  sc::IRInst* exportOf(sc::IRInst* value, sc::WriteMask mask, sc::Swizzle swizzle = {}) {
    sc::IRInst* exported = graph.newInst(sc::Op::EXPORT_V);
    exported->setDest(sc::RegFile::Position, 0, mask);
    exported->setSource(1, {value, swizzle});
    graph.exit()->append(exported);
    return exported;
  }

  Vec4 position() {
    IrMachine machine;
    for (int n = 0; n < 4; ++n) machine.set(sc::RegFile::FloatConst, n, kInputs[0][n]);
    machine.run(graph);
    return machine.output(sc::RegFile::Position);
  }

  sc::IRInst* alloc;
};

TEST(ExportWriteThrough, ConstantChannelsTakeAMoveOfTheirOwn) {
  ExportGraph g;
  sc::IRInst* sum = g.add(sc::Op::ADD_V, {g.c[0], g.c[1]});
  sc::WriteMask mask = sc::WriteMask("x");
  mask.set(sc::kY, sc::ChannelWrite::Zero);
  mask.set(sc::kZ, sc::ChannelWrite::One);
  sc::IRInst* exported = g.exportOf(sum, mask, sc::Swizzle("yyyy"));
  sc::WriteExportThrough(g.graph, *g.alloc, *exported);

  EXPECT_FALSE(exported->isLive());
  EXPECT_EQ(sum->dest.file, sc::RegFile::Position) << sc::ToString(g.graph);
  EXPECT_EQ(sum->dest.mask, sc::WriteMask("x"));
  EXPECT_EQ(sum->source(1).swizzle, sc::Swizzle("y___")) << "x reads what y held";
  int constantMoves = 0;
  g.graph.forEachInstruction([&](sc::IRInst* inst) {
    if (!inst->is(sc::Op::MOV_V) || inst->dest.file != sc::RegFile::Position) return;
    ++constantMoves;
    EXPECT_EQ(inst->writtenChannels(), sc::ChannelSet("yz"));
    EXPECT_EQ(inst->sourceDef(inst->lastSource()), g.alloc);
  });
  EXPECT_EQ(constantMoves, 1) << sc::ToString(g.graph);
  EXPECT_EQ(sc::VerifyGraph(g.graph), "");
  const Vec4 position = g.position();
  EXPECT_EQ(position[sc::kX], sc::RewriteGraph::kInputs[0][0][sc::kY] + sc::RewriteGraph::kInputs[0][1][sc::kY]);
  EXPECT_EQ(position[sc::kY], 0.0f);
  EXPECT_EQ(position[sc::kZ], 1.0f);
}

TEST(ExportWriteThrough, AMoveOfAPowerOfTwoBecomesAShiftWhereTheTargetHasShifts) {
  struct ShiftCase {
    DeviceClass deviceClass;
    float value;
    int shift;  ///< 0: the move keeps its literal.
  };
  constexpr ShiftCase kCases[] = {
      {DeviceClass::Vorn2, 4.0f, 2},
      {DeviceClass::Vorn2, 0.25f, -2},
      {DeviceClass::Vorn2, 3.0f, 0},
      {DeviceClass::Vorn2, 16.0f, 0},
      // The vertex unit has no result shift.
      {DeviceClass::Vorn1, 4.0f, 0},
  };
  for (const ShiftCase& c : kCases) {
    sc::RewriteGraph g(c.deviceClass == DeviceClass::Vorn1 ? ProgramKind::Vertex : ProgramKind::Pixel, c.deviceClass);
    sc::IRInst* move = g.add(sc::Op::MOV_V, {g.literal(c.value)});
    move->setFixedDest(g.outputFile(), 0);
    EXPECT_EQ(sc::FoldScaleIntoShift(g.graph, *move), c.shift != 0) << c.value;
    EXPECT_EQ(move->resultShift, c.shift) << c.value;
    EXPECT_EQ(g.evaluate()[0].color, (Vec4{c.value, c.value, c.value, c.value})) << c.value << sc::ToString(g.graph);
  }
}

/// An output that a relative write reaches: an if whose first arm writes the register by index and whose second
/// computes a product; the footer joins the two, and an indexed export writes the join into texture set 0.
struct IndexedExportGraph : TestGraph {
  enum class Join { Phi, SelectOnRelativeWrite, SelectOfRelativeWrite, RelativeWriteAlone };

  IndexedExportGraph(DeviceClass deviceClass, Join join, sc::Op select = sc::Op::CNDGE_V)
      : TestGraph(ProgramKind::Vertex, deviceClass) {
    graph.form = sc::GraphForm::Ssa;
    AddFlowEdge(graph.entry(), graph.exit());
    before = graph.insertBlockOnEdge(graph.entry(), graph.exit());
    for (int n = 0; n < 4; ++n) {
      c[n] = graph.newInst(sc::Op::IR_LOAD_CONST);
      c[n]->setDest(sc::RegFile::FloatConst, n);
      graph.entry()->placeDeclaration(c[n]);
    }
    alloc = graph.newInst(sc::Op::IR_ALLOC_POS);
    alloc->setDest(sc::RegFile::PositionAlloc, 0);
    graph.entry()->prepend(alloc);
    // What the register holds before the relative write, and the index that the write adds.
    earlier = graph.newValue(sc::Op::ADD_V, {c[0], c[1]});
    before->append(earlier);
    index = graph.newInst(sc::Op::MOV_V);
    index->setDest(sc::RegFile::OutputByLoop, 0, sc::WriteMask("x"));
    index->setSource(1, {c[3], sc::Swizzle::replicate(sc::kX)});
    before->append(index);

    sc::IRInst* condition = graph.newInst(sc::Op::IR_CMP2);
    condition->setDest(sc::RegFile::None, -1, sc::WriteMask::only(sc::kX));
    condition->compareKind = sc::CompareKind::Equal;
    condition->setSource(1, {c[0], sc::Swizzle::replicate(sc::kY)});
    condition->setSource(2, c[1]);
    header = graph.newBlock<sc::IfHeaderBlock>(condition);
    header->secondArm = graph.newBlock();
    AddFlowEdge(header, header->secondArm);
    before->redirectSuccessor(graph.exit(), header);
    AddFlowEdge(header->firstArm, header->footer);
    AddFlowEdge(header->secondArm, header->footer);
    AddFlowEdge(header->footer, graph.exit());
    sc::IRBlock* position = before;
    for (sc::IRBlock* block : {static_cast<sc::IRBlock*>(header), header->firstArm, header->secondArm,
                               static_cast<sc::IRBlock*>(header->footer)}) {
      graph.insertBlockAfter(position, block);
      position = block;
    }

    relative = graph.newValue(sc::Op::IR_PROJECTION, {index}, sc::WriteMask("xy"));
    relative->setPrevValue(earlier);
    relative->prevValueSource().swizzle = sc::Swizzle("__zw");
    product = graph.newValue(sc::Op::MUL_V, {c[2], c[3]});
    sc::IRInst* value = relative;
    switch (join) {
      case Join::Phi:
        header->firstArm->append(relative);
        header->secondArm->append(product);
        value = graph.newValue(sc::Op::IR_PHI_NODE, {relative, product});
        header->footer->append(value);
        break;
      case Join::SelectOnRelativeWrite:
      case Join::SelectOfRelativeWrite: {
        header->footer->append(relative);
        header->footer->append(product);
        const bool third = join == Join::SelectOnRelativeWrite;
        value = graph.newValue(select, {c[2], third ? product : relative, third ? relative : product});
        header->footer->append(value);
        break;
      }
      case Join::RelativeWriteAlone: header->footer->append(relative); break;
    }
    exported = graph.newInst(sc::Op::EXPORT_V);
    exported->setDest(sc::RegFile::TexCoord, 0);
    exported->setSource(1, value);
    exported->editIo().indexed = true;
    graph.exit()->append(exported);
    for (sc::IRBlock* each : graph.blocks()) each->flags.set(sc::BlockFlag::AfterExportAlloc);
  }

  /// The instructions that write texture set 0, and the moves among them.
  int writers(bool movesOnly = false) {
    int count = 0;
    graph.forEachInstruction([&](sc::IRInst* inst) {
      if (inst->dest.file == sc::RegFile::TexCoord && inst->has(sc::InstFlag::Pinned) && !inst->isExport())
        count += !movesOnly || inst->is(sc::Op::MOV_V);
    });
    return count;
  }

  sc::IRBlock* before;
  sc::IfHeaderBlock* header;
  sc::IRInst* c[4];
  sc::IRInst* alloc;
  sc::IRInst* earlier;
  sc::IRInst* index;
  sc::IRInst* relative;
  sc::IRInst* product;
  sc::IRInst* exported;
};

/// A relative write lands in the register: each value that joins it is moved there where it is computed, the join
/// writes the register, and the export goes. A select continues the register in place where the target reads its
/// outputs, and is not turned round where the turned test could tell a NaN apart; the export's own write-through then
/// makes it write the register.
TEST(IndexedExportWriteThrough, ValuesThatJoinARelativeWriteAreMovedIntoItsRegister) {
  using Join = IndexedExportGraph::Join;
  struct Case {
    const char* name;
    DeviceClass deviceClass;
    Join join;
    sc::Op select;
    int moves;           ///< Moves into the register: of the value before the relative write, and of the other value.
    int relativeSource;  ///< Of a select: which value is the relative write afterwards.
  };
  const Case kCases[] = {
      {"phi", DeviceClass::Vorn1, Join::Phi, sc::Op::CNDGE_V, 2, 0},
      {"the relative write alone", DeviceClass::Vorn1, Join::RelativeWriteAlone, sc::Op::CNDGE_V, 1, 0},
      {"select continuing it", DeviceClass::IlOutput, Join::SelectOnRelativeWrite, sc::Op::CNDE_V, 1, 3},
      {"select keeping NaNs apart", DeviceClass::IlOutput, Join::SelectOfRelativeWrite, sc::Op::CNDGE_V, 1, 2},
  };
  for (const Case& c : kCases) {
    IndexedExportGraph g(c.deviceClass, c.join, c.select);
    sc::IRInst* join = g.exported->sourceDef(1);
    sc::WriteIndexedExportThrough(g.graph, *g.alloc, *g.exported);
    const std::string listing = sc::ToString(g.graph);
    EXPECT_EQ(sc::VerifyGraph(g.graph), "") << c.name << "\n" << listing;
    EXPECT_FALSE(g.exported->isLive()) << c.name << "\n" << listing;
    EXPECT_EQ(g.relative->dest.file, sc::RegFile::TexCoord) << c.name << "\n" << listing;
    EXPECT_EQ(join->dest.file, sc::RegFile::TexCoord) << c.name << "\n" << listing;
    EXPECT_EQ(g.writers(true), c.moves) << c.name << "\n" << listing;
    // The register holds what the relative write leaves of the earlier value, moved behind it.
    sc::IRInst* kept = g.relative->prevValue();
    ASSERT_TRUE(kept && kept->is(sc::Op::MOV_V)) << c.name << "\n" << listing;
    EXPECT_EQ(kept->sourceDef(1), g.earlier);
    EXPECT_EQ(kept->prev(), g.earlier) << c.name << "\n" << listing;
    if (c.join == Join::Phi) {
      // The product is moved at the end of its own arm, and the phi reads the move.
      sc::IRInst* moved = join->sourceDef(2);
      EXPECT_TRUE(moved->is(sc::Op::MOV_V) && moved->block() == g.header->secondArm) << listing;
      EXPECT_EQ(moved->sourceDef(1), g.product);
    }
    if (c.relativeSource != 0) {
      EXPECT_EQ(join->op(), c.select) << c.name << "\n" << listing;
      EXPECT_EQ(join->sourceDef(c.relativeSource), g.relative) << c.name << "\n" << listing;
    }
  }
}

/// A select on source 2 has its values exchanged and its test turned round, and computes the same; an equal-to-zero
/// test has no turned form, nor has any test on a target that keeps NaNs apart.
TEST(IndexedExportWriteThrough, ASelectSplitAtEitherValueKeepsWhatItChooses) {
  struct Case {
    DeviceClass deviceClass;
    sc::Op op;
    int source;
    bool splits;
    sc::Op becomes;
  };
  constexpr Case kCases[] = {
      {DeviceClass::Vorn2, sc::Op::CNDGE_V, 2, true, sc::Op::CNDGT_V},
      {DeviceClass::Vorn2, sc::Op::CNDGT_V, 2, true, sc::Op::CNDGE_V},
      {DeviceClass::Vorn2, sc::Op::CNDGT_V, 3, true, sc::Op::CNDGT_V},
      {DeviceClass::Vorn2, sc::Op::CNDE_V, 2, false, sc::Op::CNDE_V},
      {DeviceClass::Vorn2, sc::Op::CNDE_V, 3, true, sc::Op::CNDE_V},
      {DeviceClass::Yolt7, sc::Op::CNDGE_V, 2, false, sc::Op::CNDGE_V},
  };
  for (const Case& c : kCases) {
    sc::RewriteGraph g(ProgramKind::Pixel, c.deviceClass);
    sc::IRInst* test = g.add(sc::Op::ADD_V, {g.c[0], g.read(g.c[1], "yxwz")});
    sc::IRInst* select = g.add(c.op, {test, g.c[2], g.c[3]});
    g.output(select);
    sc::IRInst* chosen = select->sourceDef(c.source);
    bool split = false;
    EXPECT_TRUE(g.keeps([&] { split = sc::SplitSelectSource(*select, c.source); })) << sc::OpcodeName(c.op);
    EXPECT_EQ(split, c.splits) << sc::OpcodeName(c.op);
    EXPECT_EQ(select->op(), c.becomes) << sc::OpcodeName(c.op);
    if (split) {
      EXPECT_EQ(select->sourceDef(3), chosen) << sc::OpcodeName(c.op);
    }
  }
}

}  // namespace
}  // namespace vek::test
