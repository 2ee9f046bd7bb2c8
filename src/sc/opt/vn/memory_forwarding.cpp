#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"

// A load of an element that a store before it wrote reads the stored value instead. Memory is a chain: a load reads
// the latest memory definition, and a store carries the memory before it as its first source past its own.
namespace vek::sc {
namespace {

IRInst* MemoryBefore(const IRInst& store) {
  const int before = store.numSources() + 1;
  return store.lastReadSource() >= before ? store.sourceDef(before) : nullptr;
}

/// The value number of the element that a load or store addresses.
ValueNumber AddressOf(ValueNumbering& numbering, IRInst& inst) { return numbering.recordOf(inst).operandValue(2, kX); }

/// The store that wrote every component in `components` at the load's element, passing over stores to other
/// constant elements; null when one that may have written there, or the start of the memory, comes first.
IRInst* ReachingStore(ValueNumbering& numbering, IRInst& load, ChannelSet components) {
  const ValueNumber address = AddressOf(numbering, load);
  if (address == vn::kNone) return nullptr;
  IRInst* at = load.sourceDef(1);
  for (int steps = 0; at && at->is(Op::STORE) && steps < 256; ++steps, at = MemoryBefore(*at)) {
    const ValueNumber written = AddressOf(numbering, *at);
    if (SameValueNumber(written, address)) {
      if (!at->writtenChannels().meets(components)) continue;
      return at->writtenChannels().covers(components) ? at : nullptr;
    }
    // Two different constant elements are two places; anything else may be the same one.
    if (!vn::IsConstant(written) || !vn::IsConstant(address)) return nullptr;
  }
  return nullptr;
}

bool MayForwardInto(const IRInst& inst) {
  return !inst.isPhi() && (inst.hasUnpinnedRegDest() || inst.isStoreOp() || inst.is(Category::CompareBranch));
}

}  // namespace

bool ValueNumberRecord::forwardStoredValues() {
  IRInst& inst = instruction();
  if (!MayForwardInto(inst) || numbering().counters.valueRewrites >= context().limits().valueRewrites) return false;
  bool changed = false;
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    IROperand& operand = inst.source(i);
    IRInst* load = operand.def();
    if (!load || !load->is(Op::LOAD) || load->hasExtraSources()) continue;
    // What the source reads, as components of the memory.
    ChannelSet components;
    bool plain = true;
    Swizzle swizzle = operand.swizzle;
    for (int c = 0; c < kChannels; ++c) {
      const int q = operand.swizzle[c];
      if (q >= kChannels) continue;
      const int component = load->fetch.resultSwizzle[q];
      if (component >= kChannels || !load->writesChannel(q)) plain = false;
      if (component < kChannels) components.add(component);
    }
    if (!plain || components.empty()) continue;
    IRInst* store = ReachingStore(numbering(), *load, components);
    if (!store || store->source(1).hasModifier() || !store->sourceDef(1)) continue;
    const IROperand& stored = store->source(1);
    for (int c = 0; c < kChannels; ++c) {
      const int q = operand.swizzle[c];
      if (q < kChannels) swizzle.set(c, stored.swizzle[load->fetch.resultSwizzle[q]]);
    }
    rebindSource(i, stored.def(), swizzle, operand.neg, operand.abs);
    ++numbering().counters.valueRewrites;
    changed = true;
  }
  return changed;
}

}  // namespace vek::sc
