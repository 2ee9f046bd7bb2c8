#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include "rewrite_graph.h"
#include "sc/ir/dominators.h"
#include "sc/ir/printer.h"
#include "sc/ir/verifier.h"
#include "sc/ir_evaluator.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/chain_index.h"
#include "sc/opt/peephole/copies.h"
#include "sc/opt/peephole/moves.h"
#include "sc/opt/peephole/partial_writes.h"
#include "sc/opt/peephole/reassociate.h"
#include "sc/opt/peephole/rebuilds.h"
#include "sc/opt/peephole/result_shifts.h"
#include "sc/opt/peephole/rewrite_walk.h"
#include "sc/opt/peephole/rewrites.h"

namespace vek::sc {
namespace {

struct RewriteCase {
  const char* name;
  /// Builds the program and answers the instruction to simplify.
  std::function<IRInst*(RewriteGraph&)> build;
  /// What that instruction becomes; NONE where it must stay as it is.
  Op becomes;
  /// Off, it keeps the instruction as it is.
  std::optional<Option> option = {};
  bool strict = true;
};

std::ostream& operator<<(std::ostream& out, const RewriteCase& c) { return out << c.name; }

TEST(Rewrites, EachRowRewritesItsPatternAndKeepsTheValues) {
  using enum Op;
  const auto mulOf = [](RewriteGraph& t) { return t.add(MUL_V, {t.c[0], t.c[1]}); };
  const RewriteCase kCases[] = {
      {"a·b + c fuses",
       [&](RewriteGraph& t) {
         return t.add(ADD_V, {mulOf(t), t.c[2]});
       },
       MULADD_V, Option::AlgebraicRewrites},
      {"a product that another reads stays",
       [&](RewriteGraph& t) {
         IRInst* product = mulOf(t);
         IRInst* sum = t.add(ADD_V, {product, t.c[2]});
         t.output(t.add(ADD_V, {sum, product}));
         return sum;
       },
       NONE},
      {"−(a·b) + c fuses with the sign on a",
       [&](RewriteGraph& t) {
         return t.add(ADD_V, {IROperand(mulOf(t)).negated(), t.c[2]});
       },
       MULADD_V, Option::FuseSingleUseProducts},
      {"(a·b + c·d) + y",
       [&](RewriteGraph& t) {
         IRInst* inner = t.add(MUL_V, {t.c[2], t.c[3]});
         return t.add(ADD_V, {t.add(MULADD_V, {t.c[0], t.c[1], inner}), t.read(t.c[3], "wzyx")});
       },
       MOV_V, Option::ReassociateMultiplyAdds},
      {"x + 2y",
       [&](RewriteGraph& t) {
         IRInst* doubled = t.add(MOV_V, {t.c[1]});
         doubled->resultShift = 1;
         return t.add(ADD_V, {t.c[0], IROperand(doubled).negated()});
       },
       MULADD_V, Option::AlgebraicRewrites},
      {"(y + 1)·x",
       [&](RewriteGraph& t) {
         return t.add(MUL_V, {t.add(ADD_V, {t.c[1], t.literal(1)}), t.c[0]});
       },
       MULADD_V, Option::DistributeProducts},
      {"(y − 1)·x",
       [&](RewriteGraph& t) {
         return t.add(MUL_V, {t.c[0], t.add(ADD_V, {t.literal(-1), t.c[1]})});
       },
       MULADD_V, Option::DistributeProducts},
      {"a·−1 + b",
       [&](RewriteGraph& t) {
         return t.add(MULADD_V, {t.c[0], t.literal(-1), t.c[1]});
       },
       ADD_V, Option::AlgebraicRewrites},
      {"(x + y)·−0.5 + x",
       [&](RewriteGraph& t) {
         return t.add(MULADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.literal(-0.5f), t.c[0]});
       },
       ADD_V, Option::AlgebraicRewrites},
      // The sign table that was handed down has −(x − y)/2 here, which is not what this computes.
      {"(−x + y)·−0.5 − x",
       [&](RewriteGraph& t) {
         return t.add(MULADD_V, {t.add(ADD_V, {IROperand(t.c[0]).negated(), t.c[1]}), t.literal(-0.5f),
                                 IROperand(t.c[0]).negated()});
       },
       ADD_V},
      {"(x + y)·0.5 + x is no half",
       [&](RewriteGraph& t) {
         return t.add(MULADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.literal(0.5f), t.c[0]});
       },
       NONE},
      {"4·p + b scales p",
       [&](RewriteGraph& t) {
         return t.add(MULADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.literal(4), t.c[2]});
       },
       ADD_V,
       {},
       false},
      {"4·p + b keeps its bits in the strict mode",
       [&](RewriteGraph& t) {
         return t.add(MULADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.literal(4), t.c[2]});
       },
       NONE},
      {"2^(2·log x)",
       [&](RewriteGraph& t) {
         IRInst* log = t.add(LOG_CLAMP, {t.read(t.c[0], "xxxx").absolute()}, WriteMask("x"));
         IRInst* product = t.add(MUL_V, {t.read(log, "xxxx"), t.literal(2)}, WriteMask("x"));
         return t.add(EXP, {t.read(product, "xxxx")}, WriteMask("x"));
       },
       MUL_V, Option::SimplifyExponentials},
      {"2^(4·log x)",
       [&](RewriteGraph& t) {
         IRInst* log = t.add(LOG_CLAMP, {t.read(t.c[0], "zzzz").absolute()}, WriteMask("y"));
         IRInst* product = t.add(MUL_V, {t.literal(4), t.read(log, "yyyy")}, WriteMask("w"));
         return t.add(EXP, {t.read(product, "wwww")}, WriteMask("z"));
       },
       MUL_V},
      {"2^(0.5·log x)",
       [&](RewriteGraph& t) {
         IRInst* log = t.add(LOG_CLAMP, {t.read(t.c[3], "wwww").absolute()}, WriteMask("x"));
         IRInst* half = t.add(MOV_V, {t.read(log, "xxxx")}, WriteMask("x"));
         half->resultShift = -1;
         return t.add(EXP, {t.read(half, "xxxx")}, WriteMask("x"));
       },
       SQRT},
      {"2^(log x + log x)",
       [&](RewriteGraph& t) {
         IRInst* log = t.add(LOG_CLAMP, {t.read(t.c[1], "yyyy").absolute()}, WriteMask("x"));
         IRInst* sum = t.add(ADD_V, {t.read(log, "xxxx"), t.read(log, "xxxx")}, WriteMask("x"));
         return t.add(EXP, {t.read(sum, "xxxx")}, WriteMask("x"));
       },
       MUL_V},
      {"2^(3·log x) stays",
       [&](RewriteGraph& t) {
         IRInst* log = t.add(LOG_CLAMP, {t.read(t.c[0], "xxxx").absolute()}, WriteMask("x"));
         IRInst* product = t.add(MUL_V, {t.read(log, "xxxx"), t.literal(3)}, WriteMask("x"));
         return t.add(EXP, {t.read(product, "xxxx")}, WriteMask("x"));
       },
       NONE},
      {"a fetch at level 0",
       [&](RewriteGraph& t) {
         IRInst* level = t.add(MOV_V, {t.literal(0)}, WriteMask("w"));
         level->setPrevValue(t.c[1]);
         IRInst* fetch = t.add(FETCHTEXTURELOD, {level});
         return fetch;
       },
       SAMPLE_LZ},
      {"a fetch at level 1 stays",
       [&](RewriteGraph& t) {
         IRInst* level = t.add(MOV_V, {t.literal(1)}, WriteMask("w"));
         level->setPrevValue(t.c[1]);
         return t.add(FETCHTEXTURELOD, {level});
       },
       NONE},
      {"dot3(x, x·rsq(dot3(x, x)))",
       [&](RewriteGraph& t) {
         IRInst* square = t.add(DOT3_V, {t.c[0], t.c[0]}, WriteMask("y"));
         IRInst* inverse = t.add(RECIPSQRT_CLAMP, {t.read(square, "yyyy")}, WriteMask("z"));
         IRInst* unit = t.add(MUL_V, {t.c[0], t.read(inverse, "zzzz")});
         return t.add(DOT3_V, {t.c[0], unit}, WriteMask("x"));
       },
       MUL_V, Option::NormalisedDots},
      {"0 > a + b kills as −a > b",
       [&](RewriteGraph& t) {
         return t.kill(KILLGT_V, {t.literal(0), t.add(ADD_V, {t.c[0], t.c[1]})});
       },
       KILLGT_V, Option::SimplifyKills},
      {"a kill of a compare",
       [&](RewriteGraph& t) {
         return t.kill(KILLNE_INT,
                       {t.add(SETGE_DX10, {t.c[0], t.c[1]}), t.graph.literals.operandFor(Splat(Literal::ofInt(0)))});
       },
       KILLGE_V, Option::SimplifyKills},
      {"a compare masked to 1.0",
       [&](RewriteGraph& t) {
         return t.add(ANDi, {t.graph.literals.operandFor(Splat(Literal::ofInt(0x3F800000))),
                             t.add(SETGT_DX10, {t.c[0], t.c[1]})});
       },
       SETGT_V},
      {"a compare that equals true",
       [&](RewriteGraph& t) {
         IRInst* truth = t.add(SETGTi, {t.c[0], t.c[1]});
         IRInst* same = t.add(SETEi, {truth, t.graph.literals.operandFor(Splat(Literal::ofInt(-1)))});
         t.output(t.add(INT_TO_FLT, {same}));
         return same;
       },
       MOV_V},

      // The rows for the Vorn compilers.
      {"x + y + z of one value",
       [&](RewriteGraph& t) {
         IRInst* pair = t.add(ADD_V, {t.read(t.c[0], "z___"), t.read(t.c[0], "x___")}, WriteMask("x"));
         return t.add(ADD_V, {t.read(pair, "___x"), t.read(t.c[0], "___y")}, WriteMask("w"));
       },
       DOT3_V, Option::ThreeTermAdd},
      {"dot4(a, 1)·s",
       [&](RewriteGraph& t) {
         return t.add(MUL_V, {t.read(t.c[1], "yyyy"), t.add(DOT4_V, {t.c[0], t.literal(1)})});
       },
       DOT4_V, Option::UnitDotProducts},
      {"2^a · 2^b",
       [&](RewriteGraph& t) {
         IRInst* a = t.add(EXP, {t.read(t.c[0], "yyyy")}, WriteMask("x"));
         IRInst* b = t.add(EXP, {t.read(t.c[1], "xxxx")}, WriteMask("z"));
         return t.add(MUL_V, {t.read(a, "_x__"), IROperand(t.read(b, "_z__")).negated()}, WriteMask("y"));
       },
       MOV_V, Option::ProductOfExponentials},
      {"a·b + dot2(u, v)",
       [&](RewriteGraph& t) {
         IRInst* pair = t.add(DOT2ADD_V, {t.c[0], t.c[1], t.literal(0)}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(t.c[0], "_z__"), t.read(t.c[1], "_z__"), t.read(pair, "_x__")}, WriteMask("y"));
       },
       DOT3_V, Option::MergeDotProducts},
      {"dot3(s·v, w)",
       [&](RewriteGraph& t) {
         return t.add(DOT3_V, {t.add(MUL_V, {t.read(t.c[2], "wwww"), t.c[0]}), t.c[1]}, WriteMask("z"));
       },
       MUL_V, Option::FactorOutOfDots},
      {"a select on a literal",
       [&](RewriteGraph& t) {
         return t.add(CNDGT_V, {t.graph.literals.operandFor(FloatLiterals(1, 2, 0.5f, 3)), t.c[0], t.c[1]});
       },
       MOV_V, Option::ConstantConditions},
      {"a select of literals with two outcomes stays",
       [&](RewriteGraph& t) {
         return t.add(CNDGE_V, {t.graph.literals.operandFor(FloatLiterals(1, -2, 0.5f, 3)), t.c[0], t.c[1]});
       },
       NONE, Option::ConstantConditions},
      {"a == 0 as −|a| >= 0",
       [&](RewriteGraph& t) {
         return t.add(CNDE_V, {t.c[3], t.c[0], t.c[1]});
       },
       CNDGE_V, Option::NestedSelects},
      {"a > 0 as −a >= 0",
       [&](RewriteGraph& t) {
         return t.add(CNDGT_V, {t.c[2], t.c[0], t.c[1]});
       },
       CNDGE_V, Option::SelectAgainstHalf},
      {"x >= 0 ? x : −x",
       [&](RewriteGraph& t) {
         return t.add(CNDGE_V, {t.c[1], t.c[1], IROperand(t.c[1]).negated()});
       },
       MOV_V, Option::AbsoluteFromSelect},
      {"−x >= 0 ? x : −x",
       [&](RewriteGraph& t) {
         return t.add(CNDGE_V, {IROperand(t.c[1]).negated(), t.c[1], IROperand(t.c[1]).negated()});
       },
       MOV_V, Option::AbsoluteFromSelect},
      {"a select on a select of literals",
       [&](RewriteGraph& t) {
         IRInst* inner = t.add(CNDGE_V, {t.c[0], t.literal(1), t.literal(2)});
         return t.add(CNDGE_V, {inner, t.c[1], t.c[2]});
       },
       MOV_V, Option::NestedSelects},
      {"a select on a select of literals of two signs",
       [&](RewriteGraph& t) {
         IRInst* inner = t.add(CNDGE_V, {t.c[0], t.literal(-1), t.literal(2)});
         return t.add(CNDGE_V, {inner, t.c[1], t.c[2]});
       },
       CNDGE_V, Option::NestedSelects},
      {"min(max(x, 0), 1)",
       [&](RewriteGraph& t) {
         return t.add(MIN_V, {t.add(MAX_V, {t.c[2], t.literal(0)}), t.literal(1)});
       },
       MOV_V, Option::DetectClamps},
      {"min(max(−x, 0), 1) stays",
       [&](RewriteGraph& t) {
         return t.add(MIN_V, {t.add(MAX_V, {IROperand(t.c[2]).negated(), t.literal(0)}), t.literal(1)});
       },
       NONE, Option::DetectClamps},
      {"min(x, −x)",
       [&](RewriteGraph& t) {
         return t.add(MIN_V, {t.c[3], IROperand(t.c[3]).negated()});
       },
       MOV_V, Option::AbsoluteFromMinMax},
      {"a >= b as a select",
       [&](RewriteGraph& t) {
         return t.add(SETGE_V, {t.c[0], t.c[1]});
       },
       CNDGE_V, Option::CompareToSelect},
      {"a > b as a select",
       [&](RewriteGraph& t) {
         return t.add(SETGT_V, {t.c[1], t.c[3]});
       },
       CNDGE_V, Option::CompareToSelect},
      {"a == b as a select",
       [&](RewriteGraph& t) {
         return t.add(SETE_V, {t.c[3], t.c[2]});
       },
       CNDGE_V, Option::CompareToSelect},
      {"a != b as a select",
       [&](RewriteGraph& t) {
         return t.add(SETNE_V, {t.c[0], t.read(t.c[3], "yxwz")});
       },
       CNDGE_V, Option::CompareToSelect},
      // This machine has no instruction for these forms.
      {"dot3(a, b) + c",
       [&](RewriteGraph& t) {
         return t.add(ADD_V, {t.read(t.add(DOT3_V, {t.c[0], t.c[1]}), "xxxx"), t.read(t.c[2], "yyyy")});
       },
       NONE},
      {"a·b + c·d",
       [&](RewriteGraph& t) {
         IRInst* p = t.add(MUL_V, {t.read(t.c[0], "_y__"), t.read(t.c[1], "_y__")}, WriteMask("y"));
         return t.add(MULADD_V, {t.read(t.c[0], "_x__"), t.read(t.c[1], "_x__"), p}, WriteMask("y"));
       },
       NONE},
      {"0.5 − a >= 0",
       [&](RewriteGraph& t) {
         return t.add(CNDGE_V, {t.add(ADD_V, {IROperand(t.c[0]).negated(), t.literal(0.5f)}), t.c[1], t.c[2]});
       },
       NONE},
  };
  for (const RewriteCase& c : kCases) {
    for (const bool on : {true, false}) {
      if (!on && !c.option) continue;
      RewriteGraph t;
      IRInst* inst = c.build(t);
      if (inst->hasDest && !inst->has(InstFlag::Root) && inst->hasNoUses()) t.output(inst);
      const Op before = inst->op();
      // Off, only the switches of whole families stay on, so that no other row takes the pattern.
      OptionSet options = on ? RewriteGraph::Everything() : OptionSet{Option::AlgebraicRewrites, Option::Reassociate};
      if (!on) options.set(*c.option, false);
      ASSERT_TRUE(t.simplify(inst, options, c.strict)) << c;
      const Op expected = on && c.becomes != Op::NONE ? c.becomes : before;
      EXPECT_EQ(inst->isLive() ? inst->op() : Op::NONE, expected) << c << (on ? "" : " (off)") << "\n"
                                                                  << ToString(t.graph);
    }
  }
}

