#include "capture/draw/array_classification.h"

#include "capture/capture_record.h"
#include "gl/driver_context.h"

namespace vek::capture {

using context::Attribute;
using gl::ArrayDescriptor;

namespace {

constexpr context::Attribute kAttributeOf[kHashedArrayCount] = {
    context::Attribute::Normal, context::Attribute::Color, context::Attribute::TexCoord0, context::Attribute::Position};
constexpr context::AttributeMask kHashedAttributes =
    context::MaskOf(context::Attribute::Normal) | context::MaskOf(context::Attribute::Color) |
    context::MaskOf(context::Attribute::TexCoord0) | context::MaskOf(context::Attribute::Position);

/// The flag bit of the array's layout; 0 when the cache does not admit it. A normal's component count is not looked at.
VertexFormatFlags LayoutBitOf(HashedArray array, const ArrayDescriptor& descriptor) {
  for (const ArrayLayout& layout : kArrayLayouts)
    if (layout.array == array && layout.type == descriptor.type &&
        (array == HashedArray::Normal || layout.components == descriptor.size))
      return layout.bit;
  return 0;
}

VertexFormatId MarkUnsupported(CaptureReplayRecord& record) {
  record.arrayFlags = kUnsupportedFormat;
  record.arrayHash = kUnsupportedArrayHash;
  return record.arrayFormat = kNoVertexFormat;
}

}  // namespace

VertexFormatId ClassifyArrays(CaptureReplayRecord& record) {
  const gl::ClientArrayBlock& arrays = record.context.arrays;
  const context::AttributeMask used = arrays.plan.used;
  // Arrays in buffer objects hold offsets, not the client memory that the capture reads.
  if (arrays.plan.readsBuffers || (used & ~kHashedAttributes)) return MarkUnsupported(record);
  VertexFormatFlags flags = 0;
  Hash64 hash;
  for (size_t a = 0; a < kHashedArrayCount; ++a) {
    if (!(used & context::MaskOf(kAttributeOf[a]))) continue;
    const ArrayDescriptor& descriptor = arrays[kAttributeOf[a]];
    const VertexFormatFlags bit = LayoutBitOf(static_cast<HashedArray>(a), descriptor);
    if (bit == 0) return MarkUnsupported(record);
    flags |= bit;
    hash.add(reinterpret_cast<uintptr_t>(descriptor.pointer)).add(descriptor.effectiveStride());
  }
  record.arrayFlags = flags;
  record.arrayHash = hash.value();
  return record.arrayFormat = FormatIdOf(flags);
}

HashedArraySources HashedArraysOf(const gl::DriverContext& context) {
  HashedArraySources sources;
  for (size_t a = 0; a < kHashedArrayCount; ++a) {
    const ArrayDescriptor& descriptor = context.arrays[kAttributeOf[a]];
    sources[a] = {static_cast<const std::byte*>(descriptor.pointer), descriptor.effectiveStride()};
  }
  return sources;
}

}  // namespace vek::capture
