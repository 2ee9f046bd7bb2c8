// Vertices with many attributes: the driver lays out their records itself for glBegin/glEnd, for client arrays that it
// copies and for display lists, and a record wider than the chip's fetch takes must still draw what was given.
#include <string>
#include <vector>

#include "renderer_test.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

using WideVertices = GlTest;

enum class Kind { Generic, Color, Normal, Secondary, Fog, TexCoord };

struct Attribute {
  Kind kind;
  /// The generic attribute's location, or the texture unit.
  GLuint index;
  float value[4];
};

enum class Mode { Immediate, ClientArrays, List };

constexpr const char* kModeNames[] = {"glBegin/glEnd", "client arrays", "a display list"};

/// A triangle that covers the window; every vertex has the same attributes.
constexpr float kCorners[3][4] = {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}};

void Give(const Attribute& a) {
  const float* v = a.value;
  switch (a.kind) {
    case Kind::Generic: return GL_PROC(VertexAttrib4f)(a.index, v[0], v[1], v[2], v[3]);
    case Kind::Color: return glColor4f(v[0], v[1], v[2], v[3]);
    case Kind::Normal: return glNormal3f(v[0], v[1], v[2]);
    case Kind::Secondary: return GL_PROC(SecondaryColor3f)(v[0], v[1], v[2]);
    case Kind::Fog: return GL_PROC(FogCoordf)(v[0]);
    case Kind::TexCoord: return GL_PROC(MultiTexCoord4f)(GL_TEXTURE0 + a.index, v[0], v[1], v[2], v[3]);
  }
}

void GiveVertices(const std::vector<Attribute>& attributes) {
  glBegin(GL_TRIANGLES);
  for (const auto& corner : kCorners) {
    for (const Attribute& a : attributes) Give(a);
    glVertex4fv(corner);
  }
  glEnd();
}

