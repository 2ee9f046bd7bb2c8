/*
 * Builds small expression graphs around one shared value x, calls FactorCommonMultiplicand on x,
 * and checks both its answer and the graph it leaves. A case's builder returns the root of its
 * expression; the loop gives it a fresh MixGraph per program kind, attaches an output and runs the
 * rewrite inside t.keeps. Cases that must not factor end at the returned flag, while the others go
 * on to the shape of the product and the live readers of x.
 */
#include <gtest/gtest.h>

#include "mix_graph.h"
#include "sc/opt/peephole/factoring.h"

namespace vek::sc {
namespace {

using enum Op;

/// Sums of products of x = c0 with a = c1, b = c2 and c = c3.
struct FactorCase {
  const char* name;
  std::function<IRInst*(MixGraph&)> build;
  // The expected return value; where it is false, reads is not compared.
  bool factors;
  /// The entries among x's users that are left live.
  int reads = 1;
};

std::ostream& operator<<(std::ostream& out, const FactorCase& c) { return out << c.name; }

IROperand X(MixGraph& t, const char* swizzle = "xyzw") { return {t.c[0], Swizzle(swizzle)}; }

TEST(Factoring, ASharedFactorOfTwoSummedProductsIsMultipliedOnce) {
  const FactorCase kCases[] = {
      {"x·a + x·b",
       [](MixGraph& t) {
         return t.add(ADD_V, {t.add(MUL_V, {X(t), t.c[1]}), t.add(MUL_V, {t.c[2], X(t)})});
       },
       true},
      {"-x·a + x·b",
       [](MixGraph& t) {
         return t.add(ADD_V,
                      {t.add(MUL_V, {X(t).negated(), t.c[1]}), t.add(MUL_V, {X(t), IROperand(t.c[2]).negated()})});
       },
       true},
      {"x·a·c + x·b",
       [](MixGraph& t) {
         // x sits one product deeper on the left, so the rest is a·c + b.
         return t.add(ADD_V, {t.add(MUL_V, {t.add(MUL_V, {X(t), t.c[1]}), t.c[3]}), t.add(MUL_V, {X(t), t.c[2]})});
       },
       true},
      {"-x·b + x·a as a multiply-add",
       [](MixGraph& t) {
         return t.add(MULADD_V, {X(t).negated(), t.c[2], t.add(MUL_V, {X(t), t.c[1]})});
       },
       true},
      {"x·a·b + c as a multiply-add, x·c",
       [](MixGraph& t) {
         return t.add(MULADD_V, {t.add(MUL_V, {X(t), t.c[1]}), t.c[2], t.add(MUL_V, {X(t), t.c[3]})});
       },
       true},
      {"x·x + x·b: a product that reads x twice is one candidate",
       [](MixGraph& t) {
         // Factored, this is x·(x + b): the outer product and the sum both still read x, hence two
         // live readers.
         return t.add(ADD_V, {t.add(MUL_V, {X(t), X(t)}), t.add(MUL_V, {X(t), t.c[2]})});
       },
       true, 2},
      {"x.xyzw·a + x.yxwz·b",
       [](MixGraph& t) {
         // The first channel is x.x·a.x + x.y·b.x, which has no common factor.
         return t.add(ADD_V, {t.add(MUL_V, {X(t), t.c[1]}), t.add(MUL_V, {X(t, "yxwz"), t.c[2]})});
       },
       false},
      {"clamp(x·a)·c + x·b",
       [](MixGraph& t) {
         IRInst* clamped = t.add(MUL_V, {X(t), t.c[1]});
         // Clamping is not linear, so clamp(x·a) cannot be written as x times something.
         clamped->clamp = true;
         return t.add(ADD_V, {t.add(MUL_V, {clamped, t.c[3]}), t.add(MUL_V, {X(t), t.c[2]})});
       },
       false},
      {"(x·a)·(x·b): a product, not a sum",
       [](MixGraph& t) {
         return t.add(MUL_V, {t.add(MUL_V, {X(t), t.c[1]}), t.add(MUL_V, {X(t), t.c[2]})});
       },
       false},
  };
  for (const ProgramKind kind : kStages) {
    for (const FactorCase& c : kCases) {
      MixGraph t(kind);
      IRInst* sum = c.build(t);
      t.output(sum);
      // Taken before the rewrite, so the result can be reached through the output even if another
      // instruction replaces sum.
      IRInst* output = *sum->users().begin();
      bool factored = false;
      ASSERT_TRUE(t.keeps([&] { factored = FactorCommonMultiplicand(*t.c[0]); })) << c;
      EXPECT_EQ(factored, c.factors) << c << "\n" << ToString(t.graph);
      if (!factored) continue;
      // What the output reads is x times the rest.
      const IRInst* product = output->sourceDef(1);
      EXPECT_TRUE(product->is(MUL_V) && product->sourceDef(1) == t.c[0]) << c << "\n" << ToString(t.graph);
      int reads = 0;
      // Users that are no longer live can still be listed, so only live ones count.
      for (const IRInst* user : t.c[0]->users()) reads += user->isLive();
      EXPECT_EQ(reads, c.reads) << c << "\n" << ToString(t.graph);
    }
  }
}

}  // namespace
}  // namespace vek::sc
