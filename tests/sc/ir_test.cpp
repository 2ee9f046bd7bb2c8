#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "sc/ir/dominators.h"
#include "sc/ir/folding.h"
#include "sc/ir/gathering.h"
#include "sc/ir/normalize.h"
#include "sc/ir/printer.h"
#include "sc/ir/tracing.h"
#include "sc/ir/verifier.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/targets/target_compiler.h"
#include "sc/targets/target_info.h"
#include "test_compiler.h"

namespace vek::sc {
namespace {

struct Ir : testing::Test, test::TestGraph {
  Ir() {
    graph.form = GraphForm::Ssa;
    AddFlowEdge(graph.entry(), graph.exit());
    block = graph.insertBlockOnEdge(graph.entry(), graph.exit());
  }
  IRInst* add(Op op, std::initializer_list<IROperand> sources, WriteMask mask = {}) {
    IRInst* inst = graph.newValue(op, sources, mask);
    block->append(inst);
    return inst;
  }
  IRInst* value() { return add(Op::MOV_V, {graph.literals.operandFor(FloatLiterals(1, 2, 3, 4))}); }

  IRBlock* block;
};

TEST(Channels, SwizzlesComposeAndFill) {
  EXPECT_EQ(ComposeSwizzle(Swizzle("wzyx"), Swizzle("xx_1")), Swizzle("ww_1"));
  EXPECT_EQ(Swizzle("_y__").filled(), Swizzle("yyyy"));
  EXPECT_EQ(Swizzle("_yx_").normalised(), Swizzle("xyxw"));
  EXPECT_EQ(Swizzle("zz0x").components(ChannelSet("yzw")), ChannelSet("xz"));
  EXPECT_TRUE(SwizzlesCompatible(Swizzle("x_z_"), Swizzle("xy__")));
  EXPECT_FALSE(SwizzleCovers(Swizzle("x_z_"), Swizzle("xy__")));
}

TEST_F(Ir, CommutativeOperationsReadLiteralsAndConstantsSecond) {
  IRInst* input = graph.newInst(Op::IR_LOAD_INTERP);
  input->setDest(RegFile::TexCoord, 0);
  graph.entry()->append(input);
  IRInst* uniform = graph.newInst(Op::IR_LOAD_CONST);
  uniform->setDest(RegFile::FloatConst, 3);
  graph.entry()->append(uniform);
  const auto literal = [&](float v) { return graph.literals.operandFor(v); };
  const float nan = std::nanf("");
  struct Case {
    IROperand first, second;
    bool swapped;
  };
  const Case kCases[] = {
      {literal(3), input, true},        {input, literal(3), false},
      {literal(2), literal(3), true},  // the common factor second
      {literal(3), literal(-1), false}, {literal(nan), input, false},
      {uniform, input, true},           {input, uniform, false},
  };
  for (const Case& c : kCases) {
    IRInst* product = add(Op::MUL_V, {c.first, c.second});
    const IRInst* before = product->sourceDef(1);
    CanonicalizeOperandOrder(*product);
    EXPECT_EQ(product->sourceDef(1) != before, c.swapped) << ToString(*product);
  }
}

TEST_F(Ir, UsersFollowEveryEdit) {
  IRInst *a = value(), *b = value();
  IRInst* sum = add(Op::MULADD_V, {a, a, b}, WriteMask("x"));
  sum->setPrevValue(b);
  EXPECT_EQ(a->useCount(), 2);
  EXPECT_EQ(a->users().products(), 2);

  IRInst* copy = sum->clone();
  EXPECT_EQ(a->useCount(), 2);
  EXPECT_TRUE(copy->hasNoUses());
  block->append(copy);
  EXPECT_EQ(b->useCount(), 4);
  EXPECT_EQ(b->users().products(), 4);

  sum->changeOpcode(Op::ADD_V);
  EXPECT_EQ(sum->lastSource(), 3);
  EXPECT_EQ(sum->prevValue(), b);
  EXPECT_EQ(sum->appendSource(a), 3);
  EXPECT_EQ(sum->prevValue(), b);
  EXPECT_EQ(a->users().products(), 2) << "only the copy is still a product";

  copy->remove();
  EXPECT_EQ(a->users().products(), 0);
  b->replaceUsesWith(a);
  EXPECT_TRUE(b->deleteIfDead());
  EXPECT_EQ(a->useCount(), 4);
  EXPECT_EQ(VerifyGraph(graph), "");

  block->append(a);
  EXPECT_NE(VerifyGraph(graph), "") << "a use in front of its definition";
}

// Scheduling leaves definitions out of the order of their readers, but not gone: until registers are allocated, which
// takes moves out, every source names an instruction in a block.
TEST_F(Ir, TheVerifierFindsASourceThatNamesARemovedInstruction) {
  IRInst* a = value();
  add(Op::MUL_V, {{a, Swizzle("____")}, a});
  a->remove();
  for (const auto& [form, scheduled, fault] :
       {std::tuple{GraphForm::Ssa, false, true}, {GraphForm::Ssa, true, true}, {GraphForm::Allocated, true, false}}) {
    graph.form = form;
    graph.flags.set(GraphFlag::Scheduled, scheduled);
    EXPECT_EQ(VerifyGraph(graph).find("reads a removed instruction") != std::string::npos, fault)
        << int(form) << " " << scheduled << ": " << VerifyGraph(graph);
  }
}

// What only some kinds of instruction carry is held apart from the record: a copy must take its own, and an
// instruction that never had any must read the defaults.
TEST_F(Ir, ACopyTakesWhatOnlySomeKindsOfInstructionCarry) {
  IRInst* coordinate = value();
  EXPECT_EQ(coordinate->fetch().resource, -1);
  EXPECT_FALSE(coordinate->literal()[kX].known());
  EXPECT_EQ(coordinate->phiPart(), nullptr);
  IRInst* fetch = add(Op::FETCHTEXTUREMAP, {coordinate});
  fetch->editFetch().resource = 3;
  fetch->editIo().number = 7;
  fetch->setExtraCount(2);

  IRInst* copy = fetch->clone();
  EXPECT_EQ(copy->fetch().resource, 3);
  EXPECT_EQ(copy->io().number, 7);
  EXPECT_EQ(copy->extraCount(), 2);
  copy->editFetch().resource = 5;
  EXPECT_EQ(fetch->fetch().resource, 3) << "the copy shares the original's parts";

  // Becoming a copy of an instruction without parts clears them, but keeps the split of a phi.
  copy->setPhiPart(fetch);
  copy->copyFrom(*coordinate);
  EXPECT_EQ(copy->fetch().resource, -1);
  EXPECT_EQ(copy->io().number, 0);
  EXPECT_EQ(copy->extraCount(), 0);
  EXPECT_EQ(copy->phiPart(), fetch);
  EXPECT_EQ(coordinate->fetch().resource, -1);
}

TEST_F(Ir, ARemovedInstructionsRecordServesANewOneOnlyOnceThePassIsOverAndNothingReadsIt) {
  IRInst *first = value(), *second = value(), *reinserted = value(), *stillRead = value();
  add(Op::MOV_V, {stillRead});
  second->remove();
  first->remove();
  reinserted->remove();
  block->append(reinserted);
  stillRead->remove();
  const IRInst* duringThePass = graph.newInst(Op::ADD_V);
  EXPECT_NE(duringThePass, first);
  EXPECT_NE(duringThePass, second);

  graph.recycleDroppedInstructions();
  // Lowest first, so that instructions made in order fill the gaps in order; each record once.
  IRInst* made[] = {graph.newInst(Op::ADD_V), graph.newInst(Op::ADD_V), graph.newInst(Op::ADD_V)};
  EXPECT_EQ(made[0], first);
  EXPECT_EQ(made[1], second);
  EXPECT_NE(made[2], reinserted);
  EXPECT_NE(made[2], stillRead);
  EXPECT_GT(made[0]->id(), duringThePass->id());
  EXPECT_EQ(made[0]->lastSource(), 2);
  EXPECT_EQ(made[0]->sourceDef(1), nullptr);
  EXPECT_FALSE(made[0]->isLive());
  EXPECT_EQ(reinserted->op(), Op::MOV_V);
  EXPECT_TRUE(reinserted->isLive());
  EXPECT_EQ(stillRead->useCount(), 1);
}

// Gathering moves the arithmetic's records, their operand lists and their users entries into fresh memory in the
// order of the program. The program must read the same after it, and each operand still hold its own entry, as editing
// it afterwards needs.
TEST_F(Ir, GatheringLaysOutTheProgramInItsOrderAndKeepsIt) {
  IRInst *a = value(), *b = value();
  IRInst* sum = add(Op::ADD_V, {a, b});
  IRInst* dead = add(Op::MUL_V, {a, sum});
  IRInst* twice = add(Op::ADD_V, {sum, sum});
  add(Op::MULADD_V, {twice, a, b});
  dead->remove();
  const std::string before = ToString(graph);
  std::vector<uint64_t> stamps;
  for (const IRInst* inst : block->instructions()) {
    for (int i = 1; i <= inst->lastSource(); ++i) stamps.push_back(inst->sourceUseStamp(i));
  }
  size_t count = 0;
  graph.forEachInstruction([&](IRInst*) { ++count; });

  EXPECT_EQ(OperandGathering::Gather(graph), count);
  EXPECT_EQ(ToString(graph), before);
  std::vector<IRInst*> program;
  for (IRInst* inst : block->instructions()) program.push_back(inst);
  ASSERT_EQ(program.size(), 5u);
  std::vector<uint64_t> after;
  const std::byte* end = nullptr;
  for (size_t n = 0; n < program.size(); ++n) {
    const IRInst* inst = program[n];
    for (int i = 1; i <= inst->lastSource(); ++i) after.push_back(inst->sourceUseStamp(i));
    if (n > 0) {
      EXPECT_LT(program[n - 1], inst) << ToString(*inst);
    }
    // Each operand list, then the entries of the instruction's users, come after those of the one before.
    const auto* list = reinterpret_cast<const std::byte*>(inst->sources().data());
    if (end) {
      EXPECT_LE(end, list) << ToString(*inst);
    }
    end = list + inst->sources().size() * sizeof(inst->sources()[0]);
    for (const Use* use = inst->users().first(); use; use = use->next) {
      EXPECT_LE(end, reinterpret_cast<const std::byte*>(use)) << ToString(*inst);
      end = reinterpret_cast<const std::byte*>(use + 1);
    }
  }
  EXPECT_EQ(after, stamps);
  EXPECT_EQ(VerifyGraph(graph), "");

  a = program[0], b = program[1], sum = program[2], twice = program[3];
  twice->setSourceDef(1, b);
  program[4]->remove();
  EXPECT_EQ(std::vector(sum->users().begin(), sum->users().end()), std::vector{twice});
  EXPECT_TRUE(twice->hasNoUses());
  EXPECT_EQ(a->useCount(), 1);
  EXPECT_EQ(b->useCount(), 2);
  EXPECT_EQ(VerifyGraph(graph), "");
}

// The entries of a definition that many read lie with their readers after gathering, each behind its reader's operand
// list, while the list keeps its order and stamps.
TEST_F(Ir, GatheringPutsTheEntriesOfAWidelyReadValueWithItsReaders) {
  const IROperand literal = graph.literals.operandFor(5.0f);
  IRInst* constant = literal.def();
  std::vector<IRInst*> readers;
  for (int n = 0; n < 40; ++n) {
    readers.push_back(add(Op::ADD_V, {literal, literal}));
    if (n % 4 == 1) add(Op::MOV_V, {literal})->remove();
  }
  std::vector<int> order;
  std::vector<uint64_t> stamps;
  for (const Use* use = constant->users().first(); use; use = use->next) {
    order.push_back(use->user->id());
    stamps.push_back(use->stamp);
  }
  const std::string before = ToString(graph);

  OperandGathering::Gather(graph);
  EXPECT_EQ(ToString(graph), before);
  std::vector<int> orderAfter;
  std::vector<uint64_t> stampsAfter;
  for (const Use* use = constant->users().first(); use; use = use->next) {
    orderAfter.push_back(use->user->id());
    stampsAfter.push_back(use->stamp);
    const IRInst* reader = use->user;
    const auto* list = reinterpret_cast<const std::byte*>(reader->sources().data());
    const auto* entry = reinterpret_cast<const std::byte*>(use);
    EXPECT_LE(list + reader->sources().size() * sizeof(reader->sources()[0]), entry) << ToString(*reader);
    if (const IRInst* next = reader->next(); !next->isMarker()) {
      EXPECT_LT(entry, reinterpret_cast<const std::byte*>(next->sources().data())) << ToString(*reader);
    }
  }
  EXPECT_EQ(orderAfter, order);
  EXPECT_EQ(stampsAfter, stamps);
  EXPECT_EQ(VerifyGraph(graph), "");

  std::vector<IRInst*> program;
  for (IRInst* inst : block->instructions()) program.push_back(inst);
  ASSERT_EQ(program.size(), readers.size());
  for (size_t n = 0; n < program.size(); n += 2) program[n]->remove();
  program[1]->setSourceFloatLiteral(1, 6.0f);
  EXPECT_EQ(constant->useCount(), 39);
  EXPECT_EQ(VerifyGraph(graph), "");
}

// A phi of a loop reads a value that its back edge brings, defined further down the list: its operand can only follow
// that definition's moved record and entry once the walk has been there.
TEST_F(Ir, GatheringFollowsADefinitionThatComesAfterItsReader) {
  IRInst* start = value();
  IRInst* phi = add(Op::IR_PHI_NODE, {start, start});
  IRInst* step = add(Op::ADD_V, {phi, start});
  IRInst* later = add(Op::MUL_V, {step, step});
  add(Op::MOV_V, {step})->remove();
  phi->setSourceDef(2, later);
  add(Op::ADD_V, {later, phi});
  const std::string before = ToString(graph);

  OperandGathering::Gather(graph);
  EXPECT_EQ(ToString(graph), before);
  std::vector<IRInst*> program;
  for (IRInst* inst : block->instructions()) program.push_back(inst);
  ASSERT_EQ(program.size(), 5u);
  phi = program[1], later = program[3];
  EXPECT_EQ(phi->sourceDef(2), later);
  EXPECT_EQ(std::vector(later->users().begin(), later->users().end()), (std::vector{phi, program[4]}));
  phi->setSourceDef(2, program[2]);
  EXPECT_EQ(later->useCount(), 1);
  EXPECT_EQ(program[2]->useCount(), 3);
}

// However far gathering gets before memory runs out, the program reads as before and stays exact to edit.
TEST_F(Ir, GatheringThatRunsOutOfMemoryLeavesTheProgramWhole) {
  const IROperand literal = graph.literals.operandFor(2.0f);
  IRInst* last = value();
  for (int n = 0; n < 300; ++n) {
    IRInst* sum = add(Op::ADD_V, {last, literal});
    if (n % 3 == 0) add(Op::MUL_V, {sum, last})->remove();
    last = sum;
  }
  const std::string before = ToString(graph);
  for (int allowed = 0;; ++allowed) {
    host.allocationsLeft = allowed;
    bool gathered = true;
    try {
      OperandGathering::Gather(graph);
    } catch (...) {
      gathered = false;
    }
    host.allocationsLeft = -1;
    ASSERT_EQ(ToString(graph), before) << "with " << allowed << " allocations";
    ASSERT_EQ(VerifyGraph(graph), "") << "with " << allowed << " allocations";
    if (gathered) {
      EXPECT_GT(allowed, 2);
      break;
    }
  }
  for (IRInst* inst : block->instructions()) {
    if (inst->is(Op::ADD_V) && inst->hasSingleUse()) inst->replaceUsesWith(inst->sourceDef(1));
  }
  EXPECT_EQ(VerifyGraph(graph), "");
  EXPECT_EQ(literal.def()->useCount(), 300);
}

// Below a few thousand removed instructions what the walks read stays in the caches; past that, and once a quarter of
// what the last gathering found has gone since, the program is gathered again.
TEST_F(Ir, TheProgramIsGatheredOnceManyInstructionsHaveGoneSinceTheLastTime) {
  for (int n = 0; n < 40000; ++n) add(Op::MOV_V, {graph.literals.operandFor(1.0f)});
  OperandGathering gathering;
  const auto gathersAfterRemoving = [&](int count) {
    for (int n = 0; n < count; ++n) block->endMarker()->prev()->remove();
    const IROperand* list = &block->startMarker()->next()->source(1);
    gathering.afterPass(graph);
    return &block->startMarker()->next()->source(1) != list;
  };
  EXPECT_FALSE(gathersAfterRemoving(4000));
  EXPECT_TRUE(gathersAfterRemoving(100));
  EXPECT_FALSE(gathersAfterRemoving(5000)) << "a quarter of the 35,900 left is more";
  EXPECT_TRUE(gathersAfterRemoving(4000));
}

// Some targets choose a cheaper way of running a program by these marks, so they must not miss an instruction that
// only later becomes a fetch or a memory access.
TEST_F(Ir, AnInstructionThatBecomesAFetchOrAMemoryAccessMarksTheGraph) {
  const struct {
    Op op;
    bool rebuilt;
    GraphFlag mark;
  } kCases[] = {
      {Op::LOAD, false, GraphFlag::HasMemoryAccess},
      {Op::STORE, true, GraphFlag::HasMemoryAccess},
      {Op::IMMED_CONST_BUFFER, true, GraphFlag::HasMemoryAccess},
      {Op::CB_LOAD, false, GraphFlag::HasFetches},
  };
  for (const auto& c : kCases) {
    IRInst* inst = value();
    graph.flags.clear(GraphFlag::HasMemoryAccess | GraphFlag::HasFetches);
    if (c.rebuilt) {
      inst->rebuildAs(c.op, {value(), value()});
    } else {
      inst->changeOpcode(c.op);
    }
    EXPECT_TRUE(graph.flags.any(c.mark)) << ToString(*inst);
  }
}

// Passes walk users in order, so the order is part of what the compiler produces.
TEST_F(Ir, UsersStayInTheOrderOfBinding) {
  IRInst *a = value(), *c = value();
  IRInst* both = add(Op::ADD_V, {a, c});
  IRInst* other = add(Op::MOV_V, {a});
  both->setSourceDef(2, a);
  const auto usersOf = [](const IRInst* def) { return std::vector(def->users().begin(), def->users().end()); };
  EXPECT_EQ(usersOf(a), (std::vector{both, other, both}));

  // Of an instruction's alike entries, the latest one leaves.
  both->setSourceDef(1, c);
  EXPECT_EQ(usersOf(a), (std::vector{both, other}));
  EXPECT_EQ(usersOf(c), (std::vector{both}));
  other->remove();
  both->setSourceDef(2, c);
  EXPECT_TRUE(a->hasNoUses());
  EXPECT_EQ(usersOf(c), (std::vector{both, both}));
  EXPECT_EQ(VerifyGraph(graph), "");
}

// A rewrite that moves instructions behind one definition inserts them all at one point; comparisons between
// insertions still give the list's order.
TEST_F(Ir, ComparisonsKeepTheOrderThroughManyInsertionsAtOnePoint) {
  std::vector<IRInst*> order;
  for (int i = 0; i < 8; ++i) order.push_back(value());
  for (int i = 0; i < 6000; ++i) {
    IRInst* inst = graph.newValue(Op::MOV_V, {order[0]});
    // Behind the fourth, at first in turns with in front of the last, so that both ends of a stretch fill up; then
    // each in front of the one before, as a run.
    const size_t at = i < 3000 && i % 3 == 0 ? order.size() - 1 : 4;
    block->insertBefore(order[at], inst);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), inst);
    ASSERT_TRUE(order[at - 1]->isAtOrBefore(inst) && inst->isAtOrBefore(order[at + 1])) << i;
  }
  std::vector<IRInst*> listed;
  for (IRInst* inst : block->instructions()) listed.push_back(inst);
  ASSERT_EQ(listed, order);
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_TRUE(order[i]->isAtOrBefore(order[i + 1])) << i;
    EXPECT_FALSE(order[i + 1]->isAtOrBefore(order[i])) << i;
  }
}

