#include "swrast/fragment/sw_surface.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/bits.h"
#include "base/half.h"
#include "device/device.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/staged_image.h"
#include "gl/meta/target_passes.h"
#include "gl/pixel/read_framebuffer.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/state/state_record.h"
#include "platform/thread.h"
#include "swrast/shared_work.h"
#include "swrast/sw_path.h"

namespace vek::swrast {

using context::ColorBuffer;
using context::ContextLinks;
using gl::PixelFormat;
using gl::PixelLayout;
using gl::PixelType;
using gl::PixelUse;
using gl::StagedImage;
using hw::HwRect;

namespace {

constexpr PixelFormat kFloatRgba = {PixelLayout::Rgba, PixelType::Float};
/// The rows that a thread takes at a time when they go back through a lock.
constexpr int32_t kRowsWrittenTogether = 16;
/// Below this many pixels from the first changed to the last, summed over the rows, they go back on the calling thread.
constexpr int64_t kThreadedWriteBack = 1 << 14;
/// Where the surface cannot be locked, its rows are read and its colours written in bands of this many, each band in
/// one transfer through the GPU.
constexpr int32_t kBandRows = 32;

/// The colour of unit 0, where unit 1 marks the pixel.
gl::MetaSource WriteMarkedCopy(uint32_t) {
  return std::string(R"(!!ARBfp1.0
TEMP texel, mark;
TEX mark, fragment.texcoord[1], texture[1], 2D;
SUB mark, mark.x, 0.5;
KIL mark;
TEX texel, fragment.texcoord[0], texture[0], 2D;
MOV result.color, texel;
END)");
}

/// A colour buffer of halves takes each colour rounded to the nearest half, ties to even, as the GPU's colour unit
/// rounds it; the pixel path's conversion to halves truncates, and keeps a float that is already a half.
std::vector<Vec4> NearestHalves(std::span<const Vec4> pixels) {
  std::vector<Vec4> halves(pixels.begin(), pixels.end());
  for (Vec4& pixel : halves) {
    for (float& component : pixel) component = HalfToFloat(FloatToHalf(component, HalfRounding::Nearest));
  }
  return halves;
}

/// Of the depth formats whose pixels are integers, and so keep every step exactly.
bool IsPlainDepth(PixelFormat format) {
  return format.type == PixelType::UnsignedShort || format.type == PixelType::UnsignedInt248;
}

/// The command stamps of the surface's companions, 0 for one that it lacks.
std::array<uint64_t, 2> CompanionStamps(const gl::TargetSurfaces& target) {
  const auto stampOf = [](const device::GpuSurfaceRef& companion) {
    return companion && companion->resource ? companion->resource->commandStamp() : uint64_t{0};
  };
  return {stampOf(target.companionA), stampOf(target.companionB)};
}

/// Whether the copy of the surface that an earlier operation kept still stands for it: no command has named the
/// surface since, nor a companion, whose clears and compression change what the bytes mean.
bool KeptCopyHolds(const ContextLinks& context, const gl::TargetSurfaces& target, const SurfaceSetup& setup) {
  const std::optional<uint64_t> kept = target.surface->resource->keptStagingStamp(*context.hw);
  if (!kept) return false;
  const std::array<uint64_t, 2> companions = CompanionStamps(target);
  if (setup.keptCopy && setup.keptCopy->stamp == *kept) return setup.keptCopy->companions == companions;
  return std::ranges::none_of(companions, [&](uint64_t stamp) { return stamp > *kept; });
}

/// Makes one buffer of the draw framebuffer the one that is read.
class ReadFromDrawBuffer {
 public:
  ReadFromDrawBuffer(const ContextLinks& context, context::ColorBuffer buffer)
      : framebuffers_(gl::Framebuffers(context)), names_(context.state->framebufferObjects) {
    framebuffers_.bind(gl::FramebufferTarget::Read, names_.drawFramebuffer);
    ownBuffer_ = framebuffers_.read().readBuffer();
    framebuffers_.setReadBuffer(buffer);
  }
  ~ReadFromDrawBuffer() {
    framebuffers_.setReadBuffer(ownBuffer_);
    framebuffers_.bind(gl::FramebufferTarget::Read, names_.readFramebuffer);
  }

