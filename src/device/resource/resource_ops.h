// Making resources, and what is done with any of them.
#pragma once

#include <optional>

#include "device/resource/hw_resource.h"

namespace vek::device {

/// Null when the device cannot do the kind in that format, or has no room. A companion takes its size from `source`,
/// a buffer of the display from the display; for constants the width is their number.
Ref<HwResource> CreateHwResource(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format,
                                 SurfaceExtent extent, HwResource* source = nullptr);

/// A surface of any format and size inside the memory of `source`. Null when it would reach past that memory.
Ref<HwResource> CreateHwSurfaceAlias(HwContext& context, const HwResourceDesc& desc, HwResource& source,
                                     uint64_t byteOffset, SurfaceFormat format, SurfaceExtent extent);

/// The part of a resource that a view shows, and what the view's argument is.
enum class ViewMode : uint32_t {
  Format = 0,      ///< Another format of the same layout.
  Allocation = 2,  ///< One GPU's memory as its peers address it.
  Slice = 5,       ///< One slice or cube face.
  Level = 6,       ///< One mip level and those below.
  Whole = 7,       ///< All of a drawable, wherever the window is.
  GpuCopy = 8,     ///< One GPU's copy of a drawable or a companion.
  RotatedGpuCopy = 9,
  CompanionFormat = 10,  ///< Like `Format`; also shows a companion as a surface.
  ColumnsFrom = 11,
  FirstColumns = 12,
  RowsFrom = 13,  ///< The rows in memory from the argument on, which starts a row of macro tiles.
  FirstRows = 14,
};

/// Null when the source has no such part.
Ref<HwResource> CreateHwSurfaceView(HwContext& context, HwResource& source, ViewMode mode, uint32_t argument = 0);

inline Ref<HwResource> CreateHwFormatView(HwContext& context, HwResource& source, SurfaceFormat format) {
  return CreateHwSurfaceView(context, source, ViewMode::CompanionFormat, static_cast<uint32_t>(format));
}

/// The bytes that a surface would take; nothing for a sample count that does not exist.
std::optional<uint64_t> QuerySurfaceSize(HwContext& context, const HwResourceDesc& desc, SurfaceFormat format,
                                         SurfaceExtent extent);

/// Both take effect after the draws before them and before the draws after them.
void CopyHwResource(HwContext& context, HwResource& source, HwResource& destination, const ByteCopy& copy);
/// Only the Vorn layer can write more than one row of a linear surface; elsewhere that is `Unsupported`.
ResourceResult UploadToHwResource(HwContext& context, HwResource& resource, const RectUpload& upload);

/// The whole surface, at its place on the desktop.
hw::HwRect GetHwSurfaceRect(const HwResource& resource);
/// `HwResource::originRect` with y counted from the surface's bottom edge.
hw::HwRect GetHwResourceRect(const HwContext& context, const HwResource& resource);
/// The slices of a surface; of a drawable, the GPUs that have a copy now.
uint32_t GetHwResourceDepth(HwContext& context, const HwResource& resource);

/// Makes a companion buffer say that nothing is compressed.
void ResetCompanion(HwContext& context, HwResource& companion);
/// Clears through a companion buffer, to the clear values of the bound render state.
void FastClearCompanion(HwContext& context, HwResource& companion);

/// Tells the kernel that the surface holds a finished frame. With an area, its pixels are first drawn into that part of
/// the window by the processor.
void PresentSurfaceThroughKernel(HwContext& context, HwResource& surface, const hw::HwRect* drawArea = nullptr);

/// Asks leave to flip `display`, the screen surface, with buffers like `surface`; target 0 ends flipping. Returns the
/// flip handle, or 0.
uint32_t SetFlipSurface(HwContext& context, HwResource& display, const HwResource& surface, uint32_t target);

/// Whether the display can scan out of `surface` where it lies in memory.
bool DisplayCanShow(HwContext& context, HwResource& surface);

/// Shows `surface` on the displays of the mask, on the main or the overlay plane.
void EmitFlip(HwContext& context, HwResource& surface, bool overlay, bool waitForBlank, uint32_t displays = 1);

/// Writes the commands, if the kernel has any, that make one GPU's rendering visible to another.
void RequestPeerTransfer(HwContext& context, uint32_t sourceMask, uint32_t destinationMask, uint32_t table);

}  // namespace vek::device
