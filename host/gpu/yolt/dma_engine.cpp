#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "gpu/pipeline/element_runs.h"
#include "gpu/yolt/yolt_processors.h"
#include "gpu/yolt/yolt_surface_mapper.h"
#include "hw/chip/packets.h"

namespace vek::gpu {
namespace {

namespace dma = pm4::dma;

GpuAddress AddressOf(uint32_t low, uint32_t high) { return GpuAddress{high & 0xFF} << 32 | low; }

/// No run of linear rows that a copy takes together reaches further than this, so that its terms stay small.
constexpr uint64_t kLongestRowRun = uint64_t{1} << 30;

class DmaEngine final : public CommandProcessor {
 public:
  explicit DmaEngine(Gpu& gpu) : CommandProcessor(gpu), gpu_(gpu), surfaces_(gpu) {}

 private:
  size_t runStream(std::span<const uint32_t> stream, size_t position) override {
    lastLinear_ = {};
    while (position < stream.size()) {
      const uint32_t header = stream[position];
      const size_t length = dma::DataDwordsOf(header);
      if (length >= stream.size() - position || (length == 0 && dma::CommandOf(header) != dma::Command::Filler)) {
        gpu_.faults().record("the DMA packet 0x%08X at dword %zu is unknown or cut short", header, position);
        break;
      }
      const std::span<const uint32_t> data = stream.subspan(position + 1, length);
      if (dma::CommandOf(header) == dma::Command::Copy && (header & dma::kTiled) != 0) {
        copyTiled(dma::CountOf(header), data);
      } else {
        movePendingRows();
        if (!execute(header, data)) return position;
      }
      ++gpu_.counters().dmaPackets;
      position += 1 + length;
    }
    movePendingRows();
    return stream.size();
  }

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
        CopyBytes(gpu_, AddressOf(data[1], data[2] >> 16), AddressOf(data[0], data[2]), 4 * dma::CountOf(header));
        break;
      default: break;
    }
    return true;
  }

  /// The linear side of a copy, in host memory and on the GPU.
  struct LinearBytes {
    std::byte* memory = nullptr;
    GpuAddress address = 0;
  };

  /// The whole rows of tiled copies that follow on from one another, not yet moved: rows from `firstRow` on of one
  /// tiled surface, and as many linear rows `stride` bytes apart (0 while a single row leaves it open).
  struct RowRun {
    std::array<uint32_t, 3> surfaceWords{};  ///< The packet's words that give the tiled surface.
    bool toTiled = false;
    SurfaceView tiled;
    uint32_t bytes = 0, pitch = 0, firstRow = 0, rows = 0;
    uint64_t stride = 0;
    LinearBytes linear;
    uint64_t linearRange = 0;  ///< The bytes that the linear memory's range holds from `linear.address` on.

    uint64_t rowBytes() const { return uint64_t{pitch} * bytes; }
    uint64_t reach(uint32_t rowCount, uint64_t rowStride) const { return (rowCount - 1) * rowStride + rowBytes(); }
  };

  void copyTiled(uint32_t dwords, std::span<const uint32_t> data) {
    using namespace dma::tiled_copy;
    const uint32_t control = data[1];
    const uint32_t bytes = 1u << Log2ElementBytes::get(control);
    const uint32_t pitch = 8 * (PitchTilesMinus1::get(control) + 1);
    const uint32_t height = HeightMinus1::get(control) + 1;
    const uint32_t firstRow = FirstRow::get(data[3]);
    const uint32_t count = 4 * dwords / bytes;
    if (bytes > 16 || uint64_t{firstRow} * pitch + count > uint64_t{pitch} * height)
      return gpu_.faults().record("a tiled DMA copy leaves its surface");

    const std::array<uint32_t, 3> surfaceWords{data[0], data[1], data[2]};
    // A swap copies a row to a packet, so the rows that go on from the pending ones use the view that those have,
    // which stays in `pending_` once they have moved.
    SurfaceView mapped;
    const bool samePending = pending_.rows != 0 && SameWords(pending_.surfaceWords, surfaceWords);
    if (!samePending) {
      const auto layout =
          yolt::LayoutForMode(surfaces_.tiling(), {.bits = 8 * bytes,
                                                   .width = pitch,
                                                   .height = height,
                                                   .mode = static_cast<yolt::ArrayMode>(ArrayMode::get(control)),
                                                   .pitch = yolt::LayoutRequest::Pitch::Exact});
      mapped = surfaces_.map(layout, GpuAddress{data[0]} << 8, {pitch, height}, "a tiled DMA copy");
    }
    const SurfaceView& tiled = samePending ? pending_.tiled : mapped;
    const GpuAddress linearAddress = AddressOf(data[4], data[5]);
    std::byte* linear = resolveLinear(linearAddress, 4 * dwords);
    if (!tiled || linear == nullptr) return;
    const bool toTiled = ToTiled::get(control);
    noteTiledCopy(toTiled, tiled, {linear, 4 * dwords}, data);

    RowRun rows{.surfaceWords = surfaceWords,
                .toTiled = toTiled,
                .bytes = bytes,
                .pitch = pitch,
                .firstRow = firstRow,
                .rows = count / pitch,
                .stride = count / pitch > 1 ? uint64_t{pitch} * bytes : 0,
                .linear = {linear, linearAddress},
                .linearRange = lastLinear_.address + lastLinear_.bytes.size() - linearAddress};
    const uint32_t first = firstRow * pitch;
    if (Overlap(tiled.bytes(), {linear, 4 * dwords})) {
      // Either side may change what the other holds, so the elements move in order.
      movePendingRows();
      return moveElements(toTiled, tiled, pitch, {first, count, bytes}, linear);
    }
    if (rows.rows != 0 && !join(rows)) {
      movePendingRows();
      rows.tiled = tiled;
      pending_ = std::move(rows);
    }
    const uint32_t tail = count % pitch;
    if (tail == 0) return;
    movePendingRows();
    moveElements(toTiled, tiled, pitch, {first + count - tail, tail, bytes}, linear + (count - tail) * bytes);
  }