/// Of a sum of two products, the multiply-add takes on the one that is ready later, so that the other has been
/// computed by the time it is needed; copies delay nothing, and where both are as late it takes the first.
TEST(Rewrites, AMultiplyAddTakesOnTheLaterOfTwoProducts) {
  using enum Op;
  struct Case {
    const char* name;
    /// 0: the first product is plain; 1: made later by two adds; 2: behind two copies.
    int first, second;
    int fused;
  };
  constexpr Case kCases[] = {
      {"the second product is later", 0, 1, 2},
      {"the first product is later", 1, 0, 1},
      {"both are as late", 0, 0, 1},
      {"copies make no product later", 0, 2, 1},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    const auto factor = [&](int kind) -> IROperand {
      if (kind == 1) return t.add(ADD_V, {t.add(ADD_V, {t.c[2], t.c[3]}), t.c[0]});
      if (kind == 2) return t.add(MOV_V, {t.add(MOV_V, {t.c[2]})});
      return t.c[2];
    };
    IRInst* products[] = {t.add(MUL_V, {factor(c.first), t.c[1]}), t.add(MUL_V, {factor(c.second), t.c[3]})};
    IRInst* sum = t.add(ADD_V, {products[0], products[1]});
    t.output(sum);
    const IROperand taken[] = {products[c.fused - 1]->source(1), products[c.fused - 1]->source(2)};
    IRInst* other = products[2 - c.fused];
    ASSERT_TRUE(t.simplify(sum, {Option::AlgebraicRewrites})) << c.name;
    ASSERT_TRUE(sum->is(MULADD_V)) << c.name << "\n" << ToString(t.graph);
    EXPECT_TRUE(sum->sourceDef(1) == taken[0].def() && sum->sourceDef(2) == taken[1].def() &&
                sum->sourceDef(3) == other)
        << c.name << "\n"
        << ToString(t.graph);
  }
}

