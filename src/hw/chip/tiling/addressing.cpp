#include "hw/chip/tiling/addressing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace vek::yolt {
namespace {

constexpr uint32_t kShuffle4[] = {0, 2, 1, 3};
constexpr uint32_t kShuffle8[] = {0, 4, 2, 6, 3, 7, 1, 5};
constexpr uint32_t kBankSwapSequence[] = {0, 1, 3, 2, 6, 7, 5, 4};

/// Picks one of `count` pipes or banks. Applied twice with the same `shuffled`, it gives `straight` back.
uint32_t Select(uint32_t count, uint32_t straight, uint32_t shuffled) {
  switch (count) {
    case 2: return (straight ^ shuffled) & 1;
    case 4: return (straight & 3) ^ kShuffle4[shuffled & 3];
    case 8: return (straight & 7) ^ kShuffle8[shuffled & 7];
    default: return 0;
  }
}

uint32_t PipeOf(const SurfaceLayout& layout, uint32_t x, uint32_t y) { return Select(layout.pipes, y / 8, x / 8); }

uint32_t BankOf(const SurfaceLayout& layout, uint32_t x, uint32_t y) {
  const uint32_t bank = Select(layout.banks, x / 8, y / 8 / layout.pipes);
  return layout.bankSelectVariant ? bank ^ (x / 8 / layout.banks & 1) : bank;
}

/// Moves bits 0, 1, 2 to 0, 2, 4, and back.
uint32_t Spread(uint32_t value) { return (value & 1) | (value & 2) << 1 | (value & 4) << 2; }
uint32_t Gather(uint32_t value) { return (value & 1) | (value >> 1 & 2) | (value >> 2 & 4); }

uint32_t BitInMicroTile(const SurfaceLayout& layout, ElementCoord at, uint32_t bit) {
  const uint32_t plane = 8 * layout.planeOffset;
  const uint32_t layer = layout.thickness > 1 ? at.slice % layout.thickness : at.sample;
  if (layout.depthOrder)
    return plane + ((Spread(at.x) | Spread(at.y) << 1) * layout.samples + layer) * layout.bits + bit;
  // Even and odd rows alternate in chunks of 128 bits, and each sample or slice has its own 64 elements.
  const uint32_t inRows = ((at.x & 7) + 8 * ((at.y & 7) >> 1)) * layout.bits + bit;
  return plane + 64 * layout.bits * layer + 256 * (inRows >> 7) + 128 * (at.y & 1) + (inRows & 127);
}

/// Adds the place inside a micro tile to the tile's own; `tile.slice` counts whole tiles.
ElementCoord ElementInMicroTile(const SurfaceLayout& layout, ElementCoord tile, uint32_t bit) {
  bit -= 8 * layout.planeOffset;
  if (layout.depthOrder) {
    const uint32_t index = bit / layout.bits;
    const uint32_t pixel = index / layout.samples;
    return {tile.x + Gather(pixel), tile.y + Gather(pixel >> 1), tile.slice, index % layout.samples};
  }
  const uint32_t layer = bit / (64 * layout.bits);
  const uint32_t inLayer = bit % (64 * layout.bits);
  const uint32_t index = ((inLayer >> 8) * 128 + (inLayer & 127)) / layout.bits;
  const uint32_t x = tile.x + (index & 7);
  const uint32_t y = tile.y + (index >> 3) * 2 + (inLayer >> 7 & 1);
  if (layout.thickness > 1) return {x, y, tile.slice * layout.thickness + layer, 0};
  return {x, y, tile.slice, layer};
}

/// Which of the pipes-times-banks groups of an interleave holds the micro tile at (x, y).
uint32_t GroupOf(const SurfaceLayout& layout, uint32_t x, uint32_t y, uint32_t tileSlice, uint32_t split) {
  uint32_t group = (layout.rotationStep * tileSlice + layout.swizzle) ^
                   ((layout.banks / 2 + 1) * split * layout.pipes) ^
                   (BankOf(layout, x, y) * layout.pipes + PipeOf(layout, x, y));
  group %= layout.pipes * layout.banks;
  if (layout.bankSwapWidth == 0) return group;
  const uint32_t swaps = x / layout.macroWidth * layout.macroWidth / layout.bankSwapWidth;
  return group ^ kBankSwapSequence[swaps % layout.banks] * layout.pipes;
}

/// An address as one of `count` interleaved channels sees it.
struct ChannelAddress {
  uint32_t channel;
  uint64_t bit;
};

uint64_t Interleave(const SurfaceLayout& layout, uint32_t count, ChannelAddress at) {
  const uint64_t groupBits = layout.groupBytes * 8;
  return (at.bit / groupBits * count + at.channel) * groupBits + at.bit % groupBits;
}

ChannelAddress Deinterleave(const SurfaceLayout& layout, uint32_t count, uint64_t address) {
  const uint64_t groupBits = layout.groupBytes * 8;
  const uint64_t group = address / groupBits;
  return {static_cast<uint32_t>(group % count), group / count * groupBits + address % groupBits};
}

uint64_t MacroTileIndex(const SurfaceLayout& layout, uint32_t x, uint32_t y, uint64_t plane) {
  return plane * layout.macroTilesPerSlice() + uint64_t{y / layout.macroHeight} * layout.macroTilesPerRow() +
         x / layout.macroWidth;
}

/// The inverse; the plane comes back as the slice.
ElementCoord MacroTileOrigin(const SurfaceLayout& layout, uint64_t index) {
  const auto inSlice = static_cast<uint32_t>(index % layout.macroTilesPerSlice());
  return {inSlice % layout.macroTilesPerRow() * layout.macroWidth,
          inSlice / layout.macroTilesPerRow() * layout.macroHeight,
          static_cast<uint32_t>(index / layout.macroTilesPerSlice())};
}

/// Where bit `inTile` of the micro tile that holds `at` lies, in a macro-tiled surface.
uint64_t MacroTiledPlace(const SurfaceLayout& layout, ElementCoord at, uint32_t inTile) {
  const uint32_t splitBits = layout.microTileBits / layout.splitCount;
  const uint32_t split = inTile / splitBits;
  const uint32_t tileSlice = at.slice / layout.thickness;
  const uint64_t tile = MacroTileIndex(layout, at.x, at.y, uint64_t{tileSlice} * layout.splitCount + split);
  return Interleave(layout, layout.pipes * layout.banks,
                    {GroupOf(layout, at.x, at.y, tileSlice, split), tile * splitBits + inTile % splitBits});
}

uint64_t MacroTiledAddress(const SurfaceLayout& layout, ElementCoord at, uint32_t bit) {
  return MacroTiledPlace(layout, at, BitInMicroTile(layout, at, bit));
}

ElementCoord MacroTiledCoord(const SurfaceLayout& layout, uint64_t address) {
  const uint32_t splitBits = layout.microTileBits / layout.splitCount;
  const ChannelAddress at = Deinterleave(layout, layout.pipes * layout.banks, address);
  const ElementCoord origin = MacroTileOrigin(layout, at.bit / splitBits);
  const uint32_t split = origin.slice % layout.splitCount;
  const uint32_t tileSlice = origin.slice / layout.splitCount;
  const auto inTile = static_cast<uint32_t>(split * splitBits + at.bit % splitBits);
  for (uint32_t y = origin.y; y < origin.y + layout.macroHeight; y += 8) {
    for (uint32_t x = origin.x; x < origin.x + layout.macroWidth; x += 8)
      if (GroupOf(layout, x, y, tileSlice, split) == at.channel)
        return ElementInMicroTile(layout, {x, y, tileSlice}, inTile);
  }
  return {};
}

uint32_t BlocksPerPipe(const SurfaceLayout& layout) {
  return layout.macroWidth * layout.macroHeight / 64 / layout.pipes;
}

uint64_t BlockAddress(const SurfaceLayout& layout, ElementCoord at) {
  const uint32_t interleave = layout.blockInterleave;
  const uint64_t tile = MacroTileIndex(layout, at.x, at.y, at.slice);
  const uint32_t block =
      at.x % layout.macroWidth / 8 + at.y % layout.macroHeight / 8 / layout.pipes * (layout.macroWidth / 8);
  const uint64_t index = (tile / interleave * BlocksPerPipe(layout) + block) * interleave + tile % interleave;
  return Interleave(layout, layout.pipes, {PipeOf(layout, at.x, at.y), index * layout.bits});
}

ElementCoord BlockCoord(const SurfaceLayout& layout, uint64_t address) {
  const uint32_t interleave = layout.blockInterleave;
  const ChannelAddress at = Deinterleave(layout, layout.pipes, address);
  const uint64_t index = at.bit / layout.bits;
  const auto block = static_cast<uint32_t>(index / interleave % BlocksPerPipe(layout));
  ElementCoord coord =
      MacroTileOrigin(layout, index / interleave / BlocksPerPipe(layout) * interleave + index % interleave);
  coord.x += 8 * (block % (layout.macroWidth / 8));
  coord.y += 8 * (layout.pipes * (block / (layout.macroWidth / 8)) + Select(layout.pipes, at.channel, coord.x / 8));
  return coord;
}

/// Calls `move(surface offset, element offset, bytes)` for each stretch of an element that is contiguous.
template <class Move>
void ForEachStretch(const SurfaceLayout& layout, ElementCoord coord, Move move) {
  const uint32_t bytes = layout.bits / 8;
  if (std::has_single_bit(bytes) || IsLinear(layout.mode)) return move(CoordToAddress(layout, coord) / 8, 0, bytes);
  for (uint32_t i = 0; i < bytes; ++i) move(CoordToAddress(layout, coord, 8 * i) / 8, i, 1);
}

/// Where bit `inTile` of the micro tile that holds `at` lies, in a micro-tiled surface.
uint64_t MicroTiledPlace(const SurfaceLayout& layout, ElementCoord at, uint32_t inTile) {
  const uint64_t tile = layout.elementsPerSlice() / 64 * (at.slice / layout.thickness) +
                        uint64_t{layout.pitch / 8} * (at.y / 8) + at.x / 8;
  return tile * layout.microTileBits + inTile;
}

/// How many bits of a micro tile, as a power of two, keep their order in the surface when they start at a multiple
/// of that many: such a stretch lies in one split and one group.
uint32_t OrderedShift(const SurfaceLayout& layout) {
  if (!IsMacroTiled(layout.mode)) return 31;
  const uint32_t splitBits = layout.microTileBits / layout.splitCount;
  const uint32_t groupBits = layout.groupBytes * 8;
  if (!std::has_single_bit(splitBits) || !std::has_single_bit(groupBits)) return 0;
  return static_cast<uint32_t>(std::countr_zero(std::min(splitBits, groupBits)));
}

/// Hands on stretches to `move`, joined where they follow each other both in the surface and in the packed bytes;
/// the last goes on when it ends.
template <class Move>
class StretchJoiner {
 public:
  explicit StretchJoiner(Move& move) : move_(move) {}
  StretchJoiner(const StretchJoiner&) = delete;
  StretchJoiner& operator=(const StretchJoiner&) = delete;
  ~StretchJoiner() {
    if (size_ != 0) move_(from_, to_, size_);
  }

