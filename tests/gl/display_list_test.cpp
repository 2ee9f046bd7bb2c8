#include <future>
#include <thread>

#include "support/gl_fixture.h"
#include "support/vertex_path.h"

namespace vek::test {
namespace {

using DisplayLists = GlTest;

GLuint Compile(const std::function<void()>& commands, GLenum mode = GL_COMPILE) {
  const GLuint list = glGenLists(1);
  glNewList(list, mode);
  commands();
  glEndList();
  return list;
}

void Cover(const Color& color) {
  glBegin(GL_QUADS);
  glColor4fv(color.data());
  for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {1, 1}, {-1, 1}}) glVertex2i(x, y);
  glEnd();
}

TEST_F(DisplayLists, RunWhenCalledAndOnlyInOneModeWhenCompiled) {
  ClearTo(kBlack);
  const GLuint red = Compile([] { Cover(kRed); });
  EXPECT_PIXEL(1, 1, kBlack);
  const GLuint green = Compile([] { Cover(kGreen); }, GL_COMPILE_AND_EXECUTE);
  EXPECT_PIXEL(1, 1, kGreen);
  glCallList(red);
  EXPECT_TRUE(IsFilled(readBuffer(), kRed));

  const GLubyte offsets[] = {0, 0, 0, static_cast<GLubyte>(green - red)};
  glListBase(red);
  glCallLists(2, GL_2_BYTES, offsets);
  EXPECT_PIXEL(1, 1, kGreen);
  glDeleteLists(red, 1);
  glCallList(red);
  EXPECT_PIXEL(1, 1, kGreen);
  EXPECT_FALSE(glIsList(red));
}

TEST_F(DisplayLists, KeepArraysImagesAndVectorsAsTheyWere) {
  GLfloat corners[] = {-1, -1, 3, -1, -1, 3};
  GLubyte texel[] = {9, 9, 9, 9, 255, 255, 0, 255};
  Color color = {0, 1, 1, 1};
  glVertexPointer(2, GL_FLOAT, 0, corners);
  const GLuint list = Compile([&] {
    glEnableClientState(GL_VERTEX_ARRAY);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glEnable(GL_TEXTURE_2D);
    glColor4fv(color.data());
    glDrawArrays(GL_TRIANGLES, 0, 3);
  });
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glDisableClientState(GL_VERTEX_ARRAY);
  corners[2] = color[1] = texel[5] = 0;
  glCallList(list);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(DisplayLists, GiveTheApplicationItsArraysBackOnceTheirDrawsAreOptimised) {
  const GLfloat corners[] = {-1, -1, 3, -1, -1, 3};
  const GLubyte red[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  const GLfloat green[] = {0, 1, 0, 0, 1, 0, 0, 1, 0};
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, red);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  ClearTo(kBlack);
  const GLuint list = Compile([] { glDrawArrays(GL_TRIANGLES, 0, 3); });
  EXPECT_PIXEL(1, 1, kBlack);

  GLvoid* pointer = nullptr;
  glGetPointerv(GL_COLOR_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, red);
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY) && glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
  GLint size = 0;
  glGetIntegerv(GL_COLOR_ARRAY_SIZE, &size);
  EXPECT_EQ(size, 4);

  // The list draws what the arrays held when it was compiled, the application what they hold now.
  glColorPointer(3, GL_FLOAT, 0, green);
  glCallList(list);
  EXPECT_TRUE(IsFilled(readBuffer(), kRed));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(DisplayLists, ErrorsAriseWhenTheyRunAndRecursionEnds) {
  const GLuint faulty = Compile([] { glDepthFunc(0); });
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glCallList(faulty);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  glEndList();
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});

  glCallList(Compile([&] {
    glTranslatef(1, 0, 0);
    glCallList(faulty + 1);
  }));
  GLfloat matrix[16], nesting = 0;
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  glGetFloatv(GL_MAX_LIST_NESTING, &nesting);
  EXPECT_EQ(matrix[12], nesting);
}