TEST_F(Ir, OperationsReadTheirOwnChannels) {
  const struct {
    Op op;
    const char *written, *first, *second;
  } kCases[] = {{Op::ADD_V, "xz", "wy", "wy"}, {Op::DOT3_V, "w", "yzw", "yzw"}, {Op::MULLO_INT, "y", "x", "w"}};
  IRInst* a = value();
  for (const auto& c : kCases) {
    const IRInst* inst = add(c.op, {{a, Swizzle("wzyx")}, {a, Swizzle("wzyx")}}, WriteMask(c.written));
    EXPECT_EQ(inst->sourceComponentsRead(1), ChannelSet(c.first)) << ToString(*inst);
    EXPECT_EQ(inst->sourceComponentsRead(2), ChannelSet(c.second)) << ToString(*inst);
  }
}

TEST_F(Ir, SplitChannelsAreTracedToTheirParts) {
  IRInst* before = value();
  IRInst* whole = add(Op::ADD_V, {before, before}, WriteMask("xzw"));
  whole->setPrevValue(before);
  IRInst* first = SplitByChannel(*whole);
  EXPECT_EQ(TraceChannelSource(whole, kX).inst, first);
  EXPECT_EQ(TraceChannelSource(whole, kY).inst, before);
  EXPECT_EQ(TraceChannelSource(whole, kW).inst, whole);
  EXPECT_EQ(VerifyGraph(graph), "");
}

