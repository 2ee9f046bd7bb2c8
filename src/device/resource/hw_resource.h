#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/flags.h"
#include "base/ref.h"
#include "device/resource/resource_desc.h"
#include "hw/entries/surface_entries.h"

namespace vek::device {

class HwContext;
struct AllocationNode;

enum class MapMode : uint32_t {
  ReadWrite,
  Read,
  Discard,     ///< All of it will be written: the old contents need not be there.
  Persistent,  ///< Does not wait for the GPU.
  /// As `ReadWrite`. Where the bytes go through a staging copy, that copy stays with the resource once they have gone
  /// back, and the next mapping of the same bytes by this context takes it in place of a new one, as long as no
  /// command has named the resource since. For a surface that the processor draws into time after time: it writes the
  /// mapping only through `copyMapped`, and only the bytes written so go back.
  Staged,
};

enum class CopyFlag : uint32_t {
  AllowDma = 1 << 0,
  DmaWaitsForDraws = 1 << 1,
  DrawsWaitForDma = 1 << 2,
  AllowDwordCopy = 1 << 3,
};
VEK_FLAGS(CopyFlag);

struct ByteCopy {
  uint64_t sourceOffset = 0;
  uint64_t destinationOffset = 0;
  uint64_t bytes = 0;
  Flags<CopyFlag> flags;
};

/// Rows of client data for a place in a resource. A buffer or a constant array is one row, of bytes or constants.
struct RectUpload {
  const void* data = nullptr;
  SurfaceFormat format = SurfaceFormat::Luminance8;
  uint32_t width = 0;
  uint32_t height = 1;
  uint32_t rowLength = 0;  ///< 0 stands for `width`.
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t slice = 0;
  uint32_t level = 0;
};

struct SurfaceOrigin {
  int32_t x = 0;
  int32_t y = 0;
};

/// Anything that the GPU reads or writes. Its storage goes with the last reference, or earlier through
/// `releaseStorage`; either way only after the GPU has finished with it.
class HwResource : public RefCounted {
 public:
  const HwResourceDesc& desc() const { return desc_; }
  ResourceKind kind() const { return desc_.kind; }
  bool isTopDown() const { return desc_.layoutOption != Orientation::BottomUp; }
  /// A buffer of the display, or a view of one: the window lies somewhere inside it.
  bool isDrawable() const { return drawable_; }
  /// False for what lives in the process's heap only.
  bool inGpuMemory() const { return gpuMemory_; }
  uint64_t storageSize() const { return storageSize_; }
  /// Of a buffer: the bytes that it was made with, which its storage may exceed.
  uint64_t bufferBytes() const;

  /// One for each GPU that has a copy of its own.
  uint32_t copyCount() const { return static_cast<uint32_t>(copies_.size()); }
  const hw::SurfaceDescription& description(uint32_t gpu = 0) const { return copies_[gpu]; }
  const hw::FormatBlock* formatBlock() const { return formatBlock_ ? &*formatBlock_ : nullptr; }
  /// Of a companion buffer, its target's.
  SurfaceFormat format() const;
  /// 0 for a companion buffer.
  uint32_t sampleCount() const { return isCompanion() ? 0 : description().samples; }
  uint32_t width() const { return description().width; }
  uint32_t height() const { return description().height; }
  /// Of level 0, in elements.
  uint32_t pitch() const { return description().levels[0].pitch; }

  /// Comes before any command names the resource. Brings the descriptions up to date if memory has moved since they
  /// were filled, and says whether it had.
  bool refresh(const HwContext& context);
  /// Moves when a command names the resource or its memory, and at a draw into it, once a copy of some resource's
  /// bytes has taken stamps down since it last moved: while it stays put, the GPU has written nothing there since any
  /// such copy was made, so the copy still holds. The values come from one counter for the whole process and a stamp
  /// only rises, so a later value is always the larger, whichever resource it was given to.
  uint64_t commandStamp() const { return commandStamp_.load(std::memory_order_acquire); }
  /// Moves the command stamp, also of the resource whose memory this one lies in: for a draw into it, as a draw names
  /// its targets only when the framebuffer is sent.
  void noteNamed();
  /// The count of copies that have finished taking command stamps down, to compare later: where it stands as it stood
  /// when a resource's stamp last moved, no copy took that stamp down since, so moving it again tells nothing new.
  /// Nothing while a copy is reading stamps: a stamp moved then may be the one that the copy keeps.
  /// Inline, since every draw asks: returned from a call, the optional came back through the stack in pieces that the
  /// processor could not forward to the load that read it whole, and the draw waited for them.
  static std::optional<uint64_t> CommandStampsTakenDown() {
    const uint64_t word = takeDowns_.load(std::memory_order_acquire);
    if (word % kTakingDown != 0) return std::nullopt;
    return word / kTakingDown;
  }