TEST_F(DisplayLists, StoreEachKindOfArgumentWithoutActingOnIt) {
  using Values = std::array<GLfloat, 16>;
  const auto get = [](GLenum name) { return [=](GLfloat* out) { glGetFloatv(name, out); }; };
  const struct {
    const char* name;
    std::function<void(const GLfloat*)> set;
    std::function<void(GLfloat*)> get;
    int count;
  } cases[] = {
      {"matrix", glLoadMatrixf, get(GL_MODELVIEW_MATRIX), 16},
      {"normal", glNormal3fv, get(GL_CURRENT_NORMAL), 3},
      {"fog colour", [](auto v) { glFogfv(GL_FOG_COLOR, v); }, get(GL_FOG_COLOR), 4},
      {"fog density", [](auto v) { glFogfv(GL_FOG_DENSITY, v); }, get(GL_FOG_DENSITY), 1},
      {"scalars", [](auto v) { glClearColor(v[0], v[1], v[2], v[3]); }, get(GL_COLOR_CLEAR_VALUE), 4},
      {"light", [](auto v) { glLightfv(GL_LIGHT2, GL_DIFFUSE, v); },
       [](auto v) { glGetLightfv(GL_LIGHT2, GL_DIFFUSE, v); }, 4},
      {"material", [](auto v) { glMaterialfv(GL_BACK, GL_EMISSION, v); },
       [](auto v) { glGetMaterialfv(GL_BACK, GL_EMISSION, v); }, 4},
      {"plane", [](auto v) { glTexGenfv(GL_R, GL_OBJECT_PLANE, v); },
       [](auto v) { glGetTexGenfv(GL_R, GL_OBJECT_PLANE, v); }, 4},
      {"pixel map", [](auto v) { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 8, v); },
       [](auto v) { glGetPixelMapfv(GL_PIXEL_MAP_R_TO_R, v); }, 8},
      {"evaluator", [](auto v) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 5, v); },
       [](auto v) { glGetMapfv(GL_MAP1_VERTEX_3, GL_COEFF, v); }, 15},
      {"attribute",
       [](auto v) {
         GL_PROC(VertexAttrib4fv)
         (5, v);
       },
       [](auto v) {
         GL_PROC(GetVertexAttribfv)
         (5, GL_CURRENT_VERTEX_ATTRIB, v);
       },
       4},
  };
  for (const auto& c : cases) {
    const auto read = [&] {
      Values values{};
      c.get(values.data());
      return values;
    };
    Values expected{};
    for (int i = 0; i < c.count; ++i) expected[i] = static_cast<float>(i + 1) / 32;
    const Values before = read();
    std::vector<GLfloat> given(expected.begin(), expected.begin() + c.count);
    const GLuint list = Compile([&] { c.set(given.data()); });
    std::fill(given.begin(), given.end(), 0);
    EXPECT_EQ(read(), before) << c.name;
    glCallList(list);
    EXPECT_EQ(read(), expected) << c.name;
  }
}

/// All ten modes in the colour that is current, a material and colours inside a primitive, and a huge array draw.
void DrawEverything() {
  for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; ++mode) {
    glBegin(mode);
    for (int i = 0; i < 4; ++i) glVertex2f(-0.97f + 0.19f * mode + 0.13f * (i & 1), 0.4f + 0.45f * (i >> 1));
    glEnd();
  }
  glEnable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  glVertex2f(-1, -0.3f);
  glMaterialfv(GL_FRONT, GL_EMISSION, kGreen.data());
  glVertex2f(1, -0.3f);
  glColor3f(1, 0, 1);
  glVertex2f(0, 0.3f);
  glEnd();
  glDisable(GL_LIGHTING);

  std::vector<GLfloat> points;
  for (int i = 0; i < 66000; ++i) points.insert(points.end(), {i < 65900 ? 2 : (i - 65950) / 50.0f, -0.7f});
  glInterleavedArrays(GL_V2F, 0, points.data());
  glDrawArrays(GL_POINTS, 0, 66000);
  glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(DisplayLists, DrawWhatTheDirectCallsDraw) {
  const auto outcome = [&](const std::function<void()>& draw) {
    ClearTo(kBlack);
    glMaterialfv(GL_FRONT, GL_EMISSION, kBlue.data());
    glColor4fv(kRed.data());
    draw();
    Color current;
    glGetFloatv(GL_CURRENT_COLOR, current.data());
    return std::pair(readBuffer(), current);
  };
  const GLuint list = Compile(DrawEverything);
  const auto direct = outcome(DrawEverything);
  EXPECT_EQ(direct.first.at(32, 9), (Color{1, 0, 1, 1}));
  EXPECT_EQ(outcome([&] { glCallList(list); }), direct);
}

