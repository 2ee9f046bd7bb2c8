// Every request that the driver makes of the kernel-mode display driver. An implementation that has no use for an
// operation with a body here inherits that answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "hw/chip/chip_family.h"
#include "hw/chip/escapes.h"
#include "hw/command_buffer.h"
#include "hw/entries/render_state_entries.h"
#include "hw/surface_description.h"
#include "platform/desktop.h"

namespace vek::device {

/// The answer to a key query that the kernel does not give.
inline constexpr uint32_t kDefaultDisplayKey = 1;

struct AdapterInfo {
  ChipFamily chipFamily = 0;
  uint32_t familyId = 0;
  uint32_t deviceId = 0;
  uint32_t revision = 0;
  uint32_t busType = 0;
  uint32_t gpuCount = 1;
  uint32_t capabilityLevel = 0;
  uint32_t sharedWindowBuffers = 0;
  uint32_t multiGpuTarget = 0;
  uint64_t visibleMemoryBytes = 0;
  uint64_t videoMemoryBytes = 0;
  std::array<uint64_t, 2> systemMemoryBytes{};
  uint32_t engineClock = 0;
  uint32_t memoryClock = 0;
  uint32_t memoryBusWidth = 0;
  bool singleSystemPool = false;
  bool usesDmaStream = false;
  bool vcamMode = false;
  bool mixedFamilies = false;  ///< Two linked GPUs of families 17 and 18.
  bool displayInUse = false;
  std::array<uint32_t, 4> limits{};
  std::string name;
};

struct MultiGpuConfig {
  uint32_t linkMode = 0;  ///< 0: not linked.
  uint32_t linkModeDetail = 0;
  escape::LinkDescription description{};
  uint64_t linkAperture = 0;
  uint32_t linkFlag = 0;
  bool hasPeerTables = false;
};

/// Where an allocation may be made.
enum class Placement : uint32_t {
  HiddenVideo = 0,
  VisibleVideo = 1,
  System = 2,
  SecondSystem = 5,
  ThirdSystem = 6,
  FourthSystem = 7,
};

/// What an allocation is for; the memory statistics are kept by it. Below `Internal` it is a `ResourceKind`.
enum class AccountingType : uint32_t {
  Staging = 18,
  ProgramCode = 21,
  MultisampleColor = 26,
  MultisampleDepth = 28,
  Internal = 29,
};

/// Who asked for an allocation.
enum class AccountingClass : uint32_t { Surface = 1, Driver = 4, Mapping = 6 };

struct MemoryRequest {
  uint64_t size = 0;
  uint32_t alignment = 0;
  uint32_t alignmentOffset = 0;
  std::span<const Placement> placements;  ///< In the order of preference.
  AccountingClass accountingClass = AccountingClass::Driver;
  AccountingType accountingType = AccountingType::Internal;
  bool displayable = false;
};

/// A buffer that belongs to the display.
struct DisplaySurfaceRequest {
  escape::SurfaceType type{};
  uint32_t gpuIndex = 0;
  SurfaceFormat format = SurfaceFormat::Rgba8;
  hw::TileModeWord tiling;  ///< A wish that only the default interface sends.
  uint32_t flags = 0;       ///< The request's last word, sent by both interfaces.
};

struct AllocationDescription {
  uint32_t handle = 0;
  uint64_t gpuAddress = 0;
  uint64_t peerAddress = 0;
  std::byte* cpuAddress = nullptr;
  uint64_t size = 0;
  uint32_t sidePitch = 0;  ///< Of a side buffer.

  // Of a display's buffer.
  uint32_t pitch = 0;
  uint32_t rows = 0;
  SurfaceFormat format = SurfaceFormat::Bgra8;
  hw::TileModeWord tiling;
  uint32_t compression = 0;
  int32_t originX = 0;
  int32_t originY = 0;

