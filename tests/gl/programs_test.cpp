// The fixed function against its formulas, and which program draws when several could.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "renderer_test.h"

namespace vek::test {
namespace {

using Vector = std::array<float, 3>;

// The float start value `0.f` sets the type of the sum; an int 0 would cut each partial sum down
// to a whole number.
float Dot(const Vector& a, const Vector& b) { return std::inner_product(a.begin(), a.end(), b.begin(), 0.f); }
// The vector must not be all zero, as the division by its length has no guard.
Vector Unit(const Vector& v) {
  const float length = std::sqrt(Dot(v, v));
  return {v[0] / length, v[1] / length, v[2] / length};
}

// Calls `channel` with 0 to 3, where 3 is alpha, and clamps as a fixed-point colour buffer does,
// so a formula may leave the range: 0.8 + 0.7 counts as 1, and 0.2 - 0.3 as 0.
template <class Function>
Color PerChannel(Function channel) {
  Color result;
  for (int c = 0; c < 4; ++c) result[c] = std::clamp<float>(channel(c), 0, 1);
  return result;
}

/// The vertex under test, in eye space.
constexpr Vector kEye = {0.25f, -0.25f, -0.5f};

/// The colour of a point at `kEye`.
Color Point() {
  // The point takes whatever colour, normal, programs and matrices the caller has set. With
  // identity matrices and a viewport of 64 by 64, x = 0.25 lands on (0.25 + 1) * 32 = 40 and y =
  // -0.25 on 24, and a size of 4 keeps the pixel read well inside the point.
  ClearTo({});
  glPointSize(4);
  glBegin(GL_POINTS), glVertex3fv(kEye.data()), glEnd();
  return ReadPixel(40, 24);
}

/// A state that is put back at the end of a case.
struct SavedState {
  // The attribute stack holds neither the contents of the matrix stacks nor those of textures and
  // programs, so a case that changes these must put them back itself.
  SavedState() { glPushAttrib(GL_ALL_ATTRIB_BITS); }
  ~SavedState() { glPopAttrib(); }
};

// Fills the program that is bound to `target` at the time of the call. The length goes along with
// the text, which therefore needs no terminator. Errors are left for the caller to read.
void Load(GLenum target, std::string_view text) {
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
}

using Programs = RendererTest;

// Each case lights one point with light 2 and works out the same colour on the CPU. Whatever the
// formula doesn't mention stays at its GL default: no emission, a scene ambient of 0.2 and a
// constant attenuation of 1.
TEST_P(Programs, LightingFollowsItsFormula) {
  constexpr Color kAmbient = {0.1f, 0.2f, 0.3f, 1}, kDiffuse = {0.8f, 0.5f, 0.3f, 1}, kSpecular = {0.3f, 0.6f, 0.9f, 1},
                  kMaterial = {0.5f, 0.7f, 0.4f, 0.6f}, kCurrent = {0.9f, 0.3f, 0.6f, 0.8f};
  // `kLight` is a direction in the directional cases and a position in the others.
  constexpr Vector kLight = {1, 0.5f, 1}, kSpot = {-0.3f, -0.5f, -1};
  const Vector normal = Unit({0.2f, 0.3f, 1});
  // A cutoff of 180 is GL's value for a light that shines all round, so cases that leave it alone
  // have no spot factor.
  const struct {
    const char* name;
    bool positional = false, attenuated = false, localViewer = false, colorMaterial = false, separate = false;
    float cutoff = 180;
  } kCases[] = {
      {"directional"},
      {.name = "point", .positional = true},
      {.name = "attenuated", .positional = true, .attenuated = true},
      {.name = "inside a spot", .positional = true, .cutoff = 40},
      {.name = "outside a spot", .positional = true, .cutoff = 3},
      {.name = "local viewer", .positional = true, .localViewer = true},
      {.name = "colour material", .colorMaterial = true},
      {.name = "separate specular", .separate = true},
  };
  // The saved state lives for one pass of the loop, so attenuation, colour material and the light
  // model of one case don't reach the next.
  for (const auto& c : kCases) {
    const SavedState saved;
    glEnable(GL_LIGHTING), glEnable(GL_LIGHT2);
    glLightfv(GL_LIGHT2, GL_AMBIENT, kAmbient.data());
    glLightfv(GL_LIGHT2, GL_DIFFUSE, kDiffuse.data());
    glLightfv(GL_LIGHT2, GL_SPECULAR, kSpecular.data());
    // The fourth component decides: 0 makes the light directional, 1 puts it at a place. GL
    // transforms the position by the modelview matrix of this moment, so the formula below holds
    // only while that matrix is the identity.
    glLightfv(GL_LIGHT2, GL_POSITION, Color{kLight[0], kLight[1], kLight[2], c.positional ? 1.f : 0}.data());
    glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, kSpot.data());
    glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, c.cutoff), glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 9);
    if (c.attenuated)
      glLightf(GL_LIGHT2, GL_LINEAR_ATTENUATION, 0.2f), glLightf(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, 0.1f);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, c.localViewer);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, c.separate ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, kMaterial.data());
    glMaterialfv(GL_FRONT, GL_SPECULAR, kMaterial.data());
    glMaterialf(GL_FRONT, GL_SHININESS, 12);
    // By default colour material tracks ambient and diffuse but not specular, which is why the
    // formula swaps `material` for the current colour and still multiplies the highlight by
    // `kMaterial`.
    if (c.colorMaterial) glEnable(GL_COLOR_MATERIAL);
    glColor4fv(kCurrent.data());
    glNormal3fv(normal.data());

    // From the vertex to a positional light this is (0.75, 0.75, 1.5), about 1.84 long, which
    // gives the attenuated case a share of 1 / (1 + 0.37 + 0.34), or about 0.59.
    const Vector way = c.positional ? Vector{kLight[0] - kEye[0], kLight[1] - kEye[1], kLight[2] - kEye[2]} : kLight;
    // Without a local viewer GL takes the eye to lie along +z from every vertex, wherever the
    // vertex is.
    const Vector toLight = Unit(way), toEye = c.localViewer ? Unit({-kEye[0], -kEye[1], -kEye[2]}) : Vector{0, 0, 1};
    const Vector half = Unit({toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]});
    // The cosine between the spot's axis and the ray to the vertex is about 0.987, an angle of
    // some 9 degrees: inside the cutoff of 40 and outside that of 3.
    const float distance = std::sqrt(Dot(way, way)), alongSpot = -Dot(toLight, Unit(kSpot));
    float share = c.attenuated ? 1 / (1 + 0.2f * distance + 0.1f * distance * distance) : 1;
    // The factor turns degrees into radians. Inside the cone the light falls off as the cosine to
    // the exponent set above, about 0.89 here; outside it nothing of the light is left, its
    // ambient part included.
    if (c.cutoff != 180) share *= alongSpot >= std::cos(c.cutoff * 0.0174533f) ? std::pow(alongSpot, 9.f) : 0;
    const Color& material = c.colorMaterial ? kCurrent : kMaterial;
    const Color expected = PerChannel([&](int i) {
      // Neither dot product is held at 0 from below, as GL does, because the normal faces the
      // light and the half vector in all cases. A light moved behind the surface would need that
      // clamp.
      const float highlight = std::pow(Dot(normal, half), 12.f) * kSpecular[i] * kMaterial[i];
      const float lit = material[i] * (kAmbient[i] + Dot(normal, toLight) * kDiffuse[i]) + highlight;
      // Alpha is that of the diffuse material alone. The scene's ambient share stands outside
      // `share`, since attenuation and the spot weaken only what the light itself gives.
      return i == 3 ? material[3] : 0.2f * material[i] + share * lit;
    });
    EXPECT_TRUE(IsColor(Point(), expected)) << c.name;
  }
}

