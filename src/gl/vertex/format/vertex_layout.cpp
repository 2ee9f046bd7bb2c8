/*
 * Keeps the offsets and stride of an interleaved vertex in step with its set of attributes by
 * laying everything out again on each change.
 */
#include "gl/vertex/format/vertex_layout.h"

namespace vek::gl {

void VertexLayout::set(context::Attribute attribute, AttributeFormat newFormat) {
  mask_ |= context::MaskOf(attribute);
  formats_[ToUnderlying(attribute)] = newFormat;
  stride_ = 0;
  for (const context::AttributeMask group :
       {mask_ & ~context::kPositionAttributes, mask_ & context::kPositionAttributes}) {
    for (const unsigned index : SetBits(group)) {
      // With a position of three floats and a colour of four bytes, the colour lands at 0, the
      // position at 4, and the stride is 16.
      offsets_[index] = static_cast<uint16_t>(stride_);
      stride_ += AlignUp(formats_[index].size(), 4u);
    }
  }
}

void VertexLayout::clear() {
  for (const unsigned index : SetBits(mask_)) formats_[index] = {};
  mask_ = stride_ = 0;
}

// Offsets and stride follow from the mask and formats, so they need no comparison.
bool VertexLayout::operator==(const VertexLayout& other) const {
  if (mask_ != other.mask_) return false;
  for (const unsigned index : SetBits(mask_))
    if (formats_[index] != other.formats_[index]) return false;
  return true;
}

}  // namespace vek::gl
