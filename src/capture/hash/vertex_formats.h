#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "capture/hash/vertex_format_flags.h"
#include "vek/gl.h"

namespace vek::capture {

/// The arrays that the cache reads, in the order in which every hash takes them, whatever their places in memory.
enum class HashedArray : uint8_t { Normal, Color, TexCoord, Position };
inline constexpr size_t kHashedArrayCount = 4;

/// One layout that an array may have for the cache to take it.
struct ArrayLayout {
  VertexFormatFlags bit;
  HashedArray array;
  uint8_t components;
  GLenum type;
  /// 32-bit words of an element: a double gives two, four unsigned bytes one.
  uint8_t words;
  /// The element's size in bytes is `4 * words`.
  constexpr uint32_t elementSize() const { return 4u * words; }
};

/// Every admitted layout; the flag words and all that the formats say of their arrays come from these rows.
inline constexpr ArrayLayout kArrayLayouts[] = {
    {0x001, HashedArray::Position, 3, GL_FLOAT, 3},      {0x002, HashedArray::Position, 3, GL_DOUBLE, 6},
    {0x004, HashedArray::Normal, 3, GL_FLOAT, 3},        {0x008, HashedArray::Normal, 3, GL_DOUBLE, 6},
    {0x010, HashedArray::Color, 4, GL_UNSIGNED_BYTE, 1}, {0x020, HashedArray::Color, 3, GL_FLOAT, 3},
    {0x040, HashedArray::Color, 3, GL_DOUBLE, 6},        {0x080, HashedArray::Color, 4, GL_FLOAT, 4},
    {0x100, HashedArray::Color, 4, GL_DOUBLE, 8},        {0x200, HashedArray::TexCoord, 2, GL_FLOAT, 2},
    {0x400, HashedArray::TexCoord, 2, GL_DOUBLE, 4},
};

/// The carried mark of each array but the position, which is never carried.
inline constexpr VertexFormatFlags kCarriedMarkOf[kHashedArrayCount] = {kCarriedNormal, kCarriedColor, kCarriedTexCoord,
                                                                        0};
inline constexpr VertexFormatFlags kLayoutBitsOf[kHashedArrayCount] = {kNormalLayouts, kColorLayouts, kTexCoordLayouts,
                                                                       kPositionLayouts};

/// Formats 1 to 108 have a position array and a hash routine; 109 to 231 have carried marks and label packets only.
inline constexpr VertexFormatId kHashedFormatCount = 108;
inline constexpr size_t kFormatRoutineCount = kHashedFormatCount + 1;
inline constexpr size_t kValidFormatCount = 232;
/// Flag words from here on are never looked up.
inline constexpr VertexFormatFlags kFormatTableSize = 0x4000;

/// A flag word is valid when each of its groups has at most one layout, a carried mark stands only where its group has
/// no layout, and a word with any layout has a position. Carried marks on their own are valid too.
constexpr bool IsValidFormatWord(VertexFormatFlags flags) {
  if (flags >= kFormatTableSize) return false;
  for (size_t a = 0; a < kHashedArrayCount; ++a) {
    const VertexFormatFlags layouts = flags & kLayoutBitsOf[a];
    if (layouts & (layouts - 1)) return false;
    if (layouts && (flags & kCarriedMarkOf[a])) return false;
  }
  const bool anyLayout = flags & (kNormalLayouts | kColorLayouts | kTexCoordLayouts | kPositionLayouts);
  return !anyLayout || (flags & kPositionLayouts);
}

/// The valid words in ascending order: a format's number is its place here.
inline constexpr std::array<VertexFormatFlags, kValidFormatCount> kFormatWords = [] {
  std::array<VertexFormatFlags, kValidFormatCount> words{};
  size_t next = 0;
  for (VertexFormatFlags flags = 0; flags < kFormatTableSize; ++flags)
    if (IsValidFormatWord(flags)) words[next++] = flags;
  return next == kValidFormatCount ? words : throw "the format rule must give 232 words";
}();

/// The format of every flag word below `kFormatTableSize`.
inline constexpr std::array<uint8_t, kFormatTableSize> kVertexFormatTable = [] {
  std::array<uint8_t, kFormatTableSize> table{};
  table.fill(kNoVertexFormat);
  for (size_t id = 0; id < kValidFormatCount; ++id) table[kFormatWords[id]] = static_cast<uint8_t>(id);
  return table;
}();

constexpr VertexFormatId FormatIdOf(VertexFormatFlags flags) {
  return flags < kFormatTableSize ? kVertexFormatTable[flags] : kNoVertexFormat;
}

/// The arrays that a format reads, in hash order.
struct VertexFormat {
  VertexFormatFlags flags = 0;
  uint8_t arrayCount = 0;
  std::array<ArrayLayout, kHashedArrayCount> arrays{};
  uint32_t wordsPerVertex = 0;
  bool floatPosition = false;
};

constexpr VertexFormat DescribeFormat(VertexFormatFlags flags) {
  VertexFormat format{.flags = flags};
  for (size_t a = 0; a < kHashedArrayCount; ++a)
    for (const ArrayLayout& layout : kArrayLayouts)
      if (static_cast<size_t>(layout.array) == a && (flags & layout.bit)) {
        format.arrays[format.arrayCount++] = layout;
        format.wordsPerVertex += layout.words;
        if (layout.array == HashedArray::Position) format.floatPosition = layout.type == GL_FLOAT;
      }
  return format;
}

constexpr VertexFormat FormatOf(VertexFormatId id) {
  return id < kValidFormatCount ? DescribeFormat(kFormatWords[id]) : VertexFormat{.flags = kUnsupportedFormat};
}

static_assert(FormatIdOf(0x0001) == 1 && FormatIdOf(0x0005) == 3 && FormatIdOf(0x0201) == 37 &&
              FormatIdOf(0x050A) == 108 && FormatIdOf(0x0800) == 109 && FormatIdOf(0x1000) == 146 &&
              FormatIdOf(0x3802) == 231 && FormatIdOf(0x0004) == kNoVertexFormat);
static_assert(FormatOf(100).wordsPerVertex == 17 && FormatOf(108).wordsPerVertex == 24);

}  // namespace vek::capture
