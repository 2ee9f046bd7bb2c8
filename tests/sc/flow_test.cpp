#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>

#include "sc/checked_compiler.h"
#include "sc/ir/dominators.h"
#include "sc/ir/verifier.h"
#include "sc/machine_rig.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/flow/if_conversion.h"
#include "sc/opt/flow/predicated_ifs.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/rewrites.h"
#include "sc/pipeline.h"
#include "support/il_text.h"
#include "support/seed_range.h"

namespace vek::test {
namespace {

using sc::BlockKind;
using sc::CompareKind;
using sc::IRBlock;
using sc::IRInst;
using sc::IROperand;
using sc::Op;
using sc::Option;
using sc::Swizzle;

/// c0 to c3 are read in front of an if whose arms compute a sum and a product of them, which a phi of the footer
/// joins and a colour output writes.
struct DiamondGraph : TestGraph {
  /// With `moves`, the arms copy c2 and c3 instead.
  DiamondGraph(Op test, CompareKind kind, bool secondIsZero = false, bool moves = false) {
    graph.form = sc::GraphForm::Ssa;
    AddFlowEdge(graph.entry(), graph.exit());
    before = graph.insertBlockOnEdge(graph.entry(), graph.exit());
    for (int n = 0; n < 4; ++n) {
      c[n] = graph.newInst(Op::IR_LOAD_CONST);
      c[n]->setDest(RegFile::FloatConst, n);
      graph.entry()->placeDeclaration(c[n]);
    }
    IRInst* condition = graph.newInst(test);
    condition->setDest(RegFile::None, -1, sc::WriteMask::only(sc::kX));
    condition->compareKind = kind;
    condition->setSource(1, {c[0], Swizzle::replicate(sc::kY)});
    if (test == Op::IR_CMP2) condition->setSource(2, secondIsZero ? graph.literals.operandFor(0.0f) : IROperand(c[1]));

    header = graph.newBlock<sc::IfHeaderBlock>(condition);
    header->secondArm = graph.newBlock();
    AddFlowEdge(header, header->secondArm);
    after = graph.newBlock();
    before->redirectSuccessor(graph.exit(), header);
    AddFlowEdge(header->firstArm, header->footer);
    AddFlowEdge(header->secondArm, header->footer);
    AddFlowEdge(header->footer, after);
    AddFlowEdge(after, graph.exit());
    IRBlock* position = before;
    for (IRBlock* block : {static_cast<IRBlock*>(header), header->firstArm, header->secondArm,
                           static_cast<IRBlock*>(header->footer), after}) {
      graph.insertBlockAfter(position, block);
      position = block;
    }
    IRInst* sum = moves ? graph.newValue(Op::MOV_V, {c[2]}) : graph.newValue(Op::ADD_V, {c[2], c[3]});
    header->firstArm->append(sum);
    IRInst* product = moves ? graph.newValue(Op::MOV_V, {c[3]}) : graph.newValue(Op::MUL_V, {c[2], c[3]});
    header->secondArm->append(product);
    IRInst* phi = graph.newValue(Op::IR_PHI_NODE, {sum, product});
    header->footer->append(phi);
    IRInst* out = graph.newValue(Op::MOV_V, {phi});
    out->setFixedDest(RegFile::Color, 0);
    after->append(out);
    sc::ComputeDominators(graph);
  }

  /// The colour for each pair of compared values: equal, either one larger, of both signs and zero.
  std::vector<Vec4> evaluate() {
    constexpr float kPairs[][2] = {{1, 1}, {-2, 3}, {3, -2}, {0, 0}, {0, 2}, {-1, 0}, {-4, -4}};
    std::vector<Vec4> colors;
    for (const auto& [a, b] : kPairs) {
      IrMachine machine;
      machine.set(RegFile::FloatConst, 0, {7, a, 7, 7});
      machine.set(RegFile::FloatConst, 1, {b, b, b, b});
      machine.set(RegFile::FloatConst, 2, {1, 2, 3, 4});
      machine.set(RegFile::FloatConst, 3, {5, 6, 7, 8});
      machine.run(graph);
      colors.push_back(machine.output(RegFile::Color));
    }
    return colors;
  }