// Light 0 keeps its default direction of +z. The normal has z = -0.6, so the front faces away from
// the light, while the back, lit with the normal reversed, faces it at 0.6.
TEST_P(Programs, TheBackOfATwoSidedSurfaceHasItsOwnMaterialAndNormal) {
  glEnable(GL_LIGHTING), glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, kBlue.data());
  glNormal3f(0.8f, 0, -0.6f);
  // The second rectangle runs from right to left, which reverses its winding and shows its back.
  glRectf(-1, -1, 0, 1), glRectf(1, -1, 0, 1);
  // The front gets only the scene's ambient light times the default ambient material, 0.2 * 0.2.
  EXPECT_PIXEL(10, 10, {0.04f, 0.04f, 0.04f, 1});
  // The back adds 0.2 of ambient and 0.6 of diffuse light, both times blue.
  EXPECT_PIXEL(50, 10, {0, 0, 0.8f, 1});
}

TEST_P(Programs, FogFollowsItsFormulas) {
  // These must agree with the fog parameters set below: 1.75 is the end less the start, 2 - 0.25,
  // and 0.81 is the density of 0.9 squared.
  const std::pair<GLenum, float (*)(float)> kModes[] = {
      {GL_LINEAR, [](float z) { return (2 - z) / 1.75f; }},
      {GL_EXP, [](float z) { return std::exp(-0.9f * z); }},
      {GL_EXP2, [](float z) { return std::exp(-0.81f * z * z); }},
  };
  glEnable(GL_FOG);
  glFogf(GL_FOG_START, 0.25f), glFogf(GL_FOG_END, 2), glFogf(GL_FOG_DENSITY, 0.9f);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glColor3f(1, 0, 0);
  // The coordinate is current state and goes along with the vertex of each later point; it has no
  // effect while the source is the fragment's depth.
  GL_PROC(FogCoordf)(1.25f);
  for (const auto& [mode, factor] : kModes) {
    for (const bool fromCoordinate : {false, true}) {
      glFogi(GL_FOG_MODE, mode);
      glFogi(GL_FOG_COORDINATE_SOURCE, fromCoordinate ? GL_FOG_COORDINATE : GL_FRAGMENT_DEPTH);
      // The depth is the distance along z, 0.5, and not the straight distance to the eye, about
      // 0.61. Linear fog thus keeps 1.5 / 1.75 of the red by depth, and 0.75 / 1.75 by coordinate.
      const float f = factor(fromCoordinate ? 1.25f : -kEye[2]);
      EXPECT_TRUE(IsColor(Point(), {f, 0, 1 - f, 1})) << mode << ' ' << fromCoordinate;
    }
  }
}

