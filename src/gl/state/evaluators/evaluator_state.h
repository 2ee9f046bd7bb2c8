#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/vec4.h"
#include "context/state/limits.h"

namespace vek::gl {

/// In the order of the GL enums.
enum class MapTarget : uint8_t { Color, Index, Normal, TexCoord1, TexCoord2, TexCoord3, TexCoord4, Vertex3, Vertex4 };
inline constexpr int kEvaluatorMapCount = 9;
inline constexpr int kAutoNormalBit = 2 * kEvaluatorMapCount;

struct GridAxis {
  float at(int64_t index) const { return static_cast<float>(static_cast<double>(index) * step + start); }

  float start = 0;
  float end = 1;
  int32_t segments = 1;
  float step = 1;
};

struct MapAxis {
  int order = 1;
  float start = 0;
  float end = 1;

  bool operator==(const MapAxis&) const = default;
};

/// A one-dimensional map is one of order 1 in v.
struct EvaluatorMap {
  int components = 0;
  MapAxis u, v;
  /// Packed, with u varying fastest.
  std::vector<float> points;
};

/// The Bernstein polynomials at the parameter that was last asked for, which as a rule serve several maps.
struct Basis {
  void moveTo(const MapAxis& newAxis, float newParameter);

  MapAxis axis = {.order = 0};
  float parameter = 0;
  std::array<float, context::kMaxEvalOrder> values{};
  /// Their derivatives, but for a common factor.
  std::array<float, context::kMaxEvalOrder> slopes{};
};

struct EvaluatorState {
  EvaluatorState();

  bool isEnabled(int dimensions, MapTarget target) const { return enables >> Index(dimensions, target) & 1; }
  EvaluatorMap& map(int dimensions, MapTarget target) { return maps[Index(dimensions, target)]; }

  /// The components that the map lacks are 0, and w is 1.
  Vec4 evaluate(const EvaluatorMap& which, float u, float v);
  /// Of a vertex map's surface: a unit vector, or zero where there is none.
  Vec3 normalAt(const EvaluatorMap& which, float u, float v);

  /// One bit for each of `maps`, then `kAutoNormalBit`.
  uint32_t enables = 0;
  std::array<EvaluatorMap, 2 * kEvaluatorMapCount> maps;
  GridAxis grid1;
  GridAxis grid2U;
  GridAxis grid2V;

 private:
  static int Index(int dimensions, MapTarget target) {
    return (dimensions - 1) * kEvaluatorMapCount + static_cast<int>(target);
  }

  Basis uBasis_, vBasis_;
};

}  // namespace vek::gl