 private:
  gl::BackEndFramebufferState& framebuffers_;
  gl::FramebufferObjectGroup names_;
  context::ColorBuffer ownBuffer_;
};

}  // namespace

namespace {

/// The pixels of the surface that lie in the window's part of it.
PixelBounds BoundsOf(const ContextLinks& context, const gl::TargetSurfaces& target) {
  device::HwResource& resource = *target.surface->resource;
  const HwRect image = device::GetHwResourceRect(*context.hw, resource);
  return {std::max(-image.x, 0), std::max(-image.y, 0),
          std::min(image.width, static_cast<int32_t>(resource.width()) - image.x),
          std::min(image.height, static_cast<int32_t>(resource.height()) - image.y)};
}

/// The most bytes of rows that a context keeps between its operations.
constexpr size_t kKeptRowBytes = size_t{48} << 20;
/// The most setups that it keeps: the targets of a frame's passes.
constexpr size_t kKeptSetups = 8;

/// Depths (and stencils) as the mapping holds them: a word of 16 bits, or the depth above an 8-bit stencil.
void PackDepths(std::span<const Vec4> pixels, size_t size, std::byte* to) {
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto depth = static_cast<uint32_t>(pixels[i][0]);
    const uint32_t word = size == 2 ? depth : depth << 8 | static_cast<uint32_t>(pixels[i][1]);
    std::memcpy(&to[size * i], &word, size);
  }
}

}  // namespace

SurfaceSetup::SurfaceSetup(const ContextLinks& context, const gl::TargetSurfaces& target, ColorBuffer buffer,
                           const PixelBounds& bounds)
    : resource(target.surface->resource.get()),
      surfaceFormat(target.format()),
      buffer(buffer),
      bounds(bounds),
      format(gl::PixelFormatOfSurface(surfaceFormat).value_or(PixelFormat{PixelLayout::Block8})),
      floats(gl::IsFloatType(format.type)),
      elementBytes(GetSurfaceFormatInfo(surfaceFormat).bytesPerElement()),
      rows(std::max(bounds.top - bounds.bottom, 0)) {
  if (buffer != ColorBuffer::None && !gl::IsBlockLayout(format.layout)) {
    const gl::PixelPathState& path = gl::PixelPath(*context.state);
    // Plain conversions take no transfer state: they depend on the two formats alone.
    toFloats.emplace(path, PixelUse::Plain, gl::SourceImage{.format = format},
                     gl::DestinationImage{.format = kFloatRgba});
    fromFloats.emplace(path, PixelUse::Plain, gl::SourceImage{.format = kFloatRgba},
                       gl::DestinationImage{.format = format});
  }
}

bool SurfaceSetup::fits(const device::HwResource& other, SurfaceFormat otherFormat, ColorBuffer otherBuffer,
                        const PixelBounds& otherBounds) const {
  return resource == &other && surfaceFormat == otherFormat && buffer == otherBuffer &&
         bounds.left == otherBounds.left && bounds.bottom == otherBounds.bottom && bounds.right == otherBounds.right &&
         bounds.top == otherBounds.top;
}

size_t SurfaceSetup::bytesHeld() const {
  const auto width = static_cast<size_t>(std::max(bounds.right - bounds.left, 0));
  return rows.size() * (width * sizeof(Vec4) + width / 8);
}

KeptSurfaceSetups::KeptSurfaceSetups() = default;
KeptSurfaceSetups::~KeptSurfaceSetups() = default;

std::unique_ptr<SurfaceSetup> KeptSurfaceSetups::take(const ContextLinks& context, const gl::TargetSurfaces& target,
                                                      ColorBuffer buffer, const PixelBounds& bounds) {
  const auto fits = [&](const std::unique_ptr<SurfaceSetup>& setup) {
    return setup->fits(*target.surface->resource, target.format(), buffer, bounds);
  };
  if (const auto found = std::ranges::find_if(kept_, fits); found != kept_.end()) {
    std::unique_ptr<SurfaceSetup> setup = std::move(*found);
    kept_.erase(found);
    return setup;
  }
  return std::make_unique<SurfaceSetup>(context, target, buffer, bounds);
}

void KeptSurfaceSetups::giveBack(std::unique_ptr<SurfaceSetup> setup) {
  kept_.push_back(std::move(setup));
  size_t bytes = 0;
  for (const std::unique_ptr<SurfaceSetup>& kept : kept_) bytes += kept->bytesHeld();
  while (!kept_.empty() && (kept_.size() > kKeptSetups || bytes > kKeptRowBytes)) {
    bytes -= kept_.front()->bytesHeld();
    kept_.erase(kept_.begin());
  }
}

