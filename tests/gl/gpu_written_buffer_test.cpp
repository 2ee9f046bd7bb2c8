// Pixels read into a buffer object, then used as the vertex arrays of a draw: every reader of the buffer, on the GPU or
// on the processor, sees the bytes of the latest read and never those of the one before.

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

/// One point for each pixel of the window's bottom row, which is a whole pitch of the newer generation.
constexpr int kPoints = 64;
/// The colours are copied by the GPU, the positions converted to floats on the way: each buffer has one writer.
constexpr GLuint kColorBuffer = 1, kPositionBuffer = 2, kMappedBuffer = 3;
constexpr GLsizeiptr kColorBytes = kPoints * 4;
constexpr GLsizeiptr kPositionBytes = kPoints * 4 * sizeof(float);

using Rgba = std::array<uint8_t, 4>;

/// The colour of point `i` in round `round`: every point and every round has its own.
Rgba PointColor(int i, int round) {
  return {static_cast<uint8_t>(i * 4 + round * 101), static_cast<uint8_t>(255 - i * 3),
          static_cast<uint8_t>(40 + round * 90), 255};
}

/// The row of the window in which a round's points land. The last round reads only new colours, so that nothing but
/// the GPU's copy writes the buffers' memory before the draw.
constexpr int kRounds = 3;
int PointRow(int round) { return round == 0 ? 20 : 30; }

/// A channel that, read as a float and drawn with the window as the unit square, falls in pixel `pixel`.
uint8_t ChannelOfPixel(int pixel) { return static_cast<uint8_t>(4 * pixel + 2); }

/// Where the position of point `i` lies, in the window.
std::array<float, 2> PointPlace(int i, int round) {
  return {ChannelOfPixel(i) / 255.0f * kPoints, ChannelOfPixel(PointRow(round)) / 255.0f * kPoints};
}

/// The window's two bottom rows: the points' colours, and above them their positions as colours.
std::vector<uint8_t> SourceRows(int round) {
  std::vector<uint8_t> rows;
  for (int i = 0; i < kPoints; ++i) {
    // Read back as BGRA, the window's own order, which the GPU copies into the buffer as it is.
    const Rgba color = PointColor(i, round);
    rows.insert(rows.end(), {color[2], color[1], color[0], color[3]});
  }
  for (int i = 0; i < kPoints; ++i)
    rows.insert(rows.end(), {ChannelOfPixel(i), ChannelOfPixel(PointRow(round)), 0, 255});
  return rows;
}

Color ColorOf(const Rgba& bytes) { return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1}; }

/// Who reads the buffer after the pixels went into it.
enum class Reader {
  Gpu,
  SoftwareFallback,
  Feedback,
  Selection,
  GetBufferSubData,
  MapBuffer,
  PartlyRewritten,
  /// Feedback in a context that shares the buffers, once the one that read the pixels has finished.
  AnotherContext,
  /// Feedback while the application holds a mapping of a third buffer of the same use, made before the read.
  BesideAMapping
};

struct Case {
  const char* name;
  Reader reader;
};

constexpr Case kReaders[] = {
    {"Gpu", Reader::Gpu},
    {"SoftwareFallback", Reader::SoftwareFallback},
    {"Feedback", Reader::Feedback},
    {"Selection", Reader::Selection},
    {"GetBufferSubData", Reader::GetBufferSubData},
    {"MapBuffer", Reader::MapBuffer},
    {"PartlyRewritten", Reader::PartlyRewritten},
    {"AnotherContext", Reader::AnotherContext},
    {"BesideAMapping", Reader::BesideAMapping},
};

struct VertexPath {
  const char* name;
  const char* settings;
};

/// The road as it is, then with the processor's vertex path in none of its uses, and with it sharing the vertices.
constexpr VertexPath kVertexPaths[] = {
    {"RoadAsItIs", ""},
    {"NoProcessorVertices", "<SoftVAP>0</SoftVAP><SoftVAPPunt>0</SoftVAPPunt><LoadBalance>0</LoadBalance>"},
    {"LoadBalanced", "<LoadBalance>1</LoadBalance>"},
};

struct Placement {
  const char* name;
  GLenum usage;
};

