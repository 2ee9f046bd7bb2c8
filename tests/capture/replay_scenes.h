#pragma once

#include <functional>
#include <vector>

#include "capture/hash/vertex_formats.h"
#include "capture_fixture.h"
#include "platform/written_pages.h"

namespace vek::test {

constexpr int kVertices = 1024;

/// Client arrays of every layout that the cache admits, with values that a picture shows.
struct ClientArrays {
  ClientArrays() {
    for (int v = 0; v < kVertices; ++v) {
      for (int k = 0; k < 3; ++k) {
        const double position = k == 2 ? 0.0 : 1 + (v * 7 + k * 11) % 30 + 0.25 * (v % 3);
        positions3f.push_back(static_cast<float>(position));
        positions3d.push_back(position);
        const double normal = ((v * 5 + k * 3) % 7) / 7.0;
        normals3f.push_back(static_cast<float>(normal));
        normals3d.push_back(normal);
      }
      for (int k = 0; k < 4; ++k) {
        const double color = ((v * 13 + k * 29) % 17) / 16.0;
        if (k < 3) colors3f.push_back(static_cast<float>(color)), colors3d.push_back(color);
        colors4f.push_back(static_cast<float>(color));
        colors4d.push_back(color);
      }
      colors4ub.push_back(0xFF000000u | (0x3A1F55u * static_cast<uint32_t>(v + 3)));
      for (int k = 0; k < 2; ++k) texCoords2f.push_back(0.5f * k), texCoords2d.push_back(0.25 * k);
      // Each pair of vertices in the other order.
      shorts.push_back(static_cast<uint16_t>(v ^ 1));
      ints.push_back(static_cast<uint32_t>(v ^ 1));
    }
  }

  const void* dataOf(const capture::ArrayLayout& layout) const {
    const bool doubles = layout.type == GL_DOUBLE;
    switch (layout.array) {
      case capture::HashedArray::Position:
        return doubles ? static_cast<const void*>(positions3d.data()) : positions3f.data();
      case capture::HashedArray::Normal: return doubles ? static_cast<const void*>(normals3d.data()) : normals3f.data();
      case capture::HashedArray::TexCoord:
        return doubles ? static_cast<const void*>(texCoords2d.data()) : texCoords2f.data();
      case capture::HashedArray::Color: break;
    }
    if (layout.type == GL_UNSIGNED_BYTE) return colors4ub.data();
    if (layout.components == 3) return doubles ? static_cast<const void*>(colors3d.data()) : colors3f.data();
    return doubles ? static_cast<const void*>(colors4d.data()) : colors4f.data();
  }

  /// Enables exactly the arrays of the format, each pointing at its data.
  void use(capture::VertexFormatFlags flags) const {
    constexpr GLenum kStates[] = {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY};
    for (size_t a = 0; a < capture::kHashedArrayCount; ++a) Gl<context::Slot::DisableClientState>(kStates[a]);
    for (const capture::ArrayLayout& layout : capture::kArrayLayouts) {
      if (!(flags & layout.bit)) continue;
      const void* data = dataOf(layout);
      switch (layout.array) {
        case capture::HashedArray::Position: Gl<context::Slot::VertexPointer>(3, layout.type, 0, data); break;
        case capture::HashedArray::Normal: Gl<context::Slot::NormalPointer>(layout.type, 0, data); break;
        case capture::HashedArray::Color:
          Gl<context::Slot::ColorPointer>(layout.components, layout.type, 0, data);
          break;
        case capture::HashedArray::TexCoord: Gl<context::Slot::TexCoordPointer>(2, layout.type, 0, data); break;
      }
      Gl<context::Slot::EnableClientState>(kStates[static_cast<size_t>(layout.array)]);
    }
  }

  std::vector<float> positions3f, normals3f, colors3f, colors4f, texCoords2f;
  std::vector<double> positions3d, normals3d, colors3d, colors4d, texCoords2d;
  std::vector<uint32_t> colors4ub;
  /// Indices whose list from position p names the vertices from p on.
  std::vector<uint16_t> shorts;
  std::vector<uint32_t> ints;
};

/// The places of the vertex and index streams, which a frame that only replays leaves where they were.
struct StreamPlace {
  uint64_t generation;
  uint32_t used;
  uint64_t indexGeneration;
  uint32_t indexUsed;
  bool operator==(const StreamPlace&) const = default;
};

/// Contexts with and without the cache, made afresh for each scene in the page-tracking mode of the test.
class ReplayScenes : public CacheCanvas {
 protected:
  void SetUp() override {
    CacheCanvas::SetUp();
    if (HasFatalFailure()) return;
    cached_ = context::CurrentContextRoot();
    FreshContexts(device::PageTrackingMode::Changed);
  }