SwSurface::SwSurface(const ContextLinks& context, const gl::TargetSurfaces& target, context::ColorBuffer buffer)
    : context_(context),
      target_(target),
      buffer_(buffer),
      setup_(context.swPath ? context.swPath->surfaceSetups->take(context, target, buffer, BoundsOf(context, target))
                            : std::make_unique<SurfaceSetup>(context, target, buffer, BoundsOf(context, target))),
      format_(setup_->format),
      bounds_(setup_->bounds),
      rows_(setup_->rows) {
  ++setup_->operation;
}

void SwSurface::open() {
  // The threads that share an operation's buffers only read this: the calling thread opened the buffers they reach.
  if (opened_) return;
  opened_ = true;
  device::HwResource& resource = *target_.surface->resource;
  const HwRect image = device::GetHwResourceRect(*context_.hw, resource);
  const bool samplesReached = isDepth() && context_.hw->caps().mapsDepthSamples;
  if ((target_.samples() > 1 && !samplesReached) || resource.copyCount() > 1 || gl::IsBlockLayout(format_.layout))
    return;
  // A context of another share group may have the buffer mapped on its thread. Waiting for it could close a circle
  // with the textures that eviction maps, so the operation goes through the GPU instead.
  const gl::BackEndFramebufferState& framebuffers = gl::Framebuffers(context_);
  if (framebuffers.drawsIntoWindow()) {
    windowMapping_ = std::unique_lock(resource.windowMappingLock(), std::try_to_lock);
    // While other contexts draw into the window too, a copy of the whole buffer would be behind what they drew, and
    // going back whole it would cover that: only the pixels changed here go back, through the GPU. The count is read
    // under the lock, as a context that is counted in later waits for the lock before it draws.
    if (!windowMapping_ || framebuffers.sharesWindowDrawing()) {
      windowMapping_ = {};
      return;
    }
  }
  // A copy that the operation before kept needs neither the depth expanded again nor the surface copied again.
  const bool keptCopyHolds = KeptCopyHolds(context_, target_, *setup_);
  if (!keptCopyHolds) resource.dropKeptStaging();
  if (isDepth() && !(IsPlainDepth(format_) &&
                     (keptCopyHolds || gl::ExpandDepth(context_, target_, {0, 0, image.width, image.height}))))
    return;
  // Mapping it may take staging memory, for which textures that lie in system memory give way.
  device::SharedHeapHandle& heap = context_.hw->device().sharedHeap();
  while (!lock_.emplace(*context_.hw, resource, device::MapMode::Staged)) {
    lock_.reset();
    if (!heap.evictFromSystemMemory(*context_.hw, resource.storageSize())) break;
  }
  if (!lock_)
    windowMapping_ = {};
  else if (leavesStencil_)
    resource.moveStencilWithDepth(false);
}

void SwSurface::takeStencil() {
  if (!std::exchange(leavesStencil_, false) || !lock_) return;
  writeRows(bounds_.bottom, bounds_.top);
  markWrittenBack(0, rows_.size());
  target_.surface->resource->moveStencilWithDepth(true);
  for (SurfaceRow& stored : rows_)
    if (stored.operation == setup_->operation) stored.piecesRead.assign(stored.piecesRead.size(), false);
}

bool SwSurface::takesSrgbWrites() const { return !isDepth() && gl::TakesSrgbWrites(target_.format()); }

SwSurface::~SwSurface() {
  writeBack();
  // Companions whose stamps move while the copy goes back are not trusted to stand as they were for it.
  const std::array<uint64_t, 2> companions = CompanionStamps(target_);
  const bool locked = lock_.has_value();
  // The copy goes back into a window from the stream, whole. A context that joins the window waits for the lock, and
  // what it draws must not reach the window before that copy does.
  lock_.reset();
  const std::optional<uint64_t> kept =
      locked ? target_.surface->resource->keptStagingStamp(*context_.hw) : std::nullopt;
  if (kept && companions == CompanionStamps(target_))
    setup_->keptCopy = SurfaceSetup::KeptCopy{*kept, companions};
  else if (locked)
    setup_->keptCopy.reset();
  if (context_.swPath) context_.swPath->surfaceSetups->giveBack(std::move(setup_));
  if (windowMapping_) context_.hw->flushIfWritten();
}

