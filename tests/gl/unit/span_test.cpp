/*
 * Checks pixel conversion from single pixels up to whole images, mostly against bytes worked out
 * by hand for a little-endian host. Pack and unpack spans go between client bytes and a canonical
 * pixel of four floats; ConvertImage and ConvertTexImage add row layout and the transfer state;
 * direct row copies rearrange bytes without that middle form. The direct copy test swaps the
 * process-wide processor source, so it has to put the host's back before other tests run.
 */
#include <gtest/gtest.h>

#include "gl/pixel/span/converted_image.h"
#include "gl/pixel/span/direct_rows.h"
#include "platform/processor.h"
#include "platform/processor_source.h"
#include "support/allocation_count.h"

namespace vek {

using gl::ElementOrder;
using gl::PixelFormat;
using gl::PixelPathState;
using gl::PixelUse;

namespace {

using Bytes = std::vector<uint8_t>;
using enum gl::PixelLayout;
using enum gl::PixelType;
constexpr ElementOrder kNative = ElementOrder::Native;
// Swaps the bytes of an element, so the short -5 is stored as 0xFF, 0xFB, and makes a Bitmap start
// at the low bit. Both UnsignedInt248 rows below expect the low byte first all the same.
constexpr ElementOrder kReversed = ElementOrder::Reversed;

// Canonical pixels carry an index as the raw bits of a float, not as its value: Index(5) has the
// bits 0x00000005, where 5.0f would have 0x40A00000.
float Index(int32_t index) { return std::bit_cast<float>(index); }

// Normalised integers are not clamped at this level. In the Bgrx row red is 1.5 * 255 + 0.5 = 383
// = 0x17F, of which the byte 0x7F is kept. The packed float row does limit its range: 100000
// becomes the largest finite 11-bit value, 0x7BF, and -1 becomes 0.
TEST(Spans, PackWorkedExamples) {
  const struct {
    PixelFormat format;
    ElementOrder order;
    gl::CanonicalPixel pixel;
    Bytes bytes;
  } kCases[] = {
      {{Abgr, Byte}, kNative, {-1, 0.5f, 0, 1}, {0x7F, 0, 63, 0x80}},
      {{Bgrx, UnsignedByte}, kNative, {1.5f, 0.5f, -0.5f, 0}, {0x81, 128, 0x7F, 0xFF}},
      {{Red, Int}, kNative, {2}, {0, 0, 0, 0x80}},
      {{Rgb, UnsignedShort565}, kNative, {1, 0.5f, 0}, {0x00, 0xFC}},
      {{Red, UnsignedShort565}, kReversed, {1}, {0xFA, 0x12}},
      {{Rgba, UnsignedInt8888}, kReversed, {0, 0.25f, 0.5f, 1}, {0x00, 0x40, 0x80, 0xFF}},
      {{DepthStencil, UnsignedInt248}, kReversed, {Index(5), 0.5f}, {5, 0, 0, 0x80}},
      {{Depth, UnsignedInt24X8}, kNative, {0, 1}, {0, 0xFF, 0xFF, 0xFF}},
      {{ColorIndex, Short}, kReversed, {Index(-5)}, {0xFF, 0xFB}},
      {{StencilIndex, Bitmap}, kReversed, {Index(3)}, {0x13}},
      {{Red, HalfFloat}, kReversed, {1}, {0x3C, 0}},
      {{Rgb, UnsignedInt10F11F11FRev}, kNative, {100000, -1, 1}, {0xBF, 0x07, 0x00, 0x78}},
      {{Rgb, UnsignedInt5999Rev}, kReversed, {1, 1, 1}, {0x84, 0x02, 0x01, 0x00}},
  };
  for (const auto& c : kCases) {
    // The fill is not zero so that bits outside the format show whether they were kept. Red alone
    // in a reversed 565 element turns 0x1212 into 0xFA12, and one Bitmap pixel turns 0x12 into
    // 0x13.
    Bytes bytes(c.bytes.size(), 0x12);
    gl::FindPackSpan(c.format, c.order)({&c.pixel, 1}, bytes.data(), 0);
    EXPECT_EQ(bytes, c.bytes) << "case " << &c - kCases;
  }
}

// Channels that the format lacks get defaults: 0, 0, 1 after Red, but -1 after DuDv. Depth lands
// in the second float, behind the place of the stencil index. A float index is truncated: the
// bytes 0x40, 0x6C, 0, 0 are 3.6875 and give 3.
TEST(Spans, UnpackWorkedExamples) {
  const struct {
    PixelFormat format;
    ElementOrder order;
    Bytes bytes;
    std::array<float, 4> pixel;
  } kCases[] = {
      {{DuDv, Short}, kNative, {0, 0x80, 0xFF, 0x7F}, {-1, 1, -1, -1}},
      {{LuminanceAlpha, UnsignedByte}, kNative, {0x80, 0xFF}, {0.5019608f, 0.5019608f, 0.5019608f, 1}},
      {{Rgba, UnsignedInt1010102}, kReversed, {0xFF, 0xC0, 0, 3}, {1, 0, 0, 1}},
      {{Red, UnsignedInt10F11F11FRev}, kNative, {1, 0, 0, 0}, {0x1p-20f, 0, 0, 1}},
      {{Red, UnsignedInt5999Rev}, kNative, {0xFF, 1, 0, 0xF8}, {65408, 0, 0, 1}},
      {{DepthStencil, UnsignedInt248}, kReversed, {7, 0, 0, 0x80}, {Index(7), Index(0x3F000001), 0, 0}},
      {{Depth, UnsignedInt24X8}, kNative, {0x5A, 0xFF, 0xFF, 0xFF}, {0, 1, 0, 0}},
      {{ColorIndex, Float}, kReversed, {0x40, 0x6C, 0, 0}, {Index(3), 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    gl::CanonicalPixel pixel{};
    gl::FindUnpackSpan(c.format, c.order)(c.bytes.data(), 0, {&pixel, 1});
    EXPECT_EQ(std::to_array(pixel.c), c.pixel) << "case " << &c - kCases;
  }
}

TEST(ConvertImage, WideBitmapRowsKeepTheirBitsAndThePadding) {
  constexpr gl::ImageExtent kExtent = {600, 2};
  Bytes bits(200);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
  // Four bytes of padding follow each row of 600. A bitmap pixel can become 0 or 1, so a 9 marks a
  // byte that was not written.
  Bytes out(2 * 604, 9);
  // Skipping 11 pixels starts each row in the middle of a byte.
  const gl::PixelStoreRecord store = {.lsbFirst = true, .rowLength = 640, .skipPixels = 11};
  ASSERT_TRUE(ConvertImage({}, PixelUse::Plain, kExtent, {bits.data(), {StencilIndex, Bitmap}, store},
                           {out.data(), {StencilIndex}, gl::PitchedStore(604)}));
  for (size_t i = 0; i < out.size(); ++i) {
    // Rows are 640 bits apart in the source and 604 bytes apart in the result: i = 604 reads bit
    // 640 + 11 = 651, which is bit 3 of byte 81.
    const size_t bit = i / 604 * 640 + 11 + i % 604;
    ASSERT_EQ(out[i], i % 604 < 600 ? bits[bit / 8] >> bit % 8 & 1 : 9) << i;
  }
}

// Stencil 5 becomes (5 << 1) + 1 = 0x0B. Depth 0x800000 is about 0.5, scaled by 4 to 2 and clamped
// to 1, hence 0xFFFFFF in the upper 24 bits.
TEST(ConvertImage, DepthAndStencilOperationsBothApply) {
  PixelPathState state;
  state.transfer = {.indexShift = 1, .indexOffset = 1, .depthScale = 4};
  const uint32_t source = 0x80000005;
  uint32_t result = 0;
  constexpr PixelFormat kFormat = {DepthStencil, UnsignedInt248};
  ASSERT_TRUE(ConvertImage(state, PixelUse::ReadPixels, {1}, {&source, kFormat}, {&result, kFormat}));
  EXPECT_EQ(result, 0xFFFFFF0Bu);
}

// Rows longer than one piece of the converter, through scale, bias and maps, a swap, and indices into colours.
TEST(ConvertImage, ARepeatedConversionAllocatesNothing) {
  if (!test::CountsEveryAllocation()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  constexpr gl::ImageExtent kExtent = {700, 3};
  PixelPathState state;
  state.transfer = {.mapColor = true, .indexShift = 1, .colorScale = {0.5f, 1, 2, 1}, .colorBias = {0, 0.25f}};
  const Bytes source(4 * 2 * kExtent.width * kExtent.height, 77);
  Bytes out(16 * kExtent.width * kExtent.height);
  const struct {
    PixelFormat from;
    PixelFormat to;
    gl::PixelStoreRecord store;
  } kCases[] = {{{Bgr, UnsignedByte}, {Rgba, Float}, {}},
                {{Rgba, UnsignedShort}, {Luminance, UnsignedShort565}, {.swapBytes = true, .rowLength = 701}},
                {{ColorIndex, UnsignedByte}, {Bgra, UnsignedByte}, {}}};
  for (const PixelUse use : {PixelUse::ReadPixels, PixelUse::DrawPixels}) {
    for (const auto& c : kCases) {
      const auto convert = [&] {
        return gl::ConvertImage(state, use, kExtent, {source.data(), c.from, c.store}, {out.data(), c.to});
      };
      // The first conversion stays outside the count, since it may allocate what the later ones
      // reuse.
      ASSERT_TRUE(convert());
      const size_t before = test::AllocationCount();
      for (int round = 0; round < 3; ++round) ASSERT_TRUE(convert());
      EXPECT_EQ(test::AllocationCount(), before) << "case " << &c - kCases;
    }
  }
  // A texture image of its own does take memory, which shows that the count counts.
  const size_t before = test::AllocationCount();
  EXPECT_TRUE(ConvertTexImage(state, PixelUse::TextureUpload, kExtent, {source.data(), {Bgr}}, gl::TexFormat::Rgba8));
  EXPECT_GT(test::AllocationCount(), before);
}

/// The host's processor without its byte shuffles, for as long as it lives.
class WithoutByteShuffles : public platform::ProcessorSource {
 public:
  WithoutByteShuffles() { Use(this); }
  // Identifies the host again while this object still exists, so that the processor source does
  // not dangle.
  ~WithoutByteShuffles() override { Use(nullptr); }

  platform::CpuidRegisters cpuid(uint32_t leaf) const override {
    constexpr uint32_t kFeatureLeaf = 1, kByteShufflesBit = 9;
    platform::CpuidRegisters registers = platform::HostProcessorSource().cpuid(leaf);
    // Bit 9 of ECX in leaf 1 is the SSSE3 flag; other leaves and bits pass through as the host
    // reports them.
    if (leaf == kFeatureLeaf) registers.ecx &= ~(1u << kByteShufflesBit);
    return registers;
  }
  std::vector<uint32_t> coreOfEachProcessor() const override {
    return platform::HostProcessorSource().coreOfEachProcessor();
  }

 private:
  static void Use(const ProcessorSource* source) {
    platform::ReplaceProcessorSource(source);
    // Has to follow the replacement, because the features are to be read from the new source.
    platform::IdentifyProcessor();
  }
};

// Each destination byte against the source byte that it names, or 0xFF, on both roads: widths that end before, at
// and within a step of eight pixels, and nothing written past the row.
TEST(DirectRowCopy, FourByteSwizzlesMoveEachByteWithAndWithoutByteShuffles) {
  constexpr int kOpaque = -1;
  const struct {
    PixelFormat from;
    PixelFormat to;
    // For each destination byte, the index of its source byte within the same pixel: {2, 1, 0, 3}
    // exchanges red and blue.
    std::array<int, 4> bytes;
  } kCases[] = {
      {{Bgra}, {Rgba}, {2, 1, 0, 3}},
      {{Rgba, UnsignedInt8888Rev}, {Bgra}, {2, 1, 0, 3}},
      {{Rgba}, {Rgbx}, {0, 1, 2, kOpaque}},
      {{Bgra}, {Bgrx}, {0, 1, 2, kOpaque}},
  };
  // A failed ASSERT leaves this lambda and not the test, so the second road is still checked after
  // a failure on the first.
  const auto check = [&](const char* road) {
    for (const auto& c : kCases) {
      const gl::DirectRowCopy copy = gl::FindDirectRowCopy(c.from, c.to);
      ASSERT_NE(copy, nullptr) << road << " case " << &c - kCases;
      for (const size_t width : {1, 7, 8, 13, 37}) {
        // Two pixels' worth of 0x5A behind the row catch a copy that writes whole steps past its
        // end.
        Bytes source(4 * width), destination(4 * width + 8, 0x5A);
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
        copy(source.data(), destination.data(), width);
        for (size_t i = 0; i < destination.size(); ++i) {
          const int from = c.bytes[i % 4];
          // For Bgra to Rgba, byte 6 is the third of pixel 1 and takes source byte 4 + 0, whose
          // value is 4 * 7 + 3 = 31.
          const uint8_t wanted = i >= source.size() ? 0x5A : from == kOpaque ? 0xFF : source[i / 4 * 4 + from];
          ASSERT_EQ(destination[i], wanted) << road << " case " << &c - kCases << ", width " << width << ", byte " << i;
        }
      }
    }
  };
  // The driver identifies the processor when it is loaded, which this program does not do.
  platform::IdentifyProcessor();
  // Both host values are taken before the block below replaces what the processor reports.
  const bool hostShuffles = platform::Processor().features.any(platform::ProcessorFeature::Ssse3);
  const gl::DirectRowCopy hostCopy = gl::FindDirectRowCopy({Bgra}, {Rgba});
  check("host");
  {
    // Its scope ends with the block, which brings the host's features back.
    const WithoutByteShuffles processor;
    ASSERT_FALSE(platform::Processor().features.any(platform::ProcessorFeature::Ssse3));
    // Where the host has byte shuffles, the two roads are two functions.
    if (hostShuffles) {
      EXPECT_NE(gl::FindDirectRowCopy({Bgra}, {Rgba}), hostCopy);
    }
    check("without byte shuffles");
  }
}

TEST(ImageLayout, EndsAtTheLastPixelAndDoesNotWrap) {
  // Rows of 9 bytes are aligned to 12, but the last one ends at its last pixel: 100 + 12 + 9 =
  // 121.
  EXPECT_EQ(gl::ComputePixelDataEnd({}, {Rgb}, {3, 2}, 100).value(), 121u);
  // Skipping that many rows of that many 16-byte pixels comes to about 2^66 bytes, more than 64
  // bits hold, so the result is marked invalid.
  EXPECT_FALSE(gl::ComputePixelDataEnd({.rowLength = INT32_MAX, .skipRows = INT32_MAX}, {Rgba, Float}, {1}, 0).valid());
}

TEST(ConvertTexImage, UsesMatchingPixelsInPlaceOnlyWhenNothingChangesThem) {
  const uint8_t pixels[16] = {100};
  PixelPathState state;
  const auto convert = [&] {
    return gl::ConvertTexImage(state, PixelUse::TextureUpload, {2, 2}, {pixels}, gl::TexFormat::Rgba8);
  };
  // The same pointer means that nothing was copied: the result refers to the caller's pixels,
  // which have to outlive it.
  EXPECT_EQ(convert()->pixels, pixels);
  state.transfer.colorScale[0] = 2;
  // Doubling red rules out using the source in place, and the first byte goes from 100 to 200.
  EXPECT_EQ(convert()->pixels[0], 200);
}

}  // namespace
}  // namespace vek
