// Frames of glDrawArrays with the cache forced on, from the capture through replays, misses and their repair, against
// the same frames drawn by a context without the cache.

#include <cstring>
#include <functional>
#include <vector>

#include "capture/hash/vertex_formats.h"
#include "capture_fixture.h"

namespace vek::test {
namespace {

using enum Slot;

constexpr int kVertices = 256;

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
        const double colour = ((v * 13 + k * 29) % 17) / 16.0;
        if (k < 3) colors3f.push_back(static_cast<float>(colour)), colors3d.push_back(colour);
        colors4f.push_back(static_cast<float>(colour));
        colors4d.push_back(colour);
      }
      colors4ub.push_back(0xFF000000u | (0x3A1F55u * static_cast<uint32_t>(v + 3)));
      for (int k = 0; k < 2; ++k) texCoords2f.push_back(0.5f * k), texCoords2d.push_back(0.25 * k);
    }
  }

  const void* dataOf(const ArrayLayout& layout) const {
    const bool doubles = layout.type == GL_DOUBLE;
    switch (layout.array) {
      case HashedArray::Position: return doubles ? static_cast<const void*>(positions3d.data()) : positions3f.data();
      case HashedArray::Normal: return doubles ? static_cast<const void*>(normals3d.data()) : normals3f.data();
      case HashedArray::TexCoord: return doubles ? static_cast<const void*>(texCoords2d.data()) : texCoords2f.data();
      case HashedArray::Color: break;
    }
    if (layout.type == GL_UNSIGNED_BYTE) return colors4ub.data();
    if (layout.components == 3) return doubles ? static_cast<const void*>(colors3d.data()) : colors3f.data();
    return doubles ? static_cast<const void*>(colors4d.data()) : colors4f.data();
  }

  /// Enables exactly the arrays of the format, each pointing at its data.
  void use(VertexFormatFlags flags) const {
    constexpr GLenum kStates[] = {GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_VERTEX_ARRAY};
    for (size_t a = 0; a < kHashedArrayCount; ++a) Gl<DisableClientState>(kStates[a]);
    for (const ArrayLayout& layout : kArrayLayouts) {
      if (!(flags & layout.bit)) continue;
      const void* data = dataOf(layout);
      switch (layout.array) {
        case HashedArray::Position: Gl<VertexPointer>(3, layout.type, 0, data); break;
        case HashedArray::Normal: Gl<NormalPointer>(layout.type, 0, data); break;
        case HashedArray::Color: Gl<ColorPointer>(layout.components, layout.type, 0, data); break;
        case HashedArray::TexCoord: Gl<TexCoordPointer>(2, layout.type, 0, data); break;
      }
      Gl<EnableClientState>(kStates[static_cast<size_t>(layout.array)]);
    }
  }

  std::vector<float> positions3f, normals3f, colors3f, colors4f, texCoords2f;
  std::vector<double> positions3d, normals3d, colors3d, colors4d, texCoords2d;
  std::vector<uint32_t> colors4ub;
};

/// The vertex stream's place, which a frame that only replays leaves where it was.
struct StreamPlace {
  uint64_t generation;
  uint32_t used;
  bool operator==(const StreamPlace&) const = default;
};

class ReplayFrames : public CacheCanvas {
 protected:
  void SetUp() override {
    CacheCanvas::SetUp();
    if (HasFatalFailure()) return;
    cached_ = CurrentContextRoot();
    MakeOracle();
  }

  /// The context without the cache, which draws each frame as the ordinary path does.
  void MakeOracle() {
    {
      const WithoutCaptureCache withoutCache;
      oracle_ = &create();
    }
    Use(*oracle_);
    ASSERT_EQ(oracle_->driver->capture, nullptr);
    PrepareCanvas();
    ReadEveryArray();
    takeImage();
    Use(*cached_);
    ReadEveryArray();
  }

  /// Both contexts start again from nothing, so that neither brings the state of an earlier scene to the next.
  void FreshContexts() {
    destroy(*oracle_);
    destroy(*cached_);
    cached_ = &Use(create());
    context = cached_->driver;
    PrepareCanvas();
    takeImage();
    MakeOracle();
  }