void SwSurface::markWrittenBack(size_t bottom, size_t top) {
  for (SurfaceRow& stored : std::span(rows_).subspan(bottom, top - bottom)) {
    if (!stored.dirty()) continue;
    std::fill(stored.changed.begin() + stored.firstChanged, stored.changed.begin() + stored.endChanged, false);
    stored.firstChanged = INT32_MAX, stored.endChanged = 0;
  }
}

void SwSurface::writeBack() {
  const auto dirty = [](const SurfaceRow& row) { return row.dirty(); };
  const auto bottom = static_cast<int32_t>(std::ranges::find_if(rows_, dirty) - rows_.begin());
  const auto top = static_cast<int32_t>(rows_.rend() - std::find_if(rows_.rbegin(), rows_.rend(), dirty));
  if (bottom >= top) return;
  sendChangedRows(bottom, top);
  markWrittenBack(static_cast<size_t>(bottom), static_cast<size_t>(top));
}

void SwSurface::sendChangedRows(int32_t bottom, int32_t top) {
  if (!lock_ && !isDepth()) {
    if (!writeColorsThroughGpu(bounds_.bottom + bottom, bounds_.bottom + top))
      gl::RecordGLError(*context_.state, GL_OUT_OF_MEMORY);
    return;
  }
  // Through a lock the rows go back on several threads, each writing blocks of rows of its own, where there are enough
  // changed pixels to be worth waking them.
  int64_t span = 0;
  for (int32_t y = bottom; y < top; ++y) span += std::max(rows_[y].endChanged - rows_[y].firstChanged, 0);
  const unsigned threads =
      lock_ && span >= kThreadedWriteBack
          ? std::min<unsigned>(platform::DrawingThreads(), DivideRoundingUp(top - bottom, kRowsWrittenTogether))
          : 1;
  if (threads <= 1) {
    writeRows(bounds_.bottom + bottom, bounds_.bottom + top);
    return;
  }

  std::atomic<int32_t> next = bottom;
  ShareAmongThreads(threads, [&](unsigned) {
    for (int32_t first; (first = next.fetch_add(kRowsWrittenTogether, std::memory_order_relaxed)) < top;)
      writeRows(bounds_.bottom + first, bounds_.bottom + std::min(first + kRowsWrittenTogether, top));
  });
}

void SwSurface::finishRows(int32_t bottom, int32_t top) {
  if (!lock_) return;
  bottom = std::max(bottom, bounds_.bottom), top = std::min(top, bounds_.top);
  writeRows(bottom, top);
  for (int32_t y = bottom; y < top; ++y) {
    SurfaceRow& stored = rows_[y - bounds_.bottom];
    if (!stored.dirty()) continue;
    std::fill(stored.changed.begin() + stored.firstChanged, stored.changed.begin() + stored.endChanged, false);
    stored.firstChanged = INT32_MAX, stored.endChanged = 0;
  }
}

void SwSurface::writeRows(int32_t bottom, int32_t top) {
  // What went into the mapping goes to the resource at the end, in one step for all the rows.
  std::vector<hw::WrittenBytes> written;
  std::vector<std::byte> packed;
  // Depth rows that follow each other and changed in the same columns alone go back as one rectangle, where the
  // layout works out the place of each tile once.
  const bool blocks = lock_ && isDepth();
  int32_t blockBottom = 0, blockTop = 0, blockFirst = 0, blockEnd = 0;
  const auto flush = [&] {
    if (blockBottom < blockTop)
      writeDepthBlock(blockFirst, blockEnd - blockFirst, blockBottom, blockTop, packed, written);
    blockBottom = blockTop = 0;
  };
  for (int32_t y = bottom; y < top; ++y) {
    const SurfaceRow& stored = rows_[y - bounds_.bottom];
    if (!stored.dirty()) continue;
    const auto begin = stored.changed.begin(), end = begin + stored.endChanged;
    if (blocks && std::find(begin + stored.firstChanged, end, false) == end) {
      if (y != blockTop || stored.firstChanged != blockFirst || stored.endChanged != blockEnd) {
        flush();
        blockBottom = y, blockFirst = stored.firstChanged, blockEnd = stored.endChanged;
      }
      blockTop = y + 1;
      continue;
    }
    flush();
    for (auto first = std::find(begin + stored.firstChanged, end, true); first != end;) {
      const auto last = std::find(first, end, false);
      const auto run = std::span(stored.pixels).subspan(first - begin, last - first);
      const auto x = static_cast<int32_t>(bounds_.left + (first - begin));
      lock_ ? writeLocked(x, y, run, packed, written) : writeThroughGpu(x, y, run);
      first = std::find(last, end, true);
    }
  }
  flush();
  target_.surface->resource->keepStagedWrites(written);
}

