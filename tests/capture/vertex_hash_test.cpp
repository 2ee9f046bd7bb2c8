// The vertex formats the cache takes, the hashes of their data, and the per-page entries of a draw's client memory,
// against answers the tests work out on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "capture/draw/draw_page_record.h"
#include "capture/hash/vertex_hash.h"

namespace vek {

using capture::AddressRange;
using capture::VertexFormatFlags;
using capture::VertexFormatId;

namespace {

// Checks the numbering of vertex formats, the hashes of vertex data, the merging of address ranges
// and the hashes of the pages they touch, each against an answer worked out separately. TestFormat
// spells a hashed format as four digits, from which it derives the flags, the number and the words
// per array. TestArrays fills memory for such a format and hashes it one word at a time, and the
// tests hold the library's routines to that result. The range tests use fixed memory with expected
// pieces written out by hand.
struct FormatCase {
  VertexFormatFlags flags;
  VertexFormatId id;
};

TEST(VertexFormats, FlagWordsNumberAsTheirRuleSays) {
  constexpr FormatCase kCases[] = {
      {0x0000, 0},
      {0x0001, 1},
      {0x0002, 2},
      {0x0005, 3},
      {0x0011, 7},
      {0x0015, 9},
      {0x0201, 37},
      {0x0215, 45},
      {0x0401, 73},
      {0x0486, 100},
      {0x050A, 108},
      {0x0800, 109},
      {0x0801, 110},
      {0x0D02, 145},
      {0x1000, 146},
      {0x140A, 164},
      {0x1800, 165},
      {0x1C02, 171},
      {0x2000, 172},
      {0x210A, 208},
      {0x2800, 209},
      {0x2902, 221},
      {0x3000, 222},
      {0x300A, 228},
      {0x3800, 229},
      {0x3802, 231},
      // A layout without a position, two layouts of one group, a mark beside its group's layout, and the unsupported.
      {0x0004, 232},
      {0x0003, 232},
      {0x0011 | 0x30, 232},
      {0x0805, 232},
      {0x4000, 232},
      {0xC000, 232},
  };
  for (const FormatCase& c : kCases) EXPECT_EQ(capture::VertexFormatIdOf(c.flags), c.id) << std::hex << c.flags;

  size_t valid = 0;
  // Tries every 16-bit flag word, so the flag type must be wider than 16 bits for the loop to end.
  // The 232 accepted words match the numbers 0 to 231, with 232 left to mean no format.
  for (VertexFormatFlags flags = 0; flags < 0x10000; ++flags)
    valid += capture::VertexFormatIdOf(flags) != capture::kNoVertexFormat;
  EXPECT_EQ(valid, 232u);
}

/// One of the 108 hashed formats by its digits, as the tests describe it: the arrays in hash order with their words.
struct TestFormat {
  // The digits run below 2, 3, 6 and 3, which gives the 108 combinations.
  int p, n, c, t;
  // Mixed-radix number in which position changes fastest; the leading 1 skips format 0, which
  // reads no array. Flags 0x0215 have digits p 0, n 1, c 1, t 1, so the number is 1 + 0 + 2 + 6 +
  // 36 = 45.
  VertexFormatId id() const { return static_cast<VertexFormatId>(1 + p + 2 * n + 6 * c + 36 * t); }
  VertexFormatFlags flags() const {
    constexpr VertexFormatFlags kNormal[] = {0, 0x4, 0x8}, kColor[] = {0, 0x10, 0x20, 0x40, 0x80, 0x100},
                                kTex[] = {0, 0x200, 0x400};
    // Each group adds at most one bit, and position always adds one, since a layout without a
    // position has no number.
    return (p ? 0x2 : 0x1) | kNormal[n] | kColor[c] | kTex[t];
  }
  /// Words per element of normal, colour, texture coordinates and position; 0 for an array not read.
  std::array<uint32_t, 4> words() const {
    // Indexed by digit like the flag tables, so the entries must keep the same order. The colour
    // sizes do not simply grow: digit 3 takes 6 words and digit 4 takes 4.
    constexpr uint32_t kNormal[] = {0, 3, 6}, kColor[] = {0, 1, 3, 6, 4, 8}, kTex[] = {0, 2, 4};
    return {kNormal[n], kColor[c], kTex[t], p ? 6u : 3u};
  }
};

// Position is the innermost loop and texture coordinates the outermost, as in id(), so the formats
// come out in order from 1 to 108.
std::vector<TestFormat> AllFormats() {
  std::vector<TestFormat> formats;
  for (int t = 0; t < 3; ++t)
    for (int c = 0; c < 6; ++c)
      for (int n = 0; n < 3; ++n)
        for (int p = 0; p < 2; ++p) formats.push_back({p, n, c, t});
  return formats;
}

TEST(VertexFormats, EachHashedFormatHasItsArraysAndWords) {
  for (const TestFormat& f : AllFormats()) {
    ASSERT_EQ(capture::VertexFormatIdOf(f.flags()), f.id());
    const capture::VertexFormat format = capture::FormatOf(f.id());
    const auto words = f.words();
    uint32_t total = 0;
    // The format lists only the arrays it reads, so this index moves separately from a. Format 1
    // reads position alone: its entry 0 must name array 3, with 3 words.
    size_t next = 0;
    for (size_t a = 0; a < 4; ++a) {
      if (!words[a]) continue;
      total += words[a];
      // Must be fatal, because the next lines index the format's arrays with this value.
      ASSERT_LT(next, format.arrayCount);
      EXPECT_EQ(static_cast<size_t>(format.arrays[next].array), a) << f.id();
      EXPECT_EQ(format.arrays[next++].words, words[a]) << f.id();
    }
    EXPECT_EQ(next, format.arrayCount);
    EXPECT_EQ(format.wordsPerVertex, total);
    EXPECT_EQ(format.floatPosition, f.p == 0);
  }
}

/// Arrays of `vertices` elements, each array with its own stride, filled with words that differ everywhere.
struct TestArrays {
  TestArrays(const TestFormat& format, int vertices, uint32_t padding) : words(format.words()) {
    for (size_t a = 0; a < 4; ++a) {
      // An array that is not read still gets a stride, equal to the padding.
      stride[a] = 4 * words[a] + padding;
      // The 4 extra bytes keep the buffer from being empty when an array has no words and no
      // padding.
      memory[a].resize(size_t{stride[a]} * vertices + 4);
      // The pattern repeats after 256 bytes, as 37 is odd, and a * 101 starts each array at a
      // different value.
      for (size_t i = 0; i < memory[a].size(); ++i) memory[a][i] = std::byte(i * 37 + a * 101 + 7);
      sources[a] = {memory[a].data(), stride[a]};
    }
  }
  /// Vertex by vertex, the words of each array in the order normal, colour, texture coordinates, position.
  uint64_t expected(uint64_t seed, std::span<const int> vertices) const {
    Hash64 hash(seed);
    for (int v : vertices)
      for (size_t a = 0; a < 4; ++a)
        for (uint32_t w = 0; w < words[a]; ++w) {
          uint32_t word;
          // Copied out because the storage is plain bytes, which may not be read directly as a
          // uint32_t.
          std::memcpy(&word, memory[a].data() + size_t{stride[a]} * v + 4 * w, 4);
          hash.add(word);
        }
    return hash.value();
  }

