#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "gpu/pipeline/element_runs.h"
#include "gpu/yolt/processors.h"
#include "gpu/yolt/surface_mapper.h"
#include "hw/chip/packets.h"

namespace vek::gpu {
namespace {

namespace dma = pm4::dma;

GpuAddress AddressOf(uint32_t low, uint32_t high) { return GpuAddress{high & 0xFF} << 32 | low; }

class DmaEngine final : public CommandProcessor {
 public:
  explicit DmaEngine(Gpu& gpu) : gpu_(gpu), surfaces_(gpu) {}

  size_t run(std::span<const uint32_t> stream, size_t position) override {
    while (position < stream.size()) {
      const uint32_t header = stream[position];
      const size_t length = dma::DataDwordsOf(header);
      if (length >= stream.size() - position || (length == 0 && dma::CommandOf(header) != dma::Command::Filler)) {
        gpu_.faults().record("the DMA packet 0x%08X at dword %zu is unknown or cut short", header, position);
        break;
      }
      if (!execute(header, stream.subspan(position + 1, length))) return position;
      ++gpu_.counters().dmaPackets;
      position += 1 + length;
    }
    return stream.size();
  }

 private:
  bool execute(uint32_t header, std::span<const uint32_t> data) {
    switch (dma::CommandOf(header)) {
      case dma::Command::Semaphore:
        return UseSemaphore(gpu_, AddressOf(data[0], data[1]), (header & dma::kSignal) != 0);
      case dma::Command::Write:
      case dma::Command::Fence:
        if (std::byte* to = WriteOrFault(gpu_, AddressOf(data[0], data[1]), data.size_bytes() - 8, "a DMA write"))
          std::memcpy(to, data.data() + 2, data.size_bytes() - 8);
        break;
      case dma::Command::Copy:
        if (header & dma::kTiled)
          copyTiled(dma::CountOf(header), data);
        else
          CopyBytes(gpu_, AddressOf(data[1], data[2] >> 16), AddressOf(data[0], data[2]), 4 * dma::CountOf(header));
        break;
      default: break;
    }
    return true;
  }

  void copyTiled(uint32_t dwords, std::span<const uint32_t> data) {
    using namespace dma::tiled_copy;
    const uint32_t control = data[1];
    const uint32_t bytes = 1u << Log2ElementBytes::get(control);
    const uint32_t pitch = 8 * (PitchTilesMinus1::get(control) + 1);
    const uint32_t height = HeightMinus1::get(control) + 1;
    const uint32_t first = FirstRow::get(data[3]) * pitch;
    const uint32_t count = 4 * dwords / bytes;
    if (bytes > 16 || first + count > pitch * height)
      return gpu_.faults().record("a tiled DMA copy leaves its surface");

    const auto layout =
        yolt::LayoutForMode(surfaces_.tiling(), {.bits = 8 * bytes,
                                                 .width = pitch,
                                                 .height = height,
                                                 .mode = static_cast<yolt::ArrayMode>(ArrayMode::get(control)),
                                                 .pitch = yolt::LayoutRequest::Pitch::Exact});
    const SurfaceView tiled = surfaces_.map(layout, GpuAddress{data[0]} << 8, {pitch, height}, "a tiled DMA copy");
    std::byte* linear = ResolveOrFault(gpu_, AddressOf(data[4], data[5]), 4 * dwords, "a tiled DMA copy");
    if (!tiled || linear == nullptr) return;
    noteTiledCopy(ToTiled::get(control), tiled, {linear, 4 * dwords}, data);
    moveElements(ToTiled::get(control), tiled, pitch, {first, count, bytes}, linear);
  }

  struct ElementRange {
    uint32_t first, count, bytes;
  };

  /// Elements that lie next to each other in the tiled surface, as the elements of a micro tile's row do, move as one
  /// block.
  static void moveElements(bool toTiled, const SurfaceView& tiled, uint32_t pitch, ElementRange range,
                           std::byte* linear) {
    for (uint32_t i = range.first; i < range.first + range.count;) {
      const uint32_t x = i % pitch;
      const uint32_t limit = std::min(pitch, x + (range.first + range.count - i));
      const ElementSpan span = SpanFrom(tiled, x, i / pitch, limit, range.bytes);
      const size_t length = size_t{span.end - x} * range.bytes;
      std::byte* const into = toTiled ? span.first : linear;
      const std::byte* const out = toTiled ? linear : span.first;
      // A micro tile's row is most often a quarter or a half of a group, in sizes that the compiler knows.
      switch (length) {
        case 16: std::memmove(into, out, 16); break;
        case 32: std::memmove(into, out, 32); break;
        default: std::memmove(into, out, length); break;
      }
      linear += length;
      i += span.end - x;
    }
  }

  /// The copy reads one side whole and writes the other.
  void noteTiledCopy(bool toTiled, const SurfaceView& tiled, std::span<std::byte> linear,
                     std::span<const uint32_t> data) {
    const GpuAddress tiledAddress = GpuAddress{data[0]} << 8;
    const GpuAddress linearAddress = AddressOf(data[4], data[5]);
    if (toTiled) {
      gpu_.noteRead(linearAddress, linear, "a tiled DMA copy's source");
      gpu_.noteWrite(tiled.bytes());
    } else {
      gpu_.noteRead(tiledAddress, tiled.bytes(), "a tiled DMA copy's source");
      gpu_.noteWrite(linear);
    }
  }

  Gpu& gpu_;
  SurfaceMapper surfaces_;
};

}  // namespace

std::unique_ptr<CommandProcessor> CreateYoltDmaEngine(Gpu& gpu) { return std::make_unique<DmaEngine>(gpu); }

std::byte* ResolveOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what) {
  std::byte* const memory = gpu.memory().resolve(address, bytes);
  if (memory == nullptr)
    gpu.faults().record("%s of %" PRIu64 " bytes has the stray address 0x%" PRIx64, what, bytes, address);
  return memory;
}

const std::byte* ReadOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what) {
  const std::byte* const memory = ResolveOrFault(gpu, address, bytes, what);
  if (memory != nullptr) gpu.noteRead(address, {memory, bytes}, what);
  return memory;
}

std::byte* WriteOrFault(Gpu& gpu, GpuAddress address, uint64_t bytes, const char* what) {
  std::byte* const memory = ResolveOrFault(gpu, address, bytes, what);
  if (memory != nullptr) gpu.noteWrite({memory, bytes});
  return memory;
}

void CopyBytes(Gpu& gpu, GpuAddress from, GpuAddress to, uint64_t bytes) {
  if (bytes == 0) return;
  const std::byte* source = ReadOrFault(gpu, from, bytes, "a copy's source");
  std::byte* destination = WriteOrFault(gpu, to, bytes, "a copy's destination");
  if (source != nullptr && destination != nullptr) std::memmove(destination, source, bytes);
}

bool UseSemaphore(Gpu& gpu, GpuAddress address, bool signals) {
  std::byte* const place = ResolveOrFault(gpu, address, 4, "a semaphore");
  if (place == nullptr) return true;
  const auto count = LoadUnaligned<uint32_t>(place);
  if (!signals && count == 0) return false;
  StoreUnaligned(place, signals ? count + 1 : count - 1);
  if (LinkWatch* watch = gpu.link()) {
    if (signals)
      watch->signalled(gpu.config().index, place);
    else
      watch->waited(gpu.config().index, place);
  }
  return true;
}

}  // namespace vek::gpu
