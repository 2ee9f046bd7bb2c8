#include <cmath>
#include <string_view>

#include "gl/renderer_test.h"

namespace vek::test {
namespace {

using Vec = std::array<float, 4>;

// Both programs place the vertex by the matrices, then move it by an offset that the application gives and by a
// generic attribute; they scale both colours and make texture coordinates of unit 1 from the normal.
constexpr GLuint kShift = 6;
constexpr Vec kColorScale = {0.5f, 1, 0.25f, 1};

constexpr char kArbProgram[] =
    "!!ARBvp1.0\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM offset = program.local[0];\n"
    "TEMP p;\n"
    "DP4 p.x, mvp[0], vertex.position;\n"
    "DP4 p.y, mvp[1], vertex.position;\n"
    "DP4 p.z, mvp[2], vertex.position;\n"
    "DP4 p.w, mvp[3], vertex.position;\n"
    "ADD p, p, offset;\n"
    "ADD result.position, p, vertex.attrib[6];\n"
    "MUL result.color, vertex.color, {0.5, 1, 0.25, 1};\n"
    "MUL result.color.secondary.xyz, vertex.color.secondary, {1, 0.5, 0.5, 1};\n"
    "MOV result.color.secondary.w, 1;\n"
    "MAD result.texcoord[1].xyz, vertex.normal, 0.5, 0.5;\n"
    "MOV result.texcoord[1].w, 1;\n"
    "END\n";

constexpr char kGlslVertex[] =
    "uniform vec4 offset;\n"
    "attribute vec4 shift;\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex + offset + shift;\n"
    "  gl_FrontColor = gl_Color * vec4(0.5, 1.0, 0.25, 1.0);\n"
    "  gl_FrontSecondaryColor = vec4(gl_SecondaryColor.xyz * vec3(1.0, 0.5, 0.5), 1.0);\n"
    "  gl_TexCoord[1] = vec4(gl_Normal * 0.5 + 0.5, 1.0);\n"
    "}\n";
constexpr char kGlslFragment[] = "void main() { gl_FragColor = gl_Color; }\n";

constexpr Vec kCurrentColor = {0.8f, 0.4f, 0.6f, 1}, kCurrentTexCoord1 = {0.125f, 0.25f, 0, 1};
constexpr Vec kCurrentSecondaryColor = {0.25f, 0.5f, 0.75f, 1};
constexpr float kNormal[] = {0.6f, 0, 0.8f};

Vec Query(GLenum name) {
  Vec value{};
  glGetFloatv(name, value.data());
  return value;
}

/// The window position of a clip position, in the 64 x 64 window under the default viewport and depth range.
Vec WindowOf(const Vec& clip) {
  const auto map = [&](int axis, float size) { return (clip[axis] / clip[3] + 1) * size / 2; };
  return {map(0, 64), map(1, 64), map(2, 1), clip[3]};
}

void LoadVertexProgram(std::string_view text) {
  const auto programString = GL_PROC(ProgramStringARB);
  programString(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
}

/// A vertex program of either kind, bound and in use.
class RasterPrograms : public GlTest, public testing::WithParamInterface<bool> {
 protected:
  bool isGlsl() const { return GetParam(); }

  void SetUp() override {
    open();
    if (isGlsl()) {
      glsl_ = GL_PROC(CreateProgram)();
      GL_PROC(BindAttribLocation)(glsl_, kShift, "shift");
      ASSERT_TRUE(LinkShaders(glsl_, kGlslVertex, kGlslFragment));
      GL_PROC(UseProgram)(glsl_);
    } else {
      GL_PROC(GenProgramsARB)(1, &arb_);
      GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, arb_);
      LoadVertexProgram(kArbProgram);
      glEnable(GL_VERTEX_PROGRAM_ARB);
    }
    glColor4fv(kCurrentColor.data());
    GL_PROC(SecondaryColor3fv)(kCurrentSecondaryColor.data());
    glNormal3fv(kNormal);
    GL_PROC(MultiTexCoord4fv)(GL_TEXTURE1, kCurrentTexCoord1.data());
    GL_PROC(ActiveTexture)(GL_TEXTURE1);
  }
  void TearDown() override {
    if (glsl_) GL_PROC(UseProgram)(0), GL_PROC(DeleteProgram)(glsl_);
    if (arb_) glDisable(GL_VERTEX_PROGRAM_ARB), GL_PROC(DeleteProgramsARB)(1, &arb_);
    GlTest::TearDown();
  }

  void setOffset(const Vec& offset) const {
    if (isGlsl()) {
      GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(glsl_, "offset"), 1, offset.data());
    } else {
      GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, 0, offset.data());
    }
  }

