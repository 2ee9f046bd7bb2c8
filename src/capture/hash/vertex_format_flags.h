#pragma once

#include <cstdint>

namespace vek::capture {

/// Which client arrays a draw reads, and in which layout: one bit per admitted layout of the position, normal, colour
/// and texture-coordinate arrays, the marks of attributes that a captured draw took from the current values, and
/// `kUnsupportedFormat` for arrays that the cache cannot take.
using VertexFormatFlags = uint32_t;
/// The number of a valid flag word; `kNoVertexFormat` for any other.
using VertexFormatId = uint16_t;

inline constexpr VertexFormatFlags kUnsupportedFormat = 0xC000;
inline constexpr VertexFormatId kNoVertexFormat = 232;

/// The layout bits of each attribute group, and the marks that say that a draw carried the group's current value.
inline constexpr VertexFormatFlags kPositionLayouts = 0x003;
inline constexpr VertexFormatFlags kNormalLayouts = 0x00C;
inline constexpr VertexFormatFlags kColorLayouts = 0x1F0;
inline constexpr VertexFormatFlags kTexCoordLayouts = 0x600;
inline constexpr VertexFormatFlags kCarriedNormal = 0x800;
inline constexpr VertexFormatFlags kCarriedColor = 0x1000;
inline constexpr VertexFormatFlags kCarriedTexCoord = 0x2000;
inline constexpr VertexFormatFlags kCarriedGroups = kCarriedNormal | kCarriedColor | kCarriedTexCoord;

/// The carried marks of the groups that `flags` has layouts of.
constexpr VertexFormatFlags GroupsPresent(VertexFormatFlags flags) {
  return (flags & kNormalLayouts ? kCarriedNormal : 0) | (flags & kColorLayouts ? kCarriedColor : 0) |
         (flags & kTexCoordLayouts ? kCarriedTexCoord : 0);
}

constexpr bool IsUnsupported(VertexFormatFlags flags) { return (flags & kUnsupportedFormat) != 0; }

/// `kNoVertexFormat` for a word that is not valid, and for every word of `kUnsupportedFormat` and above.
VertexFormatId VertexFormatIdOf(VertexFormatFlags flags);

}  // namespace vek::capture
