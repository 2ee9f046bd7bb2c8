// A program for one stage beside the fixed function of the other, whichever kind of program it is.

#include <functional>
#include <string>

#include "base/text.h"
#include "renderer_test.h"

namespace vek::test {
namespace {

// The shader and program texts in the mixes spell this index out, as gl_TexCoord[7] and
// result.texcoord[7], and a loop there runs to 8, so a change here has to be made in those places
// too.
constexpr int kLastUnit = 7;

// Brackets one run of a mix. The attribute stack brings back enables, fog, lighting, materials and
// texture bindings, but neither the program in use nor the matrices. The destructor therefore
// drops the program itself, and a mix that changes a matrix puts it back in its own draw function.
struct SavedState {
  SavedState() { glPushAttrib(GL_ALL_ATTRIB_BITS); }
  ~SavedState() {
    glPopAttrib();
    GL_PROC(UseProgram)(0);
  }
};

// The text goes to whichever program object is bound to the target, which is the default object
// where the caller has bound none. The length is passed explicitly, so no terminator is needed.
void Load(GLenum target, const std::string& text) {
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
}

/// The program of these shaders, where it links; a null text leaves the stage out. Else 0, and `log` tells why.
GLuint Link(const char* vertex, const char* fragment, std::string* log = nullptr) {
  GLuint program = GL_PROC(CreateProgram)();
  for (const auto& [type, text] : {std::pair(GL_VERTEX_SHADER, vertex), {GL_FRAGMENT_SHADER, fragment}}) {
    if (!text) continue;
    const GLuint shader = GL_PROC(CreateShader)(type);
    GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
    // The compile status is not asked for. A shader that fails to compile makes the link fail, so
    // callers have a single result to test.
    GL_PROC(CompileShader)(shader);
    GL_PROC(AttachShader)(program, shader);
    // Deleting an attached shader only marks it. It lives as long as the program holds it, so
    // deleting the program later frees its shaders as well and no caller has to track them.
    GL_PROC(DeleteShader)(shader);
  }
  GL_PROC(LinkProgram)(program);
  GLint linked = 0;
  GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &linked);
  if (log) {
    // The log is fetched whether or not the link succeeded, cut to 1023 characters, and before the
    // program can be deleted below.
    char text[1024] = "";
    GL_PROC(GetProgramInfoLog)(program, sizeof text, nullptr, text);
    *log = text;
  }
  // The exchange passes the old name to the deletion and leaves 0 in its place, so a failed link
  // returns 0 and leaves no object behind.
  if (!linked) GL_PROC(DeleteProgram)(std::exchange(program, 0));
  return program;
}

// A failed link is reported but does not stop the test: name 0 is then put in use, which means no
// shaders at all. While a display list is being compiled, the objects are still created and linked
// at once, and just the UseProgram call is recorded.
GLuint Use(const char* vertex, const char* fragment) {
  std::string log;
  const GLuint program = Link(vertex, fragment, &log);
  EXPECT_NE(program, 0u) << log;
  GL_PROC(UseProgram)(program);
  return program;
}

/// A point at the centre of the window, read three pixels off: inside a point of size 9, outside one of size 1.
Color CentrePoint() {
  // The point's centre falls at 32, 32. At size 9 it spans 27.5 to 36.5 and covers the pixel
  // centre 35.5; at size 1 it ends at 32.5, and the read returns the clear colour.
  ClearTo({0, 0, 0, 0});
  glBegin(GL_POINTS), glVertex2f(0, 0), glEnd();
  return ReadPixel(35, 35);
}

/// A one-texel texture of `color` on `unit`, enabled, modulating.
void Texture(int unit, const Color& color) {
  GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // A single texel is a complete mipmap chain in itself, but the projective mix puts a 2 by 2
  // image into this texture. With the default mipmapping filter that image would be incomplete,
  // and the unit would act as if disabled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, color.data());
  glEnable(GL_TEXTURE_2D);
  // Unit 0 is made active again because the calls that follow in a mix, such as a second
  // glTexImage2D, expect it.
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
}

// Covers the whole window and returns its centre pixel. The rectangle runs counter-clockwise and
// is front-facing by default; the clockwise quad shows its back, which is how the mixes reach back
// colours and back materials. Depth is cleared as well, so that one mix may draw more than once.
Color Quad(bool clockwise = false) {
  ClearTo({0, 0, 0, 0}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (clockwise)
    glBegin(GL_QUADS), glVertex2f(-1, -1), glVertex2f(-1, 1), glVertex2f(1, 1), glVertex2f(1, -1), glEnd();
  else
    glRectf(-1, -1, 1, 1);
  return ReadPixel(32, 32);
}

/// A face lit by its specular part alone, half green, drawn by a fragment shader that shows the green of its primary
/// colour in red and of its secondary colour in green.
void LitBySpecularOnly(GLenum colorControl) {
  // With the ambient light, the diffuse and the ambient material black, the specular term is all
  // that remains. A shininess of 0 raises its factor to the power 0, giving 1, so green is 0.5
  // times the white specular of light 0. Separate control leaves primary green at 0 and puts 0.5
  // in the secondary colour; single control puts 0.5 in the primary.
  glEnable(GL_LIGHTING), glEnable(GL_LIGHT0), glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kBlack.data());
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, colorControl);
  const Color specular = {0, 0.5f, 0, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kBlack.data()), glMaterialfv(GL_FRONT, GL_AMBIENT, kBlack.data());
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular.data()), glMaterialf(GL_FRONT, GL_SHININESS, 0);
  // The normal points along the default direction of light 0. A normal turned away from the light
  // would get no specular part.
  glNormal3f(0, 0, 1);
  Use(nullptr, "void main() { gl_FragColor = vec4(gl_Color.g, gl_SecondaryColor.g, 0, 1); }");
}