  /// Null when it fails or is mapped already. `ResourceMapping` unmaps by itself.
  virtual std::byte* map(HwContext&, MapMode) { return nullptr; }
  virtual std::byte* mappedAddress() const { return nullptr; }
  virtual void unmap(HwContext&) {}
  /// Where a `Staged` mapping of this context left a copy that still holds: the command stamp at which the bytes had
  /// gone back. A companion of the surface that a command has named since has a later stamp.
  virtual std::optional<uint64_t> keptStagingStamp(const HwContext&) const { return std::nullopt; }
  /// Lets go of such a copy.
  virtual void dropKeptStaging() {}
  /// Held by the processor's drawing into a window's buffer for as long as it keeps the buffer mapped. Contexts that
  /// share nothing may draw into one window on threads of their own, and nothing else keeps their mappings apart.
  std::recursive_mutex& windowMappingLock() { return windowMapping_; }
  /// Says that the processor has written part of the mapping.
  virtual void noteCpuWrite(HwContext&, uint64_t /*offset*/, uint64_t /*bytes*/) {}
  /// Says that the GPU writes part of the memory through another resource that shows it, which this one cannot see.
  virtual void noteGpuWrite(HwContext&, uint64_t /*offset*/, uint64_t /*bytes*/) {}
  /// The bytes that a copy already in the stream writes at `offset`, as the processor gave them to it. A resource that
  /// keeps a copy of its contents for the processor takes them there, rather than fetching them back once the copy has
  /// run.
  virtual void keepCopiedBytes(HwContext&, uint64_t /*offset*/, std::span<const std::byte> /*bytes*/) {}
  /// Use `CopyHwResource` and `UploadToHwResource`, which order these after earlier draws.
  virtual void copyFrom(HwContext&, HwResource& /*source*/, const ByteCopy&) {}
  virtual ResourceResult writeRect(HwContext&, const RectUpload&) { return ResourceResult::Unsupported; }
  /// Moves a rectangle between the mapped surface, however it is tiled, and packed rows. False when it is not mapped.
  virtual bool copyMapped(HwContext&, hw::PixelDirection, hw::HwRect, std::byte* /*pixels*/) { return false; }
  /// A write as `copyMapped` makes it, where the bytes that a `Staged` mapping will give back are added to `written`
  /// rather than to the resource. `keepStagedWrites` hands them over together: a writer of many runs, on several
  /// threads at once, takes the resource's lock once for each of its lists and not for each run.
  virtual bool copyMappedInto(HwContext&, hw::HwRect, std::byte* /*pixels*/,
                              std::vector<hw::WrittenBytes>& /*written*/) {
    return false;
  }
  virtual void keepStagedWrites(std::vector<hw::WrittenBytes>& /*written*/) {}
  /// While it is mapped, whether `copyMapped` moves the stencil of a depth surface along with the depth; on again once
  /// it is unmapped. Off, a read may give 0 for the stencil, and a write leaves the stencil as it is.
  virtual void moveStencilWithDepth(bool /*moves*/) {}
  /// Reads a rectangle of an unmapped surface, a band at a time. False where the layer cannot tell the bands.
  virtual bool transferRows(HwContext&, hw::HwRect, std::byte* /*pixels*/) { return false; }

