#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/bits.h"
#include "vek/gl.h"

namespace vek::gl {

struct IndexRange {
  uint32_t minimum = 0;
  uint32_t maximum = 0;

  uint64_t vertexCount() const { return uint64_t{maximum} - minimum + 1; }
};

/// The bytes of one index of the GL type; 0 for a type that indices cannot have.
constexpr uint32_t IndexTypeSize(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_INT: return 4;
    default: return 0;
  }
}

/// Indices of one, two or four bytes, as the application gave them. They need not be aligned.
struct IndexSpan {
  const std::byte* data = nullptr;
  uint32_t indexSize = 4;
  uint32_t count = 0;

  static IndexSpan Of(const uint32_t* indices, size_t count) {
    return {reinterpret_cast<const std::byte*>(indices), sizeof(uint32_t), static_cast<uint32_t>(count)};
  }

  template <class T>
  auto reader() const {
    return [first = data](size_t i) -> uint32_t { return LoadUnaligned<T>(first + i * sizeof(T)); };
  }

  /// Calls `use` with a function from a position to its index, so that its loop is compiled for each size.
  template <class Use>
  decltype(auto) visit(Use use) const {
    if (indexSize == 1) return use(reader<uint8_t>());
    return indexSize == 2 ? use(reader<uint16_t>()) : use(reader<uint32_t>());
  }

  /// There is at least one index.
  IndexRange range() const {
    return visit([&](auto indexAt) {
      IndexRange found = {UINT32_MAX, 0};
      for (uint32_t i = 0; i < count; ++i)
        found = {std::min(found.minimum, indexAt(i)), std::max(found.maximum, indexAt(i))};
      return found;
    });
  }
};

}  // namespace vek::gl
