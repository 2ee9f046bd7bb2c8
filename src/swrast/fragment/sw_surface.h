#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/containers.h"
#include "context/state/framebuffer_group.h"
#include "gl/framebuffer/target_surfaces.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/pixel/span/pixel_format.h"
#include "swrast/raster/interpolation.h"

namespace vek::swrast {

/// A row of a buffer as the software renderer holds it, in RGBA floats or depths and stencils. It keeps its memory
/// from one operation to the next; only `operation` says whether the pixels belong to the operation that runs.
struct SurfaceRow {
  /// Uninitialised until read: a pixel is read before it is loaded or stored.
  UninitialisedVector<Vec4> pixels;
  /// All false between operations.
  std::vector<bool> changed;
  /// By piece of columns, whether its pixels were read.
  std::vector<bool> piecesRead;
  /// The columns from the first pixel that changed since the row was last written back to the last.
  int32_t firstChanged = INT32_MAX, endChanged = 0;
  /// The operation that read the row last.
  uint64_t operation = 0;

  bool dirty() const { return firstChanged < endChanged; }
};

/// What a buffer keeps from one operation to the next: its format, its conversions and its rows' memory. All of it
/// follows from the buffer's format and size, so it is used again only for the same buffer at the same size and
/// format; the pixels themselves each operation reads again.
struct SurfaceSetup {
  SurfaceSetup(const context::ContextLinks& context, const gl::TargetSurfaces& target, context::ColorBuffer buffer,
               const PixelBounds& bounds);

  const device::HwResource* resource;
  SurfaceFormat surfaceFormat;
  context::ColorBuffer buffer;
  PixelBounds bounds;
  gl::PixelFormat format;
  bool floats;
  size_t elementBytes;
  /// A colour buffer's conversions between its pixels and RGBA floats.
  std::optional<gl::PixelConverter> toFloats, fromFloats;
  std::vector<SurfaceRow> rows;
  /// The staging copy that the last operation left with the resource, and the command stamps of the surface's
  /// companions when it went back. The draw that expands the depth names the companions after the surface, so their
  /// stamps are later than the copy's; only their moving since tells that a command named them.
  struct KeptCopy {
    uint64_t stamp = 0;
    std::array<uint64_t, 2> companions = {};
  };
  std::optional<KeptCopy> keptCopy;
  /// Counts the operations that took the setup.
  uint64_t operation = 0;

  bool fits(const device::HwResource& other, SurfaceFormat otherFormat, context::ColorBuffer otherBuffer,
            const PixelBounds& otherBounds) const;
  /// The bytes that the rows hold once every row has been read.
  size_t bytesHeld() const;
};

/// The setups of the buffers that a context's operations drew into lately. An operation takes a buffer's setup for its
/// length and gives it back at its end; a buffer of another size or format, or another buffer, makes one anew.
class KeptSurfaceSetups {
 public:
  KeptSurfaceSetups();
  ~KeptSurfaceSetups();

  std::unique_ptr<SurfaceSetup> take(const context::ContextLinks& context, const gl::TargetSurfaces& target,
                                     context::ColorBuffer buffer, const PixelBounds& bounds);
  /// Keeps the latest within a budget of memory; a setup larger than all of it goes.
  void giveBack(std::unique_ptr<SurfaceSetup> setup);

 private:
  /// Latest last.
  std::vector<std::unique_ptr<SurfaceSetup>> kept_;
};

/// A buffer of the draw framebuffer, for the length of one operation. It is opened (locked, or found unlockable) when
/// `open` is called or a pixel is first touched, so that a buffer which the operation never reaches costs nothing.
/// Through a lock, a row is read a piece of columns at a time as its pixels are first touched; through the GPU, in
/// bands of whole rows. The pixels that were stored go back at the end: through the lock where there is one, and
/// otherwise through the GPU, colours in bands of rows and depths a run of equal values at a time.
///
/// A colour pixel is RGBA. A depth pixel holds the depth in steps of the buffer and then the stencil value.
class SwSurface {
 public:
  /// `buffer` is `None` for the depth buffer.
  SwSurface(const context::ContextLinks& context, const gl::TargetSurfaces& target, context::ColorBuffer buffer);
  ~SwSurface();

  /// The pixels that exist. A window can reach past the edge of the display's buffers.
  PixelBounds bounds() const { return bounds_; }
  /// For a depth buffer, the steps that stand for 1.
  float depthMax() const { return format_.type == gl::PixelType::UnsignedShort ? 0xFFFF : 0xFFFFFF; }
  bool holdsFloats() const { return setup_->floats; }
  /// The steps of red, green, blue and alpha that a fixed-point colour is rounded to before it is stored.
  std::array<float, 4> colorSteps() const { return gl::ColorWriteSteps(format_); }
  /// Whether GL_FRAMEBUFFER_SRGB_EXT applies to writes into the buffer: its channels are eight-bit and unsigned, as
  /// the GPU's sRGB writes take them.
  bool takesSrgbWrites() const;

  /// Locks the buffer where it can be locked. Only the calling thread opens a buffer, so one that several threads
  /// share is opened before they start.
  void open();

  /// For a depth buffer that the operation tests and writes the depth of only: where the stencil lies apart from the
  /// depth, it is neither read nor written, and a pixel's stencil reads 0. Before the lock is taken.
  void leaveStencil() { leavesStencil_ = true; }
  /// Makes the stencil read and written again, for an operation that turns out to write it: what was stored goes back
  /// first, and the rows are read anew.
  void takeStencil();