/// Where a buffer of each use lies: one copied into lies in video memory, one drawn once after each write in system
/// memory, which the processor reads in place.
constexpr Placement kPlacements[] = {{"Copied", GL_STREAM_COPY}, {"Streamed", GL_STREAM_DRAW}};

constexpr Rgba kRewritten = {255, 0, 255, 255};

class BuffersReadFromPixels : public GlTest,
                              public testing::WithParamInterface<std::tuple<VertexPath, Placement, Case>> {
 protected:
  BuffersReadFromPixels() { options.privateSettings = std::get<0>(GetParam()).settings; }

  Reader reader() const { return std::get<2>(GetParam()).reader; }

  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    const std::vector<uint8_t> zeros(kPositionBytes, 0);
    for (const auto& [buffer, bytes] :
         {std::pair(kColorBuffer, kColorBytes), {kPositionBuffer, kPositionBytes}, {kMappedBuffer, kColorBytes}}) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, bytes, zeros.data(), std::get<1>(GetParam()).usage);
    }
    DrawFromTheBuffers();
  }

  void TearDown() override {
    if (other_) {
      wglMakeCurrent(dc, context);
      wglDeleteContext(other_);
    }
    GlTest::TearDown();
  }

  /// The window as the unit square, and the points' arrays in the buffers.
  static void DrawFromTheBuffers() {
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 1, 0, 1, -1, 1);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kPositionBuffer);
    glVertexPointer(4, GL_FLOAT, 0, nullptr);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kColorBuffer);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
  }

  /// Paints the round's source rows and reads them into the buffers: the colours as bytes, the positions as floats.
  static void ReadIntoTheBuffers(int round) {
    ClearTo(kBlack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2f(0, 0);
    glDrawPixels(kPoints, 2, GL_RGBA, GL_UNSIGNED_BYTE, SourceRows(round).data());
    PresentBeforeTheFirstRead();
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, kColorBuffer);
    glReadPixels(0, 0, kPoints, 1, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    if (round < kRounds - 1) {
      GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, kPositionBuffer);
      glReadPixels(0, 1, kPoints, 1, GL_RGBA, GL_FLOAT, nullptr);
    }
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
    ClearTo(kBlack);
  }

  void drawsTheRound(int round) {
    glDrawArrays(GL_POINTS, 0, kPoints);
    const int row = PointRow(round);
    EXPECT_TRUE(Shows(readBuffer(),
                      [&](int x, int y) {
                        if (y != row) return kBlack;
                        return ColorOf(x == 0 && reader() == Reader::PartlyRewritten ? kRewritten
                                                                                     : PointColor(x, round));
                      }))
        << "round " << round;
  }

  static void FeedsBackTheRound(int round) {
    constexpr int kRecord = 8;
    std::vector<float> records(kPoints * kRecord + 1, -1);
    glFeedbackBuffer(static_cast<GLsizei>(records.size()), GL_3D_COLOR, records.data());
    glRenderMode(GL_FEEDBACK);
    glDrawArrays(GL_POINTS, 0, kPoints);
    ASSERT_EQ(glRenderMode(GL_RENDER), kPoints * kRecord) << "round " << round;
    for (int i = 0; i < kPoints; ++i) {
      const float* record = &records[i * kRecord];
      const auto [x, y] = PointPlace(i, round);
      const Color color = ColorOf(PointColor(i, round));
      const std::array<float, kRecord> expected = {GL_POINT_TOKEN, x, y, 0.5f, color[0], color[1], color[2], 1};
      for (int k = 0; k < kRecord; ++k)
        EXPECT_NEAR(record[k], expected[k], 1e-3f) << "round " << round << ", point " << i << ", word " << k;
    }
  }

  /// Each point under its own name, with the view narrowed to the rows around the round's points.
  static void SelectsTheRound(int round) {
    const float row = static_cast<float>(PointRow(round));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, (row - 2) / kPoints, (row + 3) / kPoints, -1, 1);
    std::vector<GLuint> hits(kPoints * 4 + 1);
    glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    for (int i = 0; i < kPoints; ++i) {
      glLoadName(i);
      glDrawArrays(GL_POINTS, i, 1);
    }
    EXPECT_EQ(glRenderMode(GL_RENDER), kPoints) << "round " << round;
    glPopMatrix();
    for (int i = 0; i < kPoints; ++i) {
      EXPECT_EQ(hits[i * 4], 1u);
      EXPECT_EQ(hits[i * 4 + 3], GLuint(i)) << "round " << round;
    }
  }

  static void HoldsTheRound(const std::array<const std::byte*, 2>& buffers, int round) {
    const auto [colors, positions] = buffers;
    for (int i = 0; i < kPoints; ++i) {
      Rgba color;
      std::memcpy(color.data(), colors + i * 4, 4);
      EXPECT_EQ(color, PointColor(i, round)) << "round " << round << ", point " << i;
      std::array<float, 4> position;
      std::memcpy(position.data(), positions + i * sizeof(position), sizeof(position));
      const std::array<float, 4> expected = {ChannelOfPixel(i) / 255.0f, ChannelOfPixel(PointRow(round)) / 255.0f, 0,
                                             1};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(position[k], expected[k], 1e-6f) << "round " << round << ", point " << i;
    }
  }

  void readsTheRound(int round) {
    switch (reader()) {
      case Reader::Gpu: return drawsTheRound(round);
      case Reader::SoftwareFallback: {
        // A texture with a border sends the draw to the software renderer; it is white, so the colours stay as they
        // are.
        std::array<uint8_t, 36> texels;
        texels.fill(255);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexCoord2f(-1, 0.5f);
        glEnable(GL_TEXTURE_2D);
        drawsTheRound(round);
        glDisable(GL_TEXTURE_2D);
        return;
      }
      case Reader::Feedback: return FeedsBackTheRound(round);
      case Reader::Selection: return SelectsTheRound(round);
      case Reader::GetBufferSubData: {
        std::vector<std::byte> colors(kColorBytes), positions(kPositionBytes);
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kColorBuffer);
        GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kColorBytes, colors.data());
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kPositionBuffer);
        GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, kPositionBytes, positions.data());
        return HoldsTheRound({colors.data(), positions.data()}, round);
      }
      case Reader::MapBuffer: {
        const auto map = [](GLenum target) {
          return static_cast<const std::byte*>(GL_PROC(MapBuffer)(target, GL_READ_ONLY));
        };
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kColorBuffer);
        GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, kPositionBuffer);
        const std::array buffers = {map(GL_ARRAY_BUFFER), map(GL_PIXEL_PACK_BUFFER)};
        ASSERT_NE(buffers[0], nullptr);
        ASSERT_NE(buffers[1], nullptr);
        HoldsTheRound(buffers, round);
        EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
        EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_PIXEL_PACK_BUFFER));
        GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
        return;
      }
      case Reader::PartlyRewritten:
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kColorBuffer);
        GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, 4, kRewritten.data());
        return drawsTheRound(round);
      case Reader::BesideAMapping:
        FeedsBackTheRound(round);
        GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kMappedBuffer);
        EXPECT_TRUE(GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER));
        return;
      case Reader::AnotherContext: {
        glFinish();
        const bool made = !other_;
        if (made) {
          other_ = wglCreateContext(dc);
          ASSERT_TRUE(wglShareLists(context, other_));
        }
        ASSERT_TRUE(wglMakeCurrent(dc, other_));
        if (made) DrawFromTheBuffers();
        FeedsBackTheRound(round);
        ASSERT_TRUE(wglMakeCurrent(dc, context));
        return;
      }
    }
  }

  HGLRC other_ = nullptr;
};

// The first round leaves the buffers' bytes where each reader keeps them; each later one must replace them.
TEST_P(BuffersReadFromPixels, GiveEachReaderTheLatestPixels) {
  for (int round = 0; round < kRounds; ++round) {
    if (reader() == Reader::BesideAMapping) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, kMappedBuffer);
      ASSERT_NE(GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_READ_WRITE), nullptr);
    }
    ReadIntoTheBuffers(round);
    readsTheRound(round);
  }
}

INSTANTIATE_TEST_SUITE_P(, BuffersReadFromPixels,
                         testing::Combine(testing::ValuesIn(kVertexPaths), testing::ValuesIn(kPlacements),
                                          testing::ValuesIn(kReaders)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
                                  std::get<2>(info.param).name;
                         });

}  // namespace
}  // namespace vek::test
