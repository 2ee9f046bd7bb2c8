#pragma once

#include <array>
#include <cstdint>

#include "base/bits.h"
#include "base/vec4.h"

namespace vek {

/// What a vertex can carry. Generic attribute 0 stands for the position.
enum class Attribute : uint8_t {
  Position,
  Normal,
  Color,
  TexCoord0,
  SecondaryColor = TexCoord0 + 8,
  FogCoord,
  EdgeFlag,
  ColorIndex,
  Generic0,
  /// Ambient, diffuse, specular, emission and shininess of each face. They have no arrays.
  FrontMaterial = Generic0 + 16,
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

constexpr std::array<Vec4, kClientArrayCount> InitialCurrentValues() {
  std::array<Vec4, kClientArrayCount> values{};
  values.fill({0, 0, 0, 1});
  values[ToUnderlying(Attribute::Normal)] = {0, 0, 1, 1};
  values[ToUnderlying(Attribute::Color)] = {1, 1, 1, 1};
  values[ToUnderlying(Attribute::EdgeFlag)] = values[ToUnderlying(Attribute::ColorIndex)] = {1, 0, 0, 1};
  return values;
}

}  // namespace vek
