/*
 * Converts rows of pixels from one format and store to another, as the pixel path state and the
 * use of the pixels demand. A PixelConverter settles at construction which way its rows will go: a
 * plain memcpy when the bytes are the same, a direct row copy when the values stay as they are, or
 * else spans of canonical pixels that are unpacked, transferred, clamped and packed. ConvertImage
 * makes a converter for one image, and ConvertPixelRows does so for the rows of a surface.
 * IsExactCopy lets other code ask beforehand whether a plain copy would do.
 */
#include "gl/pixel/span/convert_rows.h"

#include <algorithm>
#include <cstring>

#include "gl/pixel/span/direct_rows.h"

namespace vek::gl {
namespace {

/// Rows go through the spans in pieces that stay in the first-level cache. A multiple of 8, so that a bitmap's pieces
/// all start at the same bit.
constexpr size_t kSpanPixels = 256;

// True when the unpacked values already lie where a clamp would put them, so that the clamp can be
// left out. Unsigned types unpack to 0 through 1 and a byte of 255 gives exactly 1, while signed
// ones can be negative, which only DuDv keeps.
bool StaysInRange(PixelFormat source, PixelFormat destination) {
  const PixelEncoding encoding = Describe(source.type).encoding;
  if (encoding == PixelEncoding::Signed && destination.layout == PixelLayout::DuDv) return true;
  return encoding == PixelEncoding::Unsigned || encoding == PixelEncoding::Bit || IsIndexLayout(source.layout);
}

// Swapping changes nothing for elements of a single byte, so such pixels still count as native.
bool IsWholeNativeElements(PixelFormat format, const PixelStoreRecord& store) {
  return format.type != PixelType::Bitmap && (!store.swapBytes || Describe(format.type).elementBits == 8);
}

/// A texture's luminance or intensity is returned in red, with neither green nor blue, and an intensity has no alpha.
bool ReadsAsRedAlone(PixelUse use, PixelLayout source) {
  using enum PixelLayout;
  return use == PixelUse::TextureReadback && (source == Luminance || source == LuminanceAlpha || source == Intensity);
}

void KeepRedAlone(PixelLayout source, CanonicalSpan pixels) {
  const bool opaque = source == PixelLayout::Intensity;
  for (CanonicalPixel& pixel : pixels) {
    pixel.c[1] = pixel.c[2] = 0;
    if (opaque) pixel.c[3] = 1;
  }
}

/// Nothing happens to the values between unpacking and packing.
bool KeepsValues(const PixelPathState& state, PixelUse use, const SourceImage& source, PixelFormat destination) {
  // glReadPixels makes luminance from the sum of red, green and blue, so even a luminance source
  // is not taken as unchanged.
  const bool sums =
      use == PixelUse::ReadPixels && Describe(destination.layout).components[0] == PixelComponent::Luminance;
  const bool movesLuminance = ReadsAsRedAlone(use, source.format.layout) && destination.layout != source.format.layout;
  // Of the two stores only the source's is tested here; whoever relies on the destination's byte
  // order must test that as well.
  return !sums && !movesLuminance && IsWholeNativeElements(source.format, source.store) &&
         TransferOpsFor(state, use, source.format.layout, destination.layout).none() &&
         (!NeedsClamp(state, use, source.format, destination) || StaysInRange(source.format, destination));
}

/// A bitmap has one bit for a pixel, which is room for one component only.
bool IsAddressable(PixelFormat format) {
  return format.type != PixelType::Bitmap || Describe(format.layout).count == 1;
}

}  // namespace

TransferOps TransferOpsFor(const PixelPathState& state, PixelUse use, PixelLayout source, PixelLayout destination) {
  // Default transfer values stand in for the application's, since GL applies no pixel transfer to
  // a texture that is read back.
  const bool plain = use == PixelUse::Plain || use == PixelUse::TextureReadback;
  return SelectTransferOps(plain ? PixelTransferValues{} : state.transfer, source, destination);
}

bool NeedsClamp(const PixelPathState& state, PixelUse use, PixelFormat source, PixelFormat destination) {
  // Depth lies in [0, 1] even where it is kept as a float.
  if (!IsFloatType(destination.type) || HasDepth(destination.layout)) return true;
  if (Describe(destination.type).packed()) return false;
  // A read from a fixed-point buffer gives what that buffer could hold, whatever the transfer state made of it.
  const bool readClamps = state.readClamp == context::ColorClamp::On ||
                          (state.readClamp == context::ColorClamp::FixedOnly && !IsFloatType(source.type));
  // With FixedOnly, an 8-bit buffer read as floats under a scale of 2 still gives at most 1, while
  // a float buffer keeps its larger values.
  return (use == PixelUse::ReadPixels && readClamps) ||
         (use == PixelUse::DrawPixels && state.fragmentClamp == context::ColorClamp::On);
}

bool IsExactCopy(const PixelPathState& state, PixelUse use, const SourceImage& source, PixelFormat destination) {
  return HaveSameBytes(source.format, destination) && KeepsValues(state, use, source, destination);
}

// The initializer of clamp_ reads ops_, and those of unpack_ and pack_ read the formats, so the
// class must declare the members in that order. A clamp is left out when no transfer operation can
// move the values and the source stays in range.
PixelConverter::PixelConverter(const PixelPathState& state, PixelUse use, const SourceImage& source,
                               const DestinationImage& destination)
    : state_(state),
      source_(source.format),
      destination_(destination.format),
      sourceStore_(source.store),
      destinationStore_(destination.store),
      unpack_(FindUnpackSpan(source_, source.store.orderFor(source_.type))),
      pack_(FindPackSpan(destination_, destination.store.orderFor(destination_.type),
                         use == PixelUse::ReadPixels ? LuminanceRule::Sum : LuminanceRule::Red)),
      redAlone_(ReadsAsRedAlone(use, source_.layout)),
      ops_(TransferOpsFor(state, use, source_.layout, destination_.layout)),
      clamp_(NeedsClamp(state, use, source_, destination_) && (ops_.any() || !StaysInRange(source_, destination_))),
      possible_(unpack_ && pack_ && IsAddressable(source_) && IsAddressable(destination_)) {
  // Both sides must have native elements, so swapped bytes and bitmaps go through the spans. That
  // is why the two short ways in convertRow can ignore the first bits.
  if (KeepsValues(state, use, source, destination_) && IsWholeNativeElements(destination_, destination.store)) {
    sameBytes_ = HaveSameBytes(source_, destination_);
    direct_ = FindDirectRowCopy(source_, destination_);
  }
}

bool PixelConverter::convert(ImageExtent extent, const void* source, void* destination) const {
  // Comes before the test of possible_, so an empty image succeeds even between formats that
  // cannot be converted.
  if (extent.empty()) return true;
  const ImageLayout from = ComputeImageLayout(sourceStore_, source_, extent);
  const ImageLayout to = ComputeImageLayout(destinationStore_, destination_, extent);
  if (!possible_ || !from.end.valid() || !to.end.valid()) return false;

  size_t width = extent.width;
  size_t rows = extent.height;
  const size_t rowBytes = width * source_.bytesPerPixel();
  // Rows without gaps on either side are copied as one. At 640 x 480 with 4 bytes to a pixel and
  // both strides 2560, width becomes 307200 and rows becomes 1. Images are still copied one by
  // one.
  if (sameBytes_ && from.rowStride == rowBytes && to.rowStride == rowBytes) width *= std::exchange(rows, 1);

  for (int32_t image = 0; image < extent.depth; ++image) {
    for (size_t row = 0; row < rows; ++row) {
      convertRow(static_cast<const uint8_t*>(source) + from.rowOffset(row, image), from.firstBit,
                 static_cast<uint8_t*>(destination) + to.rowOffset(row, image), to.firstBit, width);
    }
  }
  return true;
}

void PixelConverter::convertRow(const uint8_t* from, unsigned fromBit, uint8_t* to, unsigned toBit,
                                size_t width) const {
  if (sameBytes_) {
    std::memcpy(to, from, width * source_.bytesPerPixel());
  } else if (direct_) {
    direct_(from, to, width);
  } else {
    convertBySpans(from, fromBit, to, toBit, width);
  }
}

void PixelConverter::convertBySpans(const uint8_t* from, unsigned fromBit, uint8_t* to, unsigned toBit,
                                    size_t width) const {
  CanonicalPixel buffer[kSpanPixels];
  // Index and depth spans fill only their own words.
  if (!IsColorLayout(source_.layout)) std::fill_n(buffer, std::min(kSpanPixels, width), CanonicalPixel{});
  // A row of 600 pixels goes in pieces of 256, 256 and 88.
  for (size_t x = 0; x < width; x += kSpanPixels) {
    const CanonicalSpan pixels(buffer, std::min(kSpanPixels, width - x));
    // x is a multiple of 256, so the product divides by 8 without a remainder and the first bit
    // holds for each piece.
    unpack_(from + x * source_.bitsPerPixel() / 8, fromBit, pixels);
    if (redAlone_) KeepRedAlone(source_.layout, pixels);
    ApplyTransferOps(ops_, state_.transfer, state_.maps, pixels);
    // Comes after the transfer operations, which can push values out of range, and before packing,
    // which takes them as they are.
    if (clamp_) ClampSpan(destination_.layout, pixels);
    pack_(pixels, to + x * destination_.bitsPerPixel() / 8, toBit);
  }
}

bool ConvertImage(const PixelPathState& state, PixelUse use, ImageExtent extent, const SourceImage& source,
                  const DestinationImage& destination) {
  return extent.empty() ||
         PixelConverter(state, use, source, destination).convert(extent, source.pixels, destination.pixels);
}

bool ConvertPixelRows(const PixelPathState& state, PixelUse use, ImageExtent extent, SurfaceFormat surfaceFormat,
                      const void* surfacePixels, int32_t surfacePitch, const DestinationImage& destination) {
  std::optional<PixelFormat> format = PixelFormatOfSurface(surfaceFormat);
  if (!format) return false;
  // A surface of one component can hold indices. Giving the source the index layout that is asked
  // for keeps its values from being treated as colours.
  if (*format == PixelFormat{PixelLayout::Intensity} && IsIndexLayout(destination.format.layout)) {
    format->layout = destination.format.layout;
  }
  return ConvertImage(state, use, extent, {surfacePixels, *format, PitchedStore(surfacePitch)}, destination);
}

}  // namespace vek::gl