TEST_P(Programs, FogBlendsTheClampedColorSum) {
  // Half fog towards black at the point's depth; each sum passes 1 in red and leaves blue under it.
  const struct {
    const char* name;
    std::function<void()> set;
    Color sum;
  } kCases[] = {
      {"secondary colour",
       [] {
         // Without lighting the secondary colour is added only while this is enabled. The other
         // case needs no such call, as lighting with a separate specular colour adds it by itself.
         glEnable(GL_COLOR_SUM);
         glColor3f(0.8f, 0.8f, 0.3f);
         GL_PROC(SecondaryColor3f)(0.6f, 0.1f, 0.1f);
       },
       {1, 0.9f, 0.4f, 1}},
      {"separate specular",
       [] {
         glEnable(GL_LIGHTING), glEnable(GL_LIGHT0);
         glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
         glLightfv(GL_LIGHT0, GL_POSITION, Color{0, 0, 1, 0}.data());
         // With no diffuse light, only emission, ambient and highlight remain. Normal, light and
         // viewer all point along +z, so the highlight has its full strength.
         glLightfv(GL_LIGHT0, GL_DIFFUSE, kBlack.data());
         glMaterialfv(GL_FRONT, GL_EMISSION, Color{0.9f, 0.5f, 0.2f, 1}.data());
         glMaterialfv(GL_FRONT, GL_SPECULAR, Color{0.6f, 0.6f, 0.6f, 1}.data());
         glNormal3f(0, 0, 1);
       },
       // The emission and the scene's ambient share (0.04), and a highlight of 0.6.
       {1, 1, 0.84f, 1}},
  };
  for (const auto& c : kCases) {
    // The hint lets a driver choose between fog per vertex and per pixel; the result must be the
    // same for both.
    for (const GLenum hint : {GL_DONT_CARE, GL_FASTEST}) {
      const SavedState saved;
      glEnable(GL_FOG);
      // The point's depth of 0.5 lies halfway from 0 to 1, and the fog colour stays at its default
      // of black, so half of the clamped sum is left.
      glFogi(GL_FOG_MODE, GL_LINEAR), glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 1);
      glHint(GL_FOG_HINT, hint);
      c.set();
      // The order shows in red: 0.8 + 0.6 clamps to 1 and fogs to 0.5, whereas a sum clamped only
      // after the fog would give 0.7.
      EXPECT_TRUE(IsColor(Point(), {c.sum[0] / 2, c.sum[1] / 2, c.sum[2] / 2, 1})) << c.name << ' ' << hint;
    }
  }
}