  hw::SurfaceAddressRef address() const { return {.handle = handle, .address = gpuAddress}; }
};

/// An implementation's record of one block of kernel memory. It is given back through a connection.
struct KernelAllocation {
  virtual ~KernelAllocation() = default;
  AllocationDescription description;
};
using KernelAllocationPtr = std::unique_ptr<KernelAllocation>;

/// Why a submission was turned away.
enum class SubmitStatus : uint32_t {
  Busy,
  DrawableChanged,
  BuffersLost,
  MemoryMoved,
  TryAgain,
  DrawableMoved,
  RenderPathChanged,
};

struct SubmitDescriptor {
  hw::CommandBufferUsage usage;
  uint32_t flags = 0;  ///< See `escape::submit_flag`.
  uint32_t gpuIndex = 0;
  float clearDepth = 1;
  uint8_t clearStencil = 0;
};

struct SubmitResult {
  uint64_t fence = 0;  ///< 0 unless the stream was accepted.
  SubmitStatus status = SubmitStatus::Busy;
  std::array<uint32_t, 2> renderPaths{};  ///< With `RenderPathChanged`.
};

struct WindowState {
  hw::HwRect rect;  ///< The client area on the desktop; empty while the window is minimised.
  uint32_t stateWord = 0;
  bool foreground = false;
};

/// Pixels to draw into the window as a present is announced; 32 bits each, the bottom row first.
struct PresentImage {
  hw::HwRect area;
  uint32_t pitch = 0;
  const std::byte* pixels = nullptr;
};

/// Into the client area of `window`, unless it is minimised.
void DrawPresentImage(HWND window, const PresentImage& image);

struct PeerTable {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint32_t> values;
};

/// A context of the kernel driver. One thread at a time may use it.
class KernelConnection {
 public:
  virtual ~KernelConnection() = default;

  /// The command buffer that is to be filled now.
  virtual hw::CommandStorage commandStorage() const = 0;
  /// Submissions are refused until this has been called, be it with no window.
  virtual bool bindWindow(const void* drawableWord, HWND window) = 0;
  virtual void setSubmitParameter(uint32_t gpuMask) = 0;
  virtual SubmitResult submitCommands(const SubmitDescriptor& descriptor) = 0;
  /// What the next submission would be told; nothing when all is well.
  virtual std::optional<SubmitStatus> getContextStatus() = 0;
  /// This context's own fence may pass before other contexts' earlier streams have ended, once those that its streams
  /// depend on have; another context's fence passes once every stream up to it has.
  virtual void waitForFence(uint64_t fence) = 0;
  virtual bool isFencePassed(uint64_t fence) = 0;
  /// Whether every stream of every context up to `fence` has ended, as memory that any context may have named needs
  /// before it is used again. The same as `isFencePassed` for a kernel whose fences pass in order for all contexts.
  virtual bool isFencePassedForAll(uint64_t fence) { return isFencePassed(fence); }
  /// Sleeps until every stream of every context, the copy engine's among them, up to `fence` has ended.
  virtual void waitForFenceForAll(uint64_t fence) { waitForFence(fence); }

  /// These return null when the kernel refuses.
  virtual KernelAllocationPtr allocateWithPreferences(const MemoryRequest&) { return nullptr; }
  virtual KernelAllocationPtr allocateInPool(escape::Pool pool, const MemoryRequest& request) = 0;
  virtual KernelAllocationPtr allocateSideBuffer(escape::SideBufferClass bufferClass, uint32_t size,
                                                 uint32_t flags) = 0;
  virtual KernelAllocationPtr createSubAllocation(const KernelAllocation& parent, uint64_t offset, uint64_t size) = 0;
  virtual KernelAllocationPtr createSurface(const DisplaySurfaceRequest& request) = 0;
  virtual KernelAllocationPtr createAdapterAllocation(std::span<std::byte> clientMemory) = 0;
  /// A fence of 0 frees at once.
  virtual void releaseAllocation(KernelAllocationPtr allocation, uint64_t fence) = 0;
  virtual bool isAllocationLost(const KernelAllocation& allocation) = 0;
  virtual void restoreAllocation(KernelAllocation& allocation) = 0;
  /// Fills the counters that `mask` selects and leaves the others.
  virtual bool queryMemoryInfo(uint32_t mask, escape::MemoryCounters& counters) = 0;