/// a·b + c·d of single channels is one two-term dot product where the factors pair up as operands of one value each,
/// in either order.
TEST(Rewrites, TwoProductsOfTheSameValuesBecomeOneDotProduct) {
  using enum Op;
  struct DotCase {
    const char* name;
    std::function<IRInst*(RewriteGraph&)> build;
    bool merges;
  };
  const DotCase kCases[] = {
      {"a.x·b.x + a.y·b.y",
       [](RewriteGraph& t) {
         IRInst* p = t.add(MUL_V, {t.read(t.c[0], "_y__"), t.read(t.c[1], "_y__")}, WriteMask("y"));
         return t.add(MULADD_V, {t.read(t.c[0], "_x__"), t.read(t.c[1], "_x__"), p}, WriteMask("y"));
       },
       true},
      {"a.x·b.x + b.y·a.y",
       [](RewriteGraph& t) {
         IRInst* p = t.add(MUL_V, {t.read(t.c[1], "y___"), t.read(t.c[0], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(t.c[0], "x___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       true},
      {"a.x·b.x + (−a.y)·b.y",
       [](RewriteGraph& t) {
         IRInst* p = t.add(MUL_V, {t.read(t.c[0], "y___").negated(), t.read(t.c[1], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(t.c[0], "x___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       false},
      {"a.x·b.x + c.y·b.y",
       [](RewriteGraph& t) {
         IRInst* p = t.add(MUL_V, {t.read(t.c[2], "y___"), t.read(t.c[1], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(t.c[0], "x___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       false},
      // One pre-subtract comes to compute the channels of both.
      {"(a − c).x·b.x + (a − c).y·b.y",
       [](RewriteGraph& t) {
         IRInst* x = t.add(IR_PRESUB_SUB, {t.read(t.c[0], "x___"), t.read(t.c[2], "x___")}, WriteMask("x"));
         IRInst* y = t.add(IR_PRESUB_SUB, {t.read(t.c[0], "_y__"), t.read(t.c[2], "_y__")}, WriteMask("y"));
         IRInst* p = t.add(MUL_V, {t.read(y, "y___"), t.read(t.c[1], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(x, "x___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       true},
      {"(a − c).x·b.x + (a − c).z·b.y, each computed in x",
       [](RewriteGraph& t) {
         IRInst* x = t.add(IR_PRESUB_SUB, {t.read(t.c[0], "x___"), t.read(t.c[2], "x___")}, WriteMask("x"));
         IRInst* z = t.add(IR_PRESUB_SUB, {t.read(t.c[0], "z___"), t.read(t.c[2], "z___")}, WriteMask("x"));
         IRInst* p = t.add(MUL_V, {t.read(z, "x___"), t.read(t.c[1], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(x, "x___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       false},
      // The first factor reads a channel that a partial write over a leaves as it was.
      {"a'.x·b.x + a.y·b.y, a' = a with w replaced",
       [](RewriteGraph& t) {
         IRInst* over = t.add(ADD_V, {t.c[2], t.c[3]}, WriteMask("w"));
         over->setPrevValue(t.c[0]);
         IRInst* p = t.add(MUL_V, {t.read(t.c[0], "y___"), t.read(t.c[1], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(over, "x___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       true},
      {"a'.w·b.x + a.y·b.y reads what the partial write computes",
       [](RewriteGraph& t) {
         IRInst* over = t.add(ADD_V, {t.c[2], t.c[3]}, WriteMask("w"));
         over->setPrevValue(t.c[0]);
         IRInst* p = t.add(MUL_V, {t.read(t.c[0], "y___"), t.read(t.c[1], "y___")}, WriteMask("x"));
         return t.add(MULADD_V, {t.read(over, "w___"), t.read(t.c[1], "x___"), p}, WriteMask("x"));
       },
       false},
  };
  for (const DotCase& c : kCases) {
    RewriteGraph t(ProgramKind::Pixel, DeviceClass::Vorn2);
    IRInst* mad = c.build(t);
    t.output(mad);
    ASSERT_TRUE(t.simplify(mad, RewriteGraph::Everything(), false)) << c.name;
    EXPECT_EQ(mad->op(), c.merges ? DOT2ADD_V : MULADD_V) << c.name << "\n" << ToString(t.graph);
  }
}

TEST(Rewrites, SelectsAreSimplifiedOnlyUpToTheContextsLimit) {
  constexpr int kSelects = 4;
  for (const int limit : {0, 1, 3, INT_MAX}) {
    RewriteGraph t;
    t.context.tuningLimits.selectRewrites = limit;
    // Selects on selects of two positive literals: each settles to its first operand.
    std::vector<IRInst*> selects;
    for (int n = 0; n < kSelects; ++n) {
      IRInst* inner = t.add(Op::CNDGE_V, {t.c[n], t.literal(1), t.literal(2)});
      selects.push_back(t.add(Op::CNDGE_V, {inner, t.c[(n + 1) % 4], t.c[(n + 2) % 4]}));
    }
    IRInst* sum = selects[0];
    for (int n = 1; n < kSelects; ++n) sum = t.add(Op::ADD_V, {sum, selects[n]});
    t.output(sum);
    ASSERT_TRUE(t.keeps([&] {
      for (IRInst* select : selects) {
        SimplifyRequest request = RequestFor(*select, nullptr, 0, RewriteGraph::Everything());
        SimplifyInstruction(request);
      }
    })) << limit;
    const int expected = std::min(limit, kSelects);
    for (int n = 0; n < kSelects; ++n)
      EXPECT_EQ(selects[n]->is(Op::CNDGE_V), n >= expected) << limit << " " << n << "\n" << ToString(t.graph);
    const RewriteCounts& counts = t.graph.rewriteCounts;
    EXPECT_EQ(counts.budgetedSelects, expected) << limit;
    EXPECT_EQ(counts.of(RewriteFamily::NestedSelect), expected) << limit;
  }
}

TEST(Rewrites, ZeroAtLeastASelectOrCompareOfADifferenceComparesItsTerms) {
  using enum Op;
  struct Case {
    const char* name;
    Op x;
    /// Which source of x the difference is; the others are these literals.
    int difference;
    float first, second, third;
    bool absolute, negated;
    Op becomes;  ///< NONE where nothing changes.
    bool swapped = false;
  };
  constexpr Case kCases[] = {
      {"p − q == 0 ? 0 : 1", CNDE_V, 1, 0, 0, 1, false, false, SETE_V},
      {"p − q == 0 ? 1 : 0", CNDE_V, 1, 0, 1, 0, false, false, SETNE_V},
      {"|p − q| > 0", SETGT_V, 1, 0, 0, 0, true, false, SETE_V},
      {"0 > p − q", SETGT_V, 2, 0, 0, 0, false, false, SETGE_V},
      {"p − q >= 0 ? 0 : 1", CNDGE_V, 1, 0, 0, 1, false, false, SETGE_V},
      {"p − q > 0", SETGT_V, 1, 0, 0, 0, false, false, SETGE_V, true},
      {"p − q > 0 ? 1 : 0", CNDGT_V, 1, 0, 1, 0, false, false, SETGE_V, true},
      // A negated difference would turn the outcome round.
      {"−(p − q) > 0", SETGT_V, 1, 0, 0, 0, false, true, NONE},
      {"p − q == 0 ? 0 : 2", CNDE_V, 1, 0, 0, 2, false, false, NONE},
  };
  for (const Case& c : kCases) {
    for (const bool shared : {false, true}) {
      RewriteGraph t;
      IRInst* d = t.add(ADD_V, {t.read(t.c[0], "yxwz"), IROperand(t.c[1]).negated()});
      IROperand difference = t.read(d, "zwxy");
      difference.abs = c.absolute;
      difference.neg = c.negated;
      const float literals[] = {c.first, c.second, c.third};
      IRInst* x = t.graph.newInst(c.x);
      for (int i = 1; i <= x->numSources(); ++i)
        x->setSource(i, i == c.difference ? difference : t.literal(literals[i - 1]));
      x->setNewTempDest();
      t.block->append(x);
      IRInst* test = t.add(SETGE_V, {t.literal(0), t.read(x, "wzyx")});
      t.output(test);
      if (shared) t.output(t.add(ADD_V, {x, t.c[2]}));
      const auto before = t.evaluate();
      FoldCompareOfDifference(*test);
      RemoveDeadInstructions(t.graph);
      EXPECT_EQ(VerifyGraph(t.graph), "") << c.name;
      EXPECT_TRUE(t.evaluate() == before) << c.name << "\n" << ToString(t.graph);
      EXPECT_EQ(test->op(), c.becomes == NONE ? SETGE_V : c.becomes) << c.name << "\n" << ToString(t.graph);
      if (c.becomes == NONE) continue;
      EXPECT_EQ(test->sourceDef(c.swapped ? 2 : 1), t.c[0]) << c.name;
      EXPECT_EQ(x->isLive(), shared) << c.name;
    }
  }
}

TEST(Rewrites, AChainIsMeasuredAlongItsDeepestSide) {
  using enum Op;
  {
    RewriteGraph t;
    IRInst* inner = t.add(ADD_V, {t.c[0], t.c[1]});
    IRInst* middle = t.add(ADD_V, {inner, t.c[2]});
    IRInst* root = t.add(ADD_V, {middle, t.c[3]});
    t.output(root);
    IRInst* deepest = nullptr;
    int maximum = 0;
    EXPECT_EQ(MeasureOpChainDepth(*root, 0, deepest, maximum), 3);
    EXPECT_EQ(deepest, inner);
    for (IRInst* node : {inner, middle, root}) EXPECT_FALSE(node->has(InstFlag::OperandsSwapped));
  }
  {
    RewriteGraph t;
    IRInst* inner = t.add(ADD_V, {t.c[2], t.c[3]});
    IRInst* middle = t.add(ADD_V, {t.c[1], inner});
    IRInst* root = t.add(ADD_V, {t.c[0], middle});
    t.output(root);
    IRInst* deepest = nullptr;
    int maximum = 0;
    EXPECT_EQ(MeasureOpChainDepth(*root, 0, deepest, maximum), 3);
    EXPECT_TRUE(root->has(InstFlag::OperandsSwapped) && middle->has(InstFlag::OperandsSwapped));
  }
  {
    // A negated link ends the chain.
    RewriteGraph t;
    IRInst* inner = t.add(ADD_V, {t.c[0], t.c[1]});
    IRInst* root = t.add(ADD_V, {IROperand(t.add(ADD_V, {inner, t.c[2]})).negated(), t.c[3]});
    t.output(root);
    IRInst* deepest = nullptr;
    int maximum = 0;
    EXPECT_EQ(MeasureOpChainDepth(*root, 0, deepest, maximum), 1);
  }
}

TEST(Rewrites, ALongChainIsRebalancedOnlyWhereFloatResultsMayChange) {
  for (const bool strict : {true, false}) {
    RewriteGraph t;
    IRInst* sum = t.add(Op::ADD_V, {t.read(t.c[0], "x___"), t.read(t.c[1], "y___")}, WriteMask("x"));
    for (int n = 0; n < 6; ++n)
      sum = t.add(Op::ADD_V, {t.read(sum, "x___"), t.read(t.c[n % 4], "w___")}, WriteMask("x"));
    t.output(sum);
    OptionSet options = RewriteGraph::Everything();
    ASSERT_TRUE(t.simplify(sum, options, strict));
    IRInst* deepest = nullptr;
    int maximum = 0;
    MeasureOpChainDepth(*sum, 0, deepest, maximum);
    EXPECT_EQ(maximum, strict ? 7 : 3) << ToString(t.graph);
  }
}

TEST(Rewrites, ScalarsMeetInOneChannelWhereFloatResultsMayChange) {
  constexpr Op kOps[] = {Op::MUL_V, Op::ADD_V, Op::MULADD_V};
  for (const Op op : kOps) {
    for (const bool strict : {true, false}) {
      RewriteGraph t;
      const Op inner = op == Op::MULADD_V ? Op::MUL_V : op;
      IRInst* scaled = t.add(inner, {t.c[0], t.read(t.c[1], "yyyy")});
      IRInst* outer =
          op == Op::MULADD_V ? t.add(op, {scaled, t.literal(3), t.c[2]}) : t.add(op, {t.literal(3), scaled});
      t.output(outer);
      ASSERT_TRUE(t.simplify(outer, RewriteGraph::Everything(), strict)) << OpcodeName(op);
      EXPECT_EQ(scaled->writtenChannels().count(), strict ? 4 : 1) << OpcodeName(op) << "\n" << ToString(t.graph);
    }
  }
}

TEST(Rewrites, BooleansAddedAsQuartersComeFromFloatCompares) {
  RewriteGraph t;
  IRInst* compare = t.add(Op::SETGT_DX10, {t.c[0], t.c[1]});
  IRInst* quarter = t.add(Op::ANDi, {compare, t.graph.literals.operandFor(Splat(Literal::ofInt(0x3E800000)))});
  IRInst* half = t.add(Op::MOV_V, {t.add(Op::SETGE_V, {t.c[2], t.c[3]})});
  half->resultShift = -1;
  IRInst* sum = t.add(Op::ADD_V, {quarter, half});
  t.output(sum);
  ASSERT_TRUE(t.simplify(sum, {}));
  EXPECT_TRUE(compare->is(Op::SETGT_V) && quarter->is(Op::MOV_V) && quarter->resultShift == -1) << ToString(t.graph);
}

TEST(Rewrites, AResultShiftMovesDownAnAddTree) {
  using enum Op;
  {
    RewriteGraph t;
    IRInst* p = t.add(MUL_V, {t.c[0], t.c[1]});
    IRInst* q = t.add(MUL_V, {t.c[2], t.c[3]});
    IRInst* a = t.add(ADD_V, {p, q});
    IRInst* b = t.add(MUL_V, {t.c[1], t.c[3]});
    IRInst* sum = t.add(ADD_V, {a, b});
    sum->resultShift = 1;
    t.output(sum);
    bool moved = false;
    ASSERT_TRUE(t.keeps([&] { moved = PushResultShiftIntoSources(*sum); }));
    EXPECT_TRUE(moved);
    EXPECT_EQ(sum->resultShift, 0);
    // The add passed its share on to its own products.
    EXPECT_EQ(a->resultShift, 0);
    for (IRInst* product : {p, q, b}) EXPECT_EQ(product->resultShift, 1) << ToString(t.graph);
  }
  {
    RewriteGraph t;
    IRInst* a = t.add(MUL_V, {t.c[0], t.c[1]});
    IRInst* twice = t.add(ADD_V, {a, a});
    twice->resultShift = 1;
    t.output(twice);
    ASSERT_TRUE(t.keeps([&] { PushResultShiftIntoSources(*twice); }));
    EXPECT_EQ(a->resultShift, 1);
  }
  {
    // A clamp between keeps the scale where it is.
    RewriteGraph t;
    IRInst* a = t.add(MUL_V, {t.c[0], t.c[1]});
    a->clamp = true;
    IRInst* sum = t.add(ADD_V, {a, t.add(MUL_V, {t.c[2], t.c[3]})});
    sum->resultShift = 1;
    t.output(sum);
    EXPECT_FALSE(PushResultShiftIntoSources(*sum));
    EXPECT_EQ(sum->resultShift, 1);
  }
  {
    // (x/2)·b is x·(b/2), and a product reports no add of its own.
    RewriteGraph t;
    IRInst* half = t.add(MOV_V, {t.c[0]});
    half->resultShift = -1;
    IRInst* b = t.add(ADD_V, {t.c[1], t.c[2]});
    IRInst* product = t.add(MUL_V, {half, b});
    product->resultShift = 1;
    t.output(product);
    bool moved = true;
    ASSERT_TRUE(t.keeps([&] { moved = PushResultShiftIntoSources(*product); }));
    EXPECT_FALSE(moved);
    EXPECT_EQ(half->resultShift, 0);
    EXPECT_EQ(b->resultShift + product->resultShift, 0) << ToString(t.graph);
  }
  {
    // A partial write that computes from the value it passes on would take the scale twice.
    RewriteGraph t;
    IRInst* value = t.add(ADD_V, {t.c[0], t.c[1]});
    IRInst* part = t.add(MOV_V, {t.read(value, "wwww").negated()}, WriteMask("w"));
    part->setPrevValue(value);
    IRInst* product = t.add(MUL_V, {part, t.c[2]});
    product->resultShift = 1;
    t.output(product);
    ASSERT_TRUE(t.keeps([&] { PushResultShiftIntoSources(*product); })) << ToString(t.graph);
    EXPECT_EQ(value->resultShift, 0) << ToString(t.graph);
  }
}

/// a·2^n + b, where a can take the scale, is a + b: the scale goes past moves and partial writes into what makes a,
/// and on down its tree.
TEST(Rewrites, AMultiplyAddByAPowerOfTwoScalesWhatMakesItsFactor) {
  using enum Op;
  const OptionSet options = RewriteGraph::Everything();
  {
    RewriteGraph t;
    IRInst* p = t.add(MUL_V, {t.c[0], t.c[1]});
    IRInst* q = t.add(MUL_V, {t.c[2], t.c[3]});
    IRInst* sum = t.add(ADD_V, {p, q});
    IRInst* mad = t.add(MULADD_V, {sum, t.literal(4), t.c[2]});
    t.output(mad);
    ASSERT_TRUE(t.simplify(mad, options, false));
    EXPECT_TRUE(mad->is(ADD_V)) << ToString(t.graph);
    EXPECT_EQ(sum->resultShift, 0) << ToString(t.graph);
    for (IRInst* product : {p, q}) EXPECT_EQ(product->resultShift, 2) << ToString(t.graph);
    // Into the sum, and from it into each product.
    EXPECT_EQ(t.graph.rewriteCounts.pushedShifts, 3);
  }
  {
    // Through a move that only renames, and into both parts of a partial write.
    RewriteGraph t;
    IRInst* whole = t.add(MUL_V, {t.c[0], t.c[1]});
    IRInst* part = t.add(ADD_V, {t.c[2], t.c[3]}, WriteMask("y"));
    part->setPrevValue(whole);
    IRInst* copy = t.add(MOV_V, {part});
    IRInst* mad = t.add(MULADD_V, {t.literal(-0.5f), t.read(copy, "xyxy"), t.c[3]});
    t.output(mad);
    ASSERT_TRUE(t.simplify(mad, options, false));
    EXPECT_TRUE(mad->is(ADD_V)) << ToString(t.graph);
    EXPECT_EQ(whole->resultShift, -1) << ToString(t.graph);
    EXPECT_EQ(part->resultShift, -1) << ToString(t.graph);
  }
  {
    // A factor that another instruction reads keeps its scale: the multiply-add stays.
    RewriteGraph t;
    IRInst* p = t.add(MUL_V, {t.c[0], t.c[1]});
    IRInst* mad = t.add(MULADD_V, {p, t.literal(2), t.c[2]});
    t.output(t.add(ADD_V, {mad, p}));
    ASSERT_TRUE(t.simplify(mad, options, false));
    EXPECT_TRUE(mad->is(MULADD_V)) << ToString(t.graph);
    EXPECT_EQ(p->resultShift, 0) << ToString(t.graph);
  }
}

TEST(Rewrites, AClampedMoveOfAPartialWriteClampsEveryPart) {
  enum class Chain { Plain, EndsAtAConstant, OnePartClamps };
  for (const Chain chain : {Chain::Plain, Chain::EndsAtAConstant, Chain::OnePartClamps}) {
    RewriteGraph t;
    IRInst* low = t.add(Op::ADD_V, {t.c[0], t.c[1]}, WriteMask("xz"));
    if (chain == Chain::EndsAtAConstant) low->setPrevValue(t.c[3]);
    // A shift cannot go below a clamp that one part has already.
    low->clamp = chain == Chain::OnePartClamps;
    IRInst* high = t.add(Op::MUL_V, {t.c[2], t.c[3]}, WriteMask("yw"));
    high->setPrevValue(low);
    IRInst* move = t.add(Op::MOV_V, {t.read(high, "wzyx")});
    move->clamp = true;
    move->resultShift = 1;
    t.output(move);
    ASSERT_TRUE(t.keeps([&] { PushResultModifiersIntoDefs(*move); }));
    const bool pushed = chain == Chain::Plain;
    EXPECT_EQ(move->clamp || move->resultShift, !pushed) << ToString(t.graph);
    if (!pushed) continue;
    for (IRInst* part : {low, high}) EXPECT_TRUE(part->clamp && part->resultShift == 1) << ToString(t.graph);
  }
}

TEST(Rewrites, AMoveGivesItsSignAndAbsoluteValueToWhatItCopies) {
  using enum Op;
  {
    RewriteGraph t;
    IRInst* product = t.add(MUL_V, {t.c[0], IROperand(t.c[1]).negated()});
    IRInst* move = t.add(MOV_V, {IROperand(product).absolute().negated()}, WriteMask("xy"));
    t.output(move);
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(PushSourceModifiersIntoDefs(*move)); }));
    EXPECT_FALSE(move->source(1).hasModifier());
    EXPECT_TRUE(product->source(1).neg && product->source(1).abs) << ToString(t.graph);
    EXPECT_TRUE(!product->source(2).neg && product->source(2).abs) << ToString(t.graph);
  }
  {
    RewriteGraph t;
    IRInst* sum = t.add(ADD_V, {t.c[0], t.literal(0)});
    IRInst* move = t.add(MOV_V, {IROperand(sum).negated()});
    t.output(move);
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(PushSourceModifiersIntoDefs(*move)); }));
    EXPECT_TRUE(sum->source(1).neg && sum->source(2).neg) << ToString(t.graph);
  }
  {
    // A user that reads the bits tells −0.0 from 0.0: the literal 0 that a move writes takes the sign too.
    RewriteGraph t;
    IRInst* low = t.add(MOV_V, {t.c[0]});
    IRInst* zero = t.add(MOV_V, {t.literal(0)}, WriteMask("y"));
    zero->setPrevValue(low);
    IRInst* move = t.add(MOV_V, {IROperand(zero).negated()});
    IRInst* sign = t.add(LSHR_INT, {move, t.graph.literals.operandFor(sc::Splat(sc::Literal::ofInt(31)))});
    t.output(t.add(INT_TO_FLT, {sign}));
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(PushSourceModifiersIntoDefs(*move)); }));
    EXPECT_TRUE(zero->source(1).neg) << ToString(t.graph);
  }
  {
    // |a + b| is no |a| + |b|.
    RewriteGraph t;
    IRInst* sum = t.add(ADD_V, {t.c[0], t.c[1]});
    IRInst* move = t.add(MOV_V, {IROperand(sum).absolute()});
    t.output(move);
    EXPECT_FALSE(PushSourceModifiersIntoDefs(*move));
    EXPECT_TRUE(move->source(1).abs);
  }
}

// While w is kept apart, a move of one component of a sum has the sum compute that component in each channel the
// move writes, with the move's clamp and scale; a sum that something else reads stays and a copy computes it.
TEST(Rewrites, AMoveThatBroadcastsOneComponentHasItsOperationComputeItThere) {
  struct Case {
    const char* name;
    bool alphaApart, shared, negated, continues;
    bool vectorised;
  };
  constexpr Case kCases[] = {
      {"the sum itself", true, false, false, false, true},
      {"a copy of a shared sum", true, true, false, false, true},
      {"w kept with the rest", false, false, false, false, false},
      {"a negated read", true, false, true, false, false},
      {"a sum that continues another value", true, false, false, true, false},
  };
  for (const Case& c : kCases) {
    RewriteGraph t(ProgramKind::Pixel, DeviceClass::Vorn3);
    if (!c.alphaApart) t.context.clearOption(Option::SplitAlphaChannel);
    IRInst* sum = t.add(Op::ADD_V, {t.c[0], t.read(t.c[1], "wzyx")}, WriteMask(c.continues ? "xyz" : "xyzw"));
    if (c.continues) sum->setPrevValue(t.c[2]);
    const IROperand read = t.read(sum, "yyyy");
    IRInst* move = t.add(Op::MOV_V, {c.negated ? read.negated() : read}, WriteMask("xzw"));
    move->clamp = true;
    move->resultShift = 1;
    t.output(t.add(Op::MUL_V, {move, t.c[3]}));
    if (c.shared) t.output(t.add(Op::MUL_V, {sum, t.c[2]}));
    bool vectorised = false;
    ASSERT_TRUE(t.keeps([&] { vectorised = VectorizeReplicatedMove(*move); })) << c.name;
    EXPECT_EQ(vectorised, c.vectorised) << c.name << "\n" << ToString(t.graph);
    if (!c.vectorised) continue;
    const IRInst* computed = move->sourceDef(1);
    EXPECT_EQ(computed == sum, !c.shared) << c.name << "\n" << ToString(t.graph);
    EXPECT_TRUE(computed->is(Op::ADD_V) && computed->writtenChannels() == ChannelSet("xzw")) << ToString(t.graph);
    EXPECT_TRUE(computed->clamp && computed->resultShift == 1) << ToString(t.graph);
    EXPECT_TRUE(!move->clamp && move->resultShift == 0 && move->source(1).swizzle.isIdentity()) << ToString(t.graph);
  }
}

TEST(Rewrites, AMoveOfOneChannelComputesItInstead) {
  for (const bool shared : {false, true}) {
    RewriteGraph t;
    IRInst* sum = t.add(Op::ADD_V, {t.read(t.c[0], "_z__"), t.read(t.c[1], "_x__")}, WriteMask("y"));
    IRInst* move = t.add(Op::MOV_V, {t.read(sum, "___y")}, WriteMask("w"));
    move->setPrevValue(t.c[2]);
    t.output(move);
    if (shared) t.output(t.add(Op::MUL_V, {sum, t.c[3]}));
    bool folded = false;
    ASSERT_TRUE(t.keeps([&] { folded = FoldMoveIntoDefinition(*move); }));
    EXPECT_EQ(folded, !shared);
    EXPECT_EQ(move->is(Op::ADD_V) && !sum->isLive(), !shared) << ToString(t.graph);
  }
}

TEST(Rewrites, AMoveOverAPreviousValueComputesWhicheverOfTheTwoOnlyItReads) {
  // The move copies x and y of a value over a product; the value is a sum, or a fetch that no move can compute.
  struct Case {
    const char* name;
    Op value;
    bool valueShared, productShared;
    const char* read;
    Op becomes;
    const char* mask;
  };
  constexpr Case kCases[] = {
      {"the sum", Op::ADD_V, false, false, "xy__", Op::ADD_V, "xy"},
      {"the product over the fetch", Op::FETCHTEXTUREMAP, false, false, "xy__", Op::MUL_V, "zw"},
      {"the product over a shared sum", Op::ADD_V, true, false, "xy__", Op::MOV_V, "xy"},
      {"neither, the product shared", Op::FETCHTEXTUREMAP, false, true, "xy__", Op::MOV_V, "xy"},
      {"neither, read through a swizzle", Op::ADD_V, false, false, "yx__", Op::MOV_V, "xy"},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    IRInst* product = t.add(Op::MUL_V, {t.c[2], t.c[3]});
    IRInst* value = c.value == Op::ADD_V ? t.add(Op::ADD_V, {t.c[0], t.c[1]}) : t.add(c.value, {t.c[0]});
    IRInst* move = t.add(Op::MOV_V, {t.read(value, c.read)}, WriteMask("xy"));
    move->setPrevValue(product);
    move->prevValueSource().swizzle = Swizzle::identity();
    t.output(move);
    if (c.valueShared) t.output(t.add(Op::MUL_V, {value, t.c[3]}));
    if (c.productShared) t.output(t.add(Op::ADD_V, {product, t.c[0]}));
    ASSERT_TRUE(t.keeps([&] { FoldMoveIntoDefinition(*move); })) << c.name;
    EXPECT_TRUE(move->is(c.becomes)) << c.name << "\n" << ToString(t.graph);
    EXPECT_EQ(move->writtenChannels(), ChannelSet(c.mask)) << c.name;
  }
  // A copy of the value that it is written over gives the move that value's channels.
  RewriteGraph t;
  IRInst* product = t.add(Op::MUL_V, {t.c[2], t.c[3]});
  IRInst* copy = t.add(Op::MOV_V, {product});
  IRInst* move = t.add(Op::MOV_V, {copy}, WriteMask("x"));
  move->setPrevValue(product);
  move->prevValueSource().swizzle = Swizzle::identity();
  t.output(move);
  ASSERT_TRUE(t.keeps([&] { FoldMoveIntoDefinition(*move); }));
  EXPECT_TRUE(move->sourceDef(1) == product && !move->hasPrevValue() && !copy->isLive()) << ToString(t.graph);
}

TEST(Rewrites, ASwizzleFoldsIntoTheFetchThatOnlyItReads) {
  for (const bool shared : {false, true}) {
    RewriteGraph t;
    IRInst* fetch = t.add(Op::FETCHTEXTUREMAP, {t.c[0]});
    fetch->editFetch().resultSwizzle = Swizzle("yxwz");
    IRInst* sum = t.add(Op::ADD_V, {t.read(fetch, "wwzx"), t.c[1]});
    t.output(sum);
    if (shared) t.output(t.add(Op::MOV_V, {fetch}));
    ASSERT_TRUE(t.keeps([&] { FoldSwizzleIntoTextureFetch(*sum, 1); }));
    EXPECT_EQ(sum->source(1).swizzle.isIdentity(), !shared) << ToString(t.graph);
    if (!shared) {
      EXPECT_EQ(fetch->fetch().resultSwizzle, Swizzle("zzwy"));
    }
  }
}

TEST(Rewrites, TwoChainsThatAddTwoOfTheSameTermsShareOneAdd) {
  using enum Op;
  struct Case {
    const char* name;
    bool negated;   ///< −(a + b) + c and (−a + c) + d: the sign spreads over the terms of the first.
    bool absolute;  ///< The first chain adds |c|, which is not c.
    bool shares;
    bool bothRegroup = false;  ///< The second chain adds d first, so that only a + c is common to both.
  };
  constexpr Case kCases[] = {
      {"(a + b) + c and (a + c) + d", false, false, true},
      {"(a + b) + c and (a + d) + c", false, false, true, true},
      {"−(a + b) + c and (−a + c) + d", true, false, true},
      {"(a + b) + |c| and (a + c) + d", false, true, false},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    IRInst* ab = t.add(ADD_V, {t.c[0], t.c[1]});
    IROperand outer = c.absolute ? IROperand(t.c[2]).absolute() : IROperand(t.c[2]);
    IRInst* first = t.add(ADD_V, {c.negated ? IROperand(ab).negated() : IROperand(ab), outer});
    IRInst* ac =
        t.add(ADD_V, {c.negated ? IROperand(t.c[0]).negated() : IROperand(t.c[0]), c.bothRegroup ? t.c[3] : t.c[2]});
    IRInst* second = t.add(ADD_V, {ac, c.bothRegroup ? t.c[2] : t.c[3]});
    t.output(t.add(MUL_V, {first, second}));
    ASSERT_TRUE(t.keeps([&] {
      ComputeDominators(t.graph);
      for (IRInst* chain : {second, first}) ReassociateSharedOperands(*chain);
    })) << c.name;
    // One add of a and c serves both chains: three adds are left of four.
    int adds = 0;
    t.graph.forEachInstruction([&](const IRInst* inst) { adds += inst->is(ADD_V); });
    EXPECT_EQ(adds, c.shares ? 3 : 4) << c.name << "\n" << ToString(t.graph);
  }
}

// A value that a long program reads all over has any number of other readers in front of the chain that a regrouping
// wants, or of the product that a merge wants; the peephole walk finds them through its index, and a rewrite on its
// own by a walk of the readers.
TEST(Rewrites, RegroupingsAndMergesFindWhatComesBehindManyOtherReaders) {
  using enum Op;
  struct Case {
    int others;
    bool indexed;
  };
  for (const Case& c : {Case{0, false}, Case{300, false}, Case{300, true}}) {
    const int others = c.others;
    RewriteGraph t;
    for (int i = 0; i < others; ++i) {
      for (IRInst* term : {t.c[0], t.c[1], t.c[2]}) t.add(MUL_V, {term, t.literal(static_cast<float>(i + 2))});
    }
    IRInst* first = t.add(ADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.c[2]});
    IRInst* second = t.add(ADD_V, {t.add(ADD_V, {t.c[0], t.c[2]}), t.c[3]});
    IRInst* product = t.add(MUL_V, {t.c[0], t.c[1]});
    IRInst* swapped = t.add(MUL_V, {t.c[1], t.c[0]});
    t.output(t.add(MUL_V, {t.add(MUL_V, {first, second}), t.add(MUL_V, {product, swapped})}));
    ASSERT_TRUE(t.keeps([&] {
      ComputeDominators(t.graph);
      std::optional<ChainIndex> index;
      if (c.indexed) index.emplace(t.graph);
      for (IRInst* chain : {second, first}) ReassociateSharedOperands(*chain);
      MergeDuplicateOperations(*product);
    })) << others;
    // (a + b) + c and (a + c) + d share one add of a and c; a * b and b * a are one product.
    int adds = 0;
    t.graph.forEachInstruction([&](const IRInst* inst) { adds += inst->is(ADD_V); });
    EXPECT_EQ(adds, 3) << others << "\n" << ToString(t.graph);
    EXPECT_FALSE(swapped->isLive()) << others;
  }
}

// Once a value's readers are indexed, a chain that a change of the graph makes a partner is found, and of two partners
// the one that comes first among the readers as they are now, as a walk of them would find it. Rebuilding a chain's
// inner add leaves the chain where it stands among c2's readers; rebinding its outer add to c2 puts it last.
TEST(Rewrites, IndexedRegroupingsFollowTheChangesOfTheGraph) {
  using enum Op;
  struct Case {
    bool rebuildInner;
    bool beforeSecond;  ///< The change comes before the second partner is made.
    bool firstWins;
  };
  constexpr Case kCases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
  for (const Case& c : kCases) {
    for (const bool indexed : {false, true}) {
      RewriteGraph t;
      for (int i = 0; i < 2 * ChainIndex::kWalkedReaders; ++i) {
        for (IRInst* term : {t.c[0], t.c[1], t.c[2]}) t.add(MUL_V, {term, t.literal(static_cast<float>(i + 2))});
      }
      // (c0 + c1) + c2 twice, the first not yet; (c0 + c2) + c3 regroups with one of them.
      IRInst* other = t.add(MUL_V, {t.c[3], t.literal(0.5f)});
      IRInst* firstInner = t.add(ADD_V, {c.rebuildInner ? other : t.c[0], t.c[1]});
      IRInst* first = t.add(ADD_V, {firstInner, c.rebuildInner ? t.c[2] : other});
      IRInst* chain = t.add(ADD_V, {t.add(ADD_V, {t.c[0], t.c[2]}), t.c[3]});
      ComputeDominators(t.graph);
      std::optional<ChainIndex> index;
      if (indexed) index.emplace(t.graph);
      EXPECT_FALSE(ReassociateSharedOperands(*chain));
      const auto change = [&] {
        c.rebuildInner ? firstInner->setSourceDef(1, t.c[0]) : first->setSourceDef(2, t.c[2]);
      };
      if (c.beforeSecond) change();
      IRInst* second = t.add(ADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.c[2]});
      if (!c.beforeSecond) change();
      t.output(t.add(MUL_V, {t.add(MUL_V, {first, second}), chain}));
      ComputeDominators(t.graph);
      ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(ReassociateSharedOperands(*chain)); }));
      // The partner is regrouped as (c0 + c2) + c1.
      IRInst* partner = c.firstWins ? first : second;
      IRInst* passedOver = c.firstWins ? second : first;
      EXPECT_EQ(partner->sourceDef(2), t.c[1]) << c.rebuildInner << c.beforeSecond << indexed << "\n"
                                               << ToString(t.graph);
      EXPECT_EQ(passedOver->sourceDef(2), t.c[2]) << c.rebuildInner << c.beforeSecond << indexed;
    }
  }
}

// Chains that stop being partners are struck out of the index as a search meets them; one that the graph makes a
// partner again is found where it stands among the readers, ahead of a later partner: taken up again where it was
// struck out among a few, or put back in front of the later one where many were struck out and their list closed up.
TEST(Rewrites, IndexedRegroupingsFindAChainThatComesBackAheadOfLaterOnes) {
  using enum Op;
  struct Case {
    int chains;
    bool indexed;
  };
  for (const Case& c : {Case{10, false}, Case{10, true}, Case{20, false}, Case{20, true}}) {
    const int kChains = c.chains;
    const bool indexed = c.indexed;
    RewriteGraph t;
    for (int i = 0; i < 2 * ChainIndex::kWalkedReaders; ++i) {
      for (IRInst* term : {t.c[0], t.c[1], t.c[2]}) t.add(MUL_V, {term, t.literal(static_cast<float>(i + 2))});
    }
    IRInst* other = t.add(MUL_V, {t.c[3], t.literal(0.5f)});
    // (c0 + c1) + c2 many times, which (c2 + c3) + x cannot use; they stop being chains of c0 before (c0 + c2) + c3
    // is searched for.
    std::vector<IRInst*> inners, chains;
    for (int i = 0; i < kChains; ++i) {
      inners.push_back(t.add(ADD_V, {t.c[0], t.c[1]}));
      chains.push_back(t.add(ADD_V, {inners.back(), t.c[2]}));
    }
    IRInst* unrelated = t.add(ADD_V, {t.add(ADD_V, {t.c[2], t.c[3]}), t.add(MUL_V, {t.c[3], t.literal(0.25f)})});
    ComputeDominators(t.graph);
    std::optional<ChainIndex> index;
    if (indexed) index.emplace(t.graph);
    EXPECT_FALSE(ReassociateSharedOperands(*unrelated));
    for (IRInst* inner : inners) inner->setSourceDef(1, other);
    IRInst* chain = t.add(ADD_V, {t.add(ADD_V, {t.c[0], t.c[2]}), t.c[3]});
    ComputeDominators(t.graph);
    EXPECT_FALSE(ReassociateSharedOperands(*chain));
    IRInst* later = t.add(ADD_V, {t.add(ADD_V, {t.c[0], t.c[1]}), t.c[2]});
    IRInst* back = chains[kChains / 3];
    inners[kChains / 3]->setSourceDef(1, t.c[0]);
    IRInst* sum = t.add(ADD_V, {chain, unrelated});
    for (IRInst* value : chains) sum = t.add(ADD_V, {sum, value});
    t.output(t.add(ADD_V, {sum, later}));
    ComputeDominators(t.graph);
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(ReassociateSharedOperands(*chain)); }));
    // The partner is regrouped as (c0 + c2) + c1.
    EXPECT_EQ(back->sourceDef(2), t.c[1]) << kChains << indexed << "\n" << ToString(t.graph);
    EXPECT_EQ(later->sourceDef(2), t.c[2]) << kChains << indexed;
  }
}

// The index files a chain by the positions that its terms read and offers it only to a search of positions that meet
// them. An operand whose swizzle is changed in place, in the chain or in its inner add, moves the chain to the
// positions that it reads now.
TEST(Rewrites, IndexedChainsFollowSwizzlesChangedInPlace) {
  using enum Op;
  enum class Change { None, Chain, Inner };
  for (const Change change : {Change::None, Change::Chain, Change::Inner}) {
    RewriteGraph t;
    for (int i = 0; i < 2 * ChainIndex::kWalkedReaders; ++i)
      t.add(MUL_V, {t.c[0], t.literal(static_cast<float>(i + 2))});
    const Swizzle w("___w"), xyz("xyz_");
    IRInst* inner = t.add(ADD_V, {{t.c[1], w}, {t.c[2], w}});
    IRInst* chain = t.add(ADD_V, {{inner, w}, {t.c[0], w}});
    t.output(chain);
    ChainIndex index(t.graph);
    const auto offered = [&](ChannelSet positions) {
      int k = 0;
      return index.firstChain(
          ADD_V, *t.c[0], t.c[1], t.c[2], positions, [](IRInst*, int) { return true; }, k);
    };
    EXPECT_EQ(offered(ChannelSet("w")), chain);
    EXPECT_EQ(offered(ChannelSet("xyz")), nullptr);
    IRInst* changed = change == Change::Chain ? chain : change == Change::Inner ? inner : nullptr;
    for (int i = 1; changed && i <= 2; ++i) changed->source(i).swizzle = xyz;
    EXPECT_EQ(offered(ChannelSet("xyz")), changed ? chain : nullptr) << static_cast<int>(change);
    EXPECT_EQ(offered(ChannelSet("w")), chain) << static_cast<int>(change);
  }
}

TEST(Rewrites, EqualProductsMergeWhateverTheirOrder) {
  for (const bool sameMask : {true, false}) {
    RewriteGraph t;
    IRInst* first = t.add(Op::MUL_V, {t.c[0], t.c[1]});
    IRInst* second = t.add(Op::MUL_V, {t.c[1], t.c[0]}, sameMask ? WriteMask() : WriteMask("xyz"));
    t.output(t.add(Op::ADD_V, {first, second}));
    ASSERT_TRUE(t.keeps([&] {
      ComputeDominators(t.graph);
      MergeDuplicateOperations(*first);
    }));
    EXPECT_EQ(second->isLive(), !sameMask);
  }
}

// Of two equal sums, the one with fewer readers goes and its readers read the other, in its place: a chain that
// regroups around one pair again and again then moves two readers at each merge, not all that it has gathered.
TEST(Rewrites, OfTwoEqualSumsTheOneReadLessGoes) {
  struct Case {
    int earlierReaders, laterReaders;
    bool earlierStays;
  };
  constexpr Case kCases[] = {{1, 2, false}, {2, 2, false}, {3, 2, true}, {3 * ChainIndex::kWalkedReaders, 2, true}};
  for (const Case& c : kCases) {
    RewriteGraph t;
    const auto readAll = [&](IRInst* value, int readers, IRInst* sum) {
      for (int i = 0; i < readers; ++i) {
        IRInst* product = t.add(Op::MUL_V, {value, t.literal(static_cast<float>(i + 2))});
        sum = sum ? t.add(Op::ADD_V, {sum, product}) : product;
      }
      return sum;
    };
    IRInst* earlier = t.add(Op::ADD_V, {t.c[0], t.c[1]});
    IRInst* sum = readAll(earlier, c.earlierReaders, nullptr);
    IRInst* later = t.add(Op::ADD_V, {t.c[1], t.c[0]});
    t.output(readAll(later, c.laterReaders, sum));
    ASSERT_TRUE(t.keeps([&] {
      ComputeDominators(t.graph);
      MergeDuplicateOperations(*later);
    })) << c.earlierReaders;
    IRInst* kept = c.earlierStays ? earlier : later;
    EXPECT_TRUE(kept->isLive()) << c.earlierReaders;
    EXPECT_FALSE((c.earlierStays ? later : earlier)->isLive()) << c.earlierReaders;
    EXPECT_EQ(kept->useCount(), c.earlierReaders + c.laterReaders) << c.earlierReaders;
    // Both stand where the later one is moved, behind the constants.
    EXPECT_EQ(kept->block(), t.graph.entry()) << c.earlierReaders << "\n" << ToString(t.graph);
  }
}

TEST(Rewrites, AUserReadsWhatAMoveCopiesWithTheModifiersOfBoth) {
  struct Case {
    const char* name;
    bool moveNeg, moveAbs, userNeg, userAbs;
    bool neg, abs;  ///< What the user reads the value with.
  };
  constexpr Case kCases[] = {
      {"−mov(|t|)", false, true, true, false, true, true},
      {"|mov(−t)|", true, false, false, true, false, true},
      {"−mov(−t)", true, false, true, false, false, false},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    IRInst* value = t.add(Op::ADD_V, {t.c[0], t.c[1]});
    IROperand copied(value, Swizzle("yzwx"));
    copied.neg = c.moveNeg;
    copied.abs = c.moveAbs;
    IRInst* move = t.add(Op::MOV_V, {copied});
    IROperand read(move, Swizzle("wzyx"));
    read.neg = c.userNeg;
    read.abs = c.userAbs;
    IRInst* user = t.add(Op::MUL_V, {read, t.c[2]});
    t.output(user);
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(PropagateCopyToUser(*user, 1)); })) << c.name;
    EXPECT_TRUE(user->sourceDef(1) == value && !move->isLive()) << c.name << "\n" << ToString(t.graph);
    EXPECT_EQ(user->source(1).neg, c.neg) << c.name;
    EXPECT_EQ(user->source(1).abs, c.abs) << c.name;
  }
}

TEST(Rewrites, AMoveThatOnlyRefreshesItsPreviousValueIsReadAsThat) {
  RewriteGraph t;
  IRInst* value = t.add(Op::ADD_V, {t.c[0], t.c[1]});
  IRInst* part = t.add(Op::MUL_V, {t.c[2], t.c[3]}, WriteMask("y"));
  part->setPrevValue(value);
  IRInst* refresh = t.add(Op::MOV_V, {value}, WriteMask("xz"));
  refresh->setPrevValue(part);
  IRInst* user = t.add(Op::ADD_V, {refresh, t.c[1]});
  t.output(user);
  ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(PropagateCopyToUser(*user, 1)); }));
  EXPECT_EQ(user->sourceDef(1), part) << ToString(t.graph);
}

TEST(Rewrites, APartialWriteOverACopyWritesOverTheCopiedValue) {
  struct Case {
    const char* name;
    bool sameMove;
    bool copyReadElsewhere;
  };
  constexpr Case kCases[] = {
      {"another operation", false, false},
      {"a move of the same value takes the copy's channels", true, false},
      {"the copy stays for its other reader", false, true},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    IRInst* value = t.add(Op::ADD_V, {t.c[0], t.c[1]});
    IRInst* copy = t.add(Op::MOV_V, {value});
    IRInst* part = c.sameMove ? t.add(Op::MOV_V, {t.read(value, "xxxx")}, WriteMask("y"))
                              : t.add(Op::MUL_V, {t.c[2], t.c[3]}, WriteMask("y"));
    part->setPrevValue(copy);
    IRInst* result = c.copyReadElsewhere ? t.add(Op::ADD_V, {part, copy}) : part;
    t.output(result);
    ASSERT_TRUE(t.keeps([&] { EXPECT_TRUE(PropagateCopyToUser(*part, part->lastSource())); })) << c.name;
    EXPECT_EQ(part->prevValue(), c.sameMove ? nullptr : value) << c.name << "\n" << ToString(t.graph);
    EXPECT_EQ(copy->isLive(), c.copyReadElsewhere) << c.name;
    EXPECT_EQ(part->writtenChannels(), c.sameMove ? ChannelSet("xyzw") : ChannelSet("y")) << c.name;
  }
}

TEST(Rewrites, PartialWritesOfOneOperationBecomeOne) {
  struct Case {
    const char* name;
    Op previous;
    bool crossed;
    bool merges;
  };
  constexpr Case kCases[] = {
      {"the same product", Op::MUL_V, false, true},
      {"the factors crossed", Op::MUL_V, true, true},
      {"another operation", Op::ADD_V, false, false},
  };
  for (const Case& c : kCases) {
    RewriteGraph t;
    IRInst* start = t.add(Op::MOV_V, {t.c[3]});
    IRInst* low = t.add(c.previous,
                        {c.crossed ? t.read(t.c[1], "wzyx") : t.read(t.c[0], "yxwz"),
                         c.crossed ? t.read(t.c[0], "yxwz") : t.read(t.c[1], "wzyx")},
                        WriteMask("xz"));
    low->setPrevValue(start);
    IRInst* high = t.add(Op::MUL_V, {t.c[0], t.c[1]}, WriteMask("y"));
    high->setPrevValue(low);
    t.output(high);
    bool merged = false;
    ASSERT_TRUE(t.keeps([&] { merged = MergeSameOpWithPrevious(*high); })) << c.name;
    EXPECT_EQ(merged, c.merges) << c.name;
    EXPECT_EQ(high->prevValue(), c.merges ? start : low) << c.name << "\n" << ToString(t.graph);
  }
}

TEST(Rewrites, SourcesWithFewerUsesAreVisitedFirst) {
  RewriteGraph t;
  IRInst* shared = t.add(Op::MOV_V, {t.c[0]});
  t.output(t.add(Op::ADD_V, {shared, t.c[3]}));
  const auto first = [](const IRInst& inst) { return RewriteVisitOrder(inst).back(); };
  EXPECT_EQ(first(*t.add(Op::ADD_V, {t.c[1], shared})), 1);
  EXPECT_EQ(first(*t.add(Op::ADD_V, {shared, t.c[1]})), 2);
  EXPECT_EQ(first(*t.add(Op::ADD_V, {t.c[1], t.c[2]})), 2);
}

TEST(Rewrites, TheWalkFoldsCompareOfDifferencesWithTheRewritesOff) {
  RewriteGraph t;
  t.context.suppressedOptions = {Option::SimplifyMoves, Option::AlgebraicRewrites, Option::MergePartialWrites,
                                 Option::PresubtractRewrites};
  IRInst* d = t.add(Op::ADD_V, {t.c[0], IROperand(t.c[1]).negated()});
  IRInst* select = t.add(Op::CNDE_V, {d, t.literal(0), t.literal(1)});
  IRInst* test = t.add(Op::SETGE_V, {t.literal(0), select});
  t.output(test);
  PeepholeRewrite(t.graph);
  EXPECT_TRUE(test->is(Op::SETE_V)) << ToString(t.graph);
}

/// A rebuild applied to hand-made IR: the rebuilt instruction as the printer shows it, and the program's values kept.
struct RebuildCase {
  const char* name;
  /// Builds the program and answers the instruction to rebuild.
  std::function<IRInst*(RewriteGraph&)> build;
  /// The instruction's listing from its opcode on, once rebuilt; empty where nothing may change.
  const char* becomes;
};

/// Prints the program before and after `rebuild`, which answers whether it changed something.
void ExpectRebuilds(const RebuildCase& c, DeviceClass deviceClass, const std::function<bool(IRInst&)>& rebuild) {
  RewriteGraph t(ProgramKind::Pixel, deviceClass);
  IRInst* inst = c.build(t);
  RemoveDeadInstructions(t.graph);
  const std::string before = ToString(t.graph);
  bool rebuilt = false;
  EXPECT_TRUE(t.keeps([&] { rebuilt = rebuild(*inst); })) << c.name << "\nbefore:\n" << before;
  const std::string after = ToString(t.graph);
  const std::string trace = std::string(c.name) + "\nbefore:\n" + before + "after:\n" + after;
  EXPECT_EQ(rebuilt, *c.becomes != '\0') << trace;
  if (!rebuilt) {
    EXPECT_EQ(before, after) << trace;
    return;
  }
  EXPECT_NE(ToString(*inst).find(std::string("= ") + c.becomes), std::string::npos) << trace;
}

// A select whose second or third source is what its destination held becomes the conditional move of the other, in
// each of the three tests and for each of the two sources; a negated or swizzled previous value is no such value.
TEST(Rebuilds, ASelectOfItsOwnPreviousValueBecomesAConditionalMove) {
  using enum Op;
  // c0 is %6, c1 %7, and the held value %10, a copy of c2.
  using Read = IROperand (*)(IRInst*);
  constexpr Read plain = [](IRInst* v) { return IROperand(v); };
  const auto select = [plain](Op op, int held, Read read = nullptr, WriteMask mask = {}) {
    if (!read) read = plain;
    return [=](RewriteGraph& t) {
      IRInst* copy = t.add(MOV_V, {t.c[2]});
      IRInst* inst = t.add(op,
                           {t.read(t.c[0], "yxwz"), held == 2 ? read(copy) : IROperand(t.c[1]),
                            held == 2 ? IROperand(t.c[1]) : read(copy)},
                           mask);
      if (mask != WriteMask::all()) inst->setPrevValue(copy);
      t.output(inst);
      return inst;
    };
  };
  struct Case {
    RebuildCase rebuild;
    int held;
  };
  constexpr Read negated = [](IRInst* v) { return IROperand(v).negated(); };
  constexpr Read swizzled = [](IRInst* v) { return IROperand(v, Swizzle("wzyx")); };
  const Case kCases[] = {
      {{"CNDE_V keeping its third", select(CNDE_V, 3), "CMOVEQ_V %6.yxwz, %7 over %10"}, 3},
      {{"CNDE_V keeping its second", select(CNDE_V, 2), "CMOVNE_V %6.yxwz, %7 over %10"}, 2},
      {{"CNDGE_V keeping its third", select(CNDGE_V, 3), "CMOVGE_V %6.yxwz, %7 over %10"}, 3},
      {{"CNDGE_V keeping its second", select(CNDGE_V, 2), "CMOVGT_V -%6.yxwz, %7 over %10"}, 2},
      {{"CNDGT_V keeping its third", select(CNDGT_V, 3), "CMOVGT_V %6.yxwz, %7 over %10"}, 3},
      {{"CNDGT_V keeping its second", select(CNDGT_V, 2), "CMOVGE_V -%6.yxwz, %7 over %10"}, 2},
      {{"a partial write over the value it keeps", select(CNDGT_V, 3, plain, WriteMask("xz")),
        "CMOVGT_V %6.yxwz, %7 over %10"},
       3},
      {{"the held value swizzled", select(CNDE_V, 3, swizzled), ""}, 3},
      {{"the held value negated", select(CNDGE_V, 2, negated), ""}, 2},
  };
  for (const Case& c : kCases) {
    ExpectRebuilds(c.rebuild, DeviceClass::Vorn2, [&](IRInst& inst) { return CndToCmov(inst, c.held); });
  }
}

// Of two writes to one output, one of x, y and z and one of w, the first takes over the second when both read one
// value, or when the second reads a value that the first one's continues in the channels that the second reads; each
// search finds the partner, among the value's readers and among the roots. Operands read another way, channels that
// the chain writes over and constants keep them apart.
TEST(Rebuilds, TheTwoHalvesOfAnOutputBecomeOneWriteWhereTheyReadOneValue) {
  using enum Op;
  const auto write = [](RewriteGraph& t, IROperand value, const char* channels) {
    IRInst* out = t.graph.newValue(MOV_V, {value}, WriteMask(channels));
    out->setFixedDest(RegFile::Color, 0);
    t.block->append(out);
    return out;
  };
  // c0 to c3 are %6 to %9; the sum is %10 and what continues it %11.
  const auto halves = [&](Op over, const char* overMask, bool negatedAlpha) {
    return [=](RewriteGraph& t) {
      IRInst* sum = t.add(ADD_V, {t.c[0], t.c[1]});
      IRInst* rgb = sum;
      if (over != NONE) {
        rgb = t.add(over, {t.c[2], t.c[3]}, WriteMask(overMask));
        rgb->setPrevValue(sum);
      }
      IRInst* first = write(t, t.read(rgb, "xyz_"), "xyz");
      const IROperand alpha = t.read(sum, "___x");
      write(t, negatedAlpha ? alpha.negated() : alpha, "w");
      return first;
    };
  };
  const RebuildCase kCases[] = {
      {"one value", halves(NONE, "", false), "MOV_V %10.xyzx"},
      {"the value that the colour's continues", halves(MUL_V, "yz", false), "MOV_V %11.xyzx"},
      {"a channel that the chain writes over", halves(MUL_V, "xz", false), ""},
      {"the alpha negated", halves(NONE, "", true), ""},
      {"a constant",
       [&](RewriteGraph& t) {
         IRInst* first = write(t, t.read(t.c[0], "xyz_"), "xyz");
         write(t, t.read(t.c[0], "___w"), "w");
         return first;
       },
       ""},
  };
  for (const RebuildCase& c : kCases) {
    for (const bool inList : {false, true}) {
      ExpectRebuilds(c, DeviceClass::Vorn2, [&](IRInst& inst) {
        const bool merged = inList ? MergeFixedDestWritesInList(inst) : MergeFixedDestWrites(inst);
        EXPECT_EQ(inst.graph().rewriteCounts.mergedFixedWrites, merged ? 1 : 0) << c.name;
        return merged;
      });
    }
  }
}

}  // namespace
}  // namespace vek::sc