TEST_P(Programs, CoordinatesAreGeneratedByEveryMode) {
  // The program shows coordinates from -1 to 1 as colours from 0 to 1. The coordinates not
  // generated keep their defaults, r = 0 and q = 1, hence 0.5 in blue and 1 in alpha below.
  Load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0 MAD result.color, fragment.texcoord, 0.5, 0.5; END");
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  // `u` points from the eye to the vertex; `r` is its reflection about the normal, and `m` is the
  // divisor that the sphere map uses to bring `r` into the range 0 to 1.
  const Vector n = Unit({0.2f, -0.4f, 1}), u = Unit(kEye);
  const Vector r = {u[0] - 2 * n[0] * Dot(n, u), u[1] - 2 * n[1] * Dot(n, u), u[2] - 2 * n[2] * Dot(n, u)};
  const float m = 2 * std::hypot(r[0], r[1], r[2] + 1);
  glNormal3fv(n.data());
  glEnable(GL_TEXTURE_GEN_S), glEnable(GL_TEXTURE_GEN_T);
  // At the point this plane gives 0.25 - 0.5 + 0.5 + 0.125 = 0.375. T keeps its default object
  // plane, which yields y.
  glTexGenfv(GL_S, GL_OBJECT_PLANE, Color{1, 2, -1, 0.125f}.data());
  // GL multiplies an eye plane by the inverse of the modelview matrix in force when the plane is
  // given. Under this translation 0.5y becomes 0.5y - 0.5, or (y - 1) / 2; the identity must be
  // back before the point is drawn, or the point would move too.
  glTranslatef(0, 1, 0);
  glTexGenfv(GL_T, GL_EYE_PLANE, Color{0, 0.5f, 0, 0}.data());
  glLoadIdentity();
  const struct {
    GLenum mode;
    float s, t;
  } kCases[] = {{GL_OBJECT_LINEAR, 0.375f, kEye[1]},
                {GL_EYE_LINEAR, kEye[0], (kEye[1] - 1) / 2},
                {GL_SPHERE_MAP, r[0] / m + 0.5f, r[1] / m + 0.5f},
                {GL_REFLECTION_MAP, r[0], r[1]},
                {GL_NORMAL_MAP, n[0], n[1]}};
  for (const auto& c : kCases) {
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, c.mode), glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, c.mode);
    EXPECT_TRUE(IsColor(Point(), {c.s / 2 + 0.5f, c.t / 2 + 0.5f, 0.5f, 1})) << c.mode;
  }
}

