/*
 * Checks that state saved by glPushAttrib and glPushClientAttrib comes back on the matching pop,
 * and that a pop leaves alone what its groups do not cover. The tests set a value, push, change
 * it, pop, and then query the state or draw with it, since a value can read back correctly and
 * still not reach the draw. Loops rely on the pops at the end of a round to hand the next one the
 * state it expects. The last test covers popping an empty stack and pushing onto a full one.
 */
#include "renderer_test.h"

namespace vek::test {
namespace {

using AttributeStack = GlTest;

// Reads a state as four floats, whatever its own type. States with fewer values, such as the two
// of GL_POLYGON_MODE, leave the rest at zero, so two results compare equal exactly when the state
// does. A state of more than four values would be written past the array.
std::array<GLfloat, 4> Floats(GLenum pname) {
  std::array<GLfloat, 4> values{};
  glGetFloatv(pname, values.data());
  return values;
}

TEST_F(AttributeStack, AGroupBringsBackItsOwnStateAndOthersLeaveItAlone) {
  // Each change must differ from the value the state has by default, or the check after the first
  // pop fails. The fog enable belongs to two groups and so names both: with only one, the inner
  // push would save it through the other, and the first pop would already undo the change.
  const std::tuple<GLbitfield, GLenum, void (*)()> cases[] = {
      {GL_CURRENT_BIT, GL_CURRENT_COLOR, [] { glColor3f(0.5f, 0, 0); }},
      {GL_CURRENT_BIT, GL_CURRENT_RASTER_POSITION, [] { glRasterPos2f(0.5f, 0); }},
      {GL_POINT_BIT, GL_POINT_SIZE, [] { glPointSize(3); }},
      {GL_LINE_BIT, GL_LINE_STIPPLE_PATTERN, [] { glLineStipple(1, 0x0F0F); }},
      {GL_POLYGON_BIT, GL_POLYGON_MODE, [] { glPolygonMode(GL_BACK, GL_LINE); }},
      {GL_PIXEL_MODE_BIT, GL_ZOOM_X, [] { glPixelZoom(2, 1); }},
      {GL_LIGHTING_BIT, GL_SHADE_MODEL, [] { glShadeModel(GL_FLAT); }},
      {GL_FOG_BIT, GL_FOG_END, [] { glFogf(GL_FOG_END, 9); }},
      {GL_DEPTH_BUFFER_BIT, GL_DEPTH_FUNC, [] { glDepthFunc(GL_GREATER); }},
      {GL_ACCUM_BUFFER_BIT, GL_ACCUM_CLEAR_VALUE, [] { glClearAccum(1, 0, 0, 0); }},
      {GL_STENCIL_BUFFER_BIT, GL_STENCIL_REF, [] { glStencilFunc(GL_LESS, 3, 7); }},
      {GL_VIEWPORT_BIT, GL_VIEWPORT, [] { glViewport(1, 2, 3, 4); }},
      {GL_TRANSFORM_BIT, GL_MATRIX_MODE, [] { glMatrixMode(GL_TEXTURE); }},
      {GL_ENABLE_BIT | GL_FOG_BIT, GL_FOG, [] { glEnable(GL_FOG); }},
      {GL_COLOR_BUFFER_BIT, GL_BLEND_DST, [] { glBlendFunc(GL_ONE, GL_ONE); }},
      {GL_HINT_BIT, GL_FOG_HINT, [] { glHint(GL_FOG_HINT, GL_NICEST); }},
      {GL_EVAL_BIT, GL_MAP1_GRID_SEGMENTS, [] { glMapGrid1f(5, 0, 1); }},
      {GL_LIST_BIT, GL_LIST_BASE, [] { glListBase(4); }},
      {GL_TEXTURE_BIT, GL_TEXTURE_BINDING_2D, [] { glBindTexture(GL_TEXTURE_2D, 7); }},
      {GL_SCISSOR_BIT, GL_SCISSOR_BOX, [] { glScissor(1, 2, 3, 4); }},
  };
  for (const auto& [groups, pname, change] : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << pname);
    const auto before = Floats(pname);
    glPushAttrib(groups);
    // The inner push saves every group but the ones under test. Its pop must therefore keep the
    // change, which shows that no other group holds this state, and the outer pop must then undo
    // it.
    glPushAttrib(GL_ALL_ATTRIB_BITS & ~groups);
    change();
    glPopAttrib();
    EXPECT_NE(Floats(pname), before);
    glPopAttrib();
    EXPECT_EQ(Floats(pname), before);
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
  }
}

TEST_F(AttributeStack, EveryHintReadsBackAndComesBackWithTheHintGroup) {
  constexpr GLenum kTargets[] = {GL_PERSPECTIVE_CORRECTION_HINT,
                                 GL_POINT_SMOOTH_HINT,
                                 GL_LINE_SMOOTH_HINT,
                                 GL_POLYGON_SMOOTH_HINT,
                                 GL_FOG_HINT,
                                 GL_GENERATE_MIPMAP_HINT,
                                 GL_TEXTURE_COMPRESSION_HINT,
                                 GL_FRAGMENT_SHADER_DERIVATIVE_HINT};
  const auto hint = [](GLenum target) {
    GLint mode = 0;
    glGetIntegerv(target, &mode);
    return static_cast<GLenum>(mode);
  };
  for (const GLenum target : kTargets) {
    SCOPED_TRACE(testing::Message() << std::hex << target);
    EXPECT_EQ(hint(target), GLenum{GL_DONT_CARE});
    for (const GLenum mode : {GL_FASTEST, GL_NICEST, GL_DONT_CARE}) {
      glHint(target, mode);
      EXPECT_EQ(hint(target), mode);
    }
    // GL_NICEST is neither the default nor the mode set after the push, so a pop that reset the
    // hint or did nothing would both show.
    glHint(target, GL_NICEST);
    glPushAttrib(GL_HINT_BIT);
    glHint(target, GL_FASTEST);
    // GL_LINE is no hint mode: the call must raise an error and leave GL_FASTEST in place.
    glHint(target, GL_LINE);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(hint(target), GLenum{GL_FASTEST});
    glPopAttrib();
    EXPECT_EQ(hint(target), GLenum{GL_NICEST});
  }
  // The value after the last target names a state that is no hint, so it must be refused as a
  // target.
  glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT + 1, GL_NICEST);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
}

