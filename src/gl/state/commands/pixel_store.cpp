/*
 * Stores and returns the settings that shape pixel transfers: client memory layout, scales and
 * biases, zoom, pixel maps and the polygon stipple. Parameter names are looked up to give a
 * pointer to the field they set, and a null pointer means the name is not in that group. Pixel
 * maps and the stipple reach client memory through `PixelBufferAccess`, which is tested before its
 * data is touched. The stipple commands also depend on the layout settings stored here, those for
 * unpacking when it is set and those for packing when it is read back.
 */
#include "gl/state/commands/pixel_store.h"

#include <bit>

#include "gl/buffer/pixel_buffer_access.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/conversions.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"

namespace vek::gl {
namespace {

// One setting under its two GL names. The member pointer selects the same field in the pack or the
// unpack record, so a single entry serves both directions.
template <class T>
struct StoreParameter {
  GLenum packName, unpackName;
  T PixelStoreRecord::*field;
};

constexpr StoreParameter<bool> kStoreFlags[] = {
    {GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES, &PixelStoreRecord::swapBytes},
    {GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST, &PixelStoreRecord::lsbFirst},
};

constexpr StoreParameter<int32_t> kStoreValues[] = {
    {GL_PACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH, &PixelStoreRecord::rowLength},
    {GL_PACK_IMAGE_HEIGHT, GL_UNPACK_IMAGE_HEIGHT, &PixelStoreRecord::imageHeight},
    {GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_PIXELS, &PixelStoreRecord::skipPixels},
    {GL_PACK_SKIP_ROWS, GL_UNPACK_SKIP_ROWS, &PixelStoreRecord::skipRows},
    {GL_PACK_SKIP_IMAGES, GL_UNPACK_SKIP_IMAGES, &PixelStoreRecord::skipImages},
    {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT, &PixelStoreRecord::alignment},
};

// The result points into the live state, so writing through it is all it takes to change the
// setting. GL_UNPACK_ROW_LENGTH, for example, matches the second name of its entry and yields the
// address of `unpack.rowLength`. Null means that the name is not in this table, though it may be
// in the other.
template <class T, size_t N>
T* FindStoreField(GLStateRecord& state, const StoreParameter<T> (&parameters)[N], GLenum pname) {
  for (const auto& [packName, unpackName, field] : parameters) {
    if (pname == packName) return &(PixelPath(state).pack.*field);
    if (pname == unpackName) return &(PixelPath(state).unpack.*field);
  }
  return nullptr;
}

float* FindScaleOrBias(PixelTransferValues& transfer, GLenum pname) {
  constexpr GLenum kScales[] = {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE};
  constexpr GLenum kBiases[] = {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS};
  constexpr GLenum kPostMatrixScales[] = {GL_POST_COLOR_MATRIX_RED_SCALE, GL_POST_COLOR_MATRIX_GREEN_SCALE,
                                          GL_POST_COLOR_MATRIX_BLUE_SCALE, GL_POST_COLOR_MATRIX_ALPHA_SCALE};
  constexpr GLenum kPostMatrixBiases[] = {GL_POST_COLOR_MATRIX_RED_BIAS, GL_POST_COLOR_MATRIX_GREEN_BIAS,
                                          GL_POST_COLOR_MATRIX_BLUE_BIAS, GL_POST_COLOR_MATRIX_ALPHA_BIAS};
  // The four arrays share one channel order, red to alpha, which must match the order in
  // `transfer`. GL_BLUE_BIAS is found at c = 2 and gives `colorBias[2]`.
  for (int c = 0; c < 4; ++c) {
    if (pname == kScales[c]) return &transfer.colorScale[c];
    if (pname == kBiases[c]) return &transfer.colorBias[c];
    if (pname == kPostMatrixScales[c]) return &transfer.postColorMatrixScale[c];
    if (pname == kPostMatrixBiases[c]) return &transfer.postColorMatrixBias[c];
  }
  if (pname == GL_DEPTH_SCALE) return &transfer.depthScale;
  return pname == GL_DEPTH_BIAS ? &transfer.depthBias : nullptr;
}

/// Accepted, and without effect: there is no convolution.
bool IsPostConvolutionParameter(GLenum pname) {
  // A range test is enough because GL numbers these eight names consecutively, the four scales and
  // then the four biases.
  return pname >= GL_POST_CONVOLUTION_RED_SCALE && pname <= GL_POST_CONVOLUTION_ALPHA_BIAS;
}

std::optional<PixelMap> FindPixelMap(GLenum map) {
  // The subtraction is unsigned: a name below GL_PIXEL_MAP_I_TO_I wraps to a huge value and fails
  // the same comparison as one that is too high. The cast below needs `PixelMap` to keep GL's
  // order.
  if (map - GL_PIXEL_MAP_I_TO_I >= kPixelMapCount) return std::nullopt;
  return static_cast<PixelMap>(map - GL_PIXEL_MAP_I_TO_I);
}

constexpr int kStippleSize = 32;

/// Where the pixels of a polygon stipple lie in the application's memory.
class StippleLayout {
 public:
  explicit StippleLayout(const PixelStoreRecord& store)
      : lsbFirst_(store.lsbFirst),
        image_(ComputeImageLayout(store.withoutImages(), {PixelLayout::ColorIndex, PixelType::Bitmap},
                                  {kStippleSize, kStippleSize})) {}

