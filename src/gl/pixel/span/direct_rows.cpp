#include "gl/pixel/span/direct_rows.h"

#include <immintrin.h>

#include <array>
#include <cstring>

#include "platform/processor.h"

namespace vek::gl {
namespace {

constexpr int kOpaque = -1;

/// The bytes of a word whose source byte lies `Distance` bytes below them, for a shuffle that takes destination byte
/// i from source byte `From[i]`.
template <int Distance, int... From>
constexpr uint32_t BytesMovedBy() {
  uint32_t mask = 0;
  int byte = 0;
  ((mask |= From != kOpaque && byte - From == Distance ? 0xFFu << (8 * byte) : 0u, ++byte), ...);
  return mask;
}

template <int... From>
constexpr uint32_t OpaqueBytes() {
  uint32_t mask = 0;
  int byte = 0;
  ((mask |= From == kOpaque ? 0xFFu << (8 * byte) : 0u, ++byte), ...);
  return mask;
}

template <int Distance, int... From, class Word>
Word MovedBytes(Word word) {
  constexpr uint32_t mask = BytesMovedBy<Distance, From...>();
  if constexpr (mask == 0)
    return Word{};
  else if constexpr (Distance >= 0)
    return (word << (8 * Distance)) & mask;
  else
    return (word >> (-8 * Distance)) & mask;
}

/// Destination byte i of each word is the source word's byte `From[i]`, or 0xFF. Bytes that move by the same distance
/// move together, by one shift and one mask. `Word` may be a vector of words.
template <int... From, class Word>
Word ShuffleWord(Word word) {
  return (MovedBytes<-3, From...>(word) | MovedBytes<-2, From...>(word) | MovedBytes<-1, From...>(word) |
          MovedBytes<0, From...>(word) | MovedBytes<1, From...>(word) | MovedBytes<2, From...>(word) |
          MovedBytes<3, From...>(word)) |
         OpaqueBytes<From...>();
}

/// Each destination byte is the source byte named by `From`, or 0xFF.
template <size_t SourceBytes, int... From>
void ShuffleBytes(const uint8_t* __restrict source, uint8_t* __restrict destination, size_t width) {
  size_t x = 0;
  if constexpr (SourceBytes == 4 && sizeof...(From) == 4) {
    // Four bytes to four, as shifts and masks of four words at a time.
    using FourWords = uint32_t __attribute__((vector_size(16)));
    for (; x + 4 <= width; x += 4) {
      FourWords words;
      std::memcpy(&words, source + 4 * x, sizeof words);
      words = ShuffleWord<From...>(words);
      std::memcpy(destination + 4 * x, &words, sizeof words);
    }
    for (; x < width; ++x)
      StoreUnaligned(destination + 4 * x, ShuffleWord<From...>(LoadUnaligned<uint32_t>(source + 4 * x)));
  } else {
    for (; x < width; ++x, source += SourceBytes) {
      ((*destination++ = From == kOpaque ? uint8_t{0xFF} : source[From]), ...);
    }
  }
}

/// The byte shuffle that moves four pixels of four bytes at once: each destination byte names its source byte, or has
/// its top bit set to be cleared, for the opaque bytes that are then set.
template <int... From>
constexpr std::array<int8_t, 16> kShuffleOrder = [] {
  constexpr int kFrom[] = {From...};
  std::array<int8_t, 16> order{};
  for (int i = 0; i < 16; ++i) {
    const int from = kFrom[i % 4];
    order[i] = static_cast<int8_t>(from == kOpaque ? -128 : i / 4 * 4 + from);
  }
  return order;
}();

[[gnu::target("ssse3"), gnu::always_inline]] inline void ShuffleFourPixels(const uint8_t* __restrict source,
                                                                           uint8_t* __restrict destination,
                                                                           __m128i order, __m128i opaque) {
  __m128i pixels;
  std::memcpy(&pixels, source, sizeof pixels);
  pixels = _mm_or_si128(_mm_shuffle_epi8(pixels, order), opaque);
  std::memcpy(destination, &pixels, sizeof pixels);
}

/// Four bytes to four by byte shuffles, eight pixels to a step, which keeps up with a plain copy of the row. The shifts
/// and masks take half as long again, and their short loop ran at two speeds by where it happened to lie in the code.
template <int... From>
[[gnu::target("ssse3")]] void ShuffleWordBytes(const uint8_t* __restrict source, uint8_t* __restrict destination,
                                               size_t width) {
  __m128i order;
  std::memcpy(&order, kShuffleOrder<From...>.data(), sizeof order);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(OpaqueBytes<From...>()));
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    ShuffleFourPixels(source + 4 * x, destination + 4 * x, order, opaque);
    ShuffleFourPixels(source + 4 * x + 16, destination + 4 * x + 16, order, opaque);
  }
  for (; x < width; ++x)
    StoreUnaligned(destination + 4 * x, ShuffleWord<From...>(LoadUnaligned<uint32_t>(source + 4 * x)));
}