TEST_F(DisplayLists, ImagesComeFromTheUnpackBufferOfCompileTime) {
  const GLubyte bytes[] = {9, 9, 9, 9, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto fillBuffer = [](const GLubyte* data) {
    GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, sizeof bytes, data, GL_STATIC_DRAW);
  };
  const GLuint empty =
      Compile([] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); });
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
  fillBuffer(bytes);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
  const GLuint green = Compile([] { glDrawPixels(1, 1, GL_RGB, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(4)); });
  fillBuffer(std::array<GLubyte, sizeof bytes>{}.data());
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);

  glCallList(green);
  glCallList(empty);
  EXPECT_PIXEL(0, 0, kGreen);
  GLint width = 0, skipped = 0, buffer = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipped);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
  EXPECT_EQ(std::tuple(width, skipped, buffer), std::tuple(4, 3, 1));
}

TEST_F(DisplayLists, BadCountsReadNothingAndStillFail) {
  const GLfloat one[1] = {};
  const std::pair<std::function<void()>, GLenum> cases[] = {
      {[&] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, -1, one); }, GL_INVALID_VALUE},
      {[&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, INT32_MAX, one); }, GL_INVALID_VALUE},
      {[&] { glMap1f(GL_FOG, 0, 1, 3, 4, one); }, GL_INVALID_ENUM},
      {[&] { glCallLists(INT32_MAX, GL_DOUBLE, one); }, GL_INVALID_ENUM},
      {[&] { glDrawPixels(-1, 9, GL_RGBA, GL_FLOAT, one); }, GL_INVALID_VALUE},
      // The direct call, too, answers an image beyond the size limit so.
      {[&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1 << 30, 1 << 30, 0, GL_RGBA, GL_FLOAT, one); }, GL_INVALID_ENUM},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    glCallList(Compile(cases[i].first));
    EXPECT_EQ(glGetError(), cases[i].second) << "case " << i;
  }
}

TEST_F(DisplayLists, DrawBitmapsFromTheGpuAndLetThemGo) {
  // Eleven columns in two rows, read from the third bit on, the lowest bit first.
  const GLubyte bits[] = {0b01101100, 0b00000101, 0, 0, 0b10011100, 0b00001000, 0, 0};
  const auto bitmap = [&] { glBitmap(11, 2, 0, 0, 16, 0, bits); };
  const auto withUnpacking = [](const std::function<void()>& commands) {
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    commands();
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  };
  const uint64_t before = vekHostCounter("liveAllocations");
  GLuint list = 0;
  withUnpacking([&] { list = Compile(bitmap); });
  EXPECT_GT(vekHostCounter("liveAllocations"), before);

  const auto drawTwice = [](const std::function<void()>& draw) {
    ClearTo(kBlack);
    glColor3f(0, 1, 0);
    glRasterPos2f(-1, -1);
    draw();
    draw();
    return ReadPicture(32, 2);
  };
  const Picture fromList = drawTwice([&] { glCallList(list); });
  EXPECT_TRUE(Shows(fromList, [&](int x, int y) {
    const int bit = x % 16 + 2;
    return x % 16 < 11 && (bits[4 * y + bit / 8] >> bit % 8 & 1) ? kGreen : kBlack;
  }));
  EXPECT_EQ(drawTwice([&] { withUnpacking(bitmap); }), fromList);

  // Feedback goes the software way, from the bits that the list keeps too.
  GLfloat feedback[8] = {};
  glFeedbackBuffer(8, GL_2D, feedback);
  glRenderMode(GL_FEEDBACK);
  glCallList(list);
  EXPECT_EQ(glRenderMode(GL_RENDER), 3);
  EXPECT_EQ(feedback[0], GLfloat{GL_BITMAP_TOKEN});

  // A new definition lets the old bitmap go, and so does deleting the list; not before the GPU has drawn it.
  glFinish();
  const uint64_t drawn = vekHostCounter("liveAllocations");
  vekDeferExecution(1);
  glCallList(list);
  glFlush();
  withUnpacking([&] {
    glNewList(list, GL_COMPILE);
    bitmap();
    glEndList();
  });
  vekDeferExecution(0);
  glFinish();
  EXPECT_EQ(vekHostCounter("liveAllocations"), drawn);
  glDeleteLists(list, 1);
  glFinish();
  EXPECT_EQ(vekHostCounter("liveAllocations"), drawn - 1);
}