TEST_P(Programs, TextureEnvironmentsFollowTheirFormulas) {
  // `t` is the texel, `p` the primary colour and `k` the environment's constant. They are static
  // so that the lambdas can read them without a capture, which would keep them from converting to
  // function pointers.
  static constexpr Color t = {0.8f, 0.6f, 0.2f, 0.4f}, p = {0.7f, 0.9f, 0.3f, 0.5f}, k = {0.2f, 0.4f, 1, 0.75f};
  // The combine cases rely on GL's default arguments: texture, previous colour, and the constant's
  // alpha as the weight of the interpolation. DOT3 takes 0.5 from each input first, so blue gives
  // (-0.3) * (-0.2), and the total of 4 * 0.16 = 0.64 goes to all four channels.
  const struct {
    GLenum mode, combine;
    float (*channel)(int);
  } kCases[] = {
      {GL_REPLACE, 0, [](int c) { return t[c]; }},
      {GL_MODULATE, 0, [](int c) { return t[c] * p[c]; }},
      {GL_DECAL, 0, [](int c) { return c == 3 ? p[3] : std::lerp(p[c], t[c], t[3]); }},
      {GL_BLEND, 0, [](int c) { return c == 3 ? p[3] * t[3] : std::lerp(p[c], k[c], t[c]); }},
      {GL_ADD, 0, [](int c) { return c == 3 ? p[3] * t[3] : p[c] + t[c]; }},
      {GL_COMBINE, GL_ADD_SIGNED, [](int c) { return t[c] + p[c] - 0.5f; }},
      {GL_COMBINE, GL_SUBTRACT, [](int c) { return t[c] - p[c]; }},
      {GL_COMBINE, GL_INTERPOLATE, [](int c) { return std::lerp(p[c], t[c], k[3]); }},
      {GL_COMBINE, GL_DOT3_RGBA, [](int) { return 4 * (0.3f * 0.2f + 0.1f * 0.4f + 0.3f * 0.2f); }},
  };
  // One texel is a complete texture with level 0 alone, so the default filter, which wants
  // mipmaps, can stay.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, t.data());
  glEnable(GL_TEXTURE_2D);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, k.data());
  glColor4fv(p.data());
  for (const auto& c : kCases) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c.mode);
    if (c.combine) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, c.combine);
    // DOT3 is not a legal function for alpha, and its RGBA form writes alpha anyway, so the call
    // is left out there.
    if (c.combine && c.combine != GL_DOT3_RGBA) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, c.combine);
    EXPECT_TRUE(IsColor(Point(), PerChannel(c.channel), 3 * kTolerance)) << c.mode << ' ' << c.combine;
  }
}

// Four sources are ready at once, each with a colour of its own. Switching them off from the
// strongest down shows the order: GLSL program, ARB program, VEK fragment shader, fixed function.
TEST_P(Programs, TheStrongestSourceDrawsAndABadOneChangesNothing) {
  glColor3f(1, 1, 1);
  BindFlatFragmentShaderVek(kBlue);
  Load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0 MOV result.color, {0, 1, 0, 1}; END");
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, "void main() { gl_Position = gl_Vertex; }",
                          "void main() { gl_FragColor = vec4(1, 0, 0, 1); }"));
  glEnable(GL_FRAGMENT_SHADER_VEK), glEnable(GL_FRAGMENT_PROGRAM_ARB), GL_PROC(UseProgram)(program);

  // A program that was never linked can't be used. The call must fail and leave the red one
  // current.
  GL_PROC(UseProgram)(GL_PROC(CreateProgram)());
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  EXPECT_TRUE(IsColor(Point(), kRed));
  GL_PROC(UseProgram)(0);
  // `nothing` is not a declared name, so the text is refused, and the green program loaded before
  // must go on drawing.
  Load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0 MOV result.color, nothing; END");
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  EXPECT_TRUE(IsColor(Point(), kGreen));
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  EXPECT_TRUE(IsColor(Point(), kBlue));
  glDisable(GL_FRAGMENT_SHADER_VEK);
  EXPECT_TRUE(IsColor(Point(), kWhite));
}

