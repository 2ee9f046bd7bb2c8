#include <gtest/gtest.h>

#include <bit>
#include <optional>

#include "mix_graph.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/copies.h"
#include "sc/opt/peephole/mix.h"
#include "sc/opt/peephole/presub.h"

namespace vek::sc {
namespace {

using enum Op;

float LiteralRead(const IRInst& inst, int i, int position) {
  return std::bit_cast<float>(inst.sourceDef(i)->literal()[inst.source(i).swizzle[position]].bits);
}

TEST(Mixes, ANewMixOffersTheOtherNeutralValueAsItsThirdSource) {
  constexpr struct { float k, third; } kCases[] = {{0.0f, 1.0f}, {-0.0f, 1.0f}, {2.0f, 0.0f}};
  for (const auto& c : kCases) {
    MixGraph t;
    IRInst* mix = NewMix(3, WriteMask::all(), t.c[0], c.k);
    ASSERT_EQ(mix->lastSource(), 3);
    EXPECT_EQ(mix->source(1).swizzle, Swizzle::unused());
    int at = 0;
    EXPECT_EQ(FindLiteralComponent(*mix, std::bit_cast<uint32_t>(c.k), at), 0) << "nothing is read yet";
    EXPECT_GE(LiteralComponent(*mix->sourceDef(2), std::bit_cast<uint32_t>(c.k)), 0) << c.k;
    EXPECT_GE(LiteralComponent(*mix->sourceDef(3), std::bit_cast<uint32_t>(c.third)), 0) << c.k;
    EXPECT_EQ(t.graph.createdMixes, 1);
  }
}

struct FoldCase {
  const char* name;
  /// The producer of the MIX's first source, over c0, c1.wzyx and c2, with these signs.
  Op op;
  bool negateA, negateB, negateC;
  /// The constant in the MIX's channels y and w.
  float constant;
  bool folds;
  bool clamp = false;
  bool absoluteA = false;
  /// Another instruction reads the producer too.
  bool shared = false;
};

std::ostream& operator<<(std::ostream& out, const FoldCase& c) { return out << c.name; }

IRInst* BuildProducer(MixGraph& t, const FoldCase& c) {
  IROperand a(t.c[0]), b(t.c[1], Swizzle("wzyx")), addend(t.c[2]);
  a.neg = c.negateA;
  a.abs = c.absoluteA;
  b.neg = c.negateB;
  addend.neg = c.negateC;
  const bool unary = c.op == MOV_V || c.op == FRACT_V;
  IRInst* producer = unary ? t.add(c.op, {a}) : c.op == MULADD_V ? t.add(c.op, {a, b, addend}) : t.add(c.op, {a, b});
  producer->clamp = c.clamp;
  if (c.shared) t.add(MOV_V, {producer})->setFixedDest(RegFile::Temp, 9);
  return producer;
}

TEST(Mixes, AMixOfConstantsFoldsIntoTheOperationThatComputesItsValue) {
  constexpr FoldCase kCases[] = {
      {"a + b, zeros", ADD_V, false, false, false, 0.0f, true},
      {"a + b, 2", ADD_V, false, false, false, 2.0f, true},
      {"-a - b, 2: both negated", ADD_V, true, true, false, 2.0f, false},
      {"a·b, 3", MUL_V, false, false, false, 3.0f, true},
      {"-a·-b, 3", MUL_V, true, true, false, 3.0f, true},
      {"-a·b, 3: the sign would follow", MUL_V, true, false, false, 3.0f, false},
      // 0 · 0 + k.
      {"-a·b + c, 2", MULADD_V, true, false, false, 2.0f, true},
      // k · 1.0 - 0 with the product negated.
      {"-a·b - c, 2", MULADD_V, true, false, true, 2.0f, false},
      {"a·b - c, 2", MULADD_V, false, false, true, 2.0f, true},
      {"max(a, b), zeros", MAX_V, false, false, false, 0.0f, true},
      {"max(a, b), 1", MAX_V, false, false, false, 1.0f, false},
      {"fract(a), zeros", FRACT_V, false, false, false, 0.0f, true},
      {"a - b as a pre-subtract, zeros", IR_PRESUB_SUB, false, false, false, 0.0f, true},
      {"a·b clamped, zeros", MUL_V, false, false, false, 0.0f, true, true},
      // The clamp would cut the 3 to 1.
      {"a·b clamped, 3", MUL_V, false, false, false, 3.0f, false, true},
      {"|a| + b, -2: the absolute value would turn the sign", ADD_V, false, false, false, -2.0f, false, false, true},
      {"a + b that another reads", ADD_V, false, false, false, 0.0f, false, false, false, true},
  };
  for (const ProgramKind kind : kStages) {
    for (const FoldCase& c : kCases) {
      MixGraph t(kind);
      IRInst* producer = BuildProducer(t, c);
      IRInst* mix = t.mix({IROperand(producer, Swizzle("x_z_")), t.literalAt(c.constant, "yw")});
      t.output(mix);
      const bool folds = CanFoldMixIntoDef(*mix);
      ASSERT_EQ(folds, c.folds) << c << "\n" << ToString(t.graph);
      if (!folds) continue;
      IRInst* folded = nullptr;
      ASSERT_TRUE(t.keeps([&] { folded = FoldMixIntoDef(*mix); })) << c;
      EXPECT_FALSE(mix->isLive()) << c;
      EXPECT_EQ(folded->writtenChannels(), ChannelSet::all()) << c;
      for (int i = 1; i <= folded->numSources(); ++i)
        EXPECT_TRUE(folded->sourceDef(i)->is(MIX)) << c << "\n" << ToString(t.graph);
    }
  }
}

TEST(Mixes, ReadingThroughAMixReachesTheSourceThatSuppliesTheChannel) {
  MixGraph t;
  IRInst* mix = t.mix(
      {IROperand(t.c[0], Swizzle("x___")), t.literalAt(0.0f, "y"), t.literalAt(1.0f, "z"), t.literalAt(2.0f, "w")});
  // One reader takes the literal 1.0 from z, one the value from x.
  IRInst* one = t.add(MOV_V, {IROperand(mix, Swizzle("_z__"))}, WriteMask("y"));
  IRInst* value = t.add(MOV_V, {IROperand(mix, Swizzle("x___")).negated()}, WriteMask("x"));
  value->setPrevValue(one);
  value->prevValueSource().swizzle = Swizzle("_y__");
  t.output(value);
  ASSERT_TRUE(t.keeps([&] {
    ReadThroughMix(*one, 1);
    ReadThroughMix(*value, 1);
  }));
  EXPECT_TRUE(IsMixLiteral(one->sourceDef(1)));
  EXPECT_EQ(LiteralRead(*one, 1, kY), 1.0f);
  EXPECT_EQ(value->sourceDef(1), t.c[0]);
  EXPECT_TRUE(value->source(1).neg);
  EXPECT_FALSE(mix->isLive()) << "nothing reads it any more";

  // Sources that read nothing go, and the later ones close up.
  MixGraph u;
  IRInst* sparse = u.mix({IROperand(u.c[0], Swizzle("xy__")), IROperand(u.c[1], Swizzle::unused()),
                          IROperand(u.c[2], Swizzle::unused()), IROperand(u.c[3], Swizzle("__zw"))});
  u.output(sparse);
  ASSERT_TRUE(u.keeps([&] { RemoveUnusedSources(*sparse); }));
  ASSERT_EQ(sparse->lastSource(), 2);
  EXPECT_EQ(sparse->sourceDef(2), u.c[3]);
}

TEST(Mixes, AMixOfAMixReadsTheInnerSourcesDirectly) {
  for (const bool inlineFirst : {false, true}) {
    MixGraph t;
    // The inner MIX: x and y from a value (or the inline 1.0), z from 2.0.
    const IROperand first = inlineFirst ? t.literalAt(1.0f, "xy") : IROperand(t.c[0], Swizzle("yx__"));
    IRInst* inner = t.mix({first, t.literalAt(2.0f, "z")}, WriteMask("xyz"));
    // The outer one reads inner.zxy into x, y, z and 0.5 into w.
    IRInst* outer = t.mix({IROperand(inner, Swizzle("zxy_")), t.literalAt(0.5f, "w")});
    t.output(outer);
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(MergeMixIntoMix(*inner, *outer)); })) << inlineFirst;
    EXPECT_FALSE(inner->isLive());
    for (int i = 1; i <= outer->numSources(); ++i) EXPECT_FALSE(outer->sourceDef(i)->is(MIX)) << ToString(*outer);
    EXPECT_EQ(outer->sourceDef(1) == t.c[0], !inlineFirst) << ToString(*outer);
  }
}