  /// Nothing when the window cannot be queried.
  virtual std::optional<hw::HwRect> getWindowRect() = 0;
  virtual std::optional<WindowState> getWindowState() = 0;
  virtual escape::DisplayModeReply queryAdapterInfo(uint32_t display) = 0;
  /// False when the drawable has to be looked at again.
  virtual bool presentAllocation(const KernelAllocation&, const PresentImage*) { return true; }
  /// Asks leave to flip between buffers of this layout; target 0 ends flipping. Returns `target`, or 0 if refused.
  virtual uint32_t contextControl(uint32_t /*target*/, hw::TileModeWord, uint32_t /*pitch*/) { return 0; }
  /// The number of vertical blanks so far, after waiting until it has reached a nonzero `target`. The display's
  /// blanks reach the driver through the platform, whichever interface reaches the kernel.
  uint32_t verticalBlankCount(uint32_t target);

  virtual uint32_t getActiveGpuCount() = 0;
  /// Returns the number of active GPUs, which may be more than there is room for.
  virtual uint32_t getActiveGpuMasks(std::span<uint32_t> masks);
  virtual bool multiGpuControl(uint32_t control, bool skip) = 0;
  virtual PeerTable lookupPeerTable(uint32_t /*sourceMask*/, uint32_t /*destinationMask*/, uint32_t /*table*/) {
    return {};
  }
};

/// A context of the copy engine.
class KernelSecondaryContext {
 public:
  virtual ~KernelSecondaryContext() = default;

  virtual hw::CommandStorage commandStorage() const = 0;
  /// Nothing when the stream was accepted.
  virtual std::optional<SubmitStatus> submitSecondary(uint32_t byteCount) = 0;
};

/// An open adapter. It outlives its contexts, and any thread may use it.
class KernelAdapter {
 public:
  virtual ~KernelAdapter() = default;

  virtual std::unique_ptr<KernelConnection> createContext(uint32_t flags) = 0;
  virtual std::unique_ptr<KernelSecondaryContext> createSecondaryContext(uint32_t /*engine*/) { return nullptr; }
  virtual std::unique_ptr<KernelAdapter> openLinkedAdapter(uint32_t /*index*/, AdapterInfo&, uint32_t& /*displayKey*/) {
    return nullptr;
  }

  virtual uint32_t readRegister(uint32_t index) = 0;
  virtual void writeRegister(uint32_t index, uint32_t value) = 0;
  uint32_t writeThenReadRegister(uint32_t written, uint32_t value, uint32_t read);

  virtual MultiGpuConfig queryMultiGpuConfig() = 0;
  /// 1 when formats that GDI can draw to may be offered.
  virtual uint32_t queryDisplayState() { return 1; }
};

/// The way in to one implementation of all this.
class KernelInterfaceTable {
 public:
  virtual ~KernelInterfaceTable() = default;

  /// A null DC stands for the primary display. `info.vcamMode` may be preset.
  virtual std::unique_ptr<KernelAdapter> openAdapter(HDC display, AdapterInfo& info) = 0;
  virtual uint32_t getDisplayKey(HDC) { return kDefaultDisplayKey; }
  /// Tells every display of one user more or less. True when any of them answered.
  virtual bool adjustDisplayUsage(bool /*inUse*/) { return false; }
  virtual void shutdown() {}
};

/// Null until the first device has been opened.
KernelInterfaceTable* InstalledKernelInterface();
/// The first call decides which implementation the process uses.
KernelInterfaceTable& InstallKernelInterface(bool alternative);

}  // namespace vek::device