  IRBlock* before;
  IRBlock* after;
  sc::IfHeaderBlock* header;
  IRInst* c[4];
};

TEST(IfConversion, EveryTestThatASelectCanMakeBecomesOneAndKeepsTheResults) {
  struct Case {
    Op test;
    CompareKind kind;
    bool secondIsZero;
    const char* select;
  };
  using enum CompareKind;
  constexpr Case kCases[] = {
      {Op::IR_CMP2, Equal, false, "CNDGE_V"},      {Op::IR_CMP2, NotEqual, false, "CNDGE_V"},
      {Op::IR_CMP2, Greater, false, "CNDGE_V"},    {Op::IR_CMP2, GreaterEqual, false, "CNDGE_V"},
      {Op::IR_CMP2, Less, false, "CNDGE_V"},       {Op::IR_CMP2, LessEqual, false, "CNDGE_V"},
      {Op::IR_CMP2, Less, true, "CNDGE_V"},        {Op::IR_CMP2, GreaterEqual, true, "CNDGE_V"},
      {Op::IR_CMP1D, Equal, false, "CNDGE_V"},     {Op::IR_CMP1D, NotEqual, false, "CNDGE_V"},
      {Op::IR_CMP1D, IntEqual, false, "CNDE_INT"}, {Op::IR_CMP1D, IntNotEqual, false, "CNDE_INT"},
  };
  for (const Case& c : kCases) {
    DiamondGraph diamond(c.test, c.kind, c.secondIsZero);
    const std::vector<Vec4> before = diamond.evaluate();
    ConvertIfsToSelects(diamond.graph);
    const std::string listing = ToString(diamond.graph);
    const std::string what = std::string(OpcodeName(c.test)) + " kind " + std::to_string(static_cast<int>(c.kind));
    EXPECT_EQ(sc::VerifyGraph(diamond.graph), "") << what << "\n" << listing;
    EXPECT_EQ(CountOf(listing, "IF_HEADER"), 0) << what << "\n" << listing;
    EXPECT_EQ(CountOf(listing, c.select), 1) << what << "\n" << listing;
    // A compare against zero needs no difference.
    EXPECT_EQ(CountOf(listing, "ADD_V"), c.test == Op::IR_CMP2 && !c.secondIsZero ? 2 : 1) << what << "\n" << listing;
    EXPECT_EQ(diamond.evaluate(), before) << what << "\n" << listing;
  }
}

// A phi joins the edges into its block, one source for each, unless a predicated if left it behind its arms once
// registers were allocated.
TEST(GraphVerifier, APhiBehindCodeIsOnlyRightWhereAPredicatedIfLeftItAfterAllocation) {
  struct Case {
    const char* what;
    bool flatten;
    bool extraSource;
    sc::GraphForm form;
    bool holds;
  };
  constexpr Case kCases[] = {
      {"a footer's phi", false, false, sc::GraphForm::Ssa, true},
      {"a footer's phi, allocated", false, false, sc::GraphForm::Allocated, true},
      {"a source too many", false, true, sc::GraphForm::Ssa, false},
      {"a source too many, allocated", false, true, sc::GraphForm::Allocated, false},
      {"predicated, allocated", true, false, sc::GraphForm::Allocated, true},
      {"predicated, before allocation", true, false, sc::GraphForm::Ssa, false},
  };
  for (const Case& c : kCases) {
    DiamondGraph g(Op::IR_CMP2, CompareKind::Less);
    IRInst* phi = *g.header->footer->phis().begin();
    if (c.extraSource) phi->appendSource(phi->source(1));
    if (c.flatten) {
      ASSERT_NE(sc::FlattenIfToPredicated(g.graph, *g.header), g.header) << c.what;
    }
    g.graph.form = c.form;
    EXPECT_EQ(sc::VerifyGraph(g.graph).empty(), c.holds) << c.what << "\n" << ToString(g.graph);
  }
  DiamondGraph g(Op::IR_CMP2, CompareKind::Less);
  IRInst* phi = *g.header->footer->phis().begin();
  phi->unlink();
  g.after->append(phi);
  g.graph.form = sc::GraphForm::Allocated;
  EXPECT_NE(sc::VerifyGraph(g.graph), "") << "a phi behind code that sets no predicate";
}

TEST(IfConversion, TestsThatNoSelectExpressesStayBranches) {
  // An integer equality of two values, and orderings of one value against zero that no pass makes.
  for (const auto& [test, kind] :
       {std::pair{Op::IR_CMP2, CompareKind::IntEqual}, std::pair{Op::IR_CMP1D, CompareKind::Greater},
        std::pair{Op::IR_CMP1D, CompareKind::LessEqual}}) {
    DiamondGraph diamond(test, kind);
    ConvertIfsToSelects(diamond.graph);
    EXPECT_EQ(CountOf(ToString(diamond.graph), "IF_HEADER"), 1) << static_cast<int>(kind);
  }
}

TEST(BranchRewrites, ACompareOfASelectOfTwoConstantsTestsTheSelectsCondition) {
  // The diamond's branch compares a select on c0.y between two literals with a third; c0.y takes both signs and 0.
  using enum CompareKind;
  struct Case {
    const char* name;
    Op select;
    float first, second, bound;
    CompareKind kind;
    bool negated, boundFirst;
    /// What the branch then reads: the select's condition, a literal or the select still.
    const char* reads;
    bool strict = false;
  };
  const Case kCases[] = {
      {"only the first passes", Op::CNDGE_V, 1, 0, 0.5f, Greater, false, false, "condition"},
      {"only the second passes", Op::CNDGE_V, 0, 1, 0.5f, Greater, false, false, "condition"},
      {"both pass", Op::CNDGE_V, 2, 3, 0, GreaterEqual, false, false, "literal"},
      {"neither passes", Op::CNDGE_V, 2, 3, 5, Equal, false, false, "literal"},
      {"a select on equality", Op::CNDE_V, 1, 0, 1, Equal, false, false, "condition"},
      {"a select on greater", Op::CNDGT_V, 4, -4, 0, Less, false, false, "condition"},
      {"the select negated", Op::CNDGE_V, 1, -1, 0, Greater, true, false, "condition"},
      {"the bound first", Op::CNDGE_V, 1, 0, 0.5f, Less, false, true, "condition"},
      {"an integer relation", Op::CNDGE_V, 1, 0, 0.5f, IntEqual, false, false, "select"},
      // A NaN condition fails t < 0, while the select then gives its second constant.
      {"only the second passes, signed zeros kept", Op::CNDGE_V, 0, 1, 0.5f, Greater, false, false, "select", true},
      {"a select on greater, signed zeros kept", Op::CNDGT_V, 4, -4, 0, Less, false, false, "select", true},
  };
  for (const Case& c : kCases) {
    DiamondGraph t(Op::IR_CMP2, c.kind);
    IRInst* select = t.graph.newValue(c.select, {{t.c[0], Swizzle::replicate(sc::kY)},
                                                 t.graph.literals.operandFor(c.first),
                                                 t.graph.literals.operandFor(c.second)});
    t.before->append(select);
    IRInst* branch = t.header->condition;
    const IROperand read(select, Swizzle::replicate(sc::kX));
    const IROperand selected = c.negated ? read.negated() : read;
    const IROperand bound = t.graph.literals.operandFor(c.bound);
    branch->setSource(c.boundFirst ? 2 : 1, selected);
    branch->setSource(c.boundFirst ? 1 : 2, bound);
    const std::vector<Vec4> before = t.evaluate();
    sc::OptionSet options;
    options.set(Option::SelectOfConstants, true);
    sc::SimplifyRequest request = sc::RequestFor(*branch, nullptr, 0, options);
    request.strictFloat = c.strict;
    sc::SimplifyInstruction(request);
    const IRInst* now = branch->sourceDef(1);
    const std::string_view reads = now == select ? "select" : now == t.c[0] ? "condition" : "literal";
    EXPECT_EQ(reads, c.reads) << c.name << "\n" << ToString(t.graph);
    EXPECT_EQ(t.evaluate(), before) << c.name << "\n" << ToString(t.graph);
  }
}

TEST(BranchRewrites, ABranchOnACompareTestsThePredicateThatAnInstructionInFrontOfItSets) {
  // The branch compares c0.y, which takes both signs and 0, with c1 or a literal; the carrier computes the value that
  // the branch then tests against zero.
  enum class Shape { TwoValues, ProductAgainstZero, ConstantAgainstZero, LiteralFirst, LiteralSecond };
  struct Case {
    const char* name;
    Shape shape;
    Op carrier;
  };
  const Case kCases[] = {
      {"two values", Shape::TwoValues, Op::ADD_V},
      {"a product against zero", Shape::ProductAgainstZero, Op::MUL_V},
      {"a constant against zero", Shape::ConstantAgainstZero, Op::MOV_V},
      {"a literal first", Shape::LiteralFirst, Op::ADD_V},
      // A copy of the value tested against zero would forget the literal: the carrier is the difference.
      {"a literal other than zero", Shape::LiteralSecond, Op::ADD_V},
  };
  using enum CompareKind;
  for (const Case& c : kCases) {
    for (CompareKind kind : {Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual}) {
      DiamondGraph t(Op::IR_CMP2, kind, c.shape == Shape::ConstantAgainstZero);
      IRInst* branch = t.header->condition;
      if (c.shape == Shape::ProductAgainstZero) {
        IRInst* product = t.graph.newValue(Op::MUL_V, {t.c[0], t.c[1]});
        t.header->insertBefore(branch, product);
        branch->setSource(1, {product, Swizzle::replicate(sc::kY)});
        branch->setSource(2, t.graph.literals.operandFor(0.0f));
      }
      if (c.shape == Shape::LiteralFirst) branch->setSource(1, t.graph.literals.operandFor(2.0f));
      if (c.shape == Shape::LiteralFirst || c.shape == Shape::LiteralSecond)
        branch->setSource(c.shape == Shape::LiteralFirst ? 2 : 1, {t.c[0], Swizzle::replicate(sc::kY)});
      if (c.shape == Shape::LiteralSecond) branch->setSource(2, t.graph.literals.operandFor(2.0f));
      const std::vector<Vec4> before = t.evaluate();
      sc::OptionSet options;
      options.set(Option::PredicateSettingForms, true);
      sc::SimplifyRequest request = sc::RequestFor(*branch, nullptr, 0, options);
      ASSERT_TRUE(sc::SimplifyInstruction(request)) << c.name << " " << static_cast<int>(kind);
      const std::string listing = ToString(t.graph);
      const std::string what = std::string(c.name) + " kind " + std::to_string(static_cast<int>(kind)) + "\n" + listing;
      const IRInst* carrier = branch->sourceDef(1);
      ASSERT_TRUE(carrier && carrier->is(c.carrier) && carrier->has(sc::InstFlag::HoldsCompareKind)) << what;
      EXPECT_EQ(carrier->compareKind, branch->compareKind) << what;
      EXPECT_TRUE(branch->compareKind != Greater && branch->compareKind != LessEqual) << what;
      EXPECT_EQ(sc::VerifyGraph(t.graph), "") << what;
      EXPECT_EQ(t.evaluate(), before) << what;
      // Done once: the branch already tests a carrier.
      EXPECT_FALSE(sc::SimplifyInstruction(request)) << what;
    }
  }
}

TEST(IfToSelect, ADiamondThatOnlyChoosesBecomesSelectsInFrontOfIt) {
  struct Case {
    const char* what;
    Op test;
    CompareKind kind;
    bool moves;
    std::function<void(DiamondGraph&)> change;
    bool converts;
  };
  const auto none = [](DiamondGraph&) {};
  const Case kCases[] = {
      {"a compare of two values", Op::IR_CMP2, CompareKind::Less, true, none, true},
      {"a test of one value", Op::IR_CMP1D, CompareKind::Equal, true, none, true},
      {"an integer test", Op::IR_CMP1D, CompareKind::IntNotEqual, true, none, true},
      {"arms that compute", Op::IR_CMP1D, CompareKind::Equal, false, none, false},
      // A copy that something else reads must stay in its arm.
      {"a move with a second reader", Op::IR_CMP1D, CompareKind::Equal, true,
       [](DiamondGraph& d) {
         IRInst* copy = *d.header->firstArm->instructions().begin();
         d.header->firstArm->append(d.graph.newValue(Op::ADD_V, {copy, copy}));
       },
       false},
      {"an if worth a jump", Op::IR_CMP1D, CompareKind::Equal, true,
       [](DiamondGraph& d) { d.header->flags.set(sc::BlockFlag::JumpOverArms); }, false},
  };
  for (const Case& c : kCases) {
    DiamondGraph diamond(c.test, c.kind, false, c.moves);
    c.change(diamond);
    const std::vector<Vec4> before = diamond.evaluate();
    EXPECT_EQ(ConvertIfToSelect(*diamond.header), c.converts) << c.what;
    sc::RemoveDeadInstructions(diamond.graph);
    const std::string listing = ToString(diamond.graph);
    EXPECT_EQ(sc::VerifyGraph(diamond.graph), "") << c.what << "\n" << listing;
    EXPECT_EQ(diamond.evaluate(), before) << c.what << "\n" << listing;
    if (!c.converts) continue;
    // The arms and the footer are empty, and the selects stand in front of the if.
    for (IRBlock* block :
         {diamond.header->firstArm, diamond.header->secondArm, static_cast<IRBlock*>(diamond.header->footer)})
      EXPECT_TRUE(block->isEmpty()) << c.what << "\n" << listing;
    EXPECT_EQ(CountOf(listing, "= CND"), 1) << c.what << "\n" << listing;
  }
}

// The arms' copies of c2 and c3 go: a test of two values becomes, in front of the if, the SET of its kind, with the
// operands of a less-than test exchanged, and the phi a CNDE_V that reads its x; a test of a known value leaves a
// move of the arm that the value picks, -0.0 counting as zero.
TEST(IfToSelect, TheTestBecomesTheSetOfItsKindAndAKnownTestAMoveOfOneArm) {
  using enum CompareKind;
  struct Case {
    Op test;
    CompareKind kind;
    /// For IR_CMP1D: the literal tested, or none.
    std::optional<float> known;
    /// What stands in front of the if: the SET, for a test of two values, and what the phi became.
    Op set;
    bool exchanged;
    Op phi;
  };
  constexpr float kNegativeZero = -0.0f;
  const Case kCases[] = {
      {Op::IR_CMP2, Equal, {}, Op::SETE_V, false, Op::CNDE_V},
      {Op::IR_CMP2, NotEqual, {}, Op::SETNE_V, false, Op::CNDE_V},
      {Op::IR_CMP2, Greater, {}, Op::SETGT_V, false, Op::CNDE_V},
      {Op::IR_CMP2, GreaterEqual, {}, Op::SETGE_V, false, Op::CNDE_V},
      {Op::IR_CMP2, Less, {}, Op::SETGT_V, true, Op::CNDE_V},
      {Op::IR_CMP2, LessEqual, {}, Op::SETGE_V, true, Op::CNDE_V},
      {Op::IR_CMP2, IntEqual, {}, Op::SETEi, false, Op::CNDE_V},
      {Op::IR_CMP2, IntNotEqual, {}, Op::SETNEi, false, Op::CNDE_V},
      {Op::IR_CMP1D, Equal, {}, Op::NONE, false, Op::CNDE_V},
      {Op::IR_CMP1D, NotEqual, {}, Op::NONE, false, Op::CNDE_V},
      {Op::IR_CMP1D, Equal, 0.0f, Op::NONE, false, Op::MOV_V},
      {Op::IR_CMP1D, Equal, kNegativeZero, Op::NONE, false, Op::MOV_V},
      {Op::IR_CMP1D, NotEqual, 2.0f, Op::NONE, false, Op::MOV_V},
  };
  for (const Case& c : kCases) {
    DiamondGraph diamond(c.test, c.kind, false, true);
    IRInst* condition = diamond.header->condition;
    if (c.known) condition->setSourceFloatLiteral(1, *c.known);
    const std::vector<Vec4> results = diamond.evaluate();
    const std::string before = ToString(diamond.graph);
    ASSERT_TRUE(ConvertIfToSelect(*diamond.header));
    sc::RemoveDeadInstructions(diamond.graph);
    const std::string what = std::string(c.test == Op::IR_CMP2 ? "two values, kind " : "one value, kind ") +
                             std::to_string(static_cast<int>(c.kind)) + "\nbefore:\n" + before + "after:\n" +
                             ToString(diamond.graph);
    EXPECT_EQ(sc::VerifyGraph(diamond.graph), "") << what;
    EXPECT_EQ(diamond.evaluate(), results) << what;
    std::vector<IRInst*> placed;
    for (IRInst* inst : diamond.before->instructions()) placed.push_back(inst);
    // The SET, the arms' copies, of which a move keeps one, and what the phi became.
    ASSERT_EQ(placed.size(), c.set != Op::NONE ? 4u : c.phi == Op::MOV_V ? 2u : 3u) << what;
    const sc::RewriteCounts& counts = diamond.graph.rewriteCounts;
    if (c.set != Op::NONE) {
      const IRInst& set = *placed[0];
      EXPECT_TRUE(set.is(c.set) && set.writtenChannels() == sc::ChannelSet::only(sc::kX)) << what;
      EXPECT_EQ(set.sourceDef(c.exchanged ? 2 : 1), diamond.c[0]) << what;
      EXPECT_EQ(placed.back()->sourceDef(1), &set) << what;
    }
    EXPECT_TRUE(placed.back()->is(c.phi)) << what;
    EXPECT_EQ(counts.setsFromCompares, c.set != Op::NONE ? 1 : 0) << what;
    EXPECT_EQ(counts.selectsAsCndE, c.phi == Op::CNDE_V ? 1 : 0) << what;
    EXPECT_EQ(counts.selectsAsMoves, c.phi == Op::MOV_V ? 1 : 0) << what;
  }
}

/// A fragment program that reads texcoord0 and c0 to c5 and writes a colour.
GeneratedIl Fragment(const std::string& body, Vec4 c0 = {1, 2, 3, 4}) {
  return {AssembleIl("fragment; dclinput(0xff) texcoord0;" + body + "; mov pcolor0, r0"),
          {c0, {0.5f, -1, 2, 0.25f}, {2, 0.5f, -2, 1}, {-1, 1, 0.25f, 3}, {1, 1, 2, 0}, {3, 2, 1, 0}},
          {{il::RegisterType::TexCoord}},
          {{il::RegisterType::PColor}}};
}

TEST(IfConversion, SmallIfsBecomeSelectsInEachModeThatFlattens) {
  struct Case {
    const char* what;
    std::string body;
    /// Of the ifs that stay, by mode from never to always.
    int ifsLeft[4];
  };
  const std::string large = [] {
    std::string text;
    for (int n = 0; n < 8; ++n) text += "mad r0, r0, c2, texcoord0;";
    return text;
  }();
  const Case kCases[] = {
      {"a float compare",
       "ifc(ge) texcoord0.x, c0.x; add r0, texcoord0, c1; else; mul r0, texcoord0, c2; endif",
       {1, 0, 0, 0}},
      {"an integer test",
       "ftoi r1, texcoord0; ilt r2.x, r1.x, c4.x; mov r0, c3; if_nz r2.x; add r0, texcoord0, c1; endif",
       {1, 0, 0, 0}},
      {"one arm empty", "mov r0, c1; ifc(lt) texcoord0.y, c0.y; mul r0, texcoord0, c2; endif", {1, 0, 0, 0}},
      {"nested ifs",
       "ifc(ge) texcoord0.x, c0.x; ifc(lt) texcoord0.y, c1.y; add r0, texcoord0, c1; else;"
       "mov r0, c3; endif; else; mul r0, texcoord0, c2; endif",
       {2, 0, 0, 0}},
      {"arms too large to run both",
       "mov r0, c1; ifc(ge) texcoord0.x, c0.x;" + large + "else;" + large + "endif",
       {1, 1, 1, 0}},
      // Neither a kill nor a break runs for lanes that did not take its arm.
      {"a kill",
       "mov r0, c1; ifc(ge) texcoord0.x, c0.x; add r1, texcoord0, -c1; kill r1; mov r0, c2; endif",
       {1, 1, 1, 1}},
      {"a break",
       "def i0, 3, 0, 1, 0; mov r0, c1; loop i0; add r0, r0, c2; ifc(ge) r0.x, c0.x; break; endif;"
       "endloop",
       {1, 1, 1, 1}},
  };
  constexpr RequestFlag kModes[] = {RequestFlag::FlattenNever, RequestFlag::FlattenByCost, RequestFlag::FlattenEagerly,
                                    RequestFlag::FlattenAlways};
  for (const Case& c : kCases) {
    for (int mode = 0; mode < 4; ++mode) {
      // Both outcomes of the first test.
      for (const Vec4 c0 : {Vec4{-9, -9, -9, -9}, Vec4{9, 9, 9, 9}}) {
        CheckedCompiler compiler;
        compiler.context.suppressedOptions = {Option::UnrollBeforeSsa};
        ShaderCompilerSetOption(compiler.flags, kModes[mode], true);
        ASSERT_TRUE(compiler.check(Fragment(c.body, c0))) << c.what << ", mode " << mode;
        const std::string& listing = compiler.listings["PeepholePass"];
        EXPECT_EQ(CountOf(listing, "IF_HEADER"), c.ifsLeft[mode]) << c.what << ", mode " << mode << "\n" << listing;
      }
    }
  }
  // The same as a vertex program.
  CheckedCompiler compiler;
  ASSERT_TRUE(compiler.check({AssembleIl("vertex; dclinput(0xff) v0; ifc(ge) v0.x, c0.x; add r0, v0, c1; else;"
                                         "mul r0, v0, c2; endif; mov pos0, r0"),
                              {{1, 2, 3, 4}, {0.5f, -1, 2, 0.25f}, {2, 0.5f, -2, 1}},
                              {{il::RegisterType::Vertex}},
                              {{il::RegisterType::Pos}}}));
  EXPECT_EQ(CountOf(compiler.listings["PeepholePass"], "IF_HEADER"), 0) << compiler.listings["PeepholePass"];
}

TEST(FlowPasses, KeepRandomProgramsUnderEachSetting) {
  const CompilerSetting kSettings[] = {
      {"everything", {}},
      {"no memory forwarding", {Option::ForwardMemoryValues}},
      {"no if-to-select", {Option::IfToSelect}},
      {"no derivative placement", {Option::PlaceDerivatives}},
      {"no counted loops", {Option::ConvertCountedLoops}},
      {"no unrolling in SSA form", {Option::UnrollInSsa}},
      {"no folding after unrolling", {Option::FoldUnrolledLoops}},
      {"no derivative hoisting", {}, {}, {RequestFlag::NoDerivativeHoisting}},
      {"no if flattening", {}, {}, {RequestFlag::NoIfFlattening}},
      {"never flatten", {}, {}, {RequestFlag::FlattenNever}},
      {"flatten by cost", {}, {}, {RequestFlag::FlattenByCost}},
      {"flatten eagerly", {}, {}, {RequestFlag::FlattenEagerly}},
      {"always flatten", {}, {}, {RequestFlag::FlattenAlways}},
      {"always flatten, nothing optional", sc::OptionalPasses(), {}, {RequestFlag::FlattenAlways}},
      {"channels packed", {}, {Option::PackChannels}},
  };
  // Longer runs come from VEK_TEST_SEEDS; the sanitiser build runs this one too.
  const SeedRange seeds(20);
  for (const CompilerSetting& setting : kSettings) {
    for (uint32_t seed = seeds.first; seed < seeds.end; ++seed) {
      CheckedCompiler compiler(setting);
      const il::Stage stage = seed % 2 ? il::Stage::Vertex : il::Stage::Fragment;
      const bool kills = stage == il::Stage::Fragment && seed % 3 == 0;
      const IlGeneratorOptions options = {
          .stage = stage, .kills = kills, .derivatives = true, .flowShapes = seed % 3 != 2};
      ASSERT_TRUE(compiler.check(GenerateIl(seed, options), seed)) << setting.name << ", seed " << seed;
    }
  }
}

TEST(MergedIfs, IfsOnOneConditionShareOneBranch) {
  struct Case {
    const char* what;
    std::string body;
    int ifsLeft;
  };
  const std::string first = "ifc(ge) texcoord0.x, c0.x; add r0, texcoord0, c1; else; mul r0, texcoord0, c2; endif;";
  const std::string second = "ifc(ge) texcoord0.x, c0.x; add r1, texcoord0, c2; else; mov r1, c1; endif;";
  const Case kCases[] = {
      {"two ifs", first + "add r3, r0, c3;" + second + "add r0, r3, r1", 1},
      {"three ifs", first + second + "add r3, r0, r1;" + second + "add r0, r3, r1", 1},
      {"another component", first + "ifc(ge) texcoord0.y, c0.y; mov r1, c1; else; mov r1, c2; endif; add r0, r0, r1",
       2},
      // What runs between them is read in the later if's arm.
      {"a value read in the later arm",
       first + "add r3, r0, c3; ifc(ge) texcoord0.x, c0.x; add r1, r3, c2; else; mov r1, c1; endif; add r0, r3, r1", 2},
      {"the later if in a loop", first + "def i0, 2, 0, 1, 0; loop i0;" + second + "add r0, r0, r1; endloop", 2},
  };
  for (const Case& c : kCases) {
    for (const Vec4 c0 : {Vec4{-9, -9, -9, -9}, Vec4{9, 9, 9, 9}}) {
      CheckedCompiler compiler;
      ShaderCompilerSetOption(compiler.flags, RequestFlag::FlattenNever, true);
      compiler.context.suppressedOptions = {Option::UnrollBeforeSsa, Option::UnrollInSsa};
      ASSERT_TRUE(compiler.check(Fragment(c.body, c0))) << c.what;
      const std::string& listing = compiler.listings["RemoveEmptyControlFlow"];
      EXPECT_EQ(CountOf(listing, "IF_HEADER"), c.ifsLeft) << c.what << "\n" << listing;
    }
  }
}

/// The ids of the stores in the listing, in order, and the memory that each load reads.
struct MemoryChain {
  explicit MemoryChain(const std::string& listing) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      const size_t equals = line.find(" = ");
      if (equals == std::string::npos) continue;
      const int id = std::stoi(line.substr(line.find('%') + 1));
      if (line.compare(equals, 9, " = STORE ") == 0) stores.push_back(id);
      if (line.compare(equals, 8, " = LOAD ") == 0) loads.push_back(std::stoi(line.substr(equals + 9)));
    }
  }
  /// Which store a load reads, counting from 0; -1 for the memory that the program starts with.
  int storeReadBy(size_t load) const {
    const auto found = std::find(stores.begin(), stores.end(), loads.at(load));
    return found == stores.end() ? -1 : static_cast<int>(found - stores.begin());
  }

