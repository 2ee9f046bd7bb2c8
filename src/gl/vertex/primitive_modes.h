#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "vek/gl.h"

namespace vek::gl {

/// By the values that the punt key gives them.
enum class PrimitiveClass : uint8_t { Polygons, Lines, Points, Pixels };

struct PrimitiveRules {
  PrimitiveClass primitiveClass;
  uint8_t minimum;
  /// Vertices beyond the last multiple of this are dropped.
  uint8_t step;
  /// How many vertices two pieces of a split draw share.
  uint8_t overlap;
  /// Every piece would need the draw's first vertex, so the draw cannot be split by ranges alone.
  bool needsFirstVertex;

  /// Its primitives share no vertex, so that two draws can be put end to end.
  constexpr bool isList() const { return overlap == 0; }
};

inline constexpr PrimitiveRules kPrimitiveRules[] = {
    {PrimitiveClass::Points, 1, 1, 0, false},    // GL_POINTS
    {PrimitiveClass::Lines, 2, 2, 0, false},     // GL_LINES
    {PrimitiveClass::Lines, 2, 1, 1, true},      // GL_LINE_LOOP
    {PrimitiveClass::Lines, 2, 1, 1, false},     // GL_LINE_STRIP
    {PrimitiveClass::Polygons, 3, 3, 0, false},  // GL_TRIANGLES
    {PrimitiveClass::Polygons, 3, 1, 2, false},  // GL_TRIANGLE_STRIP
    {PrimitiveClass::Polygons, 3, 1, 1, true},   // GL_TRIANGLE_FAN
    {PrimitiveClass::Polygons, 4, 4, 0, false},  // GL_QUADS
    {PrimitiveClass::Polygons, 4, 2, 2, false},  // GL_QUAD_STRIP
    {PrimitiveClass::Polygons, 3, 1, 1, true},   // GL_POLYGON
};

constexpr bool IsPrimitiveMode(GLenum mode) { return mode <= GL_POLYGON; }

/// Whether a draw of arrays starts a range before the arrays' first vertex. That is an error of the draw's own
/// arguments, which every road reports before it looks at the state that it would draw with.
constexpr bool StartsBeforeTheArrays(std::span<const GLint> firsts) {
  return std::ranges::any_of(firsts, [](GLint first) { return first < 0; });
}
constexpr const PrimitiveRules& RulesOf(GLenum mode) { return kPrimitiveRules[mode]; }

/// How many of `count` vertices belong to whole primitives. Every draw asks, so the steps that the table holds are
/// divided by as constants rather than through a division by a value.
constexpr uint32_t UsableVertexCount(GLenum mode, int64_t count) {
  const PrimitiveRules& rules = RulesOf(mode);
  if (count < rules.minimum) return 0;
  const auto vertices = static_cast<uint64_t>(count);
  switch (rules.step) {
    case 1: return static_cast<uint32_t>(vertices);
    case 2: return static_cast<uint32_t>(vertices & ~uint64_t{1});
    case 3: return static_cast<uint32_t>(vertices - vertices % 3);
    case 4: return static_cast<uint32_t>(vertices & ~uint64_t{3});
    default: return static_cast<uint32_t>(vertices - vertices % rules.step);
  }
}

/// Calls `draw(first, count)` for pieces of at most `limit` vertices, until it returns false. The pieces of a split
/// draw are multiples of 12, which cuts no line, triangle or quad and keeps a strip's winding.
template <class Draw>
void ForEachPiece(GLenum mode, uint32_t count, uint32_t limit, Draw draw) {
  const uint32_t piece = count <= limit ? count : limit - limit % 12;
  const uint32_t overlap = RulesOf(mode).overlap;
  for (uint32_t first = 0; first + overlap < count; first += piece - overlap)
    if (!draw(first, std::min(piece, count - first))) return;
}

}  // namespace vek::gl