/// Each attribute in an array of its own, which the driver copies into records before the draw.
void DrawClientArrays(const std::vector<Attribute>& attributes) {
  std::vector<std::vector<float>> arrays;
  for (const Attribute& a : attributes) {
    std::vector<float>& array = arrays.emplace_back();
    for (int v = 0; v < 3; ++v) array.insert(array.end(), a.value, a.value + 4);
    const float* data = array.data();
    switch (a.kind) {
      case Kind::Generic:
        GL_PROC(VertexAttribPointer)(a.index, 4, GL_FLOAT, GL_FALSE, 16, data);
        GL_PROC(EnableVertexAttribArray)(a.index);
        break;
      case Kind::Color:
        glColorPointer(4, GL_FLOAT, 16, data);
        glEnableClientState(GL_COLOR_ARRAY);
        break;
      case Kind::Normal:
        glNormalPointer(GL_FLOAT, 16, data);
        glEnableClientState(GL_NORMAL_ARRAY);
        break;
      case Kind::Secondary:
        GL_PROC(SecondaryColorPointer)(3, GL_FLOAT, 16, data);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        break;
      case Kind::Fog:
        GL_PROC(FogCoordPointer)(GL_FLOAT, 16, data);
        glEnableClientState(GL_FOG_COORDINATE_ARRAY);
        break;
      case Kind::TexCoord:
        GL_PROC(ClientActiveTexture)(GL_TEXTURE0 + a.index);
        glTexCoordPointer(4, GL_FLOAT, 16, data);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        break;
    }
  }
  glVertexPointer(4, GL_FLOAT, 0, kCorners);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  for (const Attribute& a : attributes) {
    if (a.kind == Kind::Generic) GL_PROC(DisableVertexAttribArray)(a.index);
    if (a.kind == Kind::TexCoord) {
      GL_PROC(ClientActiveTexture)(GL_TEXTURE0 + a.index);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  }
  for (const GLenum array :
       {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORDINATE_ARRAY})
    glDisableClientState(array);
  GL_PROC(ClientActiveTexture)(GL_TEXTURE0);
}

void Draw(Mode mode, const std::vector<Attribute>& attributes) {
  switch (mode) {
    case Mode::Immediate: return GiveVertices(attributes);
    case Mode::ClientArrays: return DrawClientArrays(attributes);
    case Mode::List: {
      const GLuint list = glGenLists(1);
      glNewList(list, GL_COMPILE);
      GiveVertices(attributes);
      glEndList();
      glCallList(list);
      glDeleteLists(list, 1);
      return;
    }
  }
}

/// A shader that reads `count` vec4 attributes besides gl_Vertex and adds them up, attribute i into channel i % 3.
/// Attribute i holds (i + 1) / 64 there and 0 elsewhere, so each of them shows in the colour.
TEST_F(WideVertices, AShaderReadsEveryAttributeOfAWideVertex) {
  // With gl_Vertex, 16 bytes for each: 112 and 128 bytes, and 160.
  for (const int count : {6, 7, 9}) {
    std::string declarations, sum = "vec4(0.0, 0.0, 0.0, 1.0)";
    std::vector<Attribute> attributes;
    Color expected = {0, 0, 0, 1};
    for (int i = 0; i < count; ++i) {
      declarations += "attribute vec4 a" + std::to_string(i) + ";\n";
      sum += " + a" + std::to_string(i);
      Attribute a = {Kind::Generic, GLuint(i + 1), {0, 0, 0, 0}};
      a.value[i % 3] = float(i + 1) / 64;
      expected[i % 3] += a.value[i % 3];
      attributes.push_back(a);
    }
    const std::string vertex = declarations + "void main() { gl_FrontColor = " + sum + "; gl_Position = gl_Vertex; }\n";
    const GLuint program = GL_PROC(CreateProgram)();
    for (int i = 0; i < count; ++i) GL_PROC(BindAttribLocation)(program, i + 1, ("a" + std::to_string(i)).c_str());
    ASSERT_TRUE(LinkShaders(program, vertex, "void main() { gl_FragColor = gl_Color; }\n"));
    GL_PROC(UseProgram)(program);
    for (const Mode mode : {Mode::Immediate, Mode::ClientArrays, Mode::List}) {
      ClearTo(kBlack);
      Draw(mode, attributes);
      EXPECT_PIXEL(4, 4, expected) << count << " attributes, " << kModeNames[int(mode)];
      EXPECT_PIXEL(60, 60, expected) << count << " attributes, " << kModeNames[int(mode)];
    }
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
  }
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

/// The fixed stages with a colour, a normal, a secondary colour, a fog coordinate and a coordinate for each of `units`
/// textures. Each texture is black at s < 0.5 and white above, so a unit that misses its coordinate turns the picture
/// black; the colour sum and the fog, at half its linear range, give the rest.
TEST_F(WideVertices, TheFixedStagesReadEveryAttributeOfAWideVertex) {
  GLint maxUnits = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &maxUnits);
  constexpr unsigned char kTexels[] = {0, 0, 0, 255, 255, 255, 255, 255};
  std::vector<GLuint> textures(maxUnits);
  glGenTextures(maxUnits, textures.data());
  for (const int units : {3, 4, 5, 8}) {
    if (units > maxUnits) continue;
    std::vector<Attribute> attributes = {{Kind::Color, 0, {0.6f, 0.2f, 0.4f, 1}},
                                         {Kind::Normal, 0, {0, 0, 1, 0}},
                                         {Kind::Secondary, 0, {0.2f, 0.4f, 0, 0}},
                                         {Kind::Fog, 0, {0.5f, 0, 0, 0}}};
    for (int u = 0; u < units; ++u) {
      attributes.push_back({Kind::TexCoord, GLuint(u), {0.75f, 0.5f, 0, 1}});
      GL_PROC(ActiveTexture)(GL_TEXTURE0 + u);
      glBindTexture(GL_TEXTURE_1D, textures[u]);
      glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
      glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glEnable(GL_TEXTURE_1D);
    }
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
    glEnable(GL_COLOR_SUM);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 1);
    glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
    constexpr float kFogColor[4] = {0, 0, 0, 0};
    glFogfv(GL_FOG_COLOR, kFogColor);
    // (0.6, 0.2, 0.4) textured by white, plus (0.2, 0.4, 0), half of it fogged to black.
    const Color expected = {0.4f, 0.3f, 0.2f, 1};
    for (const Mode mode : {Mode::Immediate, Mode::ClientArrays, Mode::List}) {
      ClearTo(kBlack);
      Draw(mode, attributes);
      EXPECT_PIXEL(4, 4, expected) << units << " units, " << kModeNames[int(mode)];
      EXPECT_PIXEL(60, 60, expected) << units << " units, " << kModeNames[int(mode)];
    }
    glDisable(GL_FOG);
    glDisable(GL_COLOR_SUM);
    for (int u = 0; u < units; ++u) {
      GL_PROC(ActiveTexture)(GL_TEXTURE0 + u);
      glDisable(GL_TEXTURE_1D);
    }
    GL_PROC(ActiveTexture)(GL_TEXTURE0);
  }
  glDeleteTextures(maxUnits, textures.data());
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