  std::vector<int> stores, loads;
};

TEST(MemoryValues, LoadsReadTheStoreOfTheirElementAndOverwrittenStoresGo) {
  struct Case {
    const char* what;
    std::string body;
    int stores;
    /// Which store the last load reads; -1 for the memory that the program starts with.
    int read;
  };
  const std::string array = "dclitemp x0[4]; ftoi r1, c4;";
  const Case kCases[] = {
      // The store that the load no longer waits for is dead.
      {"past a store to another constant element", "mov x0[2], c2; mov x0[1], c3; mov r0, x0[2]", 1, 0},
      {"the first of two stores to one element goes", "mov x0[1], c2; mov x0[2], c3; mov x0[1], c5; mov r0, x0[1]", 2,
       1},
      {"a store of fewer components stays", "mov x0[1], c2; mov x0[1].xy, c3; mov r0, x0[1]", 2, 1},
      // Two indexes that are equal when the program runs: the load must read the later store.
      {"past a store through another index", "mov x0[r1.x], texcoord0; mov x0[r1.y], c1; mov r0, x0[r1.x]", 2, 1},
      {"past a store through another index, constant first", "mov x0[1], texcoord0; mov x0[r1.y], c1; mov r0, x0[1]", 2,
       1},
  };
  for (const Case& c : kCases) {
    for (const bool forwarding : {true, false}) {
      CheckedCompiler compiler;
      if (!forwarding) compiler.context.suppressedOptions = {Option::ForwardMemoryValues};
      // c4 makes both indexes 1, or 1 and 2.
      for (const Vec4 indexes : {Vec4{1, 1, 0, 0}, Vec4{1, 2, 0, 0}}) {
        GeneratedIl program = Fragment(array + c.body);
        program.constants[4] = indexes;
        ASSERT_TRUE(compiler.check(program)) << c.what;
        const MemoryChain chain(compiler.listings["PeepholePass"]);
        if (!forwarding) continue;
        EXPECT_EQ(chain.stores.size(), c.stores) << c.what << "\n" << compiler.listings["PeepholePass"];
        EXPECT_EQ(chain.storeReadBy(chain.loads.size() - 1), c.read) << c.what << "\n"
                                                                     << compiler.listings["PeepholePass"];
      }
    }
  }
}

