#pragma once

#include "sc/ir/instruction.h"

/// Stores and loads name the memory that they see: a store's first source past its own is the memory before it, a
/// load's first source the memory that it reads. Source 2 of both is the element.
namespace vek::sc {

inline bool IsMemoryRead(const IRInst& inst) {
  return inst.is(Category::Load, Category::RegisterLoad, Category::MemoryRead);
}

inline int MemoryBeforeSource(const IRInst& store) { return store.numSources() + 1; }

/// The memory that the store wrote into, or null where the chain ends.
inline IRInst* MemoryBefore(const IRInst& store) {
  return store.lastReadSource() >= MemoryBeforeSource(store) ? store.sourceDef(MemoryBeforeSource(store)) : nullptr;
}

/// The components of memory that a load returns.
inline ChannelSet ComponentsLoaded(const IRInst& load) {
  ChannelSet components;
  for (int c : load.writtenChannels()) {
    const int component = load.fetch().resultSwizzle[c];
    if (component < kChannels) components.add(component);
  }
  return components;
}

}  // namespace vek::sc
