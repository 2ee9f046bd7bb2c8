#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/opt/flow/flow_steps.h"
#include "sc/opt/flow/memory_chain.h"

namespace vek::sc {
namespace {

std::optional<int32_t> ConstantElement(const IROperand& address) {
  const IRInst* def = address.def();
  const int component = address.swizzle[kX];
  if (!def || component >= kChannels || !def->hasLiteralChannel(component)) return std::nullopt;
  return def->literal()[component].asInt();
}

bool SameElement(const IRInst& a, const IRInst& b) {
  const IROperand &x = a.source(2), &y = b.source(2);
  if (x.def() == y.def() && x.swizzle[kX] == y.swizzle[kX] && x.neg == y.neg && x.abs == y.abs) return true;
  const std::optional<int32_t> first = ConstantElement(x), second = ConstantElement(y);
  return first && second && *first == *second;
}

/// Elements that no run of the program can find equal: two different constants.
bool DistinctElements(const IRInst& a, const IRInst& b) {
  const std::optional<int32_t> first = ConstantElement(a.source(2)), second = ConstantElement(b.source(2));
  return first && second && *first != *second;
}

/// The store that last wrote what the load reads, passing over stores that cannot have touched it; null when a
/// store that may have comes first or the chain ends.
IRInst* ReachingStore(const IRInst& load) {
  const ChannelSet read = ComponentsLoaded(load);
  for (IRInst* at = load.sourceDef(1); at && at->isStoreOp(); at = MemoryBefore(*at)) {
    if (!at->writtenChannels().meets(read) || DistinctElements(*at, load)) continue;
    return SameElement(*at, load) ? at : nullptr;
  }
  return nullptr;
}

void ForwardToLoad(IRInst& load) {
  IRInst* store = ReachingStore(load);
  if (store && store != load.sourceDef(1)) load.setSourceDef(1, store);
}

/// Drops the earlier stores to the element of `store` whose components it and the stores between overwrite, before
/// anything could read them.
void DropOverwrittenStores(FlowGraph& graph, IRInst& store) {
  ChannelSet overwritten = store.writtenChannels();
  IRInst* later = &store;
  for (IRInst* at = MemoryBefore(store); at && at->isStoreOp() && at->hasSingleUse();) {
    IRInst* const before = MemoryBefore(*at);
    if (!SameElement(*at, store)) {
      later = at;
    } else if (!overwritten.covers(at->writtenChannels())) {
      overwritten |= at->writtenChannels();
      later = at;
    } else if (!at->has(InstFlag::Keep) && before) {
      // The store behind it in the chain takes the memory before it from now on. A store to memory that outlives
      // the program stays.
      later->setSourceDef(MemoryBeforeSource(*later), before);
      at->remove();
      ++graph.removedStores;
    } else {
      later = at;
    }
    at = before;
  }
}

}  // namespace

void ForwardMemoryValues(FlowGraph& graph) {
  for (IRBlock* block : graph.blocks()) {
    for (IRInst* inst = block->endMarker()->prev(); inst != block->startMarker();) {
      IRInst* const previous = inst->prev();
      for (int i = 1; i <= inst->lastSource(); ++i) {
        IRInst* def = inst->sourceDef(i);
        if (def && IsMemoryRead(*def) && def->hasSingleUse()) ForwardToLoad(*def);
      }
      if (inst->isStoreOp()) DropOverwrittenStores(graph, *inst);
      inst = previous;
    }
  }
}

}  // namespace vek::sc