  CheckedSize size() const { return image_.end; }

  /// Calls `visit(clientByte, clientBit, patternByte, patternBit)` for each pixel, with offsets and one-bit masks.
  template <class Visit>
  void forEachPixel(Visit visit) const {
    for (unsigned y = 0; y < kStippleSize; ++y) {
      for (unsigned x = 0; x < kStippleSize; ++x) {
        // Skipped pixels can make a row start inside a byte. With `firstBit` 3, pixel x = 6 is bit
        // 9, so byte 1 with mask 0x02 if the lowest bit comes first, or 0x40 otherwise. The
        // pattern side has no padding and puts the highest bit first: x = 9, y = 1 is pixel 41, in
        // byte 5 with mask 0x40.
        const unsigned bit = image_.firstBit + x;
        visit(image_.rowOffset(y) + bit / 8, lsbFirst_ ? 1u << bit % 8 : 0x80u >> bit % 8, (y * kStippleSize + x) / 8,
              0x80u >> x % 8);
      }
    }
  }

 private:
  bool lsbFirst_;
  ImageLayout image_;
};

// Clears as well as sets, since a byte of client memory may hold old bits. The other bits of the
// byte are kept, so padding and skipped pixels survive `GetPolygonStippleCore`.
void SetBit(uint8_t& byte, unsigned bit, bool on) { byte = static_cast<uint8_t>(on ? byte | bit : byte & ~bit); }

}  // namespace

void PixelStoreiCore(GLStateRecord& state, GLenum pname, GLint param) {
  // Flags come first because they take any number, with nonzero meaning true, and so cannot fail
  // the range check below.
  if (bool* flag = FindStoreField(state, kStoreFlags, pname)) {
    *flag = param != 0;
    return;
  }
  int32_t* value = FindStoreField(state, kStoreValues, pname);
  if (!value) return RecordGLError(state, GL_INVALID_ENUM);
  const bool isAlignment = context::IsOneOf(pname, GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT);
  // Zero is valid for everything but the alignment. A refused value leaves the old setting in
  // place.
  if (isAlignment ? !context::IsOneOf(param, 1, 2, 4, 8) : param < 0) return RecordGLError(state, GL_INVALID_VALUE);
  *value = param;
}

void PixelStorefCore(GLStateRecord& state, GLenum pname, GLfloat param) {
  // A flag is compared with zero before any rounding. Otherwise 0.25 could round to 0 and turn off
  // a flag that a nonzero value should turn on.
  PixelStoreiCore(state, pname, FindStoreField(state, kStoreFlags, pname) ? param != 0 : RoundToInt(param));
}

void PixelTransferfCore(GLStateRecord& state, GLenum pname, GLfloat param) {
  PixelTransferValues& transfer = PixelPath(state).transfer;
  switch (pname) {
    case GL_MAP_COLOR: transfer.mapColor = param != 0; return;
    case GL_MAP_STENCIL: transfer.mapStencil = param != 0; return;
    case GL_INDEX_SHIFT: transfer.indexShift = RoundToInt(param); return;
    case GL_INDEX_OFFSET: transfer.indexOffset = RoundToInt(param); return;
  }
  if (float* value = FindScaleOrBias(transfer, pname)) {
    *value = param;
  } else if (!IsPostConvolutionParameter(pname)) {
    RecordGLError(state, GL_INVALID_ENUM);
  }
}

void PixelZoomCore(GLStateRecord& state, float x, float y) {
  state.pixel.zoomX = x;
  state.pixel.zoomY = y;
}

template <class T>
void PixelMapCore(GLStateRecord& state, GLenum name, GLsizei size, const T* values) {
  const std::optional<PixelMap> map = FindPixelMap(name);
  if (!map) return RecordGLError(state, GL_INVALID_ENUM);
  // Maps up to `IToA` are looked up by an index and need a power of two entries: 4 is accepted and
  // 3 refused. Later ones, such as `RToR`, take either.
  const bool indexed = *map <= PixelMap::IToA;
  if (size < 1 || size > context::kMaxPixelMapTable || (indexed && !std::has_single_bit(static_cast<unsigned>(size))))
    return RecordGLError(state, GL_INVALID_VALUE);
  const PixelBufferAccess source(state, BufferTarget::PixelUnpack, values, size * sizeof(T), sizeof(T));
  if (source) PixelPath(state).maps.set<T>(*map, source.data(), size);
}

template <class T>
void GetPixelMapCore(GLStateRecord& state, GLenum name, T* values) {
  const std::optional<PixelMap> map = FindPixelMap(name);
  if (!map) return RecordGLError(state, GL_INVALID_ENUM);
  const PixelMaps& maps = PixelPath(state).maps;
  // The length comes from the stored map, not from the caller, whose memory or buffer must have
  // room for that many entries of `T`.
  const PixelBufferAccess destination(state, BufferTarget::PixelPack, values, maps.size(*map) * sizeof(T), sizeof(T));
  if (destination) maps.get<T>(*map, destination.data());
}

// The template bodies are visible only in this source file, so each type that callers use has to
// be instantiated here.
template void PixelMapCore(GLStateRecord&, GLenum, GLsizei, const GLfloat*);
template void PixelMapCore(GLStateRecord&, GLenum, GLsizei, const GLuint*);
template void PixelMapCore(GLStateRecord&, GLenum, GLsizei, const GLushort*);
template void GetPixelMapCore(GLStateRecord&, GLenum, GLfloat*);
template void GetPixelMapCore(GLStateRecord&, GLenum, GLuint*);
template void GetPixelMapCore(GLStateRecord&, GLenum, GLushort*);

void PolygonStippleCore(GLStateRecord& state, const GLubyte* mask) {
  const StippleLayout layout(PixelPath(state).unpack);
  const PixelBufferAccess source(state, BufferTarget::PixelUnpack, mask, layout.size());
  if (!source) return;
  context::PolygonStipple pattern{};
  layout.forEachPixel([&](size_t clientByte, unsigned clientBit, size_t byte, unsigned bit) {
    SetBit(pattern[byte], bit, source.data()[clientByte] & clientBit);
  });
  // The pattern is built in full before it is compared, so setting the same stipple again does not
  // mark the auxiliary texture as changed.
  if (StoreIfChanged(state.raster.polygonStipple, pattern)) state.auxTexture.markChanged();
}

void GetPolygonStippleCore(GLStateRecord& state, GLubyte* mask) {
  const StippleLayout layout(PixelPath(state).pack);
  const PixelBufferAccess destination(state, BufferTarget::PixelPack, mask, layout.size());
  if (!destination) return;
  layout.forEachPixel([&](size_t clientByte, unsigned clientBit, size_t byte, unsigned bit) {
    SetBit(destination.data()[clientByte], clientBit, state.raster.polygonStipple[byte] & bit);
  });
}

}  // namespace vek::gl
