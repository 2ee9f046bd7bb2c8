#include <gtest/gtest.h>

#include "mix_graph.h"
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
      const std::initializer_list<IROperand> sources =
          c.op == RECIP_IEEE ? std::initializer_list<IROperand>{t.c[0]}
                             : std::initializer_list<IROperand>{t.c[0], t.c[1]};
      IRInst* product = t.add(c.op, sources, WriteMask(c.mask));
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

}  // namespace
}  // namespace vek::sc