// One row of the table. The set-up function runs directly and also while a list is being compiled,
// so it has to consist of state that a list can replay. The draw function runs outside the list
// both times, and is where matrices are put back. The expected colour is that of the pixel which
// the draw function returns.
struct MixCase {
  const char* name;
  std::function<void()> setUp;
  std::function<Color()> draw;
  Color expected;
};

using MixedStages = GlTest;

// Runs each row twice, first with its set-up executed directly and then with the set-up replayed
// from a display list, each time inside its own SavedState. The draw function clears before it
// draws, so the pixel cannot come from the row before.
TEST_F(MixedStages, EachProgramMeetsTheFixedStageOfTheOther) {
  // Static storage lets the lambdas without captures below use this colour.
  static constexpr Color kHalf = {0.5f, 0.5f, 0.5f, 1};
  const MixCase kCases[] = {
      {"vertex shader: texture of the last unit",
       [] {
         Texture(kLastUnit, {0, 1, 0, 1});
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1.0); gl_TexCoord[7] = vec4(0.5); }",
             nullptr);
       },
       [] { return Quad(); }, kGreen},
      {"vertex shader: colour sum",
       [] {
         // The sum adds red, green and blue but not alpha: 0.5 + 0, 0 + 0.5 and 0 + 0.25, with the
         // alpha of the primary colour kept at 1 although the secondary one carries 0.75.
         glEnable(GL_COLOR_SUM);
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(0.5, 0, 0, 1);"
             " gl_FrontSecondaryColor = vec4(0, 0.5, 0.25, 0.75); }",
             nullptr);
       },
       [] { return Quad(); },
       {0.5f, 0.5f, 0.25f, 1}},
      {"vertex shader: fog",
       [] {
         // Linear fog from 0 to 1 gives the factor (1 - 0.25) / (1 - 0) = 0.75, so the result is
         // 0.75 of red plus 0.25 of the blue fog colour.
         glEnable(GL_FOG), glFogi(GL_FOG_MODE, GL_LINEAR), glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 1);
         glFogfv(GL_FOG_COLOR, kBlue.data());
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1); gl_FogFragCoord = 0.25; }",
             nullptr);
       },
       [] { return Quad(); },
       {0.75f, 0, 0.25f, 1}},
      {"vertex shader: back colour",
       [] {
         // With two sides enabled the clockwise quad takes gl_BackColor. The next mix leaves the
         // enable out and expects the front colour on the same back-facing quad.
         glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1);"
             " gl_BackColor = vec4(0, 1, 0, 1); }",
             nullptr);
       },
       [] { return Quad(true); }, kGreen},
      {"vertex shader: front colour without two sides",
       [] {
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1);"
             " gl_BackColor = vec4(0, 1, 0, 1); }",
             nullptr);
       },
       [] { return Quad(true); }, kRed},
      {"vertex shader: point size",
       [] {
         // The size that the shader writes counts only under this enable. The next mix turns it
         // round: the state says 9, the shader writes 1 without the enable, and the point still
         // has to reach the pixel read.
         glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
         Use("void main() { gl_Position = vec4(0, 0, 0, 1); gl_FrontColor = vec4(0, 0, 1, 1); gl_PointSize = 9.0; }",
             nullptr);
       },
       CentrePoint, kBlue},
      {"vertex shader: the point size of the state without the program's",
       [] {
         glPointSize(9);
         Use("void main() { gl_Position = vec4(0, 0, 0, 1); gl_FrontColor = vec4(0, 0, 1, 1); gl_PointSize = 1.0; }",
             nullptr);
       },
       CentrePoint, kBlue},
      {"vertex shader: flat back colours",
       [] {
         // The triangle is clockwise and flat, so it takes the back colour of its last vertex,
         // which is green. Red would mean the front colour or the first vertex, and blue the
         // second vertex.
         glShadeModel(GL_FLAT), glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1); gl_BackColor = gl_Color; }",
             nullptr);
       },
       [] {
         ClearTo({0, 0, 0, 0});
         glBegin(GL_TRIANGLES);
         glColor3f(1, 0, 0), glVertex2f(-1, -1);
         glColor3f(0, 0, 1), glVertex2f(-1, 3);
         glColor3f(0, 1, 0), glVertex2f(3, -1);
         glEnd();
         return ReadPixel(10, 10);
       },
       kGreen},
      {"vertex shader: a cube map and a 3D texture of other units",
       [] {
         GL_PROC(ActiveTexture)(GL_TEXTURE3);
         GLuint names[2];
         glGenTextures(2, names);
         glBindTexture(GL_TEXTURE_CUBE_MAP, names[0]);
         for (int face = 0; face < 6; ++face) {
           // Face 5 is the negative z face. The coordinate 0.1, -0.2, -1.0 has its largest part
           // along negative z, so it must find the green texel; the other faces are magenta.
           const Color texel = face == 5 ? Color{0, 1, 0, 1} : Color{1, 0, 1, 1};
           glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, texel.data());
         }
         glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         glEnable(GL_TEXTURE_CUBE_MAP);
         GL_PROC(ActiveTexture)(GL_TEXTURE5);
         glBindTexture(GL_TEXTURE_3D, names[1]);
         const Color slices[] = {{1, 1, 1, 1}, {1, 1, 1, 0.5f}};
         GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA, 1, 1, 2, 0, GL_RGBA, GL_FLOAT, slices);
         // A depth of 2 would need a second mipmap level under the default filter, so a filter
         // without mipmaps is required here. The coordinate 0.75 then lands at 1.5 of 2 slices,
         // which picks slice 1 and its alpha of 0.5.
         glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
         glEnable(GL_TEXTURE_3D);
         GL_PROC(ActiveTexture)(GL_TEXTURE0);
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1.0);"
             " gl_TexCoord[3] = vec4(0.1, -0.2, -1.0, 1.0); gl_TexCoord[5] = vec4(0.5, 0.5, 0.75, 1.0); }",
             nullptr);
       },
       [] { return Quad(); },
       {0, 1, 0, 0.5f}},
      {"vertex shader: every unit, fog, colour sum and the back",
       [] {
         // The textures are white and change nothing, but all eight coordinate sets are in use.
         // The back colours sum to 0.5, 0.5, 0, and a fog factor of 0.5 halves that and adds half
         // of blue: 0.25, 0.25, 0.5.
         for (int unit = 0; unit < 8; ++unit) Texture(unit, {1, 1, 1, 1});
         glEnable(GL_COLOR_SUM), glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
         glEnable(GL_FOG), glFogi(GL_FOG_MODE, GL_LINEAR), glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 1);
         glFogfv(GL_FOG_COLOR, kBlue.data());
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1); gl_BackColor = vec4(0.5, 0, 0, "
             "1);"
             " gl_FrontSecondaryColor = vec4(0, 1, 0, 1); gl_BackSecondaryColor = vec4(0, 0.5, 0, 1);"
             " gl_FogFragCoord = 0.5; for (int i = 0; i < 8; ++i) gl_TexCoord[i] = vec4(0.5); }",
             nullptr);
       },
       [] { return Quad(true); },
       {0.25f, 0.25f, 0.5f, 1}},
      {"fragment shader: fixed lighting",
       [] {
         // No light is enabled, so the colour is the model's ambient 0.5 times the material's 1.
         // Alpha comes from the diffuse material.
         glEnable(GL_LIGHTING);
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kHalf.data());
         const Color ambient = {1, 1, 1, 1};
         glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient.data());
         Use(nullptr, "void main() { gl_FragColor = gl_Color; }");
       },
       [] { return Quad(); }, kHalf},
      {"fragment shader: the specular part apart",
       [] { LitBySpecularOnly(GL_SEPARATE_SPECULAR_COLOR); },
       [] { return Quad(); },
       {0, 0.5f, 0, 1}},
      {"fragment shader: the specular part in the colour",
       [] { LitBySpecularOnly(GL_SINGLE_COLOR); },
       [] { return Quad(); },
       {0.5f, 0, 0, 1}},
      {"fragment shader: texgen and texture matrix of the last unit",
       [] {
         // Texgen and the texture matrix belong to the active unit, hence the switch. The plane
         // yields s = 0.25 times w, which is 0.25, and the matrix doubles it to 0.5. A result of
         // 0.25 would mean that the matrix was skipped.
         GL_PROC(ActiveTexture)(GL_TEXTURE0 + kLastUnit);
         const float plane[] = {0, 0, 0, 0.25f};
         glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR), glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
         glEnable(GL_TEXTURE_GEN_S);
         glMatrixMode(GL_TEXTURE), glLoadIdentity(), glScalef(2, 1, 1), glMatrixMode(GL_MODELVIEW);
         GL_PROC(ActiveTexture)(GL_TEXTURE0);
         Use(nullptr, "void main() { gl_FragColor = vec4(gl_TexCoord[7].s, 0, 0, 1); }");
       },
       [] {
         const Color color = Quad();
         GL_PROC(ActiveTexture)(GL_TEXTURE0 + kLastUnit);
         // The attribute stack does not hold matrices, so the texture matrix of the last unit is
         // reset here, after the pixel has been read.
         glMatrixMode(GL_TEXTURE), glLoadIdentity(), glMatrixMode(GL_MODELVIEW);
         GL_PROC(ActiveTexture)(GL_TEXTURE0);
         return color;
       },
       {0.5f, 0, 0, 1}},
      {"fragment shader: secondary colour and fog coordinate",
       [] {
         // Without this source the fog coordinate would be the eye distance, which is 0 for this
         // quad, and not the 0.75 set below.
         glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
         GL_PROC(FogCoordf)(0.75f);
         GL_PROC(SecondaryColor3f)(0, 0.5f, 0);
         Use(nullptr, "void main() { gl_FragColor = vec4(gl_FogFragCoord, gl_SecondaryColor.g, 0, 1); }");
       },
       [] { return Quad(); },
       {0.75f, 0.5f, 0, 1}},
      {"fragment shader: facing",
       [] { Use(nullptr, "void main() { gl_FragColor = gl_FrontFacing ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1); }"); },
       [] { return Quad(true); }, kGreen},
      {"vertex program: secondary colour, fog and the last set",
       [] {
         // Texturing comes first, then the sum, then fog: 0.5, 0, 0 times 1, 1, 0 stays as it is,
         // the secondary colour makes it 0.5, 0.5, 0, and the factor 0.5 mixes in blue to give
         // 0.25, 0.25, 0.5.
         glEnable(GL_COLOR_SUM);
         glEnable(GL_FOG), glFogi(GL_FOG_MODE, GL_LINEAR), glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 1);
         glFogfv(GL_FOG_COLOR, kBlue.data());
         Texture(kLastUnit, {1, 1, 0, 1});
         glEnable(GL_VERTEX_PROGRAM_ARB);
         Load(GL_VERTEX_PROGRAM_ARB,
              "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, {0.5, 0, 0, 1};\n"
              "MOV result.color.secondary, {0, 0.5, 0, 1};\nMOV result.fogcoord.x, 0.5;\n"
              "MOV result.texcoord[7], 0.5;\nEND\n");
       },
       [] { return Quad(); },
       {0.25f, 0.25f, 0.5f, 1}},
      {"vertex program: back colour and point size",
       [] {
         // Two checks share one result. A point counts as front-facing, so it has to be red and
         // large enough to reach the pixel read; the clockwise quad then has to be green. If the
         // point is wrong, the draw function returns an empty colour, which cannot match.
         glEnable(GL_VERTEX_PROGRAM_ARB), glEnable(GL_VERTEX_PROGRAM_TWO_SIDE), glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
         Load(GL_VERTEX_PROGRAM_ARB,
              "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, {1, 0, 0, 1};\n"
              "MOV result.color.back, {0, 1, 0, 1};\nMOV result.pointsize.x, 9;\nEND\n");
       },
       [] { return IsColor(CentrePoint(), kRed) ? Quad(true) : Color{}; }, kGreen},
      {"fragment program: fixed fog coordinate, secondary colour and texgen",
       [] {
         // Each channel carries one input: red the fog coordinate 0.75, green the secondary colour
         // 0.5, and blue the generated s of 0.25, which no texture matrix scales here.
         glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
         GL_PROC(FogCoordf)(0.75f);
         GL_PROC(SecondaryColor3f)(0, 0.5f, 0);
         GL_PROC(ActiveTexture)(GL_TEXTURE0 + kLastUnit);
         const float plane[] = {0, 0, 0, 0.25f};
         glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR), glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
         glEnable(GL_TEXTURE_GEN_S);
         GL_PROC(ActiveTexture)(GL_TEXTURE0);
         glEnable(GL_FRAGMENT_PROGRAM_ARB);
         Load(GL_FRAGMENT_PROGRAM_ARB,
              "!!ARBfp1.0\nMOV result.color.r, fragment.fogcoord.x;\nMOV result.color.g, fragment.color.secondary.g;\n"
              "MOV result.color.b, fragment.texcoord[7].x;\nMOV result.color.a, 1;\nEND\n");
       },
       [] { return Quad(); },
       {0.75f, 0.5f, 0.25f, 1}},
      {"shader over enabled programs, then the programs again",
       [] {
         // The shader replaces the enabled vertex program, while the enabled fragment program
         // still serves the other stage and passes red through. Once the shader is dropped, the
         // vertex program's blue has to return without being enabled or loaded again.
         glEnable(GL_VERTEX_PROGRAM_ARB), glEnable(GL_FRAGMENT_PROGRAM_ARB);
         Load(GL_VERTEX_PROGRAM_ARB,
              "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, {0, 0, 1, 1};\nEND\n");
         Load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n");
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1); }", nullptr);
       },
       [] {
         const Color shader = Quad();
         GL_PROC(UseProgram)(0);
         // A wrong first picture is turned into an empty colour, so the single comparison with
         // blue covers both pictures.
         return IsColor(shader, kRed) ? Quad() : Color{};
       },
       kBlue},
      {"vertex shader: flat colours of the last vertex",
       [] {
         // Both colours come from the last vertex, each with 0.5 of blue, and the sum makes full
         // blue. If just one of them were flat or summed, the pixel would fall short of it.
         glShadeModel(GL_FLAT), glEnable(GL_COLOR_SUM);
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color;"
             " gl_FrontSecondaryColor = gl_SecondaryColor; }",
             nullptr);
       },
       [] {
         ClearTo({0, 0, 0, 0});
         glBegin(GL_TRIANGLES);
         glColor3f(1, 0, 0), GL_PROC(SecondaryColor3f)(0, 0, 0), glVertex2f(-1, -1);
         glColor3f(0, 1, 0), GL_PROC(SecondaryColor3f)(0, 0, 0), glVertex2f(3, -1);
         glColor3f(0, 0, 0.5f), GL_PROC(SecondaryColor3f)(0, 0, 0.5f), glVertex2f(-1, 3);
         glEnd();
         return ReadPixel(10, 10);
       },
       kBlue},
      {"vertex shader: a projective coordinate",
       [] {
         const Color texels[] = {kRed, kGreen, kBlue, kWhite};
         Texture(0, kRed);
         // This replaces the image of the texture that the call above left bound on unit 0. The
         // coordinate 0.125, 0.375 divided by q = 0.5 is 0.25, 0.75, the left texel of the second
         // row, which is blue. Without the division it would be the red one in the first row.
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
         Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1.0);"
             " gl_TexCoord[0] = vec4(0.125, 0.375, 0.0, 0.5); }",
             nullptr);
       },
       [] { return Quad(); }, kBlue},
      {"fragment shader: two-sided lighting",
       [] {
         glEnable(GL_LIGHTING), glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kBlack.data());
         // No light is enabled and the ambient light is black, so the emission is the whole colour
         // and tells which side's material was used.
         glMaterialfv(GL_FRONT, GL_EMISSION, kRed.data()), glMaterialfv(GL_BACK, GL_EMISSION, kGreen.data());
         Use(nullptr, "void main() { gl_FragColor = gl_Color; }");
       },
       [] { return Quad(true); }, kGreen},
      {"fragment shader: the eye distance as fog coordinate",
       [] {
         // The fog coordinate comes from the eye distance unless the state says otherwise, and the
         // translation puts the quad 0.5 away. The matching pop is in the draw function, because
         // SavedState does not cover the matrix stack.
         glMatrixMode(GL_MODELVIEW), glPushMatrix(), glTranslatef(0, 0, -0.5f);
         Use(nullptr, "void main() { gl_FragColor = vec4(gl_FogFragCoord, 0, 0, 1); }");
       },
       [] {
         const Color color = Quad();
         glMatrixMode(GL_MODELVIEW), glPopMatrix();
         return color;
       },
       {0.5f, 0, 0, 1}},
  };
  for (const MixCase& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      SavedState saved;
      c.setUp();
      // The tolerance of two and a half steps of an 8-bit channel leaves room for rounding: 0.5 is
      // 127.5 steps and has no exact value.
      EXPECT_TRUE(IsColor(c.draw(), c.expected, 2.5f / 255));
    }
    glDisable(GL_VERTEX_PROGRAM_ARB), glDisable(GL_FRAGMENT_PROGRAM_ARB);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    // The same again from a display list.
    {
      SavedState saved;
      const GLuint list = glGenLists(1);
      // GL_COMPILE records without executing, so the state takes effect at glCallList. Client
      // arrays such as planes and texels are read during the recording, which is why the set-up
      // functions may keep them as locals.
      glNewList(list, GL_COMPILE), c.setUp(), glEndList();
      glCallList(list);
      EXPECT_TRUE(IsColor(c.draw(), c.expected, 2.5f / 255)) << "from a list";
      glDeleteLists(list, 1);
    }
    glDisable(GL_VERTEX_PROGRAM_ARB), glDisable(GL_FRAGMENT_PROGRAM_ARB);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
}

