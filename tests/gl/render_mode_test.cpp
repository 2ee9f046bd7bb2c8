/*
 * Checks what GL selection and feedback write into the caller's buffers, and what colour-index
 * drawing leaves in an overlay plane, against values worked out from the coordinates drawn. A
 * selection or feedback test hands over a buffer, enters the mode, draws small shapes at known
 * depths and leaves with glRenderMode(GL_RENDER), whose result is the count to compare. Guard
 * values in the buffers show how far the writing went. The fixtures that open their own window set
 * their options first and then call open(), so one test body can run on several drawing paths.
 * Shared helpers draw the shapes, and most names, depths and pixels in the expectations follow
 * from those helpers' coordinates.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gl/renderer_test.h"

namespace vek::test {
namespace {

using Words = std::vector<GLuint>;
using Floats = std::vector<GLfloat>;
// Fills buffers before use, so a word that still holds this value was not written. No name, count
// or depth expected here equals it.
constexpr GLuint kGuard = 0xDEAD;

// The corners run counter-clockwise, which is a front face by default. With identity matrices and
// the 64 by 64 window, x lands on pixel 32 * (x + 1) and z on window depth (z + 1) / 2, so
// Triangle(0, -0.5f) has its right angle at pixel (32, 32) and depth 0.25.
void Triangle(float x, float z) {
  glBegin(GL_TRIANGLES);
  glVertex3f(x, 0, z);
  glVertex3f(x + 0.5f, 0, z);
  glVertex3f(x, 0.5f, z);
  glEnd();
}

/// Hits at window depths 0.25 to 0.5 under the name 7, nothing under 8, and the raster position under 8, 9.
GLint Pick(Words& buffer, GLsizei size) {
  // The buffer has to be given before the mode changes: glRenderMode(GL_SELECT) fails with
  // GL_INVALID_OPERATION while no selection buffer is set.
  glSelectBuffer(size, buffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(7);
  // Both triangles fall under the name 7 with no change of the stack between them, so they share
  // one record: z = 0 gives its farthest depth, 0.5, and z = -0.5 its nearest, 0.25.
  Triangle(-0.75f, 0);
  Triangle(0, -0.5f);
  // A new name closes the record of 7. Neither draw under 8 alone hits, the first because it spans
  // x = 2 to 2.5, right of the view, and the second because it is culled, so no record with 8
  // alone is written.
  glLoadName(8);
  Triangle(2, 0);
  glEnable(GL_CULL_FACE);
  // With clockwise faces as the front, the counter-clockwise triangle is a back face, which the
  // default cull mode drops. Both settings go back afterwards, since callers draw with this
  // context after the pick.
  glFrontFace(GL_CW);
  Triangle(0, 0);
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glPushName(9);
  // A raster position inside the view volume counts as a hit, and z = 1 still lies inside, at
  // depth 1. With two names this record takes 5 words, which after the 4 of the first makes 9.
  glRasterPos3f(0, 0, 1);
  // Leaving selection closes the last record and returns the number of records, or -1 where they
  // did not fit into the given size.
  return glRenderMode(GL_RENDER);
}

using RenderModes = GlTest;

// The depth words are compared exactly: they are 0.25, 0.5 and 1 times 4294965000, so 0.25 gives
// 1073741250.
TEST_F(RenderModes, SelectionWritesExactRecordsAndDrawsNothing) {
  ClearTo(kBlue);
  Words buffer(10, kGuard);
  EXPECT_EQ(Pick(buffer, 9), 2);
  EXPECT_EQ(buffer, (Words{1, 1073741250, 2147482500, 7, 2, 4294965000, 4294965000, 8, 9, kGuard}));
  // Pixel (34, 34) lies within Triangle(0, -0.5f), which did hit under the name 7, so blue here
  // shows that a hit leaves no colour behind.
  EXPECT_PIXEL(34, 34, kBlue);

  // Eight words are one too few for the two records. The count becomes -1, and the word just past
  // the given size must stay untouched.
  buffer.assign(10, kGuard);
  EXPECT_EQ(Pick(buffer, 8), -1);
  EXPECT_EQ(buffer[8], kGuard);
  // Back in render mode, the same kind of triangle draws again, in the default white.
  Triangle(0, 0);
  EXPECT_PIXEL(34, 34, kWhite);
}

/// Where the processor's vertex path selects, its streams are made at its first draw. With no memory for them the hits
/// of that draw are missing, which the selection reports as GL_OUT_OF_MEMORY.
TEST_F(RenderModes, ASelectionThatFindsNoMemoryFindsItsHitsOrSaysSo) {
  // Everything else that the draw needs is made with memory to spare.
  Triangle(0, 0);
  // Waits for the draw, so that its work is over before the budget drops to zero.
  glFinish();
  Words buffer(10, kGuard);
  vekSetMemoryBudget(0, 0);
  const GLint hits = Pick(buffer, 9);
  // The error is read before the budget goes back up, so it can only come from the pick made
  // without memory.
  const GLenum error = glGetError();
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  // Two outcomes pass: GL_OUT_OF_MEMORY with any count of hits, or no error with both hits found.
  // Missing hits without the error fail the test.
  if (error != GL_OUT_OF_MEMORY) {
    EXPECT_EQ(error, GLenum{GL_NO_ERROR});
    EXPECT_EQ(hits, 2);
  }
  buffer.assign(10, kGuard);
  EXPECT_EQ(Pick(buffer, 9), 2) << "with memory back";
  EXPECT_EQ(buffer, (Words{1, 1073741250, 2147482500, 7, 2, 4294965000, 4294965000, 8, 9, kGuard}));
}

/// Selection by the software renderer and by the processor's vertex path, which keeps the depths of what the draws
/// would have drawn: the records are the same, to the last bit.
struct SelectionRoad {
  // Ends the name of the test instance, so it has to be unique among the roads and made of
  // letters, digits or underscores.
  const char* name;
  const char* settings;
  const char* mode;  ///< As the fallback log names it.
};
constexpr SelectionRoad kSelectionRoads[] = {{"SoftwareRenderer", "<SelectPunt>0</SelectPunt>", "FULL SW"},
                                             {"VertexPath", "<SelectPunt>1</SelectPunt>", "SoftVAP"}};

class SelectionRoads : public ManualGlTest, public testing::WithParamInterface<SelectionRoad> {};

TEST_P(SelectionRoads, WriteTheSameRecords) {
  options.privateSettings = std::string(kLogFallbacks) + GetParam().settings;
  open();
  Words buffer(10, kGuard);
  EXPECT_EQ(Pick(buffer, 9), 2);
  EXPECT_EQ(buffer, (Words{1, 1073741250, 2147482500, 7, 2, 4294965000, 4294965000, 8, 9, kGuard}));
  // The context is released and then deleted before the log is taken. std::exchange leaves null in
  // the fixture's member, so no handle of a deleted context stays there.
  wglMakeCurrent(nullptr, nullptr), wglDeleteContext(std::exchange(context, nullptr));
  const std::string log = TakeFallbackLog(root);
  // Equal records cannot tell which path wrote them. The mode named in the log does, so a road
  // that silently fell to the other path fails here.
  EXPECT_NE(log.find(std::string("Mode: ") + GetParam().mode), std::string::npos) << log;
}

/// The processor reads a buffer object's vertices without waiting for the GPU's other work, which still waits to run
/// after the pick; what the GPU is yet to write into the buffer it does wait for.
TEST_P(SelectionRoads, WaitOnlyForWhatTheGpuWritesIntoTheBuffer) {
  options.privateSettings = GetParam().settings;
  open();
  GLfloat triangle[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
  GLuint vertices;
  GL_PROC(GenBuffers)(1, &vertices);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, vertices);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
  // With a buffer object bound, the null pointer means offset 0 into it, and a stride of 0 means
  // tightly packed vertices. This call captures the binding, so the buffer has to be bound before
  // it.
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  // A record with one name takes 4 words, but GL is given all 5, so the guard at the end shows
  // that nothing more was written.
  const auto pick = [] {
    Words buffer(5, kGuard);
    glSelectBuffer(5, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glRenderMode(GL_RENDER), 1);
    return buffer;
  };
  EXPECT_EQ(pick(), (Words{1, 2147482500, 2147482500, 1, kGuard}));
  // Begins with no work outstanding, so the submissions counted below come from the loop's own
  // draws.
  glFinish();
  vekDeferExecution(1);
  // Each round queues four draws that only read the buffer, then picks from the same buffer. A
  // count of pending submissions above zero after the pick shows that it did not wait for those
  // draws.
  for (int frame = 0; frame < 3; ++frame) {
    for (int draw = 0; draw < 4; ++draw) glDrawArrays(GL_TRIANGLES, 0, 3);
    glFlush();
    EXPECT_EQ(pick(), (Words{1, 2147482500, 2147482500, 1, kGuard})) << frame;
    EXPECT_GT(vekHostCounter("pendingSubmissions"), 0u) << frame;
  }
  // Elements 2, 5 and 8 are the z values. At z = 0.5 the depth is 0.75 and its word 0.75 *
  // 4294965000 = 3221223750, while a pick that read the old vertices would still give 2147482500.
  for (int vertex = 0; vertex < 3; ++vertex) triangle[3 * vertex + 2] = 0.5f;
  // Deferral is still on here, so the pick that follows cannot rely on the update having run
  // already.
  GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, sizeof triangle, triangle);
  EXPECT_EQ(pick(), (Words{1, 3221223750, 3221223750, 1, kGuard}));
  vekDeferExecution(0);
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(DeleteBuffers)(1, &vertices);
}

// The parameter's name ends each test's name, as in
// Selection/SelectionRoads.WriteTheSameRecords/VertexPath.
INSTANTIATE_TEST_SUITE_P(Selection, SelectionRoads, testing::ValuesIn(kSelectionRoads),
                         [](auto& info) { return info.param.name; });

/// The overlay plane of a workstation board, whose contexts draw in colour-index mode.
class ColorIndexOverlay : public ManualGlTest {
 protected:
  // Opens the usual window first, because its device context is needed to list the pixel formats.
  // The overlay then gets a second window, as Windows lets the pixel format of a window be set
  // only once. On success the overlay's context is the current one.
  void SetUp() override {
    options.privateSettings = WorkstationBoardSettings();
    open();
    // With the board's settings the test goes on in a process of its own, and this one has nothing more to open.
    if (IsSkipped()) return;
    // DescribePixelFormat returns the highest format index whichever format it is asked about, so
    // this first call gives the loop its bound. Formats count from 1, which leaves 0 free to mean
    // that none was found.
    PIXELFORMATDESCRIPTOR format{};
    int overlayFormat = 0;
    const int count = DescribePixelFormat(dc, 1, sizeof format, &format);
    // Windows reports the numbers of overlay and underlay planes in bReserved, so the first format
    // with a nonzero value there is taken.
    for (int f = 1; f <= count && !overlayFormat; ++f)
      if (DescribePixelFormat(dc, f, sizeof format, &format) && format.bReserved != 0) overlayFormat = f;
    ASSERT_NE(overlayFormat, 0);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    // Set before createWindow() makes the second window, which is the one that needs the overlay
    // format.
    pixelFormat = overlayFormat;
    const HDC overlayDc = GetDC(createWindow(options.x, options.y, options.width, options.height));
    context = wglCreateContext(overlayDc);
    // Layer 1 is the first overlay plane, and 0 would be the main plane. The main plane's context
    // takes the place of the deleted one in the fixture's member, while the overlay's is held in
    // overlay_.
    overlay_ = wglCreateLayerContext(overlayDc, 1);
    ASSERT_TRUE(context && overlay_ && wglMakeCurrent(overlayDc, overlay_));
    // Starts as true, so a query that writes nothing fails the assertion just as an RGBA context
    // would.
    GLboolean rgba = GL_TRUE;
    glGetBooleanv(GL_RGBA_MODE, &rgba);
    ASSERT_FALSE(rgba);
  }

  void TearDown() override {
    // The overlay's context is still current after a test, so it is released before it is deleted.
    // overlay_ is null where SetUp returned early or stopped before creating it.
    wglMakeCurrent(nullptr, nullptr);
    if (overlay_) wglDeleteContext(overlay_);
    ManualGlTest::TearDown();
  }

 private:
  HGLRC overlay_ = nullptr;
};

// In colour-index mode the colour of a fed-back vertex is its index alone, in every type that carries a colour; the
// raster position's records carry the raster index.
TEST_F(ColorIndexOverlay, FeedsBackOneIndexForEachColor) {
  constexpr GLfloat kPoint = GL_POINT_TOKEN, kBitmap = GL_BITMAP_TOKEN;
  // The point (0.5, -0.5, 0.5) lands at x = 1.5 * 32 = 48, y = 0.5 * 32 = 16 and depth 0.75, and
  // the raster position at 32, 32 and 0.5. The index follows the depth, or the w of 1 in the 4D
  // type, and the four texture coordinates come last.
  const struct {
    GLenum type;
    Floats values;
  } kTypes[] = {
      {GL_3D_COLOR, {kPoint, 48, 16, 0.75f, 3, kBitmap, 32, 32, 0.5f, 5}},
      {GL_3D_COLOR_TEXTURE, {kPoint, 48, 16, 0.75f, 3, 0.5f, 0.25f, 0, 1, kBitmap, 32, 32, 0.5f, 5, 0, 0, 0, 1}},
      {GL_4D_COLOR_TEXTURE, {kPoint, 48, 16, 0.75f, 1, 3, 0.5f, 0.25f, 0, 1, kBitmap, 32, 32, 0.5f, 1, 5, 0, 0, 0, 1}},
  };
  for (const auto& c : kTypes) {
    Floats buffer(64, kGuard);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), c.type, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glIndexi(3);
    glTexCoord2f(0.5f, 0.25f);
    glBegin(GL_POINTS);
    glVertex3f(0.5f, -0.5f, 0.5f);
    glEnd();
    // The raster position keeps the index and texture coordinates that are current when it is set,
    // so both change before glRasterPos2f: the bitmap's record then carries 5 while the point's
    // carries 3.
    glIndexi(5);
    glTexCoord2f(0, 0);
    glRasterPos2f(0, 0);
    // An empty bitmap has no pixels to draw but still feeds back its token and the raster
    // position.
    glBitmap(0, 0, 0, 0, 0, 0, nullptr);
    const GLint count = glRenderMode(GL_RENDER);
    // An overflow returns -1. It becomes an empty vector here, which fails the comparison instead
    // of asking for a negative size.
    buffer.resize(std::max(count, 0));
    EXPECT_EQ(buffer, c.values) << "type 0x" << std::hex << c.type;
  }
}

// Reads one stored index as an integer, with x and y counted from the lower left corner of the
// window. The result stays 0 where the read fails.
GLuint ReadIndex(int x, int y) {
  GLuint index = 0;
  glReadPixels(x, y, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_INT, &index);
  return index;
}

// A primitive stores the index that it is given, and the index logic operation, not the colour one, combines it with
// the index that is there.
TEST_F(ColorIndexOverlay, DrawsEachIndexThroughTheIndexLogicOperation) {
  glClearIndex(0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Each rectangle covers the whole plane, so the pixel read shows the latest index alone.
  for (const GLint index : {1, 2, 100, 254}) {
    glIndexi(index);
    glRectf(-1, -1, 1, 1);
    EXPECT_EQ(ReadIndex(16, 16), GLuint(index));
  }
  // The index 6 fills the plane and 3 is then drawn over the left half with XOR set. The index
  // operation combines them to 6 ^ 3 = 5, while the colour operation has no effect on indexes and
  // leaves a plain 3. The right half stays 6 in both cases.
  const struct {
    GLenum capability;
    GLuint left, right;
  } kLogic[] = {{GL_INDEX_LOGIC_OP, 6 ^ 3, 6}, {GL_COLOR_LOGIC_OP, 3, 6}};
  for (const auto& c : kLogic) {
    glIndexi(6);
    glRectf(-1, -1, 1, 1);
    glEnable(c.capability);
    glLogicOp(GL_XOR);
    glIndexi(3);
    glRectf(-1, -1, 0, 1);
    glDisable(c.capability);
    EXPECT_EQ(ReadIndex(16, 16), c.left) << "capability 0x" << std::hex << c.capability;
    EXPECT_EQ(ReadIndex(48, 16), c.right) << "capability 0x" << std::hex << c.capability;
  }
}

// The index write mask keeps the bits of the index that is there where it is clear, whatever draws.
TEST_F(ColorIndexOverlay, DrawsOnlyTheBitsOfTheIndexWriteMask) {
  glClearIndex(0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Each row builds on the index that the row before left, so their order matters. From 0, mask
  // 0x0f lets 0x0f of 0xff through; mask 0xf0 then takes 0x30 of 0x3c and keeps the low bits,
  // giving 0x3f; mask 0 changes nothing; mask 0xff stores 0x42 whole.
  const struct {
    GLuint mask, draws, holds;
  } kMasks[] = {{0x0f, 0xff, 0x0f}, {0xf0, 0x3c, 0x3f}, {0, 0x80, 0x3f}, {0xff, 0x42, 0x42}};
  for (const auto& c : kMasks) {
    glIndexMask(c.mask);
    glIndexi(static_cast<GLint>(c.draws));
    glRectf(-1, -1, 1, 1);
    EXPECT_EQ(ReadIndex(16, 16), c.holds) << "mask 0x" << std::hex << c.mask;
  }
  glIndexMask(0xff);
}

// So does a clear, within the scissor box too.
TEST_F(ColorIndexOverlay, ClearsOnlyTheBitsOfTheIndexWriteMask) {
  glClearIndex(0x5a);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear replaces the high four bits only: (0x3c & 0xf0) | (0x5a & 0x0f) = 0x3a.
  glIndexMask(0xf0);
  glClearIndex(0x3c);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(ReadIndex(16, 16), 0x3aU);
  // Now the low bits alone change, and only in the 32 columns of the scissor box: (0xc1 & 0x0f) |
  // (0x3a & 0xf0) = 0x31. Column 48 lies outside the box and keeps 0x3a.
  glIndexMask(0x0f);
  glClearIndex(0xc1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 32, 64);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glIndexMask(0xff);
  EXPECT_EQ(ReadIndex(16, 16), 0x31U);
  EXPECT_EQ(ReadIndex(48, 16), 0x3aU);
}

// Fog adds its index, weighted by how far the fragment lies in the fog, to the fragment's index: at half the linear
// range, half of GL_FOG_INDEX.
TEST_F(ColorIndexOverlay, FogAddsItsIndexByTheFogFactor) {
  glClearIndex(0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0);
  glFogf(GL_FOG_END, 1);
  // With linear fog from 0 to 1, the share of the fog index equals the depth: 10 + 0.5 * 100 = 60,
  // and 7 + 1 * 40 = 47. The last row exceeds the eight bits of the buffer: 250 + 50 = 300 wraps
  // to 300 - 256 = 44.
  const struct {
    GLfloat fogIndex, depth;
    GLint index;
    GLuint holds;
  } kFogs[] = {{100, 0.5f, 10, 60}, {100, 0, 10, 10}, {40, 1, 7, 47}, {100, 0.5f, 250, 44}};
  for (const auto& c : kFogs) {
    glFogf(GL_FOG_INDEX, c.fogIndex);
    glIndexi(c.index);
    glBegin(GL_QUADS);
    // The eye looks along negative z, so a z of -depth places the quad at that distance from it.
    glVertex3f(-1, -1, -c.depth);
    glVertex3f(1, -1, -c.depth);
    glVertex3f(1, 1, -c.depth);
    glVertex3f(-1, 1, -c.depth);
    glEnd();
    EXPECT_EQ(ReadIndex(16, 16), c.holds) << "index " << c.index << " at depth " << c.depth;
  }
  glDisable(GL_FOG);
}

// An index beyond the buffer's bits keeps its low bits, either way round.
TEST_F(ColorIndexOverlay, WrapsAnIndexToTheBitsOfTheBuffer) {
  // The buffer holds eight bits, so an index is stored modulo 256: 259 - 256 = 3, and -3 + 256 =
  // 253.
  const struct {
    GLint index;
    GLuint holds;
  } kIndexes[] = {{259, 3}, {511, 255}, {256, 0}, {-3, 253}};
  for (const auto& c : kIndexes) {
    glIndexi(c.index);
    glRectf(-1, -1, 1, 1);
    EXPECT_EQ(ReadIndex(16, 16), c.holds) << "index " << c.index;
  }
}

// A lit index runs from the material's ambient index to its diffuse one by the lights' diffuse brightness, and on to
// its specular index by their specular brightness.
TEST_F(ColorIndexOverlay, LightsEachIndexBetweenTheMaterialsIndexes) {
  // GL_COLOR_INDEXES takes the ambient, the diffuse and the specular index, in this order.
  const GLfloat kIndexes[] = {10, 50, 200};
  glMaterialfv(GL_FRONT_AND_BACK, GL_COLOR_INDEXES, kIndexes);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const GLfloat kBlack[] = {0, 0, 0, 1}, kWhite[] = {1, 1, 1, 1}, kGrey[] = {0.5f, 0.5f, 0.5f, 1};
  // The light shines along z by default, so the normal (0, 0, 1) is fully lit and (1, 0, 0) not at
  // all. Full specular light reaches 200 whatever the diffuse part, diffuse light alone reaches
  // 50, half of it 10 + 0.5 * 40 = 30, and no light leaves the ambient 10.
  const struct {
    const GLfloat *diffuse, *specular;
    GLfloat normalX;
    GLuint holds;
  } kLights[] = {{kWhite, kWhite, 0, 200}, {kWhite, kBlack, 0, 50}, {kGrey, kBlack, 0, 30}, {kWhite, kWhite, 1, 10}};
  for (const auto& c : kLights) {
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c.diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, c.specular);
    // Lighting replaces the current index, so 100 must not show up in these results. It does at
    // the end of the test, once lighting is off.
    glIndexi(100);
    glNormal3f(c.normalX, 0, 1 - c.normalX);
    glRectf(-1, -1, 1, 1);
    EXPECT_EQ(ReadIndex(16, 16), c.holds) << "normal x " << c.normalX;
  }
  // A back face lit on its own side, away from the light, takes the back material's ambient index.
  const GLfloat kBackIndexes[] = {20, 60, 120};
  glMaterialfv(GL_BACK, GL_COLOR_INDEXES, kBackIndexes);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  // This normal faces the light. Two-sided lighting turns it round for the back face, which leaves
  // that face unlit.
  glNormal3f(0, 0, 1);
  // Swapping the two x values reverses the winding, so the rectangle shows its back.
  glRectf(1, -1, -1, 1);
  EXPECT_EQ(ReadIndex(16, 16), 20U);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  glDisable(GL_LIGHTING);
  glIndexi(100);
  glRectf(-1, -1, 1, 1);
  EXPECT_EQ(ReadIndex(16, 16), 100U);
}

using GpuRenderModes = ManualGlTest;

TEST_F(GpuRenderModes, SelectionFindsTheSameHitsAndRestoresTheState) {
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  ClearTo(kBlue);
  Words buffer(10, kGuard);
  ASSERT_EQ(Pick(buffer, 9), 2);
  // Depths are compared here as fractions of 4294967295, within a tolerance. The words from the
  // third on are compared exactly, and the raster position's depth of 1 has to come out as the
  // largest word.
  EXPECT_NEAR(buffer[1] / 4294967295.0, 0.25, 1e-4);
  EXPECT_NEAR(buffer[2] / 4294967295.0, 0.5, 1e-4);
  EXPECT_EQ(Words(buffer.begin() + 3, buffer.end()), (Words{7, 2, UINT32_MAX, UINT32_MAX, 8, 9, kGuard}));
  // The test never enables the stencil test, so it has to read as disabled after the selection as
  // well.
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_PIXEL(34, 34, kBlue);
  Triangle(0, 0);
  EXPECT_PIXEL(34, 34, kWhite);
  // Pixel (30, 30) lies just outside the triangle's corner at (32, 32). Blue there shows that the
  // draw after the selection covers its own place and no more.
  EXPECT_PIXEL(30, 30, kBlue);
}

/// The GPU selects into a target of its own, but a raster position set meanwhile lies in the application's viewport.
TEST_F(GpuRenderModes, TheRasterPositionLiesInTheApplicationsViewport) {
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  glViewport(8, 4, 32, 16);
  Words buffer(5, kGuard);
  glSelectBuffer(5, buffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(3);
  glRasterPos3f(0.5f, -0.5f, 0);
  Floats position(4);
  glGetFloatv(GL_CURRENT_RASTER_POSITION, position.data());
  ASSERT_EQ(glRenderMode(GL_RENDER), 1);
  // The viewport's half sizes are 16 and 8, so x = 8 + 1.5 * 16 = 32 and y = 4 + 0.5 * 8 = 8.
  // Coordinates worked out for any other viewport would differ.
  EXPECT_EQ(position, (Floats{8 + 1.5f * 16, 4 + 0.5f * 8, 0.5f, 1}));
  EXPECT_EQ(Words(buffer.begin() + 3, buffer.end()), (Words{3, kGuard}));
  EXPECT_NEAR(buffer[1] / 4294967295.0, 0.5, 1e-6);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{8, 4, 32, 16}));
}

/// A triangle with a texture, a normal and half alpha over a red one, and a line across both, on a cleared frame.
void DrawScene() {
  // The red triangle lies at window depth 0.6, the green one at 0.35 and the line between them at
  // 0.5. An ordinary depth test therefore hides the line behind the green one but not behind the
  // red one, so the picture shows whether the test is on.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glNormal3f(0, 0.6f, 0.8f);
  glColor4f(1, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  for (const auto& [x, y] : {std::pair{-0.9f, -0.9f}, {0.6f, -0.9f}, {-0.9f, 0.6f}}) glVertex3f(x, y, 0.2f);
  glEnd();
  glColor4f(0, 1, 0.5f, 0.5f);
  glBegin(GL_TRIANGLES);
  for (const auto& [x, y] : {std::pair{0.9f, 0.9f}, {-0.6f, 0.9f}, {0.9f, -0.6f}}) {
    glTexCoord2f(x, y);
    glVertex3f(x, y, -0.3f);
  }
  glEnd();
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINES);
  glVertex2f(-1, 0.1f);
  glVertex2f(1, 0.1f);
  glEnd();
}

/// The render mode changes no state of the application's: what it sets while the GPU selects, glGet answers at once
/// and after, and the frame after the selection draws as if it had been set without one. Each run has a new context.
TEST_F(GpuRenderModes, StateSetWhileSelectingIsTheApplicationsAndStays) {
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  static constexpr GLubyte kHalfStipple[128] = {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA};
  struct Case {
    const char* name;
    std::function<void()> set;
    // The state that set() changes, by the names that glGet takes. Each must give at most 16
    // values, the room that read() has for one name.
    std::vector<GLenum> values;
    /// Of the triangle drawn after the change, or none where it is culled.
    std::optional<double> hitDepth = 0.5;
  };
  // The depth range of 0.2 to 0.6 puts the second triangle at 0.2 + 0.5 * 0.4 = 0.4, and culling
  // front faces removes it. Elsewhere it stays at 0.5, even under the large polygon offset, since
  // hits lie at the depths of the vertices.
  const Case cases[] = {
      {"lighting", [] { glEnable(GL_LIGHTING), glEnable(GL_LIGHT0); }, {GL_LIGHTING, GL_LIGHT0}},
      {"culling",
       [] { glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); },
       {GL_CULL_FACE, GL_CULL_FACE_MODE},
       std::nullopt},
      {"blending",
       [] { glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       {GL_BLEND, GL_BLEND_SRC, GL_BLEND_DST}},
      {"depth test",
       [] { glEnable(GL_DEPTH_TEST), glDepthFunc(GL_GREATER), glClearDepth(0), glDepthMask(GL_FALSE); },
       {GL_DEPTH_TEST, GL_DEPTH_FUNC, GL_DEPTH_CLEAR_VALUE, GL_DEPTH_WRITEMASK}},
      {"viewport and depth range",
       [] { glViewport(8, 4, 40, 48), glDepthRange(0.2, 0.6), glEnable(GL_DEPTH_TEST); },
       {GL_VIEWPORT, GL_DEPTH_RANGE},
       0.4},
      {"scissor", [] { glEnable(GL_SCISSOR_TEST), glScissor(10, 12, 30, 20); }, {GL_SCISSOR_TEST, GL_SCISSOR_BOX}},
      {"alpha test",
       [] { glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_GREATER, 0.6f); },
       {GL_ALPHA_TEST, GL_ALPHA_TEST_FUNC}},
      {"stencil",
       [] {
         // In DrawScene the first draw on a pixel finds 0 there, passes and raises it to 1. The
         // line then fails the test where a triangle has drawn, so losing this state would change
         // the picture.
         glEnable(GL_STENCIL_TEST), glStencilFunc(GL_NOTEQUAL, 1, 0xFF), glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
         glStencilMask(0x0F);
       },
       {GL_STENCIL_TEST, GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_WRITEMASK}},
      {"outlines", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE), glLineWidth(3); }, {GL_POLYGON_MODE, GL_LINE_WIDTH}},
      {"polygon offset",
       [] { glEnable(GL_DEPTH_TEST), glEnable(GL_POLYGON_OFFSET_FILL), glPolygonOffset(0, 1e7f); },
       {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_UNITS}},
      {"stipples",
       [] {
         glEnable(GL_POLYGON_STIPPLE), glPolygonStipple(kHalfStipple), glEnable(GL_LINE_STIPPLE),
             glLineStipple(2, 0x0F0F);
       },
       {GL_POLYGON_STIPPLE, GL_LINE_STIPPLE, GL_LINE_STIPPLE_PATTERN}},
      {"fragment program",
       [] {
         // The program ignores the colours of the scene and writes one constant, so a picture in
         // any other colours shows that it did not run.
         const std::string yellow = "!!ARBfp1.0\nMOV result.color, {1, 1, 0, 1};\nEND\n";
         GLuint program;
         GL_PROC(GenProgramsARB)(1, &program);
         GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
         GL_PROC(ProgramStringARB)
         (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(yellow.size()), yellow.data());
         glEnable(GL_FRAGMENT_PROGRAM_ARB);
       },
       {GL_FRAGMENT_PROGRAM_ARB}},
      {"bound texture",
       [] {
         // The texture has a single level, while the default minifying filter asks for mipmaps.
         // Without GL_NEAREST the texture would be incomplete and texturing would have no effect.
         const GLubyte texels[] = {255, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 0, 255};
         GLuint texture;
         glGenTextures(1, &texture);
         glBindTexture(GL_TEXTURE_2D, texture);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
         glEnable(GL_TEXTURE_2D);
       },
       {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D}},
      {"matrices",
       [] {
         // The matrix mode ends at GL_MODELVIEW, which is among the values read back. The
         // projection only negates z and the rotation turns about the z axis, so a triangle at z =
         // 0 keeps its depth of 0.5.
         glMatrixMode(GL_PROJECTION), glOrtho(-2, 1, -1, 1.5, -1, 1);
         glMatrixMode(GL_MODELVIEW), glRotatef(30, 0, 0, 1);
       },
       {GL_MATRIX_MODE, GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX}},
      {"colour mask and clear colour",
       [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE), glClearColor(0.2f, 0.4f, 0.6f, 1); },
       {GL_COLOR_WRITEMASK, GL_COLOR_CLEAR_VALUE}},
  };
  const auto read = [](const std::vector<GLenum>& names) {
    std::vector<std::vector<double>> values;
    for (GLenum name : names) {
      // Sixteen values hold a matrix, the largest state read here. Entries that glGet leaves alone
      // stay at -7 in every reading, so whole vectors can be compared.
      std::vector<double> value(16, -7);
      glGetDoublev(name, value.data());
      values.push_back(value);
    }
    return values;
  };
  // Runs the body with a new context current, so that no case inherits state from another. The
  // fixture's context is made current again before the new one is deleted.
  const auto freshContext = [&](auto body) {
    HGLRC own = wglCreateContext(dc);
    ASSERT_TRUE(own && wglMakeCurrent(dc, own));
    body();
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> set, during, after;
    Picture expected, got;
    // The reference run: the same change and the same scene, with no selection at all.
    freshContext([&] {
      c.set();
      set = read(c.values);
      DrawScene();
      expected = readBuffer();
    });
    freshContext([&] {
      Words buffer(16, kGuard);
      glSelectBuffer(16, buffer.data());
      glRenderMode(GL_SELECT);
      glInitNames();
      glPushName(1);
      Triangle(0, 0);
      // Loading 2 closes the record of the triangle drawn before the change, so whatever set()
      // does must leave that record as it is.
      glLoadName(2);
      c.set();
      during = read(c.values);
      Triangle(0, 0);
      EXPECT_EQ(glRenderMode(GL_RENDER), c.hitDepth ? 2 : 1) << c.name;
      EXPECT_EQ(Words(buffer.begin(), buffer.begin() + 4), (Words{1, 2147483648u, 2147483648u, 1})) << c.name;
      if (c.hitDepth) {
        // The first record takes words 0 to 3. The second one's nearest depth is therefore word 5,
        // its name word 7, and word 8 is the first that nothing should write.
        EXPECT_NEAR(buffer[5] / 4294967295.0, *c.hitDepth, 1e-4) << c.name;
        EXPECT_EQ(Words(buffer.begin() + 7, buffer.begin() + 9), (Words{2, kGuard})) << c.name;
      }
      after = read(c.values);
      // The state is not set again here, so anything lost or altered on leaving selection shows up
      // as a difference between the two pictures.
      DrawScene();
      got = readBuffer();
    });
    EXPECT_EQ(during, set) << c.name;
    EXPECT_EQ(after, set) << c.name;
    EXPECT_EQ(got, expected) << c.name;
  }
}

/// The GPU's hit depths are window depths, so they follow the depth range as the processor's do.
TEST_F(GpuRenderModes, HitDepthsLieInTheDepthRange) {
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  struct Range {
    double nearVal, farVal;
  };
  // The triangles lie a quarter of the way into the range and at its far end. For 0.2 to 0.4 that
  // is 0.2 + 0.25 * 0.2 = 0.25 and 0.4. The reversed range, 0.9 to 0.5, gives 0.8 and 0.5, so the
  // far end is then the nearest depth, hence std::min and std::max below.
  for (const Range& range : {Range{0, 1}, Range{0.2, 0.4}, Range{0.9, 0.5}}) {
    glDepthRange(range.nearVal, range.farVal);
    Words buffer(5, kGuard);
    glSelectBuffer(5, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(1);
    Triangle(-0.75f, -0.5f);
    // At z = 1 the triangle lies on the far plane, which still belongs to the view volume.
    Triangle(0, 1);
    ASSERT_EQ(glRenderMode(GL_RENDER), 1);
    const double depths[] = {range.nearVal + 0.25 * (range.farVal - range.nearVal), range.farVal};
    EXPECT_NEAR(buffer[1] / 4294967295.0, std::min(depths[0], depths[1]), 1e-4)
        << range.nearVal << ", " << range.farVal;
    EXPECT_NEAR(buffer[2] / 4294967295.0, std::max(depths[0], depths[1]), 1e-4)
        << range.nearVal << ", " << range.farVal;
  }
}

/// The first selection leaves the driver's own programs and targets behind it on the GPU; the second, with a shader
/// bound that could discard but does not, still hits.
TEST_F(GpuRenderModes, ASecondSelectionWithAFragmentShaderFindsItsHit) {
  options.adapter = "60:4";
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  const auto select = [] {
    Words buffer(5, kGuard);
    glSelectBuffer(5, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(1);
    Triangle(0, 0);
    EXPECT_EQ(glRenderMode(GL_RENDER), 1);
    EXPECT_EQ(buffer[3], 1u);
  };
  select();
  // The current colour is the default white, so the condition never holds and no fragment is
  // discarded.
  const char* text = "void main() { if (gl_Color.r < 0.0) discard; gl_FragColor = gl_Color; }";
  const GLuint shader = GL_PROC(CreateShader)(GL_FRAGMENT_SHADER);
  GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
  GL_PROC(CompileShader)(shader);
  const GLuint program = GL_PROC(CreateProgram)();
  GL_PROC(AttachShader)(program, shader);
  GL_PROC(LinkProgram)(program);
  GL_PROC(UseProgram)(program);
  select();
  // The program goes out of use first, because GL only marks a program for deletion while it is
  // current.
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(program);
  GL_PROC(DeleteShader)(shader);
}

/// A hit lies at its vertices' depths, whatever would become of its fragments.
TEST_F(GpuRenderModes, HitsDoNotHangOnWhatBecomesOfTheFragments) {
  options.privateSettings = "<TeskSpare>8</TeskSpare>";
  open();
  // A polygon stipple is 32 by 32 bits, or 128 bytes. With all of them zero, no pixel of a polygon
  // is drawn.
  const GLubyte noPixels[128] = {};
  // KIL drops a fragment when any component is negative. The current colour is the default white,
  // which negated is -1, so every fragment goes.
  const std::string discards = "!!ARBfp1.0\nKIL -fragment.color;\nMOV result.color, fragment.color;\nEND\n";
  GLuint program;
  GL_PROC(GenProgramsARB)(1, &program);
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(discards.size()), discards.data());
  struct Case {
    const char* name;
    GLenum capability;
    std::function<void()> setUp;
    GLenum primitive;
  };
  const Case cases[] = {
      {"offset faces", GL_POLYGON_OFFSET_FILL, [] { glPolygonOffset(0, 100000); }, GL_TRIANGLES},
      {"stippled faces", GL_POLYGON_STIPPLE, [&] { glPolygonStipple(noPixels); }, GL_TRIANGLES},
      {"stippled lines", GL_LINE_STIPPLE, [] { glLineStipple(1, 0); }, GL_LINE_LOOP},
      {"a fragment program that discards", GL_FRAGMENT_PROGRAM_ARB, [] {}, GL_TRIANGLES},
  };
  for (const Case& c : cases) {
    c.setUp();
    glEnable(c.capability);
    Words buffer(5, kGuard);
    glSelectBuffer(5, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(1);
    glBegin(c.primitive);
    // At z = 0.5 the hit depth is 0.75 in every case. The offset of 100000 units must not move it,
    // and the stipples and the program, which leave no fragment, must not remove it.
    for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0, 0.5f}}) glVertex3f(x, y, 0.5f);
    glEnd();
    EXPECT_EQ(glRenderMode(GL_RENDER), 1) << c.name;
    EXPECT_NEAR(buffer[1] / 4294967295.0, 0.75, 1e-4) << c.name;
    EXPECT_NEAR(buffer[2] / 4294967295.0, 0.75, 1e-4) << c.name;
    // The selection may not switch off the application's setting to get its hit.
    EXPECT_TRUE(glIsEnabled(c.capability)) << c.name;
    glDisable(c.capability);
  }
  GL_PROC(DeleteProgramsARB)(1, &program);
}

/// A triangle at window depth 0.5 under the name 1, a line at 0.75 under 2 and a point at 0.25 under 3; returns the
/// records, each with its depths as fractions of the far plane, or nothing where the count is not 3.
std::vector<std::vector<double>> PickThreeKinds() {
  // Sixteen words leave room for one record beyond the three of four words each that are expected.
  Words buffer(16, kGuard);
  glSelectBuffer(16, buffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(1);
  Triangle(-0.5f, 0);
  glLoadName(2);
  glBegin(GL_LINES);
  glVertex3f(-0.5f, -0.5f, 0.5f);
  glVertex3f(0.5f, -0.5f, 0.5f);
  glEnd();
  glLoadName(3);
  glBegin(GL_POINTS);
  glVertex3f(0.25f, 0.25f, -0.5f);
  glEnd();
  if (glRenderMode(GL_RENDER) != 3) return {};
  std::vector<std::vector<double>> records;
  // The steps at 0, 4 and 8 take the three records. The step at 12 takes the words behind them as
  // a fourth row, which FindsThreeKinds uses to check that they still hold the guard.
  for (size_t at = 0; at < 15; at += 4)
    records.push_back(
        {double(buffer[at]), buffer[at + 1] / 4294967295.0, buffer[at + 2] / 4294967295.0, double(buffer[at + 3])});
  return records;
}

/// What `PickThreeKinds` finds, as the software renderer writes it, with its depths to within the depth buffer's step.
testing::AssertionResult FindsThreeKinds(const std::vector<std::vector<double>>& records) {
  const double kExpected[3][4] = {{1, 0.5, 0.5, 1}, {1, 0.75, 0.75, 2}, {1, 0.25, 0.25, 3}};
  // Three records and the row behind them make 4. A wrong count of hits arrives here as an empty
  // list.
  if (records.size() != 4) return testing::AssertionFailure() << records.size() << " records";
  for (int k = 0; k < 3; ++k) {
    for (int word = 0; word < 4; ++word) {
      // One tolerance serves the whole row: the counts and names are whole numbers, so any
      // difference in them is far larger.
      if (std::abs(records[k][word] - kExpected[k][word]) > 1e-4)
        return testing::AssertionFailure() << "record " << k << " word " << word << " is " << records[k][word];
    }
  }
  if (records[3][0] != kGuard) return testing::AssertionFailure() << "a fourth record";
  return testing::AssertionSuccess();
}

// The comparison is exact, value by value, because a selection must not change these buffers at
// all.
struct DepthAndStencil {
  std::vector<GLfloat> depth = std::vector<GLfloat>(64 * 64);
  std::vector<GLubyte> stencil = std::vector<GLubyte>(64 * 64);
  bool operator==(const DepthAndStencil&) const = default;
};

DepthAndStencil ReadDepthAndStencil() {
  DepthAndStencil values;
  glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, values.depth.data());
  // A row is 64 bytes, a multiple of the default pack alignment of 4, so the rows follow each
  // other in the vector without padding.
  glReadPixels(0, 0, 64, 64, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.stencil.data());
  return values;
}

/// Selection by the software renderer, and by the GPU.
struct Selector {
  const char* name;
  const char* settings;
};
// The name alone is enough to declare expectPicks, which takes a span of cases. Its body comes
// after the full definition.
struct PickCase;
class BothSelectors : public ManualGlTest, public testing::WithParamInterface<Selector> {
 protected:
  void expectPicks(std::span<const PickCase> cases);
};

/// The application's shaders do not run as if drawn while selecting, and its tests against its own buffers take no
/// hit away: the GPU writes the software renderer's records, and the buffers stay as they were.
TEST_P(BothSelectors, NeitherShadersNorTheFramebuffersTestsTakeHitsAway) {
  options.privateSettings = GetParam().settings;
  open();
  // Uniform1f sets the uniform of the program in use, so UseProgram comes first. With edge at -1,
  // gl_FragCoord.x > edge holds at every pixel and the shader discards all of its fragments.
  const auto useProgram = [](const std::vector<std::string>& vertex, const std::string& fragment) {
    const GLuint program = GL_PROC(CreateProgram)();
    ASSERT_TRUE(LinkShaders(program, vertex, std::span(&fragment, 1)));
    GL_PROC(UseProgram)(program);
    GL_PROC(Uniform1f)(GL_PROC(GetUniformLocation)(program, "edge"), -1);
  };
  const std::string discards =
      "uniform float edge; void main() { if (gl_FragCoord.x > edge) discard; gl_FragColor = vec4(1.0); }";
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"a GLSL program that discards", [&] { useProgram({"void main() { gl_Position = ftransform(); }"}, discards); }},
      {"a GLSL fragment shader that discards, alone", [&] { useProgram({}, discards); }},
      {"an alpha test that passes nothing", [] { glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_NEVER, 0); }},
      {"a depth test against the nearest depth", [] { glEnable(GL_DEPTH_TEST), glDepthFunc(GL_LESS); }},
      {"a stencil test that passes nothing",
       [] { glEnable(GL_STENCIL_TEST), glStencilFunc(GL_NEVER, 1, 0xFF), glStencilOp(GL_INCR, GL_INCR, GL_INCR); }},
      {"a depth test that passes nothing, with writes",
       [] {
         // The stencil test itself passes by default, then the depth test fails. An ordinary draw
         // would thus raise the stencil where it falls from 5 to 6, which the comparison with the
         // earlier copy would catch.
         glEnable(GL_DEPTH_TEST), glDepthFunc(GL_NEVER);
         glEnable(GL_STENCIL_TEST), glStencilOp(GL_INCR, GL_INCR, GL_INCR);
       }},
  };
  for (const Case& c : cases) {
    HGLRC own = wglCreateContext(dc);
    ASSERT_TRUE(own && wglMakeCurrent(dc, own));
    // 0 is the nearest depth, so GL_LESS can pass nowhere. The stencil value 5 leaves room for an
    // increment to show.
    glClearDepth(0);
    glClearStencil(5);
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Read before the case changes any state, and compared again after the pick.
    const DepthAndStencil before = ReadDepthAndStencil();
    c.set();
    EXPECT_TRUE(FindsThreeKinds(PickThreeKinds())) << c.name;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.name;
    EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << c.name;
    EXPECT_TRUE(ReadDepthAndStencil() == before) << c.name;
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
  }
}

/// Selection draws no fragments: an occlusion query open across it counts only what is drawn before and after.
TEST_P(BothSelectors, AnOcclusionQueryCountsNothingOfTheSelection) {
  options.privateSettings = GetParam().settings;
  open();
  GLuint queries[3];
  GL_PROC(GenQueries)(3, queries);
  const auto samples = [](GLuint query) {
    // Starts at a value that none of the queries should give, so a result that was never written
    // is not taken for zero.
    GLuint count = 7;
    GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT, &count);
    return count;
  };
  Words buffer(8, kGuard);
  glSelectBuffer(8, buffer.data());
  // The three queries meet the selection in each way: the first opens before it and closes within,
  // the second lies wholly within, and the third opens within and closes after. The rectangles
  // drawn outside it cover 64 * 64 = 4096 pixels each, and nothing else may count.
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries[0]);
  glRectf(-1, -1, 1, 1);
  glRenderMode(GL_SELECT);
  glPushName(1);
  Triangle(-0.5f, 0);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries[1]);
  Triangle(-0.5f, 0);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries[2]);
  // Closes the record that the two earlier triangles share, so this third one makes the second
  // record. Ending and starting queries in between does not split a record.
  glLoadName(2);
  Triangle(-0.5f, 0);
  EXPECT_EQ(glRenderMode(GL_RENDER), 2);
  glRectf(-1, -1, 1, 1);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  EXPECT_EQ(samples(queries[0]), 64u * 64u);
  EXPECT_EQ(samples(queries[1]), 0u);
  EXPECT_EQ(samples(queries[2]), 64u * 64u);
  // Using buffer[1] for both depths asks only that the nearest and the farthest be equal, as they
  // must be for flat triangles at the same z.
  EXPECT_EQ(Words(buffer.begin(), buffer.begin() + 4), (Words{1, buffer[1], buffer[1], 1}));
  GL_PROC(DeleteQueries)(3, queries);
}

/// A framebuffer object bound, or the draw buffers changed, while selecting moves nothing that the selection
/// draws: every name still hits, and neither the object's images nor the window's take any of it.
TEST_P(BothSelectors, FramebufferObjectsAndDrawBuffersSetWhileSelectingTakeNoHits) {
  options.privateSettings = GetParam().settings;
  open();
  GLuint texture, depth, framebuffer;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GL_PROC(GenRenderbuffersEXT)(1, &depth);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, depth);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, 64, 64);
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  // Gives the object and the window different colours, so a stray draw shows in whichever took it,
  // and leaves the window bound.
  const auto clearBoth = [&] {
    glClearDepth(0.25);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    ClearTo(kGreen, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  };
  // Reads the depth of whichever framebuffer is bound, the window's included, so each caller binds
  // the one it wants first.
  const auto objectsDepth = [] {
    std::vector<GLfloat> values(64 * 64);
    glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
    return values;
  };
  const GLenum none = GL_NONE, attachment = GL_COLOR_ATTACHMENT0_EXT;
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const auto bind = [&](GLenum target, GLuint name) { GL_PROC(BindFramebufferEXT)(target, name); };
  const auto drawBuffers = [](const GLenum& buffer) { GL_PROC(DrawBuffers)(1, &buffer); };
  // The steps build on each other: the draw buffers set in the second to fourth are those of the
  // object bound in the first. The fifth lets the attachment be drawn to again, so that
  // clearBoth() can clear it in the next round, and the last goes back to the window, which is
  // read first after the selection.
  const Step steps[] = {
      {"the object bound", [&] { bind(GL_FRAMEBUFFER_EXT, framebuffer); }},
      {"no draw buffer", [] { glDrawBuffer(GL_NONE); }},
      {"the draw buffers given", [&] { drawBuffers(attachment); }},
      {"none of them drawn", [&] { drawBuffers(none); }},
      {"the object bound for drawing alone",
       [&] { bind(GL_DRAW_FRAMEBUFFER_EXT, framebuffer), glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT); }},
      {"the window bound again", [&] { bind(GL_FRAMEBUFFER_EXT, 0), glDrawBuffer(GL_BACK); }},
  };
  // The second round enters selection with the object already bound, the first with the window.
  for (bool boundBefore : {false, true}) {
    clearBoth();
    const std::vector<GLfloat> windowsDepth = objectsDepth();
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    const std::vector<GLfloat> depthBefore = objectsDepth();
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    if (boundBefore) GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    Words buffer(64, kGuard);
    glSelectBuffer(64, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    Triangle(-0.5f, 0);
    // Name 0 marks the triangle before any change and name k the one after step k, so the record
    // of step k starts at word 4 * k. Six steps give seven records.
    for (GLuint name = 1; name <= std::size(steps); ++name) {
      steps[name - 1].change();
      glLoadName(name);
      Triangle(-0.5f, 0);
    }
    ASSERT_EQ(glRenderMode(GL_RENDER), GLint(std::size(steps) + 1)) << boundBefore;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << boundBefore;
    for (GLuint name = 0; name <= std::size(steps); ++name) {
      const GLuint* record = &buffer[4 * name];
      EXPECT_EQ(record[0], 1u) << (name ? steps[name - 1].name : "the start") << ", " << boundBefore;
      EXPECT_NEAR(record[1] / 4294967295.0, 0.5, 1e-4) << (name ? steps[name - 1].name : "the start");
      EXPECT_EQ(record[3], name) << boundBefore;
    }
    // Seven records of four words fill words 0 to 27, and word 28 must be untouched.
    EXPECT_EQ(buffer[4 * std::size(steps) + 4], kGuard);
    EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << boundBefore;
    EXPECT_TRUE(objectsDepth() == windowsDepth) << boundBefore;
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    EXPECT_TRUE(IsFilled(readBuffer(), kGreen)) << boundBefore;
    EXPECT_TRUE(objectsDepth() == depthBefore) << boundBefore;
    // Shows that the depth compared above really is the object's, as cleared to 0.25.
    EXPECT_NEAR(depthBefore[0], 0.25, 1e-6);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  }
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(1, &depth);
  glDeleteTextures(1, &texture);
}

// Counter-clockwise where x0 < x1 and y0 < y1, and flat at z.
void Quad(float x0, float y0, float x1, float y1, float z) {
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) glVertex3f(x, y, z);
  glEnd();
}

/// A hit record, its depths as fractions of the far plane.
struct Hit {
  // From the bottom of the name stack to its top. It may be empty, and the record then has just
  // its count and two depths.
  Words names;
  double nearest, farthest;
};

/// What applications do while they pick, and the records that GL gives for it. Each selection runs in a context of
/// its own; the window, cleared to blue, stays blue.
struct PickCase {
  const char* name;
  // Called in selection mode with an empty name stack, so it pushes its own names. It can run up
  // to three times, each time in a new context, and has to draw the same every time.
  std::function<void()> draw;
  std::vector<Hit> hits;
  // What glGetError returns after draw(). The hits are checked in full even where an error is
  // expected.
  GLenum error = GL_NO_ERROR;
};

/// Runs each case in a context of its own, once with a buffer just large enough and once one word short, and checks
/// the records, the count and the window, which stays blue.
void BothSelectors::expectPicks(std::span<const PickCase> cases) {
  // Selects into size words and returns the count with the whole buffer, whose extra last word
  // lies beyond what GL was given and must keep the guard.
  const auto select = [&](const PickCase& c, GLsizei size) {
    HGLRC own = wglCreateContext(dc);
    EXPECT_TRUE(own && wglMakeCurrent(dc, own));
    ClearTo(kBlue);
    Words buffer(size + 1, kGuard);
    glSelectBuffer(size, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    c.draw();
    // Errors belong to a context, so this one is read before its context is deleted.
    EXPECT_EQ(glGetError(), c.error) << c.name;
    const GLint count = glRenderMode(GL_RENDER);
    EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << c.name;
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
    return std::pair(count, buffer);
  };
  for (const PickCase& c : cases) {
    // A record takes its count, two depths and its names. Two hits with one name each need 8
    // words, so the second run gets 7.
    GLsizei words = 0;
    for (const Hit& hit : c.hits) words += 3 + GLsizei(hit.names.size());
    const auto [count, buffer] = select(c, words);
    EXPECT_EQ(count, GLint(c.hits.size())) << c.name;
    size_t at = 0;
    for (const Hit& hit : c.hits) {
      if (at + 3 + hit.names.size() > buffer.size()) break;
      EXPECT_EQ(buffer[at], hit.names.size()) << c.name;
      EXPECT_NEAR(buffer[at + 1] / 4294967295.0, hit.nearest, 1e-4) << c.name;
      EXPECT_NEAR(buffer[at + 2] / 4294967295.0, hit.farthest, 1e-4) << c.name;
      EXPECT_EQ(Words(buffer.begin() + at + 3, buffer.begin() + at + 3 + hit.names.size()), hit.names) << c.name;
      at += 3 + hit.names.size();
    }
    EXPECT_EQ(buffer.back(), kGuard) << c.name;
    // One word short, the same words as far as they go.
    if (words > 0) {
      const auto [shortCount, shortBuffer] = select(c, words - 1);
      EXPECT_EQ(shortCount, -1) << c.name;
      // Without the guard of the short buffer, and without the guard and last word of the full
      // one, both hold words - 1 words. An overflow still has to write everything that fits.
      EXPECT_EQ(Words(shortBuffer.begin(), shortBuffer.end() - 1), Words(buffer.begin(), buffer.end() - 2)) << c.name;
      EXPECT_EQ(shortBuffer.back(), kGuard) << c.name;
    }
    // Where the count is wrong, a third run with room to spare puts the words actually written
    // into the failure message.
    if (count != GLint(c.hits.size())) {
      const auto [_, all] = select(c, 64);
      ADD_FAILURE() << c.name << " writes " << testing::PrintToString(Words(all.begin(), all.begin() + 16));
    }
  }
}

TEST_P(BothSelectors, PickAsApplicationsDo) {
  options.privateSettings = GetParam().settings;
  open();
  /// As a picking library makes it: the 4 pixels square about (16, 48) fill the view.
  const auto pickRegion = [] {
    // x becomes 16x + 8, so the view from -1 to 1 shows x from -0.5625 to -0.4375, which is pixels
    // 14 to 18. Likewise y becomes 16y - 8 and shows pixels 46 to 50. Depths stay as they are.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(8, -8, 0);
    glScalef(16, 16, 1);
    glMatrixMode(GL_MODELVIEW);
  };
  Words deepNames;
  for (GLuint name = 100; name < 164; ++name) deepNames.push_back(name);
  const PickCase cases[] = {
      {"a pick region",
       [&] {
         pickRegion();
         glPushName(1);
         Quad(-1, 0, 0, 1, 0);
         glLoadName(2);
         Quad(0, 0, 1, 1, 0);
         glLoadName(3);
         Quad(-1, -1, 0, 0, 0);
         glLoadName(4);
         // The left edge at -0.45 maps to 0.8, just inside the view's right edge at 1, and the one
         // at -0.43 below maps to 1.12, just outside. So 4 hits and 5 does not, though they lie
         // less than a pixel apart.
         Quad(-0.45f, 0, 0, 1, 0.5f);
         glLoadName(5);
         Quad(-0.43f, 0, 0, 1, 0.5f);
       },
       {{{1}, 0.5, 0.5}, {{4}, 0.75, 0.75}}},
      {"names 64 deep, and one more",
       [] {
         for (GLuint name = 100; name < 164; ++name) glPushName(name);
         Triangle(-0.5f, 0);
         // The stack is full at 64, so this push fails and changes nothing. The next triangle
         // joins the record already open, which therefore reaches from 0.5 to 0.75.
         glPushName(999);
         Triangle(0.25f, 0.5f);
       },
       {{deepNames, 0.5, 0.75}},
       GL_STACK_OVERFLOW},
      {"a name loaded into an empty stack",
       [] {
         // With an empty stack there is no name to replace. The call fails, the stack stays empty,
         // and the triangle gives a record of three words without a name.
         glLoadName(5);
         Triangle(-0.5f, 0);
       },
       {{{}, 0.5, 0.5}},
       GL_INVALID_OPERATION},
      {"names and draws in a display list",
       [] {
         // The list is only compiled here, so its push and pop act when it is called: 3 then
         // stands above 1, and once popped the next triangle falls under 1 alone.
         glNewList(1, GL_COMPILE);
         glPushName(3);
         Triangle(-0.5f, 0);
         glPopName();
         glEndList();
         glPushName(1);
         glCallList(1);
         Triangle(-0.5f, -0.5f);
         glDeleteLists(1, 1);
       },
       {{{1, 3}, 0.5, 0.5}, {{1}, 0.25, 0.25}}},
      {"wide points and lines beyond the view",
       [] {
         glPushName(1);
         glPointSize(16);
         glLineWidth(16);
         glBegin(GL_POINTS);
         // The centre lies beyond the right edge at 1, so the point is clipped away, although at
         // 16 pixels wide it would reach back into the window. The line at x = 1.1 is lost in the
         // same way.
         glVertex3f(1.05f, 0, 0);
         glEnd();
         glBegin(GL_LINES);
         glVertex3f(1.1f, -0.5f, 0);
         glVertex3f(1.1f, 0.5f, 0);
         glEnd();
         glLoadName(2);
         glBegin(GL_POINTS);
         glVertex3f(0.9f, 0, 0.5f);
         glEnd();
       },
       {{{2}, 0.75, 0.75}}},
      {"polygon modes",
       [] {
         glPushName(1);
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         Triangle(-0.5f, 0);
         glLoadName(2);
         glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
         Triangle(-0.5f, 0.5f);
         glLoadName(3);
         glEnable(GL_CULL_FACE);
         glCullFace(GL_FRONT);
         Triangle(-0.5f, -0.5f);
       },
       {{{1}, 0.5, 0.5}, {{2}, 0.75, 0.75}}},
      {"a clip plane",
       [] {
         // Keeps the points where -x >= 0. The triangle from x = 0.25 on is cut away whole, while
         // the one from -0.25 to 0.25 keeps its left half and hits.
         const GLdouble leftHalf[] = {-1, 0, 0, 0};
         glClipPlane(GL_CLIP_PLANE0, leftHalf);
         glEnable(GL_CLIP_PLANE0);
         glPushName(1);
         Triangle(0.25f, 0);
         glLoadName(2);
         Triangle(-0.25f, 0.5f);
       },
       {{{2}, 0.75, 0.75}}},
      {"raster positions, bitmaps and pixels",
       [] {
         // Sixteen rows of two bytes, each row padded to the unpack alignment of four.
         const GLubyte bits[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
         const GLubyte red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
         glPushName(1);
         // Clipped at x = 2, so the raster position is invalid and gives no hit.
         glRasterPos3f(2, 0, 0);
         glLoadName(2);
         // A window position is valid even outside the window, and its z of 0 gives depth 0, so
         // this one does hit.
         GL_PROC(WindowPos2f)(-10, -10);
         glLoadName(3);
         glRasterPos3f(0, 0, 0.5f);
         glLoadName(4);
         // Neither the bitmap and pixel commands below nor the bitmap in the list add records:
         // only setting a valid raster position hits.
         glBitmap(16, 16, 0, 0, 0, 0, bits);
         glLoadName(5);
         glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, red);
         glLoadName(6);
         glCopyPixels(0, 0, 8, 8, GL_COLOR);
         glNewList(1, GL_COMPILE);
         glBitmap(16, 16, 0, 0, 0, 0, bits);
         glEndList();
         glLoadName(7);
         glCallList(1);
         glDeleteLists(1, 1);
       },
       {{{2}, 0, 0}, {{3}, 0.75, 0.75}}},
      {"a clear of depth and stencil between draws",
       [] {
         glPushName(1);
         Triangle(-0.5f, 0);
         glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
         glLoadName(2);
         Triangle(-0.5f, 0.5f);
       },
       {{{1}, 0.5, 0.5}, {{2}, 0.75, 0.75}}},
      {"two triangles under one name",
       [] {
         glPushName(1);
         Triangle(-0.75f, 0.5f);
         Triangle(0.25f, 0);
       },
       {{{1}, 0.5, 0.75}}},
  };
  expectPicks(cases);
}

/// Three corners at (x, y, z) each.
void Corners(GLenum mode, std::initializer_list<std::array<float, 3>> corners) {
  glBegin(mode);
  for (const auto& [x, y, z] : corners) glVertex3f(x, y, z);
  glEnd();
}

/// A triangle a sixteenth of a pixel of the target high at its widest, along y = 0.001 from x0 to x1: counter-clockwise
/// where x0 < x1.
void Sliver(float x0, float x1, float z) {
  // In the 64 by 64 window, y runs from pixel 32.032 to 32.048, clear of the pixel centres at
  // 32.5, so drawing it would cover no sample there.
  Corners(GL_TRIANGLES, {{x0, 0.001f, z}, {x1, 0.001f, z}, {x1, 0.0015f, z}});
}

/// A hit in GL is any primitive that meets the view volume, at the least and greatest depth of the corners that it
/// has once clipped, however few samples or none of its fragments would cover.
TEST_P(BothSelectors, EveryPrimitiveThatMeetsTheViewHitsAtItsCornersDepths) {
  options.privateSettings = GetParam().settings;
  open();
  const auto vertexProgram = [] {
    const std::string text =
        "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\nEND\n";
    GLuint program;
    GL_PROC(GenProgramsARB)(1, &program);
    GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, program);
    GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
    glEnable(GL_VERTEX_PROGRAM_ARB);
  };
  const auto glslProgram = [] {
    const GLuint program = GL_PROC(CreateProgram)();
    EXPECT_TRUE(
        LinkShaders(program, "void main() { gl_Position = gl_Vertex; }", "void main() { gl_FragColor = vec4(1.0); }"));
    GL_PROC(UseProgram)(program);
  };
  const auto overlapping = [] {
    // The depths under 1 go away from the viewer and those under 2 come nearer. A record that kept
    // only its first or only its last depth would be wrong for both.
    glPushName(1);
    Triangle(-0.5f, 0);
    Triangle(-0.5f, 0.5f);
    glLoadName(2);
    Triangle(-0.5f, 0.5f);
    Triangle(-0.5f, -0.5f);
  };
  const std::vector<Hit> overlappingHits = {{{1}, 0.5, 0.75}, {{2}, 0.25, 0.75}};
  const PickCase cases[] = {
      {"triangles behind and in front of each other under one name", overlapping, overlappingHits},
      {"the same through a vertex program",
       [&] {
         vertexProgram();
         overlapping();
       },
       overlappingHits},
      {"the same through a GLSL program",
       [&] {
         glslProgram();
         overlapping();
       },
       overlappingHits},
      {"the same from a display list and from arrays",
       [&] {
         // The list contains the names as well, so calling it leaves 2 on the stack for the two
         // glLoadName calls below to replace.
         glNewList(1, GL_COMPILE);
         overlapping();
         glEndList();
         glCallList(1);
         glDeleteLists(1, 1);
         const GLfloat corners[] = {-0.5f, 0, 0,    0, 0, 0,    -0.5f, 0.5f, 0,
                                    -0.5f, 0, 0.8f, 0, 0, 0.8f, -0.5f, 0.5f, 0.8f};
         glVertexPointer(3, GL_FLOAT, 0, corners);
         glEnableClientState(GL_VERTEX_ARRAY);
         glLoadName(3);
         glDrawArrays(GL_TRIANGLES, 0, 6);
         // Draws the triangle at z = 0.8 before the one at z = 0, so the same range has to come
         // out in the opposite order.
         const GLubyte backFirst[] = {3, 4, 5, 0, 1, 2};
         glLoadName(4);
         glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, backFirst);
         glDisableClientState(GL_VERTEX_ARRAY);
       },
       {{{1}, 0.5, 0.75}, {{2}, 0.25, 0.75}, {{3}, 0.5, 0.9}, {{4}, 0.5, 0.9}}},
      {"a sloped triangle, and one sloped across the whole view",
       [] {
         glPushName(1);
         Corners(GL_TRIANGLES, {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0.5f, 0}});
         glLoadName(2);
         // Here z is a tenth of x, and the triangle fills the view. Clipped at x = -1 and 1, its
         // corners lie at z = -0.1 and 0.1, which gives 0.45 and 0.55, not the 0.3 and 0.7 of the
         // corners as given.
         Corners(GL_TRIANGLES, {{-4, -4, -0.4f}, {4, -4, 0.4f}, {0, 4, 0}});
       },
       {{{1}, 0.25, 0.75}, {{2}, 0.45, 0.55}}},
      {"an edge-on triangle, a sliver and a triangle within a pixel",
       [] {
         glPushName(1);
         // All corners share y = 0.001, so the triangle has no area and covers no pixel, yet it
         // hits at its corners' depths.
         Corners(GL_TRIANGLES, {{-0.5f, 0.001f, 0}, {0.5f, 0.001f, 0.5f}, {0, 0.001f, 0}});
         glLoadName(2);
         Sliver(-0.5f, 0.5f, -0.5f);
         glLoadName(3);
         Corners(GL_TRIANGLES, {{0.001f, 0.001f, 0}, {0.002f, 0.001f, 0.2f}, {0.001f, 0.002f, 0.4f}});
       },
       {{{1}, 0.5, 0.75}, {{2}, 0.25, 0.25}, {{3}, 0.5, 0.7}}},
      {"a line within a pixel, and a point smaller than one",
       [] {
         glPushName(1);
         Corners(GL_LINES, {{0.001f, 0.001f, 0}, {0.002f, 0.0015f, 0.5f}});
         glLoadName(2);
         glPointSize(0.25f);
         Corners(GL_POINTS, {{0.001f, 0.001f, 0.2f}});
       },
       {{{1}, 0.5, 0.75}, {{2}, 0.6, 0.6}}},
      {"slivers and lines with every corner outside the view",
       [] {
         glPushName(1);
         // Both ends lie outside the view, at x = -2 and 2, but the part between crosses it.
         // Testing the corners alone would miss this hit, as it would the diagonal strip and the
         // line below.
         Sliver(-2, 2, 0);
         glLoadName(2);
         Corners(GL_TRIANGLE_STRIP, {{-3, -2.997f, 0.5f}, {3, 3.003f, 0.5f}, {-3, -2.996f, 0.5f}});
         glLoadName(3);
         Sliver(2, 3, 0);
         glLoadName(4);
         Corners(GL_LINES, {{-1.5f, 0.001f, 0}, {1.5f, 0.001f, 0}});
       },
       {{{1}, 0.5, 0.5}, {{2}, 0.75, 0.75}, {{4}, 0.5, 0.5}}},
      {"slivers outlined, dotted and culled",
       [] {
         glPushName(1);
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         Sliver(-0.5f, 0.5f, 0);
         glLoadName(2);
         glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
         // The corners as given lie outside, so the hit depends on clipping the triangle before
         // its corners become points.
         Sliver(-2, 2, 0.5f);
         glLoadName(3);
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
         glEnable(GL_CULL_FACE);
         // Runs clockwise because x0 > x1, as does the small triangle after it. Both are back
         // faces and are culled, so 3 leaves no record.
         Sliver(0.5f, -0.5f, 0);
         Corners(GL_TRIANGLES, {{0.001f, 0.001f, 0}, {0.001f, 0.002f, 0.4f}, {0.002f, 0.001f, 0.2f}});
         glLoadName(4);
         Sliver(-0.5f, 0.5f, 0);
       },
       {{{1}, 0.5, 0.5}, {{2}, 0.75, 0.75}, {{4}, 0.5, 0.5}}},
      {"a triangle and a quad of edges flagged as inner ones, filled and outlined",
       [] {
         glPushName(1);
         glEdgeFlag(GL_FALSE);
         Triangle(-0.5f, 0);
         glLoadName(2);
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         // The quad's own edges lie outside the view at -3 and 3 and are flagged as inner ones,
         // and it is still expected to hit at 0.75.
         Quad(-3, -3, 3, 3, 0.5f);
         glEdgeFlag(GL_TRUE);
       },
       {{{1}, 0.5, 0.5}, {{2}, 0.75, 0.75}}},
  };
  expectPicks(cases);
}

/// A list compiled before the selection, whose draws the driver may keep as they went to the GPU, hits as its
/// primitives do: two triangles one behind the other and a line within a pixel.
TEST_P(BothSelectors, AListCompiledBeforeSelectingHitsAsItsPrimitivesDo) {
  options.privateSettings = GetParam().settings;
  open();
  ClearTo(kBlue);
  for (const GLenum compile : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
    glNewList(1, compile);
    Triangle(-0.5f, 0);
    Triangle(-0.5f, 0.5f);
    Corners(GL_LINES, {{0.001f, 0.001f, 0}, {0.002f, 0.001f, -0.5f}});
    glEndList();
    // Runs the list once in render mode, so it has already been drawn before the selection calls
    // it.
    glCallList(1);
    Words buffer(5, kGuard);
    glSelectBuffer(5, buffer.data());
    glRenderMode(GL_SELECT);
    // No glInitNames is needed, as the name stack is empty on entering selection.
    glPushName(1);
    glCallList(1);
    EXPECT_EQ(glRenderMode(GL_RENDER), 1) << compile;
    // The line runs from z = 0 to -0.5 and sets the nearest depth, 0.25. The second triangle sets
    // the farthest, 0.75.
    EXPECT_NEAR(buffer[1] / 4294967295.0, 0.25, 1e-4) << compile;
    EXPECT_NEAR(buffer[2] / 4294967295.0, 0.75, 1e-4) << compile;
    EXPECT_EQ(Words(buffer.begin() + 3, buffer.end()), (Words{1, kGuard})) << compile;
    glDeleteLists(1, 1);
  }
}

/// A context deleted while it selects, current or not, and with a query open, takes its selection with it: the next
/// context draws and selects as ever.
TEST_P(BothSelectors, AContextDeletedWhileSelectingLeavesNothingBehind) {
  options.privateSettings = GetParam().settings;
  open();
  for (const bool current : {true, false}) {
    HGLRC own = wglCreateContext(dc);
    ASSERT_TRUE(own && wglMakeCurrent(dc, own));
    // Declared outside the selecting calls, so it outlives the context that was told to write into
    // it.
    Words abandoned(8, kGuard);
    glSelectBuffer(8, abandoned.data());
    GLuint query;
    GL_PROC(GenQueries)(1, &query);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
    glRenderMode(GL_SELECT);
    glPushName(1);
    Triangle(-0.5f, 0);
    // In the second round the context being deleted is no longer current, so its selection has to
    // end without it being made current again.
    if (!current) wglMakeCurrent(dc, context);
    EXPECT_TRUE(wglDeleteContext(own)) << current;
    if (current) wglMakeCurrent(dc, context);

    ClearTo(kBlue);
    Triangle(-0.5f, 0);
    // The triangle covers pixels from (16, 32), with x + y below 64, so (20, 40) lies inside it
    // and (40, 20) outside.
    EXPECT_PIXEL(20, 40, kWhite) << current;
    EXPECT_PIXEL(40, 20, kBlue) << current;
    Words buffer(5, kGuard);
    glSelectBuffer(5, buffer.data());
    glRenderMode(GL_SELECT);
    glPushName(2);
    Triangle(-0.5f, 0.5f);
    EXPECT_EQ(glRenderMode(GL_RENDER), 1) << current;
    EXPECT_EQ(buffer[0], 1u);
    EXPECT_NEAR(buffer[1] / 4294967295.0, 0.75, 1e-4) << current;
    EXPECT_EQ(Words(buffer.begin() + 3, buffer.end()), (Words{2, kGuard})) << current;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << current;
  }
}

/// What applications draw while they read back their primitives, and the values that GL gives for it, as GL_3D.
struct FeedbackCase {
  const char* name;
  std::function<void()> draw;
  Floats values;
};

TEST_P(BothSelectors, FeedBackAsApplicationsDo) {
  options.privateSettings = GetParam().settings;
  open();
  constexpr GLfloat kPoint = GL_POINT_TOKEN, kLine = GL_LINE_TOKEN, kReset = GL_LINE_RESET_TOKEN;
  const FeedbackCase cases[] = {
      {"a display list",
       [] {
         glNewList(1, GL_COMPILE);
         glBegin(GL_POINTS);
         glVertex3f(0, 0, 0);
         glEnd();
         // Compiled into the list with the point, so its token and value follow the point's when
         // the list is called.
         glPassThrough(7);
         glEndList();
         glCallList(1);
         glDeleteLists(1, 1);
       },
       {kPoint, 32, 32, 0.5f, GL_PASS_THROUGH_TOKEN, 7}},
      {"wide points and lines beyond the view",
       [] {
         glPointSize(16);
         glLineWidth(16);
         glBegin(GL_POINTS);
         // The centre is outside the view, so the wide point is clipped whole and feeds back
         // nothing. The one at 0.5 is reported at x = 48.
         glVertex3f(1.05f, 0, 0);
         glVertex3f(0.5f, 0, 0);
         glEnd();
         glBegin(GL_LINES);
         glVertex3f(1.1f, -0.5f, 0);
         glVertex3f(1.1f, 0.5f, 0);
         glEnd();
       },
       {kPoint, 48, 32, 0.5f}},
      {"outlined, dotted and culled polygons",
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         Triangle(-0.5f, 0);
         glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
         Triangle(-0.5f, 0);
         glEnable(GL_CULL_FACE);
         glCullFace(GL_FRONT);
         // The polygon mode is still GL_POINT, but culling removes the front face before it
         // becomes points, so only the three points of the draw before are expected.
         Triangle(-0.5f, 0);
       },
       {kReset, 16, 32, 0.5f, 32,     32, 0.5f, kLine, 32,     32, 0.5f, 16,   48,     0.5f, kLine, 16,  48,
        0.5f,   16, 32, 0.5f, kPoint, 16, 32,   0.5f,  kPoint, 32, 32,   0.5f, kPoint, 16,   48,    0.5f}},
      {"a clip plane",
       [] {
         const GLdouble leftHalf[] = {-1, 0, 0, 0};
         glClipPlane(GL_CLIP_PLANE0, leftHalf);
         glEnable(GL_CLIP_PLANE0);
         Triangle(0.25f, 0);
         glBegin(GL_LINES);
         // The line is cut at the plane x = 0, so it is reported from x = 16 to 32 instead of to
         // 48. The triangle before it lies wholly on the clipped side.
         glVertex3f(-0.5f, -0.5f, 0);
         glVertex3f(0.5f, -0.5f, 0);
         glEnd();
       },
       {kReset, 16, 16, 0.5f, 32, 16, 0.5f}},
  };
  for (const FeedbackCase& c : cases) {
    HGLRC own = wglCreateContext(dc);
    ASSERT_TRUE(own && wglMakeCurrent(dc, own));
    ClearTo(kBlue);
    Floats buffer(64, -1);
    glFeedbackBuffer(64, GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    c.draw();
    const GLint count = glRenderMode(GL_RENDER);
    // An overflow returns -1, which becomes an empty range here and fails the comparison.
    EXPECT_EQ(Floats(buffer.begin(), buffer.begin() + std::max(count, 0)), c.values) << c.name;
    EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << c.name;
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
  }
}

INSTANTIATE_TEST_SUITE_P(Selection, BothSelectors,
                         testing::Values(Selector{"Software", ""}, Selector{"Gpu", "<TeskSpare>8</TeskSpare>"}),
                         [](auto& info) { return info.param.name; });

TEST_F(RenderModes, FeedbackReportsEachPrimitive) {
  Floats buffer(64, -1);
  // Draws in feedback mode and returns the values written. An overflow gives the single value -1,
  // which no successful result consists of.
  const auto feedBack = [&](GLenum type, GLsizei size, auto draw) {
    glFeedbackBuffer(size, type, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint count = glRenderMode(GL_RENDER);
    return count < 0 ? Floats{-1} : Floats(buffer.begin(), buffer.begin() + count);
  };
  const auto scene = [] {
    glBegin(GL_LINE_STRIP);
    // The last point lies outside, so the second segment is cut at x = 1, which is 64 in the
    // window.
    for (float x : {0.0f, 0.5f, 3.0f}) glVertex2f(x, 0);
    glEnd();
    glPassThrough(5);
    Triangle(0, 0);
    glRasterPos2f(-1, -1);
    // The bitmap feeds back the raster position as it was, (0, 0), and then moves it by 4 pixels,
    // so glCopyPixels reports (4, 0).
    glBitmap(0, 0, 0, 0, 4, 0, nullptr);
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
  };
  // In GL_2D the scene needs 10 values for two segments, 2 for the pass-through, 8 for the
  // triangle and 3 each for the bitmap and the copy: 26 in all. At 25 it overflows, and the value
  // past the size stays -1.
  EXPECT_EQ(feedBack(GL_2D, 25, scene), Floats{-1});
  EXPECT_EQ(buffer[25], -1);
  EXPECT_EQ(feedBack(GL_2D, 26, scene), (Floats{GL_LINE_RESET_TOKEN,
                                                32,
                                                32,
                                                48,
                                                32,
                                                GL_LINE_TOKEN,
                                                48,
                                                32,
                                                64,
                                                32,
                                                GL_PASS_THROUGH_TOKEN,
                                                5,
                                                GL_POLYGON_TOKEN,
                                                3,
                                                32,
                                                32,
                                                48,
                                                32,
                                                32,
                                                48,
                                                GL_BITMAP_TOKEN,
                                                0,
                                                0,
                                                GL_COPY_PIXEL_TOKEN,
                                                4,
                                                0}));

  const auto point = [] {
    glColor4f(1, 0.5f, 0, 1);
    glTexCoord2f(3, 4);
    glBegin(GL_POINTS);
    // With w = 2, x becomes 1 / 2 = 0.5, which is 48 in the window. The w fed back is the clip
    // coordinate, 2, followed by the colour and the texture coordinates.
    glVertex4f(1, 0, 0, 2);
    glEnd();
  };
  EXPECT_EQ(feedBack(GL_4D_COLOR_TEXTURE, 64, point),
            (Floats{GL_POINT_TOKEN, 48, 32, 0.5f, 2, 1, 0.5f, 0, 1, 3, 4, 0, 1}));
}

/// A strip of more vertices than one draw of the device takes is still one strip: only its first segment is reported
/// with the token that restarts the stipple.
TEST_F(RenderModes, FeedbackResetsTheStippleOnceForAStripDrawnInPieces) {
  constexpr int kSegments = 100000;
  // One token and the x and y of two ends. The buffer holds exactly this many values for each
  // segment, so a single extra value would overflow it.
  constexpr int kWordsPerSegment = 5;
  Floats buffer(size_t{kSegments} * kWordsPerSegment, -1);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glBegin(GL_LINE_STRIP);
  // 100001 vertices make 100000 segments. x alternates between 0 and 0.5, so each segment has
  // length and stays inside the view.
  for (int k = 0; k <= kSegments; ++k) glVertex2f(k % 2 == 0 ? 0 : 0.5f, 0);
  glEnd();
  ASSERT_EQ(glRenderMode(GL_RENDER), kSegments * kWordsPerSegment);
  int resets = 0;
  // Every fifth value is a token. Counting over all of them catches a restart wherever the strip
  // may have been divided.
  for (size_t k = 0; k < kSegments; ++k) resets += buffer[k * kWordsPerSegment] == GL_LINE_RESET_TOKEN;
  EXPECT_EQ(buffer[0], GL_LINE_RESET_TOKEN);
  EXPECT_EQ(resets, 1);
}

/// While a list is compiled, the selection buffer and the render mode are set at once, and the names go into the list.
TEST_F(RenderModes, AListKeepsTheNamesButNotTheModeOrTheBuffer) {
  Words buffer(8, kGuard);
  const auto integer = [](GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
  };
  glNewList(1, GL_COMPILE);
  glSelectBuffer(7, buffer.data());
  EXPECT_EQ(glRenderMode(GL_SELECT), 0);
  // These two are compiled and not run, so the name stack is still empty after glEndList, although
  // the mode has already changed.
  glPushName(4);
  Triangle(-0.5f, 0);
  glEndList();
  EXPECT_EQ(integer(GL_RENDER_MODE), GL_SELECT);
  EXPECT_EQ(integer(GL_NAME_STACK_DEPTH), 0);
  glCallList(1);
  EXPECT_EQ(integer(GL_NAME_STACK_DEPTH), 1);
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
  EXPECT_EQ(buffer, (Words{1, 2147482500, 2147482500, 4, kGuard, kGuard, kGuard, kGuard}));
  // In render mode the list draws its triangle but its glPushName is ignored, so the stack stays
  // empty.
  glCallList(1);
  EXPECT_EQ(integer(GL_NAME_STACK_DEPTH), 0);
  glDeleteLists(1, 1);
}

TEST_F(RenderModes, CommandsCheckTheModeAndTheStack) {
  // glGetError clears the error that it returns, so each check starts from a clean state.
  const auto gives = [](GLenum error, auto command) {
    command();
    return glGetError() == error;
  };
  GLuint word;
  GLfloat value;
  EXPECT_TRUE(gives(GL_NO_ERROR, glPopName));
  // These two have to come before any buffer is given, since it is the missing buffer that makes
  // entering either mode fail.
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [] { glRenderMode(GL_SELECT); }));
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [] { glRenderMode(GL_FEEDBACK); }));
  EXPECT_TRUE(gives(GL_INVALID_ENUM, [] { glRenderMode(GL_RGB); }));
  // Both the size and the type are wrong here. The expected error is the one for the type.
  EXPECT_TRUE(gives(GL_INVALID_ENUM, [&] { glFeedbackBuffer(-1, GL_RGB, &value); }));
  EXPECT_TRUE(gives(GL_INVALID_VALUE, [&] { glSelectBuffer(-1, &word); }));

  glSelectBuffer(1, &word);
  glRenderMode(GL_SELECT);
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [&] { glSelectBuffer(1, &word); }));
  EXPECT_TRUE(gives(GL_STACK_UNDERFLOW, glPopName));
  EXPECT_TRUE(gives(GL_INVALID_OPERATION, [] { glLoadName(1); }));
  // 64 names fill the stack exactly, so the next push has to overflow.
  for (GLuint name = 0; name < 64; ++name) glPushName(name);
  EXPECT_TRUE(gives(GL_STACK_OVERFLOW, [] { glPushName(64); }));
  // Names without a draw make no hit, so the count is 0.
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
}

}  // namespace
}  // namespace vek::test