// The program reads a light product and an inverse matrix, which belong to a context and not to
// the shared program, so values kept from one context's draw would show as a wrong colour in the
// other's.
TEST_P(Programs, ASharedProgramTracksTheStateOfTheContextThatDraws) {
  const HGLRC other = wglCreateContext(dc);
  ASSERT_TRUE(wglShareLists(context, other));
  // The program's text is shared, but binding and enabling belong to each context, so both call
  // this; only the first loads the text.
  const auto bind = [] { GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, 1), glEnable(GL_VERTEX_PROGRAM_ARB); };
  bind();
  Load(GL_VERTEX_PROGRAM_ARB,
       "!!ARBvp1.0 MOV result.position, vertex.position;"
       "MUL result.color, state.lightprod[0].diffuse, state.matrix.modelview.inverse.row[0].x; END");
  // The default light and material give 0.8 with alpha 1, and the inverse of the identity leaves
  // that as it is. The position bypasses the matrix, so later scaling changes the colour but not
  // the place.
  EXPECT_TRUE(IsColor(Point(), {0.8f, 0.8f, 0.8f, 1}));
  glPushMatrix(), glScalef(2, 1, 1);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kGreen.data());
  // Scaling by 2 makes the inverse 0.5, which halves alpha as well: green is 0.8 * 0.5.
  EXPECT_TRUE(IsColor(Point(), {0, 0.4f, 0, 0.5f}));

  wglMakeCurrent(dc, other);
  bind();
  glScalef(4, 1, 1);
  // The other context still has its white default light, and its own scale of 4 gives 0.8 / 4; the
  // green light must not leak in.
  EXPECT_TRUE(IsColor(Point(), {0.2f, 0.2f, 0.2f, 0.25f}));
  wglMakeCurrent(dc, context);
  wglDeleteContext(other);
  glPopMatrix();
  // Back in the first context the green light is still set, and the pop has undone the scale.
  EXPECT_TRUE(IsColor(Point(), {0, 0.8f, 0, 1}));
}

TEST_P(Programs, UniformsSurviveVariantsAndBadCalls) {
  const GLuint program = GL_PROC(CreateProgram)();
  ASSERT_TRUE(LinkShaders(program, "void main() { gl_Position = gl_ClipVertex = gl_Vertex; }",
                          "#version 120\nuniform float a[2], b = 0.25; uniform mat2x3 m; uniform sampler2D s;"
                          "void main() { gl_FragColor = vec4(a[1], b, m[1].z, texture2D(s, vec2(0)).a); }"));
  GL_PROC(UseProgram)(program);
  const auto at = [&](const char* name) { return GL_PROC(GetUniformLocation)(program, name); };
  GL_PROC(ActiveTexture)(GL_TEXTURE3);
  // The texture goes to unit 3, the one the sampler is pointed at below, and the byte 0x99 reads
  // as 153 / 255 = 0.6.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, 1, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, "\x99");
  constexpr float kValues[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.8f};
  GL_PROC(Uniform1i)(at("s"), 3);
  // The matrix has two columns of three rows, given column by column, so `m[1].z` is the sixth
  // value, 0.8.
  GL_PROC(UniformMatrix2x3fv)(at("m"), 1, GL_FALSE, kValues);
  // Six values for an array of two: GL drops those past its end, and `b` must keep its initial
  // 0.25.
  GL_PROC(Uniform1fv)(at("a"), 6, kValues);
  constexpr Color kExpected = {0.2f, 0.25f, 0.8f, 0.6f};
  EXPECT_TRUE(IsColor(Point(), kExpected));

  // A vec4 call on a float, and below it a float call on a sampler, are type errors that must
  // leave the stored values alone.
  GL_PROC(Uniform4fv)(at("b"), 1, kValues);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  GL_PROC(Uniform1f)(at("s"), 1);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
  // These states may make the driver build the program anew, and the uniforms must carry over. The
  // colour should not change: the default clip plane is all zero and cuts nothing, and the pixel
  // read lies fully inside the smooth point.
  glEnable(GL_CLIP_PLANE0), glEnable(GL_POINT_SMOOTH), glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
  EXPECT_TRUE(IsColor(Point(), kExpected));
}

