#include "gl/vertex/arrays/array_reader.h"

#include <algorithm>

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

std::span<const std::byte> BufferCopies::bytes(const context::ContextLinks& context, BufferObject& buffer) {
  const context::NamespaceSection section(*context.names);
  // Read before the bytes, so that a change made meanwhile shows at the next read.
  const uint64_t generation = buffer.dataGeneration();
  auto copy = std::find_if(copies_.begin(), copies_.end(), [&](const Copy& c) { return c.buffer.get() == &buffer; });
  if (copy != copies_.end() && copy->generation == generation && !copy->mapped) return copy->bytes;
  if (copy == copies_.end()) copy = copies_.insert(copies_.end(), Copy{.buffer = &buffer});
  const BufferContents contents(context, buffer);
  copy->generation = generation;
  copy->mapped = buffer.isMapped();
  copy->bytes.assign(contents.bytes().begin(), contents.bytes().end());
  return copy->bytes;
}

ArrayReader::ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, uint32_t extraStride)
    : first_(static_cast<const std::byte*>(array.pointer)),
      format_(array.format()),
      stride_(uint64_t{array.effectiveStride()} + extraStride) {
  if (!array.buffer) return;
  readFrom(buffer_.emplace(context, *array.buffer).bytes(), reinterpret_cast<uintptr_t>(array.pointer));
}

ArrayReader::ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, BufferCopies& copies)
    : first_(static_cast<const std::byte*>(array.pointer)), format_(array.format()), stride_(array.effectiveStride()) {
  if (!array.buffer) return;
  readFrom(copies.bytes(context, *array.buffer), reinterpret_cast<uintptr_t>(array.pointer));
}

void ArrayReader::readFrom(std::span<const std::byte> bytes, uintptr_t offset) {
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
