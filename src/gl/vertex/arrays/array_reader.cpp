/*
 * Gives the processor the elements of a vertex array, whether they lie in client memory or in a
 * buffer object. An `ArrayReader` reduces both cases to a first element, a stride and a window of
 * readable indices, and reads outside that window yield zeros. For a buffer it goes through
 * `BufferContents`, which maps the buffer for as long as the reader lives, or through
 * `BufferCopies`, which keeps copies across many short reads. `copy` and `gather` then convert the
 * elements with a mover chosen once per call.
 */
#include "gl/vertex/arrays/array_reader.h"

#include <algorithm>

#include "context/context_links.h"
#include "gl/vertex/format/element_movers.h"

namespace vek::gl {
namespace {

// Large enough for four doubles, the widest element. The movers read it with a stride of 0, so it
// can stand for a run of any length.
constexpr std::byte kZeroElement[4 * sizeof(double)] = {};

}  // namespace

// The section is entered before the mapping state is looked at and, being the first member, is
// left only after the mapping has ended.
BufferContents::BufferContents(const context::ContextLinks& context, BufferObject& buffer) : section_(*context.names) {
  if (buffer.isMapped()) {
    bytes_ = {buffer.mapPointer(), buffer.size()};
  } else {
    bytes_ = mapping_.emplace(context, buffer, GL_READ_ONLY).bytes();
  }
}

BufferContents::BufferContents(const context::ContextLinks& context, BufferObject& buffer, uint64_t offset,
                               uint64_t bytes)
    : section_(*context.names) {
  if (buffer.isMapped()) {
    // The application's own mapping is read in place here, and no second one is made.
    bytes_ = std::span<const std::byte>(buffer.mapPointer(), buffer.size()).subspan(offset, bytes);
  } else {
    bytes_ = mapping_.emplace(context, buffer, offset, bytes).bytes();
  }
}

std::span<const std::byte> BufferCopies::bytes(const context::ContextLinks& context, BufferObject& buffer) {
  const context::NamespaceSection section(*context.names);
  // Read before the bytes, so that a change made meanwhile shows at the next read.
  const uint64_t generation = buffer.dataGeneration();
  auto copy = std::find_if(copies_.begin(), copies_.end(), [&](const Copy& c) { return c.buffer.get() == &buffer; });
  // A copy taken while the application had the buffer mapped is never reused, even at the same
  // generation.
  if (copy != copies_.end() && copy->generation == generation && !copy->mapped) return copy->bytes;
  if (copy == copies_.end()) copy = copies_.insert(copies_.end(), Copy{.buffer = &buffer});
  const BufferContents contents(context, buffer);
  copy->generation = generation;
  copy->mapped = buffer.isMapped();
  copy->bytes.assign(contents.bytes().begin(), contents.bytes().end());
  // The span points into the stored copy, so it ends when that copy is refreshed or `clear` is
  // called.
  return copy->bytes;
}

ArrayReader::ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array)
    : first_(static_cast<const std::byte*>(array.pointer)), format_(array.format()), stride_(array.effectiveStride()) {
  // Client memory has no known size: `available_` keeps its maximum, and no index is turned into
  // zeros.
  if (!array.buffer) return;
  // For a buffer object, the array's pointer is a byte offset into it.
  readFrom(buffer_.emplace(context, *array.buffer).bytes(), reinterpret_cast<uintptr_t>(array.pointer));
}

ArrayReader::ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, BufferCopies& copies)
    : first_(static_cast<const std::byte*>(array.pointer)), format_(array.format()), stride_(array.effectiveStride()) {
  if (!array.buffer) return;
  readFrom(copies.bytes(context, *array.buffer), reinterpret_cast<uintptr_t>(array.pointer));
}

ArrayReader::ArrayReader(const context::ContextLinks& context, const ArrayDescriptor& array, uint64_t first,
                         uint64_t count)
    : first_(static_cast<const std::byte*>(array.pointer)), format_(array.format()), stride_(array.effectiveStride()) {
  if (!array.buffer) return;
  // From the first byte of element `first` to the last of the element `count` - 1 after it, within the buffer.
  const uint64_t size = array.buffer->size();
  const CheckedSize start = CheckedSize(reinterpret_cast<uintptr_t>(array.pointer)) + CheckedSize(first) * stride_;
  const CheckedSize end = start + CheckedSize(count == 0 ? 0 : count - 1) * stride_ + format_.size();
  // Set before the checks, so that each early return leaves a reader whose elements are all zero.
  base_ = first;
  available_ = 0;
  first_ = kZeroElement;
  if (count == 0 || !(start + format_.size()).fitsIn(size)) return;
  const uint64_t last = std::min(end.value(), size);
  const std::span<const std::byte> bytes =
      buffer_.emplace(context, *array.buffer, start.value(), last - start.value()).bytes();
  if (bytes.size() < format_.size()) return;
  first_ = bytes.data();
  // With a buffer of 100 bytes, offset 4, stride 12, elements of 12 bytes, `first` 2 and `count`
  // 10, the range starts at 28 and is cut at 100. Its 72 bytes hold (72 - 12) / 12 + 1 = 6
  // elements, numbers 2 to 7.
  available_ = (bytes.size() - format_.size()) / stride_ + 1;
}

void ArrayReader::readFrom(std::span<const std::byte> bytes, uintptr_t offset) {
  const bool hasFirst = (CheckedSize(offset) + format_.size()).fitsIn(bytes.size());
  first_ = hasFirst ? bytes.data() + offset : kZeroElement;
  // The last element needs no padding after it: 44 bytes from offset 0 with stride 16 and elements
  // of 12 bytes give (44 - 12) / 16 + 1 = 3.
  available_ = hasFirst ? (bytes.size() - offset - format_.size()) / stride_ + 1 : 0;
}

const std::byte* ArrayReader::element(uint64_t index) const {
  // The first test keeps the unsigned subtraction from wrapping.
  return index >= base_ && index - base_ < available_ ? first_ + (index - base_) * stride_ : kZeroElement;
}

void ArrayReader::copy(std::byte* to, size_t toStride, AttributeFormat format, uint64_t first, uint64_t count) const {
  const ElementMover move = SelectElementMover(format_, format);
  // The run is written in up to three parts: zeros before the window, elements within it, zeros
  // after it. With `base_` 4, `available_` 3, `first` 2 and `count` 8, these are 2 zeros, elements
  // 4 to 6, and 3 zeros.
  if (first < base_) {
    const uint64_t before = std::min(count, base_ - first);
    move(to, toStride, kZeroElement, 0, before);
    to += before * toStride, first += before, count -= before;
  }
  // If the run ended before `base_`, the difference wraps to a huge value and nothing counts as
  // present.
  const uint64_t present = first - base_ < available_ ? std::min(count, available_ - (first - base_)) : 0;
  move(to, toStride, element(first), stride_, present);
  if (present < count) move(to + present * toStride, toStride, kZeroElement, 0, count - present);
}

void ArrayReader::gather(std::byte* to, size_t toStride, AttributeFormat format, IndexSpan indices) const {
  const ElementMover move = SelectElementMover(format_, format);
  indices.visit([&](auto indexAt) {
    // Each call moves a single element, so both strides are 0. Going through `element` makes an
    // index outside the window write zeros.
    for (size_t k = 0; k < indices.count; ++k) move(to + k * toStride, 0, element(indexAt(k)), 0, 1);
  });
}

}  // namespace vek::gl