TEST_P(Programs, ShadersOfOneStageShareNamesAndReportThroughTheirLogs) {
  const GLuint program = GL_PROC(CreateProgram)(), library = GL_PROC(CreateShader)(GL_VERTEX_SHADER);
  // Replaces the source of the one `library` shader and compiles it again, so the last call
  // decides what is linked later.
  const auto compile = [&](std::vector<const char*> strings) {
    char log[512] = "";
    GL_PROC(ShaderSource)(library, static_cast<GLsizei>(strings.size()), strings.data(), nullptr);
    GL_PROC(CompileShader)(library);
    GL_PROC(GetShaderInfoLog)(library, sizeof log, nullptr, log);
    return std::string(log);
  };
  EXPECT_TRUE(compile({"void f() {\n", "\nbreak; }"})
                  .ends_with("ERROR: 1:2: '' : break statement only allowed in loops \n"
                             "ERROR: 1 compilation errors.  No code generated.\n\n"));

  const std::string vertex =
      "float scale; vec4 tinted(); attribute vec2 unused;"
      "void main() { scale = 0.5; gl_Position = gl_Vertex; gl_FrontColor = tinted(); }";
  const std::string fragment = "void main() { gl_FragColor = gl_Color; }";
  // A throwaway program links without `library`, so `tinted` is declared but has no body.
  const std::string unresolved = LinkShaders(GL_PROC(CreateProgram)(), vertex, fragment).message();
  EXPECT_NE(unresolved.find("Function tinted( is not implemented.\n"), std::string::npos) << unresolved;

  // The strings join without a break, even in the middle of `scale`. That global is the same
  // variable in both vertex shaders: `main` sets it to 0.5 before it calls `tinted`.
  compile({"float sca", "le; struct S { float a; vec3 b; }; uniform S s[2]; attribute vec4 tint;",
           "vec4 tinted() { return tint * scale + vec4(s[1].b, 0); }"});
  GL_PROC(AttachShader)(program, library);
  ASSERT_TRUE(LinkShaders(program, vertex, fragment));
  GL_PROC(UseProgram)(program);
  GL_PROC(Uniform3f)(GL_PROC(GetUniformLocation)(program, "s[1].b"), 0, 0.25f, 0.5f);
  GL_PROC(VertexAttrib4f)(GL_PROC(GetAttribLocation)(program, "tint"), 1, 0, 0.5f, 1);
  // The tint (1, 0, 0.5, 1) times 0.5, plus (0, 0.25, 0.5, 0) from the uniform.
  EXPECT_TRUE(IsColor(Point(), {0.5f, 0.25f, 0.75f, 0.5f}));

  // Joins the active names, each followed by a space, so that a search for "tint " finds the end
  // of a name too. `unused` is declared but never read, and so is not active.
  const auto names = [&](GLenum count, auto getActive) {
    std::string all;
    GLint n = 0, size;
    GLenum type;
    char name[64];
    GL_PROC(GetProgramiv)(program, count, &n);
    while (n-- > 0) getActive(program, n, sizeof name, nullptr, &size, &type, name), all.append(name).append(" ");
    return all;
  };
  EXPECT_NE(names(GL_ACTIVE_UNIFORMS, GL_PROC(GetActiveUniform)).find("s[1].b "), std::string::npos);
  const std::string attributes = names(GL_ACTIVE_ATTRIBUTES, GL_PROC(GetActiveAttrib));
  EXPECT_TRUE(attributes.find("tint ") != std::string::npos && attributes.find("unused") == std::string::npos);
}

/// With two draw buffers, the fixed function's one colour and that of a fragment program without the option of
/// several colours go to both; a program with the option gives each its own.
TEST_P(Programs, EveryDrawBufferTakesTheOneColorUnlessTheProgramWritesSeveral) {
  // The order matters: output 0 goes to the back buffer and output 1 to the front.
  const GLenum kBuffers[] = {GL_BACK_LEFT, GL_FRONT_LEFT};
  GL_PROC(DrawBuffers)(2, kBuffers);
  const struct {
    const char* program;
    Color back, front;
  } kCases[] = {
      {nullptr, kBlue, kBlue},
      {"!!ARBfp1.0 MOV result.color, {0, 1, 0, 1}; END", kGreen, kGreen},
      {"!!ARBfp1.0 OPTION ARB_draw_buffers; MOV result.color[0], {1, 0, 0, 1}; MOV result.color[1], {0, 1, 0, 1}; END",
       kRed, kGreen},
  };
  glColor4fv(kBlue.data());
  for (const auto& c : kCases) {
    if (c.program) Load(GL_FRAGMENT_PROGRAM_ARB, c.program);
    c.program ? glEnable(GL_FRAGMENT_PROGRAM_ARB) : glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // Clears both draw buffers, so what the previous case drew can't pass for this one's result.
    glClear(GL_COLOR_BUFFER_BIT);
    glRectf(-1, -1, 1, 1);
    for (const auto& [buffer, expected] : {std::pair{GL_BACK, c.back}, {GL_FRONT, c.front}}) {
      glReadBuffer(buffer);
      EXPECT_TRUE(IsColor(ReadPixel(8, 8), expected))
          << (c.program ? c.program : "fixed function") << ", buffer " << buffer;
    }
  }
}