  GLuint glsl_ = 0;
  GLuint arb_ = 0;
};

// The program places the raster position and gives it its colour and texture coordinates; the clip test, the divide
// and the viewport follow as for a vertex, and glBitmap and glDrawPixels draw there.
TEST_P(RasterPrograms, TheProgramPlacesTheRasterPositionAndGivesItsValues) {
  const struct {
    const char* name;
    Vec position, translation, offset, shift;
  } kCases[] = {
      {"moved by the offset", {0, 0, 0, 1}, {}, {0.5f, 0, 0, 0}, {}},
      {"under a moved modelview", {0.25f, -0.5f, 0.5f, 1}, {-0.25f, 0.25f, 0, 0}, {0.5f, 0, 0, 0}, {}},
      {"by the current generic attribute", {0, 0, 0, 1}, {}, {}, {-0.25f, 0.5f, -0.5f, 0}},
      {"divided by the w that it gives", {0.5f, 0.5f, 0, 1}, {}, {0, 0, 0, 1}, {}},
      {"outside the clip volume", {0, 0, 0, 1}, {}, {2, 0, 0, 0}, {}},
  };
  const Vec color = {kCurrentColor[0] * kColorScale[0], kCurrentColor[1] * kColorScale[1],
                     kCurrentColor[2] * kColorScale[2], kCurrentColor[3] * kColorScale[3]};
  const Vec secondary = {kCurrentSecondaryColor[0], kCurrentSecondaryColor[1] * 0.5f, kCurrentSecondaryColor[2] * 0.5f,
                         1};
  const Vec texCoord = {kNormal[0] * 0.5f + 0.5f, kNormal[1] * 0.5f + 0.5f, kNormal[2] * 0.5f + 0.5f, 1};
  constexpr GLubyte kDot = 0x80;
  constexpr GLubyte kGreenPixel[] = {0, 255, 0, 255};

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(c.translation[0], c.translation[1], c.translation[2]);
    setOffset(c.offset);
    GL_PROC(VertexAttrib4fv)(kShift, c.shift.data());
    Vec clip;
    for (int i = 0; i < 4; ++i) clip[i] = c.position[i] + c.translation[i] + c.offset[i] + c.shift[i];
    const bool inside = std::abs(clip[0]) <= clip[3] && std::abs(clip[1]) <= clip[3] && std::abs(clip[2]) <= clip[3];
    const Vec window = WindowOf(clip);
    const int x = static_cast<int>(std::floor(window[0])), y = static_cast<int>(std::floor(window[1]));
    const auto onlyAt = [&](const Color& drawn) {
      return [&, drawn](int px, int py) { return inside && px == x && py == y ? drawn : Color{0, 0, 0, 0}; };
    };

    ClearTo({0, 0, 0, 0});
    glRasterPos4fv(c.position.data());
    EXPECT_EQ(Query(GL_CURRENT_RASTER_POSITION_VALID)[0], inside ? 1 : 0);
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_POSITION), window, 1e-4f))
        << testing::PrintToString(Query(GL_CURRENT_RASTER_POSITION));
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_COLOR), color, 1e-6f));
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), secondary, 1e-6f));
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_TEXTURE_COORDS), texCoord, 1e-6f));
    glBitmap(1, 1, 0, 0, 0, 0, &kDot);
    EXPECT_TRUE(Shows(readBuffer(), onlyAt(color)));

    ClearTo({0, 0, 0, 0});
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kGreenPixel);
    EXPECT_TRUE(Shows(readBuffer(), onlyAt(kGreen)));
  }
}