TEST_F(DisplayLists, TextureImagesKeepTheirConversionOnlyWhileThePixelTransferLeavesThemAlone) {
  // Two rows of two RGB texels, each row padded to four bytes.
  const GLubyte texels[] = {200, 100, 50, 10, 20, 30, 0, 0, 60, 70, 80, 90, 110, 120, 0, 0};
  const GLubyte black[4] = {};
  const auto define = [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels); };
  const auto expected = [&](int redDivisor) {
    std::array<GLubyte, 16> rgba{};
    for (int texel = 0; texel < 4; ++texel) {
      const GLubyte* rgb = texels + texel / 2 * 8 + texel % 2 * 3;
      rgba[4 * texel] = static_cast<GLubyte>(rgb[0] / redDivisor);
      rgba[4 * texel + 1] = rgb[1];
      rgba[4 * texel + 2] = rgb[2];
      rgba[4 * texel + 3] = 255;
    }
    return rgba;
  };
  const auto callAndRead = [&](GLuint list) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
    glCallList(list);
    std::array<GLubyte, 16> rgba{};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  };
  const GLuint list = Compile(define);
  EXPECT_EQ(callAndRead(list), expected(1));
  EXPECT_EQ(callAndRead(list), expected(1));
  glPixelTransferf(GL_RED_SCALE, 0.5f);
  EXPECT_EQ(callAndRead(list), expected(2));
  glPixelTransferf(GL_RED_SCALE, 1);
  EXPECT_EQ(callAndRead(list), expected(1));
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
}

TEST_F(DisplayLists, ACommandThatFindsNoMemoryIsLeftOutAndTheRestKept) {
  const GLuint names[] = {0};
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glTranslatef(1, 0, 0);
  glCallLists(INT32_MAX, GL_4_BYTES, names);
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
  glTranslatef(2, 0, 0);
  glEndList();
  glCallList(list);
  GLfloat matrix[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  EXPECT_EQ(matrix[12], 3);
}

// Without memory for the vertices, compiling a long list gives up at the first refusal, not once for every vertex, and
// says so, and so does calling it. The list keeps every command: feedback, which needs no GPU memory, returns each of
// its triangles.
TEST_F(DisplayLists, ACompileThatFindsNoMemoryStopsAtTheFirstRefusal) {
  constexpr int kTriangles = 3000, kFeedbackFloats = 2 + 3 * 2;
  constexpr uint64_t kAmple = uint64_t{1} << 40;
  if (!BuffersTakeKernelMemory()) GTEST_SKIP() << "the list's vertices live in the process's heap";
  glFinish();
  // No room in any heap. A budget of the bytes in use would still leave room in the heap that holds less than its
  // share, as much as half the difference between the two, and what the window's buffers hold decides that.
  vekSetMemoryBudget(0, 0);
  GLuint list = 0;
  const uint64_t submissions = CounterDuring("submissions", [&] {
    list = Compile([] {
      glBegin(GL_TRIANGLES);
      for (int i = 0; i < kTriangles; ++i)
        for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {i % 2, 1}}) glVertex2i(x, y);
      glEnd();
    });
  });
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
  // A few for the refusal itself, where each vertex asked again before.
  EXPECT_LT(submissions, uint64_t{kTriangles});
  EXPECT_LT(CounterDuring("submissions", [&] { glCallList(list); }), uint64_t{kTriangles});
  EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});

  vekSetMemoryBudget(kAmple, kAmple);
  std::vector<GLfloat> feedback(kTriangles * kFeedbackFloats + 1);
  glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_2D, feedback.data());
  glRenderMode(GL_FEEDBACK);
  glCallList(list);
  EXPECT_EQ(glRenderMode(GL_RENDER), kTriangles * kFeedbackFloats);
  EXPECT_EQ(feedback[(kTriangles - 1) * kFeedbackFloats + 6], 64.0f);
}

