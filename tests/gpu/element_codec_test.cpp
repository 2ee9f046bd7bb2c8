#include "gpu/pipeline/element_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <span>

namespace vek::test {
namespace {

using gpu::ElementCodec;
using gpu::Float4;
using gpu::Numeric;

/// The formats whose elements are unsigned normalised integers packed into at most four bytes.
std::vector<yolt::DataFormat> PackedUnormFormats() {
  std::vector<yolt::DataFormat> formats;
  for (unsigned code = 1; code < 64; ++code) {
    const auto format = static_cast<yolt::DataFormat>(code);
    const yolt::ElementFormat element = yolt::BuildElementFormat(format);
    if (element.kind == yolt::ElementKind::Plain && !element.isFloat && element.bitsPerElement != 0 &&
        element.bitsPerElement <= 32 && format != yolt::DataFormat::SharedExponent)
      formats.push_back(format);
  }
  return formats;
}

uint32_t FieldOf(uint32_t word, const yolt::ElementFormat& element, unsigned c) {
  return word >> element.offsets[c] & static_cast<uint32_t>((uint64_t{1} << element.widths[c]) - 1);
}

// Those of 24 bits or fewer also decode four elements at once, which must give what each gives alone.
TEST(ElementCodec, PackedUnsignedIntegersDecodeToTheirFractionAndEncodeBackToTheirBits) {
  std::mt19937 random(7);
  const std::vector<yolt::DataFormat> formats = PackedUnormFormats();
  ASSERT_GE(formats.size(), 10u);
  for (const yolt::DataFormat format : formats) {
    const ElementCodec codec(format, Numeric::Unorm);
    const yolt::ElementFormat& element = codec.element();
    const uint32_t bytes = element.bitsPerElement / 8;
    const gpu::PackedUnormFields fields = codec.packedUnormFields();
    const auto widths = std::span(element.widths).first(element.componentCount);
    EXPECT_EQ(fields.bytes, std::ranges::all_of(widths, [](unsigned width) { return width <= 24; }) ? bytes : 0)
        << "format " << int{ToUnderlying(format)};
    gpu::Int4 words{};
    std::array<Float4, 4> alone;
    // A float holds the fraction of an integer of up to 24 bits closely enough to give the integer back.
    uint32_t exact = 0;
    for (unsigned c = 0; c < element.componentCount; ++c)
      if (element.widths[c] <= 24)
        exact |= static_cast<uint32_t>((uint64_t{1} << element.widths[c]) - 1) << element.offsets[c];
    for (int round = 0; round < 2000; ++round) {
      const uint32_t word = (round < 2 ? -round : random()) & static_cast<uint32_t>((uint64_t{1} << 8 * bytes) - 1);
      std::byte stored[4]{};
      std::memcpy(stored, &word, bytes);
      const Float4 decoded = codec.decode(stored);
      for (unsigned c = 0; c < 4; ++c) {
        const float wanted = c < element.componentCount
                                 ? static_cast<float>(FieldOf(word, element, c) /
                                                      static_cast<double>((uint64_t{1} << element.widths[c]) - 1))
                             : c == 3 ? 1.0f
                                      : 0.0f;
        ASSERT_EQ(std::bit_cast<uint32_t>(decoded[c]), std::bit_cast<uint32_t>(wanted))
            << "format " << int{ToUnderlying(format)} << " component " << c << " of " << word;
      }
      ASSERT_EQ(codec.encode(decoded)[0] & exact, word & exact) << "format " << int{ToUnderlying(format)};
      words[round % 4] = static_cast<int32_t>(word);
      alone[round % 4] = decoded;
      if (fields.bytes == 0 || round % 4 != 3) continue;
      const std::array<Float4, 4> together = fields.decode(words);
      for (unsigned i = 0; i < 4; ++i) {
        for (unsigned c = 0; c < 4; ++c)
          ASSERT_EQ(std::bit_cast<uint32_t>(together[c][i]), std::bit_cast<uint32_t>(alone[i][c]))
              << "format " << int{ToUnderlying(format)} << " component " << c << " of " << words[i];
      }
    }
  }
}

// Clamps, blends and encoders rely on what the least and the greatest of two give where one is a NaN or both are
// zeros: the second.
TEST(ElementCodec, LeastAndGreatestTakeTheSecondWhereTheTwoDoNotCompare) {
  const float nan = std::nanf("");
  const Float4 a{nan, 1, -0.0f, 0.0f}, b{2, nan, 0.0f, -0.0f};
  for (const auto& [x, y] : {std::pair{a, b}, {b, a}}) {
    const Float4 least = gpu::Min(x, y), greatest = gpu::Max(x, y);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(std::bit_cast<uint32_t>(least[i]), std::bit_cast<uint32_t>(x[i] < y[i] ? x[i] : y[i])) << i;
      EXPECT_EQ(std::bit_cast<uint32_t>(greatest[i]), std::bit_cast<uint32_t>(x[i] > y[i] ? x[i] : y[i])) << i;
    }
  }
}

// Four-byte elements decode all their components at once, and four elements together; each component must be the
// fraction of its byte alone.
TEST(ElementCodec, FourBytesDecodeEachComponentToTheFractionOfItsByte) {
  const ElementCodec codec(yolt::DataFormat::X8Y8Z8W8, Numeric::Unorm);
  ASSERT_TRUE(codec.isFourBytes());
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto component = [byte](unsigned element, unsigned c) {
      const std::array<unsigned, 4> components{byte, 255 - byte, byte ^ 0x5A, byte / 3};
      return (components[c] + 64 * element) % 256;
    };
    const auto fraction = [&](unsigned element, unsigned c) {
      return std::bit_cast<uint32_t>(static_cast<float>(component(element, c)) / 255.0f);
    };
    gpu::Int4 words{};
    for (unsigned i = 0; i < 4; ++i) {
      std::array<std::byte, 4> element;
      for (unsigned c = 0; c < 4; ++c) element[c] = static_cast<std::byte>(component(i, c));
      words[i] = std::bit_cast<int32_t>(element);
      const Float4 got = codec.decode(element.data());
      for (unsigned c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[c]), fraction(i, c)) << "byte " << byte << ", component " << c;
    }
    const std::array<Float4, 4> together = ElementCodec::DecodeFourBytesOfEach(words);
    for (unsigned i = 0; i < 4; ++i) {
      for (unsigned c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(together[c][i]), fraction(i, c)) << "byte " << byte << ", element " << i;
    }
  }
}

