// glDrawArrays and the indexed draws while a frame is captured: each draw becomes one draw token whose key, data hash
// and page entries the tests work out from the arrays themselves, and the pictures are those of the same calls without
// the capture.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "capture/draw/capture_draw_elements.h"
#include "capture/draw/draw_page_record.h"
#include "capture/replay/replay_matching.h"
#include "capture_fixture.h"
#include "config/settings.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/vertex/draw_validation.h"
#include "platform/written_pages.h"

namespace vek::test {
namespace {

using enum context::Slot;

constexpr GLint kFirst = 2;
constexpr GLsizei kCount = 12;
constexpr int kVertices = kFirst + kCount;

/// One array of a format: which, its GL layout and its words per element.
struct TestArray {
  GLenum array;
  GLint size;
  GLenum type;
  uint32_t words;
};

/// The arrays of format 1 + p + 2n + 6c + 36t in hash order: normal, colour, texture coordinates, position.
std::vector<TestArray> ArraysOf(int p, int n, int c, int t) {
  std::vector<TestArray> arrays;
  if (n) arrays.push_back({GL_NORMAL_ARRAY, 3, n == 1 ? GLenum{GL_FLOAT} : GLenum{GL_DOUBLE}, n == 1 ? 3u : 6u});
  constexpr TestArray kColors[] = {{GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 1},
                                   {GL_COLOR_ARRAY, 3, GL_FLOAT, 3},
                                   {GL_COLOR_ARRAY, 3, GL_DOUBLE, 6},
                                   {GL_COLOR_ARRAY, 4, GL_FLOAT, 4},
                                   {GL_COLOR_ARRAY, 4, GL_DOUBLE, 8}};
  if (c) arrays.push_back(kColors[c - 1]);
  if (t) arrays.push_back({GL_TEXTURE_COORD_ARRAY, 2, t == 1 ? GLenum{GL_FLOAT} : GLenum{GL_DOUBLE}, t == 1 ? 2u : 4u});
  arrays.push_back({GL_VERTEX_ARRAY, 3, p ? GLenum{GL_DOUBLE} : GLenum{GL_FLOAT}, p ? 6u : 3u});
  return arrays;
}

/// The client memory of one array: values a picture can show, with `padding` bytes after each element.
struct ArrayData {
  ArrayData(const TestArray& array, uint32_t padding, uint32_t salt, int vertices = kVertices) : layout(array) {
    stride = 4 * array.words + padding;
    bytes.resize(size_t{stride} * vertices);
    for (int v = 0; v < vertices; ++v) {
      std::byte* element = bytes.data() + size_t{stride} * v;
      for (GLint k = 0; k < array.size; ++k) {
        // Positions spread over the canvas with z 0; everything else between 0 and 1.
        const double value = array.array == GL_VERTEX_ARRAY ? (k == 2 ? 0.0 : 2 + (v * 7 + k * 11 + salt * 5) % 28)
                                                            : ((v * 13 + k * 29 + salt * 3) % 17) / 16.0;
        if (array.type == GL_DOUBLE) {
          std::memcpy(element + 8 * k, &value, 8);
        } else if (array.type == GL_FLOAT) {
          const float f = static_cast<float>(value);
          std::memcpy(element + 4 * k, &f, 4);
        } else {
          element[k] = std::byte(value * 255);
        }
      }
    }
  }
  const std::byte* element(int v) const { return bytes.data() + size_t{stride} * v; }