SurfaceRow& SwSurface::row(int32_t y) {
  SurfaceRow& stored = rows_[y - bounds_.bottom];
  if (stored.operation == setup_->operation) return stored;
  open();
  if (!lock_) {
    readBandThroughGpu(y);
    return stored;
  }
  makeRoom(stored);
  return stored;
}

void SwSurface::makeRoom(SurfaceRow& stored) const {
  if (stored.operation == setup_->operation) return;
  stored.operation = setup_->operation;
  const auto width = static_cast<size_t>(bounds_.right - bounds_.left);
  stored.pixels.resize(width);
  stored.changed.resize(width);
  stored.piecesRead.assign(DivideRoundingUp(width, size_t{kPieceColumns}), false);
}

void SwSurface::readPiece(int32_t y, size_t piece) {
  const int32_t band = AlignDown(y, kRowsReadTogether);
  const int32_t bottom = std::max(band, bounds_.bottom), top = std::min(band + kRowsReadTogether, bounds_.top);
  const auto first = static_cast<int32_t>(piece * kPieceColumns);
  const int32_t width = std::min(kPieceColumns, bounds_.right - bounds_.left - first);
  std::array<Vec4, size_t{kPieceColumns} * kRowsReadTogether> pixels;
  readLocked({bounds_.left + first, bottom, width, top - bottom},
             std::span(pixels).first(static_cast<size_t>(width) * (top - bottom)));
  for (int32_t row = bottom; row < top; ++row) {
    SurfaceRow& stored = rows_[row - bounds_.bottom];
    makeRoom(stored);
    if (stored.piecesRead[piece]) continue;
    stored.piecesRead[piece] = true;
    const Vec4* read = &pixels[static_cast<size_t>(width) * (row - bottom)];
    for (int32_t column = 0; column < width; ++column) {
      const auto at = static_cast<size_t>(first + column);
      if (!stored.changed[at]) stored.pixels[at] = read[column];
    }
  }
}

HwRect SwSurface::runInSurface(int32_t x, int32_t y, size_t count) const {
  const device::HwResource& resource = *target_.surface->resource;
  return {x, resource.isTopDown() ? resource.originRect(*context_.hw).height - 1 - y : y, static_cast<int32_t>(count),
          1};
}

void SwSurface::readLocked(const HwRect& rect, std::span<Vec4> pixels) {
  const size_t size = setup_->elementBytes;
  // A piece at a time, and no element is wider than a pixel of floats.
  std::array<std::byte, sizeof(Vec4) * kPieceColumns * kRowsReadTogether> packed;
  if (size * pixels.size() > packed.size()) return;
  // A surface that lies top down holds the rows in the other order.
  device::HwResource& resource = *target_.surface->resource;
  const bool topDown = resource.isTopDown();
  const int32_t bottomInSurface = topDown ? resource.originRect(*context_.hw).height - (rect.y + rect.height) : rect.y;
  resource.copyMapped(*context_.hw, hw::PixelDirection::Read, {rect.x, bottomInSurface, rect.width, rect.height},
                      packed.data());
  if (topDown) {
    // Whole rows change places through a row of room, which is quicker than swapping their bytes one by one.
    const size_t rowBytes = size * rect.width;
    std::array<std::byte, sizeof(Vec4) * kPieceColumns> room;
    for (int32_t row = 0; row < rect.height / 2; ++row) {
      std::byte* const low = &packed[rowBytes * row];
      std::byte* const high = &packed[rowBytes * (rect.height - 1 - row)];
      if (rowBytes > room.size()) {
        std::swap_ranges(low, low + rowBytes, high);
        continue;
      }
      std::memcpy(room.data(), low, rowBytes);
      std::memcpy(low, high, rowBytes);
      std::memcpy(high, room.data(), rowBytes);
    }
  }
  if (!isDepth()) {
    setup_->toFloats->convert({rect.width, rect.height}, packed.data(), pixels.data());
    return;
  }
  // The usual depth buffer, of a 24-bit depth above an 8-bit stencil, has its own loop, which the compiler widens.
  if (size == 4) {
    for (size_t i = 0; i < pixels.size(); ++i) {
      uint32_t word = 0;
      std::memcpy(&word, &packed[4 * i], 4);
      pixels[i] = Vec4{static_cast<float>(word >> 8), static_cast<float>(word & 0xFF)};
    }
    return;
  }
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t word = 0;
    std::memcpy(&word, &packed[size * i], size);
    pixels[i] = size == 2 ? Vec4{static_cast<float>(word)}
                          : Vec4{static_cast<float>(word >> 8), static_cast<float>(word & 0xFF)};
  }
}

