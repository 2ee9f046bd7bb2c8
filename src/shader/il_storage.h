#pragma once

#include <utility>
#include <vector>

#include "il/program.h"

namespace vek::shader {

/// Room for IL instructions, kept from one compile to the next for the programs that a compile writes (the emitted
/// and the patched one): a long program is then written into memory that is mapped already, not into blocks that the
/// system maps and clears anew for every compile. The largest rooms are kept.
class IlStorage {
 public:
  /// Empty, and as roomy as any that was kept; without room when none was.
  std::vector<il::Instruction> take() {
    if (kept_.empty()) return {};
    std::vector<il::Instruction> room = std::move(kept_.back());
    kept_.pop_back();
    return room;
  }

  void give(std::vector<il::Instruction> room) {
    room.clear();
    if (kept_.size() < kKept) {
      kept_.push_back(std::move(room));
    } else if (kept_.front().capacity() < room.capacity()) {
      kept_.front() = std::move(room);
    }
    if (kept_.size() == kKept && kept_[0].capacity() > kept_[1].capacity()) std::swap(kept_[0], kept_[1]);
  }

 private:
  static constexpr size_t kKept = 2;
  /// The roomiest last.
  std::vector<std::vector<il::Instruction>> kept_;
};

}  // namespace vek::shader