TEST(IfToSelect, OnlyIfsThatPixelsOfAQuadMayDisagreeOnBecomeSelectsWhenIfsAreClassified) {
  struct Case {
    const char* what;
    std::string body;
    bool classified;
    int selects;
  };
  const std::string choice = "mov r0, r1; else; mov r0, r2; endif";
  const std::string values = "add r1, texcoord0, c1; mul r2, texcoord0, c2;";
  const Case kCases[] = {
      {"unclassified", values + "ifc(lt) texcoord0.x, c0.x;" + choice, false, 1},
      {"on an input", values + "ifc(lt) texcoord0.x, c0.x;" + choice, true, 0},
      {"on a derivative and an input", values + "dsx r3, texcoord0; ifc(lt) r3.x, texcoord0.y;" + choice, true, 1},
      {"arms that compute", "ifc(lt) texcoord0.x, c0.x; add r0, texcoord0, c1; else; mov r0, c2; endif", false, 0},
  };
  for (const Case& c : kCases) {
    for (const Vec4 c0 : {Vec4{-9, -9, -9, -9}, Vec4{9, 9, 9, 9}}) {
      CheckedCompiler compiler;
      // Never flattened whole, which would leave nothing to choose.
      ShaderCompilerSetOption(compiler.flags, RequestFlag::FlattenNever, true);
      if (!c.classified) compiler.context.suppressedOptions = {Option::PeepholeSimplify};
      ASSERT_TRUE(compiler.check(Fragment(c.body, c0))) << c.what;
      const std::string& listing = compiler.listings["PeepholePass"];
      EXPECT_EQ(CountOf(listing, "= CND"), c.selects) << c.what << "\n" << listing;
      EXPECT_EQ(CountOf(compiler.listings["RemoveEmptyControlFlow"], "IF_HEADER"), 1 - c.selects) << c.what;
    }
  }
}

