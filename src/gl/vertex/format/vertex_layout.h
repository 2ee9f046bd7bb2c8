#pragma once

#include <array>
#include <cstdint>

#include "context/state/attribute.h"
#include "gl/vertex/format/attribute_format.h"

namespace vek {

/// An interleaved vertex: its attributes in rising order, but the position last, each on a word boundary.
class VertexLayout {
 public:
  static constexpr uint32_t kMaxStride = kAttributeCount * sizeof(Vec4);

  AttributeMask mask() const { return mask_; }
  bool has(Attribute attribute) const { return mask_ & MaskOf(attribute); }
  uint32_t stride() const { return stride_; }
  AttributeFormat format(Attribute attribute) const { return formats_[ToUnderlying(attribute)]; }
  uint32_t offset(Attribute attribute) const { return offsets_[ToUnderlying(attribute)]; }

  /// Adds the attribute or changes its format. The others move as they must.
  void set(Attribute attribute, AttributeFormat format);
  void clear();

  bool operator==(const VertexLayout& other) const;

 private:
  AttributeMask mask_ = 0;
  uint32_t stride_ = 0;
  std::array<AttributeFormat, kAttributeCount> formats_{};
  std::array<uint16_t, kAttributeCount> offsets_{};
};

}  // namespace vek