void SwSurface::writeLocked(int32_t x, int32_t y, std::span<const Vec4> pixels, std::vector<std::byte>& packed,
                            std::vector<hw::WrittenBytes>& written) {
  const size_t size = setup_->elementBytes;
  packed.resize(std::max(packed.size(), size * pixels.size()));
  const HwRect run = runInSurface(x, y, pixels.size());
  std::vector<Vec4> halves;
  if (format_.type == PixelType::HalfFloat) {
    halves = NearestHalves(pixels);
    pixels = halves;
  }
  if (isDepth())
    PackDepths(pixels, size, packed.data());
  else
    setup_->fromFloats->convert({run.width}, pixels.data(), packed.data());
  target_.surface->resource->copyMappedInto(*context_.hw, run, packed.data(), written);
}

void SwSurface::writeDepthBlock(int32_t first, int32_t width, int32_t bottom, int32_t top,
                                std::vector<std::byte>& packed, std::vector<hw::WrittenBytes>& written) {
  const size_t size = setup_->elementBytes;
  const size_t rowBytes = size * static_cast<size_t>(width);
  packed.resize(std::max(packed.size(), rowBytes * static_cast<size_t>(top - bottom)));
  // A surface that lies top down holds the rows in the other order.
  device::HwResource& resource = *target_.surface->resource;
  const bool topDown = resource.isTopDown();
  for (int32_t y = bottom; y < top; ++y) {
    const size_t row = static_cast<size_t>(topDown ? top - 1 - y : y - bottom);
    PackDepths(
        std::span(rows_[y - bounds_.bottom].pixels).subspan(static_cast<size_t>(first), static_cast<size_t>(width)),
        size, &packed[rowBytes * row]);
  }
  const int32_t bottomInSurface = topDown ? resource.originRect(*context_.hw).height - top : bottom;
  resource.copyMappedInto(*context_.hw, {bounds_.left + first, bottomInSurface, width, top - bottom}, packed.data(),
                          written);
}

void SwSurface::readBandThroughGpu(int32_t y) {
  const int32_t bottom = bounds_.bottom + (y - bounds_.bottom) / kBandRows * kBandRows;
  const int32_t top = std::min(bottom + kBandRows, bounds_.top);
  const auto width = static_cast<size_t>(bounds_.right - bounds_.left);
  std::vector<Vec4> pixels(width * (top - bottom));
  readThroughGpu({bounds_.left, bottom, static_cast<int32_t>(width), top - bottom}, pixels);
  for (int32_t row = bottom; row < top; ++row) {
    SurfaceRow& stored = rows_[row - bounds_.bottom];
    makeRoom(stored);
    const auto first = pixels.begin() + static_cast<ptrdiff_t>(width * (row - bottom));
    std::copy(first, first + static_cast<ptrdiff_t>(width), stored.pixels.begin());
    stored.piecesRead.assign(stored.piecesRead.size(), true);
  }
}

void SwSurface::readThroughGpu(const HwRect& rect, std::span<Vec4> pixels) {
  const ReadFromDrawBuffer source(context_, buffer_);
  const auto read = [&](void* destination, PixelFormat format) {
    return gl::ReadFramebufferPixels(context_, PixelUse::Plain, {rect.x, rect.y, rect.width, rect.height},
                                     {destination, format});
  };
  if (!isDepth()) return gl::RecordGLError(*context_.state, read(pixels.data(), kFloatRgba));

  std::vector<uint32_t> depths(pixels.size());
  std::vector<uint8_t> stencils(pixels.size());
  gl::RecordGLError(*context_.state, read(depths.data(), {PixelLayout::Depth, PixelType::UnsignedInt}));
  // Without stencil bits this reads nothing.
  read(stencils.data(), {PixelLayout::StencilIndex, PixelType::UnsignedByte});
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {static_cast<float>(std::round(static_cast<double>(depths[i]) / UINT32_MAX * depthMax())),
                 static_cast<float>(stencils[i])};
  }
}