// Each mix in turn with nothing put back between them, over frames and from one list, so that what one mix leaves
// set up for its stages cannot reach the next. A stage that the program in use has no shader for is served by the
// enabled program of that stage, or else by the fixed function.
TEST_F(MixedStages, TheMixesFollowEachOtherFrameByFrameAndInAList) {
  glColor3f(1, 1, 1);
  // The shared state is chosen so that the red or blue of a step tells which stage supplied the
  // fog coordinate: the fixed function passes on 0.5, the vertex shader writes 0 and the vertex
  // program writes 1.
  glEnable(GL_FOG), glFogi(GL_FOG_MODE, GL_LINEAR), glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 1);
  glFogfv(GL_FOG_COLOR, kBlue.data());
  glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
  GL_PROC(FogCoordf)(0.5f);
  const GLuint vertexOnly =
      Use("void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(1, 0, 0, 1); gl_FogFragCoord = 0.0; }", nullptr);
  const GLuint fragmentOnly = Use(nullptr, "void main() { gl_FragColor = vec4(gl_FogFragCoord, 1, 0, 1); }");
  const GLuint both =
      Use("void main() { gl_Position = gl_Vertex; }", "void main() { gl_FragColor = vec4(0, 1, 1, 1); }");
  GL_PROC(UseProgram)(0);
  GLuint programs[2];
  GL_PROC(GenProgramsARB)(2, programs);
  // Load writes to the bound object, so each bind has to come before its text.
  GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, programs[0]);
  Load(GL_VERTEX_PROGRAM_ARB,
       "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, {0, 1, 0, 1};\n"
       "MOV result.fogcoord.x, 1;\nEND\n");
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, programs[1]);
  Load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.fogcoord.x;\nEND\n");
  struct Step {
    const char* name;
    GLuint program;
    bool vertexProgram, fragmentProgram;
    Color expected;
  };
  // Fixed function: white at a fog factor of 0.5 gives 0.5, 0.5, 1. The vertex shader's coordinate
  // 0 leaves red without fog, and the vertex program's 1 turns its green wholly into blue. The
  // fragment stages apply no fog themselves but show the coordinate, so red goes from 0.5 to 1
  // when the vertex program is enabled beside them.
  const Step kSteps[] = {
      {"fixed", 0, false, false, {0.5f, 0.5f, 1, 1}},
      {"vertex shader", vertexOnly, false, false, kRed},
      {"vertex program", 0, true, false, kBlue},
      {"fragment shader", fragmentOnly, false, false, {0.5f, 1, 0, 1}},
      {"fragment program", 0, false, true, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"both programs", 0, true, true, kWhite},
      {"fragment shader over both programs", fragmentOnly, true, true, {1, 1, 0, 1}},
      {"both shaders over both programs", both, true, true, {0, 1, 1, 1}},
      {"vertex shader over a fragment program", vertexOnly, false, true, {0, 0, 0, 0}},
      {"fixed again", 0, false, false, {0.5f, 0.5f, 1, 1}},
  };
  // Sets all three selectors on each call, off as well as on, so a step does not depend on the one
  // before it.
  const auto select = [](const Step& step) {
    GL_PROC(UseProgram)(step.program);
    step.vertexProgram ? glEnable(GL_VERTEX_PROGRAM_ARB) : glDisable(GL_VERTEX_PROGRAM_ARB);
    step.fragmentProgram ? glEnable(GL_FRAGMENT_PROGRAM_ARB) : glDisable(GL_FRAGMENT_PROGRAM_ARB);
  };
  const GLuint lists = glGenLists(std::size(kSteps));
  for (size_t i = 0; i < std::size(kSteps); ++i) {
    // glGenLists returns the first of a consecutive range, so list i holds step i. Nothing is
    // drawn while these are compiled.
    glNewList(lists + static_cast<GLuint>(i), GL_COMPILE);
    select(kSteps[i]);
    glRectf(-1, -1, 1, 1);
    glEndList();
  }
  for (int frame = 0; frame < 3; ++frame) {
    for (size_t i = 0; i < std::size(kSteps); ++i) {
      const Step& step = kSteps[i];
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", " << step.name);
      ClearTo({0, 0, 0, 0});
      // Frames 0 and 2 issue the calls directly and frame 1 replays the lists, so the change
      // between the two ways is crossed in both directions.
      if (frame == 1) {
        glCallList(lists + static_cast<GLuint>(i));
      } else {
        select(step);
        glRectf(-1, -1, 1, 1);
      }
      EXPECT_TRUE(IsColor(ReadPixel(32, 32), step.expected, 2.5f / 255));
    }
    SwapBuffers(dc);
  }
  glDeleteLists(lists, std::size(kSteps));
}