  void operator()(uint64_t offset, uint64_t packed, uint64_t length) {
    if (offset == from_ + size_ && packed == to_ + size_) {
      size_ += length;
      return;
    }
    if (size_ != 0) move_(from_, to_, size_);
    from_ = offset, to_ = packed, size_ = length;
  }

 private:
  Move& move_;
  uint64_t from_ = 0, to_ = 0, size_ = 0;
};

/// The byte offsets of the pieces of the elements of one row of a tiled surface. Each micro tile's place is worked
/// out once for each stretch of its bits that keeps its order, and the pieces inside follow from it. Both the places
/// and the pieces' bits inside a micro tile are kept in the cache for the rows that follow.
class TiledRowPlaces {
 public:
  static constexpr uint32_t kMostPieces = TilePlaceCache::kMostPieces;

  TiledRowPlaces(const SurfaceLayout& layout, ElementCoord row, uint32_t pieceBytes, TilePlaceCache& cache)
      : layout_(layout),
        row_(row),
        shift_(OrderedShift(layout)),
        pieces_(layout.bits / 8 / pieceBytes),
        macro_(IsMacroTiled(layout.mode)),
        cache_(cache) {
    const ElementCoord inTile{0, row.y & 7, row.slice, row.sample};
    if (cache.pieceBytes != pieceBytes || cache.row != inTile) {
      for (uint32_t x = 0; x < 8; ++x) {
        for (uint32_t piece = 0; piece < pieces_; ++piece)
          cache.inRow[x * pieces_ + piece] =
              BitInMicroTile(layout, {x, row.y, row.slice, row.sample}, 8 * pieceBytes * piece);
      }
      cache.row = inTile, cache.pieceBytes = pieceBytes;
    }
    // An element whose pieces follow each other inside one ordered stretch moves as one.
    for (uint32_t x = 0; x < 8; ++x) {
      const uint32_t* bits = cache.inRow + x * pieces_;
      bool whole = bits[0] >> shift_ == (bits[0] + layout.bits - 1) >> shift_;
      for (uint32_t piece = 1; piece < pieces_ && whole; ++piece)
        whole = bits[piece] == bits[0] + 8 * pieceBytes * piece;
      whole_[x] = whole;
    }
  }