  TestArray layout;
  uint32_t stride;
  std::vector<std::byte> bytes;
};

using ByteRanges = std::vector<std::pair<const std::byte*, const std::byte*>>;

/// What a draw's token must hold.
struct ExpectedDraw {
  uint64_t key;
  uint64_t dataHash;
  /// The bytes its arrays read.
  ByteRanges ranges;
  /// Of an indexed draw: the bytes of its indices and of one index, and whether its vertex pages go unhashed.
  ByteRanges indices = {};
  uint8_t indexSize = 0;
  bool sparse = false;
};

/// Indices of the vertices `kFirst` to `kVertices - 1`, each once, out of order.
template <class Index>
std::vector<Index> Shuffled() {
  std::vector<Index> indices;
  for (int i = 0; i < kCount; ++i) indices.push_back(static_cast<Index>(kFirst + i * 5 % kCount));
  return indices;
}

class ArrayCapture : public CaptureCanvas {
 protected:
  /// Sets the arrays up, with the given stride (0 for tightly packed), and enables only these. They must stay.
  void UseArrays(const std::vector<ArrayData>& arrays, bool tight) {
    for (GLenum array : {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY})
      Gl<DisableClientState>(array);
    for (const ArrayData& data : arrays) {
      const GLsizei stride = tight ? 0 : static_cast<GLsizei>(data.stride);
      const TestArray& a = data.layout;
      Gl<EnableClientState>(a.array);
      if (a.array == GL_NORMAL_ARRAY) Gl<NormalPointer>(a.type, stride, data.bytes.data());
      if (a.array == GL_COLOR_ARRAY) Gl<ColorPointer>(a.size, a.type, stride, data.bytes.data());
      if (a.array == GL_TEXTURE_COORD_ARRAY) Gl<TexCoordPointer>(a.size, a.type, stride, data.bytes.data());
      if (a.array == GL_VERTEX_ARRAY) Gl<VertexPointer>(a.size, a.type, stride, data.bytes.data());
    }
  }

  static uint64_t ArrayHashOf(const std::vector<ArrayData>& arrays) {
    Hash64 arrayHash;
    for (const ArrayData& data : arrays) arrayHash.add(reinterpret_cast<uintptr_t>(data.bytes.data())).add(data.stride);
    return arrayHash.value();
  }

  /// The hash of the vertices named, in order, seeded with the mode.
  static uint64_t DataHashOf(const std::vector<ArrayData>& arrays, GLenum mode, const std::vector<int>& vertices) {
    Hash64 data(mode);
    for (const int v : vertices)
      for (const ArrayData& a : arrays)
        for (uint32_t w = 0; w < a.layout.words; ++w) {
          uint32_t word;
          std::memcpy(&word, a.element(v) + 4 * w, 4);
          data.add(word);
        }
    return data.value();
  }

  static ByteRanges RangesOf(const std::vector<ArrayData>& arrays, int low, int high) {
    ByteRanges ranges;
    for (const ArrayData& a : arrays) ranges.push_back({a.element(low), a.element(high) + 4 * a.layout.words});
    return ranges;
  }

  static ExpectedDraw Expect(const std::vector<ArrayData>& arrays, GLenum mode) {
    std::vector<int> vertices;
    for (int v = kFirst; v < kVertices; ++v) vertices.push_back(v);
    return {.key = Hash64(ArrayHashOf(arrays)).add(mode).add(kFirst).add(kCount).value(),
            .dataHash = DataHashOf(arrays, mode, vertices),
            .ranges = RangesOf(arrays, kFirst, kVertices - 1)};
  }

  /// An indexed draw of `indices` whose vertex ranges run from `low` to `high`.
  template <class Index>
  static ExpectedDraw ExpectIndexed(const std::vector<ArrayData>& arrays, GLenum mode,
                                    const std::vector<Index>& indices, int low, int high) {
    const auto* bytes = reinterpret_cast<const std::byte*>(indices.data());
    return {.key = Hash64(ArrayHashOf(arrays))
                       .add(mode)
                       .add(static_cast<uint32_t>(indices.size()))
                       .add(sizeof(Index))
                       .add(reinterpret_cast<uintptr_t>(indices.data()))
                       .value(),
            .dataHash = DataHashOf(arrays, mode, std::vector<int>(indices.begin(), indices.end())),
            .ranges = RangesOf(arrays, low, high),
            .indices = {{bytes, bytes + sizeof(Index) * indices.size()}},
            .indexSize = sizeof(Index),
            .sparse = 4 * indices.size() < size_t(high - low + 1)};
  }

  /// The token written last that is no marker: a token may have moved behind a marker after it was written.
  const capture::Token* NewestDrawToken() {
    capture::StreamCursor<capture::Token> cursor = record().streamCursor;
    for (cursor.stepBack(); cursor.pos && record().isMarker(*cursor.pos); cursor.stepBack()) {
    }
    return cursor.pos;
  }

