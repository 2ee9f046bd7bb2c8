/*
 * Keeps programs in a list ordered by use, with a hash index of iterators into it. Index names
 * view the key strings inside the list entries, so an entry must be listed before it is indexed
 * and unindexed before it is freed.
 */
#include "program/program_cache.h"

#include <iterator>

namespace vek::program {

ProgramObject* ProgramCache::findBytes(std::string_view key, uint64_t baseRevision) {
  const Name name = {key, baseRevision};
  // Most validations end with the program that was drawing already.
  if (!entries_.empty() && NameOf(entries_.front()) == name) return entries_.front().program.get();
  const auto found = index_.find(name);
  if (found == index_.end()) return nullptr;
  // Splicing moves the node without copying it, so the indexed iterator and the viewed string stay
  // valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return entries_.front().program.get();
}

void ProgramCache::insertBytes(std::string_view key, context::ObjectRef<ProgramObject> program) {
  // At 1000 entries the oldest 500 go, leaving 501 after this insertion.
  if (size() >= kLimit)
    while (size() > kLimit / 2) erase(std::prev(entries_.end()));
  const uint64_t baseRevision = RevisionOf(program->base.get());
  entries_.push_front({std::string(key), baseRevision, std::move(program)});
  index_.emplace(NameOf(entries_.front()), entries_.begin());
}

ProgramCache::Entries::iterator ProgramCache::erase(Entries::iterator entry) {
  index_.erase(NameOf(*entry));
  return entries_.erase(entry);
}

void ProgramCache::dropVariantsOf(const ProgramObject& base) {
  for (auto entry = entries_.begin(); entry != entries_.end();)
    entry = entry->program->base == &base ? erase(entry) : std::next(entry);
}

void ProgramCache::clear() {
  index_.clear();
  entries_.clear();
}

}  // namespace vek::program