  std::array<uint32_t, 4> words;
  std::array<uint32_t, 4> stride{};
  std::array<std::vector<std::byte>, 4> memory;
  // Points into memory, so a copy of this struct would still refer to the original's buffers.
  capture::HashedArraySources sources;
};

TEST(VertexHash, EveryFormatHashesItsWordsInOrderForEachAccessKind) {
  constexpr GLenum kSeed = GL_TRIANGLE_STRIP;
  // Tight arrays first, then 12 bytes between elements, which must move the reads without entering
  // the hash.
  for (const uint32_t padding : {0u, 12u}) {
    for (const TestFormat& f : AllFormats()) {
      const TestArrays arrays(f, 12, padding);
      const std::vector<int> run = {5, 6, 7, 8};
      // Out of order, with 3 repeated and both the first and the last of the 12 vertices. A
      // repeated index must be hashed again each time.
      const std::vector<int> shuffled = {8, 3, 3, 11, 0};
      const uint64_t sequential =
          capture::HashVertexData(f.id(), kSeed, arrays.sources, capture::SequentialVertices{5, 4});
      EXPECT_EQ(sequential, arrays.expected(kSeed, run)) << "format " << f.id() << " padding " << padding;

      const std::vector<uint16_t> short16(shuffled.begin(), shuffled.end());
      const std::vector<uint32_t> long32(shuffled.begin(), shuffled.end());
      const uint64_t indexed = arrays.expected(kSeed, shuffled);
      EXPECT_EQ(HashVertexData(f.id(), kSeed, arrays.sources, capture::IndexedVertices<uint16_t>{short16.data(), 5}),
                indexed);
      EXPECT_EQ(HashVertexData(f.id(), kSeed, arrays.sources, capture::IndexedVertices<uint32_t>{long32.data(), 5}),
                indexed);
      // Indices that spell out the run 5 to 8 must give the hash of the sequential draw, since the
      // hash depends on the words read and not on how they were reached.
      const std::vector<uint16_t> runIndices = {5, 6, 7, 8};
      EXPECT_EQ(HashVertexData(f.id(), kSeed, arrays.sources, capture::IndexedVertices<uint16_t>{runIndices.data(), 4}),
                sequential);
    }
  }
}

TEST(VertexHash, NoWordsGiveTheSeedsHashAndFormatsWithoutARoutineZero) {
  const TestArrays arrays({0, 0, 0, 0}, 4, 0);
  const uint64_t seedOnly = Hash64(GL_LINES).value();
  EXPECT_EQ(HashVertexData(0, GL_LINES, arrays.sources, capture::SequentialVertices{0, 3}), seedOnly);
  EXPECT_EQ(HashVertexData(1, GL_LINES, arrays.sources, capture::SequentialVertices{0, 0}), seedOnly);
  EXPECT_EQ(HashVertexData(1, GL_LINES, arrays.sources, capture::SequentialVertices{0, -3}), seedOnly);
  // With a count of 0 the index pointer must not be read, so null is allowed.
  EXPECT_EQ(HashVertexData(1, GL_LINES, arrays.sources, capture::IndexedVertices<uint32_t>{nullptr, 0}), seedOnly);
  // Formats 109 and 231 have a number but no hash routine, and 232 is no format. Their 0 differs
  // from the result of an empty draw, which is the hash of the seed.
  for (const VertexFormatId id : {109, 231, 232})
    EXPECT_EQ(
        HashVertexData(static_cast<VertexFormatId>(id), GL_LINES, arrays.sources, capture::SequentialVertices{0, 3}),
        0u);
}

TEST(VertexHash, A16BitIndexIsNeverSignExtended) {
  // Makes 0xFFFF the last vertex. Sign-extended, that index would be -1 and read before the array.
  const TestArrays arrays({0, 0, 0, 0}, 0x10000, 0);
  const uint16_t index16[] = {0xFFFF, 2};
  const uint32_t index32[] = {0xFFFF, 2};
  const int vertices[] = {0xFFFF, 2};
  const uint64_t expected = arrays.expected(GL_POINTS, vertices);
  EXPECT_EQ(HashVertexData(1, GL_POINTS, arrays.sources, capture::IndexedVertices<uint16_t>{index16, 2}), expected);
  EXPECT_EQ(HashVertexData(1, GL_POINTS, arrays.sources, capture::IndexedVertices<uint32_t>{index32, 2}), expected);
}

// The fold that this hash replaced kept only the last 32 words: a flipped sign early in a long draw went unseen.
TEST(VertexHash, ASignFlipAnywhereInALongDrawChangesTheHash) {
  TestArrays arrays({0, 0, 0, 0}, 40, 0);
  const uint64_t before = capture::HashVertexData(1, GL_POINTS, arrays.sources, capture::SequentialVertices{0, 40});
  // The draw has 40 * 3 = 120 words; these are the first, one in the middle and the x of the last
  // vertex, 39 * 3 = 117.
  for (const size_t word : {size_t{0}, size_t{60}, size_t{117}}) {
    // On a little-endian machine byte 3 holds the float's sign bit. It is flipped back after each
    // check, so every flip is compared with the same starting hash.
    std::byte* const sign = arrays.memory[3].data() + 4 * word + 3;
    *sign ^= std::byte{0x80};
    EXPECT_NE(HashVertexData(1, GL_POINTS, arrays.sources, capture::SequentialVertices{0, 40}), before) << word;
    *sign ^= std::byte{0x80};
  }
}

struct MergeCase {
  const char* what;
  std::vector<std::pair<size_t, size_t>> ranges;
  std::vector<std::pair<size_t, size_t>> merged;
  std::vector<AddressRange::Tag> tags;
};

TEST(AddressRanges, OverlappingRangesMergeIntoTheFirstTheyTouch) {
  using enum AddressRange::Tag;
  // In the first case 12 to 72 and 0 to 60 join as 0 to 72. In the second, 80 to 100 ends where
  // the listed range starts, and touching is enough. In the third, 80 to 140 reaches past both
  // ends of 100 to 120, and the two stay apart.
  const MergeCase kCases[] = {
      {"interleaved", {{12, 60}, {0, 60}}, {{0, 72}}, {Merged}},
      {"touching at the end", {{100, 20}, {80, 20}}, {{80, 40}}, {Merged}},
      {"enclosing a listed range", {{100, 20}, {80, 60}}, {{100, 20}, {80, 60}}, {Position, Normal}},
      {"apart", {{0, 8}, {20, 8}}, {{0, 8}, {20, 8}}, {Position, Normal}},
  };
  alignas(8) static std::byte memory[256];
  for (const MergeCase& c : kCases) {
    capture::AddressRangeList list;
    // The loop index doubles as the tag, so the first range is Position and the second Normal
    // unless they merge.
    for (size_t i = 0; i < c.ranges.size(); ++i)
      capture::MergeAddressRange(list,
                                 {memory + c.ranges[i].first, c.ranges[i].second, static_cast<AddressRange::Tag>(i)});
    ASSERT_EQ(list.count, c.merged.size()) << c.what;
    for (size_t i = 0; i < list.count; ++i) {
      EXPECT_EQ(list.ranges[i].start, memory + c.merged[i].first) << c.what;
      EXPECT_EQ(list.ranges[i].length, c.merged[i].second) << c.what;
      EXPECT_EQ(list.ranges[i].tag, c.tags[i]) << c.what;
    }
  }
}

TEST(AddressRanges, EachPageGetsTheHashOfExactlyTheBytesReadThere) {
  constexpr size_t kPage = 4096;
  // Aligned to a page, so the offsets in the cases below are also offsets from a page boundary.
  alignas(kPage) static std::byte memory[4 * kPage];
  // The pattern repeats every 256 bytes, so all four pages hold the same bytes and only the start
  // address tells two whole pages apart.
  for (size_t i = 0; i < sizeof(memory); ++i) memory[i] = std::byte(i * 13 + 1);
  struct PageCase {
    size_t start, length;
    std::vector<std::pair<size_t, size_t>> pieces;
  };
  // The second case covers bytes 4094 to 4102, 2 on the first page and 7 on the next. The third
  // splits into 3996 + 4096 + 101 = 8193 bytes.
  const PageCase kCases[] = {
      {0, 36, {{0, 36}}},
      {kPage - 2, 9, {{kPage - 2, 2}, {kPage, 7}}},
      {100, 2 * kPage + 1, {{100, kPage - 100}, {kPage, kPage}, {2 * kPage, 101}}},
  };
  for (const PageCase& c : kCases) {
    const AddressRange range{memory + c.start, c.length};
    // Checked first, because WritePageEntries gets only a bare pointer and the vector is sized
    // from the expected pieces.
    ASSERT_EQ(PagesTouched(range, kPage), c.pieces.size());
    std::vector<capture::PageHashEntry> entries(c.pieces.size());
    ASSERT_EQ(WritePageEntries(range, kPage, entries.data()), c.pieces.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto [start, length] = c.pieces[i];
      EXPECT_EQ(entries[i].start, memory + start) << c.start << " piece " << i;
      EXPECT_EQ(entries[i].length, length) << c.start << " piece " << i;
      EXPECT_EQ(entries[i].hash, HashBytes(0, {memory + start, length})) << c.start << " piece " << i;
      // The first of several pieces also names the whole range, which a replay that finds all its pages written
      // hashes in one.
      const bool first = i == 0 && entries.size() > 1;
      // A range within one page leaves both range fields at 0; its single entry already covers it.
      EXPECT_EQ(entries[i].rangePieces, first ? entries.size() : 0u) << c.start << " piece " << i;
      EXPECT_EQ(entries[i].rangeHash, first ? HashBytes(0, {range.start, range.length}) : 0u)
          << c.start << " piece " << i;
    }
  }
  // A sparse range reads nothing, so it names no whole range either.
  std::vector<capture::PageHashEntry> sparse(3);
  // The same range as the third case above, so it still gets three entries.
  ASSERT_EQ(WritePageEntries({memory + 100, 2 * kPage + 1}, kPage, sparse.data(), true), 3u);
  for (const capture::PageHashEntry& entry : sparse) EXPECT_EQ(entry.rangePieces, 0u);
}

}  // namespace
}  // namespace vek