  /// Merges overlapping and touching byte ranges.
  static std::vector<std::pair<const std::byte*, const std::byte*>> Union(
      std::vector<std::pair<const std::byte*, const std::byte*>> ranges) {
    std::ranges::sort(ranges);
    std::vector<std::pair<const std::byte*, const std::byte*>> merged;
    for (const auto& range : ranges) {
      if (!merged.empty() && range.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, range.second);
      else
        merged.push_back(range);
    }
    return merged;
  }

  static size_t PagesOf(const ByteRanges& ranges) {
    size_t pages = 0;
    for (const auto& [start, end] : Union(ranges))
      pages += reinterpret_cast<uintptr_t>(end - 1) / 4096 - reinterpret_cast<uintptr_t>(start) / 4096 + 1;
    return pages;
  }

  /// The entries cover exactly the bytes of the ranges, one page each, with the hash of their bytes; those of a sparse
  /// range read nothing and name the start of a range.
  static void ExpectPages(std::span<const capture::PageHashEntry> entries, const ByteRanges& ranges, bool sparse,
                          const std::string& what) {
    EXPECT_EQ(entries.size(), PagesOf(ranges)) << what;
    ByteRanges covered;
    for (const capture::PageHashEntry& entry : entries) {
      if (sparse) {
        EXPECT_EQ(entry.length, 0u) << what;
        EXPECT_TRUE(std::ranges::any_of(ranges, [&](const auto& range) { return range.first <= entry.start; })) << what;
        continue;
      }
      covered.push_back({entry.start, entry.start + entry.length});
      EXPECT_EQ(reinterpret_cast<uintptr_t>(entry.start) / 4096,
                reinterpret_cast<uintptr_t>(entry.start + entry.length - 1) / 4096)
          << what;
      EXPECT_EQ(entry.hash, HashBytes(0, {entry.start, entry.length})) << what;
    }
    if (!sparse) {
      EXPECT_EQ(Union(covered), Union(ranges)) << what;
    }
  }

