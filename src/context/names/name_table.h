#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vek::context {

class GLObjectHeader;

/// The names of one kind of object. A name is in use from the moment it is handed out, and has an object from its first
/// bind. Names below the direct limit index an array; applications rarely go beyond it.
class NameTable {
 public:
  explicit NameTable(uint32_t directLimit);

  GLObjectHeader* lookup(uint32_t name) const {
    return name < direct_.size() ? direct_[name].object : lookupLarge(name);
  }
  bool isInUse(uint32_t name) const { return name < direct_.size() ? direct_[name].inUse : large_.contains(name); }

  /// Counts upward until the direct range is used up; only then fills its holes, and last goes beyond it.
  uint32_t generate();
  /// The first of `count` consecutive names, or 0 when there is no such run.
  uint32_t generateRange(uint32_t count);
  void assign(uint32_t name, GLObjectHeader* object);
  /// Frees the name and returns the object that it had.
  GLObjectHeader* remove(uint32_t name);

  /// The names in use from `first` to `last`, ascending.
  std::vector<uint32_t> namesInUse(uint32_t first = 1, uint32_t last = UINT32_MAX) const;
  /// True while no name is in use and none has been freed.
  bool isInitial() const { return highWater_ == 1 && lowestFree_ == direct_.size() && large_.empty(); }

 private:
  struct Name {
    GLObjectHeader* object = nullptr;
    bool inUse = false;
  };

  GLObjectHeader* lookupLarge(uint32_t name) const;
  uint32_t findDirectRun(uint32_t count);
  uint32_t findLargeRun(uint32_t count);

  std::vector<Name> direct_;
  /// Ordered, so that finding a free run skips whole gaps.
  std::map<uint32_t, GLObjectHeader*> large_;
  /// One above the highest direct name in use, and never 0.
  uint32_t highWater_ = 1;
  /// No freed direct name lies below it.
  uint32_t lowestFree_;
  /// No free large name lies below it.
  uint64_t nextLarge_;
};

}  // namespace vek::context
