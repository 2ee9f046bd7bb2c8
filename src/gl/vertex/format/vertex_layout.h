#pragma once

#include <array>
#include <cstdint>

#include "context/state/attribute.h"
#include "gl/vertex/format/attribute_format.h"

namespace vek::gl {

/// An interleaved vertex: its attributes in rising order, but the position last, each on a word boundary.
class VertexLayout {
 public:
  static constexpr uint32_t kMaxStride = context::kAttributeCount * sizeof(Vec4);

  context::AttributeMask mask() const { return mask_; }
  bool has(context::Attribute attribute) const { return mask_ & context::MaskOf(attribute); }
  uint32_t stride() const { return stride_; }
  AttributeFormat format(context::Attribute attribute) const { return formats_[ToUnderlying(attribute)]; }
  uint32_t offset(context::Attribute attribute) const { return offsets_[ToUnderlying(attribute)]; }

  /// Adds the attribute or changes its format. The others move as they must.
  void set(context::Attribute attribute, AttributeFormat format);
  void clear();

  bool operator==(const VertexLayout& other) const;

 private:
  context::AttributeMask mask_ = 0;
  uint32_t stride_ = 0;
  std::array<AttributeFormat, context::kAttributeCount> formats_{};
  std::array<uint16_t, context::kAttributeCount> offsets_{};
};

}  // namespace vek::gl