// Runs the cases of `Programs` once for each renderer; the query test below stands outside this.
INSTANTIATE_TEST_SUITE_P(Renderers, Programs, testing::ValuesIn(kRenderers), RendererName);

using ProgramQueries = GlTest;

// Each query that writes into the caller's room refuses a negative size and writes nothing, and takes a size of 0.
TEST_F(ProgramQueries, RefuseANegativeRoomAndWriteNothing) {
  const GLuint program = GL_PROC(CreateProgram)();
  // Both `tint` and `shade` are used, so index 0 is valid in the uniform and attribute queries,
  // and an error there can come only from the size.
  ASSERT_TRUE(LinkShaders(program, "attribute vec4 tint; void main() { gl_Position = gl_Vertex * tint; }",
                          "uniform vec4 shade; void main() { gl_FragColor = shade; }"));
  GLuint shader = 0;
  GL_PROC(GetAttachedShaders)(program, 1, nullptr, &shader);
  ASSERT_NE(shader, 0u);

  struct Call {
    GLuint program, shader;
    GLsizei room;
    GLsizei* length;
    char* text;
  };
  GLint size = 0;
  GLenum type = 0;
  const struct {
    const char* name;
    std::function<void(const Call&)> query;
  } kQueries[] = {
      {"glGetShaderSource", [](const Call& c) { return GL_PROC(GetShaderSource)(c.shader, c.room, c.length, c.text); }},
      {"glGetShaderInfoLog",
       [](const Call& c) { return GL_PROC(GetShaderInfoLog)(c.shader, c.room, c.length, c.text); }},
      {"glGetProgramInfoLog",
       [](const Call& c) { return GL_PROC(GetProgramInfoLog)(c.program, c.room, c.length, c.text); }},
      {"glGetActiveUniform",
       [&](const Call& c) { return GL_PROC(GetActiveUniform)(c.program, 0, c.room, c.length, &size, &type, c.text); }},
      {"glGetActiveAttrib",
       [&](const Call& c) { return GL_PROC(GetActiveAttrib)(c.program, 0, c.room, c.length, &size, &type, c.text); }},
      {"glGetAttachedShaders",
       [](const Call& c) {
         // Here the room counts shader names and not characters; the buffer is aligned for GLuint
         // to allow the cast.
         return GL_PROC(GetAttachedShaders)(c.program, c.room, c.length, reinterpret_cast<GLuint*>(c.text));
       }},
  };
  for (const auto& [name, query] : kQueries) {
    SCOPED_TRACE(name);
    for (const GLsizei room : {-1, 0}) {
      constexpr GLsizei kUntouched = 77;
      GLsizei length = kUntouched;
      alignas(GLuint) char text[8] = "guard";
      query({program, shader, room, &length, text});
      EXPECT_EQ(glGetError(), room < 0 ? GLenum{GL_INVALID_VALUE} : GLenum{GL_NO_ERROR}) << room;
      // A size of 0 is legal and reports a length of 0, yet not even a terminator may be written,
      // as there is no room for one. A refused call must leave the length alone too.
      EXPECT_EQ(length, room < 0 ? kUntouched : 0) << room;
      EXPECT_STREQ(text, "guard") << room;
    }
  }
}

}  // namespace
}  // namespace vek::test