  /// Where the image lies in the surface: all of it, or the window's part of a drawable.
  virtual hw::HwRect originRect(const HwContext&, uint32_t /*gpu*/ = 0) const { return {}; }
  /// The window's rectangle on the desktop, for a drawable.
  virtual hw::HwRect drawableRect(const HwContext&, uint32_t /*gpu*/ = 0) const { return {}; }
  /// Where the surface's corner lies on the desktop.
  virtual SurfaceOrigin bufferOrigin(uint32_t /*gpu*/ = 0) const { return {}; }
  /// The display's shared back, front or depth buffer.
  virtual bool isWindowBuffer() const { return false; }
  /// True for an overlay, which the display does not rotate by itself.
  virtual bool supportsRotation() const { return false; }
  /// In degrees.
  virtual uint32_t viewRotation(uint32_t /*gpu*/ = 0) const { return 0; }

  virtual bool isCompanion() const { return false; }
  /// The resource whose memory this one lies in: itself, or the source of a view.
  virtual HwResource& memoryOwner() const { return const_cast<HwResource&>(*this); }
  virtual const hw::CompanionBlock* companionBlock(uint32_t /*gpu*/ = 0) const { return nullptr; }
  /// Sends a companion's clear value when its framebuffer is emitted.
  virtual void sendClearValue(HwContext&, uint32_t /*gpu*/ = 0) {}

  /// While the display flips, the screen surface is laid out like the buffers that it takes turns with.
  virtual void borrowLayout(const HwResource&) {}
  virtual void restoreLayout() {}

  virtual const AllocationNode* getStorage(uint32_t /*gpu*/ = 0) const { return nullptr; }
  virtual void releaseStorage();

  /// For a depth surface on a chip whose hierarchical depth has one direction, chosen by the first draw after a clear.
  struct HierarchicalDepthState {
    bool reset = true;
    bool lessIsNearer = true;
  } hierarchicalDepth;

 protected:
  HwResource(const HwResourceDesc& desc, uint32_t copyCount);
  virtual void restamp(const HwContext& context);

  HwResourceDesc desc_;
  std::vector<hw::SurfaceDescription> copies_;
  std::optional<hw::FormatBlock> formatBlock_;
  uint64_t storageSize_ = 0;
  uint32_t adapterStamp_ = 0;
  bool drawable_ = false;
  bool gpuMemory_ = true;
  /// No command has named it yet. Read by every context that draws with the resource, on whichever thread.
  std::atomic<bool> unused_ = true;

 private:
  friend class CommandStampTakeDown;

  /// The copies that finished taking stamps down, above `kTakingDown`, and those reading stamps now, below it.
  static constexpr uint64_t kTakingDown = uint64_t{1} << 20;
  inline static std::atomic<uint64_t> takeDowns_ = 0;

  std::atomic<uint64_t> commandStamp_;
  /// `CommandStampsTakenDown` when `commandStamp_` last moved.
  std::atomic<uint64_t> stampedAtTakenDown_ = ~uint64_t{0};
  std::recursive_mutex windowMapping_;
};

/// Held while a copy of some resource's bytes reads the command stamps that it keeps to compare later. A command may
/// name a resource on another thread while the copy reads, and the copy may then keep the stamp that it moved; so
/// every naming meanwhile moves its stamp, and the first naming after the scope moves it once more.
class [[nodiscard]] CommandStampTakeDown {
 public:
  CommandStampTakeDown();
  CommandStampTakeDown(const CommandStampTakeDown&) = delete;
  CommandStampTakeDown& operator=(const CommandStampTakeDown&) = delete;
  ~CommandStampTakeDown();
};

/// Keeps a resource mapped for the life of the scope.
class [[nodiscard]] ResourceMapping {
 public:
  ResourceMapping(HwContext& context, HwResource& resource, MapMode mode)
      : context_(context), resource_(resource), data_(resource.map(context, mode)) {}
  ResourceMapping(const ResourceMapping&) = delete;
  ResourceMapping& operator=(const ResourceMapping&) = delete;
  ~ResourceMapping() {
    if (data_) resource_.unmap(context_);
  }

  std::byte* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  HwContext& context_;
  HwResource& resource_;
  std::byte* data_;
};

}  // namespace vek::device
