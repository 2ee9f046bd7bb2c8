#pragma once

#include <cstdint>

namespace vek::gl {

/// Adds whole numbers, which may be negative.
class IntegerCounter {
 public:
  void reset() { value_ = 0; }
  /// Gives back the amount.
  int64_t add(int64_t amount) {
    value_ += amount;
    return amount;
  }
  void increment() { ++value_; }
  int64_t value() const { return value_; }

 private:
  int64_t value_ = 0;
};

/// What the lists of a context count, for the per-frame decision of the capture cache among others.
struct ListFrameCounters {
  /// For the start of each frame.
  void resetFrame() {
    geometryCalls.reset();
    executions.reset();
  }

  /// glNewList adds one, glDeleteLists takes off its whole range.
  IntegerCounter listsDefined;
  /// The bytes of the lists whose buffers are in GPU memory.
  IntegerCounter uploadedBytes;
  /// Calls of lists that draw, in the current frame.
  IntegerCounter geometryCalls;
  /// Calls of any list, in the current frame. With the bytes of the list heap, they tell the capture cache whether
  /// lists take too much memory for it.
  IntegerCounter executions;
};

}  // namespace vek::gl
