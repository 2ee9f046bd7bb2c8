#include "sc/translate/finishing.h"

#include <vector>

#include "sc/ir/flow_graph.h"

namespace vek::sc {
namespace {

/// The values that the hardware hands every thread: a fetch addressed by one of them needs no address computed first.
bool IsIndexFile(RegFile file) {
  return file == RegFile::SourceIndex || file == RegFile::Barycentric || file == RegFile::PrimitiveIndex ||
         file == RegFile::QuadIndex;
}

bool Qualifies(const IRInst& inst) {
  return inst.is(Category::BufferFetch) && inst.lastReadSource() >= 1 && inst.hasDest && inst.destRegister() &&
         IsIndexFile(inst.source(1).file());
}

/// Registers are still written more than once: a fetch may not pass a write of what it reads, nor a read or a write
/// of what it writes.
bool MayMoveUp(const IRInst& fetch, const IRInst& behind) {
  const IRRegister* written = fetch.destRegister();
  for (const IRInst* inst = behind.next(); inst != &fetch; inst = inst->next()) {
    const IRRegister* other = inst->hasDest ? inst->destRegister() : nullptr;
    if (other == written) return false;
    for (const IROperand& source : inst->sources()) {
      if (source.reg() == written) return false;
    }
    for (const IROperand& source : fetch.sources()) {
      if (other && source.reg() == other) return false;
    }
  }
  return true;
}

struct Group {
  IRRegister* address;
  Swizzle swizzle;
  IRInst* first;
  IRInst* projection = nullptr;
};

void GroupBlock(FlowGraph& graph, IRBlock& block, IRRegister* carrier) {
  std::vector<Group> groups;
  std::vector<std::pair<IRInst*, size_t>> followers;  ///< With the index of their group.
  for (IRInst* inst : block.instructions()) {
    if (!Qualifies(*inst)) continue;
    const IROperand& address = inst->source(1);
    size_t group = 0;
    while (group < groups.size() &&
           !(groups[group].address == address.reg() && groups[group].swizzle == address.swizzle))
      ++group;
    if (group == groups.size()) {
      groups.push_back({address.reg(), address.swizzle, inst});
    } else {
      followers.emplace_back(inst, group);
    }
  }

  // The first fetch of a group fills the carrier, which a projection hands on under the fetch's own name.
  for (Group& group : groups) {
    IRInst* first = group.first;
    IRInst* projection = graph.newInst(Op::IR_PROJECTION);
    projection->setDestRegister(first->destRegister());
    projection->dest.mask = first->dest.mask;
    projection->setSourceRegister(1, carrier);
    first->setDestRegister(carrier);
    first->dest.mask = WriteMask::all();
    block.insertAfter(first, projection);
    group.projection = projection;
  }
  // The others move up behind it, and read the carrier so that they stay there.
  for (const auto& [fetch, group] : followers) {
    if (!MayMoveUp(*fetch, *groups[group].projection)) continue;
    fetch->unlink();
    block.insertAfter(groups[group].projection, fetch);
    fetch->setPrevValueRegister(carrier);
  }
}

}  // namespace

void GroupIndexedFetches(FlowGraph& graph) {
  IRRegister* carrier = nullptr;
  for (IRBlock* block : graph.blocks()) {
    bool any = false;
    for (const IRInst* inst : block->instructions()) any |= Qualifies(*inst);
    if (!any) continue;
    if (!carrier) carrier = graph.registers.findOrCreate(RegFile::FetchGroup, 0);
    GroupBlock(graph, *block, carrier);
  }
}

void JoinFetchGroups(FlowGraph& graph) {
  std::vector<IRInst*> firsts;
  graph.forEachInstruction([&](IRInst* inst) {
    if (inst->is(Category::BufferFetch) && inst->dest.file == RegFile::FetchGroup) firsts.push_back(inst);
  });
  for (IRInst* first : firsts) {
    IRInst* projection = nullptr;
    for (IRInst* user : std::vector(first->users().begin(), first->users().end())) {
      if (user->is(Category::Projection) && user->sourceDef(1) == first) {
        projection = user;
      } else if (user->prevValue() == first) {
        user->removeSource(user->lastSource());
      }
    }
    if (!projection) {
      first->deleteIfDead();
      continue;
    }
    first->dest = projection->dest;
    if (IRInst* previous = projection->prevValue()) first->setPrevValue(previous);
    projection->replaceUsesWith(first);
    projection->remove();
  }
}

}  // namespace vek::sc