// Lists whose vertices lie side by side in GPU memory. Each first call sends its own bytes in the stream, waiting for
// nothing: it submits no more than the same draw made directly, but for the stream that carries those bytes, which a
// renderer on the processor sends before it draws. And it leaves the bytes of the lists called before it as they were.
TEST_F(DisplayLists, AFirstCallWaitsForNothingAndKeepsItsNeighbours) {
  constexpr Color kBands[] = {kRed, kGreen, kBlue, kWhite};
  constexpr int kCount = 4;
  const auto band = [&](int index) {
    const float low = -1 + 0.5f * static_cast<float>(index), high = low + 0.5f;
    glBegin(GL_QUADS);
    glColor4fv(kBands[index].data());
    for (const auto& [x, y] : {std::pair(-1.0f, low), {1.0f, low}, {1.0f, high}, {-1.0f, high}}) glVertex2f(x, y);
    glEnd();
  };
  GLuint lists[kCount];
  for (int index = 0; index < kCount; ++index) lists[index] = Compile([&] { band(index); });
  // The first call takes the heap's first block.
  glCallList(lists[0]);
  for (int index = 1; index < kCount; ++index) {
    EXPECT_LE(CounterDuring("submissions", [&] { glCallList(lists[index]); }),
              CounterDuring("submissions", [&] { band(index); }) + 1)
        << index;
  }
  ClearTo(kBlack);
  for (const GLuint list : lists) glCallList(list);
  const int bandHeight = options.height / kCount;
  for (int index = 0; index < kCount; ++index)
    EXPECT_PIXEL(options.width / 2, index * bandHeight + bandHeight / 2, kBands[index]) << index;
  for (const GLuint list : lists) glDeleteLists(list, 1);
}