  /// The rows of a locked surface are read in bands of this many, from a multiple of it: threads that share a draw's
  /// rows each keep to whole bands.
  static constexpr int32_t kRowsReadTogether = 8;

  /// Makes the rows from `bottom` up to `top` ready for several threads, each keeping to bands of rows of its own, to
  /// load and store. A locked surface reads a row on the thread that first touches it; any other is read here, as only
  /// the calling thread may reach the GPU.
  void prepareRows(int32_t bottom, int32_t top) {
    open();
    if (lock_) return;
    for (int32_t y = std::max(bottom, bounds_.bottom); y < std::min(top, bounds_.top); ++y) row(y);
  }

  const Vec4& load(int32_t x, int32_t y) { return pixel(row(y), x, y); }
  void store(int32_t x, int32_t y, const Vec4& value) {
    SurfaceRow& stored = row(y);
    pixel(stored, x, y) = value;
    markChanged(stored, x - bounds_.left);
  }
  /// As `store`, for a value that owes nothing to the pixel's own: its piece is not read for it.
  void overwrite(int32_t x, int32_t y, const Vec4& value) {
    SurfaceRow& stored = row(y);
    stored.pixels[static_cast<size_t>(x - bounds_.left)] = value;
    markChanged(stored, x - bounds_.left);
  }
  /// Writes back now, rather than at the end, what was stored in the rows from `bottom` up to `top`, which the
  /// operation touches no more. Several threads may, each for rows of its own. Through the GPU the rows wait for the
  /// end.
  void finishRows(int32_t bottom, int32_t top);

 private:
  /// A locked surface is read in pieces of this many columns of a band of rows, each when one of its pixels is first
  /// touched.
  static constexpr int32_t kPieceColumns = 32;

  bool isDepth() const { return buffer_ == context::ColorBuffer::None; }
  static void markChanged(SurfaceRow& stored, int32_t column) {
    stored.changed[static_cast<size_t>(column)] = true;
    stored.firstChanged = std::min(stored.firstChanged, column);
    stored.endChanged = std::max(stored.endChanged, column + 1);
  }
  Vec4& pixel(SurfaceRow& stored, int32_t x, int32_t y) {
    const auto column = static_cast<size_t>(x - bounds_.left);
    if (!stored.piecesRead[column / kPieceColumns]) readPiece(y, column / kPieceColumns);
    return stored.pixels[column];
  }
  /// Reads one piece of columns of the band of rows that holds `y`, into the rows that have not read it yet, but for
  /// the pixels that were overwritten before it was read.
  void readPiece(int32_t y, size_t piece);
  /// Makes the row the operation's own, with room for its pixels, none of them read yet.
  void makeRoom(SurfaceRow& stored) const;
  /// What was stored and is not written back yet; the rows are left unchanged after.
  void writeBack();
  /// The rows from `bottom` up to `top`, counted from the first held, that hold every change.
  void sendChangedRows(int32_t bottom, int32_t top);
  SurfaceRow& row(int32_t y);
  /// Leaves the rows from `bottom` up to `top`, counted from the first held, unchanged for the operation that takes
  /// the setup next.
  void markWrittenBack(size_t bottom, size_t top);
  void writeRows(int32_t bottom, int32_t top);
  hw::HwRect runInSurface(int32_t x, int32_t y, size_t count) const;
  /// Reads `rect`, in window coordinates, into `pixels` a row after another from its bottom row.
  void readLocked(const hw::HwRect& rect, std::span<Vec4> pixels);
  /// Reads the band of rows that holds `y`, all of which are still unread.
  void readBandThroughGpu(int32_t y);
  void readThroughGpu(const hw::HwRect& rect, std::span<Vec4> pixels);
  /// Sends the changed colours of the rows from `bottom` up to `top`, a band at a time: the rectangle around a band's
  /// changes goes up as one image, with a mark on each pixel that changed where not all did. False when memory ran out.
  bool writeColorsThroughGpu(int32_t bottom, int32_t top);
  bool writeColorBlock(const hw::HwRect& rect);
  /// Adds the bytes that the mapping takes to `written`.
  /// `packed` is room that the runs of one call of `writeRows` share.
  void writeLocked(int32_t x, int32_t y, std::span<const Vec4> pixels, std::vector<std::byte>& packed,
                   std::vector<hw::WrittenBytes>& written);
  /// The same for the columns from `first` of `width` pixels of the depth rows from `bottom` to `top`, as one
  /// rectangle.
  void writeDepthBlock(int32_t first, int32_t width, int32_t bottom, int32_t top, std::vector<std::byte>& packed,
                       std::vector<hw::WrittenBytes>& written);
  void writeThroughGpu(int32_t x, int32_t y, std::span<const Vec4> pixels);

  const context::ContextLinks& context_;
  gl::TargetSurfaces target_;
  context::ColorBuffer buffer_;
  /// Taken from the context's kept setups, and given back at the end.
  std::unique_ptr<SurfaceSetup> setup_;
  gl::PixelFormat format_;
  PixelBounds bounds_;
  /// Held for as long as `lock_` keeps a window's buffer mapped, and so given back after it.
  std::unique_lock<std::recursive_mutex> windowMapping_;
  std::optional<device::ResourceMapping> lock_;
  std::vector<SurfaceRow>& rows_;
  bool opened_ = false;
  bool leavesStencil_ = false;
};

}  // namespace vek::swrast