  /// Compared word by word: as an array the compiler calls memcmp, once for every row of a swap.
  static bool SameWords(const std::array<uint32_t, 3>& a, const std::array<uint32_t, 3>& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }

  /// The rows of a swap lie in one range of memory, which is looked up once for all of them. The ranges stay as
  /// they are while a stream runs.
  std::byte* resolveLinear(GpuAddress address, uint64_t bytes) {
    LinearRange& last = lastLinear_;
    if (address < last.address || address - last.address >= last.bytes.size()) {
      const std::span<std::byte> rest = gpu_.memory().from(address);
      if (rest.empty() || bytes > rest.size()) return ResolveOrFault(gpu_, address, bytes, "a tiled DMA copy");
      last = {address, rest};
    }
    const uint64_t offset = address - last.address;
    if (bytes > last.bytes.size() - offset) return ResolveOrFault(gpu_, address, bytes, "a tiled DMA copy");
    return last.bytes.data() + offset;
  }

  static bool Overlap(std::span<const std::byte> a, std::span<const std::byte> b) {
    return std::less<>{}(a.data(), b.data() + b.size()) && std::less<>{}(b.data(), a.data() + a.size());
  }

  /// Adds `next` to the rows not yet moved where it goes on from them: the next rows of the same surface, in the same
  /// direction, whose linear rows lie at the stride of those before, all in one stretch of memory that holds none
  /// of the tiled surface. The rows of the two may then move in any order.
  bool join(const RowRun& next) {
    RowRun& run = pending_;
    if (run.rows == 0 || next.surfaceWords != run.surfaceWords || next.toTiled != run.toTiled ||
        next.firstRow != run.firstRow + run.rows || next.linear.address < run.linear.address)
      return false;
    const uint64_t distance = next.linear.address - run.linear.address;
    const uint64_t stride = run.stride != 0 ? run.stride : distance;
    if (distance != stride * run.rows || stride < run.rowBytes() || stride % run.bytes != 0 ||
        (next.stride != 0 && next.stride != stride))
      return false;
    const uint64_t reach = run.reach(run.rows + next.rows, stride);
    if (reach > kLongestRowRun) return false;
    // Memory that lies in one range from one address on is one stretch in the host too.
    if (reach > run.linearRange || Overlap(run.tiled.bytes(), {run.linear.memory, reach})) return false;
    run.rows += next.rows;
    run.stride = stride;
    return true;
  }

  /// The rows not yet moved go as one copy between the tiled surface and a linear surface whose pitch is their
  /// stride, which moves whole blocks of the tiled one at a time. The run keeps its tiled view, which the next
  /// packet may go on using.
  void movePendingRows() {
    const uint32_t rows = std::exchange(pending_.rows, 0);
    if (rows == 0) return;
    const RowRun& run = pending_;
    const uint64_t stride = run.stride != 0 ? run.stride : run.rowBytes();
    const auto layout = yolt::LayoutForMode(surfaces_.tiling(), {.bits = 8 * run.bytes,
                                                                 .width = static_cast<uint32_t>(stride / run.bytes),
                                                                 .height = rows,
                                                                 .mode = yolt::ArrayMode::LinearGeneral,
                                                                 .pitch = yolt::LayoutRequest::Pitch::Exact});
    const SurfaceView lines = surfaces_.map(layout, run.linear.address, {run.pitch, rows}, "a tiled DMA copy");
    if (!lines) return;
    const auto y = static_cast<int>(run.firstRow);
    const auto width = static_cast<int>(run.pitch), height = static_cast<int>(rows);
    if (run.toTiled)
      CopyElementsInBands(gpu_.workers(), lines, run.tiled, {0, y, width, y + height}, {.dy = -y}, run.bytes);
    else
      CopyElementsInBands(gpu_.workers(), run.tiled, lines, {0, 0, width, height}, {.dy = y}, run.bytes);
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

  /// The range of memory that the last linear rows lay in, from an address in it on.
  struct LinearRange {
    GpuAddress address = 0;
    std::span<std::byte> bytes;
  };

  Gpu& gpu_;
  SurfaceMapper surfaces_;
  RowRun pending_;
  LinearRange lastLinear_;
};

}  // namespace

std::unique_ptr<CommandProcessor> CreateYoltDmaEngine(Gpu& gpu) { return std::make_unique<DmaEngine>(gpu); }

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
