#pragma once

#include <optional>

#include "gl/pixel/pixel_path_state.h"
#include "gl/pixel/span/direct_rows.h"
#include "hw/chip/surface_format.h"

namespace vek::gl {

/// Pixels in memory: the application's under its pixel store, or the driver's own.
template <class Pointer>
struct PixelImage {
  Pointer pixels = nullptr;
  PixelFormat format;
  PixelStoreRecord store = kTightStore;
};
using SourceImage = PixelImage<const void*>;
using DestinationImage = PixelImage<void*>;

/// The store of an image whose rows are `pitch` pixels apart.
constexpr PixelStoreRecord PitchedStore(int32_t pitch) { return {.rowLength = pitch, .alignment = 1}; }

/// What the pixels are converted for. It decides whether the transfer state applies, how luminance is formed and
/// whether floats are clamped.
enum class PixelUse : uint8_t {
  ReadPixels,
  DrawPixels,
  TextureUpload,
  /// The driver's own copies: the transfer state does not apply.
  Plain,
  /// glGetTexImage: as `Plain`, but a luminance or an intensity is red alone, as a texture's components are returned.
  TextureReadback,
};

/// The transfer steps that converting for `use` takes.
TransferOps TransferOpsFor(const PixelPathState& state, PixelUse use, PixelLayout source, PixelLayout destination);

/// Whether pixels unpacked from `source` are clamped before they are packed as `destination`.
bool NeedsClamp(const PixelPathState& state, PixelUse use, PixelFormat source, PixelFormat destination);

/// Whether each pixel of `source` already has the bytes that converting it to `destination` would give.
bool IsExactCopy(const PixelPathState& state, PixelUse use, const SourceImage& source, PixelFormat destination);

/// Unpacks, transfers, clamps and packs an image, or moves its bytes directly where that gives the same result.
/// Writes nothing but the pixels themselves, and allocates nothing. Fails, before writing, for block layouts and for
/// images whose addresses overflow.
bool ConvertImage(const PixelPathState& state, PixelUse use, ImageExtent extent, const SourceImage& source,
                  const DestinationImage& destination);

/// How the processor sees the pixels of a surface; nothing for formats that no span reads.
std::optional<PixelFormat> PixelFormatOfSurface(SurfaceFormat format);

/// The colour formats whose writes a chip with sRGB targets encodes: eight unsigned bits a channel.
bool TakesSrgbWrites(SurfaceFormat format);

/// One conversion between two formats under their stores, with everything that is the same for all its rows looked up
/// once, for the many images that go through it. It keeps a reference to `state`.
class PixelConverter {
 public:
  /// The pixel pointers of `source` and `destination` are not used.
  PixelConverter(const PixelPathState& state, PixelUse use, const SourceImage& source,
                 const DestinationImage& destination);

  /// As `ConvertImage`, from `source` to `destination`.
  bool convert(ImageExtent extent, const void* source, void* destination) const;

 private:
  void convertRow(const uint8_t* from, unsigned fromBit, uint8_t* to, unsigned toBit, size_t width) const;
  void convertBySpans(const uint8_t* from, unsigned fromBit, uint8_t* to, unsigned toBit, size_t width) const;

  const PixelPathState& state_;
  PixelFormat source_;
  PixelFormat destination_;
  PixelStoreRecord sourceStore_;
  PixelStoreRecord destinationStore_;
  UnpackSpan unpack_;
  PackSpan pack_;
  bool redAlone_;
  TransferOps ops_;
  bool clamp_;
  bool possible_;
  bool sameBytes_ = false;
  DirectRowCopy direct_ = nullptr;
};

/// `ConvertImage` from a mapped surface. Its 8-bit intensity format also stores colour and stencil indices.
bool ConvertPixelRows(const PixelPathState& state, PixelUse use, ImageExtent extent, SurfaceFormat surfaceFormat,
                      const void* surfacePixels, int32_t surfacePitch, const DestinationImage& destination);

}  // namespace vek::gl