  /// Both contexts start again from nothing, so that neither brings the state of an earlier scene to the next. The
  /// one with the cache tracks pages as `mode` says, and finds itself as `form` says, the fixed record or the thread's
  /// slots: the context made first takes the record, the next the slots.
  void FreshContexts(device::PageTrackingMode mode, context::EntryForm form = context::EntryForm::FixedContext) {
    if (mode == device::PageTrackingMode::PageTables && !platform::WrittenPagesSupported())
      GTEST_SKIP() << "no written-page tracking on this kernel";
    if (oracle_) destroy(*oracle_);
    destroy(*cached_);
    device::SetPageTrackingMode(mode);
    const auto makeOracle = [&] {
      const WithoutCaptureCache withoutCache;
      oracle_ = &create();
    };
    if (form == context::EntryForm::ThreadSlot) makeOracle();
    cached_ = &Use(create());
    context = cached_->driver;
    ASSERT_NE(context->capture, nullptr);
    ASSERT_EQ(context->form, form);
    PrepareCanvas();
    takeImage();
    if (form != context::EntryForm::ThreadSlot) makeOracle();
    Use(*oracle_);
    ASSERT_EQ(oracle_->driver->capture, nullptr);
    PrepareCanvas();
    ReadEveryArray();
    takeImage();
    Use(*cached_);
    ReadEveryArray();
  }

  /// Lit, with the colour as the material and a texture, so that every array a format has is read.
  static void ReadEveryArray() {
    static constexpr uint32_t kTexels[] = {0xFFFFFFFF, 0xFF80FFFF, 0xFFFF80FF, 0xFFFFFF80};
    Gl<context::Slot::BindTexture>(GL_TEXTURE_2D, 1);
    Gl<context::Slot::TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl<context::Slot::TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl<context::Slot::TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    Gl<context::Slot::Enable>(GL_TEXTURE_2D);
    Gl<context::Slot::Enable>(GL_LIGHTING);
    Gl<context::Slot::Enable>(GL_LIGHT0);
    Gl<context::Slot::Enable>(GL_COLOR_MATERIAL);
  }

  StreamPlace vertexStream() const {
    const gl::StreamBuffer& stream = cached_->driver->emission.vertices;
    const gl::StreamBuffer& indices = cached_->driver->emission.indexLists;
    return {stream.generation(), stream.used(), indices.generation(), indices.used()};
  }

  /// Draws the frames without the cache, then with it from a capture on, and compares each frame's picture. `check`
  /// looks at the cache after each frame's calls, before the picture is taken.
  void RunFrames(int frames, const std::function<void(int)>& draw, const std::function<void(int)>& check = {}) {
    oracle.clear();
    Use(*oracle_);
    withCache = false;
    for (int frame = 0; frame < frames; ++frame) {
      draw(frame);
      oracle.push_back(takeImage());
    }
    withCache = true;
    pictures.clear();
    Use(*cached_);
    context = cached_->driver;
    startCapture();
    record().minCapturedVertices = minCapturedVertices;
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      before = vertexStream();
      draw(frame);
      if (check) check(frame);
      pictures.push_back(takeImage());
      if (compareWithOracle) {
        EXPECT_EQ(pictures.back(), oracle[frame]);
      }
    }
  }

  /// The frame's accepted draws are drawn, and none of its calls wrote vertices.
  void expectReplayedWhole() {
    EXPECT_EQ(record().mode, capture::CaptureMode::Replaying);
    EXPECT_EQ(record().missCount, 0u);
    Gl<context::Slot::Finish>();
    EXPECT_EQ(vertexStream(), before);
    EXPECT_GT(record().replayDrawCalls, 0u);
  }

  context::ContextRoot* cached_ = nullptr;
  context::ContextRoot* oracle_ = nullptr;
  ClientArrays arrays;
  size_t minCapturedVertices = 4096;
  StreamPlace before{};
  /// The frames run in the context with the cache; and the pictures of those without it.
  bool withCache = false;
  std::vector<Image> oracle;
  std::vector<Image> pictures;
  bool compareWithOracle = true;
};

}  // namespace vek::test