TEST_F(AttributeStack, ALightComesBackInEyeSpaceWhateverTheMatrixIsNow) {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_LIGHT0);
  glColorMask(1, 0, 0, 1);
  // Draws with the light off and only red and alpha written, so the pop has to undo state that a
  // draw has already used.
  glRectf(-1, -1, 1, 1);
  // The pop happens under a rotated matrix. Were the saved position transformed again, the default
  // direction (0, 0, 1) would turn to (1, 0, 0), at right angles to the normal, and the diffuse
  // light would be gone.
  glRotatef(90, 0, 1, 0);
  glPopAttrib();
  // Attribute groups save the matrix mode but not the matrices, so the rotation outlives the pop
  // and is undone here.
  glLoadIdentity();
  glRectf(-1, -1, 1, 1);
  // Default material and light give 0.2 * 0.2 of ambient plus 0.8 * 1 of diffuse, 0.84. Equal
  // channels also show that the colour mask came back.
  EXPECT_TRUE(IsFilled(readBuffer(), {0.84f, 0.84f, 0.84f, 1}));
}

TEST_F(AttributeStack, ArraysComeBackWithTheirBuffer) {
  const GLfloat triangle[] = {-1, -1, 3, -1, -1, 3};
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  // The vertex array keeps the buffer that was bound when glVertexPointer was called. Unbinding it
  // here makes the array's buffer and the current binding differ, and the pop must bring back
  // both.
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);

  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
  // Twelve zeros are enough for three colours of four shorts; as positions they make a triangle
  // without area, so this draw leaves no pixels.
  const GLshort nothing[12] = {};
  glVertexPointer(3, GL_SHORT, 0, nothing);
  glColorPointer(4, GL_SHORT, 0, nothing);
  glEnableClientState(GL_COLOR_ARRAY);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glPopClientAttrib();

  ASSERT_EQ(Floats(GL_PACK_SKIP_ROWS)[0], 0);
  EXPECT_EQ(Floats(GL_ARRAY_BUFFER_BINDING)[0], 0);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_TRUE(IsFilled(readBuffer(), kWhite));
}

// The pixel buffer bindings belong to the pixel store group: a program that reads to client memory between a push and
// a pop draws and reads through its buffers again afterwards, rather than through offsets taken as client addresses.
TEST_F(AttributeStack, PixelBuffersComeBackWithThePixelStore) {
  GLuint buffers[2];
  GL_PROC(GenBuffers)(2, buffers);
  const GLubyte green[4] = {0, 255, 0, 255};
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, buffers[0]);
  GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, sizeof green, green, GL_STATIC_DRAW);
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, buffers[1]);
  GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, sizeof green, nullptr, GL_STREAM_READ);

  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  // A buffer other than zero is bound before the inner push, so a vertex array group that wrongly
  // restored this binding would not read back as 0.
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
  glPopClientAttrib();
  EXPECT_EQ(Floats(GL_PIXEL_UNPACK_BUFFER_BINDING)[0], 0) << "not the vertex array group's";
  glPopClientAttrib();
  EXPECT_EQ(Floats(GL_PIXEL_UNPACK_BUFFER_BINDING)[0], buffers[0]);
  EXPECT_EQ(Floats(GL_PIXEL_PACK_BUFFER_BINDING)[0], buffers[1]);

  // The raster position lands on the centre of the window, the pixel read below. With both buffers
  // bound again, the null pointers mean offset 0 in them.
  glRasterPos2f(0, 0);
  glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLubyte read[4] = {};
  GL_PROC(GetBufferSubData)(GL_PIXEL_PACK_BUFFER, 0, sizeof read, read);
  EXPECT_EQ(std::vector<GLubyte>(read, read + 4), std::vector<GLubyte>(green, green + 4));
  GL_PROC(DeleteBuffers)(2, buffers);
}