/// A user that reads a move through a MIX: the MIX reads the move's source instead, where the move passes its value on
/// untouched.
TEST(Mixes, AMixOfAMoveReadsWhatTheMoveCopied) {
  struct CopyCase {
    const char* name;
    bool negated = false;
    bool clamped = false;
    bool rebinds = true;
  };
  constexpr CopyCase kCases[] = {
      {"a plain move"},
      {"a negated source", true, false, false},
      {"a clamped move", false, true, false},
  };
  for (const CopyCase& c : kCases) {
    MixGraph t;
    IROperand copied(t.c[0], Swizzle("yxwz"));
    copied.neg = c.negated;
    IRInst* move = t.add(MOV_V, {copied});
    move->clamp = c.clamped;
    IRInst* mix = t.mix({IROperand(move, Swizzle("xy__")), t.literalAt(1.0f, "zw")});
    IRInst* user = t.add(ADD_V, {IROperand(mix), t.c[1]});
    t.output(user);
    ASSERT_TRUE(t.keeps([&] { EXPECT_EQ(PropagateCopyToUser(*user, 1), c.rebinds) << c.name; })) << c.name;
    EXPECT_EQ(mix->sourceDef(1) == t.c[0], c.rebinds) << c.name << "\n" << ToString(t.graph);
    EXPECT_EQ(move->isLive(), !c.rebinds) << c.name;
    if (c.rebinds) {
      EXPECT_EQ(mix->source(1).swizzle, Swizzle("yx__")) << ToString(t.graph);
    }
  }
}