// A window position runs no program: it takes the current values.
TEST_P(RasterPrograms, AWindowPositionRunsNoProgram) {
  setOffset({0.5f, 0, 0, 0});
  GL_PROC(WindowPos2f)(10, 20);
  EXPECT_EQ(Query(GL_CURRENT_RASTER_POSITION), (Vec{10, 20, 0, 1}));
  EXPECT_EQ(Query(GL_CURRENT_RASTER_COLOR), kCurrentColor);
  EXPECT_EQ(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), kCurrentSecondaryColor);
  EXPECT_EQ(Query(GL_CURRENT_RASTER_TEXTURE_COORDS), kCurrentTexCoord1);
}

// Selection feeds the program the position alone, so the generic attribute does not move it, and keeps only the
// position that the program gives: the colour and the texture coordinates stay the current ones.
TEST_P(RasterPrograms, SelectionKeepsOnlyThePosition) {
  setOffset({0, 0.25f, 0.5f, 0});
  GL_PROC(VertexAttrib4f)(kShift, 0.5f, 0, 0, 0);
  std::vector<GLuint> buffer(8, 0);
  glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(5);
  glRasterPos2f(0, 0);
  const Vec window = WindowOf({0, 0.25f, 0.5f, 1});
  EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_POSITION), window, 1e-4f))
      << testing::PrintToString(Query(GL_CURRENT_RASTER_POSITION));
  EXPECT_EQ(Query(GL_CURRENT_RASTER_COLOR), kCurrentColor);
  EXPECT_EQ(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), kCurrentSecondaryColor);
  EXPECT_EQ(Query(GL_CURRENT_RASTER_TEXTURE_COORDS), kCurrentTexCoord1);
  ASSERT_EQ(glRenderMode(GL_RENDER), 1);
  EXPECT_EQ(buffer[0], 1u);
  EXPECT_NEAR(buffer[1] / 4294967295.0, window[2], 1e-6);
  EXPECT_NEAR(buffer[2] / 4294967295.0, window[2], 1e-6);
  EXPECT_EQ(buffer[3], 5u);

  // Back in GL_RENDER the attribute moves it again.
  glRasterPos2f(0, 0);
  EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_POSITION), WindowOf({0.5f, 0.25f, 0.5f, 1}), 1e-4f));
}

INSTANTIATE_TEST_SUITE_P(Programs, RasterPrograms, testing::Values(false, true),
                         [](auto& info) { return info.param ? "Glsl" : "Arb"; });

/// Under fixed-function processing the raster position takes the current secondary colour, or lighting's: black
/// where the specular part goes into the primary colour, that part where the light model keeps it apart.
using RasterColors = GlTest;

TEST_F(RasterColors, TheSecondaryColorIsTheCurrentOneOrLightings) {
  constexpr Vec kDiffuse = {0.25f, 0.5f, 0, 1}, kSpecular = {0.5f, 0.25f, 0.125f, 1}, kBlack = {0, 0, 0, 1};
  constexpr Vec kSum = {kDiffuse[0] + kSpecular[0], kDiffuse[1] + kSpecular[1], kDiffuse[2] + kSpecular[2], 1};
  const struct {
    const char* name;
    bool lighting;
    GLenum colorControl;
    Vec primary, secondary;
  } kCases[] = {
      {"unlit", false, GL_SEPARATE_SPECULAR_COLOR, kCurrentColor, kCurrentSecondaryColor},
      {"lit in one colour", true, GL_SINGLE_COLOR, kSum, kBlack},
      {"lit with the specular part apart", true, GL_SEPARATE_SPECULAR_COLOR, kDiffuse, kSpecular},
  };
  // One light straight ahead of a normal facing it: the diffuse and specular factors are both 1.
  constexpr Vec kNone = {0, 0, 0, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kNone.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kNone.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kDiffuse.data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular.data());
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 8);
  glEnable(GL_LIGHT0);
  glNormal3f(0, 0, 1);
  glColor4fv(kCurrentColor.data());
  GL_PROC(SecondaryColor3fv)(kCurrentSecondaryColor.data());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.lighting ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, static_cast<GLint>(c.colorControl));
    glRasterPos2f(0, 0);
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_COLOR), c.primary, 1e-6f));
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), c.secondary, 1e-6f));
    // A bitmap draws in the primary colour, with the secondary added while lighting is on.
    ClearTo({0, 0, 0, 0});
    constexpr GLubyte kDot = 0x80;
    glBitmap(1, 1, 0, 0, 0, 0, &kDot);
    const Vec drawn = c.lighting ? kSum : c.primary;
    EXPECT_PIXEL(32, 32, {drawn[0], drawn[1], drawn[2], drawn[3]});
  }
  // A window position takes the current colours, lit or not; saving and restoring the current group keeps them.
  GL_PROC(WindowPos2f)(3, 4);
  EXPECT_EQ(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), kCurrentSecondaryColor);
  glPushAttrib(GL_CURRENT_BIT);
  glRasterPos2f(0, 0);
  glPopAttrib();
  EXPECT_EQ(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), kCurrentSecondaryColor);
  glDisable(GL_LIGHTING);
}