// The vertex shader may write what the fragment shader leaves unread, and the fragment shader may declare what it
// does not read; a varying that both read and write links only when both give it one type.
TEST_F(MixedStages, VaryingsLinkByWhatTheFragmentShaderReads) {
  // Where links is false, nothing is drawn and the expected colour stays at its default.
  struct LinkCase {
    const char* vertex;
    const char* fragment;
    bool links;
    Color expected;
  };
  const LinkCase kCases[] = {
      {"varying vec4 unread; void main() { gl_Position = gl_Vertex; unread = vec4(1.0); gl_FrontColor = vec4(0, 1, 0, "
       "1); }",
       "void main() { gl_FragColor = gl_Color; }", true, kGreen},
      {"varying vec3 v; void main() { gl_Position = gl_Vertex; v = vec3(1.0); }",
       "varying vec4 v; void main() { gl_FragColor = v; }", false},
      {"varying vec4 v; void main() { gl_Position = gl_Vertex; v = vec4(0, 0, 1, 1); }",
       "varying vec4 v; varying vec4 w; void main() { gl_FragColor = v; }", true, kBlue},
      {"void main() { gl_Position = gl_Vertex; gl_TexCoord[7] = vec4(0.5, 0.25, 0, 1); }",
       "void main() { gl_FragColor = vec4(gl_TexCoord[7].xy, 0, 1); }",
       true,
       {0.5f, 0.25f, 0, 1}},
  };
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.fragment);
    const GLuint program = Link(c.vertex, c.fragment);
    // This also fails where a pair links that should be refused, and it ends the test at the first
    // such pair.
    ASSERT_EQ(program != 0, c.links);
    if (c.links) {
      GL_PROC(UseProgram)(program);
      EXPECT_TRUE(IsColor(Quad(), c.expected, 2.5f / 255));
      GL_PROC(UseProgram)(0);
    }
    if (program) GL_PROC(DeleteProgram)(program);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  }
}

