#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/hash/vertex_format_flags.h"

namespace vek::capture {

struct DrawPacket;

/// The part of one page of client memory that a captured draw read, and the hash of exactly its bytes.
struct PageHashEntry {
  uint64_t hash = 0;
  const std::byte* start = nullptr;
  size_t length = 0;
  /// On the first piece of a range cut into more than one: how many pieces follow from here, this one included, and
  /// the hash of the whole range. A check that finds every one of their pages written hashes the range once, which
  /// decides as its pieces would and ends one hash where it would end several. 0 on every other piece.
  uint32_t rangePieces = 0;
  uint64_t rangeHash = 0;
};

/// What a captured draw names beside its token: the packet where a replay that accepts the draw goes on, and for every
/// page that the draw reads, the page's status (bit 6 of the byte it points to set when the page may have changed
/// since) and the hash of the bytes read there. An indexed draw lists the pages of its indices first. The record and
/// its statuses lie at the low end of a block of the draw-data area, the entries at its high end.
struct DrawPageRecord {
  /// The draw's packet while the draw is recorded; the packet after it once the draw is complete.
  DrawPacket* packet = nullptr;
  const void** statuses = nullptr;
  PageHashEntry* entries = nullptr;
  size_t pageCount = 0;
  /// Of an indexed draw: the leading pages that hold its indices, and the bytes of one index; 0 for an array draw.
  size_t indexPageCount = 0;
  uint8_t indexSize = 0;
  /// The draw as it was recorded, which a draw that matches it by its data alone must also be.
  uint32_t count = 0;
  uint8_t mode = 0;
  VertexFormatId format = kNoVertexFormat;
  /// The draw's packet took attributes from the current values. A new record starts without.
  bool carriesAttributes = false;

  std::span<const void* const> pageStatuses() const { return {statuses, pageCount}; }
  std::span<const PageHashEntry> pages() const { return {entries, pageCount}; }
};

/// The client memory that one array of a draw reads, and which array that was.
struct AddressRange {
  enum class Tag : uint8_t { Position, Normal, Color, TexCoord, Indices, Merged };

  const std::byte* start = nullptr;
  size_t length = 0;
  Tag tag = Tag::Position;

  const std::byte* end() const { return start + length; }
};

/// The ranges of one draw, at most one for each array it reads.
struct AddressRangeList {
  static constexpr size_t kCapacity = 4;
  AddressRange ranges[kCapacity];
  size_t count = 0;

  std::span<const AddressRange> used() const { return {ranges, count}; }
};

/// Adds a range to the list. The first listed range that the new one starts or ends in (bounds included) grows to
/// cover both and is marked merged; otherwise the range is appended, even when it encloses a listed one.
void MergeAddressRange(AddressRangeList& list, const AddressRange& range);

/// The pages of `pageSize` bytes, a power of two, that the bytes of the range touch.
size_t PagesTouched(const AddressRange& range, size_t pageSize);

/// Cuts the range at every page boundary inside it and writes one entry for each piece, with the hash of exactly its
/// bytes, and on the first of several the hash of the whole range; returns the number written, which is
/// `PagesTouched`. A `sparse` range is not read: each of its entries is the range's start with no bytes, which a
/// replay that finds the page written cannot take as unchanged.
size_t WritePageEntries(const AddressRange& range, size_t pageSize, PageHashEntry* entries, bool sparse = false);

}  // namespace vek::capture