TEST(DerivativePlacement, DerivativesThatOneArmReadsMoveThereWithABlockForTheWholeQuad) {
  struct Case {
    const char* what;
    std::string body;
    int anyBlocks, mirrors;
  };
  const std::string operand = "mul r2, texcoord0, c3; dsx r1, r2;";
  const std::string inner = "ifc(lt) texcoord0.x, c0.x; add r0, r1, c1; else; mov r0, c2; endif";
  const Case kCases[] = {
      {"one arm", operand + inner, 1, 1},
      {"an if in the second arm", operand + "ifc(ge) texcoord0.y, c0.y; mov r0, c3; else;" + inner + "; endif", 1, 2},
      {"two derivatives", operand + "dsy r3, r2; ifc(lt) texcoord0.x, c0.x; add r0, r1, r3; else; mov r0, c2; endif", 1,
       1},
      // Moved up out of its arm with what it reads; only the footer reads it, so it stays there.
      {"a derivative in an arm",
       "ifc(lt) texcoord0.x, c0.x; mul r2, texcoord0, c3; dsx r0, r2; else; mov r0, c2; endif", 0, 0},
      // Pixels of a quad are likely to take different arms, and the jump saves little.
      {"an if on a derivative",
       operand + "dsx r4, texcoord0; ifc(lt) r4.x, texcoord0.x; add r0, r1, c1; else;"
                 "mov r0, c2; endif",
       0, 0},
      {"an if in a loop",
       operand + "def i0, 2, 0, 1, 0; mov r0, c2; loop i0;"
                 "ifc(lt) texcoord0.x, c0.x; add r0, r0, r1; endif; endloop",
       0, 0},
  };
  const auto inputs = [](int, unsigned lane) {
    return Vec4{static_cast<float>(lane % 4), static_cast<float>(lane % 2 * 3), static_cast<float>(lane / 2 % 2), 1};
  };
  for (const Case& c : kCases) {
    CheckedCompiler compiler;
    compiler.context.suppressedOptions = {Option::UnrollBeforeSsa, Option::UnrollInSsa};
    ASSERT_TRUE(compiler.check(Fragment(c.body))) << c.what;
    const std::string& listing = compiler.listings["PeepholePass"];
    EXPECT_EQ(CountOf(listing, " ANY "), c.anyBlocks) << c.what << "\n" << listing;
    EXPECT_EQ(CountOf(listing, " MIRROR "), c.mirrors) << c.what << "\n" << listing;

    // Each pixel gets what the derivative gives where every pixel of the quad computes it.
    std::vector<Vec4> placed, kept;
    for (const bool placing : {true, false}) {
      MachineRig rig;
      rig.input = inputs;
      rig.constants = {{1.5f, 1.5f, 0, 0}, {0.5f, 0, 1, 2}, {0.25f, 0.5f, 0.75f, 1}, {2, -3, 4, 1}};
      if (!placing) rig.context.suppressedOptions = {Option::PlaceDerivatives};
      ASSERT_TRUE(rig.compile(AssembleIl("fragment; dclinput(0xff) texcoord0;" + c.body + "; mov pcolor0, r0")))
          << c.what;
      ASSERT_TRUE(rig.run()) << c.what;
      for (unsigned lane = 0; lane < MachineRig::kLanes; ++lane)
        (placing ? placed : kept).push_back(rig.result({il::RegisterType::PColor}, lane));
    }
    EXPECT_EQ(placed, kept) << c.what;
  }
}

