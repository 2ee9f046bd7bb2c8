/*
 * Copies the pixels of a command into a display list node at compile time and hands them back to
 * the ordinary command at replay. A SourceImageScope finds the rows in the source and packs them
 * into the node, with a PixelStoreRecord that tells how to read the copy. At replay a
 * ReplayUnpackScope swaps that record into the context's unpack state and unbinds the unpack
 * buffer until the command is done.
 */
#include "gl/dlist/images.h"

#include "gl/api/entry_frame.h"
#include "gl/buffer/buffer_commands.h"
#include "gl/flush.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/commands/pixel_rectangles.h"
#include "gl/state/state_record.h"

namespace vek::gl {

using context::Slot;

namespace {

constexpr PixelFormat kBitmapFormat = {PixelLayout::ColorIndex, PixelType::Bitmap};

/// The bits stay in the node for when the software path draws.
struct BitmapNode {
  void execute(DriverContext& context, const std::byte* data) const {
    if (cached) {
      if (!FrameOf<Slot::Bitmap>::enter(context)) return;
      // A false result falls through to the ordinary command below, which draws from the bits in
      // the node.
      if (DrawListBitmap(*context.state, *cached, xOrigin, yOrigin, xMove, yMove)) return;
    }
    const ReplayUnpackScope unpack(context, store);
    // A node without bits passes null, not a pointer to data that holds no image.
    Execute<Slot::Bitmap>(context, width, height, xOrigin, yOrigin, xMove, yMove,
                          hasBits ? reinterpret_cast<const GLubyte*>(data) : nullptr);
  }

  GLsizei width, height;
  GLfloat xOrigin, yOrigin, xMove, yMove;
  PixelStoreRecord store;
  bool hasBits;
  std::optional<CachedBitmap> cached;
};

// Without a format or with an empty extent the layout is the default one, and nothing is computed.
ImageLayout LayoutOf(const PixelStoreRecord& store, std::optional<PixelFormat> format, ImageExtent extent) {
  return format && !extent.empty() ? ComputeImageLayout(store, *format, extent) : ImageLayout{};
}

}  // namespace

SourceImageScope::SourceImageScope(DriverContext& context, std::optional<PixelFormat> format, ImageExtent extent,
                                   bool isVolume, const void* pixels)
    : extent_(extent),
      source_(LayoutOf(isVolume ? PixelPath(*context.state).unpack : PixelPath(*context.state).unpack.withoutImages(),
                       format, extent)),
      memory_(context, BufferTarget::PixelUnpack, pixels, source_.end,
              format ? format->type : PixelType::UnsignedByte) {
  // Bytes and bits keep their order, and a bitmap's rows their offset into the first byte.
  const PixelStoreRecord& unpack = PixelPath(*context.state).unpack;
  store_.swapBytes = unpack.swapBytes;
  store_.lsbFirst = unpack.lsbFirst;
  store_.skipPixels = static_cast<int32_t>(source_.firstBit);
  // The row must also cover the bits skipped at its start: width 14 with firstBit 3 gives a row
  // length of 17, as 14 would cut off the last three. The sum is made in 64 bits and clamped, so
  // that it cannot overflow.
  if (source_.firstBit != 0)
    store_.rowLength = static_cast<int32_t>(std::min<int64_t>(int64_t{extent.width} + source_.firstBit, INT32_MAX));
  // If the end of the source is not valid, packed_ stays the default layout.
  if (source_.end.valid()) packed_ = LayoutOf(store_, format, extent);
}

// The bytes count as one run whose stride and end are both the size, so source and copy share a
// layout. A negative size becomes 0.
SourceImageScope::SourceImageScope(DriverContext& context, int64_t size, const void* data)
    : extent_{1},
      source_{.rowStride = static_cast<size_t>(std::max<int64_t>(size, 0)), .end = std::max<int64_t>(size, 0)},
      packed_(source_),
      memory_(context, BufferTarget::PixelUnpack, data, source_.end) {}

// The caller provides size() bytes. Each row is copied by itself, because source rows may lie
// further apart than packed ones; only the packed stride is read.
void SourceImageScope::copyTo(std::byte* copy) const {
  if (size() == 0) return;
  for (int image = 0; image < extent_.depth; ++image)
    for (int row = 0; row < extent_.height; ++row)
      std::memcpy(copy + packed_.rowOffset(row, image), memory_.data() + source_.rowOffset(row, image),
                  packed_.rowStride);
}

void RecordBitmap(DriverContext& context, GLsizei width, GLsizei height, GLfloat xOrigin, GLfloat yOrigin,
                  GLfloat xMove, GLfloat yMove, const GLubyte* bitmap) {
  const SourceImageScope image(context, kBitmapFormat, {width, height}, false, bitmap);
  // A failed read is reported before append, so it leaves no node in the list.
  if (image.status() != context::GlResult::Ok) return RecordGLError(context, image.status());
  const BitmapNode payload = {width, height, xOrigin, yOrigin, xMove, yMove, image.store(), image.size() != 0, {}};
  const auto node = context.lists->compiling->append(Slot::Bitmap, payload, image.size());
  // The bits must be in the node first, since MakeListBitmap reads them from there.
  image.copyTo(node.data);
  if (payload.hasBits)
    node.payload.cached = MakeListBitmap(*context.backEnd, {width, height}, node.data, image.store());
}

ReplayUnpackScope::ReplayUnpackScope(DriverContext& context, const PixelStoreRecord& store)
    : context_(context),
      store_(std::exchange(PixelPath(*context.state).unpack, store)),
      buffer_(context.state->buffers.name(BufferTarget::PixelUnpack)) {
  // While an unpack buffer is bound, GL takes a pixel pointer as an offset into it, so the node's
  // address would be misread.
  if (buffer_ != 0) BindBufferCore(*context.state, GL_PIXEL_UNPACK_BUFFER, 0);
}

ReplayUnpackScope::~ReplayUnpackScope() {
  PixelPath(*context_.state).unpack = store_;
  if (buffer_ != 0) BindBufferCore(*context_.state, GL_PIXEL_UNPACK_BUFFER, buffer_);
}

// The first member binds the texture, and the others rely on that binding. The result is true at
// the first call only, whether or not the bind reported an error.
bool TextureListMember::prepare(DriverContext& context, GLenum target) const {
  if (first) {
    FlushPendingWork(context);
    RecordGLError(context, BindTextureCore(context, target, texture));
  }
  return !std::exchange(uploaded, true);
}

}  // namespace vek::gl
