#include "sc/ir/selects.h"

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {

bool SplitSelectSource(IRInst& select, int i) {
  VEK_ASSERT(IsConditionalSelect(select.op()) && (i == 2 || i == 3));
  if (i == 3) return true;
  // t >= 0 picks the first value where -t > 0 picks the second, and t > 0 where -t >= 0 does not; only a NaN, which
  // fails both tests, tells the turned select from the first.
  Op turned;
  if (select.is(Op::CNDGE_V)) {
    turned = Op::CNDGT_V;
  } else if (select.is(Op::CNDGT_V)) {
    turned = Op::CNDGE_V;
  } else {
    return false;
  }
  if (select.graph().target().traits().strictFloat) return false;
  select.changeOpcode(turned);
  select.source(1).neg = !select.source(1).neg;
  select.swapSources(2, 3);
  return true;
}

}  // namespace vek::sc