/// A while loop over r2.x, which starts at l0.x and adds l0.y each round; `test` leaves it at the top of the body. Each
/// round adds the counter, scaled, to r0.x and multiplies r0.y by texcoord0.y, so that the products count the rounds.
std::string WhileLoop(const std::string& literals, const std::string& test, const std::string& more = "") {
  return literals + "; mov r0, c4; mov r2.x, l0.x; whileloop; " + test +
         "; mad r0.x, r2.x, c1.w, r0.x; mul r0.y, r0.y, texcoord0.y;" + more + " add r2.x, r2.x, l0.y; endloop";
}

TEST(CountedLoops, WhileLoopsThatCountToALiteralAreUnrolledAsOftenAsTheyRun) {
  struct Case {
    const char* what;
    std::string body;
    /// Copies of the body after unrolling, or -1 when the loop stays a while loop.
    int rounds;
    /// Breaks that stay; a loop with one is counted but not unrolled.
    int breaksLeft = 0;
  };
  const Case kCases[] = {
      {"from 0 by 1 while below 10", WhileLoop("defliteral l0, 0.0, 1.0, 10.0, 0", "breakc(ge) r2.x, l0.z"), 10},
      {"the bound first", WhileLoop("defliteral l0, 0.0, 1.0, 3.0, 0", "breakc(le) l0.z, r2.x"), 3},
      {"down by 2 past a bound between steps", WhileLoop("defliteral l0, 9.0, -2.0, 2.5, 0", "breakc(lt) r2.x, l0.z"),
       4},
      {"a start past the bound", WhileLoop("defliteral l0, 5.0, 1.0, 3.0, 0", "breakc(ge) r2.x, l0.z"), 0},
      {"until equal", WhileLoop("defliteral l0, 0.0, 0.5, 2.0, 0", "breakc(eq) r2.x, l0.z"), 4},
      {"a float counter that rounds", WhileLoop("defliteral l0, 0.0, 0.1, 1.0, 0", "breakc(ge) r2.x, l0.z"), 10},
      {"an integer counter",
       "defliteral l0, 0, 1, 6, 0; mov r0, c4; mov r2.x, l0.x; whileloop; ige r3.x, r2.x, l0.z; break_nz r3.x; "
       "mul r0.y, r0.y, texcoord0.y; iadd r2.x, r2.x, l0.y; endloop",
       6},
      {"a bound that is no literal", WhileLoop("defliteral l0, 0.0, 1.0, 0, 0", "breakc(ge) r2.x, c1.z"), -1},
      {"the sum reaches the counter through a copy",
       "defliteral l0, 0, 1, 3, 0; mov r0, c4; mov r2.x, l0.x; loop i0; ige r3.x, r2.x, l0.z; break_nz r3.x; "
       "mul r0.y, r0.y, texcoord0.y; iadd r4.x, r2.x, l0.y; mov r2.x, r4.x; endloop; def i0, 65535, 0, 1, 0",
       3},
      // The language's loops on a unit without integers: the compare's 1 or 0 is tested against zero.
      {"the compare's result tested against zero",
       "defliteral l0, 0.0, 1.0, 3.0, 0; mov r0, c4; mov r2.x, l0.x; loop i0; lt r3.x, r2.x, l0.z; "
       "ifc(eq) r3.x, l0.w; break; endif; mul r0.y, r0.y, texcoord0.y; add r2.x, r2.x, l0.y; endloop; "
       "def i0, 65535, 0, 1, 0",
       3},
      {"the compare's result tested against zero the other way",
       "defliteral l0, 0.0, 1.0, 2.0, 0; mov r0, c4; mov r2.x, l0.x; loop i0; ge r3.x, r2.x, l0.z; "
       "ifc(ne) r3.x, l0.w; break; endif; mul r0.y, r0.y, texcoord0.y; add r2.x, r2.x, l0.y; endloop; "
       "def i0, 65535, 0, 1, 0",
       2},
      {"a step that takes a literal away",
       "defliteral l0, 6.0, 2.0, 0.0, 0; mov r0, c4; mov r2.x, l0.x; whileloop; breakc(le) r2.x, l0.z; "
       "mul r0.y, r0.y, texcoord0.y; sub r2.x, r2.x, l0.y; endloop",
       3},
      {"a counter that is multiplied",
       "defliteral l0, 1.0, 2.0, 8.0, 0; mov r0, c4; mov r2.x, l0.x; whileloop; breakc(ge) r2.x, l0.z; "
       "mul r0.y, r0.y, texcoord0.y; mul r2.x, r2.x, l0.y; endloop",
       -1},
      {"a second break",
       WhileLoop("defliteral l0, 0.0, 1.0, 4.0, 0", "breakc(ge) r2.x, l0.z", "breakc(gt) r0.y, c1.z;"), 4, 1},
  };
  for (const Case& c : kCases) {
    for (const bool unroll : {true, false}) {
      CheckedCompiler compiler;
      ShaderCompilerSetOption(compiler.flags, RequestFlag::FlattenNever, true);
      if (!unroll) compiler.context.suppressedOptions = {Option::UnrollInSsa};
      ASSERT_TRUE(compiler.check(Fragment(c.body))) << c.what;
      const std::string& listing = compiler.listings["PeepholePass"];
      const bool converted = c.rounds >= 0;
      EXPECT_EQ(CountOf(listing, "IR_WHILE_START"), converted ? 0 : 1) << c.what << "\n" << listing;
      if (unroll && converted && c.breaksLeft == 0) {
        EXPECT_EQ(CountOf(listing, "LOOP_HEADER"), 0) << c.what << "\n" << listing;
        EXPECT_EQ(CountOf(listing, "= MUL_V"), c.rounds) << c.what << "\n" << listing;
      } else if (converted) {
        EXPECT_EQ(CountOf(listing, "IR_LOOP_START"), 1) << c.what << "\n" << listing;
        EXPECT_EQ(CountOf(listing, " BREAK "), c.breaksLeft) << c.what << "\n" << listing;
      }
    }
  }
}

