#include "gpu/pipeline/element_runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "gpu/pipeline/thread_scratch.h"
#include "gpu/pipeline/worker_pool.h"

namespace vek::gpu {
namespace {

/// A multiple of every element size, so that a span of whole elements is filled from the start of one pattern.
constexpr uint32_t kPatternBytes = 48;
/// From this length on, copying a span's bytes from an image of them is quicker than storing them piece by piece:
/// the copy writes whole lines without reading them first.
constexpr size_t kLongSpan = 2048;
/// From this length on, a run of a square's blocks is copied from an image of its bytes, made once for the squares
/// whose blocks lie alike, rather than stored block by block.
constexpr size_t kImagedRun = 1024;
/// Many copies of the pattern, from which long spans are copied.
constexpr size_t kWidePatternBytes = 64 * kPatternBytes;
/// The side of the aligned squares of the window whose blocks a fill gathers, across all its surfaces, into runs.
constexpr int kSquareSide = 32;
/// The rows of a band of a copy that one worker takes, a multiple of every block's height.
constexpr int kBandRows = 32;
/// The rows of a band of a fill that one worker takes, a multiple of the squares' side.
constexpr int kFillBandRows = 64;
/// How many bytes of a band of blocks a copy into rows gathers at a time.
constexpr size_t kGatheredBytes = 64 * 1024;

/// The block sizes tried, the largest first.
constexpr std::array<std::array<uint32_t, 2>, 9> kBlockSizes{
    {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 2}}};

/// An address is its group's bits, then the swizzle, then the offset's bits above the group, as long as no swizzle
/// reaches into a neighbour's bits: then offsets that follow each other within a group give bytes that do too.
bool SwizzlesStayInTheirBits(const AddressTables& tables) {
  const uint64_t limit = (uint64_t{tables.groupMask} + 1) << tables.channelShift;
  for (const auto* terms : {&tables.xs, &tables.ys, &tables.samples, &tables.slices})
    for (const AddressTerm term : *terms)
      if ((term.swizzle & tables.groupMask) != 0 || term.swizzle >= limit) return false;
  return true;
}

/// Whether every whole block of `side` terms repeats the first block's steps with one swizzle, and gives them back.
bool RepeatsItsSteps(std::span<const AddressTerm> terms, uint32_t side, std::vector<uint32_t>& steps) {
  if (terms.size() < side) return false;
  steps.clear();
  for (uint32_t i = 0; i < side; ++i) steps.push_back(terms[i].offset - terms[0].offset);
  for (size_t start = 0; start + side <= terms.size(); start += side)
    for (uint32_t i = 0; i < side; ++i)
      if (terms[start + i].offset - terms[start].offset != steps[i] || terms[start + i].swizzle != terms[start].swizzle)
        return false;
  return true;
}

/// The rows of a block in the order of its span, if its elements fill one.
std::optional<std::vector<ElementRuns::BlockRow>> RowsOfOneSpan(const std::vector<uint32_t>& xSteps,
                                                                const std::vector<uint32_t>& ySteps,
                                                                uint32_t elementBytes) {
  struct Place {
    uint64_t offset;
    uint8_t x, y;
  };
  std::vector<Place> places;
  for (size_t y = 0; y < ySteps.size(); ++y)
    for (size_t x = 0; x < xSteps.size(); ++x)
      places.push_back({uint64_t{xSteps[x]} + ySteps[y], static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
  std::ranges::sort(places, {}, &Place::offset);
  std::vector<ElementRuns::BlockRow> rows;
  for (size_t i = 0; i < places.size(); ++i) {
    const Place& place = places[i];
    if (place.offset != i * elementBytes) return std::nullopt;
    if (!rows.empty() && rows.back().y == place.y && rows.back().x + rows.back().count == place.x)
      ++rows.back().count;
    else
      rows.push_back({static_cast<uint16_t>(i), place.x, place.y, 1});
  }
  return rows;
}

void FindBlocks(AddressTables& tables, uint32_t elementBytes) {
  std::vector<uint32_t> xSteps, ySteps;
  for (const auto [width, height] : kBlockSizes) {
    if (!RepeatsItsSteps(tables.xs, width, xSteps) || !RepeatsItsSteps(tables.ys, height, ySteps)) continue;
    if (auto rows = RowsOfOneSpan(xSteps, ySteps, elementBytes)) {
      tables.runs.blockWidth = width;
      tables.runs.blockHeight = height;
      tables.runs.blockRows = std::move(*rows);
      return;
    }
  }
}

/// Whether the bytes from `first` to `last` bytes of offset beyond it follow each other in memory: within a group they
/// do, and in layouts without groups everywhere.
bool StaysInItsGroup(const AddressTables& tables, AddressTerm first, uint32_t last) {
  if (tables.groupMask == 0) return tables.channelShift == 0;
  return (first.offset & tables.groupMask) + last <= tables.groupMask;
}

/// Whether no element of the layout runs over the end of its group. An element starts where the offsets of its terms
/// add up, so the places within a group where elements can start are the sums of the places of the terms of each
/// coordinate; none may lie within the last `elementBytes - 1` bytes of a group.
bool ElementsStayInTheirGroups(const AddressTables& tables, uint32_t elementBytes) {
  if (tables.groupMask == 0) return tables.channelShift == 0;
  const uint32_t group = tables.groupMask + 1;
  std::vector<uint8_t> starts(group), sums(group);
  starts[0] = true;
  std::vector<uint32_t> places;
  for (const auto* terms : {&tables.xs, &tables.ys, &tables.samples, &tables.slices}) {
    places.clear();
    for (const AddressTerm term : *terms) places.push_back(term.offset & tables.groupMask);
    std::ranges::sort(places);
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::ranges::fill(sums, 0);
    for (uint32_t start = 0; start < group; ++start)
      if (starts[start])
        for (const uint32_t place : places) sums[(start + place) & tables.groupMask] = true;
    std::swap(starts, sums);
  }
  for (uint32_t start = group - std::min(group, elementBytes - 1); start < group; ++start)
    if (starts[start]) return false;
  return true;
}

/// Writes runs of one element's bits, and the single elements between them.
class ElementFiller {
 public:
  ElementFiller(const SurfaceView& view, std::span<const std::byte> element)
      : base_(view.base), tables_(*view.tables), bytes_(static_cast<uint32_t>(element.size())), element_(element) {
    switch (bytes_) {
      case 1: repeat<1>(); break;
      case 2: repeat<2>(); break;
      case 3: repeat<3>(); break;
      case 4: repeat<4>(); break;
      case 8: repeat<8>(); break;
      default: repeat<16>(); break;
    }
  }

  void fillRow(AddressTerm row, int x0, int x1) const {
    const std::vector<uint32_t>& ends = tables_.runs.runEnds;
    for (auto x = static_cast<uint32_t>(x0); x < static_cast<uint32_t>(x1);) {
      const uint32_t end = std::min(ends[x], static_cast<uint32_t>(x1));
      const AddressTerm first = row + tables_.xs[x];
      if (end - x < 2 || !fillSpan(first, end - x))
        for (uint32_t k = x; k < end; ++k) fillElement(row + tables_.xs[k]);
      x = end;
    }
  }

  void fillBlock(AddressTerm plane, uint32_t x, uint32_t y) const {
    const ElementRuns& runs = tables_.runs;
    if (fillSpan(plane + tables_.ys[y] + tables_.xs[x], runs.blockWidth * runs.blockHeight)) return;
    for (uint32_t row = y; row < y + runs.blockHeight; ++row)
      fillRow(plane + tables_.ys[row], static_cast<int>(x), static_cast<int>(x + runs.blockWidth));
  }

  /// Whole elements from `to` on, the first of them at `to`.
  void fillBytes(std::byte* to, size_t left) const {
    if (left >= kLongSpan) {
      if (wide_ == nullptr) wide_ = WidePattern(pattern_, element_);
      const std::byte* const wide = wide_;
      for (size_t chunk; (chunk = std::min(left - left % kPatternBytes, kWidePatternBytes)) != 0;) {
        std::memcpy(to, wide, chunk);
        to += chunk;
        left -= chunk;
      }
    }
    FillChunks<kPatternBytes>(to, left);
    if (bytes_ % 3 == 0) return FillChunks<3>(to, left);
    FillChunks<16>(to, left);
    FillChunks<8>(to, left);
    FillChunks<4>(to, left);
    FillChunks<2>(to, left);
    FillChunks<1>(to, left);
  }

  std::span<const std::byte> element() const { return element_; }

 private:
  /// False where the span is split between groups.
  bool fillSpan(AddressTerm first, uint32_t elements) const {
    if (!StaysInItsGroup(tables_, first, (elements - 1) * bytes_)) return false;
    fillBytes(base_ + tables_.address(first), size_t{elements} * bytes_);
    return true;
  }

  /// Many copies of the pattern, which each thread keeps for its next fill of the same element. Apart, so that the
  /// short fills do not look for the thread's copy.
  [[gnu::noinline]] static const std::byte* WidePattern(const std::array<std::byte, kPatternBytes>& pattern,
                                                        std::span<const std::byte> element) {
    struct Wide {
      size_t elementBytes = 0;
      std::array<std::byte, 16> element{};
      alignas(64) std::array<std::byte, kWidePatternBytes> bytes;
    };
    thread_local Wide t_wide;
    if (t_wide.elementBytes != element.size() ||
        std::memcmp(t_wide.element.data(), element.data(), element.size()) != 0) {
      t_wide.elementBytes = element.size();
      std::memcpy(t_wide.element.data(), element.data(), element.size());
      for (size_t at = 0; at < kWidePatternBytes; at += kPatternBytes)
        std::memcpy(t_wide.bytes.data() + at, pattern.data(), kPatternBytes);
    }
    return t_wide.bytes.data();
  }

  /// From a copy of the element, which the compiler then knows to lie apart from the pattern.
  template <size_t kBytes>
  void repeat() {
    std::array<std::byte, kBytes> element;
    std::memcpy(element.data(), element_.data(), kBytes);
    for (size_t at = 0; at < kPatternBytes; at += kBytes) std::memcpy(pattern_.data() + at, element.data(), kBytes);
  }

  /// Each chunk is a whole number of elements, and the pattern begins with a whole element.
  template <size_t kBytes>
  void FillChunks(std::byte*& to, size_t& left) const {
    for (; left >= kBytes; left -= kBytes, to += kBytes) std::memcpy(to, pattern_.data(), kBytes);
  }

  /// An element of three bytes may be split between groups.
  void fillElement(AddressTerm term) const {
    std::byte* const first = base_ + tables_.address(term);
    if (base_ + tables_.address(term + AddressTerm{bytes_ - 1, 0}) == first + bytes_ - 1)
      return static_cast<void>(std::memcpy(first, element_.data(), bytes_));
    for (uint32_t i = 0; i < bytes_; ++i) base_[tables_.address(term + AddressTerm{i, 0})] = element_[i];
  }

  std::byte* base_;
  const AddressTables& tables_;
  uint32_t bytes_;
  std::span<const std::byte> element_;
  alignas(16) std::array<std::byte, kPatternBytes> pattern_;
  mutable const std::byte* wide_ = nullptr;
};

/// Block sides are powers of two, and the coordinates aligned are not negative.
int AlignUpTo(int value, uint32_t step) {
  const auto s = static_cast<int>(step);
  return (value + s - 1) & -s;
}

int AlignDownTo(int value, uint32_t step) { return value & -static_cast<int>(step); }

void FillPlane(const ElementFiller& filler, const AddressTables& tables, AddressTerm plane, const PixelRect& rect) {
  const ElementRuns& runs = tables.runs;
  const int x0 = AlignUpTo(rect.x0, runs.blockWidth), x1 = AlignDownTo(rect.x1, runs.blockWidth);
  const int y0 = AlignUpTo(rect.y0, runs.blockHeight), y1 = AlignDownTo(rect.y1, runs.blockHeight);
  const auto fillRows = [&](int from, int to, int left, int right) {
    if (left < right)
      for (int y = from; y < to; ++y) filler.fillRow(plane + tables.ys[y], left, right);
  };
  if (runs.blockHeight < 2 || x0 >= x1 || y0 >= y1) return fillRows(rect.y0, rect.y1, rect.x0, rect.x1);
  fillRows(rect.y0, y0, rect.x0, rect.x1);
  fillRows(y0, y1, rect.x0, x0);
  fillRows(y0, y1, x1, rect.x1);
  fillRows(y1, rect.y1, rect.x0, rect.x1);
  for (int y = y0; y < y1; y += static_cast<int>(runs.blockHeight))
    for (int x = x0; x < x1; x += static_cast<int>(runs.blockWidth))
      filler.fillBlock(plane, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

/// One sample plane of a fill, of a surface whose blocks divide the squares.
struct BlockPlane {
  const ElementFiller* filler;
  const AddressTables* tables;
  std::byte* base;
  AddressTerm plane;
};

/// A block that lies in one span, and the plane that it belongs to.
struct BlockSpan {
  std::byte* first;
  uint32_t bytes;
  uint32_t plane;
};

/// The bytes of a run: where each of its blocks lies in it, of which plane, and the elements of those planes.
struct RunImage {
  std::vector<std::pair<size_t, uint32_t>> blocks;
  std::vector<std::vector<std::byte>> elements;  ///< By plane.
  std::shared_ptr<std::vector<std::byte>> bytes;
};

/// What a plane of a square's fill is made of, as far as the runs of the square depend on it.
struct PlaneShape {
  uint32_t blockWidth = 0, blockHeight = 0;
  std::vector<std::byte> element;
};

/// The runs that a square's blocks made, kept for the next squares whose blocks lie as its did. The blocks are named
/// by their place in the order in which a square's blocks are listed (plane by plane, row by row), so that a square
/// that matches is filled from its own blocks' addresses.
struct KeptSquare {
  struct Run {
    uint32_t first = 0, count = 0;  ///< Of `blocks`.
    size_t bytes = 0;
    std::shared_ptr<const std::vector<std::byte>> image;  ///< Only for a run long enough to be copied.
  };
  std::vector<PlaneShape> planes;
  /// How far each listed block lies from the first listed one.
  std::vector<uintptr_t> places;
  /// The listed blocks by address, and the runs they make.
  std::vector<uint32_t> blocks;
  std::vector<Run> runs;
};

/// What each thread keeps from one fill to the next, so that a fill allocates nothing once the thread has filled
/// such surfaces before.
struct FillScratch {
  std::vector<ElementFiller> fillers;
  std::vector<BlockPlane> planes;
  std::vector<BlockSpan> listed, spans;
  std::vector<uint32_t> order;
  std::vector<RunImage> images;
  std::vector<KeptSquare> squares;
  size_t nextSquare = 0;  ///< The kept square that the next new arrangement replaces.
};
/// Out of line, so that the compiler holds the thread's scratch as an address rather than looking it up again.
[[gnu::noinline]] FillScratch& ThreadFillScratch() { return ThreadScratch<FillScratch>::get(); }

/// The blocks of all the planes of a fill in one square, sorted by address, make runs of bytes. A run long enough is
/// copied from an image of its bytes, made once for each arrangement of blocks and elements: the squares of a
/// surface mostly share one, and those of a depth and a stencil plane that take turns in memory one more. The runs
/// of an arrangement are kept as well: a square whose blocks lie as those of a kept square goes by its runs, and only
/// a new arrangement is sorted.
class SquareFiller {
 public:
  SquareFiller(std::span<const BlockPlane> planes, FillScratch& scratch)
      : planes_(planes),
        listed_(scratch.listed),
        spans_(scratch.spans),
        order_(scratch.order),
        images_(scratch.images),
        squares_(scratch.squares),
        nextSquare_(scratch.nextSquare) {
    // The candidates point into the kept squares, so that vector never grows past this.
    squares_.reserve(kSquaresKept);
    for (KeptSquare& square : squares_)
      if (isFor(square)) candidates_[candidateCount_++] = &square;
  }

  void fill(int x0, int y0) {
    if (!list(x0, y0)) return fillEachBlock(x0, y0);
    for (size_t i = 0; i < candidateCount_; ++i)
      if (liesAs(*candidates_[i])) return fillAs(*candidates_[i]);
    if (!sort()) return fillEachBlock(x0, y0);
    KeptSquare& kept = keep();
    for (size_t i = 0; i < spans_.size();) {
      size_t j = i + 1;
      std::byte* end = spans_[i].first + spans_[i].bytes;
      for (; j < spans_.size() && spans_[j].first == end; ++j) end += spans_[j].bytes;
      const auto bytes = static_cast<size_t>(end - spans_[i].first);
      KeptSquare::Run& run = kept.runs.emplace_back(
          KeptSquare::Run{static_cast<uint32_t>(i), static_cast<uint32_t>(j - i), bytes, nullptr});
      if (bytes >= kImagedRun) run.image = imageOf(std::span(spans_).subspan(i, j - i), bytes);
      i = j;
    }
    fillAs(kept);
  }

 private:
  static constexpr size_t kImagesKept = 16;
  static constexpr size_t kSquaresKept = 8;

  /// Lists the square's blocks plane by plane and row by row; false where a block is split between groups.
  bool list(int x0, int y0) {
    size_t count = 0;
    for (const BlockPlane& plane : planes_) {
      const ElementRuns& runs = plane.tables->runs;
      count += (kSquareSide / runs.blockWidth) * (kSquareSide / runs.blockHeight);
    }
    listed_.resize(count);
    BlockSpan* to = listed_.data();
    for (uint32_t index = 0; index < planes_.size(); ++index) {
      const BlockPlane& plane = planes_[index];
      const AddressTables& tables = *plane.tables;
      const ElementRuns& runs = tables.runs;
      const uint32_t bytes = runs.blockWidth * runs.blockHeight * runs.elementBytes;
      for (int y = y0; y < y0 + kSquareSide; y += static_cast<int>(runs.blockHeight)) {
        const AddressTerm row = plane.plane + tables.ys[y];
        for (int x = x0; x < x0 + kSquareSide; x += static_cast<int>(runs.blockWidth)) {
          const AddressTerm first = row + tables.xs[x];
          if (!StaysInItsGroup(tables, first, bytes - 1)) return false;
          *to++ = {plane.base + tables.address(first), bytes, index};
        }
      }
    }
    return true;
  }

  static uintptr_t PlaceOf(const std::byte* block, const std::byte* origin) {
    return reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(origin);
  }

  bool liesAs(const KeptSquare& square) const {
    if (square.places.size() != listed_.size()) return false;
    const std::byte* const origin = listed_.front().first;
    for (size_t i = 0; i < listed_.size(); ++i)
      if (PlaceOf(listed_[i].first, origin) != square.places[i]) return false;
    return true;
  }

  /// Sorts the listed blocks by address; false where two of them share bytes: then the planes are filled in turn.
  bool sort() {
    order_.resize(listed_.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::ranges::sort(order_, std::less<>{}, [this](uint32_t i) { return listed_[i].first; });
    spans_.clear();
    for (const uint32_t i : order_) spans_.push_back(listed_[i]);
    for (size_t i = 1; i < spans_.size(); ++i)
      if (std::less<>{}(spans_[i].first, spans_[i - 1].first + spans_[i - 1].bytes)) return false;
    return true;
  }

  /// Whether a kept square's planes have the blocks and elements of this fill's.
  bool isFor(const KeptSquare& square) const {
    if (square.planes.size() != planes_.size()) return false;
    for (size_t i = 0; i < planes_.size(); ++i) {
      const PlaneShape& shape = square.planes[i];
      const ElementRuns& runs = planes_[i].tables->runs;
      if (shape.blockWidth != runs.blockWidth || shape.blockHeight != runs.blockHeight ||
          !std::ranges::equal(shape.element, planes_[i].filler->element()))
        return false;
    }
    return true;
  }

  /// A kept square for the arrangement just sorted, in place of the one kept longest, with no runs yet.
  KeptSquare& keep() {
    KeptSquare* square = nullptr;
    if (squares_.size() < kSquaresKept) {
      square = &squares_.emplace_back();
    } else {
      square = &squares_[nextSquare_];
      nextSquare_ = (nextSquare_ + 1) % kSquaresKept;
      const auto end = std::remove(candidates_.begin(), candidates_.begin() + candidateCount_, square);
      candidateCount_ = static_cast<size_t>(end - candidates_.begin());
    }
    square->planes.clear();
    for (const BlockPlane& plane : planes_) {
      const ElementRuns& runs = plane.tables->runs;
      const std::span<const std::byte> element = plane.filler->element();
      square->planes.push_back({runs.blockWidth, runs.blockHeight, {element.begin(), element.end()}});
    }
    const std::byte* const origin = listed_.front().first;
    square->places.clear();
    for (const BlockSpan& block : listed_) square->places.push_back(PlaceOf(block.first, origin));
    square->blocks = order_;
    square->runs.clear();
    candidates_[candidateCount_++] = square;
    return *square;
  }

  void fillAs(const KeptSquare& square) const {
    for (const KeptSquare::Run& run : square.runs) {
      const uint32_t first = square.blocks[run.first];
      if (run.image) {
        std::memcpy(listed_[first].first, run.image->data(), run.bytes);
        continue;
      }
      for (uint32_t k = run.first; k < run.first + run.count; ++k) {
        const BlockSpan& block = listed_[square.blocks[k]];
        planes_[block.plane].filler->fillBytes(block.first, block.bytes);
      }
    }
  }

  void fillEachBlock(int x0, int y0) const {
    for (const BlockPlane& plane : planes_) {
      const ElementRuns& runs = plane.tables->runs;
      for (int y = y0; y < y0 + kSquareSide; y += static_cast<int>(runs.blockHeight))
        for (int x = x0; x < x0 + kSquareSide; x += static_cast<int>(runs.blockWidth))
          plane.filler->fillBlock(plane.plane, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    }
  }

  std::shared_ptr<const std::vector<std::byte>> imageOf(std::span<const BlockSpan> run, size_t bytes) {
    const auto matches = [&](const RunImage& image) {
      if (image.bytes->size() != bytes || image.blocks.size() != run.size() || image.elements.size() != planes_.size())
        return false;
      for (size_t i = 0; i < run.size(); ++i)
        if (image.blocks[i] != std::pair{static_cast<size_t>(run[i].first - run.front().first), run[i].plane})
          return false;
      for (size_t i = 0; i < planes_.size(); ++i)
        if (!std::ranges::equal(image.elements[i], planes_[i].filler->element())) return false;
      return true;
    };
    if (const auto kept = std::ranges::find_if(images_, matches); kept != images_.end()) return kept->bytes;
    if (images_.size() == kImagesKept) images_.erase(images_.begin());
    RunImage& image = images_.emplace_back();
    for (const BlockPlane& plane : planes_)
      image.elements.emplace_back(plane.filler->element().begin(), plane.filler->element().end());
    image.bytes = std::make_shared<std::vector<std::byte>>(bytes);
    for (const BlockSpan& block : run) {
      const auto offset = static_cast<size_t>(block.first - run.front().first);
      image.blocks.emplace_back(offset, block.plane);
      planes_[block.plane].filler->fillBytes(image.bytes->data() + offset, block.bytes);
    }
    return image.bytes;
  }

  std::span<const BlockPlane> planes_;
  std::vector<BlockSpan>& listed_;
  std::vector<BlockSpan>& spans_;
  std::vector<uint32_t>& order_;
  std::vector<RunImage>& images_;
  std::vector<KeptSquare>& squares_;
  size_t& nextSquare_;
  /// The kept squares of this fill's planes.
  std::array<KeptSquare*, kSquaresKept> candidates_{};
  size_t candidateCount_ = 0;
};

/// The squares that lie wholly inside `rect` go together; the rest of it goes plane by plane.
void FillPlanes(std::span<const BlockPlane> planes, const PixelRect& rect, FillScratch& scratch) {
  if (planes.empty()) return;  // a clear whose masks keep every surface as it is
  const PixelRect squares{AlignUpTo(rect.x0, kSquareSide), AlignUpTo(rect.y0, kSquareSide),
                          AlignDownTo(rect.x1, kSquareSide), AlignDownTo(rect.y1, kSquareSide)};
  if (squares.empty()) {
    for (const BlockPlane& plane : planes) FillPlane(*plane.filler, *plane.tables, plane.plane, rect);
    return;
  }
  const PixelRect edges[] = {{rect.x0, rect.y0, rect.x1, squares.y0},
                             {rect.x0, squares.y0, squares.x0, squares.y1},
                             {squares.x1, squares.y0, rect.x1, squares.y1},
                             {rect.x0, squares.y1, rect.x1, rect.y1}};
  for (const BlockPlane& plane : planes)
    for (const PixelRect& edge : edges)
      if (!edge.empty()) FillPlane(*plane.filler, *plane.tables, plane.plane, edge);
  SquareFiller filler(planes, scratch);
  for (int y = squares.y0; y < squares.y1; y += kSquareSide)
    for (int x = squares.x0; x < squares.x1; x += kSquareSide) filler.fill(x, y);
}

/// The road for views without runs: each element's address on its own.
void StoreEachElement(const SurfaceView& view, const PixelRect& rect, std::span<const std::byte> element) {
  const auto bytes = static_cast<uint32_t>(element.size());
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x) {
      const AddressTerm pixel = view.term(x, y, 0);
      for (uint32_t sample = 0; sample < view.sampleCount(); ++sample) {
        const AddressTerm term = pixel + view.sampleTerm(sample);
        std::byte* const first = view.at(term);
        if (view.at(term + AddressTerm{bytes - 1, 0}) == first + bytes - 1) {
          std::memcpy(first, element.data(), bytes);
          continue;
        }
        for (uint32_t i = 0; i < bytes; ++i) *view.at(term + AddressTerm{i, 0}) = element[i];
      }
    }
  }
}

bool HasRunsOf(const SurfaceView& view, size_t elementBytes) {
  return view.tables && view.tables->runs.elementBytes == elementBytes;
}

/// Of a hashed view whose elements are `elementBytes` long: the blocks that lie in one span, or none.
const HashedAddresses* HashedBlocksOf(const SurfaceView& view, size_t elementBytes) {
  const HashedAddresses* layout = view.hashed.get();
  if (layout == nullptr || layout->elementBytes != elementBytes ||
      (layout->runWidth * layout->blockHeight < 2 && !layout->wholeRows))
    return nullptr;
  return layout;
}

/// Past any row's end, yet low enough that a shift of a row's length may be taken from it without wrapping.
constexpr uint32_t kPastTheRow = INT32_MAX;

/// Where the run of a hashed layout's elements that follow each other from x on ends: at the end of its aligned run,
/// or past the row where rows lie whole.
uint32_t HashedRunEnd(const HashedAddresses& layout, uint32_t x) {
  return layout.wholeRows ? kPastTheRow : x / layout.runWidth * layout.runWidth + layout.runWidth;
}

template <size_t kBytes>
void FillPartsOf(std::byte* to, size_t elements, const std::byte* part, uint32_t stride) {
  std::array<std::byte, kBytes> bytes;
  std::memcpy(bytes.data(), part, kBytes);
  for (size_t i = 0; i < elements; ++i) std::memcpy(to + i * stride, bytes.data(), kBytes);
}

/// `part` to the first bytes of each of `elements` elements `stride` bytes apart from `to` on, by stores of its own
/// size; false for a size that has none.
bool StorePartsWhole(std::byte* to, size_t elements, std::span<const std::byte> part, uint32_t stride) {
  switch (part.size()) {
    case 1: FillPartsOf<1>(to, elements, part.data(), stride); return true;
    case 2: FillPartsOf<2>(to, elements, part.data(), stride); return true;
    case 3: FillPartsOf<3>(to, elements, part.data(), stride); return true;
    case 4: FillPartsOf<4>(to, elements, part.data(), stride); return true;
    case 8: FillPartsOf<8>(to, elements, part.data(), stride); return true;
    case 16: FillPartsOf<16>(to, elements, part.data(), stride); return true;
    default: return false;
  }
}

/// `elements` copies of `element` from `to` on. A short run, such as the row of a block that a draw's span meets, is
/// stored element by element; a longer one is its first copy doubled.
void FillWithCopies(std::byte* to, size_t elements, std::span<const std::byte> element) {
  constexpr size_t kShortRunBytes = 64;
  const size_t bytes = elements * element.size();
  if (bytes <= kShortRunBytes && StorePartsWhole(to, elements, element, static_cast<uint32_t>(element.size()))) return;
  std::memcpy(to, element.data(), element.size());
  for (size_t done = element.size(); done < bytes; done *= 2) std::memcpy(to + done, to, std::min(done, bytes - done));
}

/// The first bytes of each of `elements` elements `stride` bytes apart from `to` on, such as the depth bytes of
/// elements that also hold a stencil byte, take the bits of `part`; the rest of each is kept.
void FillParts(std::byte* to, size_t elements, std::span<const std::byte> part, uint32_t stride) {
  if (StorePartsWhole(to, elements, part, stride)) return;
  for (size_t i = 0; i < elements; ++i) std::memcpy(to + i * stride, part.data(), part.size());
}

/// Of a hashed view with runs, where `bytes` of each element are filled: the whole element, or its first bytes.
const HashedAddresses* HashedRunsForFill(const SurfaceView& view, size_t bytes) {
  const HashedAddresses* layout = view.hashed.get();
  return layout != nullptr && bytes != 0 && bytes <= layout->elementBytes ? HashedBlocksOf(view, layout->elementBytes)
                                                                          : nullptr;
}

/// Fills `rect` by `block(x, y)` for each aligned block of `width` x `height` inside it, and by `rest(rect)` for each
/// of the four rectangles around those blocks, some of them empty.
template <class Block, class Rest>
void ByBlocks(const PixelRect& rect, int width, int height, Block block, Rest rest) {
  const auto up = [](int value, int step) { return (value + step - 1) / step * step; };
  const auto down = [](int value, int step) { return value / step * step; };
  const PixelRect inner{up(rect.x0, width), up(rect.y0, height), down(rect.x1, width), down(rect.y1, height)};
  if (inner.empty()) return rest(rect);
  rest(PixelRect{rect.x0, rect.y0, rect.x1, inner.y0});
  rest(PixelRect{rect.x0, inner.y0, inner.x0, inner.y1});
  rest(PixelRect{inner.x1, inner.y0, rect.x1, inner.y1});
  rest(PixelRect{rect.x0, inner.y1, rect.x1, rect.y1});
  for (int y = inner.y0; y < inner.y1; y += height)
    for (int x = inner.x0; x < inner.x1; x += width) block(x, y);
}

/// A hashed view's macro blocks and then its blocks as one span each, and the rows of its edges by the blocks' rows.
/// `element` may be shorter than the layout's elements: then only its bytes of each are written.
void FillHashedBlocks(const SurfaceView& view, const HashedAddresses& layout, const PixelRect& rect,
                      std::span<const std::byte> element) {
  const auto fill = [&](std::byte* to, size_t elements) {
    if (element.size() == layout.elementBytes) return FillWithCopies(to, elements, element);
    FillParts(to, elements, element, layout.elementBytes);
  };
  const auto width = static_cast<int>(layout.runWidth), height = static_cast<int>(layout.blockHeight);
  const auto at = [&](int x, int y) { return view.base + layout.offset(x, y, 0); };
  const auto fillRows = [&](const PixelRect& rows) {
    for (int y = rows.y0; y < rows.y1; ++y)
      for (int x = rows.x0; x < rows.x1;) {
        const int end = layout.wholeRows ? rows.x1 : std::min(x / width * width + width, rows.x1);
        fill(at(x, y), static_cast<size_t>(end - x));
        x = end;
      }
  };
  const size_t blockElements = size_t{layout.runWidth} * layout.blockHeight;
  const auto fillBlocks = [&](const PixelRect& blocks) {
    ByBlocks(
        blocks, width, height, [&](int x, int y) { fill(at(x, y), blockElements); }, fillRows);
  };
  if (layout.spanWidth == 0) return fillBlocks(rect);
  const size_t spanElements = size_t{layout.spanWidth} * layout.spanHeight;
  const uint64_t spanMask = spanElements * layout.elementBytes - 1;
  const auto fillSpan = [&](int x, int y) { fill(view.base + (layout.offset(x, y, 0) & ~spanMask), spanElements); };
  ByBlocks(rect, static_cast<int>(layout.spanWidth), static_cast<int>(layout.spanHeight), fillSpan, fillBlocks);
}

/// The address of one element of a row, in either form.
class RowAddresses {
 public:
  RowAddresses(const SurfaceView& view, int y, uint32_t elementBytes)
      : view_(view), tables_(view.tables.get()), y_(static_cast<uint32_t>(y)) {
    if (tables_) row_ = tables_->ys[y_] + tables_->slices[0] + tables_->samples[0];
    hashed_ = HashedBlocksOf(view, elementBytes);
  }

  AddressTerm term(uint32_t x) const { return tables_ ? row_ + tables_->xs[x] : view_.term(x, y_, 0); }
  std::byte* at(AddressTerm term) const { return tables_ ? view_.base + tables_->address(term) : view_.at(term); }
  /// Where the run of elements that follow each other from x ends, or x + 1 without runs.
  uint32_t runEnd(uint32_t x) const {
    if (tables_) return tables_->runs.runEnds[x];
    return hashed_ ? HashedRunEnd(*hashed_, x) : x + 1;
  }
  const AddressTables* tables() const { return tables_; }

 private:
  const SurfaceView& view_;
  const AddressTables* tables_;
  uint32_t y_;
  AddressTerm row_;
  const HashedAddresses* hashed_ = nullptr;  ///< Of a hashed view with runs.
};

/// The first of `elements` that follow each other from `term`, or null where they are split between groups.
std::byte* SpanAt(const RowAddresses& row, AddressTerm term, uint32_t elements, uint32_t elementBytes) {
  if (elements > 1 && row.tables() && !StaysInItsGroup(*row.tables(), term, (elements - 1) * elementBytes))
    return nullptr;
  return row.at(term);
}

/// Short runs are copied element by element, in sizes that the compiler knows; `kBytes` is 0 where it does not.
template <uint32_t kBytes>
void CopyRows(const SurfaceView& from, const SurfaceView& to, const PixelRect& area, ElementShift shift,
              uint32_t elementBytes = kBytes) {
  constexpr uint32_t kShortRun = 64;
  const auto copyElement = [&](std::byte* into, const std::byte* out) {
    if constexpr (kBytes != 0)
      std::memcpy(into, out, kBytes);
    else
      std::memcpy(into, out, elementBytes);
  };
  const auto hasRuns = [elementBytes](const SurfaceView& view) {
    return HasRunsOf(view, elementBytes) || HashedBlocksOf(view, elementBytes) != nullptr;
  };
  const bool runs = hasRuns(from) && hasRuns(to);
  for (int y = area.y0; y < area.y1; ++y) {
    const RowAddresses source(from, shift.stepY * y + shift.dy, elementBytes), destination(to, y, elementBytes);
    for (auto x = static_cast<uint32_t>(area.x0); x < static_cast<uint32_t>(area.x1);) {
      const uint32_t sx = x + static_cast<uint32_t>(shift.dx);
      uint32_t end = x + 1;
      if (runs) end = std::min({static_cast<uint32_t>(area.x1), destination.runEnd(x), source.runEnd(sx) - (sx - x)});
      std::byte* const into = SpanAt(destination, destination.term(x), end - x, elementBytes);
      const std::byte* const out = SpanAt(source, source.term(sx), end - x, elementBytes);
      const uint32_t bytes = (end - x) * elementBytes;
      if (into == nullptr || out == nullptr) {
        for (uint32_t k = x; k < end; ++k)
          copyElement(destination.at(destination.term(k)), source.at(source.term(k - x + sx)));
      } else if (bytes > kShortRun) {
        std::memmove(into, out, bytes);
      } else {
        for (uint32_t at = 0; at < bytes; at += elementBytes) copyElement(into + at, out + at);
      }
      x = end;
    }
  }
}

bool IsBlocked(const SurfaceView& view, uint32_t elementBytes) {
  return HasRunsOf(view, elementBytes) && view.tables->runs.blockHeight > 1;
}

/// Each row lies in one span, so that an element's place is its row's plus x elements.
bool IsRowMajor(const SurfaceView& view, uint32_t elementBytes) {
  if (!HasRunsOf(view, elementBytes)) return false;
  const AddressTables& tables = *view.tables;
  return tables.groupMask == 0 && tables.channelShift == 0 && tables.runs.runEnds[0] == tables.xs.size();
}

/// A row of a block: from where in the block's span, to where among the gathered rows, and how many bytes.
struct RowPiece {
  uint32_t inBlock, inRows, bytes;
};

/// A row of a block that a copy into blocks takes from a row-major surface: where it goes in the block's span, how
/// many bytes, and where it comes from for the band's first block.
struct SourcePiece {
  uint32_t inBlock, bytes;
  const std::byte* from;
};

/// What copies between blocks and rows keep for their bands, which each thread keeps from copy to copy: the rows
/// that a copy into rows gathers, and where the rows of a block go or come from.
struct GatherScratch {
  std::vector<std::byte> rows;
  std::vector<RowPiece> pieces;
  std::vector<SourcePiece> sources;
};
[[gnu::noinline]] GatherScratch& ThreadGatherScratch() { return ThreadScratch<GatherScratch>::get(); }

/// A copy between a surface of blocks and a row-major one, where the source's rows go up or down one at a time,
/// taken a block at a time: each block's span is moved by its rows. The edges that no whole block covers go the row
/// road.
template <uint32_t kBytes>
class BlockCopy {
 public:
  BlockCopy(const SurfaceView& from, const SurfaceView& to, ElementShift shift, uint32_t elementBytes)
      // A surface narrower than its tiles is row-major and blocked at once: the copy walks by blocks the side that
      // is not row-major.
      : toBlocks_(!(IsBlocked(from, elementBytes) && IsRowMajor(to, elementBytes))),
        blocked_(toBlocks_ ? to : from),
        rowMajor_(toBlocks_ ? from : to),
        shift_(shift),
        bytes_(elementBytes) {}

  /// Returns the rectangle of `area` that whole blocks cover, which it has copied.
  PixelRect copyBlocks(const PixelRect& area) const {
    const ElementRuns& runs = blocked_.tables->runs;
    // The area in the blocked surface's pixels, and the whole blocks within it.
    PixelRect span = area;
    if (!toBlocks_) {
      span = {area.x0 + shift_.dx, 0, area.x1 + shift_.dx, 0};
      const int a = shift_.stepY * area.y0 + shift_.dy, b = shift_.stepY * (area.y1 - 1) + shift_.dy;
      span.y0 = std::min(a, b);
      span.y1 = std::max(a, b) + 1;
    }
    const PixelRect inner{AlignUpTo(span.x0, runs.blockWidth), AlignUpTo(span.y0, runs.blockHeight),
                          AlignDownTo(span.x1, runs.blockWidth), AlignDownTo(span.y1, runs.blockHeight)};
    if (inner.empty()) return {};
    for (int v = inner.y0; v < inner.y1; v += static_cast<int>(runs.blockHeight)) {
      if (!toBlocks_) {
        moveBandToRows(inner.x0, inner.x1, v);
        continue;
      }
      moveBandFromRows(inner.x0, inner.x1, v);
    }
    if (toBlocks_) return inner;
    const int a = shift_.stepY * (inner.y0 - shift_.dy), b = shift_.stepY * (inner.y1 - 1 - shift_.dy);
    return {inner.x0 - shift_.dx, std::min(a, b), inner.x1 - shift_.dx, std::max(a, b) + 1};
  }

 private:
  /// The row-major surface's element for the blocked surface's (u, v).
  std::byte* rowMajorAt(int u, int v) const {
    const AddressTables& tables = *rowMajor_.tables;
    const int p = toBlocks_ ? u + shift_.dx : u - shift_.dx;
    const int q = toBlocks_ ? shift_.stepY * v + shift_.dy : shift_.stepY * (v - shift_.dy);
    const AddressTerm row = tables.ys[q] + tables.slices[0] + tables.samples[0] + tables.xs[0];
    return rowMajor_.base + row.offset + size_t{static_cast<uint32_t>(p)} * bytes_;
  }

  /// A band of blocks into rows: the band is gathered in rows of its own, a piece of the band at a time, and each of
  /// those is written out whole, which writes long rows without reading their lines first.
  void moveBandToRows(int x0, int x1, int v) const {
    const AddressTables& tables = *blocked_.tables;
    const ElementRuns& runs = tables.runs;
    const auto width = static_cast<int>(runs.blockWidth), height = static_cast<int>(runs.blockHeight);
    const int piece =
        std::max(width, AlignDownTo(static_cast<int>(kGatheredBytes / (bytes_ * runs.blockHeight)), runs.blockWidth));
    const AddressTerm band = tables.ys[v] + tables.slices[0] + tables.samples[0];
    std::vector<std::byte>& rows = scratch_.rows;
    std::vector<RowPiece>& pieces = scratch_.pieces;
    for (int u0 = x0; u0 < x1; u0 += piece) {
      const int u1 = std::min(x1, u0 + piece);
      const size_t rowBytes = size_t{static_cast<uint32_t>(u1 - u0)} * bytes_;
      if (rows.size() < rowBytes * runs.blockHeight) rows.resize(rowBytes * runs.blockHeight);
      // Where each row of a block goes among the gathered rows, and whether all are as long.
      pieces.clear();
      uint32_t same = runs.blockRows.front().count * bytes_;
      for (const ElementRuns::BlockRow& row : runs.blockRows) {
        pieces.push_back(
            {row.first * bytes_, static_cast<uint32_t>(row.y * rowBytes + size_t{row.x} * bytes_), row.count * bytes_});
        if (pieces.back().bytes != same) same = 0;
      }
      for (int u = u0; u < u1; u += width) {
        std::byte* const inRows = rows.data() + size_t{static_cast<uint32_t>(u - u0)} * bytes_;
        const AddressTerm first = band + tables.xs[u];
        if (!StaysInItsGroup(tables, first, (runs.blockWidth * runs.blockHeight - 1) * bytes_)) {
          gatherSplitBlock(u, v, inRows, rowBytes);
          continue;
        }
        const std::byte* const block = blocked_.base + tables.address(first);
        // Rows of four-byte elements come as pieces of 16 bytes.
        if (same == 16)
          GatherPieces<16>(block, inRows, pieces);
        else
          GatherPieces<0>(block, inRows, pieces);
      }
      for (int j = 0; j < height; ++j) std::memcpy(rowMajorAt(u0, v + j), rows.data() + j * rowBytes, rowBytes);
    }
  }

  /// Rows into a band of blocks: where each row of a block comes from is found once for the band.
  void moveBandFromRows(int x0, int x1, int v) const {
    const AddressTables& tables = *blocked_.tables;
    const ElementRuns& runs = tables.runs;
    const AddressTerm band = tables.ys[v] + tables.slices[0] + tables.samples[0];
    // The sources of the first block's rows; those of each further block lie as far along as the block.
    std::vector<SourcePiece>& pieces = scratch_.sources;
    pieces.clear();
    uint32_t same = runs.blockRows.front().count * bytes_;
    for (const ElementRuns::BlockRow& row : runs.blockRows) {
      pieces.push_back({row.first * bytes_, row.count * bytes_, rowMajorAt(x0, v + row.y) + size_t{row.x} * bytes_});
      if (pieces.back().bytes != same) same = 0;
    }
    for (int u = x0; u < x1; u += static_cast<int>(runs.blockWidth)) {
      const AddressTerm first = band + tables.xs[u];
      if (!StaysInItsGroup(tables, first, (runs.blockWidth * runs.blockHeight - 1) * bytes_)) {
        moveBlockByRows(u, v);
        continue;
      }
      std::byte* const block = blocked_.base + tables.address(first);
      const size_t along = size_t{static_cast<uint32_t>(u - x0)} * bytes_;
      if (same == 16)
        ScatterPieces<16>(block, along, pieces);
      else
        ScatterPieces<0>(block, along, pieces);
    }
  }

  template <uint32_t kPieceBytes>
  static void ScatterPieces(std::byte* block, size_t along, std::span<const SourcePiece> pieces) {
    for (const SourcePiece& piece : pieces)
      std::memcpy(block + piece.inBlock, piece.from + along, kPieceBytes != 0 ? kPieceBytes : piece.bytes);
  }

  /// `kPieceBytes` is the length of every piece, or 0 where they differ.
  template <uint32_t kPieceBytes>
  static void GatherPieces(const std::byte* block, std::byte* rows, std::span<const RowPiece> pieces) {
    for (const RowPiece& piece : pieces)
      std::memcpy(rows + piece.inRows, block + piece.inBlock, kPieceBytes != 0 ? kPieceBytes : piece.bytes);
  }

  /// A block split between groups into rows `rowBytes` apart from `to` on, an element at a time.
  void gatherSplitBlock(int u, int v, std::byte* to, size_t rowBytes) const {
    const ElementRuns& runs = blocked_.tables->runs;
    for (uint32_t j = 0; j < runs.blockHeight; ++j)
      for (uint32_t i = 0; i < runs.blockWidth; ++i) {
        const std::byte* const out = blocked_.at(blocked_.term(u + i, v + j, 0), 0);
        move(to + j * rowBytes + size_t{i} * bytes_, out, 1);
      }
  }

  /// A block split between groups, an element at a time.
  void moveBlockByRows(int u, int v) const {
    const ElementRuns& runs = blocked_.tables->runs;
    for (int bv = v; bv < v + static_cast<int>(runs.blockHeight); ++bv) {
      for (int bu = u; bu < u + static_cast<int>(runs.blockWidth); ++bu) {
        std::byte* const inRow = rowMajorAt(bu, bv);
        std::byte* const inBlock = blocked_.at(blocked_.term(bu, bv, 0), 0);
        move(toBlocks_ ? inBlock : inRow, toBlocks_ ? inRow : inBlock, 1);
      }
    }
  }

  void move(std::byte* into, const std::byte* out, uint32_t elements) const {
    if constexpr (kBytes != 0) {
      // The rows of a block are most often a quarter or a half of a group.
      switch (elements * kBytes) {
        case 16: return static_cast<void>(std::memcpy(into, out, 16));
        case 32: return static_cast<void>(std::memcpy(into, out, 32));
        case 64: return static_cast<void>(std::memcpy(into, out, 64));
        default:
          for (uint32_t i = 0; i < elements; ++i) std::memcpy(into + i * kBytes, out + i * kBytes, kBytes);
      }
    } else {
      std::memmove(into, out, size_t{elements} * bytes_);
    }
  }

  bool toBlocks_;
  const SurfaceView& blocked_;
  const SurfaceView& rowMajor_;
  ElementShift shift_;
  uint32_t bytes_;
  GatherScratch& scratch_ = ThreadGatherScratch();
};

/// Of a hashed view: blocks of more than one row that each fill one span, or none.
const HashedAddresses* HashedBlocksOfRows(const SurfaceView& view, uint32_t elementBytes) {
  const HashedAddresses* layout = HashedBlocksOf(view, elementBytes);
  constexpr uint32_t kMostRows = 16;
  const bool rows = layout != nullptr && layout->blockHeight > 1 && layout->blockHeight <= kMostRows;
  return rows && !layout->wholeRows ? layout : nullptr;
}

bool HasWholeRows(const SurfaceView& view, uint32_t elementBytes) {
  const HashedAddresses* layout = HashedBlocksOf(view, elementBytes);
  return layout != nullptr && layout->wholeRows;
}

/// Where the blocks of a hashed layout lie. In a layout of spans a block's place within its span repeats every two
/// spans across and down, so the places are found once and the start of a span once for each span met.
class BlockPlaces {
 public:
  explicit BlockPlaces(const HashedAddresses& layout) : layout_(layout) {
    if (layout.spanWidth == 0) return;
    const auto shift = [](uint32_t size) { return static_cast<uint32_t>(std::countr_zero(size)); };
    runShift_ = shift(layout.runWidth);
    rowShift_ = shift(layout.blockHeight);
    spanXShift_ = shift(layout.spanWidth);
    spanYShift_ = shift(layout.spanHeight);
    across_ = 2 * layout.spanWidth >> runShift_;
    down_ = 2 * layout.spanHeight >> rowShift_;
    mask_ = uint64_t{layout.spanWidth} * layout.spanHeight * layout.elementBytes - 1;
    places_.resize(size_t{across_} * down_);
    for (uint32_t j = 0; j < down_; ++j)
      for (uint32_t i = 0; i < across_; ++i)
        places_[j * across_ + i] = layout.offset(i << runShift_, j << rowShift_, 0) & mask_;
  }

  /// Calls `each(x, offset)` for the blocks of the row of blocks at y whose first elements lie from x0, a multiple of
  /// the run width, up to x1. The starts of the spans met are found once for all the rows of blocks of one row of
  /// spans, and kept while the next calls stay within it.
  template <class Each>
  void forEachAlong(uint32_t x0, uint32_t x1, uint32_t y, Each each) {
    const uint32_t width = layout_.runWidth;
    if (places_.empty()) {
      for (uint32_t x = x0; x < x1; x += width) each(x, layout_.offset(x, y, 0));
      return;
    }
    const uint64_t* const row = places_.data() + size_t{(y >> rowShift_) & (down_ - 1)} * across_;
    const uint32_t acrossMask = across_ - 1, runShift = runShift_;
    const uint32_t spanY = y >> spanYShift_ << spanYShift_;
    if (starts_.empty() || spanY != startsY_ || x0 != startsX0_ || x1 != startsX1_) {
      starts_.clear();
      for (uint32_t spanX = x0 >> spanXShift_ << spanXShift_; spanX < x1; spanX += 1u << spanXShift_)
        starts_.push_back(layout_.offset(spanX, spanY, 0) & ~mask_);
      startsY_ = spanY;
      startsX0_ = x0;
      startsX1_ = x1;
    }
    const uint64_t* start = starts_.data();
    for (uint32_t x = x0; x < x1; ++start) {
      const uint32_t spanX = x >> spanXShift_ << spanXShift_;
      const uint32_t end = std::min(x1, spanX + (1u << spanXShift_));
      for (; x < end; x += width) each(x, *start + row[(x >> runShift) & acrossMask]);
    }
  }

 private:
  const HashedAddresses& layout_;
  uint32_t runShift_ = 0, rowShift_ = 0, spanXShift_ = 0, spanYShift_ = 0, across_ = 0, down_ = 0;
  uint64_t mask_ = 0;
  std::vector<uint64_t> places_;
  /// The starts of the spans of the last row of spans met, from x0 up to x1.
  std::vector<uint64_t> starts_;
  uint32_t startsY_ = 0, startsX0_ = 0, startsX1_ = 0;
};

/// A band of blocks of a hashed surface, and the rows of the other surface that meet it, with the first element of
/// the band's column 0 at `rows[j]`.
struct BandOfBlocks {
  BlockPlaces places;
  std::byte* blocked;
  int width, height;
  uint32_t elementBytes;
  size_t rowBytes;
  std::array<std::byte*, 16> rows{};

  /// `kRowBytes` and `kHeight` are 0 where the compiler is not told them.
  template <bool kToBlocks, size_t kRowBytes, int kHeight>
  void move(int x0, int x1, int v) {
    const size_t bytes = kRowBytes != 0 ? kRowBytes : rowBytes;
    const int rowCount = kHeight != 0 ? kHeight : height;
    // The band's fields as values of the loop's own, which the copies cannot be taken to change.
    std::byte* const base = blocked;
    const uint32_t stride = elementBytes;
    const std::array<std::byte*, 16> rowsOfBand = rows;
    places.forEachAlong(static_cast<uint32_t>(x0), static_cast<uint32_t>(x1), static_cast<uint32_t>(v),
                        [&](uint32_t u, uint64_t offset) {
                          std::byte* const block = base + offset;
                          const size_t at = size_t{u} * stride;
                          for (int j = 0; j < rowCount; ++j) {
                            std::byte* const inBlock = block + j * bytes;
                            if constexpr (kToBlocks)
                              std::memmove(inBlock, rowsOfBand[j] + at, bytes);
                            else
                              std::memmove(rowsOfBand[j] + at, inBlock, bytes);
                          }
                        });
  }
};

/// The same between a hashed surface of blocks and one of whole rows: each block's place is asked once, and each
/// row's once a band of blocks; a block's rows are moved one after another. Returns the rectangle of `area` that
/// whole blocks cover, which it has copied.
PixelRect CopyHashedBlocks(const SurfaceView& from, const SurfaceView& to, const PixelRect& area, ElementShift shift,
                           uint32_t elementBytes) {
  const bool toBlocks = HashedBlocksOfRows(to, elementBytes) != nullptr;
  const SurfaceView& blocked = toBlocks ? to : from;
  const SurfaceView& rows = toBlocks ? from : to;
  const HashedAddresses& layout = *blocked.hashed;
  const auto width = static_cast<int>(layout.runWidth), height = static_cast<int>(layout.blockHeight);
  // The area in the blocked surface's pixels, the whole blocks within it, and the row of the other surface that
  // meets a row of the blocked one.
  PixelRect span = area;
  if (!toBlocks) {
    const int a = shift.stepY * area.y0 + shift.dy, b = shift.stepY * (area.y1 - 1) + shift.dy;
    span = {area.x0 + shift.dx, std::min(a, b), area.x1 + shift.dx, std::max(a, b) + 1};
  }
  const PixelRect inner{AlignUpTo(span.x0, layout.runWidth), AlignUpTo(span.y0, layout.blockHeight),
                        AlignDownTo(span.x1, layout.runWidth), AlignDownTo(span.y1, layout.blockHeight)};
  if (inner.empty()) return {};
  const int dx = toBlocks ? shift.dx : -shift.dx;
  const auto rowOf = [&](int v) { return toBlocks ? shift.stepY * v + shift.dy : shift.stepY * (v - shift.dy); };
  BandOfBlocks band{.places = BlockPlaces(layout),
                    .blocked = blocked.base,
                    .width = width,
                    .height = height,
                    .elementBytes = elementBytes,
                    .rowBytes = size_t{layout.runWidth} * elementBytes};
  // The rows of a micro tile are most often two of 16 bytes.
  const bool usual = band.rowBytes == 16 && height == 2;
  const HashedAddresses& lines = *rows.hashed;
  const auto rowStart = [&](int y) {
    const auto row = static_cast<uint32_t>(y);
    return lines.rowStride != 0 ? row * lines.rowStride : lines.offset(0, row, 0);
  };
  for (int v = inner.y0; v < inner.y1; v += height) {
    for (int j = 0; j < height; ++j)
      band.rows[j] = rows.base + rowStart(rowOf(v + j)) + static_cast<ptrdiff_t>(dx) * elementBytes;
    if (toBlocks)
      usual ? band.move<true, 16, 2>(inner.x0, inner.x1, v) : band.move<true, 0, 0>(inner.x0, inner.x1, v);
    else
      usual ? band.move<false, 16, 2>(inner.x0, inner.x1, v) : band.move<false, 0, 0>(inner.x0, inner.x1, v);
  }
  if (toBlocks) return inner;
  const int a = rowOf(inner.y0), b = rowOf(inner.y1 - 1);
  return {inner.x0 - shift.dx, std::min(a, b), inner.x1 - shift.dx, std::max(a, b) + 1};
}

template <uint32_t kBytes>
void CopyArea(const SurfaceView& from, const SurfaceView& to, const PixelRect& area, ElementShift shift,
              uint32_t elementBytes = kBytes) {
  const bool stepsByRows = !area.empty() && (shift.stepY == 1 || shift.stepY == -1);
  const bool byBlocks = stepsByRows && ((IsBlocked(from, elementBytes) && IsRowMajor(to, elementBytes)) ||
                                        (IsRowMajor(from, elementBytes) && IsBlocked(to, elementBytes)));
  const bool byHashedBlocks =
      stepsByRows && ((HashedBlocksOfRows(from, elementBytes) && HasWholeRows(to, elementBytes)) ||
                      (HasWholeRows(from, elementBytes) && HashedBlocksOfRows(to, elementBytes)));
  const PixelRect inner = byBlocks         ? BlockCopy<kBytes>(from, to, shift, elementBytes).copyBlocks(area)
                          : byHashedBlocks ? CopyHashedBlocks(from, to, area, shift, elementBytes)
                                           : PixelRect{};
  if (inner.empty()) return CopyRows<kBytes>(from, to, area, shift, elementBytes);
  // The edges around the blocks.
  CopyRows<kBytes>(from, to, {area.x0, area.y0, area.x1, inner.y0}, shift, elementBytes);
  CopyRows<kBytes>(from, to, {area.x0, inner.y1, area.x1, area.y1}, shift, elementBytes);
  CopyRows<kBytes>(from, to, {area.x0, inner.y0, inner.x0, inner.y1}, shift, elementBytes);
  CopyRows<kBytes>(from, to, {inner.x1, inner.y0, area.x1, inner.y1}, shift, elementBytes);
}

}  // namespace

void FindElementRuns(AddressTables& tables, uint32_t elementBytes) {
  tables.runs = {};
  if (elementBytes == 0 || kPatternBytes % elementBytes != 0 || elementBytes > 16 || tables.xs.empty() ||
      !SwizzlesStayInTheirBits(tables))
    return;
  ElementRuns& runs = tables.runs;
  runs.elementBytes = elementBytes;
  const auto width = static_cast<uint32_t>(tables.xs.size());
  runs.runEnds.resize(width);
  runs.runEnds[width - 1] = width;
  for (uint32_t x = width - 1; x-- > 0;) {
    const bool follows = tables.xs[x + 1].offset == tables.xs[x].offset + elementBytes &&
                         tables.xs[x + 1].swizzle == tables.xs[x].swizzle;
    runs.runEnds[x] = follows ? runs.runEnds[x + 1] : x + 1;
  }
  runs.elementsWhole = ElementsStayInTheirGroups(tables, elementBytes);
  FindBlocks(tables, elementBytes);
}

ElementSpan SpanFrom(const SurfaceView& view, uint32_t x, uint32_t y, uint32_t limit, uint32_t elementBytes) {
  if (const HashedAddresses* blocks = HashedBlocksOf(view, elementBytes))
    return {view.at(view.term(x, y, 0), 0), std::min(HashedRunEnd(*blocks, x), limit)};
  if (!HasRunsOf(view, elementBytes)) return {view.at(view.term(x, y, 0), 0), x + 1};
  const AddressTables& tables = *view.tables;
  const AddressTerm first = tables.ys[y] + tables.slices[0] + tables.samples[0] + tables.xs[x];
  const uint32_t end = std::min(tables.runs.runEnds[x], limit);
  std::byte* const at = view.base + tables.address(first);
  if (end - x < 2 || !StaysInItsGroup(tables, first, (end - x - 1) * elementBytes)) return {at, x + 1};
  return {at, end};
}

void FillElements(const SurfaceView& view, const PixelRect& rect, std::span<const std::byte> element) {
  const ElementFill fill{&view, element};
  FillElements(std::span(&fill, 1), rect);
}

namespace {

/// Fills of surfaces that may share memory, which go together.
void FillSharingElements(std::span<const ElementFill> fills, const PixelRect& rect) {
  const auto goesBySquares = [](const ElementFill& fill) {
    if (fill.element.empty() || !HasRunsOf(*fill.view, fill.element.size())) return false;
    const ElementRuns& runs = fill.view->tables->runs;
    return runs.blockHeight > 1 && kSquareSide % runs.blockWidth == 0 && kSquareSide % runs.blockHeight == 0;
  };
  if (!std::ranges::all_of(fills, goesBySquares)) {
    for (const auto& [view, element] : fills) {
      if (element.empty()) continue;
      if (const HashedAddresses* blocks = HashedRunsForFill(*view, element.size())) {
        FillHashedBlocks(*view, *blocks, rect, element);
      } else if (!HasRunsOf(*view, element.size())) {
        StoreEachElement(*view, rect, element);
      } else {
        const AddressTables& tables = *view->tables;
        const ElementFiller filler(*view, element);
        for (const AddressTerm sample : tables.samples) FillPlane(filler, tables, tables.slices[0] + sample, rect);
      }
    }
    return;
  }
  FillScratch& scratch = ThreadFillScratch();
  std::vector<ElementFiller>& fillers = scratch.fillers;
  std::vector<BlockPlane>& planes = scratch.planes;
  fillers.clear();
  fillers.reserve(fills.size());
  planes.clear();
  for (const auto& [view, element] : fills) {
    const ElementFiller& filler = fillers.emplace_back(*view, element);
    const AddressTables& tables = *view->tables;
    for (const AddressTerm sample : tables.samples)
      planes.push_back({&filler, &tables, view->base, tables.slices[0] + sample});
  }
  FillPlanes(planes, rect, scratch);
}

bool Overlap(std::span<const std::byte> a, std::span<const std::byte> b) {
  return std::less<>{}(a.data(), b.data() + b.size()) && std::less<>{}(b.data(), a.data() + a.size());
}

}  // namespace

/// Surfaces that share no memory are filled apart: the squares of one surface repeat one arrangement of blocks, while
/// the places of two surfaces' blocks relative to each other change from square to square.
void FillElements(std::span<const ElementFill> fills, const PixelRect& rect) {
  if (rect.empty()) return;
  constexpr size_t kMostFills = kMaxTargets + 2;
  if (fills.size() > kMostFills) return FillSharingElements(fills, rect);
  // Each fill's group is the lowest fill that it shares memory with, through any chain of fills.
  std::array<size_t, kMostFills> group;
  for (size_t i = 0; i < fills.size(); ++i) {
    group[i] = i;
    for (size_t j = 0; j < i; ++j) {
      if (!Overlap(fills[i].view->bytes(), fills[j].view->bytes())) continue;
      const size_t joined = std::min(group[i], group[j]), other = std::max(group[i], group[j]);
      for (size_t k = 0; k <= i; ++k)
        if (group[k] == other) group[k] = joined;
    }
  }
  std::array<ElementFill, kMostFills> members;
  for (size_t first = 0; first < fills.size(); ++first) {
    if (group[first] != first) continue;
    size_t count = 0;
    for (size_t k = first; k < fills.size(); ++k)
      if (group[k] == first) members[count++] = fills[k];
    FillSharingElements(std::span(members).first(count), rect);
  }
}

void CopyElements(const SurfaceView& from, const SurfaceView& to, const PixelRect& area, ElementShift shift,
                  uint32_t elementBytes) {
  switch (elementBytes) {
    case 4: return CopyArea<4>(from, to, area, shift);
    case 8: return CopyArea<8>(from, to, area, shift);
    default: return CopyArea<0>(from, to, area, shift, elementBytes);
  }
}

namespace {

/// The worker that is home to the rows of `rows` that `shift` reads: the one that fills them in bands, so that a copy
/// of what a fill just wrote reads it from the cache of the core that wrote it.
unsigned HomeOfRows(const PixelRect& rows, ElementShift shift) {
  const int middle = shift.stepY * ((rows.y0 + rows.y1 - 1) / 2) + shift.dy;
  const int band = middle >= 0 ? middle / kFillBandRows : -((kFillBandRows - 1 - middle) / kFillBandRows);
  return static_cast<unsigned>(band);
}

/// The memory of the surfaces that a thread filled in bands last, the pool whose workers filled it, and that pool's
/// count of jobs once it had.
struct BandedFill {
  const WorkerPool* workers = nullptr;
  uint64_t job = 0;
  std::array<std::span<const std::byte>, kMaxTargets + 2> surfaces;
  size_t count = 0;

  void note(const WorkerPool& pool, std::span<const ElementFill> fills) {
    workers = &pool;
    job = pool.jobsStarted();
    count = 0;
    for (const ElementFill& fill : fills)
      if (count < surfaces.size() && !fill.element.empty()) surfaces[count++] = fill.view->bytes();
  }
  /// Whether `pool`'s last job filled `bytes` in bands, so that its rows still lie in the caches of their homes. After
  /// any other job, such as a draw's tiles, they lie wherever that job left them.
  bool holds(const WorkerPool& pool, std::span<const std::byte> bytes) const {
    if (workers != &pool || job != pool.jobsStarted()) return false;
    return std::ranges::any_of(std::span(surfaces).first(count), [&](std::span<const std::byte> surface) {
      return std::less<>{}(surface.data(), bytes.data() + bytes.size()) &&
             std::less<>{}(bytes.data(), surface.data() + surface.size());
    });
  }
};

/// Out of line, as `ThreadFillScratch` is.
[[gnu::noinline]] BandedFill& ThreadBandedFill() { return ThreadScratch<BandedFill>::get(); }

/// Cuts the rows of `area` into bands of `bandRows` rows, aligned to multiples of it, and has the pool's workers
/// share them: each band goes to `work` once. With `homed`, a band goes first to the worker that is home to the rows
/// it reads through `shift`, and only the homes are woken; without it, any worker takes any band.
template <class Work>
void RunInBands(WorkerPool& workers, const PixelRect& area, int bandRows, ElementShift shift, bool homed,
                const Work& work) {
  if (area.empty()) return;
  const int first = AlignDownTo(area.y0, static_cast<uint32_t>(bandRows));
  const auto bands = static_cast<unsigned>((area.y1 - first + bandRows - 1) / bandRows);
  const auto rowsOf = [&](unsigned band) {
    PixelRect rows = area;
    rows.y0 = std::max(area.y0, first + static_cast<int>(band) * bandRows);
    rows.y1 = std::min(area.y1, first + static_cast<int>(band + 1) * bandRows);
    return rows;
  };
  const auto piece = [&](unsigned, unsigned band) { work(rowsOf(band)); };
  if (!homed) return workers.run(bands, piece);
  workers.runHomed(
      bands, [&](unsigned band) { return HomeOfRows(rowsOf(band), shift); }, piece);
}

}  // namespace

void CopyElementsInBands(WorkerPool& workers, const SurfaceView& from, const SurfaceView& to, const PixelRect& area,
                         ElementShift shift, uint32_t elementBytes) {
  // Only the copy of what a fill in bands just wrote gains from going to the fill's workers: any other copy has
  // every worker it can use woken.
  const bool homed = ThreadBandedFill().holds(workers, from.bytes());
  RunInBands(workers, area, kBandRows, shift, homed,
             [&](const PixelRect& rows) { CopyElements(from, to, rows, shift, elementBytes); });
}

void FillElementsInBands(WorkerPool& workers, std::span<const ElementFill> fills, const PixelRect& rect) {
  RunInBands(workers, rect, kFillBandRows, {}, true, [&](const PixelRect& rows) { FillElements(fills, rows); });
  ThreadBandedFill().note(workers, fills);
}

}  // namespace vek::gpu
