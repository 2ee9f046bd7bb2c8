/*
 * Reduces the enabled client arrays to a layout number and a hash of where they lie, then turns
 * that layout and an index into element addresses. Classification reads the context's array state
 * afresh and leaves its results in the record, replacing those of the previous call. The address
 * lookup reads the same live state, so its layout must come from a classification made since the
 * arrays last changed.
 */
#include "capture/immediate/element_layouts.h"

#include "capture/capture_record.h"
#include "gl/driver_context.h"

namespace vek::capture {

using context::Attribute;
using gl::ArrayDescriptor;

namespace {

constexpr context::AttributeMask kElementAttributes =
    context::MaskOf(context::Attribute::Normal) | context::MaskOf(context::Attribute::Color) |
    context::MaskOf(context::Attribute::TexCoord0) | context::MaskOf(context::Attribute::Position);

/// Whether the array reads client memory of floats (or, for a colour, also bytes) with `components` components.
bool Holds(const ArrayDescriptor& array, GLenum type, int components) {
  return !array.buffer && !array.lacksMemory() && array.type == type && array.size == components;
}

const std::byte* ElementOf(const ArrayDescriptor& array, int32_t index) {
  // The index is widened before the multiplication, so a large index times the stride does not
  // overflow 32 bits.
  return static_cast<const std::byte*>(array.pointer) + int64_t{index} * array.effectiveStride();
}

}  // namespace

uint32_t ClassifyElementArrays(CaptureReplayRecord& record) {
  const gl::ClientArrayBlock& arrays = record.context.arrays;
  const context::AttributeMask enabled = arrays.enabledMask;
  uint32_t layout = 0;
  // Each refusal overwrites all three fields, so nothing of an earlier supported layout remains.
  const auto unsupported = [&] {
    record.elementFlags = kUnsupportedFormat;
    record.elementData = 0;
    return record.elementLayout = kNoVertexFormat;
  };
  if (enabled & ~kElementAttributes) return unsupported();
  // The words of the arrays' addresses and strides, normal, colour, texture coordinates and position.
  std::array<uint64_t, 4> places{};
  const auto place = [&](size_t at, const ArrayDescriptor& array) {
    // The stride goes into the top 16 bits, so a new stride at the same address also alters the
    // word.
    places[at] = std::bit_cast<uintptr_t>(array.pointer) ^ (uint64_t{array.effectiveStride()} << 48);
  };
  if (enabled & context::MaskOf(context::Attribute::Normal)) {
    const ArrayDescriptor& normal = arrays[context::Attribute::Normal];
    // The size is compared with itself, so only the type and the memory decide: glNormalPointer
    // takes no component count.
    if (!Holds(normal, GL_FLOAT, normal.size)) return unsupported();
    layout |= 2;
    place(0, normal);
  }
  if (enabled & context::MaskOf(context::Attribute::Color)) {
    const ArrayDescriptor& color = arrays[context::Attribute::Color];
    if (Holds(color, GL_UNSIGNED_BYTE, 4)) {
      layout |= 1 << 2;
    } else if (Holds(color, GL_FLOAT, 3)) {
      layout |= 2 << 2;
    } else if (Holds(color, GL_FLOAT, 4)) {
      layout |= 3 << 2;
    } else {
      return unsupported();
    }
    place(1, color);
  }
  if (enabled & context::MaskOf(context::Attribute::TexCoord0)) {
    const ArrayDescriptor& texCoord = arrays[context::Attribute::TexCoord0];
    if (!Holds(texCoord, GL_FLOAT, 2)) return unsupported();
    layout |= 16;
    place(2, texCoord);
  }
  if (enabled & context::MaskOf(context::Attribute::Position)) {
    const ArrayDescriptor& position = arrays[context::Attribute::Position];
    if (!Holds(position, GL_FLOAT, 3)) return unsupported();
    layout |= 1;
    place(3, position);
  }
  record.elementFlags = ElementLayout::Of(layout).bits();
  // Arrays that are off leave zero words, which add nothing to the XOR; the layout as seed still
  // counts. Normals, four-float colours and positions give 2 + 12 + 1 = 15.
  record.elementData = HashCallData<uint64_t>(layout, places);
  return record.elementLayout = layout;
}

// Addresses of arrays outside the layout stay null, and the index is not checked against any
// length.
ElementAddresses ElementAt(const CaptureReplayRecord& record, ElementLayout layout, int32_t index) {
  const gl::ClientArrayBlock& arrays = record.context.arrays;
  ElementAddresses at;
  if (layout.normal) at.normal = ElementOf(arrays[context::Attribute::Normal], index);
  if (layout.colorComponents != 0) at.color = ElementOf(arrays[context::Attribute::Color], index);
  if (layout.texCoord) at.texCoord = ElementOf(arrays[context::Attribute::TexCoord0], index);
  if (layout.position) at.position = ElementOf(arrays[context::Attribute::Position], index);
  return at;
}

}  // namespace vek::capture