TEST(CountedLoops, ConvertedLoopsDrawTheirRoundsOnTheGpuModel) {
  // Unrolled and as counted loops of the hardware, both stages.
  for (const bool unroll : {true, false}) {
    MachineRig rig;
    if (!unroll) rig.context.suppressedOptions = {Option::UnrollInSsa};
    std::string listing;
    rig.beforeScheduling = [&](sc::FlowGraph& graph) { listing = ToString(graph); };
    rig.constants = {{1, 2, 3, 4}, {0.5f, -1, 2, 0.25f}};
    const std::string loop = WhileLoop("defliteral l0, 1.0, 0.5, 4.0, 0", "breakc(ge) r2.x, l0.z");
    const il::Register outputs[] = {{il::RegisterType::PColor}};
    EXPECT_TRUE(rig.matchesReference(
        AssembleIl("fragment; dclinput(0xff) texcoord0;" + loop + "; add r0, r0, texcoord0; mov pcolor0, r0"), outputs))
        << unroll;
    EXPECT_EQ(CountOf(listing, "IR_WHILE_START"), 0) << listing;
    EXPECT_EQ(CountOf(listing, "IR_LOOP_START"), unroll ? 0 : 1) << listing;
  }
}

TEST(CountedLoops, ReadsIndexedByTheCounterReadTheirConstantsOnceUnrolled) {
  const struct {
    const char* what;
    std::string body;
    /// What computes the index from the counter, gone once the counter is known in each copy.
    std::vector<const char*> indexSteps;
  } kCases[] = {
      // c[1 + i] for i = 0, 1, 2: c1, c2 and c3.
      {"a float counter",
       WhileLoop("defliteral l0, 0.0, 1.0, 3.0, 0", "breakc(ge) r2.x, l0.z; mova a0.x, r2.x; add r0, r0, c[a0.x+1]"),
       {"FLOOR"}},
      // c[1 + 2i]: c1, c3 and c5, the index made from an integer counter as compilers of the language write it.
      {"an integer counter converted and scaled",
       "defliteral l0, 0, 1, 3, 0; defliteral l1, 2.0, 0.0, 0.0, 0.0; mov r0, c4; mov r2.x, l0.x; loop i0; "
       "ige r3.x, r2.x, l0.z; break_nz r3.x; itof r4.x, r2.x; mad r5.x, r4.x, l1.x, l1.y; mova a0.x, r5.x; "
       "add r0, r0, c[a0.x+1]; iadd r2.x, r2.x, l0.y; endloop; def i0, 65535, 0, 1, 0",
       {"FLOOR", "INT_TO_FLT", "MULADD_V", "ADDi"}},
  };
  for (const auto& c : kCases) {
    for (const bool fold : {true, false}) {
      CheckedCompiler compiler;
      if (!fold) compiler.context.suppressedOptions = {Option::FoldUnrolledLoops};
      ASSERT_TRUE(compiler.check(Fragment(c.body))) << c.what;
      const std::string& listing = compiler.listings["PeepholePass"];
      EXPECT_EQ(CountOf(listing, "LOOP_HEADER"), 0) << c.what << "\n" << listing;
      EXPECT_EQ(CountOf(listing, "= IR_PROJECTION"), fold ? 0 : 3) << c.what << "\n" << listing;
      for (const char* step : c.indexSteps)
        EXPECT_EQ(CountOf(listing, step) == 0, fold) << c.what << ", " << step << "\n" << listing;
    }
  }
}