TEST_F(Ir, LiteralsAreSharedInAnyOrder) {
  const Literal seven = Literal::ofInt(7), three = Literal::ofInt(3);
  const IROperand first = graph.literals.operandFor({seven, seven, three, seven});
  const IROperand second = graph.literals.operandFor({three, three, three, seven});
  EXPECT_EQ(first.swizzle, Swizzle("xxyx"));
  EXPECT_EQ(second.def(), first.def());
  EXPECT_EQ(second.swizzle, Swizzle("yyyx"));
  EXPECT_NE(graph.literals.operandFor(0.0f).def(), graph.literals.operandFor(-0.0f).def());

  IRInst* sum =
      add(Op::ADD_V, {graph.literals.operandFor(FloatLiterals(1, 2, 3, 4)).negated(), graph.literals.operandFor(0.5f)});
  ASSERT_TRUE(FoldToLiteral(*sum));
  EXPECT_EQ(SourceLiteral(*sum, 1, kZ), Literal::ofFloat(-2.5f));
  EXPECT_EQ(FloatToFixed(10, 3, 4), 62);
  EXPECT_EQ(FloatToFixed(-10, 3, 4), -64);
}

TEST_F(Ir, OperationsOfKnownSourcesFoldToAMoveOfTheirValue) {
  const auto floats = [&](float v) { return graph.literals.operandFor(v); };
  const auto ints = [&](int32_t v) { return graph.literals.operandFor(Splat(Literal::ofInt(v))); };
  const auto vector = [&](float x, float y, float z, float w) {
    return graph.literals.operandFor(FloatLiterals(x, y, z, w));
  };
  struct Case {
    const char* what;
    Op op;
    std::vector<IROperand> sources;
    bool clamp;
    /// Nothing where the instruction stays as it is.
    std::optional<Literal> folded;
  };
  const Case kCases[] = {
      {"integer add", Op::ADDi, {ints(7), ints(-8)}, false, Literal::ofInt(-1)},
      {"an integer whose bits read as a float NaN", Op::INT_TO_FLT, {ints(-1)}, false, Literal::ofFloat(-1)},
      {"multiply-add", Op::MULADD_V, {floats(2), floats(3), floats(1)}, false, Literal::ofFloat(7)},
      {"floor", Op::FLOOR_V, {floats(-2.5f)}, false, Literal::ofFloat(-3)},
      {"dot product", Op::DOT3_V, {vector(1, 2, 3, 9), vector(4, 5, 6, 9)}, false, Literal::ofFloat(32)},
      {"clamped product", Op::MUL_V, {floats(2), floats(3)}, true, Literal::ofFloat(1)},
      {"a float NaN", Op::MUL_V, {floats(std::nanf("")), floats(0)}, false, std::nullopt},
  };
  for (const Case& c : kCases) {
    const auto& s = c.sources;
    IRInst* inst = s.size() == 1   ? add(c.op, {s[0]})
                   : s.size() == 2 ? add(c.op, {s[0], s[1]})
                                   : add(c.op, {s[0], s[1], s[2]});
    inst->clamp = c.clamp;
    EXPECT_EQ(FoldToLiteral(*inst), c.folded.has_value()) << c.what;
    if (!c.folded) continue;
    EXPECT_TRUE(inst->is(Op::MOV_V)) << c.what << ": " << ToString(*inst);
    for (int channel : {kX, kW}) EXPECT_EQ(SourceLiteral(*inst, 1, channel), c.folded) << c.what;
  }
}

