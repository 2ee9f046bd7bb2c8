// The vertices that feedback reports, against the values that the rules of the vertex stage give: arrays of many
// formats, lighting, texture coordinate generation, near-plane clipping and vertex programs of both languages. On the
// roads where the processor transforms vertices these are the values that its generated code computes.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/renderer_test.h"

namespace vek::test {
namespace {

using Floats = std::vector<GLfloat>;

// Runs `draw` in feedback mode and returns the values that GL wrote. In the default type each
// vertex takes twelve floats (x, y, z, w, four of colour, four of texture set 0), so a point with
// its token makes 13. Triangles and lines add their own tokens.
template <class Draw>
Floats FeedBack(Draw draw, GLenum type = GL_4D_COLOR_TEXTURE) {
  Floats buffer(4096, -7);
  // The buffer has to be named before feedback mode is entered; GL raises an error otherwise.
  glFeedbackBuffer(GLsizei(buffer.size()), type, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint count = glRenderMode(GL_RENDER);
  // Leaving feedback mode gives the number of values written, or a negative number when they
  // overflowed the buffer. The single -1 then fails the size check in `ExpectNear`, since every
  // expected list is longer.
  return count < 0 ? Floats{-1} : Floats(buffer.begin(), buffer.begin() + count);
}

std::string Print(const Floats& f) {
  std::string s;
  char b[32];
  for (float v : f) {
    std::snprintf(b, sizeof b, "%g ", v);
    s += b;
  }
  return s;
}

void ExpectNear(const Floats& got, const Floats& want, float tol = 1e-3f) {
  // The size is asserted first because the loop indexes both lists by the length of `got`. The
  // assertion leaves only this function, so the calling test goes on after a mismatch.
  ASSERT_EQ(got.size(), want.size()) << "got " << Print(got) << "\nwant " << Print(want);
  for (size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], tol) << "at " << k << "\ngot " << Print(got) << "\nwant " << Print(want);
}

using TransformedVertices = GlTest;

/// Window coordinates of a point under identity matrices, on the fixture's 64 x 64 window.
float W(float c) { return (c + 1) * 32; }
// Window depth under the default depth range: -1 gives 0, 0 gives 0.5 and 1 gives 1.
float Z(float z) { return (z + 1) * 0.5f; }

TEST_F(TransformedVertices, ArraysOfManyFormats) {
  glMatrixMode(GL_MODELVIEW);
  // The scale brings the whole numbers of the short positions inside the clip volume: -3 becomes
  // -0.75, which is 8 in the window. No triangle is clipped, so each reports exactly three
  // vertices.
  glScalef(0.25f, 0.25f, 0.25f);
  struct Vertex {
    GLshort p[3];
    GLubyte c[4];
    GLdouble t[2];
  };
  // Packed with an odd stride from an odd address, so that no attribute is aligned.
  const Vertex vs[4] = {{{0, 0, 1}, {255, 0, 51, 255}, {0.5, 2}},
                        {{2, 0, -1}, {0, 255, 102, 128}, {1, 3}},
                        {{0, 2, 0}, {10, 20, 30, 40}, {-1, 4}},
                        {{-3, -1, 2}, {255, 255, 255, 0}, {7, 8}}};
  // 6 bytes of position, 4 of colour, 16 of texture coordinates and 1 spare make 27. The
  // attributes are copied one by one below, since `Vertex` itself may hold padding between them.
  constexpr int kStride = 3 * 2 + 4 + 2 * 8 + 1;
  std::vector<unsigned char> bytes(1 + 4 * kStride + 16);
  for (int k = 0; k < 4; ++k) {
    unsigned char* at = bytes.data() + 1 + k * kStride;
    std::memcpy(at, vs[k].p, 6);
    std::memcpy(at + 6, vs[k].c, 4);
    std::memcpy(at + 10, vs[k].t, 16);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // The three pointers start at 1, 7 and 11: the odd first byte plus the offsets 0, 6 and 10 at
  // which the loop above stored the attributes. The two must change together.
  glVertexPointer(3, GL_SHORT, kStride, bytes.data() + 1);
  glColorPointer(4, GL_UNSIGNED_BYTE, kStride, bytes.data() + 7);
  glTexCoordPointer(2, GL_DOUBLE, kStride, bytes.data() + 11);
  const GLushort indices[] = {3, 1, 2, 0, 3, 2};
  const Floats got = FeedBack([&] { GL_PROC(DrawRangeElements)(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_SHORT, indices); });
  Floats want;
  // Rebuilds the feedback from the source vertices in index order. Unsigned byte colours are
  // normalised, so 51 becomes 0.2, and the two texture coordinates that the array lacks take their
  // defaults, 0 and 1.
  for (int tri = 0; tri < 2; ++tri) {
    want.push_back(GL_POLYGON_TOKEN);
    want.push_back(3);
    for (int j = 0; j < 3; ++j) {
      const Vertex& v = vs[indices[tri * 3 + j]];
      for (float x : {W(v.p[0] * 0.25f), W(v.p[1] * 0.25f), Z(v.p[2] * 0.25f), 1.0f}) want.push_back(x);
      for (int c = 0; c < 4; ++c) want.push_back(v.c[c] / 255.0f);
      for (float x : {float(v.t[0]), float(v.t[1]), 0.0f, 1.0f}) want.push_back(x);
    }
  }
  ExpectNear(got, want, 2e-3f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TransformedVertices, LightingNormalizeRescaleTwoSided) {
  glEnable(GL_LIGHTING);
  const float dir[] = {0, 0, 1, 0};
  // A light's position goes through the modelview matrix in force at this call. That is the
  // identity here, so the scale set later in the test does not turn or stretch the lights.
  glLightfv(GL_LIGHT0, GL_POSITION, dir);
  glEnable(GL_LIGHT0);
  const float pos1[] = {0, 1, 0, 0};
  const float diffuse1[] = {0, 0.5f, 0, 1};
  glLightfv(GL_LIGHT1, GL_POSITION, pos1);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
  glEnable(GL_LIGHT1);
  const float md[] = {0.5f, 0.25f, 1, 0.75f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
  glEnable(GL_NORMALIZE);
  auto draw = [] {
    glBegin(GL_POINTS);
    // Normalised, this one faces the first light and is at right angles to the second: red 0.04 +
    // 0.5 = 0.54, green 0.04 + 0.25 = 0.29, and blue 0.04 + 1 clamps to 1. The last normal faces
    // away from the first light and keeps the ambient alone.
    glNormal3f(0, 0, 3);
    glVertex2f(0, 0);
    glNormal3f(0, 0.6f, 0.8f);
    glVertex2f(0.5f, 0);
    glNormal3f(0, 0, -2);
    glVertex2f(0, 0.5f);
    glEnd();
  };
  auto point = [](float x, float y, float r, float g, float b, float a) {
    return Floats{GL_POINT_TOKEN, W(x), W(y), 0.5f, 1, r, g, b, a, 0, 0, 0, 1};
  };
  auto joined = [](std::initializer_list<Floats> l) {
    Floats o;
    for (auto& f : l) o.insert(o.end(), f.begin(), f.end());
    return o;
  };
  // The scene's ambient, 0.2 x 0.2, lights every vertex; the second light adds green from above.
  ExpectNear(FeedBack(draw), joined({point(0, 0, 0.54f, 0.29f, 1, 0.75f),
                                     point(0.5f, 0, 0.04f + 0.4f, 0.04f + 0.2f + 0.6f * 0.5f * 0.25f, 0.84f, 0.75f),
                                     point(0, 0.5f, 0.04f, 0.04f, 0.04f, 0.75f)}));
  glDisable(GL_NORMALIZE);
  glEnable(GL_RESCALE_NORMAL);
  glMatrixMode(GL_MODELVIEW);
  // Normals go through the inverse of the matrix, so a scale of 2 halves them. Rescaling must
  // bring the length back to 1; at half length red would be 0.04 + 0.25 = 0.29 instead of 0.54.
  glScalef(2, 2, 2);
  auto scaled = [] {
    glBegin(GL_POINTS);
    glNormal3f(0, 0, 1);
    glVertex2f(0, 0);
    glEnd();
  };
  ExpectNear(FeedBack(scaled), point(0, 0, 0.54f, 0.29f, 1, 0.75f));
  glLoadIdentity();
  glDisable(GL_RESCALE_NORMAL);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  // A back face: clockwise triangle with normal facing away gets the back colour, lit with the flipped normal.
  auto tri = [] {
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, -1);
    glVertex2f(0, 0);
    glVertex2f(0, 0.5f);
    glVertex2f(0.5f, 0);
    glEnd();
  };
  Floats want = {GL_POLYGON_TOKEN, 3};
  for (auto [x, y] : {std::pair{0.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.0f}})
    for (float v : {W(x), W(y), 0.5f, 1.0f, 0.54f, 0.29f, 1.0f, 0.75f, 0.0f, 0.0f, 0.0f, 1.0f}) want.push_back(v);
  ExpectNear(FeedBack(tri), want);
  // Colour material tracks the current colour into the diffuse.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  // The tracked property is chosen before tracking is enabled. Enabling copies the current colour
  // at once, and the default choice includes the ambient, which would replace the material's 0.2
  // and change each expected sum.
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  auto cm = [] {
    glColor4f(0.25f, 0.5f, 0.125f, 0.5f);
    glBegin(GL_POINTS);
    glNormal3f(0, 0, 1);
    glVertex2f(0, 0);
    glEnd();
  };
  // The diffuse is now the current colour: 0.04 + 0.25, 0.04 + 0.5 and 0.04 + 0.125, with alpha
  // 0.5 taken from it as well.
  ExpectNear(FeedBack(cm), point(0, 0, 0.29f, 0.54f, 0.165f, 0.5f));
}

// The lights stand on the z axis at distances 1 to 8, straight along the vertex's normal, so the
// diffuse factor is 1 and only attenuation varies: light 0 adds 0.05 / 1.5 to red, light 7 adds
// 0.05 / 5. Green also grows with the light's number, so values mixed up between lights show there
// even where red stays the same.
TEST_F(TransformedVertices, EightLightsAddTheirAttenuatedDiffuse) {
  glEnable(GL_LIGHTING);
  const float zero[] = {0, 0, 0, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  const float md[] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, md);
  float wantR = 0;
  for (int k = 0; k < 8; ++k) {
    const float pos[] = {0, 0, float(k + 1), 1};
    const float diffuse[] = {0.05f, 0.01f * k, 0, 1};
    glLightfv(GL_LIGHT0 + k, GL_POSITION, pos);
    glLightfv(GL_LIGHT0 + k, GL_DIFFUSE, diffuse);
    glLightf(GL_LIGHT0 + k, GL_LINEAR_ATTENUATION, 0.5f);
    glEnable(GL_LIGHT0 + k);
    wantR += 0.05f / (1 + 0.5f * (k + 1));
  }
  float wantG = 0;
  for (int k = 0; k < 8; ++k) wantG += 0.01f * k / (1 + 0.5f * (k + 1));
  auto draw = [] {
    glBegin(GL_POINTS);
    glNormal3f(0, 0, 1);
    glVertex3f(0, 0, 0);
    glEnd();
  };
  ExpectNear(FeedBack(draw), Floats{GL_POINT_TOKEN, 32, 32, 0.5f, 1, wantR, wantG, 0, 1, 0, 0, 0, 1});
}

TEST_F(TransformedVertices, TexgenModes) {
  const float plane[] = {1, 2, 0, 0.5f};
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
  glEnable(GL_TEXTURE_GEN_S);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  // An eye plane is multiplied by the inverse of the modelview matrix in force at this call, so it
  // is set before the translation below. Set afterwards, it would give t = 1, the same as the
  // object plane.
  glTexGenfv(GL_T, GL_EYE_PLANE, plane);
  glEnable(GL_TEXTURE_GEN_T);
  glMatrixMode(GL_TEXTURE);
  glTranslatef(0, 0, 3);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0.25f, 0, 0);
  auto draw = [] {
    glBegin(GL_POINTS);
    glVertex3f(0.25f, 0.125f, 0);
    glEnd();
  };
  // object (0.25,0.125,0): s = 0.25+0.25+0.5 = 1; eye (0.5,0.125,0): t = 0.5+0.25+0.5 = 1.25; r = 0 + 3.
  ExpectNear(FeedBack(draw), Floats{GL_POINT_TOKEN, W(0.5f), W(0.125f), 0.5f, 1, 1, 1, 1, 1, 1, 1.25f, 3, 1});
}

// The first end lies outside the near plane, so feedback must report the point of intersection
// with its interpolated colour. `GL_3D_COLOR` leaves out w and the texture coordinates: seven
// values a vertex, 15 with the token.
TEST_F(TransformedVertices, NearPlaneCutsALine) {
  auto draw = [] {
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex3f(0, 0, -3);
    glColor3f(0, 0, 1);
    glVertex3f(0.5f, 0, 1);
    glEnd();
  };
  // Clip at z = -1 (t = 0.5): x = 0.25, colour (0.5,0,0.5).
  ExpectNear(FeedBack(draw, GL_3D_COLOR),
             Floats{GL_LINE_RESET_TOKEN, W(0.25f), 32, 0, 0.5f, 0, 0.5f, 1, W(0.5f), 32, 1, 0, 0, 1, 1});
}

// Each result that feedback can show is worked out from the constants: DP3 is 0.5 + 0.5 + 6 = 7,
// DPH adds the 8 in `c[1].w`, and MAD is 1 x 0.25 + 2. Feedback carries only the primary colour
// and texture set 0, so LIT and EXP run without entering the expected values.
TEST_F(TransformedVertices, ArbVertexProgramInstructions) {
  const char* text =
      "!!ARBvp1.0\n"
      "PARAM c[4] = { {1, 2, 3, 4}, {0.5, 0.25, 2, 8}, {-1, 0, 1, 2}, {3, 3, 3, 3} };\n"
      "ADDRESS a;\n"
      "TEMP t, u, v;\n"
      "MOV result.position, vertex.position;\n"
      "ARL a.x, vertex.position.z;\n"
      "MOV t, c[a.x + 1];\n"
      "LIT u, c[1].xyzw;\n"
      "EXP v, c[2].w;\n"
      "MOV result.color, t;\n"
      "MOV result.color.secondary, u;\n"
      "DP3 result.texcoord[0].x, c[0], c[1];\n"
      "DPH result.texcoord[0].y, c[0], c[1];\n"
      "MAD result.texcoord[0].z, c[0].x, c[1].y, c[2].w;\n"
      "SWZ result.texcoord[0].w, c[0], -x, 0, 1, y;\n"
      "MOV result.texcoord[1], v;\n"
      "END\n";
  GLuint p;
  GL_PROC(GenProgramsARB)(1, &p);
  GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, p);
  GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(strlen(text)), text);
  // A program that does not parse raises an error here, and the test stops with the parser's
  // message before drawing with it.
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  auto draw = [](float z) {
    // The inner lambda copies `z`, because the parameter of the outer one is gone by the time
    // `FeedBack` calls it.
    return [z] {
      glBegin(GL_POINTS);
      glVertex3f(0, 0, z);
      glEnd();
    };
  };
  // The address is the floor of z: 0 reads c[1] and -1 reads c[0], clamped as colours. The texture set is
  // DP3 (7), DPH (15), MAD (2.25) and the fourth selector of SWZ, y (2).
  ExpectNear(FeedBack(draw(0)), Floats{GL_POINT_TOKEN, 32, 32, 0.5f, 1, 0.5f, 0.25f, 1, 1, 7, 15, 2.25f, 2});
  ExpectNear(FeedBack(draw(0.5f)), Floats{GL_POINT_TOKEN, 32, 32, 0.75f, 1, 0.5f, 0.25f, 1, 1, 7, 15, 2.25f, 2});
  ExpectNear(FeedBack(draw(-0.5f)), Floats{GL_POINT_TOKEN, 32, 32, 0.25f, 1, 1, 1, 1, 1, 7, 15, 2.25f, 2});
  glDisable(GL_VERTEX_PROGRAM_ARB);
}

TEST_F(TransformedVertices, GlslLoopsAndOutputs) {
  const std::string vs =
      "uniform int n; uniform vec4 k[8];\n"
      "void main() {\n"
      "  vec4 s = vec4(0.0);\n"
      "  for (int i = 0; i < n; ++i) s += k[i];\n"
      "  if (n > 3) s.w = 0.5; else s.w = 0.25;\n"
      "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
      "  gl_FrontColor = s;\n"
      "  gl_TexCoord[0] = vec4(float(n), s.x * 2.0, fract(1.75), floor(-1.5));\n"
      "  gl_PointSize = 4.0;\n"
      "  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;\n"
      "}\n";
  const std::string fs = "void main() { gl_FragColor = gl_Color; }\n";
  GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, vs, fs));
  GL_PROC(UseProgram)(program);
  float k[32];
  // Each of the eight vectors is (0.03125, 0.0625, 0.09375, 0.125), so the sum is `n` times that.
  // Even at 8 the largest reported component is 0.75, and no colour clamps.
  for (int i = 0; i < 32; ++i) k[i] = 0.03125f * (i % 4 + 1);
  GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "k"), 8, k);
  // 0 skips the loop and leaves the colour black, 3 and 8 fall on either side of the shader's `n >
  // 3`, and 8 reads the whole array.
  for (int n : {0, 1, 3, 8}) {
    GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "n"), n);
    auto draw = [] {
      glBegin(GL_POINTS);
      glVertex2f(0.5f, 0.5f);
      glEnd();
    };
    const float x = 0.03125f * n, y = 0.0625f * n, z = 0.09375f * n;
    ExpectNear(FeedBack(draw), Floats{GL_POINT_TOKEN, W(0.5f), W(0.5f), 0.5f, 1, x, y, z, n > 3 ? 0.5f : 0.25f,
                                      float(n), 2 * x, 0.75f, -2});
  }
  // A clip plane on the clip vertex.
  const double plane[] = {-1, 0, 0, 0.25};
  // Keeps x up to 0.25: the point at 0.5 gives -0.25 and is cut, the one at 0 gives 0.25 and
  // stays. The plane is taken to eye space by the modelview matrix, the identity here, to match
  // the shader's clip vertex.
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  auto draw = [] {
    glBegin(GL_POINTS);
    glVertex2f(0.5f, 0.5f);
    glVertex2f(0.0f, 0.5f);
    glEnd();
  };
  const Floats got = FeedBack(draw);
  // One surviving point is 13 values. Asserting that also makes the read of `got[1]`, its window
  // x, valid.
  ASSERT_EQ(got.size(), 13u) << Print(got);
  EXPECT_EQ(got[1], W(0));
  GL_PROC(UseProgram)(0);
}

}  // namespace
}  // namespace vek::test