TEST(CountedLoops, LoadsOfElementsThatEachCopyKnowsReadWhatTheCopiesStored) {
  // x0[i] = texcoord0 * c1 with x0[i].y = c2.x over it, for i = 0, 1, 2; c4.x, 2 or 0 when the program runs, is an
  // element that no copy knows.
  const std::string loop =
      "dclitemp x0[4]; ftoi r1, c4; defliteral l0, 0, 1, 3, 0; mov x0[3], c3; mov r2.x, l0.x; loop i0; "
      "ige r3.x, r2.x, l0.z; break_nz r3.x; mul r4, texcoord0, c1; mov x0[r2.x], r4; mov x0[r2.x].y, c2.x; "
      "iadd r2.x, r2.x, l0.y; endloop; def i0, 65535, 0, 1, 0; ";
  const struct {
    const char* what;
    std::string reads;
    int loadsLeft;
  } kCases[] = {
      {"elements of two stores each", "add r0, x0[0], x0[2]", 0},
      {"an element stored before the loop, past stores to the others", "mov r0, x0[3]", 0},
      {"past a store to an element that no copy knows", "mov x0[r1.x], c5; add r0, x0[0], x0[1]", 2},
  };
  for (const auto& c : kCases) {
    for (const Vec4 index : {Vec4{2, 0, 0, 0}, Vec4{0, 0, 0, 0}}) {
      CheckedCompiler compiler;
      GeneratedIl program = Fragment(loop + c.reads);
      program.constants[4] = index;
      ASSERT_TRUE(compiler.check(program)) << c.what;
      const std::string& listing = compiler.listings["PeepholePass"];
      EXPECT_EQ(CountOf(listing, "LOOP_HEADER"), 0) << c.what << "\n" << listing;
      EXPECT_EQ(CountOf(listing, "= LOAD"), c.loadsLeft) << c.what << "\n" << listing;
    }
  }
}

/// What vertex `vertex` reads from input `number` of a program that computes several.
Vec4 VertexInputValue(int vertex, int number) { return GeneratedInput(100 * vertex + number + 1); }

/// Runs the graph with the inputs of `vertex` as the program's own, and those of the further vertices beside them.
IrMachine RunForVertex(const sc::FlowGraph& graph, const GeneratedIl& program, int vertex) {
  IrMachine machine;
  for (int n = 0; n < std::ssize(program.constants); ++n) machine.set(RegFile::FloatConst, n, program.constants[n]);
  for (const il::Register& input : program.inputs) {
    machine.set(RegFile::VertexInput, input.number, VertexInputValue(vertex, input.number));
    for (int k = 1; k <= sc::VertexCopies::kFurtherVertices; ++k) {
      machine.vertexInputs[{k, {RegFile::VertexInput, input.number}}] =
          std::bit_cast<IrMachine::Bits>(VertexInputValue(k, input.number));
    }
  }
  machine.run(graph);
  return machine;
}

TEST(OutputCopies, EachFurtherVertexComputesItsOutputsFromItsOwnInputs) {
  const auto programOf = [](const std::string& test) {
    // A loop whose bound is no literal keeps its phis, which its values reach again.
    return GeneratedIl{
        AssembleIl("vertex; dclinput(0xff) v0; dclinput(0xff) v1; dcloutput(6) out1; defliteral l0, 0.0, 1.0, 0, 0;"
                   "mov r0, v0; mov r2.x, l0.x; whileloop; breakc(ge) r2.x, c1.z; mad r0, r0, c0, v1;"
                   "add r2.x, r2.x, l0.y; endloop; ifc(ge) " +
                   test + "; mul r1, r0, v1; else; add r1, r0, c3; endif; mov pos0, r1; add out1, r0, v1.yxwz"),
        {{1, 2, 3, 4}, {0.5f, -1, 2, 0.25f}, {0.25f, 0.5f, -2, 1}, {-1, 1, 0.25f, 3}},
        {{il::RegisterType::Vertex, 0}, {il::RegisterType::Vertex, 1}},
        {{il::RegisterType::Pos}}};
  };
  for (const LinkedMode mode : {LinkedMode::None, LinkedMode::ReplicatedOutputs}) {
    const bool copied = mode == LinkedMode::ReplicatedOutputs;
    const GeneratedIl program = programOf("c2.x, c1.x");
    CheckedCompiler compiler;
    compiler.yolt.linkedMode = mode;
    IrMachine::Place uncopied;
    int passesChecked = 0;
    compiler.alsoRun = [&](std::string_view pass, sc::FlowGraph& graph) {
      // The second vertex takes no copy of the first output.
      if (pass == "TranslateIlProgram" && copied) {
        graph.vertexCopies.placeholders[1][0] = nullptr;
        uncopied = {graph.vertexCopies.outputs[0]->dest.file, graph.vertexCopies.outputs[0]->dest.number};
      }
      if (graph.inRegisterForm()) return;
      ++passesChecked;
      const IrMachine all = RunForVertex(graph, program, 0);
      int copies = 0;
      for (int k = 1; k <= sc::VertexCopies::kFurtherVertices; ++k) {
        for (const auto& [place, bits] : RunForVertex(graph, program, k).outputs) {
          const auto copy = all.vertexOutputs.find({k, place});
          if (copy == all.vertexOutputs.end()) continue;
          ++copies;
          EXPECT_TRUE(NearlyEqual(std::bit_cast<Vec4>(copy->second), std::bit_cast<Vec4>(bits)))
              << "vertex " << k << " after " << pass << "\n"
              << ToString(graph);
        }
      }
      EXPECT_EQ(copies, copied ? 3 * 2 - 1 : 0) << pass << "\n" << ToString(graph);
      EXPECT_FALSE(all.vertexOutputs.contains({2, uncopied})) << pass;
    };
    ASSERT_TRUE(compiler.check(program)) << int{ToUnderlying(mode)};
    EXPECT_GT(passesChecked, 0);
  }
  // Copies that only copy values follow the program's own vertex through its branches, so a branch on what a vertex
  // reads refuses the compile.
  CheckedCompiler compiler;
  compiler.yolt.linkedMode = LinkedMode::ReplicatedOutputs;
  EXPECT_FALSE(compiler.check(programOf("v1.x, c2.x")));
  EXPECT_EQ(compiler.fault(), "");
}

}  // namespace
}  // namespace vek::test