// Every coordinate set, both colours, the fog coordinate and as many more vectors as link: each arrives with its own
// value in the largest program that links, and one vector more is refused rather than drawn wrong.
TEST_F(MixedStages, EveryVaryingAndCoordinateSetArrives) {
  GLint sets = 0;
  glGetIntegerv(GL_MAX_TEXTURE_COORDS, &sets);
  // Builds a pair of shaders with the given number of extra vectors and returns its program, or 0
  // if it does not link. The fragment shader adds up how far each input lies from the constant
  // written for it, so one pixel answers for all of them.
  const auto link = [&](int vectors) {
    std::string declarations,
        vertex =
            "void main() { gl_Position = gl_Vertex; gl_FogFragCoord = 0.5;"
            " gl_FrontColor = vec4(0.25); gl_FrontSecondaryColor = vec4(0.75);",
        fragment =
            "void main() { float error = abs(gl_FogFragCoord - 0.5)"
            " + abs(gl_Color.y - 0.25) + abs(gl_SecondaryColor.z - 0.75);";
    for (int n = 0; n < sets; ++n) {
      vertex += Format(" gl_TexCoord[%d] = vec4(%d.0 / 64.0);", n, n);
      fragment += Format(" error += abs(gl_TexCoord[%d].w - %d.0 / 64.0);", n, n);
    }
    for (int n = 0; n < vectors; ++n) {
      declarations += Format("varying vec4 v%d;", n);
      // The numbering goes on from the coordinate sets, so no two inputs share a value: with 8
      // sets these hold 0 to 7 sixty-fourths and v0 holds 8. Swapping two neighbours would add
      // 2/64 to the error.
      vertex += Format(" v%d = vec4(%d.0 / 64.0, 0.5, 0.25, 1.0);", n, n + sets);
      fragment += Format(" error += abs(v%d.x - %d.0 / 64.0) + abs(v%d.w - 1.0);", n, n + sets, n);
    }
    vertex = declarations + vertex + " }";
    // The factor of 10 makes small errors visible: an error of 2/64 gives about 0.31 of red and
    // takes as much from green, far beyond the tolerance below.
    fragment = declarations + fragment + " gl_FragColor = vec4(error * 10.0, 1.0 - error * 10.0, 0, 1); }";
    return Link(vertex.c_str(), fragment.c_str());
  };
  int vectors = 0;
  GLuint program = link(vectors);
  ASSERT_NE(program, 0u) << "every coordinate set and colour";
  // Adds one vector at a time until a link is refused. If 3 link and 4 do not, the loop ends with
  // the program of 3 still held and the count at 3.
  while (const GLuint larger = link(vectors + 1)) {
    // The larger program takes the place of the smaller, which is deleted, so a single program is
    // held at any time.
    GL_PROC(DeleteProgram)(std::exchange(program, larger));
    // Bounds the search, so that a linker which never refuses fails the test and does not loop for
    // ever.
    ASSERT_LT(++vectors, 64);
  }
  GL_PROC(UseProgram)(program);
  EXPECT_TRUE(IsColor(Quad(), kGreen, 2.5f / 255)) << vectors << " vectors beside " << sets << " sets";
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(program);
}

}  // namespace
}  // namespace vek::test