  void ExpectToken(const capture::Token& token, const ExpectedDraw& draw, const std::string& what) {
    EXPECT_EQ(token.key, draw.key) << what;
    EXPECT_EQ(record().companionOf(const_cast<capture::Token*>(&token)).hash, draw.dataHash) << what;
    const auto& pageRecord = *static_cast<const capture::DrawPageRecord*>(token.status);
    // The pages of the indices come first.
    const size_t indexPages = PagesOf(draw.indices);
    EXPECT_EQ(pageRecord.indexSize, draw.indexSize) << what;
    EXPECT_EQ(pageRecord.indexPageCount, indexPages) << what;
    ASSERT_GE(pageRecord.pageCount, indexPages) << what;
    ExpectPages(pageRecord.pages().first(indexPages), draw.indices, false, what);
    ExpectPages(pageRecord.pages().subspan(indexPages), draw.ranges, draw.sparse, what);
    // Without a tracker, every page counts as one that may have changed.
    const device::PageTrackerRange* tracker = record().pageTracker;
    // Read from the page tables, a page's status is an entry of their own.
    if (tracker && tracker->mode == device::PageTrackingMode::PageTables) {
      for (const void* s : pageRecord.pageStatuses())
        EXPECT_TRUE(s != device::ChangedPageEntry() && s != device::UnchangedPageEntry() &&
                    s != &record().pointerTokenTag)
            << what;
      return;
    }
    const void* const status = !tracker                                             ? &record().pointerTokenTag
                               : tracker->mode == device::PageTrackingMode::Changed ? device::ChangedPageEntry()
                                                                                    : device::UnchangedPageEntry();
    for (const void* s : pageRecord.pageStatuses()) EXPECT_EQ(s, status) << what;
  }
};

/// Every layout that the capture takes, tightly packed and with a gap after each element.
struct LayoutFrame {
  std::vector<ArrayData> arrays;
  bool tight;
};
std::vector<LayoutFrame> EveryLayout() {
  std::vector<LayoutFrame> frames;
  for (int t = 0; t < 3; ++t)
    for (int c = 0; c < 6; ++c)
      for (int n = 0; n < 3; ++n)
        for (int p = 0; p < 2; ++p)
          for (const bool tight : {true, false}) {
            LayoutFrame frame{.tight = tight};
            for (const TestArray& array : ArraysOf(p, n, c, t))
              frame.arrays.emplace_back(array, tight ? 0 : 12, static_cast<uint32_t>(frames.size()));
            frames.push_back(std::move(frame));
          }
  return frames;
}

/// Lit, with the colour as material and a texture, so that the draws read all four arrays.
void ReadEveryArray() {
  Gl<Enable>(GL_LIGHTING);
  Gl<Enable>(GL_LIGHT0);
  Gl<Enable>(GL_COLOR_MATERIAL);
  const GLubyte texels[] = {255, 255, 255, 255, 128, 200, 60, 255, 30, 90, 250, 255, 255, 255, 255, 255};
  Gl<TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  Gl<TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  Gl<Enable>(GL_TEXTURE_2D);
}

/// One draw of a layout, and what its token must hold.
using LayoutDraw = std::function<ExpectedDraw(const std::vector<ArrayData>& arrays, GLenum mode)>;

/// Without a tracker, or with one whose pages all read as changed or as untouched.
struct Tracking {
  const char* name;
  std::optional<device::PageTrackingMode> mode;
};
constexpr Tracking kTrackings[] = {{"Plain", std::nullopt},
                                   {"Changed", device::PageTrackingMode::Changed},
                                   {"Unchanged", device::PageTrackingMode::Unchanged},
                                   {"PageTables", device::PageTrackingMode::PageTables}};

class EveryFormat : public ArrayCapture, public testing::WithParamInterface<Tracking> {
 protected:
  /// Draws every layout in every mode with each of `draws`, without the capture and then with it, and looks at each
  /// token as soon as it is recorded: the description of a run of doubles later ends the recording at the run's first
  /// token, since such runs cannot be drawn again from their descriptors.
  void ExpectEveryLayoutRecorded(const std::vector<LayoutFrame>& frames, const std::vector<LayoutDraw>& draws) {
    size_t recorded = 0;
    const auto drawAll = [&](bool captured) {
      std::vector<Image> images;
      for (size_t f = 0; f < frames.size(); ++f) {
        UseArrays(frames[f].arrays, frames[f].tight);
        for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
          for (size_t d = 0; d < draws.size(); ++d) {
            const std::string what =
                "frame " + std::to_string(f) + " mode " + std::to_string(mode) + " draw " + std::to_string(d);
            const capture::Token* before = captured ? NewestDrawToken() : nullptr;
            const ExpectedDraw expected = draws[d](frames[f].arrays, mode);
            if (!captured) continue;
            const capture::Token* token = NewestDrawToken();
            if (!token || token == before || !record().capturing) {
              ADD_FAILURE() << what << " has no token\n" << capture::PrintCaptureStream(record());
              return images;
            }
            ++recorded;
            ExpectToken(*token, expected, what);
          }
        }
        images.push_back(takeImage());
      }
      return images;
    };
    ReadEveryArray();
    const std::vector<Image> expected = drawAll(false);
    ASSERT_TRUE(BeginCapture(record()));
    const std::vector<Image> captured = drawAll(true);
    EXPECT_EQ(recorded, frames.size() * 10 * draws.size());
    ASSERT_EQ(captured.size(), expected.size());
    for (size_t f = 0; f < frames.size(); ++f) EXPECT_TRUE(captured[f] == expected[f]) << "frame " << f;
  }

