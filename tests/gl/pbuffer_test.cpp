#include "support/gl_fixture.h"

namespace vek::test {
namespace {

class Pbuffers : public GlTest {
 protected:
  HPBUFFERARB create(int width, int height, std::vector<int> attributes = {}, int format = 0) {
    attributes.push_back(0);
    return Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(dc, format ? format : pixelFormat, width, height,
                                                                   attributes.data());
  }
  static HDC DcOf(HPBUFFERARB pbuffer) { return Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer); }
  static BOOL Destroy(HPBUFFERARB pbuffer) {
    return Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer);
  }
  static int Query(HPBUFFERARB pbuffer, int attribute) {
    int value = -1;
    Proc<PFNWGLQUERYPBUFFERARBPROC>("wglQueryPbufferARB")(pbuffer, attribute, &value);
    return value;
  }
  static BOOL Bind(HPBUFFERARB pbuffer) {
    return Proc<PFNWGLBINDTEXIMAGEARBPROC>("wglBindTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB);
  }
  static BOOL Set(HPBUFFERARB pbuffer, int attribute, int value) {
    const int attributes[] = {attribute, value, 0};
    return Proc<PFNWGLSETPBUFFERATTRIBARBPROC>("wglSetPbufferAttribARB")(pbuffer, attributes);
  }
  static std::vector<int> Texture(int target, bool mipmapped = false) {
    return {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB,
            WGL_TEXTURE_TARGET_ARB, target,
            WGL_MIPMAP_TEXTURE_ARB, mipmapped};
  }
  static Colour Sample(GLenum target, GLenum filter, float s, float t, float r) {
    glEnable(target);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexCoord3f(s, t, r);
    glRectf(-1, -1, 1, 1);
    return ReadPixel(1, 1);
  }
};

TEST_F(Pbuffers, BadRequestsSetTheirErrors) {
  const auto errorOf = [](bool succeeded) { return succeeded ? 0 : GetLastError(); };
  EXPECT_EQ(errorOf(create(0, 8)), 13u);
  EXPECT_EQ(errorOf(create(64, 32, Texture(WGL_TEXTURE_CUBE_MAP_ARB))), 13u);
  EXPECT_EQ(errorOf(create(8, 8, {}, 9999)), 2000u);
  EXPECT_FALSE(create(100, 100, Texture(WGL_TEXTURE_2D_ARB, true)) || create(1 << 20, 8) ||
               create(8, 8, {WGL_MIPMAP_TEXTURE_ARB, 1}));

  const HPBUFFERARB pbuffer = create(1 << 20, 8, {WGL_PBUFFER_LARGEST_ARB, TRUE});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pbuffer), 2u);
  GLint largest[2];
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
  EXPECT_EQ(Query(pbuffer, WGL_PBUFFER_WIDTH_ARB), largest[0]);
  EXPECT_EQ(errorOf(Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, dc)), 1425u);
  EXPECT_FALSE(Bind(pbuffer));
  EXPECT_TRUE(Destroy(pbuffer));
  EXPECT_EQ(errorOf(Destroy(pbuffer)), 6u);
}

TEST_F(Pbuffers, ReadAndDrawDrawablesCanDiffer) {
  const auto makeCurrent = Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB");
  const HPBUFFERARB pbuffer = create(16, 16);
  ASSERT_TRUE(makeCurrent(DcOf(pbuffer), DcOf(pbuffer), context));
  ClearTo(kGreen);
  ASSERT_TRUE(makeCurrent(dc, DcOf(pbuffer), context));
  EXPECT_EQ(Proc<PFNWGLGETCURRENTREADDCARBPROC>("wglGetCurrentReadDCARB")(), DcOf(pbuffer));
  ClearTo(kRed);
  EXPECT_PIXEL(15, 15, kGreen);
  EXPECT_TRUE(Destroy(pbuffer));
  EXPECT_PIXEL(15, 15, kGreen) << "it lives on while it is current";
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  EXPECT_PIXEL(15, 15, kRed);
}

TEST_F(Pbuffers, AnOffScreenFormatKeepsValuesBeyondOne) {
  const HPBUFFERARB pbuffer = create(4, 4, {}, chooseFormat({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB}));
  const HGLRC floating = wglCreateContext(DcOf(pbuffer));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), floating));
  ClearTo({2.5f, -1, 0, 1});
  EXPECT_PIXEL(3, 3, {2.5f, -1, 0, 1});
}

