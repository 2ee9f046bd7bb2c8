#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vek::gpu {

/// What one coordinate contributes to an element's address: offsets add up, and swizzles combine by exclusive or.
struct AddressTerm {
  uint32_t offset = 0;
  uint32_t swizzle = 0;

  friend AddressTerm operator+(AddressTerm a, AddressTerm b) { return {a.offset + b.offset, a.swizzle ^ b.swizzle}; }
};

/// Where a layout keeps neighbouring elements next to each other in memory, so that fills and copies can move them
/// as runs of bytes. Found once, when the layout's tables are built.
struct ElementRuns {
  uint32_t elementBytes = 0;  ///< None were found while this is 0.
  /// For each x, where the run of elements that follow each other along the row, and contains x, ends. A run may
  /// still be broken where a row's term carries it over into another group; whoever uses it checks its two ends.
  std::vector<uint32_t> runEnds;
  /// Aligned blocks of this many elements whose elements fill one span of memory, in the same order in every block;
  /// a block too may be split between groups in a row of blocks, which its ends show.
  uint32_t blockWidth = 1, blockHeight = 1;
  /// A block's span as pieces of its rows: `count` elements from element `first` of the span on are those at x, x + 1
  /// and on of the block's row y.
  struct BlockRow {
    uint16_t first;
    uint8_t x, y, count;
  };
  std::vector<BlockRow> blockRows;
  /// No element's bytes are split between two groups, wherever it lies: its bytes follow each other in memory.
  bool elementsWhole = false;
};

/// Every tiling is separable: an address is made of one term for each of x, y, the slice and the sample. The offset
/// counts the bytes of one memory channel; the channels take turns group by group, and the swizzle picks one.
struct AddressTables {
  std::vector<AddressTerm> xs, ys, slices, samples;
  uint32_t groupMask = 0;
  uint32_t channelShift = 0;
  uint64_t reach = 0;  ///< No element ends beyond this many bytes.
  ElementRuns runs;

  size_t address(AddressTerm term) const { return Address(term, groupMask, channelShift); }
  static size_t Address(AddressTerm term, uint32_t groupMask, uint32_t channelShift) {
    return size_t{term.offset & ~groupMask} << channelShift | (term.offset & groupMask) | term.swizzle;
  }
};

/// The other form: layouts whose address mixes the bits of x and y through a descriptor cannot be split into terms,
/// so the whole offset of an element's first sample comes from one function. Its samples follow it at a stride.
struct HashedAddresses {
  std::function<uint64_t(uint32_t x, uint32_t y, uint32_t slice)> offset;
  uint32_t samples = 1;
  uint32_t sampleStride = 0;
  uint64_t reach = 0;  ///< No element ends beyond this many bytes.
  /// Aligned runs of this many elements along a row (a power of two) lie one after another, `elementBytes` apart:
  /// only the offset of a run's first element needs the function.
  uint32_t runWidth = 1;
  uint32_t elementBytes = 0;
  /// Aligned blocks of `runWidth` x `blockHeight` elements each fill one span, row after row.
  uint32_t blockHeight = 1;
  /// Each row of the first slice lies in one span, its elements `elementBytes` apart, as in a linear level.
  bool wholeRows = false;
  /// Where rows lie whole, the bytes from one row's start to the next's, so that a copy finds the starts of its rows
  /// without calling the function for each; 0 where they are not evenly spaced.
  uint64_t rowStride = 0;
  /// Aligned blocks of `spanWidth` x `spanHeight` elements each fill the aligned span of their bytes (a power of two)
  /// that holds their first element, in an order of their own; none where these are 0. The places of the elements
  /// within a span repeat every two spans across and every two down.
  uint32_t spanWidth = 0, spanHeight = 0;
};

/// The offsets of a hashed layout's elements in the first slice and sample, taken from its function once for each
/// run of a row, or once a row where rows lie whole. The last run of each of four neighbouring rows is kept: a quad's
/// two rows, or the three rows of texels that the bilinear taps of its two rows meet.
class RunOffsets {
 public:
  RunOffsets() = default;
  explicit RunOffsets(const HashedAddresses& hashed)
      : hashed_(&hashed), runMask_(hashed.wholeRows ? ~0u : hashed.runWidth - 1), elementBytes_(hashed.elementBytes) {}

  /// Called for every pixel and texel: only a new run leaves the caller.
  [[gnu::always_inline]] uint32_t at(uint32_t x, uint32_t y) {
    const uint32_t start = x & ~runMask_;
    Run& run = runs_[y % std::size(runs_)];
    if (run.x != start || run.y != y) [[unlikely]]
      find(run, start, y);
    return run.offset + (x - start) * elementBytes_;
  }

 private:
  struct Run {
    uint32_t x = UINT32_MAX, y = 0, offset = 0;
  };

  [[gnu::noinline]] void find(Run& run, uint32_t start, uint32_t y) const {
    run = {start, y, static_cast<uint32_t>(hashed_->offset(start, y, 0))};
  }

  const HashedAddresses* hashed_ = nullptr;
  uint32_t runMask_ = 0, elementBytes_ = 0;
  Run runs_[4];
};

/// A surface in host memory, in one of the two forms. Whoever makes one has checked that the coordinates to be used
/// lie in the memory. Its terms add up in either form, so a pixel's term plus a sample's term is the sample's.
struct SurfaceView {
  std::byte* base = nullptr;
  std::shared_ptr<const AddressTables> tables;
  std::shared_ptr<const HashedAddresses> hashed;

  explicit operator bool() const { return base != nullptr; }

  AddressTerm term(uint32_t x, uint32_t y, uint32_t slice) const {
    if (hashed) return {static_cast<uint32_t>(hashed->offset(x, y, slice)), 0};
    return tables->xs[x] + tables->ys[y] + tables->slices[slice];
  }
  uint32_t sampleCount() const { return hashed ? hashed->samples : static_cast<uint32_t>(tables->samples.size()); }
  AddressTerm sampleTerm(uint32_t sample) const {
    return hashed ? AddressTerm{sample * hashed->sampleStride, 0} : tables->samples[sample];
  }
  std::byte* at(AddressTerm term) const { return base + (hashed ? term.offset : tables->address(term)); }
  /// What row `y` of the first slice and sample adds to its elements' terms, and the term of the element at `x` of
  /// such a row. In the hashed form a row adds nothing and the element's term comes whole from the function.
  /// The term of row `y`; a row past the last, such as the lower row of a quad on the bottom edge, has none.
  AddressTerm rowTerm(uint32_t y) const {
    if (hashed || y >= tables->ys.size()) return AddressTerm{};
    return tables->ys[y] + tables->slices[0] + tables->samples[0];
  }
  AddressTerm termInRow(AddressTerm row, uint32_t x, uint32_t y) const {
    return hashed ? AddressTerm{static_cast<uint32_t>(hashed->offset(x, y, 0)), 0} : row + tables->xs[x];
  }
  /// All the bytes that an element of the view may lie in.
  std::span<std::byte> bytes() const {
    return base == nullptr ? std::span<std::byte>() : std::span(base, hashed ? hashed->reach : tables->reach);
  }
  std::byte* at(AddressTerm pixel, uint32_t sample, uint32_t byte = 0) const {
    return at(pixel + sampleTerm(sample) + AddressTerm{byte, 0});
  }
};

}  // namespace vek::gpu