  /// Lit, with the colour as the material and a texture, so that every array a format has is read.
  static void ReadEveryArray() {
    static constexpr uint32_t kTexels[] = {0xFFFFFFFF, 0xFF80FFFF, 0xFFFF80FF, 0xFFFFFF80};
    Gl<BindTexture>(GL_TEXTURE_2D, 1);
    Gl<TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Gl<TexParameteri>(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Gl<TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
    Gl<Enable>(GL_TEXTURE_2D);
    Gl<Enable>(GL_LIGHTING);
    Gl<Enable>(GL_LIGHT0);
    Gl<Enable>(GL_COLOR_MATERIAL);
  }

  StreamPlace vertexStream() const {
    const StreamBuffer& stream = cached_->driver->emission.vertices;
    return {stream.generation(), stream.used()};
  }

  /// Draws the frames without the cache, then with it from a capture on, and compares each frame's picture. `check`
  /// looks at the cache after each frame's calls, before the picture is taken.
  void RunFrames(int frames, const std::function<void(int)>& draw, const std::function<void(int)>& check = {}) {
    std::vector<Image> oracle;
    Use(*oracle_);
    for (int frame = 0; frame < frames; ++frame) {
      draw(frame);
      oracle.push_back(takeImage());
    }
    Use(*cached_);
    context = cached_->driver;
    startCapture();
    record().minCapturedVertices = minCapturedVertices;
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      before = vertexStream();
      draw(frame);
      if (check) check(frame);
      EXPECT_EQ(takeImage(), oracle[frame]);
    }
  }

  /// The frame's accepted draws are drawn, and none of its calls wrote vertices.
  void expectReplayedWhole() {
    EXPECT_EQ(record().mode, CaptureMode::Replaying);
    EXPECT_EQ(record().missCount, 0u);
    Gl<Finish>();
    EXPECT_EQ(vertexStream(), before);
    EXPECT_GT(record().replayDrawCalls, 0u);
  }

  ContextRoot* cached_ = nullptr;
  ContextRoot* oracle_ = nullptr;
  ClientArrays arrays;
  size_t minCapturedVertices = 4096;
  StreamPlace before{};
};

constexpr GLenum kModes[] = {GL_POINTS,         GL_LINES,        GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                             GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,     GL_QUAD_STRIP, GL_POLYGON};

/// The array layouts whose runs the capture can describe: a position of three floats, with a normal of floats, a
/// colour of four bytes, three or four floats, and texture coordinates of two floats. A run of any other layout ends
/// the recording, and what follows is drawn live.
bool Replayable(VertexFormatFlags flags) {
  const VertexFormatFlags color = flags & kColorLayouts;
  return (flags & kPositionLayouts) == 0x001 && (flags & kNormalLayouts) != 0x008 &&
         (flags & kTexCoordLayouts) != 0x400 && (color == 0 || color == 0x010 || color == 0x020 || color == 0x080);
}

TEST_F(ReplayFrames, EveryFormatInEveryModeReplaysFromTheSecondFrame) {
  minCapturedVertices = 0;
  for (VertexFormatId id = 1; id <= kHashedFormatCount; ++id) {
    SCOPED_TRACE(testing::Message() << "format " << id);
    FreshContexts();
    const auto draw = [&](int) {
      arrays.use(kFormatWords[id]);
      for (GLint m = 0; m < 10; ++m) Gl<DrawArrays>(kModes[m], (id * 13 + m * 7) % (kVertices - 8), 8);
      arrays.use(0);
    };
    RunFrames(3, draw, [&](int frame) {
      if (frame == 0) {
        EXPECT_EQ(record().mode, CaptureMode::Capturing);
      } else if (Replayable(kFormatWords[id])) {
        expectReplayedWhole();
      } else {
        EXPECT_NE(record().mode, CaptureMode::Replaying);
        EXPECT_EQ(record().replayDrawCalls, 0u);
      }
    });
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vek::test
