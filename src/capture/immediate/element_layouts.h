#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/immediate/immediate_calls.h"

namespace vek::capture {

struct CaptureReplayRecord;

/// The combinations of client arrays that glArrayElement is recorded and compared with, numbered by their arrays:
/// bit 0 a position of three floats, bit 1 a normal of three floats, bits 2-3 a colour of four bytes (1), three floats
/// (2) or four floats (3), bit 4 texture coordinates of two floats. Layout 0 reads no array; every other
/// combination cannot be recorded.
inline constexpr uint32_t kElementLayoutCount = 32;

struct ElementLayout {
  bool position = false;
  bool normal = false;
  /// 0 none, 4 bytes, 3 or 4 floats.
  uint8_t colorComponents = 0;
  bool colorBytes = false;
  bool texCoord = false;

  static constexpr ElementLayout Of(uint32_t number) {
    const uint32_t color = number >> 2 & 3;
    return {.position = (number & 1) != 0,
            .normal = (number & 2) != 0,
            .colorComponents = static_cast<uint8_t>(color == 0   ? 0
                                                    : color == 2 ? 3
                                                                 : 4),
            .colorBytes = color == 1,
            .texCoord = (number & 16) != 0};
  }

  /// As a token kind's bits have them.
  constexpr VertexFormatFlags bits() const {
    const VertexFormatFlags color = colorComponents == 0   ? 0
                                    : colorBytes           ? 0x010
                                    : colorComponents == 3 ? 0x020
                                                           : 0x080;
    return (position ? 0x001 : 0) | (normal ? 0x004 : 0) | color | (texCoord ? 0x200 : 0);
  }
  /// Each layout's seed differs from its neighbours' in the bits of the arrays it adds.
  constexpr uint32_t seed() const {
    const uint32_t color = colorComponents == 0 ? 0x020 : colorBytes ? 0x000 : colorComponents == 3 ? 0x060 : 0x120;
    return 0x30287000 | (position ? 0x002 : 0) | (normal ? 0x008 : 0) | (texCoord ? 0x400 : 0) | color;
  }
  /// The token kind whose bits are the layout's.
  constexpr uint8_t kind() const {
    uint8_t kind = 0;
    while (kind < kTokenKindBits.size() && kTokenKindBits[kind] != bits()) ++kind;
    return kind;
  }
  /// The 32-bit words that an element gives its hash: the normal, the colour (its bytes as one word), the texture
  /// coordinates, the position.
  constexpr size_t words() const {
    return (normal ? 3 : 0) + (colorBytes ? 1 : colorComponents) + (texCoord ? 2 : 0) + (position ? 3 : 0);
  }
};

static_assert(ElementLayout::Of(31).seed() == 0x3028752A && ElementLayout::Of(4).seed() == 0x30287000 &&
              ElementLayout::Of(1).seed() == 0x30287022 && ElementLayout::Of(16).seed() == 0x30287420);
static_assert(ElementLayout::Of(31).kind() == 35 && ElementLayout::Of(7).kind() == 9 &&
              ElementLayout::Of(1).kind() == 1);

/// Where one element of each array of a layout lies in client memory.
struct ElementAddresses {
  const std::byte* normal = nullptr;
  const std::byte* color = nullptr;
  const std::byte* texCoord = nullptr;
  const std::byte* position = nullptr;
};

/// The layout of the context's enabled arrays, which it also keeps in `elementLayout` and `elementFlags`, with the
/// hash of their addresses and strides in `elementData`: `kNoVertexFormat` for arrays that cannot be recorded (an
/// array of another format or attribute, in a buffer object, or without memory). The capture and the replay classify
/// alike, at each call, so that a change of the arrays needs no notice.
uint32_t ClassifyElementArrays(CaptureReplayRecord& record);

/// Element `index` of each array of the layout.
ElementAddresses ElementAt(const CaptureReplayRecord& record, ElementLayout layout, int32_t index);

/// The hash of an element's words, as its token and the replay's comparison take it.
template <uint32_t L>
uint64_t HashElement(const ElementAddresses& at) {
  constexpr ElementLayout kLayout = ElementLayout::Of(L);
  std::array<uint32_t, kLayout.words()> words{};
  size_t w = 0;
  const auto take = [&](const std::byte* from, size_t count) {
    std::memcpy(&words[w], from, count * sizeof(uint32_t));
    w += count;
  };
  if constexpr (kLayout.normal) take(at.normal, 3);
  if constexpr (kLayout.colorComponents != 0) take(at.color, kLayout.colorBytes ? 1 : kLayout.colorComponents);
  if constexpr (kLayout.texCoord) take(at.texCoord, 2);
  if constexpr (kLayout.position) take(at.position, 3);
  return HashCallData<uint32_t>(kLayout.seed(), words);
}

}  // namespace vek::capture