  /// Whether every piece of the element at `x` follows the first in the surface.
  bool whole(uint32_t x) const { return whole_[x & 7]; }

  uint64_t byteAt(uint32_t x, uint32_t piece) {
    const uint32_t inTile = cache_.inRow[(x & 7) * pieces_ + piece];
    const uint32_t stretch = inTile >> shift_ << shift_;
    if (x / 8 != tileX_ || stretch != stretch_) {
      tileX_ = x / 8, stretch_ = stretch;
      place_ = placeOf(x, stretch);
    }
    return (place_ + (inTile - stretch)) / 8;
  }

 private:
  uint64_t placeOf(uint32_t x, uint32_t stretch) const {
    const uint32_t tileY = row_.y / 8;
    TilePlaceCache::Place& kept =
        cache_.places[(x / 8 + tileY * 7 + row_.slice * 13 + (stretch >> shift_) * 29) % TilePlaceCache::kPlaces];
    if (kept.tileX == x / 8 && kept.tileY == tileY && kept.slice == row_.slice && kept.stretch == stretch)
      return kept.place;
    ElementCoord at = row_;
    at.x = x;
    const uint64_t place = macro_ ? MacroTiledPlace(layout_, at, stretch) : MicroTiledPlace(layout_, at, stretch);
    kept = {x / 8, tileY, row_.slice, stretch, place};
    return place;
  }

