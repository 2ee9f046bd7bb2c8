/*
 * Adds, removes and compacts by index: an instruction's recorded place must match its entry at all
 * times, so `close` rewrites both together.
 */
#include "sc/ir/definition_list.h"

#include "base/assert.h"
#include "sc/ir/instruction.h"

namespace vek::sc {

void DefinitionList::add(IRInst* inst) {
  inst->definitionPlace_ = static_cast<uint32_t>(entries_.size());
  entries_.push_back(inst);
}

void DefinitionList::remove(IRInst* inst) {
  const size_t place = inst->definitionPlace_;
  VEK_ASSERT(place < entries_.size() && entries_[place] == inst);
  if (place + 1 == entries_.size()) {
    entries_.pop_back();
  } else {
    entries_[place] = nullptr;
    ++gaps_;
  }
  // Ten entries close at the sixth gap.
  if (2 * gaps_ > entries_.size()) close();
}

// `first_` moves only forward between closings, as new entries go to the end.
IRInst* DefinitionList::front() const {
  while (first_ < entries_.size() && !entries_[first_]) ++first_;
  return first_ < entries_.size() ? entries_[first_] : nullptr;
}

void DefinitionList::close() const {
  size_t kept = 0;
  for (IRInst* inst : entries_) {
    if (!inst) continue;
    inst->definitionPlace_ = static_cast<uint32_t>(kept);
    // `kept` never runs ahead of the entry being read.
    entries_[kept++] = inst;
  }
  entries_.resize(kept);
  gaps_ = 0;
  first_ = 0;
}

}  // namespace vek::sc