// A move of a MIX, read through another MIX: the reader's MIX takes the first MIX's value and literals, where it took
// the move's channels. A MIX that something else reads too is copied for the reader; signs on the way would have to
// combine, so a negated read keeps the move.
TEST(Mixes, AMixOfAMoveOfAMixReadsTheFirstMixsSources) {
  struct Case {
    const char* name;
    bool shared = false;
    bool negated = false;
    bool rebinds = true;
  };
  constexpr Case kCases[] = {
      {"one reader"},
      {"a MIX that another reads", true},
      {"a negated read", false, true, false},
  };
  for (const Case& c : kCases) {
    MixGraph t;
    IRInst* inner = t.mix({IROperand(t.c[0], Swizzle("xy__")), t.literalAt(1.0f, "zw")});
    IRInst* move = t.add(MOV_V, {IROperand(inner, Swizzle("wzyx"))});
    IROperand copied(move, Swizzle("xyz_"));
    copied.neg = c.negated;
    IRInst* outer = t.mix({copied, t.literalAt(0.5f, "w")});
    IRInst* user = t.add(ADD_V, {IROperand(outer), t.c[1]});
    t.output(user);
    if (c.shared) t.output(t.add(MUL_V, {IROperand(outer), t.c[2]}));
    ASSERT_TRUE(t.keeps([&] { EXPECT_EQ(PropagateCopyToUser(*user, 1), c.rebinds) << c.name; })) << c.name;
    const IRInst* read = user->sourceDef(1);
    EXPECT_EQ(read->is(Category::Mix) && read->sourceDef(1) == t.c[0], c.rebinds) << c.name << "\n"
                                                                                  << ToString(t.graph);
    EXPECT_EQ(read == outer, !c.shared || !c.rebinds) << c.name;
    EXPECT_EQ(move->isLive(), c.shared || !c.rebinds) << c.name;
    if (c.rebinds) {
      EXPECT_EQ(read->source(1).swizzle, Swizzle("__y_")) << ToString(t.graph);
    }
  }
}

struct PresubCase {
  Op op;
  Op becomes;
  int shift;
  /// Its value at the first channel of the first inputs.
  float value;
};

TEST(Presubtracts, EachBecomesTheOperationThatComputesItsValue) {
  // c0.x = 1 and c1.x = -2 in the first inputs.
  constexpr PresubCase kCases[] = {
      {IR_PRESUB_BX2NEG, MULADD_V, 1, 1 - 2 * 1.0f},
      {IR_PRESUB_SUB, ADD_V, 0, 1 - -2.0f},
      {IR_PRESUB_ADD, ADD_V, 0, 1 + -2.0f},
      {IR_PRESUB_INVERT, ADD_V, 0, 1 - 1.0f},
  };
  for (const PresubCase& c : kCases) {
    MixGraph t;
    const bool unary = c.op == IR_PRESUB_BX2NEG || c.op == IR_PRESUB_INVERT;
    IRInst* presub = unary ? t.add(c.op, {t.c[0]}) : t.add(c.op, {t.c[0], t.c[1]});
    t.output(t.add(MOV_V, {presub}));
    EXPECT_EQ(t.evaluate()[0].color[kX], c.value) << OpcodeName(c.op);
    ASSERT_TRUE(t.keeps([&] { PresubToAlu(*presub); })) << OpcodeName(c.op);
    EXPECT_EQ(presub->op(), c.becomes);
    EXPECT_EQ(presub->resultShift, c.shift);
    EXPECT_EQ(presub->dest.file, RegFile::Temp);
  }

  // A second reader gets a copy of its own, which nothing reads yet.
  MixGraph t;
  IRInst* presub = t.add(IR_PRESUB_SUB, {t.c[0], t.c[1]});
  IRInst* copy = ClonePresubBefore(*presub);
  EXPECT_NE(copy, presub);
  EXPECT_EQ(copy->next(), presub);
  EXPECT_TRUE(copy->hasNoUses());
  EXPECT_TRUE(SamePresub(*copy, *presub));
  EXPECT_FALSE(PresubsDiffer(copy, presub));
  EXPECT_FALSE(PresubsDiffer(presub, t.add(MUL_V, {t.c[0], t.c[1]}))) << "only two pre-subtracts can differ";
  EXPECT_TRUE(PresubsDiffer(presub, t.add(IR_PRESUB_ADD, {t.c[0], t.c[1]})));
  EXPECT_EQ(ClonePresubBefore(*t.c[2]), t.c[2]);
}