  const SurfaceLayout& layout_;
  ElementCoord row_;
  uint32_t shift_ = 0;
  uint32_t pieces_ = 0;
  bool macro_ = false;
  TilePlaceCache& cache_;
  bool whole_[8] = {};
  uint32_t tileX_ = UINT32_MAX;
  uint32_t stretch_ = 0;
  uint64_t place_ = 0;
};

/// Calls `move(surface offset, packed offset, bytes)` for the stretches of `count` elements of a row from `first`,
/// packed `stride` bytes apart. Stretches that follow each other both in the surface and in the packed bytes are
/// joined.
template <class Move>
void ForEachRowStretch(const SurfaceLayout& layout, ElementCoord first, uint32_t count, size_t stride,
                       TilePlaceCache* cache, Move move) {
  const uint32_t bytes = layout.bits / 8;
  if (count == 0 || bytes == 0) return;
  // Elements of a power of two bytes stay whole, as they do when they are moved one at a time.
  const uint32_t piece = std::has_single_bit(bytes) ? bytes : 1;
  if (layout.blockInterleave != 0 || (IsLinear(layout.mode) && stride != bytes) ||
      bytes / piece > TiledRowPlaces::kMostPieces) {
    for (uint32_t i = 0; i < count; ++i) {
      ElementCoord at = first;
      at.x += i;
      ForEachStretch(layout, at,
                     [&](uint64_t offset, uint32_t in, uint32_t size) { move(offset, i * stride + in, size); });
    }
    return;
  }
  if (IsLinear(layout.mode)) return move(CoordToAddress(layout, first) / 8, 0, uint64_t{bytes} * count);

  std::optional<TilePlaceCache> own;
  TiledRowPlaces places(layout, first, piece, cache ? *cache : own.emplace());
  StretchJoiner<Move> add{move};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = first.x + i;
    if (places.whole(x)) {
      add(places.byteAt(x, 0), i * stride, bytes);
      continue;
    }
    for (uint32_t in = 0; in < bytes; in += piece) add(places.byteAt(x, in / piece), i * stride + in, piece);
  }
}

