#include "gl/pixel/span/direct_rows.h"

#include <cstring>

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
  DirectRowCopy copy;
} kDirectCopies[] = {
    {{Rgb}, {Rgbx}, ShuffleBytes<3, 0, 1, 2, kOpaque>},
    {{Rgb}, {Rgba}, ShuffleBytes<3, 0, 1, 2, kOpaque>},
    {{Bgr}, {Bgrx}, ShuffleBytes<3, 0, 1, 2, kOpaque>},
    {{Rgba}, {Rgbx}, ShuffleBytes<4, 0, 1, 2, kOpaque>},
    {{Bgra}, {Bgrx}, ShuffleBytes<4, 0, 1, 2, kOpaque>},
    {{Rgba}, {Rgb}, ShuffleBytes<4, 0, 1, 2>},
    {{Bgra}, {Rgba}, ShuffleBytes<4, 2, 1, 0, 3>},
    {{Rgba}, {Bgra}, ShuffleBytes<4, 2, 1, 0, 3>},
    {{LuminanceAlpha}, {Rgba}, ShuffleBytes<2, 0, 0, 0, 1>},
    {{Red, PixelType::Float}, kFloatAlpha, FillOpaqueAlpha},
    {{Green, PixelType::Float}, kFloatAlpha, FillOpaqueAlpha},
    {{Blue, PixelType::Float}, kFloatAlpha, FillOpaqueAlpha},
    {kDepthStencil, {Depth, PixelType::Float}, DepthWordsToFloat},
    {kDepthStencil, {Depth, PixelType::UnsignedShort}, DepthWordsToShorts},
    {kDepthStencil, {StencilIndex}, ShuffleBytes<4, 0>},
};

/// On a little-endian processor the reversed 8-bit fields are plain bytes.
PixelFormat AsBytes(PixelFormat format) {
  const bool bytes = format.type == PixelType::UnsignedInt8888Rev && Describe(format.layout).count == 4;
  return bytes ? PixelFormat{format.layout} : format;
}

}  // namespace

bool HaveSameBytes(PixelFormat source, PixelFormat destination) { return AsBytes(source) == AsBytes(destination); }

DirectRowCopy FindDirectRowCopy(PixelFormat source, PixelFormat destination) {
  for (const auto& direct : kDirectCopies) {
    if (direct.source == AsBytes(source) && direct.destination == AsBytes(destination)) return direct.copy;
  }
  return nullptr;
}

}  // namespace vek::gl