TEST_F(AttributeStack, AGenericArrayComesBackWithItsBuffer) {
  const auto read = [](GLenum pname) {
    // Starts at -1, which none of the checks expect, so a query that writes nothing fails them.
    GLint value = -1;
    GL_PROC(GetVertexAttribiv)(3, pname, &value);
    return value;
  };
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 5);
  GL_PROC(VertexAttribPointer)(3, 2, GL_SHORT, GL_TRUE, 8, nullptr);
  GL_PROC(EnableVertexAttribArray)(3);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 6);
  GL_PROC(VertexAttribPointer)(3, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  GL_PROC(DisableVertexAttribArray)(3);
  glPopClientAttrib();
  EXPECT_EQ(read(GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), 5);
  EXPECT_EQ(read(GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_SHORT);
  EXPECT_EQ(read(GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), 1);
  EXPECT_EQ(read(GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1);
}

// The sRGB write enable belongs to the colour buffer and enable groups: a pass that turns it on inside a push leaves
// the draws after the pop storing their colours as they are.
TEST_F(AttributeStack, SrgbWritesComeBackWithTheColorBufferAndEnableGroups) {
  for (const GLbitfield groups : {GLbitfield{GL_COLOR_BUFFER_BIT}, GLbitfield{GL_ENABLE_BIT}}) {
    SCOPED_TRACE(testing::Message() << std::hex << groups);
    glPushAttrib(groups);
    glEnable(GL_FRAMEBUFFER_SRGB_EXT);
    glPopAttrib();
    EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT));
    glColor3f(0.5f, 0.5f, 0.5f);
    glRectf(-1, -1, 1, 1);
    // Still encoding to sRGB would store 0.5 as about 0.735, far outside the tolerance of one step
    // in 255.
    EXPECT_TRUE(IsFilled(readBuffer(), {0.5f, 0.5f, 0.5f, 1}, 1 / 255.0f));

    // The other direction: an enable that was on at the push comes back on. It is turned off at
    // the end so that the next group starts from off.
    glEnable(GL_FRAMEBUFFER_SRGB_EXT);
    glPushAttrib(groups);
    glDisable(GL_FRAMEBUFFER_SRGB_EXT);
    glPopAttrib();
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT));
    glDisable(GL_FRAMEBUFFER_SRGB_EXT);
  }
}

// The enables of the extensions' program stages are enables like the others: one turned on after the push is off
// again after the pop, and the draws that follow are the fixed function's.
TEST_F(AttributeStack, TheExtensionProgramEnablesComeBackWithTheEnableGroup) {
  BindFlatFragmentShaderVek(kBlue);
  glColor3f(1, 0, 0);
  for (const GLenum capability : {GL_FRAGMENT_SHADER_VEK, GL_VERTEX_SHADER_EXT}) {
    SCOPED_TRACE(testing::Message() << std::hex << capability);
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(capability);
    glPopAttrib();
    EXPECT_FALSE(glIsEnabled(capability));
  }
  // Red is the current colour through the fixed function; a fragment stage left on would draw the
  // blue of its shader.
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kRed));

  glEnable(GL_FRAGMENT_SHADER_VEK);
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_FRAGMENT_SHADER_VEK);
  glPopAttrib();
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(IsFilled(readBuffer(), kBlue));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(AttributeStack, BothEndsAreErrors) {
  glPopAttrib();
  EXPECT_EQ(glGetError(), GL_STACK_UNDERFLOW);
  // The failed pop must not have moved the stack: the full depth still fits without an error, and
  // just the push after it overflows.
  for (int i = 0; i < Floats(GL_MAX_ATTRIB_STACK_DEPTH)[0]; ++i) glPushAttrib(GL_ALL_ATTRIB_BITS);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  glPushAttrib(GL_FOG_BIT);
  EXPECT_EQ(glGetError(), GL_STACK_OVERFLOW);
}

}  // namespace
}  // namespace vek::test
