#include "sc/ir/flow_graph.h"

namespace vek::sc {

void IRInst::setUp() {
  hasDest = !isMarker() && !isBranch() && !is(Category::Return, Category::Export);

  const int count = ClassRow(ClassOf(op())).setUp(*this);
  // A partial write will want room for its previous value.
  if (count > 0) sources_.reserve(count + 1);
  for (int i = 1; i <= count; ++i) sources_.push_back(defaultSource(i));

  // What a geometry program writes to the ring is kept alive by the chain of its emits.
  if (isExport() && graph_->kind() == ProgramKind::Geometry) flags.clear(InstFlag::Root);
}

}  // namespace vek::sc