TEST_F(DisplayLists, RunEveryNodeOfAListOfManyBlocksInOrder) {
  // Small nodes in far more than one block, and images larger than a block, which go in blocks of their own.
  std::vector<GLubyte> image(128 * 128 * 4);
  const GLuint list = Compile([&] {
    for (int i = 0; i < 3000; ++i) {
      glTranslatef(1, 0, 0);
      glScalef(i % 7 == 0 ? 2.0f : 1.0f, 1, 1);
      glScalef(i % 7 == 0 ? 0.5f : 1.0f, 1, 1);
      if (i % 1000 == 999) {
        image.back() = static_cast<GLubyte>(i / 1000);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
      }
    }
  });
  glCallList(list);
  GLfloat matrix[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  EXPECT_EQ(matrix[12], 3000);
  std::fill(image.begin(), image.end(), 0);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  EXPECT_EQ(image.back(), 2);
}

TEST_F(DisplayLists, AreSharedAndOutliveTheContextThatMadeThem) {
  const GLuint blue = Compile([] { Cover(kBlue); });
  const HGLRC first = std::exchange(context, wglCreateContext(dc));
  ASSERT_TRUE(wglShareLists(first, context) && wglMakeCurrent(dc, context) && wglDeleteContext(first));
  glCallList(blue);
  EXPECT_TRUE(IsFilled(readBuffer(), kBlue));
}

// Another context of the share group finds a list that is being defined empty, however far its definition has come,
// and whole once it ends.
TEST_F(DisplayLists, AreEmptyToOtherContextsUntilTheirDefinitionEnds) {
  const GLuint list = Compile([] { Cover(kRed); });
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const auto callFrom = [&](HGLRC caller) {
    EXPECT_TRUE(wglMakeCurrent(dc, caller));
    ClearTo(kBlack);
    glCallList(list);
    return readBuffer();
  };
  glNewList(list, GL_COMPILE);
  Cover(kBlue);
  EXPECT_TRUE(IsFilled(callFrom(other), kBlack)) << "while it is defined";
  EXPECT_TRUE(wglMakeCurrent(dc, context));
  glTranslatef(0.5f, 0, 0);
  glEndList();
  const Picture whole = callFrom(other);
  EXPECT_TRUE(IsFilled(whole, kBlue)) << "once it is defined";
  EXPECT_TRUE(wglMakeCurrent(dc, context) && wglDeleteContext(other));
}

// Two contexts of the share group that define one list at once build a list each: the one that began last has the
// name, and the other's goes when it ends, as if the list had been deleted while it was defined.
TEST_F(DisplayLists, DefinedByTwoContextsAtOnceAreNotMixed) {
  const GLuint list = glGenLists(1);
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  const auto use = [&](HGLRC next) { EXPECT_TRUE(wglMakeCurrent(dc, next)); };
  glNewList(list, GL_COMPILE);
  Cover(kRed);
  use(other);
  glNewList(list, GL_COMPILE);
  Cover(kBlue);
  use(context);
  Cover(kGreen);
  glEndList();
  use(other);
  glEndList();
  for (const HGLRC caller : {other, context}) {
    use(caller);
    ClearTo(kBlack);
    glCallList(list);
    EXPECT_TRUE(IsFilled(readBuffer(), kBlue)) << (caller == other ? "from the last to begin" : "from the first");
    EXPECT_TRUE(glIsList(list));
  }
  EXPECT_TRUE(wglDeleteContext(other));
}

// A context that is deleted while it defines a list leaves nothing of the definition, which never ended: a list that
// was defined keeps its name and is empty, as its glNewList left it to the other contexts; a name that was free is free
// again; and the memory that the definition took goes with it.
TEST_F(DisplayLists, LeftOpenByADeletedContextKeepWhatTheyWere) {
  const GLuint defined = Compile([] { Cover(kBlue); });
  const GLuint free = defined + 1;
  ASSERT_FALSE(glIsList(free));
  // Two rows of 16 bits, each padded to the unpack alignment of 4 bytes.
  const GLubyte bits[] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  glFinish();
  const uint64_t before = vekHostCounter("liveAllocations");
  for (const GLuint list : {defined, free, defined, free}) {
    const HGLRC other = wglCreateContext(dc);
    ASSERT_TRUE(wglShareLists(context, other) && wglMakeCurrent(dc, other));
    glNewList(list, GL_COMPILE);
    Cover(kRed);
    glRasterPos2f(-1, -1);
    glBitmap(16, 2, 0, 0, 16, 0, bits);
    ASSERT_TRUE(wglMakeCurrent(dc, context) && wglDeleteContext(other));
  }
  glFinish();
  EXPECT_EQ(vekHostCounter("liveAllocations"), before);

  for (const auto& [list, name] : {std::pair(defined, "the defined list"), {free, "the free name"}}) {
    ClearTo(kBlack);
    glCallList(list);
    EXPECT_TRUE(IsFilled(readBuffer(), kBlack)) << name;
    EXPECT_EQ(glIsList(list), list == defined) << name;
  }
  // The free name takes a definition of its own.
  glNewList(free, GL_COMPILE);
  Cover(kGreen);
  glEndList();
  ClearTo(kBlack);
  glCallList(free);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// A list goes to video memory at its first call, from the stream of the context that calls it, and so do the commands
/// of its draw where the board keeps them. Another context of the share group that calls it while that stream is still
/// unsent draws from the same memory: each caller draws the list whole.
void ExpectEachCallerDrawsAListThatAnotherCalledFirst(HDC dc, HGLRC context, HDC otherDc, int width, int height) {
  // Two draws in two lists, called from a third.
  const GLuint blue = Compile([] { Cover(kBlue); });
  const GLuint red = Compile([] {
    glBegin(GL_QUADS);
    glColor4fv(kRed.data());
    for (const auto& [x, y] : {std::pair(0, -1), {1, -1}, {1, 1}, {0, 1}}) glVertex2i(x, y);
    glEnd();
  });
  const GLuint both = Compile([&] {
    glCallList(blue);
    glCallList(red);
  });
  const auto halves = [&](int x, int) { return x < width / 2 ? kBlue : kRed; };
  glFinish();
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  std::promise<void> called, drawn;
  std::thread first([&] {
    EXPECT_TRUE(wglMakeCurrent(otherDc, other));
    ClearTo(kBlack);
    glCallList(both);
    // Answers once the call has run, and sends nothing.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    called.set_value();
    drawn.get_future().wait();
    EXPECT_TRUE(Shows(ReadPicture(width, height), halves)) << "the first caller";
    wglMakeCurrent(nullptr, nullptr);
  });
  called.get_future().wait();
  ClearTo(kBlack);
  glCallList(both);
  EXPECT_TRUE(Shows(ReadPicture(width, height), halves)) << "the second caller";
  drawn.set_value();
  first.join();
  EXPECT_TRUE(wglDeleteContext(other));
}

TEST_F(DisplayLists, EachContextOfTheShareGroupDrawsAListThatAnotherCalledFirst) {
  const HDC otherDc = GetDC(createWindow(200, 0, options.width, options.height));
  ExpectEachCallerDrawsAListThatAnotherCalledFirst(dc, context, otherDc, options.width, options.height);
}

/// A board on which a list's draw keeps its commands in video memory, and later calls only run them there.
class DisplayListsOnAWorkstationBoard : public ManualGlTest {
 protected:
  void SetUp() override {
    options.privateSettings = WorkstationBoardSettings();
    open();
  }
};

TEST_F(DisplayListsOnAWorkstationBoard, EachContextOfTheShareGroupDrawsAListThatAnotherCalledFirst) {
  const HDC otherDc = GetDC(createWindow(200, 0, options.width, options.height));
  ExpectEachCallerDrawsAListThatAnotherCalledFirst(dc, context, otherDc, options.width, options.height);
}

}  // namespace
}  // namespace vek::test