  void SetUp() override {
    ArrayCapture::SetUp();
    if (HasFatalFailure() || !GetParam().mode) return;
    if (GetParam().mode == device::PageTrackingMode::PageTables && !platform::WrittenPagesSupported())
      GTEST_SKIP() << "this system cannot report written pages";
    modeBefore_ = device::CurrentPageTrackingMode();
    device::SetPageTrackingMode(*GetParam().mode);
    record().pageTracker = device::StartUserMemoryTracking();
    ASSERT_NE(record().pageTracker, nullptr);
    record().pageSize = record().pageTracker->pageSize;
  }
  void TearDown() override {
    if (context && context->capture && record().pageTracker) {
      if (record().segmentActive) capture::FinishCaptureSegment(record(), false);
      device::EndUserMemoryTracking(std::exchange(record().pageTracker, nullptr));
    }
    device::SetPageTrackingMode(modeBefore_);
    ArrayCapture::TearDown();
  }

 private:
  device::PageTrackingMode modeBefore_ = device::PageTrackingMode::PageTables;
};

TEST_P(EveryFormat, ModeAndStrideGivesOneTokenWithTheHashesOfItsArrays) {
  std::vector<LayoutFrame> frames = EveryLayout();
  ExpectEveryLayoutRecorded(frames, {[](const std::vector<ArrayData>& arrays, GLenum mode) {
                              Gl<DrawArrays>(mode, kFirst, kCount);
                              return Expect(arrays, mode);
                            }});
  // A page of the arrays that is written after it was recorded reads changed.
  if (GetParam().mode != device::PageTrackingMode::PageTables) return;
  const size_t before = device::CountUserPageStates(*record().pageTracker).changed;
  ASSERT_LT(before, CountUserPageStates(*record().pageTracker).total);
  for (LayoutFrame& frame : frames)
    for (ArrayData& array : frame.arrays)
      for (std::byte& b : array.bytes) static_cast<volatile std::byte&>(b) = b;
  EXPECT_EQ(CountUserPageStates(*record().pageTracker).changed, CountUserPageStates(*record().pageTracker).total);
}

INSTANTIATE_TEST_SUITE_P(PageTracking, EveryFormat, testing::ValuesIn(kTrackings),
                         [](const auto& info) { return std::string(info.param.name); });

// Of each index type, with the range the call states, and with the indices' own where it states none.
TEST_P(EveryFormat, IndexedDrawsGiveOneTokenWithTheHashesOfTheVerticesTheyName) {
  const std::vector<uint16_t> shorts = Shuffled<uint16_t>();
  const std::vector<uint32_t> ints = Shuffled<uint32_t>();
  const auto elements = [](const auto& indices, GLenum type) -> LayoutDraw {
    return [&indices, type](const std::vector<ArrayData>& arrays, GLenum mode) {
      Gl<DrawElements>(mode, kCount, type, indices.data());
      return ExpectIndexed(arrays, mode, indices, kFirst, kVertices - 1);
    };
  };
  const auto ranged = [](const auto& indices, GLenum type) -> LayoutDraw {
    return [&indices, type](const std::vector<ArrayData>& arrays, GLenum mode) {
      Gl<DrawRangeElements>(mode, 0, kVertices - 1, kCount, type, indices.data());
      return ExpectIndexed(arrays, mode, indices, 0, kVertices - 1);
    };
  };
  std::vector<LayoutFrame> frames = EveryLayout();
  ExpectEveryLayoutRecorded(frames, {elements(shorts, GL_UNSIGNED_SHORT), elements(ints, GL_UNSIGNED_INT),
                                     ranged(shorts, GL_UNSIGNED_SHORT), ranged(ints, GL_UNSIGNED_INT)});
}

// Draws whose indices name few vertices of a long range leave their vertex pages unhashed; the range is the stated one
// unless the setting asks for the indices' own. A recorded draw passes its page check until one of its indices
// changes, which every page mode notices but the one whose pages never read as written.
TEST_P(EveryFormat, TheRangeOfAnIndexedDrawAndItsPagesAreThoseTheReplayChecks) {
  constexpr int kLongArray = 2000;
  struct RangeCase {
    const char* name;
    std::vector<uint16_t> indices;
    std::optional<gl::IndexRange> stated;
    bool scan;
    int low, high;
  };
  const RangeCase kCases[] = {
      {"indices far apart", {0, 1000, 1999}, std::nullopt, false, 0, 1999},
      {"a stated range is trusted", {100, 101, 102}, gl::IndexRange{0, 1999}, false, 0, 1999},
      {"the setting takes the indices' own", {100, 101, 102}, gl::IndexRange{0, 1999}, true, 100, 102},
      {"twelve vertices for three indices", {0, 5, 11}, std::nullopt, false, 0, 11},
      {"thirteen vertices for three indices", {0, 6, 12}, std::nullopt, false, 0, 12},
      {"one point", {7}, std::nullopt, false, 7, 7},
  };
  const std::vector<ArrayData> arrays = {{{GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 1}, 0, 2, kLongArray},
                                         {{GL_VERTEX_ARRAY, 3, GL_FLOAT, 3}, 0, 1, kLongArray}};
  UseArrays(arrays, true);
  ASSERT_TRUE(BeginCapture(record()));
  for (const RangeCase& c : kCases) {
    config::CurrentSettings.CaptureScanIndices = c.scan;
    const GLenum mode = c.indices.size() == 1 ? GL_POINTS : GL_TRIANGLES;
    const auto count = static_cast<GLsizei>(c.indices.size());
    if (c.stated) {
      Gl<DrawRangeElements>(mode, c.stated->minimum, c.stated->maximum, count, GL_UNSIGNED_SHORT, c.indices.data());
    } else {
      Gl<DrawElements>(mode, count, GL_UNSIGNED_SHORT, c.indices.data());
    }
    config::CurrentSettings.CaptureScanIndices = false;
    const capture::Token* token = NewestDrawToken();
    ASSERT_TRUE(token && record().capturing) << c.name;
    ExpectToken(*token, ExpectIndexed(arrays, mode, c.indices, c.low, c.high), c.name);
    auto& pageRecord = *static_cast<capture::DrawPageRecord*>(const_cast<void*>(token->status));
    // Without a tracker, or with one whose pages all read as written, every page is hashed again, and the unhashed
    // pages of a sparse draw fail. From the page tables, what else the test writes may share their pages.
    const bool sparse = 4 * c.indices.size() < size_t(c.high - c.low + 1);
    const bool rehashed = !GetParam().mode || GetParam().mode == device::PageTrackingMode::Changed;
    const bool untracked = GetParam().mode == device::PageTrackingMode::Unchanged;
    const bool passes = capture::CheckRecordedPages<capture::PageCheck::Changed>(record(), pageRecord);
    if (!sparse || GetParam().mode != device::PageTrackingMode::PageTables) {
      EXPECT_EQ(passes, !rehashed || !sparse) << c.name;
    }
    uint16_t& changed = const_cast<uint16_t&>(c.indices.front());
    changed ^= 1;
    EXPECT_EQ(capture::CheckRecordedPages<capture::PageCheck::Changed>(record(), pageRecord), untracked) << c.name;
    changed ^= 1;
    // A failed check leaves an indexed draw its pages.
    EXPECT_EQ(pageRecord.pageCount, PagesOf(ExpectIndexed(arrays, mode, c.indices, c.low, c.high).indices) +
                                        PagesOf(RangesOf(arrays, c.low, c.high)))
        << c.name;
  }
}

// A range whose end lies below its start would size the record without bound: the indices' own is taken instead. The
// entries draw refuses such a range, so the capture is called as the draw paths call it.
TEST_F(ArrayCapture, AnInvertedRangeIsTakenFromTheIndices) {
  const std::vector<ArrayData> arrays = {{{GL_VERTEX_ARRAY, 3, GL_FLOAT, 3}, 0, 1}};
  const std::vector<uint32_t> indices = Shuffled<uint32_t>();
  UseArrays(arrays, true);
  ASSERT_TRUE(BeginCapture(record()));
  ASSERT_TRUE(ValidateForDraw(*context));
  const capture::Token* token = record().streamCursor.pos;
  ASSERT_TRUE(CaptureDrawElements(record(), GL_TRIANGLES, gl::IndexSpan::Of(indices.data(), indices.size()),
                                  gl::IndexRange{kVertices - 1, 0}));
  ExpectToken(*token, ExpectIndexed(arrays, GL_TRIANGLES, indices, kFirst, kVertices - 1), "inverted");
  capture::SealCaptureSegment(record(), false);
}

TEST_F(ArrayCapture, ZIsFlatOnlyForFloatPositionsThatAreAllZero) {
  struct FlatCase {
    GLenum type;
    double z;
    bool flat;
  };
  constexpr FlatCase kCases[] = {
      {GL_FLOAT, 0.0, true}, {GL_FLOAT, -0.0, true}, {GL_FLOAT, 0.5, false}, {GL_DOUBLE, 0.0, false}};
  ASSERT_TRUE(BeginCapture(record()));
  for (const FlatCase& c : kCases) {
    ArrayData data({GL_VERTEX_ARRAY, 3, c.type, c.type == GL_FLOAT ? 3u : 6u}, 0, 1);
    for (int v = 0; v < kVertices; ++v) {
      if (c.type == GL_FLOAT) {
        const float z = static_cast<float>(v == kVertices - 1 ? c.z : 0.0);
        std::memcpy(data.bytes.data() + size_t{data.stride} * v + 8, &z, 4);
      } else {
        std::memcpy(data.bytes.data() + size_t{data.stride} * v + 16, &c.z, 8);
      }
    }
    const std::vector<ArrayData> arrays = {data};
    UseArrays(arrays, true);
    const capture::DrawPacket* packet = record().currentPacket;
    ASSERT_TRUE(RecordedDrawArrays(GL_LINE_STRIP, kFirst, kCount));
    EXPECT_EQ(packet->flatLineStrip, c.flat) << c.type << " " << c.z;
  }
}

/// Draws that the capture cannot take end the segment before they are drawn, and draw as without it.
TEST_F(ArrayCapture, UnsupportedDrawsEndTheSegmentAndDrawAsBefore) {
  const std::vector<ArrayData> arrays = {{{GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 1}, 0, 2},
                                         {{GL_VERTEX_ARRAY, 3, GL_FLOAT, 3}, 0, 1}};
  const ArrayData& colors = arrays[0];
  const ArrayData& positions = arrays[1];
  const GLushort shortIndices[] = {2, 3, 4, 5, 6, 7};
  const GLubyte byteIndices[] = {2, 3, 4, 5, 6, 7};
  GLuint buffer = 0;
  Gl<GenBuffers>(1, &buffer);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, buffer);
  Gl<BufferData>(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.bytes.size()), positions.bytes.data(),
                 GL_STATIC_DRAW);
  Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, buffer);
  Gl<BufferData>(GL_ELEMENT_ARRAY_BUFFER, sizeof(shortIndices), shortIndices, GL_STATIC_DRAW);
  Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);

  struct UnsupportedCase {
    const char* what;
    std::function<void()> draw;
  };
  const UnsupportedCase kCases[] = {
      {"a second texture unit",
       [&] {
         const GLubyte texel[] = {200, 100, 50, 255};
         Gl<ActiveTexture>(GL_TEXTURE1);
         Gl<TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
         Gl<Enable>(GL_TEXTURE_2D);
         Gl<ClientActiveTexture>(GL_TEXTURE1);
         Gl<EnableClientState>(GL_TEXTURE_COORD_ARRAY);
         Gl<TexCoordPointer>(2, GL_FLOAT, 0, positions.bytes.data());
         Gl<DrawArrays>(GL_TRIANGLES, kFirst, kCount);
         Gl<DisableClientState>(GL_TEXTURE_COORD_ARRAY);
         Gl<ClientActiveTexture>(GL_TEXTURE0);
         Gl<Disable>(GL_TEXTURE_2D);
         Gl<ActiveTexture>(GL_TEXTURE0);
       }},
      {"a colour of three bytes",
       [&] {
         Gl<ColorPointer>(3, GL_UNSIGNED_BYTE, 4, colors.bytes.data());
         Gl<DrawArrays>(GL_TRIANGLES, kFirst, kCount);
         Gl<ColorPointer>(4, GL_UNSIGNED_BYTE, 0, colors.bytes.data());
       }},
      {"an array in a buffer object",
       [&] {
         Gl<BindBuffer>(GL_ARRAY_BUFFER, buffer);
         Gl<VertexPointer>(3, GL_FLOAT, 0, nullptr);
         Gl<BindBuffer>(GL_ARRAY_BUFFER, 0);
         Gl<DrawArrays>(GL_TRIANGLES, kFirst, kCount);
         Gl<VertexPointer>(3, GL_FLOAT, 0, positions.bytes.data());
       }},
      {"byte indices", [&] { Gl<DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, byteIndices); }},
      {"an element buffer",
       [&] {
         Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, buffer);
         Gl<DrawElements>(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
         Gl<BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
       }},
  };
  UseArrays(arrays, true);
  for (const UnsupportedCase& c : kCases) {
    const auto scene = [&](bool captured) {
      if (captured) {
        if (!capture::BeginCapture(record())) ADD_FAILURE() << c.what << ": no capture";
        EXPECT_TRUE(RecordedDrawArrays(GL_TRIANGLE_FAN, kFirst, 6)) << c.what;
      } else {
        Gl<DrawArrays>(GL_TRIANGLE_FAN, kFirst, 6);
      }
      c.draw();
      if (captured) {
        EXPECT_FALSE(record().segmentActive) << c.what;
      }
      Gl<DrawArrays>(GL_TRIANGLE_FAN, kFirst + 6, 6);
      return takeImage();
    };
    const Image expected = scene(false);
    EXPECT_TRUE(scene(true) == expected) << c.what;
    EXPECT_EQ(Markers(capture::Marker::SegmentEnd).size(), 1u) << c.what << "\n"
                                                               << capture::PrintCaptureStream(record());
    capture::DiscardRecording(record());
  }
  Gl<DeleteBuffers>(1, &buffer);
}

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

