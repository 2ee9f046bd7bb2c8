/*
 * Describes plain processor memory as a surface of one row, in which width, pitch and size all
 * count bytes. The system surface owns its buffer and copies data into it, while the placeholder
 * only points at what the caller passes.
 */
#include "device/resource/cpu_surfaces.h"

#include <cstring>

#include "base/bits.h"
#include "base/checked_size.h"

namespace vek::device {

HwCpuSurface::HwCpuSurface(const HwResourceDesc& desc) : HwSurface(desc) {
  gpuMemory_ = false;
  desc_.tileMode = TileMode::Linear;
  desc_.layoutOption = Orientation::BottomUp;
  setBytes({}, SurfaceFormat::Luminance8);
}

void HwCpuSurface::setBytes(std::span<std::byte> bytes, SurfaceFormat format) {
  const auto size = static_cast<uint32_t>(bytes.size());
  bytes_ = bytes;
  storageSize_ = size;
  copies_[0] = {.format = format,
                .isSigned = GetSurfaceFormatInfo(format).isFloat,
                .levels = {{{.pitch = size, .height = 1, .sliceBytes = size}}},
                .width = size,
                .height = 1};
}

HwSystemSurface::HwSystemSurface(const HwResourceDesc& desc, SurfaceFormat format, uint32_t byteSize)
    : HwCpuSurface(desc), buffer_(byteSize) {
  // Done in the body because the buffer does not exist yet while the base class is constructed.
  setBytes(buffer_, format);
}

void HwSystemSurface::copyFrom(HwContext&, HwResource& source, const ByteCopy& copy) {
  // Copies whole elements only: 30 bytes of a 16-byte format become 16. An unmapped source or a
  // range that does not fit leaves the surface unchanged, and the caller is not told.
  const uint64_t bytes = AlignDown(copy.bytes, GetSurfaceFormatInfo(format()).bytesPerElement());
  if (bytes == 0 || !source.mappedAddress() || !(CheckedSize(copy.sourceOffset) + bytes).fitsIn(source.storageSize()) ||
      !(CheckedSize(copy.destinationOffset) + bytes).fitsIn(bytes_.size()))
    return;
  std::memmove(bytes_.data() + copy.destinationOffset, source.mappedAddress() + copy.sourceOffset, bytes);
}

ResourceResult HwSystemSurface::writeRect(HwContext&, const RectUpload& upload) {
  if (uint64_t{upload.x} + upload.width > bytes_.size()) return ResourceResult::Unsupported;
  // With a width of zero the data pointer may be null, which memcpy does not allow.
  if (upload.width != 0) std::memcpy(bytes_.data() + upload.x, upload.data, upload.width);
  return ResourceResult::Ok;
}

ResourceResult HwPlaceholderSurface::writeRect(HwContext&, const RectUpload& upload) {
  // Keeps the pointer without copying, so the caller's data has to outlive its use through this
  // surface.
  setBytes({static_cast<std::byte*>(const_cast<void*>(upload.data)), upload.width}, upload.format);
  return ResourceResult::Ok;
}

}  // namespace vek::device