/// Where one piece of an element lies in its micro tile: in which of the tile's ordered stretches, and how many bits
/// into it.
struct PieceSpot {
  uint32_t stretch;
  uint32_t bit;
};

/// What the places of an element's bits inside a micro tile depend on.
struct MicroTileKey {
  bool depthOrder = false;
  uint32_t bits = 0;
  uint32_t samples = 0;
  uint32_t thickness = 0;
  uint32_t planeOffset = 0;
  uint32_t layer = 0;  ///< The slice inside a thick tile, or else the sample.
  uint32_t shift = 0;

  friend bool operator==(const MicroTileKey&, const MicroTileKey&) = default;
};

MicroTileKey KeyOf(const SurfaceLayout& layout, ElementCoord at, uint32_t shift) {
  return {layout.depthOrder,
          layout.bits,
          layout.samples,
          layout.thickness,
          layout.planeOffset,
          layout.thickness > 1 ? at.slice % layout.thickness : at.sample,
          shift};
}

/// The pieces of the elements of a micro tile, and the ordered stretches of the tile that they fall in. The same for
/// every micro tile of one slice or sample.
class MicroTileSpots {
 public:
  static constexpr uint32_t kMostStretches = 8;
  static constexpr uint32_t kMostPieces = TilePlaceCache::kMostPieces;

  /// Sets `usable()` false where the pieces fall in more stretches than are kept.
  void build(const SurfaceLayout& layout, ElementCoord layer, uint32_t piece, uint32_t shift) {
    pieces_ = layout.bits / 8 / piece;
    stretches_ = 0;
    usable_ = false;
    for (uint32_t element = 0; element < 64; ++element) {
      const ElementCoord at{element & 7, element >> 3, layer.slice, layer.sample};
      const uint32_t start = BitInMicroTile(layout, at, 0);
      // Most layouts keep an element's bits in order; the others are asked piece by piece.
      const bool ordered = BitInMicroTile(layout, at, layout.bits - 1) == start + layout.bits - 1;
      for (uint32_t index = 0; index < pieces_; ++index) {
        const uint32_t bit = ordered ? start + 8 * piece * index : BitInMicroTile(layout, at, 8 * piece * index);
        const uint32_t base = bit >> shift << shift;
        uint32_t stretch = 0;
        while (stretch < stretches_ && bases_[stretch] != base) ++stretch;
        if (stretch == kMostStretches) return;
        if (stretch == stretches_) bases_[stretches_++] = base;
        spots_[element][index] = {stretch, bit - base};
      }
      whole_[element] = ordered && start >> shift == (start + layout.bits - 1) >> shift;
    }
    usable_ = true;
  }

  bool usable() const { return usable_; }
  uint32_t stretches() const { return stretches_; }
  uint32_t base(uint32_t stretch) const { return bases_[stretch]; }
  uint32_t pieces() const { return pieces_; }
  /// Whether the element at `element` (row times 8 plus column in its tile) moves as one.
  bool whole(uint32_t element) const { return whole_[element]; }
  const PieceSpot* spots(uint32_t element) const { return spots_[element]; }

 private:
  bool usable_ = false;
  uint32_t pieces_ = 0;
  uint32_t stretches_ = 0;
  uint32_t bases_[kMostStretches] = {};
  bool whole_[64] = {};
  PieceSpot spots_[64][kMostPieces] = {};
};

/// The spots of the micro tiles of a layout, kept by each thread for the few layouts that it moves in turn (a depth
/// buffer's planes, read and written back).
const MicroTileSpots& SpotsFor(const SurfaceLayout& layout, ElementCoord layer, uint32_t piece, uint32_t shift) {
  struct Kept {
    MicroTileKey key;
    MicroTileSpots spots;
  };
  static constexpr uint32_t kKept = 4;
  thread_local std::unique_ptr<Kept[]> kept;
  thread_local uint32_t used = 0, next = 0;
  if (!kept) kept = std::make_unique<Kept[]>(kKept);
  const MicroTileKey key = KeyOf(layout, layer, shift);
  for (uint32_t i = 0; i < used; ++i) {
    if (kept[i].key == key) return kept[i].spots;
  }
  Kept& slot = kept[next];
  next = (next + 1) % kKept;
  used = std::max(used, next == 0 ? kKept : next);
  slot.key = key;
  slot.spots.build(layout, layer, piece, shift);
  return slot.spots;
}