TEST_F(Ir, FoldingGivesWhatTheMachineComputes) {
  const auto f = [](float value) { return Literal::ofFloat(value).bits; };
  const struct {
    Op op;
    std::array<uint32_t, 2> sources;
    std::optional<uint32_t> result;
  } kCases[] = {
      {Op::MUL_V, {f(0), f(INFINITY)}, f(0)}, {Op::SIN, {f(1)}, f(std::sin(1.0f))},
      {Op::COS, {f(1)}, f(std::cos(1.0f))},   {Op::SETGTui, {0x80000000, 1}, ~0u},
      {Op::SETGEui, {1, 0x80000000}, 0u},     {Op::SETGT_DX10, {f(-1), f(-2)}, ~0u},
      {Op::SETE_DX10, {f(0), f(-0.0f)}, ~0u}, {Op::SETGT, {f(-1), f(-2)}, f(1)},
      {Op::LOG_IEEE, {f(-2)}, std::nullopt},  {Op::UDIV, {1, 0}, std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(EvaluateOpcode(c.op, c.sources, graph.target()), c.result) << OpcodeName(c.op);
}

TEST_F(Ir, DominatorsOfALoopWithAnUnreachableBlock) {
  // block -> head <-> {left | right} -> join; head -> EXIT; stray -> join.
  IRBlock* head = graph.insertBlockOnEdge(block, graph.exit());
  IRBlock *left = graph.newBlock(), *right = graph.newBlock(), *join = graph.newBlock(), *stray = graph.newBlock();
  for (IRBlock* added : {left, right, stray, join}) graph.insertBlockBefore(graph.exit(), added);
  for (const auto& [from, to] :
       {std::pair(head, left), {head, right}, {left, join}, {right, join}, {stray, join}, {join, head}})
    AddFlowEdge(from, to);

  ComputeDominators(graph);
  EXPECT_EQ(join->immediateDominator, head);
  EXPECT_EQ(stray->immediateDominator, nullptr);
  EXPECT_EQ(left->commonAncestor(right), head);
  EXPECT_EQ(left->dominanceFrontier.at(0), join);
  EXPECT_EQ(join->dominanceFrontier.at(0), head);

  // Whose values a block may read: those of the blocks that dominate it, and no others.
  const struct {
    IRBlock *def, *use;
    bool dominates;
  } kReads[] = {{block, join, true},  {head, left, true},  {head, head, true},   {left, join, false},
                {left, right, false}, {join, head, false}, {stray, join, false}, {head, stray, false}};
  for (const auto& c : kReads) {
    IRInst* def = value();
    def->unlink();
    c.def->append(def);
    IRInst* use = graph.newValue(Op::MOV_V, {def});
    c.use->append(use);
    EXPECT_EQ(VerifyGraph(graph).empty(), c.dominates) << "B" << c.def->id() << " to B" << c.use->id();
    use->remove();
    def->remove();
  }

  RemoveUnreachableBlocks(graph);
  EXPECT_FALSE(stray->isLive());
  EXPECT_EQ(VerifyGraph(graph), "");
}

TEST(Registers, ConstantsAreBoundedAndPoolsRunOut) {
  test::TestGraph test;
  const auto errorOf = [](auto action) {
    try {
      action();
    } catch (const CompileFailure& failure) {
      return failure.error;
    }
    return CompileError::None;
  };
  RegisterTable& registers = test.graph.registers;
  EXPECT_EQ(errorOf([&] { registers.findOrCreate(RegFile::FloatConst, 255); }), CompileError::None);
  EXPECT_EQ(errorOf([&] { registers.findOrCreate(RegFile::FloatConst, 256); }), CompileError::TooManyFloatConstants);
  EXPECT_EQ(errorOf([&] { registers.findOrCreate(RegFile::BoolConst, 32); }), CompileError::TooManyBoolConstants);

  const auto take = [&] { return test.graph.target().allocateConstantSlot(RegFile::Literal, LiteralType::State, -1); };
  for (int slot = 248; slot < 255; ++slot) EXPECT_EQ(take(), slot);
  EXPECT_EQ(errorOf(take), CompileError::ConstantPoolExhausted);
  EXPECT_TRUE(test.context.retry.retry);
}

TEST_F(Ir, YoltTestsPastANotTheOtherWayRound) {
  IRInst *a = value(), *b = value();
  IRInst* compare = add(Op::SETGTi, {a, b});
  IRInst* inverted = add(Op::NOTi, {compare});
  IRInst* other = add(Op::MOV_V, {compare});
  const auto branchOn = [&](IRInst* tested, CompareKind kind) {
    IRInst* condition = add(Op::IR_CMP1D, {{tested, Swizzle::replicate(kY)}});
    condition->compareKind = kind;
    return condition;
  };

  IRInst* condition = branchOn(inverted, CompareKind::IntNotEqual);
  EXPECT_TRUE(graph.target().blockRewriteHook(*condition));
  EXPECT_EQ(condition->sourceDef(1), compare);
  EXPECT_EQ(condition->source(1).swizzle, Swizzle::replicate(kY));
  EXPECT_EQ(condition->compareKind, CompareKind::IntEqual);
  // The compare gives its other reader what it gave before.
  EXPECT_TRUE(compare->is(Op::SETGTi) && compare->sourceDef(1) == a && compare->sourceDef(2) == b);
  EXPECT_EQ(other->sourceDef(1), compare);

  // An order is no exact opposite once a NaN may come in, nor is a NOT of a float compare a negation.
  EXPECT_FALSE(graph.target().blockRewriteHook(*branchOn(inverted, CompareKind::Greater)));
  EXPECT_FALSE(
      graph.target().blockRewriteHook(*branchOn(add(Op::NOTi, {add(Op::SETGT_V, {a, b})}), CompareKind::NotEqual)));
  EXPECT_TRUE(graph.target().blockRewriteHook(*branchOn(add(Op::ADD_V, {a, b}), CompareKind::NotEqual)));
  EXPECT_FALSE(graph.target().blockRewriteHook(*branchOn(add(Op::MUL_V, {a, b}), CompareKind::NotEqual)));
}

TEST_F(Ir, AYoltGroupTakesAnInstructionAsItIsWhenAdded) {
  TargetInfo& machine = graph.target().targetInfo();
  IRInst *a = value(), *b = value();
  machine.resetGroup();
  IRInst* scalar = add(Op::RECIP_FF, {{a, Swizzle::replicate(kX)}}, WriteMask("x"));
  ASSERT_TRUE(machine.canAddToGroup(*scalar));
  machine.addToGroup(*scalar);

  // Asked about y, then moved to z before it is added: y must stay free, and z be taken.
  IRInst* moved = add(Op::ADD_V, {a, b}, WriteMask("y"));
  ASSERT_TRUE(machine.canAddToGroup(*moved));
  moved->dest.mask = WriteMask("z");
  machine.addToGroup(*moved);
  EXPECT_TRUE(machine.canAddToGroup(*add(Op::ADD_V, {a, b}, WriteMask("y"))));
  EXPECT_FALSE(machine.canAddToGroup(*add(Op::ADD_V, {a, b}, WriteMask("z"))));

  // A refusal after a placement that fitted leaves nothing to reuse: the instruction is placed anew, or not at all.
  IRInst* refused = add(Op::ADD_V, {a, b}, WriteMask("w"));
  ASSERT_TRUE(machine.canAddToGroup(*refused));
  refused->dest.mask = WriteMask("z");
  EXPECT_FALSE(machine.canAddToGroup(*refused));
  EXPECT_THROW(machine.addToGroup(*refused), CompileFailure);
}

TEST_F(Ir, YoltReadsAnElementIndexFromTheLiteralThatAMoveHolds) {
  const TargetCompiler& target = graph.target();
  graph.tempArrays.use(0);
  IRInst* memory = graph.makeTempArrayInit(0);
  graph.entry()->placeDeclaration(memory);
  IRInst* literal = add(Op::MOV_V, {graph.literals.operandFor(Splat(Literal::ofInt(3)))}, WriteMask("y"));
  IRInst* stored = value();
  const IROperand index{literal, Swizzle::replicate(kY)};
  IRInst* load = add(Op::LOAD, {memory, index});
  EXPECT_TRUE(target.mayReadConstantDirectly(*load, 2, *literal));
  // The value that a store writes comes from a register.
  IRInst* store = add(Op::STORE, {{literal, Swizzle::replicate(kY)}, {stored, Swizzle::replicate(kX)}});
  EXPECT_FALSE(target.mayReadConstantDirectly(*store, 1, *literal));
}

TEST_F(Ir, YoltCountsAFetchAndTheChannelsThatArithmeticWrites) {
  IRInst* coordinate = value();
  add(Op::FETCHTEXTUREMAP, {coordinate});
  add(Op::ADD_V, {coordinate, coordinate}, WriteMask("xyz"));
  add(Op::ADD_V, {coordinate, coordinate}, WriteMask("w"));
  // The move that makes the coordinate counts four channels too.
  EXPECT_EQ(graph.target().estimateInstructionCount(*block), 1 + 8 / 4);
}

}  // namespace
}  // namespace vek::sc
