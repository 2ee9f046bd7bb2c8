/*
 * Feeds vertex array elements to the immediate batch as if the application had sent them one by
 * one. Each element is copied out of its array and also converted to floats; the attributes are
 * stored first, because storing the position is what appends the vertex. Inside a primitive the
 * batch may keep just the index, and draws or replays it later.
 */
#include "gl/immediate/array_element.h"

#include "base/scope.h"
#include "gl/driver_context.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/format/element_movers.h"

namespace vek::gl {
namespace {

struct Element {
  AttributeFormat format;
  Vec4 value = {0, 0, 0, 1};
  std::array<std::byte, 4 * sizeof(double)> raw;
};

/// A copy, so that no buffer is mapped while the batch, which may draw, takes it.
Element ReadElement(DriverContext& context, context::Attribute attribute, uint32_t index) {
  const ArrayDescriptor& array = context.arrays[attribute];
  Element element;
  element.format = array.format();
  if (array.lacksMemory()) {
    element.raw = {};
    return element;
  }
  // A primitive's elements read a buffer from one copy of it, made at the first of them.
  const ArrayReader reader =
      context.insideBeginEnd ? ArrayReader(context, array, context.batch.elementCopies()) : ArrayReader(context, array);
  std::memcpy(element.raw.data(), reader.element(index), element.format.size());
  // Writes only `array.size` floats, so the defaults fill the rest: a two-component (5, 7) becomes
  // (5, 7, 0, 1).
  const ElementMover toFloats = SelectElementMover(element.format, AttributeFormat::Floats(array.size));
  toFloats(reinterpret_cast<std::byte*>(&element.value), 0, element.raw.data(), 0, 1);
  return element;
}

}  // namespace

void ArrayElementCore(DriverContext& context, GLint index) {
  // As unsigned, -1 would become element 4294967295.
  if (index < 0) return;
  if (!context.insideBeginEnd || !context.batch.collectElement(index)) IssueArrayElement(context, index);
}

void IssueArrayElement(DriverContext& context, uint32_t index) {
  const context::AttributeMask enabled = context.arrays.enabledMask;
  for (const context::Attribute attribute : context::AttributesIn(enabled & ~context::kPositionAttributes)) {
    const Element element = ReadElement(context, attribute, index);
    // Four unsigned bytes stay as raw bytes, while three, which fill no whole word, go in as
    // floats.
    context.batch.store(attribute, BatchFormatOf(element.format), element.value, element.raw.data());
  }
  if (!context.insideBeginEnd || !(enabled & context::kPositionAttributes)) return;
  // Generic attribute 0 wins if both position arrays are enabled.
  const context::Attribute source = context.arrays.isEnabled(context::Attribute::Generic0)
                                        ? context::Attribute::Generic0
                                        : context::Attribute::Position;
  const Element position = ReadElement(context, source, index);
  context.batch.storeVertex(position.format.count, position.value);
}

void DrawThroughArrayElements(DriverContext& context, GLenum mode, uint32_t count,
                              const std::function<uint32_t(uint32_t)>& indexAt) {
  context.emission.flushPendingDraws();
  context.batch.begin(mode);
  {
    // Must be set before `prepareOutline`, whose store would otherwise change only the current
    // value and not the layout.
    const ScopedValue inside(context.insideBeginEnd, true);
    context.batch.prepareOutline();
    // Skips `ArrayElementCore`, so no index is collected and sent back to an indexed draw by
    // `end`.
    for (uint32_t k = 0; k < count; ++k) IssueArrayElement(context, indexAt(k));
  }
  context.batch.end();
  // Needs the flag restored: inside a primitive the flush would leave the layout in place.
  context.batch.flushPrimitive();
}

}  // namespace vek::gl