// Elements of whole 32-bit floats, as vertex arrays mostly hold them, keep every bit of every word: NaN payloads,
// negative zeros and denormals included, whatever number format the fetch names; absent components read (0, 0, 0, 1).
TEST(ElementCodec, ThirtyTwoBitFloatsDecodeToTheirOwnBits) {
  constexpr uint32_t kWords[] = {0x7FC01234, 0xFF800001, 0x80000000, 0x00000001, 0x7F800000, 0x3F800000, 0xC2F6E979};
  unsigned formats = 0;
  for (unsigned code = 1; code < 64; ++code) {
    const auto format = static_cast<yolt::DataFormat>(code);
    const yolt::ElementFormat element = yolt::BuildElementFormat(format);
    const auto widths = std::span(element.widths).first(element.componentCount);
    const bool separate = element.kind == yolt::ElementKind::Plain || element.kind == yolt::ElementKind::Expanded;
    if (!separate || !element.isFloat || element.componentCount == 0 ||
        !std::ranges::all_of(widths, [](unsigned width) { return width == 32; }))
      continue;
    ++formats;
    for (const Numeric numeric : {Numeric::Unorm, Numeric::Sint}) {
      const ElementCodec codec(format, numeric);
      for (size_t first = 0; first < std::size(kWords); ++first) {
        std::array<uint32_t, 4> words{};
        for (unsigned c = 0; c < element.componentCount; ++c) words[c] = kWords[(first + c) % std::size(kWords)];
        std::array<std::byte, 17> stored{};  // At an odd address, as an array with an odd offset has it.
        std::memcpy(stored.data() + 1, words.data(), 4 * element.componentCount);
        const Float4 got = codec.decode(stored.data() + 1);
        for (unsigned c = 0; c < 4; ++c) {
          const uint32_t wanted = c < element.componentCount ? words[c] : c == 3 ? 0x3F800000 : 0;
          ASSERT_EQ(std::bit_cast<uint32_t>(got[c]), wanted) << "format " << code << " component " << c;
        }
        EXPECT_EQ(codec.encode(got), words) << "format " << code;
      }
    }
  }
  EXPECT_EQ(formats, 4u);
}

// Every integer of every width that a component or a depth element can have, against the division; up to 24 bits,
// where integer and divisor are floats, also against the division in float.
TEST(ElementCodec, UnsignedFractionsEqualTheQuotientForEveryIntegerOfEveryWidth) {
  for (unsigned width = 1; width <= 32; ++width) {
    const double steps = static_cast<double>((uint64_t{1} << width) - 1);
    const uint64_t last = width <= 26 ? (uint64_t{1} << width) - 1 : 1u << 20;
    for (uint64_t bits = 0; bits <= last; ++bits) {
      const auto value = static_cast<uint32_t>(width <= 26 ? bits : steps - bits);
      const float wanted = static_cast<float>(value / steps);
      const float got = gpu::UnormFraction(value, width);
      if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(wanted))
        FAIL() << value << " of " << width << " bits: " << got << " against " << wanted;
      const float divided = static_cast<float>(value) / static_cast<float>(steps);
      if (width <= 24 && std::bit_cast<uint32_t>(divided) != std::bit_cast<uint32_t>(wanted))
        FAIL() << value << " of " << width << " bits divided in float: " << divided << " against " << wanted;
    }
  }
}

TEST(ElementCodec, PackedUnsignedIntegersRoundAndClampWhatTheyEncode) {
  const float kValues[] = {-1, -0.0f, 0, 1e-30f, 0.3f, 0.5f, 0.999f, 1, 2, INFINITY, -INFINITY, NAN};
  for (const yolt::DataFormat format : PackedUnormFormats()) {
    const ElementCodec codec(format, Numeric::Unorm);
    const yolt::ElementFormat& element = codec.element();
    for (const float value : kValues) {
      uint32_t wanted = 0;
      for (unsigned c = 0; c < element.componentCount; ++c) {
        const double steps = static_cast<double>((uint64_t{1} << element.widths[c]) - 1);
        const double clamped = std::isnan(value) ? 0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
        wanted |= static_cast<uint32_t>(clamped * steps + 0.5) << element.offsets[c];
      }
      EXPECT_EQ(codec.encode(Float4{value, value, value, value})[0], wanted)
          << "format " << int{ToUnderlying(format)} << " value " << value;
    }
  }
}

}  // namespace
}  // namespace vek::test
