#include <bit>
#include <cmath>

#include "sc/ir/flow_graph.h"
#include "sc/opt/vn/value_number_record.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/targets/target_compiler.h"

// What value numbering knows of addresses: a constant read through an index that is known reads its register, and a
// load of an element that a store before it wrote reads the stored value instead. Memory is a chain: a load reads the
// latest memory definition, and a store carries the memory before it as its first source past its own.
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

/// The definition of the constant register that a read through a known index reads; null when the index is not
/// known, falls outside the constants, or the program defines no such register.
IRInst* ConstantAtKnownIndex(const ValueNumberRecord& record, const IRInst& read) {
  if (!read.is(Op::IR_PROJECTION) || read.dest.file != RegFile::ConstByAddress || !read.sourceDef(1)) return nullptr;
  const int component = read.source(1).swizzle[kX];
  if (component >= kChannels) return nullptr;
  ValueNumberRecord& index = record.numbering().recordOf(*read.sourceDef(1));
  const auto value = record.constantValue(index.result.number[component]);
  if (!value || read.source(1).hasModifier()) return nullptr;
  const float at = std::floor(std::bit_cast<float>(*value));
  const int limit = record.graph().target().limits().floatConstants;
  if (!(at >= 0.0f) || at >= static_cast<float>(limit)) return nullptr;
  const int number = read.dest.tag + static_cast<int>(at);
  if (number >= limit) return nullptr;
  const IRRegister* reg = record.graph().registers.find(RegFile::FloatConst, number);
  if (!reg || reg->definitions().empty()) return nullptr;
  IRInst* def = reg->firstDefinition();
  return def && def->is(Op::IR_LOAD_CONST) && def->isLive() ? def : nullptr;
}

}  // namespace

bool ValueNumberRecord::resolveConstantIndexes() {
  IRInst& inst = instruction();
  if (inst.isPhi() || !context().isOptionEnabled(Option::ResolveConstantIndexes) ||
      numbering().counters.valueRewrites >= context().limits().valueRewrites)
    return false;
  bool changed = false;
  for (int i = 1; i <= inst.lastReadSource(); ++i) {
    const IROperand& operand = inst.source(i);
    if (!operand.def()) continue;
    IRInst* constant = ConstantAtKnownIndex(*this, *operand.def());
    if (!constant) continue;
    rebindSource(i, constant, operand.swizzle, operand.neg, operand.abs);
    ++numbering().counters.valueRewrites;
    changed = true;
  }
  return changed;
}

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
      const int component = load->fetch().resultSwizzle[q];
      if (component >= kChannels || !load->writesChannel(q)) plain = false;
      if (component < kChannels) components.add(component);
    }
    if (!plain || components.empty()) continue;
    IRInst* store = ReachingStore(numbering(), *load, components);
    if (!store || !store->sourceDef(1)) continue;
    const IROperand& stored = store->source(1);
    // Only an operation takes modifiers on any source.
    if (stored.hasModifier() && !inst.isAluOp()) continue;
    for (int c = 0; c < kChannels; ++c) {
      const int q = operand.swizzle[c];
      if (q < kChannels) swizzle.set(c, stored.swizzle[load->fetch().resultSwizzle[q]]);
    }
    // The reader's modifiers apply to what was stored, with its own: a magnitude drops any sign inside it.
    const bool abs = operand.abs || stored.abs;
    const bool neg = operand.abs ? operand.neg : operand.neg != stored.neg;
    rebindSource(i, stored.def(), swizzle, neg, abs);
    ++numbering().counters.valueRewrites;
    changed = true;
  }
  return changed;
}

}  // namespace vek::sc
