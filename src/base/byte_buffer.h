#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "base/checked_size.h"

namespace vek {

/// A heap block whose size the application chose, so running out of memory is an answer and not an exception.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  /// Both drop the old contents first, and leave the buffer empty when they fail.
  [[nodiscard]] bool allocate(CheckedSize size) { return replace(size, false); }
  [[nodiscard]] bool allocateZeroed(CheckedSize size) { return replace(size, true); }
  void reset() { *this = {}; }

  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<uint8_t> bytes() const { return {data(), size_}; }

 private:
  static constexpr uint64_t kLargest = uint64_t{1} << 32;

  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };

  bool replace(CheckedSize size, bool zeroed) {
    reset();
    if (!size.fitsIn(kLargest)) return false;
    if (size.value() == 0) return true;
    bytes_.reset(static_cast<uint8_t*>(zeroed ? std::calloc(size.value(), 1) : std::malloc(size.value())));
    size_ = bytes_ ? size.value() : 0;
    return bytes_ != nullptr;
  }

  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
};

}  // namespace vek