TEST_F(Pbuffers, ServesAsATextureTheRightWayUp) {
  const HPBUFFERARB pbuffer = create(16, 16, Texture(WGL_TEXTURE_2D_ARB));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), context));
  glViewport(0, 0, 16, 16);
  ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glRectf(-1, -1, 1, 0);
  glDisable(GL_DEPTH_TEST);
  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  EXPECT_TRUE(IsColour(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.25f, 0), kWhite));
  EXPECT_TRUE(IsColour(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.75f, 0), kBlue));
  EXPECT_TRUE(Proc<PFNWGLRELEASETEXIMAGEARBPROC>("wglReleaseTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
  EXPECT_TRUE(IsColour(Sample(GL_TEXTURE_2D, GL_NEAREST, 0.5f, 0.75f, 0), kWhite));
}

TEST_F(Pbuffers, EachFaceAndLevelOfACubeIsDrawnByItself) {
  const HPBUFFERARB pbuffer = create(16, 16, Texture(WGL_TEXTURE_CUBE_MAP_ARB, true));
  ASSERT_TRUE(wglMakeCurrent(DcOf(pbuffer), context));
  ClearTo(kRed);
  ASSERT_TRUE(Set(pbuffer, WGL_CUBE_MAP_FACE_ARB, WGL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB));
  ClearTo(kGreen);
  ASSERT_TRUE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, 1));
  ClearTo(kBlue);
  EXPECT_FALSE(Set(pbuffer, WGL_MIPMAP_LEVEL_ARB, 5));
  EXPECT_EQ(Query(pbuffer, WGL_CUBE_MAP_FACE_ARB), WGL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB);

  ASSERT_TRUE(wglMakeCurrent(dc, context) && Bind(pbuffer));
  EXPECT_TRUE(IsColour(Sample(GL_TEXTURE_CUBE_MAP, GL_NEAREST, 1, 0, 0), kRed));
  EXPECT_TRUE(IsColour(Sample(GL_TEXTURE_CUBE_MAP, GL_NEAREST, 0, -1, 0), kGreen));
  glTexParameterf(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_LOD, 1);
  EXPECT_TRUE(IsColour(Sample(GL_TEXTURE_CUBE_MAP, GL_NEAREST_MIPMAP_NEAREST, 0, -1, 0), kBlue));
}

using BufferRegions = GlTest;

TEST_F(BufferRegions, BringBackColourAndDepth) {
  const auto create = Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB");
  const auto restore = Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB");
  EXPECT_FALSE(create(dc, 0, 0) || create(dc, 1, WGL_DEPTH_BUFFER_BIT_ARB));
  const HANDLE region = create(dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB | WGL_DEPTH_BUFFER_BIT_ARB);
  glClearDepth(0.25);
  ClearTo(kRed, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB")(region, -5, 0, 20, 10));
  glClearDepth(1);
  ClearTo(kBlue, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(restore(region, 30, 20, 64, 64, 0, 0));
  const auto inside = [](int x, int y) { return x >= 30 && x < 45 && y >= 20 && y < 30; };
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return inside(x, y) ? kRed : kBlue; }));
  glEnable(GL_DEPTH_TEST);
  glRectf(-1, -1, 1, 1);
  EXPECT_TRUE(Shows(readBuffer(), [&](int x, int y) { return inside(x, y) ? kRed : kWhite; }));

  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
  EXPECT_FALSE(restore(region, 0, 0, 1, 1, 0, 0));
}

TEST_F(BufferRegions, HaveGlCommandsToo) {
  EXPECT_EQ(GL_PROC(NewBufferRegion)(4), 0u);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
  const GLuint region = GL_PROC(NewBufferRegion)(1);
  ClearTo(kGreen);
  GL_PROC(ReadBufferRegion)(region, 0, 0, 64, 64);
  ClearTo(kRed);
  GL_PROC(DrawBufferRegion)(region, 0, 0, 64, 64, 0, 0);
  EXPECT_TRUE(IsFilled(readBuffer(), kGreen));
  GL_PROC(DeleteBufferRegion)(0);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
}

}  // namespace
}  // namespace vek::test