/// Calls `move(surface offset, packed offset, bytes)` for the stretches of a rectangle of elements, as
/// `ForEachRowStretch` does for each of its rows; the packed rows lie `rowStride` bytes apart. A tiled surface is
/// moved micro tile by micro tile.
template <class Move>
void ForEachRectStretch(const SurfaceLayout& layout, ElementCoord first, uint32_t width, uint32_t height, size_t stride,
                        size_t rowStride, Move move) {
  const uint32_t bytes = layout.bits / 8;
  if (width == 0 || height == 0 || bytes == 0) return;
  const uint32_t piece = std::has_single_bit(bytes) ? bytes : 1;
  const uint32_t shift = OrderedShift(layout);
  const bool byTiles = layout.blockInterleave == 0 && !IsLinear(layout.mode) &&
                       bytes / piece <= MicroTileSpots::kMostPieces && shift >= 3;
  const MicroTileSpots* const spots = byTiles ? &SpotsFor(layout, first, piece, shift) : nullptr;
  if (!spots || !spots->usable()) {
    std::optional<TilePlaceCache> cache;
    if (layout.blockInterleave == 0 && !IsLinear(layout.mode)) cache.emplace();
    for (uint32_t row = 0; row < height; ++row) {
      ElementCoord at = first;
      at.y += row;
      ForEachRowStretch(
          layout, at, width, stride, cache ? &*cache : nullptr,
          [&](uint64_t offset, uint64_t packed, uint64_t size) { move(offset, row * rowStride + packed, size); });
    }
    return;
  }

  const bool macro = IsMacroTiled(layout.mode);
  const uint32_t right = first.x + width, bottom = first.y + height;
  StretchJoiner<Move> add{move};
  for (uint32_t tileY = first.y / 8; tileY <= (bottom - 1) / 8; ++tileY) {
    for (uint32_t tileX = first.x / 8; tileX <= (right - 1) / 8; ++tileX) {
      const ElementCoord tile{tileX * 8, tileY * 8, first.slice, first.sample};
      uint64_t places[MicroTileSpots::kMostStretches];
      for (uint32_t stretch = 0; stretch < spots->stretches(); ++stretch)
        places[stretch] = macro ? MacroTiledPlace(layout, tile, spots->base(stretch))
                                : MicroTiledPlace(layout, tile, spots->base(stretch));
      for (uint32_t y = std::max(first.y, tile.y); y < std::min(bottom, tile.y + 8); ++y) {
        const size_t packedRow = (y - first.y) * rowStride;
        for (uint32_t x = std::max(first.x, tile.x); x < std::min(right, tile.x + 8); ++x) {
          const uint32_t element = (y & 7) * 8 + (x & 7);
          const PieceSpot* const spot = spots->spots(element);
          const size_t packed = packedRow + (x - first.x) * stride;
          if (spots->whole(element)) {
            add((places[spot->stretch] + spot->bit) / 8, packed, bytes);
            continue;
          }
          for (uint32_t index = 0; index < spots->pieces(); ++index)
            add((places[spot[index].stretch] + spot[index].bit) / 8, packed + index * piece, piece);
        }
      }
    }
  }
}

/// A copy of a few bytes, the usual size of a stretch of depth or stencil, without a call.
void CopyBytes(std::byte* to, const std::byte* from, uint64_t bytes) {
  if (bytes > 8) {
    std::memcpy(to, from, bytes);
    return;
  }
  for (uint64_t i = 0; i < bytes; ++i) to[i] = from[i];
}

}  // namespace