// Lighting's colours are clamped as the current colour is: only while vertex colours are.
TEST_F(RasterColors, LitColorsAreClampedOnlyWhileVertexColorsAre) {
  constexpr Vec kNone = {0, 0, 0, 1}, kEmission = {1.5f, -0.5f, 0.25f, 1}, kDiffuse = {0.25f, 0.5f, 0, 0.5f};
  constexpr Vec kSpecular = {2, 0.25f, -1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kNone.data());
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glMaterialfv(GL_FRONT, GL_AMBIENT, kNone.data());
  glMaterialfv(GL_FRONT, GL_EMISSION, kEmission.data());
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kDiffuse.data());
  glMaterialfv(GL_FRONT, GL_SPECULAR, kSpecular.data());
  glMaterialf(GL_FRONT, GL_SHININESS, 8);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  // The light and the normal face each other: the diffuse and specular factors are 1.
  glNormal3f(0, 0, 1);
  const struct {
    GLboolean clamp;
    Vec primary, secondary;
  } kCases[] = {{GL_TRUE, {1, 0, 0.25f, 0.5f}, {1, 0.25f, 0, 1}},
                {GL_FALSE, {1.75f, 0, 0.25f, 0.5f}, {2, 0.25f, -1, 1}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.clamp ? "clamped" : "not clamped");
    GL_PROC(ClampColor)(GL_CLAMP_VERTEX_COLOR, c.clamp);
    glRasterPos2f(0, 0);
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_COLOR), c.primary, 1e-6f));
    EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_SECONDARY_COLOR), c.secondary, 1e-6f));
  }
}

using RasterProgramFaults = GlTest;

// A program that writes no position leaves its placing to the matrices, and still gives the colour.
TEST_F(RasterProgramFaults, AProgramWithoutAPositionIsPlacedByTheMatrices) {
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, "void main() { gl_FrontColor = vec4(0.25, 0.5, 0.75, 1.0); }",
                          "void main() { gl_FragColor = gl_Color; }"));
  GL_PROC(UseProgram)(program);
  glTranslatef(0.25f, -0.5f, 0);
  glRasterPos2f(0, 0);
  EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_POSITION), WindowOf({0.25f, -0.5f, 0, 1}), 1e-4f));
  EXPECT_TRUE(IsColor(Query(GL_CURRENT_RASTER_COLOR), {0.25f, 0.5f, 0.75f, 1}, 1e-6f));
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(program);
}

// A vertex program that cannot run refuses the raster position, which stays where it was.
TEST_F(RasterProgramFaults, AnInvalidProgramRefusesTheRasterPosition) {
  GLuint program = 0;
  GL_PROC(GenProgramsARB)(1, &program);
  GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, program);
  LoadVertexProgram("!!ARBvp1.0\nMOV result.position, vertex.nowhere;\nEND\n");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  GL_PROC(WindowPos2f)(3, 4);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glRasterPos2f(0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(Query(GL_CURRENT_RASTER_POSITION), (Vec{3, 4, 0, 1}));
  glDisable(GL_VERTEX_PROGRAM_ARB);
  GL_PROC(DeleteProgramsARB)(1, &program);
}

}  // namespace
}  // namespace vek::test
