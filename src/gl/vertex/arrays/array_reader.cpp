#include "gl/vertex/arrays/array_reader.h"

#include "context/context_links.h"
#include "gl/vertex/format/element_movers.h"

namespace vek::gl {
namespace {

constexpr std::byte kZeroElement[4 * sizeof(double)] = {};

}  // namespace

BufferContents::BufferContents(const context::ContextLinks& context, BufferObject& buffer) : section_(*context.names) {
  if (buffer.isMapped()) {
    bytes_ = {buffer.mapPointer(), buffer.size()};
  } else {
    bytes_ = mapping_.emplace(context, buffer, GL_READ_ONLY).bytes();
  }
}

ArrayReader::ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, uint32_t extraStride)
    : first_(static_cast<const std::byte*>(array.pointer)),
      format_(array.format()),
      stride_(uint64_t{array.effectiveStride()} + extraStride) {
  if (!array.buffer) return;
  const std::span<const std::byte> bytes = buffer_.emplace(context, *array.buffer).bytes();
  const auto offset = reinterpret_cast<uintptr_t>(array.pointer);
  const bool hasFirst = (CheckedSize(offset) + format_.size()).fitsIn(bytes.size());
  first_ = hasFirst ? bytes.data() + offset : kZeroElement;
  available_ = hasFirst ? (bytes.size() - offset - format_.size()) / stride_ + 1 : 0;
}

const std::byte* ArrayReader::element(uint64_t index) const {
  return index < available_ ? first_ + index * stride_ : kZeroElement;
}

void ArrayReader::copy(std::byte* to, size_t toStride, AttributeFormat format, uint64_t first, uint64_t count) const {
  const ElementMover move = SelectElementMover(format_, format);
  const uint64_t present = first < available_ ? std::min(count, available_ - first) : 0;
  move(to, toStride, element(first), stride_, present);
  if (present < count) move(to + present * toStride, toStride, kZeroElement, 0, count - present);
}

void ArrayReader::gather(std::byte* to, size_t toStride, AttributeFormat format, IndexSpan indices) const {
  const ElementMover move = SelectElementMover(format_, format);
  indices.visit([&](auto indexAt) {
    for (size_t k = 0; k < indices.count; ++k) move(to + k * toStride, 0, element(indexAt(k)), 0, 1);
  });
}

}  // namespace vek::gl