/// A container of the recording that has no memory.
struct StarvedArea {
  const char* name;
  void (*starve)(capture::CaptureReplayRecord&);
};

constexpr StarvedArea kStarvedAreas[] = {
    {"DrawRecords", [](capture::CaptureReplayRecord& r) { r.drawDataArea.setHeapLimit(1); }},
    {"Descriptors", [](capture::CaptureReplayRecord& r) { r.spareDataArea.setHeapLimit(1); }},
    {"RunTables", [](capture::CaptureReplayRecord& r) { r.callDataArea.setHeapLimit(1); }},
};

class StarvedCapture : public ArrayCapture, public testing::WithParamInterface<std::tuple<StarvedArea, const char*>> {};

// The cache is given up, the pictures stay, and the fixture finds every byte given back.
TEST_P(StarvedCapture, GivesTheCacheUpAndDrawsAsWithout) {
  const std::vector<ArrayData> arrays = {{{GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 1}, 0, 2},
                                         {{GL_VERTEX_ARRAY, 3, GL_FLOAT, 3}, 0, 1}};
  const std::vector<uint16_t> shorts = Shuffled<uint16_t>();
  const std::vector<uint32_t> ints = Shuffled<uint32_t>();
  const std::string_view form = std::get<1>(GetParam());
  UseArrays(arrays, true);
  const auto draw = [&](GLenum mode) {
    if (form == "Shorts") return Gl<DrawElements>(mode, kCount, GL_UNSIGNED_SHORT, shorts.data());
    if (form == "Ints") return Gl<DrawElements>(mode, kCount, GL_UNSIGNED_INT, ints.data());
    Gl<DrawArrays>(mode, kFirst, kCount);
  };
  const auto scene = [&] {
    for (GLenum mode : {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINES}) draw(mode);
    Image first = takeImage();
    draw(GL_QUADS);
    return std::pair(first, takeImage());
  };
  const auto expected = scene();
  std::get<0>(GetParam()).starve(record());
  ASSERT_TRUE(BeginCapture(record()));
  EXPECT_TRUE(scene() == expected);
  EXPECT_FALSE(record().enabled) << capture::PrintCaptureStream(record());
}

INSTANTIATE_TEST_SUITE_P(
    , StarvedCapture, testing::Combine(testing::ValuesIn(kStarvedAreas), testing::Values("Arrays", "Shorts", "Ints")),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param); });

}  // namespace
}  // namespace vek::test