TEST(Presubtracts, OperandsOfTwoInstructionsPairWhereTheyReadOneValueAlike) {
  MixGraph t;
  IRInst* xy = t.add(ADD_V, {IROperand(t.c[0], Swizzle("xy__")), IROperand(t.c[1], Swizzle("xyz_"))});
  IRInst* zw = t.add(ADD_V, {IROperand(t.c[0], Swizzle("zw__")), IROperand(t.c[1], Swizzle("xy__"))});
  EXPECT_EQ(ConcatSwizzleComponents(*xy, 1, *zw, 1), Swizzle("xyzw"));
  EXPECT_EQ(ConcatSwizzleComponents(*xy, 2, *zw, 2), Swizzle("xyzx"));

  // a + -b and -b + a pair crossed only.
  IRInst* first = t.add(ADD_V, {t.c[0], IROperand(t.c[1]).negated()}, WriteMask("x"));
  IRInst* second = t.add(ADD_V, {IROperand(t.c[1]).negated(), t.c[0]}, WriteMask("y"));
  Swizzle s1, s2;
  bool direct = true;
  ASSERT_TRUE(CanPairInstructions(*first, *second, s1, s2, direct));
  EXPECT_FALSE(direct);
  // A sign on one side only: no pair.
  IRInst* third = t.add(ADD_V, {t.c[0], t.c[1]}, WriteMask("z"));
  EXPECT_FALSE(CanPairInstructions(*first, *third, s1, s2, direct));

  // A clamped product does not fuse into the add that reads it.
  IRInst* product = t.add(MUL_V, {t.c[0], t.c[1]});
  IRInst* sum = t.add(ADD_V, {product, t.c[2]});
  EXPECT_TRUE(IsFusableMulAdd(*sum, true));
  product->clamp = true;
  EXPECT_FALSE(IsFusableMulAdd(*sum, false));
}

/// Pairs of one-channel sums of c0.x and c1.x with c2.x, each pair with its own signs: only pairs alike merge, and
/// each pair needs one vector of c0.x and c1.x.
int PackPairs(RewriteGraph& t, int pairs) {
  std::vector<IRInst*> sums;
  for (int m = 0; m < pairs; ++m) {
    for (IRInst* value : {t.c[0], t.c[1]}) {
      IROperand a(value, Swizzle("x___")), b(t.c[2], Swizzle("x___"));
      a.neg = m & 1;
      a.abs = m & 2;
      b.neg = m & 4;
      sums.push_back(t.add(ADD_V, {a, b}, WriteMask("x")));
    }
  }
  // Each sum weighed by a power of two of its own, so that no two errors cancel.
  IRInst* total = sums[0];
  for (size_t n = 1; n < sums.size(); ++n)
    total = t.add(MULADD_V, {IROperand(total, Swizzle("x___")), t.literal(2), IROperand(sums[n], Swizzle("x___"))},
                  WriteMask("x"));
  t.output(total);
  EXPECT_TRUE(t.keeps([&] { PackChannels(t.graph); }));
  int mixes = 0;
  t.graph.forEachInstruction([&](IRInst* inst) { mixes += inst->is(MIX); });
  int left = 0;
  for (const IRInst* sum : sums) left += sum->isLive();
  EXPECT_EQ(left, mixes ? pairs : 2 * pairs) << ToString(t.graph);
  return mixes;
}

TEST(ChannelPacking, PairsOfDifferentValuesShareOneVectorOfThemOnceEightPairsWantIt) {
  RewriteGraph eight, seven;
  EXPECT_EQ(PackPairs(eight, 8), 2) << "one vector: a MIX of each value and their sum";
  EXPECT_EQ(PackPairs(seven, 7), 0);
}

}  // namespace
}  // namespace vek::sc
