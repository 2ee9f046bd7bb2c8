#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct EngineChip {
  const char* name;
  const char* adapter;
};

/// Yolt saves no depth surfaces; the two Vorn chips do.
constexpr EngineChip kChips[] = {{"yolt", "yolt"}, {"vornExtended", "56:1"}, {"vornUnified", "60:4"}};

/// The first of the engine's games, in a window of its own on each chip.
class EngineWindow : public GlTest, public testing::WithParamInterface<EngineChip> {
 protected:
  EngineWindow() {
    options.adapter = GetParam().adapter;
    options.windowClass = "doom3";
    options.publicSettings = "<BrevikAI>1</BrevikAI>";
  }

  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 32, 0, 32, -1, 1);
    glMatrixMode(GL_MODELVIEW);
  }
};

/// A pixel of a quarter of the window, whose 32 x 32 units cover 64 x 64 pixels.
Color QuarterPixel(int x, int y) { return ReadPixel(2 * x + 1, 2 * y + 1); }

// An occluder at the left (depth 0.25) over a floor (0.5), and a depth-fail shadow volume (0.4) over the lower half:
// the volume counts where it is hidden, so the occluder's lower half stays unlit and everything else is lit. On a
// chip that saves depth surfaces the engine draws the volume as a depth-pass one over the saved depth, which must
// give the same stencil.
TEST_P(EngineWindow, DepthFailShadowVolumesGiveTheImageOfAnOrdinaryApplication) {
  static constexpr GLfloat kVertices[] = {0, 0, 0.5f, 16, 0, 0.5f, 16, 32, 0.5f, 0,  32, 0.5f,  //
                                          0, 0, 0.0f, 32, 0, 0.0f, 32, 32, 0.0f, 0,  32, 0.0f,  //
                                          0, 0, 0.2f, 32, 0, 0.2f, 32, 16, 0.2f, 0,  16, 0.2f,  //
                                          0, 0, 0.9f, 32, 0, 0.9f, 0,  32, 0.9f, 32, 32, 0.9f};
  static constexpr GLushort kOccluder[] = {0, 1, 2, 0, 2, 3};
  static constexpr GLushort kFloor[] = {4, 5, 7, 6};
  static constexpr GLushort kVolume[] = {8, 9, 10, 11};
  static constexpr GLushort kLight[] = {12, 13, 14, 15};
  // Two frames: the second draws with the saved surface that the first made.
  for (int frame = 0; frame < 2; ++frame) {
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, kVertices);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor4f(0, 1, 0, 1);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kOccluder);
    glColor4f(0, 0, 1, 1);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, kFloor);

    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    GL_PROC(StencilOpSeparate)(GL_FRONT, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    GL_PROC(StencilOpSeparate)(GL_BACK, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    glDepthFunc(GL_LEQUAL);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, kVolume);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(1, 0, 0, 1);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, kLight);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);

    const Color kShadowed = kGreen, kLitOccluder = {1, 1, 0, 1}, kLitFloor = {1, 0, 1, 1};
    for (const auto& [x, y, color] : {std::tuple{8, 8, kShadowed},
                                      {8, 24, kLitOccluder},
                                      {24, 8, kLitFloor},
                                      {24, 24, kLitFloor},
                                      {2, 14, kShadowed},
                                      {14, 17, kLitOccluder}})
      EXPECT_TRUE(IsColor(QuarterPixel(x, y), color)) << "frame " << frame << " at " << x << ", " << y;
    ASSERT_TRUE(SwapBuffers(dc));
  }
}

// The engine's cube faces of normals are stored as signed 10:10:10:2 texels, which sample from -1 to 1 on every chip:
// on Vorn through the software renderer, since the pixel units make no cube lookups.
TEST_P(EngineWindow, CubeNormalsSampleSigned) {
  constexpr std::string_view kShowNormal =
      "!!ARBfp1.0\nTEMP n;\nTEX n, fragment.texcoord[0], texture[0], CUBE;\nMAD result.color, n, 0.5, 0.5;\nEND\n";
  glBindTexture(GL_TEXTURE_CUBE_MAP, 1);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Bytes 255, 0 and 128 are the normals 1, -1 and 2 / 511. The two alpha bits mean nothing to the engine.
  const std::vector<std::array<uint8_t, 4>> texels(32 * 32, {255, 0, 128, 0});
  for (int face = 0; face < 6; ++face)
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(kShowNormal.size()), kShowNormal.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  static constexpr GLfloat kQuad[] = {0, 0, 32, 0, 32, 32, 0, 32};
  static constexpr GLubyte kIndices[] = {0, 1, 2, 0, 2, 3};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, kQuad);
  for (const std::array<GLfloat, 3>& direction : {std::array<GLfloat, 3>{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}) {
    glTexCoord3fv(direction.data());
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, kIndices);
    Color shown = QuarterPixel(16, 16);
    shown[3] = 1;
    EXPECT_TRUE(IsColor(shown, {1, 0, (1 + 2 / 511.0f) / 2, 1}, 2.0f / 255)) << direction[0] << direction[1];
  }
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

// The engine copies the whole window into a texture that it made larger, and samples it at coordinates made for that
// size. The copy makes the texture again at the window's size, and the engine's draw of 6 indices through the program
// that samples it is scaled to match, while the texture matrix that the application set stays as it was.
TEST_P(EngineWindow, AWindowCopyIsMadeAgainAtItsSizeAndSampledThroughTheScaledMatrix) {
  constexpr std::string_view kLookup =
      "!!ARBfp1.0\n# get the actual lookup color from the preturbed texture coords\n"
      "TEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n";
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(kLookup.size()), kLookup.data());
  // The window: red on its left half, green on its right.
  glColor4f(1, 0, 0, 1);
  glRectf(0, 0, 16, 32);
  glColor4f(0, 1, 0, 1);
  glRectf(16, 0, 32, 32);
  glBindTexture(GL_TEXTURE_2D, 3);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, options.width, options.height);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, options.width);

  // 0.3 of the larger texture lies in the window's right half; of the window's own size, in its left half.
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glTexCoord2f(0.3f, 0.3f);
  static constexpr GLfloat kQuad[] = {0, 0, 32, 0, 32, 32, 0, 32};
  static constexpr GLubyte kIndices[] = {0, 1, 2, 0, 2, 3};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, kQuad);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, kIndices);
  EXPECT_TRUE(IsColor(QuarterPixel(16, 16), kGreen));
  GLfloat matrix[16] = {};
  glGetFloatv(GL_TEXTURE_MATRIX, matrix);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  // Other draws are not scaled.
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, kIndices);
  EXPECT_TRUE(IsColor(QuarterPixel(24, 4), kRed));
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

INSTANTIATE_TEST_SUITE_P(Chips, EngineWindow, testing::ValuesIn(kChips), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