/// A row copy, and one that is faster on processors with byte shuffles, where there is one.
struct RowCopies {
  DirectRowCopy plain;
  DirectRowCopy byByteShuffles = nullptr;
};

template <size_t SourceBytes, int... From>
constexpr RowCopies kShuffle = {ShuffleBytes<SourceBytes, From...>};
template <int... From>
requires(sizeof...(From) == 4) constexpr RowCopies kShuffle<4, From...> = {ShuffleBytes<4, From...>,
                                                                           ShuffleWordBytes<From...>};

void DepthWordsToFloat(const uint8_t* source, uint8_t* destination, size_t width) {
  for (size_t x = 0; x < width; ++x) {
    const uint32_t depth = LoadUnaligned<uint32_t>(source + 4 * x) >> 8;
    StoreUnaligned(destination + 4 * x, static_cast<float>(depth) * static_cast<float>(1.0 / LowMask(24)));
  }
}

/// Each 24-bit depth rounded to the nearest of 16 bits: d * 65535 / 16777215 is d * 257 / 65793, whose odd
/// denominator never leaves a half to break. Keeping the top 16 bits would put a quarter of the depths a step off.
void DepthWordsToShorts(const uint8_t* source, uint8_t* destination, size_t width) {
  constexpr uint64_t kNumerator = 257, kDenominator = 65793;
  for (size_t x = 0; x < width; ++x) {
    const uint64_t depth = LoadUnaligned<uint32_t>(source + 4 * x) >> 8;
    StoreUnaligned(destination + 2 * x,
                   static_cast<uint16_t>((2 * kNumerator * depth + kDenominator) / (2 * kDenominator)));
  }
}

void FillOpaqueAlpha(const uint8_t*, uint8_t* destination, size_t width) {
  for (size_t x = 0; x < width; ++x) StoreUnaligned(destination + 4 * x, 1.0f);
}

using enum PixelLayout;
constexpr PixelFormat kDepthStencil = {DepthStencil, PixelType::UnsignedInt248};
constexpr PixelFormat kFloatAlpha = {Alpha, PixelType::Float};

constexpr struct {
  PixelFormat source;
  PixelFormat destination;
  RowCopies copies;
} kDirectCopies[] = {
    {{Rgb}, {Rgbx}, kShuffle<3, 0, 1, 2, kOpaque>},
    {{Rgb}, {Rgba}, kShuffle<3, 0, 1, 2, kOpaque>},
    {{Bgr}, {Bgrx}, kShuffle<3, 0, 1, 2, kOpaque>},
    {{Rgba}, {Rgbx}, kShuffle<4, 0, 1, 2, kOpaque>},
    {{Bgra}, {Bgrx}, kShuffle<4, 0, 1, 2, kOpaque>},
    {{Rgba}, {Rgb}, kShuffle<4, 0, 1, 2>},
    {{Bgra}, {Rgba}, kShuffle<4, 2, 1, 0, 3>},
    {{Rgba}, {Bgra}, kShuffle<4, 2, 1, 0, 3>},
    {{LuminanceAlpha}, {Rgba}, kShuffle<2, 0, 0, 0, 1>},
    {{Red, PixelType::Float}, kFloatAlpha, {FillOpaqueAlpha}},
    {{Green, PixelType::Float}, kFloatAlpha, {FillOpaqueAlpha}},
    {{Blue, PixelType::Float}, kFloatAlpha, {FillOpaqueAlpha}},
    {kDepthStencil, {Depth, PixelType::Float}, {DepthWordsToFloat}},
    {kDepthStencil, {Depth, PixelType::UnsignedShort}, {DepthWordsToShorts}},
    {kDepthStencil, {StencilIndex}, kShuffle<4, 0>},
};

/// On a little-endian processor the reversed 8-bit fields are plain bytes.
PixelFormat AsBytes(PixelFormat format) {
  const bool bytes = format.type == PixelType::UnsignedInt8888Rev && Describe(format.layout).count == 4;
  return bytes ? PixelFormat{format.layout} : format;
}

}  // namespace

bool HaveSameBytes(PixelFormat source, PixelFormat destination) { return AsBytes(source) == AsBytes(destination); }

DirectRowCopy FindDirectRowCopy(PixelFormat source, PixelFormat destination) {
  const bool byteShuffles = platform::Processor().features.any(platform::ProcessorFeature::Ssse3);
  for (const auto& direct : kDirectCopies) {
    if (direct.source != AsBytes(source) || direct.destination != AsBytes(destination)) continue;
    return byteShuffles && direct.copies.byByteShuffles ? direct.copies.byByteShuffles : direct.copies.plain;
  }
  return nullptr;
}

}  // namespace vek::gl