bool SwSurface::writeColorsThroughGpu(int32_t bottom, int32_t top) {
  const auto widest = static_cast<int32_t>(context_.hw->caps().texture.maxWidth);
  for (int32_t first = bottom; first < top; first += kBandRows) {
    const int32_t last = std::min(first + kBandRows, top);
    // The columns from the first changed pixel of any row of the band to the last.
    auto left = static_cast<size_t>(bounds_.right - bounds_.left), right = size_t{0};
    for (int32_t y = first; y < last; ++y) {
      const SurfaceRow& stored = rows_[y - bounds_.bottom];
      if (!stored.dirty()) continue;
      left = std::min(left, static_cast<size_t>(stored.firstChanged));
      right = std::max(right, static_cast<size_t>(stored.endChanged));
    }
    for (auto x = static_cast<int32_t>(left); x < static_cast<int32_t>(right); x += widest) {
      const int32_t width = std::min(widest, static_cast<int32_t>(right) - x);
      if (!writeColorBlock({bounds_.left + x, first, width, last - first})) return false;
    }
  }
  return true;
}

bool SwSurface::writeColorBlock(const HwRect& rect) {
  const auto changedAt = [&](int32_t x, int32_t y) {
    const SurfaceRow& stored = rows_[y - bounds_.bottom];
    return stored.operation == setup_->operation && stored.changed[x - bounds_.left];
  };
  bool whole = true;
  for (int32_t y = rect.y; y < rect.y + rect.height && whole; ++y)
    for (int32_t x = rect.x; x < rect.x + rect.width && whole; ++x) whole = changedAt(x, y);

  StagedImage colors(context_, SurfaceFormat::Rgba32F, rect.width, rect.height);
  std::optional<StagedImage> marks;
  if (!colors || (!whole && !marks.emplace(context_, SurfaceFormat::Luminance8, rect.width, rect.height))) return false;
  for (int32_t row = 0; row < rect.height; ++row) {
    const SurfaceRow& stored = rows_[rect.y + row - bounds_.bottom];
    if (stored.operation == setup_->operation)
      std::memcpy(colors.row(row), &stored.pixels[rect.x - bounds_.left], sizeof(Vec4) * rect.width);
    for (int32_t column = 0; marks && column < rect.width; ++column)
      marks->row(row)[column] = changedAt(rect.x + column, rect.y + row) ? std::byte{UINT8_MAX} : std::byte{0};
  }

  const auto textureOf = [&](StagedImage& image) {
    return gl::MetaTexture{image.finish().surface->resource, {0, 0, float(rect.width), float(rect.height)}};
  };
  gl::MetaDraw draw{.target = {.color = gl::AttachmentOf(target_)}, .area = gl::MetaRect::Of(rect)};
  if (whole)
    draw.shading = {.program = gl::MetaProgram::Copy, .textures = {textureOf(colors)}};
  else
    draw.shading = {.textures = {textureOf(colors), textureOf(*marks)}, .generated = {WriteMarkedCopy}};
  return gl::Meta(context_).draw(draw);
}

void SwSurface::writeThroughGpu(int32_t x, int32_t y, std::span<const Vec4> pixels) {
  for (size_t first = 0, last = 0; first < pixels.size(); first = last) {
    const Vec4& value = pixels[first];
    while (last < pixels.size() && SameBits(pixels[last], value)) ++last;
    const HwRect run = {x + static_cast<int32_t>(first), y, static_cast<int32_t>(last - first), 1};
    const bool done = !isDepth() ? gl::FillSurfaceRect(context_, target_, run, value)
                                 : gl::Meta(context_).draw({.target = {.depthStencil = gl::AttachmentOf(target_)},
                                                            .writes = {gl::kNoColorWrites, value[0] / depthMax(),
                                                                       UINT8_MAX, static_cast<uint8_t>(value[1])},
                                                            .area = gl::MetaRect::Of(run)});
    if (!done) return gl::RecordGLError(*context_.state, GL_OUT_OF_MEMORY);
  }
}

}  // namespace vek::swrast