uint64_t CoordToAddress(const SurfaceLayout& layout, ElementCoord coord, uint32_t bit) {
  if (layout.blockInterleave != 0) return BlockAddress(layout, coord);
  if (IsMacroTiled(layout.mode)) return MacroTiledAddress(layout, coord, bit);
  if (IsLinear(layout.mode)) {
    const uint64_t plane = uint64_t{layout.depth} * coord.sample + coord.slice;
    return (plane * layout.elementsPerSlice() + uint64_t{layout.pitch} * coord.y + coord.x) * layout.bits + bit;
  }
  return MicroTiledPlace(layout, coord, BitInMicroTile(layout, coord, bit));
}

ElementCoord AddressToCoord(const SurfaceLayout& layout, uint64_t bitAddress) {
  if (layout.blockInterleave != 0) return BlockCoord(layout, bitAddress);
  if (IsMacroTiled(layout.mode)) return MacroTiledCoord(layout, bitAddress);
  const uint32_t side = IsLinear(layout.mode) ? 1 : 8;
  const uint64_t unit = bitAddress / (IsLinear(layout.mode) ? layout.bits : layout.microTileBits);
  const uint32_t across = layout.pitch / side;
  const uint32_t down = layout.height / side;
  const auto x = static_cast<uint32_t>(unit % across * side);
  const auto y = static_cast<uint32_t>(unit / across % down * side);
  const auto plane = static_cast<uint32_t>(unit / across / down);
  if (IsLinear(layout.mode)) return {x, y, plane % layout.depth, plane / layout.depth};
  return ElementInMicroTile(layout, {x, y, plane}, static_cast<uint32_t>(bitAddress % layout.microTileBits));
}

void ReadPixel(const SurfaceLayout& layout, const std::byte* surface, ElementCoord coord, std::byte* to) {
  ForEachStretch(layout, coord,
                 [&](uint64_t offset, uint32_t at, uint32_t bytes) { std::memcpy(to + at, surface + offset, bytes); });
}

void WritePixel(const SurfaceLayout& layout, std::byte* surface, ElementCoord coord, const std::byte* from) {
  ForEachStretch(layout, coord, [&](uint64_t offset, uint32_t at, uint32_t bytes) {
    std::memcpy(surface + offset, from + at, bytes);
  });
}

void ReadRow(const SurfaceLayout& layout, const std::byte* surface, ElementCoord first, uint32_t count, std::byte* to,
             size_t stride, TilePlaceCache* cache) {
  ForEachRowStretch(layout, first, count, stride, cache,
                    [&](uint64_t offset, uint64_t at, uint64_t bytes) { CopyBytes(to + at, surface + offset, bytes); });
}

std::pair<uint64_t, uint64_t> WriteRow(const SurfaceLayout& layout, std::byte* surface, ElementCoord first,
                                       uint32_t count, const std::byte* from, size_t stride, TilePlaceCache* cache) {
  uint64_t lowest = UINT64_MAX, end = 0;
  ForEachRowStretch(layout, first, count, stride, cache, [&](uint64_t offset, uint64_t at, uint64_t bytes) {
    CopyBytes(surface + offset, from + at, bytes);
    lowest = std::min(lowest, offset);
    end = std::max(end, offset + bytes);
  });
  return end == 0 ? std::pair<uint64_t, uint64_t>{} : std::pair{lowest, end};
}

void ReadRect(const SurfaceLayout& layout, const std::byte* surface, ElementCoord first, uint32_t width,
              uint32_t height, std::byte* to, size_t stride, size_t rowStride) {
  ForEachRectStretch(
      layout, first, width, height, stride, rowStride,
      [&](uint64_t offset, uint64_t at, uint64_t bytes) { CopyBytes(to + at, surface + offset, bytes); });
}

std::pair<uint64_t, uint64_t> WriteRect(const SurfaceLayout& layout, std::byte* surface, ElementCoord first,
                                        uint32_t width, uint32_t height, const std::byte* from, size_t stride,
                                        size_t rowStride) {
  uint64_t lowest = UINT64_MAX, end = 0;
  ForEachRectStretch(layout, first, width, height, stride, rowStride,
                     [&](uint64_t offset, uint64_t at, uint64_t bytes) {
                       CopyBytes(surface + offset, from + at, bytes);
                       lowest = std::min(lowest, offset);
                       end = std::max(end, offset + bytes);
                     });
  return end == 0 ? std::pair<uint64_t, uint64_t>{} : std::pair{lowest, end};
}

}  // namespace vek::yolt
