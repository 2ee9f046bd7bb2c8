/*
 * Hands out and frees names kept in two stores: an array for those below the direct limit, an
 * ordered map for the rest. `generateRange` searches the array first, then the map, and claims the
 * run through `assign`. Nothing here locks, so callers must keep threads apart.
 */
#include "context/names/name_table.h"

#include <algorithm>
#include <utility>

namespace vek::context {
namespace {

/// Each name of a range is recorded on its own, so a longer range would only exhaust memory.
constexpr uint32_t kLongestRange = 1 << 22;

}  // namespace

NameTable::NameTable(uint32_t directLimit) : direct_(directLimit), lowestFree_(directLimit), nextLarge_(directLimit) {}

GLObjectHeader* NameTable::lookupLarge(uint32_t name) const {
  const auto found = large_.find(name);
  return found == large_.end() ? nullptr : found->second;
}

uint32_t NameTable::generate() { return generateRange(1); }

uint32_t NameTable::generateRange(uint32_t count) {
  if (count == 0 || count > kLongestRange) return 0;
  uint32_t first = findDirectRun(count);
  if (first == 0) first = findLargeRun(count);
  if (first == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) assign(first + i, nullptr);
  return first;
}

uint32_t NameTable::findDirectRun(uint32_t count) {
  if (highWater_ + count <= direct_.size()) return highWater_;
  while (lowestFree_ < direct_.size() && direct_[lowestFree_].inUse) ++lowestFree_;
  uint32_t run = 0;
  for (uint32_t name = lowestFree_; name < direct_.size(); ++name) {
    run = direct_[name].inUse ? 0 : run + 1;
    // With 4 in use, 5 and 6 free and a count of 2, the run is complete at 6, and 6 + 1 - 2 gives
    // 5.
    if (run == count) return name + 1 - count;
  }
  return 0;
}

uint32_t NameTable::findLargeRun(uint32_t count) {
  uint64_t first = nextLarge_;
  // Each used name inside the candidate run moves its start just past that name. With 1024 and
  // 1026 used, `nextLarge_` at 1024 and a count of 2, the start goes to 1025, then 1027.
  for (auto used = large_.lower_bound(first); used != large_.end() && used->first < first + count; ++used) {
    if (used->first == nextLarge_) ++nextLarge_;
    first = uint64_t{used->first} + 1;
  }
  return first + count - 1 <= UINT32_MAX ? first : 0;
}

void NameTable::assign(uint32_t name, GLObjectHeader* object) {
  if (name < direct_.size()) {
    direct_[name] = {object, true};
    highWater_ = std::max(highWater_, name + 1);
  } else {
    large_[name] = object;
    if (name == nextLarge_) ++nextLarge_;
  }
}

GLObjectHeader* NameTable::remove(uint32_t name) {
  // Null is also the result for a name that was generated but never given an object.
  if (name == 0 || !isInUse(name)) return nullptr;
  if (name >= direct_.size()) {
    nextLarge_ = std::min<uint64_t>(nextLarge_, name);
    return large_.extract(name).mapped();
  }
  // The name is cleared before `highWater_` is lowered, so the loop can pass it: freeing 7 while 5
  // and 6 are free and 4 is used takes it from 8 to 5.
  GLObjectHeader* object = std::exchange(direct_[name], {}).object;
  while (highWater_ > 1 && !direct_[highWater_ - 1].inUse) --highWater_;
  lowestFree_ = std::min(lowestFree_, name);
  return object;
}

std::vector<uint32_t> NameTable::namesInUse(uint32_t first, uint32_t last) const {
  std::vector<uint32_t> names;
  for (uint32_t name = first; name < highWater_ && name <= last; ++name) {
    if (direct_[name].inUse) names.push_back(name);
  }
  for (auto used = large_.lower_bound(first); used != large_.end() && used->first <= last; ++used) {
    names.push_back(used->first);
  }
  return names;
}

}  // namespace vek::context
