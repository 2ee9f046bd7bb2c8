#pragma once

#include <array>
#include <cstdint>

#include "base/bits.h"
#include "base/vec4.h"

namespace vek::context {

inline constexpr unsigned kTexCoordAttributeCount = 8;
inline constexpr unsigned kGenericAttributeCount = 16;

/// What a vertex can carry. Generic attribute 0 stands for the position.
enum class Attribute : uint8_t {
  Position,
  Normal,
  Color,
  TexCoord0,
  SecondaryColor = TexCoord0 + kTexCoordAttributeCount,
  FogCoord,
  EdgeFlag,
  ColorIndex,
  Generic0,
  /// Ambient, diffuse, specular, emission and shininess of each face. They have no arrays.
  FrontMaterial = Generic0 + kGenericAttributeCount,
  BackMaterial = FrontMaterial + 5,
};
inline constexpr int kClientArrayCount = ToUnderlying(Attribute::FrontMaterial);
inline constexpr int kAttributeCount = ToUnderlying(Attribute::BackMaterial) + 5;

constexpr Attribute TexCoordAttribute(int unit) {
  return static_cast<Attribute>(ToUnderlying(Attribute::TexCoord0) + unit);
}
constexpr Attribute GenericAttribute(int index) {
  return static_cast<Attribute>(ToUnderlying(Attribute::Generic0) + index);
}

/// One bit for each `Attribute`.
using AttributeMask = uint64_t;

constexpr AttributeMask MaskOf(Attribute attribute) { return AttributeMask{1} << ToUnderlying(attribute); }
inline constexpr AttributeMask kPositionAttributes = MaskOf(Attribute::Position) | MaskOf(Attribute::Generic0);

/// The attributes of a mask, lowest first: `for (Attribute attribute : AttributesIn(mask))`.
class AttributesIn {
 public:
  constexpr explicit AttributesIn(AttributeMask mask) : bits_(mask) {}

  constexpr AttributesIn begin() const { return *this; }
  constexpr AttributesIn end() const { return AttributesIn(0); }
  constexpr Attribute operator*() const { return static_cast<Attribute>(*bits_); }
  constexpr void operator++() { ++bits_; }
  constexpr bool operator==(const AttributesIn&) const = default;

 private:
  SetBits bits_;
};

using AttributeValues = std::array<Vec4, kAttributeCount>;

constexpr AttributeValues InitialCurrentValues() {
  AttributeValues values{};
  values.fill({0, 0, 0, 1});
  values[ToUnderlying(Attribute::Normal)] = {0, 0, 1, 1};
  values[ToUnderlying(Attribute::Color)] = {1, 1, 1, 1};
  values[ToUnderlying(Attribute::EdgeFlag)] = values[ToUnderlying(Attribute::ColorIndex)] = {1, 0, 0, 1};
  return values;
}

}  // namespace vek::context
