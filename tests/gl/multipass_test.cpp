// Drawing the same geometry in several passes, counting what passes with occlusion queries, and reading back what was
// drawn, as applications that shade in passes do. A later pass at GL_EQUAL depth must cover every pixel that the first
// pass left, whichever way its vertices were sent and whichever stage placed them; a query counts exactly the samples
// that pass, and is answered once, whole.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "gl/renderer_test.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;

/// Triangles with a colour at each corner, and the indices that draw them in order.
struct Mesh {
  std::vector<float> positions, colors;
  std::vector<GLushort> indices;
  int vertices = 0;
};

/// Triangles of a few units in front of the eye, each near its own centre; or, `spread`, corners anywhere from behind
/// the eye to beyond the far plane and well past the sides, so that most primitives are cut.
Mesh MakeMesh(unsigned seed, int triangles, bool spread) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> offset(-1.2f, 1.2f), depth(-6.0f, -2.0f), wide(-6, 6), deep(-12, 1), unit(0, 1);
  Mesh mesh;
  for (int t = 0; t < triangles; ++t) {
    const float cx = 2 * offset(random), cy = 2 * offset(random), cz = depth(random);
    for (int v = 0; v < 3; ++v) {
      if (spread)
        mesh.positions.insert(mesh.positions.end(), {wide(random), wide(random), deep(random)});
      else
        mesh.positions.insert(mesh.positions.end(), {cx + offset(random), cy + offset(random), cz + offset(random)});
      mesh.colors.insert(mesh.colors.end(), {unit(random), unit(random), unit(random), 1});
    }
  }
  mesh.vertices = 3 * triangles;
  for (int i = 0; i < mesh.vertices; ++i) mesh.indices.push_back(static_cast<GLushort>(i));
  return mesh;
}

/// The ways a program sends the same vertices.
enum class Submission {
  Immediate,
  ArrayElement,
  ClientArrays,
  ClientElements,
  RangeElements,
  BufferArrays,
  BufferElements,
  ListImmediate,
  ListArrays
};
constexpr Submission kSubmissions[] = {Submission::Immediate,      Submission::ArrayElement,  Submission::ClientArrays,
                                       Submission::ClientElements, Submission::RangeElements, Submission::BufferArrays,
                                       Submission::BufferElements, Submission::ListImmediate, Submission::ListArrays};
constexpr const char* kSubmissionNames[] = {"immediate",       "array elements",    "client arrays",
                                            "client elements", "range elements",    "buffer arrays",
                                            "buffer elements", "list of immediate", "list of arrays"};

/// What places the vertices and shades them: the fixed function, lit or textured, or programs that promise to place
/// them as it does.
enum class Stage { Fixed, Lit, Textured, ArbInvariant, Ftransform, Bordered };
constexpr Stage kStages[] = {Stage::Fixed, Stage::Lit, Stage::Textured, Stage::ArbInvariant, Stage::Ftransform};
constexpr const char* kStageNames[] = {"fixed",           "lit", "textured", "ARB position-invariant", "ftransform",
                                       "bordered texture"};

const char* NameOf(Submission s) { return kSubmissionNames[static_cast<int>(s)]; }
const char* NameOf(Stage s) { return kStageNames[static_cast<int>(s)]; }

/// A kind of line or point, and the state that it is drawn with.
struct LineKind {
  const char* name;
  GLenum mode, polygonMode;
  void (*set)();
};

/// A view of a mesh: the projection, then the modelview, each from identity; `spread` meshes reach past the sides and
/// behind the eye, so that the near plane and the sides cut most of their triangles.
struct View {
  const char* name;
  void (*project)();
  void (*place)();
  bool spread = false;
};

class Multipass : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    glMatrixMode(GL_PROJECTION);
    glFrustum(-0.7, 0.9, -0.8, 0.6, 1.3, 9.7);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.1f, -0.2f, -0.3f);
    glRotatef(17, 0.3f, 1, 0.2f);
    glScalef(0.9f, 1.1f, 1.0f);
    GL_PROC(GenBuffers)(2, buffers_);
    makeStages();
    PresentBeforeTheFirstRead();
  }

  void draw(const Mesh& mesh, Submission how, GLenum mode = GL_TRIANGLES) {
    switch (how) {
      case Submission::Immediate:
        glBegin(mode);
        for (int i = 0; i < mesh.vertices; ++i) glVertex3fv(&mesh.positions[3 * i]);
        glEnd();
        return;
      case Submission::ListImmediate:
      case Submission::ListArrays: {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        draw(mesh, how == Submission::ListImmediate ? Submission::Immediate : Submission::ClientArrays, mode);
        glEndList();
        glCallList(list);
        glDeleteLists(list, 1);
        return;
      }
      default: break;
    }
    const bool inBuffers = how == Submission::BufferArrays || how == Submission::BufferElements;
    if (inBuffers) {
      GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffers_[0]);
      GL_PROC(BufferData)(GL_ARRAY_BUFFER, mesh.positions.size() * 4, mesh.positions.data(), GL_STATIC_DRAW);
      GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
      GL_PROC(BufferData)(GL_ELEMENT_ARRAY_BUFFER, mesh.indices.size() * 2, mesh.indices.data(), GL_STATIC_DRAW);
    }
    glVertexPointer(3, GL_FLOAT, 0, inBuffers ? nullptr : mesh.positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    const void* indices = inBuffers ? nullptr : mesh.indices.data();
    switch (how) {
      case Submission::ArrayElement:
        glBegin(mode);
        for (int i = 0; i < mesh.vertices; ++i) glArrayElement(i);
        glEnd();
        break;
      case Submission::ClientArrays:
      case Submission::BufferArrays: glDrawArrays(mode, 0, mesh.vertices); break;
      case Submission::RangeElements:
        GL_PROC(DrawRangeElements)(mode, 0, mesh.vertices - 1, mesh.vertices, GL_UNSIGNED_SHORT, indices);
        break;
      default: glDrawElements(mode, mesh.vertices, GL_UNSIGNED_SHORT, indices); break;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
    GL_PROC(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  /// Switches `stage` on; what it shades is green, or grey where lit or textured, and never pure red.
  void use(Stage stage) {
    glColor3f(0, 1, 0);
    switch (stage) {
      case Stage::Fixed: break;
      case Stage::Lit: glEnable(GL_LIGHTING), glEnable(GL_LIGHT0); break;
      case Stage::Textured: glBindTexture(GL_TEXTURE_2D, texture_), glEnable(GL_TEXTURE_2D); break;
      case Stage::ArbInvariant:
        GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, 1);
        glEnable(GL_VERTEX_PROGRAM_ARB);
        break;
      case Stage::Ftransform: GL_PROC(UseProgram)(program_); break;
      case Stage::Bordered: glBindTexture(GL_TEXTURE_2D, bordered_), glEnable(GL_TEXTURE_2D); break;
    }
  }
  /// Each kind, in views that cut it and views that do not, drawn by the GPU and then by the software renderer.
  void expectTakenOverPassesMeet(std::span<const LineKind> kinds);
  void expectOffsetPassesMeet(std::span<const View> views);

  static void leave() {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    GL_PROC(UseProgram)(0);
  }

  /// Draws `mesh` at GL_LESS with `first`, red over what it left at GL_EQUAL, and then green with `second` at GL_EQUAL;
  /// tells how many red pixels the last pass left, and how many the first drew at all.
  std::pair<int, int> redLeft(const Mesh& mesh, Submission first, Stage second, Submission secondWay,
                              GLenum mode = GL_TRIANGLES) {
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    draw(mesh, first, mode);
    const int drawn = kSide * kSide - Count(readBuffer(), 0, 0, 0);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_EQUAL);
    glColor3f(1, 0, 0);
    draw(mesh, first, mode);
    use(second);
    draw(mesh, secondWay, mode);
    leave();
    glDepthMask(GL_TRUE);
    return {Count(readBuffer(), 255, 0, 0), drawn};
  }

  static int Count(const Picture& picture, int r, int g, int b) {
    int n = 0;
    for (size_t i = 0; i < picture.bytes.size(); i += 4)
      n += picture.bytes[i] == r && picture.bytes[i + 1] == g && picture.bytes[i + 2] == b;
    return n;
  }

 private:
  void makeStages() {
    const float light[] = {0.3f, 0.5f, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    const GLubyte texels[] = {255, 255, 255, 255, 128, 128, 128, 255, 64, 64, 64, 255, 200, 200, 200, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // A texture with a border is drawn by the processor on every GPU.
    glGenTextures(1, &bordered_);
    glBindTexture(GL_TEXTURE_2D, bordered_);
    const std::vector<GLubyte> withBorder(4 * 4 * 4, 180);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, withBorder.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);

    const std::string arb = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, {0, 1, 0, 1};\nEND\n";
    GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, 1);
    GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(arb.size()), arb.data());

    program_ = GL_PROC(CreateProgram)();
    EXPECT_TRUE(LinkShaders(program_, "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0, 1, 0, 1); }",
                            "void main() { gl_FragColor = gl_Color; }"));
  }

  GLuint buffers_[2] = {};
  GLuint texture_ = 0;
  GLuint bordered_ = 0;
  GLuint program_ = 0;
};

TEST_F(Multipass, EveryWayOfSendingAndPlacingVerticesMeetsTheDepthOfTheFirstPass) {
  const Mesh mesh = MakeMesh(7, 60, false);
  for (const Submission first : kSubmissions)
    for (const Submission second : kSubmissions)
      for (const Stage stage : kStages) {
        // Every stage after every first way, and every way after the first two.
        if (stage != Stage::Fixed && first != Submission::Immediate && second != Submission::Immediate) continue;
        const auto [red, drawn] = redLeft(mesh, first, stage, second);
        EXPECT_EQ(red, 0) << NameOf(first) << " then " << NameOf(second) << ", " << NameOf(stage);
        ASSERT_GT(drawn, kSide * kSide / 4);
      }
}

TEST_F(Multipass, CutPrimitivesOfEveryKindMeetTheirFirstPass) {
  const GLenum modes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON};
  const Submission ways[] = {Submission::Immediate, Submission::ClientArrays, Submission::BufferElements,
                             Submission::ListImmediate};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    const Mesh mesh = MakeMesh(seed, 12, true);
    for (const GLenum mode : modes)
      for (const Submission first : ways)
        for (const Submission second : ways)
          for (const Stage stage : {Stage::Fixed, Stage::ArbInvariant, Stage::Ftransform}) {
            const auto [red, drawn] = redLeft(mesh, first, stage, second, mode);
            EXPECT_EQ(red, 0) << "seed " << seed << ", mode " << mode << ": " << NameOf(first) << " then "
                              << NameOf(second) << ", " << NameOf(stage);
            ASSERT_GT(drawn, 0);
          }
  }
}

constexpr View kViews[] = {
    {"orthographic", [] { glOrtho(-4, 4, -4, 4, 0.5, 8); }, [] {}},
    {"orthographic, turned", [] { glOrtho(-7, 7, -7, 7, -3, 12); },
     [] {
       glTranslatef(0, 0, -4);
       glRotatef(17, 0.3f, 1, 0.2f);
       glTranslatef(0, 0, 4);
     }},
    {"perspective", [] { glFrustum(-0.7, 0.7, -0.7, 0.7, 1, 30); },
     [] {
       glTranslatef(0, 0, -6);
       glScalef(1, 1, 0.3f);
     }},
    {"perspective, turned", [] { glFrustum(-0.7, 0.7, -0.7, 0.7, 1, 30); },
     [] {
       glTranslatef(0.1f, -0.2f, -7);
       glRotatef(17, 0.3f, 1, 0.2f);
       glScalef(0.9f, 1.1f, 0.3f);
       glTranslatef(0, 0, 4);
     }},
    {"perspective, cut by the near plane and the sides", [] { glFrustum(-0.7, 0.7, -0.7, 0.7, 1, 30); }, [] {}, true},
};

void Look(const View& view) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  view.project();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  view.place();
}

/// A pass with a texture that has a border, which every chip leaves to the software renderer, changes no depth or
/// coverage of what the GPU drew from the same vertices before it.
TEST_F(Multipass, APassThatTheProcessorDrawsMeetsTheDepthThatTheGpuWrote) {
  for (const View& view : kViews) {
    Look(view);
    for (const unsigned seed : {3u, 7u, 12u}) {
      const Mesh mesh = MakeMesh(seed, 60, view.spread);
      for (const Submission way : {Submission::Immediate, Submission::BufferElements}) {
        const auto [red, drawn] = redLeft(mesh, way, Stage::Bordered, way);
        EXPECT_EQ(red, 0) << view.name << ", seed " << seed << ", " << NameOf(way);
        ASSERT_GT(drawn, kSide * kSide / 16) << view.name << " drew " << drawn;
      }
    }
  }
}

void Multipass::expectTakenOverPassesMeet(std::span<const LineKind> kinds) {
  for (const View& view : {kViews[0], kViews[2], kViews[4]}) {
    Look(view);
    for (const LineKind& kind : kinds) {
      glPolygonMode(GL_FRONT_AND_BACK, kind.polygonMode);
      kind.set();
      for (const unsigned seed : {3u, 7u}) {
        const Mesh mesh = MakeMesh(seed, 60, view.spread);
        for (const Submission way : {Submission::Immediate, Submission::BufferElements}) {
          const auto [red, drawn] = redLeft(mesh, way, Stage::Bordered, way, kind.mode);
          EXPECT_EQ(red, 0) << view.name << ", " << kind.name << ", seed " << seed << ", " << NameOf(way);
          ASSERT_GT(drawn, 20) << view.name << ", " << kind.name << " drew " << drawn;
        }
      }
      for (const GLenum cap : {GL_LINE_STIPPLE, GL_LINE_SMOOTH, GL_POINT_SMOOTH}) glDisable(cap);
      glLineWidth(1);
      glPointSize(1);
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

constexpr LineKind kLineKinds[] = {{"outlines", GL_TRIANGLES, GL_LINE, [] {}},
                                   {"lines", GL_LINES, GL_FILL, [] {}},
                                   {"line strips", GL_LINE_STRIP, GL_FILL, [] {}},
                                   {"points", GL_POINTS, GL_FILL, [] {}},
                                   {"polygon points", GL_TRIANGLES, GL_POINT, [] {}}};

/// The same for outlines, lines and points: the software renderer cuts, places and covers them as the GPU did.
TEST_F(Multipass, LinesOutlinesAndPointsThatTheProcessorDrawsMeetTheDepthThatTheGpuWrote) {
  expectTakenOverPassesMeet(kLineKinds);
}

/// The unified Vorn chips' processor vertex path gives its filled triangles a guard band, and cuts lines at the view
/// volume.
class MultipassOnVornProcessorVertices : public Multipass {
 protected:
  MultipassOnVornProcessorVertices() {
    options.adapter = "60:4";
    options.privateSettings = "<SoftVAP>1</SoftVAP>";
  }
};

TEST_F(MultipassOnVornProcessorVertices, LinesOutlinesAndPointsMeetTheDepthThatTheGpuWrote) {
  expectTakenOverPassesMeet(kLineKinds);
}

/// Chips with no vertex unit place every vertex on the processor, whose path cuts what leaves the view; a pass that
/// the software renderer takes over cuts its triangles, lines and points where that path cut them.
struct ChipWithoutAVertexUnit {
  const char* name;
  const char* adapter;
};

class MultipassWithoutAVertexUnit : public Multipass, public testing::WithParamInterface<ChipWithoutAVertexUnit> {
 protected:
  MultipassWithoutAVertexUnit() { options.adapter = GetParam().adapter; }
};

TEST_P(MultipassWithoutAVertexUnit, PassesCutByTheNearPlaneAndTheSidesMeetTheDepthThatTheGpuWrote) {
  Look(kViews[4]);
  for (const unsigned seed : {3u, 7u}) {
    const Mesh mesh = MakeMesh(seed, 60, true);
    const auto [red, drawn] = redLeft(mesh, Submission::BufferElements, Stage::Bordered, Submission::BufferElements);
    EXPECT_EQ(red, 0) << "seed " << seed;
    ASSERT_GT(drawn, kSide * kSide / 16) << "seed " << seed;
  }
  expectTakenOverPassesMeet(kLineKinds);
}

constexpr ChipWithoutAVertexUnit kChipsWithoutAVertexUnit[] = {{"vorn26", "26:0"}, {"vorn65", "65:2"}};
INSTANTIATE_TEST_SUITE_P(Chips, MultipassWithoutAVertexUnit, testing::ValuesIn(kChipsWithoutAVertexUnit),
                         [](auto& info) { return std::string(info.param.name); });

/// The same for lines and points that are wide, stippled or smooth: the GPU draws a smooth line as a wider aliased
/// line, and a smooth point as a larger square, whose pixels take their coverage from a texture.
constexpr LineKind kPatternedKinds[] = {
    {"lines 3 wide", GL_LINES, GL_FILL, [] { glLineWidth(3); }},
    {"line strips 2 wide", GL_LINE_STRIP, GL_FILL, [] { glLineWidth(2); }},
    {"outlines 4 wide", GL_TRIANGLES, GL_LINE, [] { glLineWidth(4); }},
    {"stippled lines", GL_LINES, GL_FILL, [] { glEnable(GL_LINE_STIPPLE), glLineStipple(1, 0x3F1D); }},
    {"stippled outlines 3 wide", GL_TRIANGLES, GL_LINE,
     [] { glEnable(GL_LINE_STIPPLE), glLineStipple(3, 0xC7A5), glLineWidth(3); }},
    {"smooth lines", GL_LINES, GL_FILL, [] { glEnable(GL_LINE_SMOOTH); }},
    {"smooth stippled lines", GL_LINES, GL_FILL,
     [] { glEnable(GL_LINE_SMOOTH), glEnable(GL_LINE_STIPPLE), glLineStipple(1, 0x3F1D); }},
    {"smooth outlines 2.5 wide", GL_TRIANGLES, GL_LINE, [] { glEnable(GL_LINE_SMOOTH), glLineWidth(2.5f); }},
    {"points 3 wide", GL_POINTS, GL_FILL, [] { glPointSize(3); }},
    {"smooth points", GL_POINTS, GL_FILL, [] { glEnable(GL_POINT_SMOOTH), glPointSize(3.5f); }},
    {"smooth polygon points", GL_TRIANGLES, GL_POINT, [] { glEnable(GL_POINT_SMOOTH), glPointSize(5); }},
};

/// Strips whose stipple or smooth edges run on along them, which the processor's vertex path leaves whole for the GPU
/// to cut.
constexpr LineKind kJoinedKinds[] = {
    {"stippled line strips", GL_LINE_STRIP, GL_FILL, [] { glEnable(GL_LINE_STIPPLE), glLineStipple(2, 0x0F5B); }},
    {"smooth line strips 2.5 wide", GL_LINE_STRIP, GL_FILL, [] { glEnable(GL_LINE_SMOOTH), glLineWidth(2.5f); }},
};

/// Smooth lines wide enough that the GPU's draws of them take the processor's vertices.
constexpr LineKind kWideSmoothKinds[] = {
    {"smooth lines 4.5 wide", GL_LINES, GL_FILL, [] { glEnable(GL_LINE_SMOOTH), glLineWidth(4.5f); }},
    {"smooth stippled line strips 5 wide", GL_LINE_STRIP, GL_FILL,
     [] { glEnable(GL_LINE_SMOOTH), glEnable(GL_LINE_STIPPLE), glLineStipple(2, 0x0F5B), glLineWidth(5); }},
};

TEST_F(Multipass, WideStippledAndSmoothLinesThatTheProcessorDrawsMeetTheDepthThatTheGpuWrote) {
  expectTakenOverPassesMeet(kPatternedKinds);
}

TEST_F(Multipass, StippledAndSmoothLineStripsThatTheProcessorDrawsMeetTheDepthThatTheGpuWrote) {
  expectTakenOverPassesMeet(kJoinedKinds);
}

TEST_F(Multipass, WideSmoothLinesThatTheProcessorDrawsMeetTheDepthThatTheGpuWrote) {
  expectTakenOverPassesMeet(kWideSmoothKinds);
}

/// A window whose height is odd, as the framebuffer object beside it is.
class MultipassOnHalfSteps : public Multipass {
 protected:
  static constexpr int kWidth = 63, kHeight = 61;
  MultipassOnHalfSteps() {
    options.width = kWidth;
    options.height = kHeight;
  }
};

/// Corners exactly halfway between two of the GPU's 1/256-pixel steps, on pixel centres and on pixel edges, inside a
/// viewport whose size and place make its transform round in float: the software renderer's pass over what the GPU
/// drew covers the same pixels, in a window, whose rows run down, and in a framebuffer object, whose rows run up, and
/// with the perspective of a corner's w.
TEST_F(MultipassOnHalfSteps, TrianglesWhoseCornersLieOnHalfStepsMeetTheGpusPixels) {
  struct Viewport {
    int x, y, width, height;
  };
  constexpr Viewport kViewports[] = {{0, 0, kWidth, kHeight}, {3, 5, 57, 53}, {-7, 2, 67, 51}};
  const auto corners = [](unsigned seed, const Viewport& viewport) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pixel(-2, std::max(viewport.width, viewport.height) + 2), size(-6, 6),
        step(0, 255), place(0, 2);
    std::uniform_real_distribution<float> depth(-0.9f, 0.9f), w(0.4f, 3);
    // A coordinate on a half step, on a pixel centre or on a pixel edge.
    const auto at = [&](int whole) {
      switch (place(random)) {
        case 0: return static_cast<float>(whole) + static_cast<float>(2 * step(random) + 1) / 512;
        case 1: return static_cast<float>(whole) + 0.5f;
        default: return static_cast<float>(whole);
      }
    };
    std::vector<std::array<float, 4>> vertices;
    for (int t = 0; t < 150; ++t) {
      const int cx = pixel(random), cy = pixel(random);
      const float z = depth(random);
      for (int v = 0; v < 3; ++v) {
        const float weight = seed % 2 ? w(random) : 1;
        const float x = at(cx + size(random)), y = at(cy + size(random));
        vertices.push_back({x * weight, y * weight, (z + depth(random) / 8) * weight, weight});
      }
    }
    return vertices;
  };
  const auto drawAll = [](const std::vector<std::array<float, 4>>& vertices) {
    glBegin(GL_TRIANGLES);
    for (const auto& vertex : vertices) glVertex4fv(vertex.data());
    glEnd();
  };

  GLuint framebuffer = 0, renderbuffers[2] = {};
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(GenRenderbuffersEXT)(2, renderbuffers);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
  const GLenum formats[] = {GL_RGBA8, GL_DEPTH_COMPONENT24},
               points[] = {GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT};
  for (int i = 0; i < 2; ++i) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, renderbuffers[i]);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, formats[i], kWidth, kHeight);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, points[i], GL_RENDERBUFFER_EXT, renderbuffers[i]);
  }
  ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (const GLuint target : {GLuint{0}, framebuffer}) {
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, target);
    for (const Viewport& viewport : kViewports) {
      glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(0, viewport.width, 0, viewport.height, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      for (const unsigned seed : {1u, 2u, 5u, 6u}) {
        const std::vector<std::array<float, 4>> vertices = corners(seed, viewport);
        ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        drawAll(vertices);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_EQUAL);
        glColor3f(1, 0, 0);
        drawAll(vertices);
        use(Stage::Bordered);
        drawAll(vertices);
        leave();
        glDepthMask(GL_TRUE);
        const Picture picture = ReadPicture(kWidth, kHeight);
        EXPECT_EQ(Count(picture, 255, 0, 0), 0) << (target ? "framebuffer object" : "window") << ", viewport at "
                                                << viewport.x << ", " << viewport.y << ", seed " << seed;
        ASSERT_GT(kWidth * kHeight - Count(picture, 0, 0, 0), kWidth * kHeight / 8);
      }
    }
  }
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  GL_PROC(DeleteRenderbuffersEXT)(2, renderbuffers);
  glViewport(0, 0, kWidth, kHeight);
}

/// Triangles that reach far past the sides are drawn only inside the viewport, however far out they were cut, and
/// whichever stage places and cuts them: the corners that the near plane makes lie beyond a side only where a corner
/// of the triangle does, which has that side cut as well.
TEST_F(Multipass, APassThatTheProcessorDrawsStaysInsideTheViewport) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.7, 0.7, -0.7, 0.7, 1, 30);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  constexpr int kLeft = 16, kBottom = 8, kWidth = 32, kHeight = 40;
  for (const Stage stage : {Stage::Bordered, Stage::Fixed, Stage::Lit}) {
    glViewport(kLeft, kBottom, kWidth, kHeight);
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    use(stage);
    for (const unsigned seed : {3u, 5u, 9u}) draw(MakeMesh(seed, 60, true), Submission::Immediate);
    leave();
    glViewport(0, 0, kSide, kSide);
    const Picture picture = readBuffer();
    int outside = 0, inside = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool drawn = picture.bytes[4 * (y * kSide + x) + 1] > 0;
        const bool within = x >= kLeft && x < kLeft + kWidth && y >= kBottom && y < kBottom + kHeight;
        (within ? inside : outside) += drawn;
      }
    EXPECT_EQ(outside, 0) << NameOf(stage);
    EXPECT_GT(inside, kWidth * kHeight / 2) << NameOf(stage);
  }
}

TEST_F(Multipass, UserClipPlanesCutEveryStageAlike) {
  const Mesh mesh = MakeMesh(9, 30, true);
  const GLdouble planes[2][4] = {{0.3, 1, 0.2, 0.5}, {-1, 0.1, 0, 1.5}};
  glClipPlane(GL_CLIP_PLANE0, planes[0]);
  glClipPlane(GL_CLIP_PLANE1, planes[1]);
  glEnable(GL_CLIP_PLANE0);
  glEnable(GL_CLIP_PLANE1);
  glDisable(GL_DEPTH_TEST);
  ClearTo(kBlack);
  draw(mesh, Submission::ClientArrays);
  const Picture fixed = readBuffer();
  ASSERT_GT(Count(fixed, 0, 0, 0), 10) << "the planes cut something";
  for (const Stage stage : {Stage::Lit, Stage::ArbInvariant}) {
    ClearTo(kBlack);
    use(stage);
    draw(mesh, Submission::BufferElements);
    leave();
    const Picture cut = readBuffer();
    int differ = 0;
    for (size_t i = 0; i < cut.bytes.size(); i += 4) differ += (cut.bytes[i + 1] > 0) != (fixed.bytes[i + 1] > 0);
    EXPECT_EQ(differ, 0) << NameOf(stage);
    EXPECT_EQ(redLeft(mesh, Submission::ClientArrays, stage, Submission::Immediate).first, 0) << NameOf(stage);
  }
  glDisable(GL_CLIP_PLANE0);
  glDisable(GL_CLIP_PLANE1);
}

/// The same under the user's planes, which cut after the sides.
TEST_F(Multipass, APassThatTheProcessorDrawsUnderUserPlanesMeetsTheDepthThatTheGpuWrote) {
  const GLdouble planes[2][4] = {{0.3, 1, 0.2, 0.5}, {-1, 0.1, 0, 1.5}};
  glClipPlane(GL_CLIP_PLANE0, planes[0]);
  glClipPlane(GL_CLIP_PLANE1, planes[1]);
  glEnable(GL_CLIP_PLANE0);
  glEnable(GL_CLIP_PLANE1);
  for (const unsigned seed : {9u, 12u}) {
    const auto [red, drawn] =
        redLeft(MakeMesh(seed, 30, true), Submission::ClientArrays, Stage::Bordered, Submission::Immediate);
    EXPECT_EQ(red, 0) << "seed " << seed;
    ASSERT_GT(drawn, kSide * kSide / 16) << "seed " << seed << " drew " << drawn;
  }
  glDisable(GL_CLIP_PLANE0);
  glDisable(GL_CLIP_PLANE1);
}

TEST_F(Multipass, OutlinesOffsetTowardsTheEyeShowWholeOverTheirFill) {
  const Mesh mesh = MakeMesh(11, 20, false);
  const auto triangle = [&](int t) {
    glBegin(GL_TRIANGLES);
    for (int v = 0; v < 3; ++v) glVertex3fv(&mesh.positions[9 * t + 3 * v]);
    glEnd();
  };
  glEnable(GL_DEPTH_TEST);
  glPolygonOffset(-1, -1);
  for (const GLenum mode : {GL_LINE, GL_POINT}) {
    const GLenum offset = mode == GL_LINE ? GL_POLYGON_OFFSET_LINE : GL_POLYGON_OFFSET_POINT;
    for (int t = 0; t < 20; ++t) {
      ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glDepthFunc(GL_LESS);
      glColor3f(1, 0, 0);
      triangle(t);
      glPolygonMode(GL_FRONT_AND_BACK, mode);
      glEnable(offset);
      glDepthFunc(GL_LEQUAL);
      glColor3f(0, 1, 0);
      triangle(t);
      const Picture over = readBuffer();
      ClearTo(kBlack);
      glDepthFunc(GL_ALWAYS);
      triangle(t);
      const Picture alone = readBuffer();
      glDisable(offset);
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      int hidden = 0;
      for (size_t i = 0; i < alone.bytes.size(); i += 4)
        hidden += alone.bytes[i + 1] == 255 && over.bytes[i + 1] != 255;
      EXPECT_EQ(hidden, 0) << "triangle " << t << ", mode " << mode;
    }
  }
}

/// Faces, outlines and points offset by a factor and units meet at GL_EQUAL whichever of the GPU and the software
/// renderer drew them first: a pass that the software renderer takes over moves them as far as the GPU does.
void Multipass::expectOffsetPassesMeet(std::span<const View> views) {
  struct OffsetMode {
    GLenum polygonMode, offset;
  };
  constexpr OffsetMode kModes[] = {
      {GL_FILL, GL_POLYGON_OFFSET_FILL}, {GL_LINE, GL_POLYGON_OFFSET_LINE}, {GL_POINT, GL_POLYGON_OFFSET_POINT}};
  constexpr std::array<GLfloat, 2> kOffsets[] = {{0, 1}, {1, 1}, {-1, -2}, {0, 8}};
  // What the first pass left that the last did not cover: red where the GPU drew it, dark red where the software
  // renderer did, over its bordered texture.
  const auto left = [](const Picture& picture) {
    int n = 0;
    for (size_t i = 0; i < picture.bytes.size(); i += 4) n += picture.bytes[i] > 0 && picture.bytes[i + 1] == 0;
    return n;
  };
  for (const View& view : views) {
    Look(view);
    const Mesh mesh = MakeMesh(7, 60, view.spread);
    for (const auto& [polygonMode, offset] : kModes) {
      glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
      glEnable(offset);
      for (const auto& [factor, units] : kOffsets) {
        glPolygonOffset(factor, units);
        for (const bool softwareFirst : {false, true}) {
          const Stage first = softwareFirst ? Stage::Bordered : Stage::Fixed;
          const Stage second = softwareFirst ? Stage::Fixed : Stage::Bordered;
          ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
          glEnable(GL_DEPTH_TEST);
          glDepthFunc(GL_LESS);
          use(first);
          draw(mesh, Submission::Immediate);
          glDepthMask(GL_FALSE);
          glDepthFunc(GL_EQUAL);
          glColor3f(1, 0, 0);
          draw(mesh, Submission::Immediate);
          leave();
          const int drawn = kSide * kSide - Count(readBuffer(), 0, 0, 0);
          use(second);
          draw(mesh, Submission::Immediate);
          leave();
          glDepthMask(GL_TRUE);
          EXPECT_EQ(left(readBuffer()), 0) << view.name << ", polygon mode " << polygonMode << ", offset " << factor
                                           << ", " << units << (softwareFirst ? ", the software renderer first" : "");
          ASSERT_GT(drawn, 20) << view.name << ", polygon mode " << polygonMode;
        }
      }
      glDisable(offset);
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(Multipass, OffsetPassesMeetWhicheverRendererDrawsThemFirst) {
  expectOffsetPassesMeet(std::array{kViews[0], kViews[2]});
}

TEST_F(Multipass, OffsetPassesCutByTheNearPlaneAndTheSidesMeetWhicheverRendererDrawsThemFirst) {
  expectOffsetPassesMeet(std::array{kViews[4]});
}

/// Queries over pixel-aligned rectangles, whose samples the test counts.
class SamplesPassed : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, kSide, 0, kSide, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    GL_PROC(GenQueries)(2, queries_);
  }

  /// A rectangle at window depth (1 - z) / 2.
  static void Rect(int x0, int y0, int x1, int y1, float z = 0) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z), glVertex3f(x1, y0, z), glVertex3f(x1, y1, z), glVertex3f(x0, y1, z);
    glEnd();
  }

  static GLuint Result(GLuint query) {
    GLuint samples = 12345;
    GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT, &samples);
    return samples;
  }

  /// What a query counts of `work`, with the state it sets undone after.
  GLuint counted(const std::function<void()>& work) {
    const GLuint query = queries_[0];
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, query);
    work();
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    GL_PROC(UseProgram)(0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glPopAttrib();
    return Result(query);
  }

  static void UseFragmentShader(const std::string& text) {
    const GLuint program = GL_PROC(CreateProgram)();
    EXPECT_TRUE(LinkShaders(program, {}, std::span(&text, 1)));
    GL_PROC(UseProgram)(program);
  }

  static GLuint BorderedTexture() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<float> texels(6 * 6 * 4, 0.75f);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6, 6, 1, GL_RGBA, GL_FLOAT, texels.data());
    return texture;
  }

  GLuint queries_[2] = {};
};

struct CountCase {
  const char* name;
  std::function<void()> work;
  GLuint samples;
};

// Each draws a 40 x 30 rectangle, or what the case says, under state that decides which of its samples pass.
TEST_F(SamplesPassed, CountWhatEveryTestAndRoadOfDrawingLetsThrough) {
  const auto rectangle = [] { Rect(10, 10, 50, 40); };
  const auto with = [&](std::function<void()> state) { return [=] { state(), rectangle(); }; };
  const CountCase cases[] = {
      {"nothing in the way", rectangle, 1200},
      {"depth test never", with([] { glEnable(GL_DEPTH_TEST), glDepthFunc(GL_NEVER); }), 0},
      {"depth test against the clear", with([] { glEnable(GL_DEPTH_TEST), glDepthFunc(GL_LESS); }), 1200},
      {"depth, colours and depth writes off",
       with([] { glColorMask(0, 0, 0, 0), glDepthMask(0), glEnable(GL_DEPTH_TEST); }), 1200},
      {"behind a nearer rectangle", [] { glEnable(GL_DEPTH_TEST), Rect(0, 0, 30, 64, 0.5f), Rect(10, 10, 50, 40); },
       64 * 30 + 600},
      {"scissor", with([] { glEnable(GL_SCISSOR_TEST), glScissor(0, 0, 20, 20); }), 100},
      {"viewport", with([] { glViewport(0, 0, 32, 64); }), 600},
      {"stencil never", with([] { glEnable(GL_STENCIL_TEST), glStencilFunc(GL_NEVER, 0, 255); }), 0},
      {"stencil equal to the clear", with([] { glEnable(GL_STENCIL_TEST), glStencilFunc(GL_EQUAL, 0, 255); }), 1200},
      {"two-sided stencil",
       [] {
         glEnable(GL_STENCIL_TEST);
         GL_PROC(StencilFuncSeparate)(GL_FRONT, GL_EQUAL, 0, 0xFF);
         GL_PROC(StencilFuncSeparate)(GL_BACK, GL_NEVER, 1, 0x0F);
         Rect(0, 0, 10, 10), Rect(30, 0, 20, 10);  // the second faces away
       },
       100},
      {"alpha test fails",
       with([] { glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_GREATER, 0.9f), glColor4f(1, 1, 1, 0.5f); }), 0},
      {"alpha test passes", with([] { glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_LESS, 0.9f), glColor4f(1, 1, 1, 0.5f); }),
       1200},
      {"culled", with([] { glEnable(GL_CULL_FACE), glCullFace(GL_FRONT); }), 0},
      {"blending that keeps the buffer", with([] { glEnable(GL_BLEND), glBlendFunc(GL_ZERO, GL_ONE); }), 1200},
      {"no draw buffer", with([] { glDrawBuffer(GL_NONE); }), 1200},
      {"front and back buffers", with([] { glDrawBuffer(GL_FRONT_AND_BACK); }), 1200},
      {"polygon stipple", with([] {
         GLubyte pattern[128];
         std::fill(std::begin(pattern), std::end(pattern), GLubyte{0x55});
         glPolygonStipple(pattern), glEnable(GL_POLYGON_STIPPLE);
       }),
       600},
      {"a shader that discards",
       with([] { UseFragmentShader("void main() { if (gl_FragCoord.x < 30.0) discard; gl_FragColor = vec4(1); }"); }),
       600},
      {"a fragment program that kills", with([] {
         const std::string text =
             "!!ARBfp1.0\nTEMP t;\nSUB t, fragment.position.x, 30;\nKIL t.x;\nMOV result.color, 1;\nEND\n";
         GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, 1);
         GL_PROC(ProgramStringARB)
         (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
         glEnable(GL_FRAGMENT_PROGRAM_ARB);
       }),
       600},
      {"a shader's own depth", with([] {
         UseFragmentShader("void main() { gl_FragDepth = gl_FragCoord.x < 30.0 ? 0.9 : 0.2; gl_FragColor = vec4(1); }");
         glEnable(GL_DEPTH_TEST);
         glClearDepth(0.5);
         glClear(GL_DEPTH_BUFFER_BIT);
         glClearDepth(1);
       }),
       600},
      // The software renderer draws what the texture border asks for, between the GPU's draws.
      {"a bordered texture between other draws",
       [] {
         Rect(0, 0, 3, 3);
         const GLuint texture = BorderedTexture();
         glEnable(GL_TEXTURE_2D);
         Rect(10, 10, 20, 20);
         glDisable(GL_TEXTURE_2D);
         Rect(0, 0, 2, 2);
         glDeleteTextures(1, &texture);
       },
       113},
      {"points",
       [] {
         glBegin(GL_POINTS);
         for (int i = 0; i < 17; ++i) glVertex2f(i + 0.5f, 3.5f);
         glEnd();
       },
       17},
      {"wide points",
       [] {
         glPointSize(4);
         glBegin(GL_POINTS);
         for (int i = 0; i < 5; ++i) glVertex2f(8 * i + 4, 8);
         glEnd();
       },
       80},
      {"wide lines",
       [] {
         glLineWidth(3);
         glBegin(GL_LINES);
         glVertex2f(2, 10.5f), glVertex2f(22, 10.5f);
         glEnd();
       },
       60},
      {"stippled line",
       [] {
         glEnable(GL_LINE_STIPPLE), glLineStipple(1, 0x00FF);
         glBegin(GL_LINES);
         glVertex2f(0, 10.5f), glVertex2f(32, 10.5f);
         glEnd();
       },
       16},
      {"an outline with two edges hidden",
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         glBegin(GL_QUADS);
         glEdgeFlag(GL_TRUE), glVertex2f(10.5f, 10.5f);
         glEdgeFlag(GL_FALSE), glVertex2f(40.5f, 10.5f);
         glEdgeFlag(GL_TRUE), glVertex2f(40.5f, 40.5f);
         glEdgeFlag(GL_FALSE), glVertex2f(10.5f, 40.5f);
         glEnd();
       },
       60},
      {"the corners of a rectangle", with([] { glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); }), 4},
      {"selection",
       [] {
         GLuint names[16];
         glSelectBuffer(16, names);
         glRenderMode(GL_SELECT);
         glPushName(1);
         Rect(0, 0, 10, 10);
         glRenderMode(GL_RENDER);
       },
       0},
      {"feedback",
       [] {
         GLfloat values[64];
         glFeedbackBuffer(64, GL_3D, values);
         glRenderMode(GL_FEEDBACK);
         Rect(0, 0, 10, 10);
         glRenderMode(GL_RENDER);
       },
       0},
      {"a list compiled, not run",
       [] {
         const GLuint list = glGenLists(1);
         glNewList(list, GL_COMPILE);
         Rect(0, 0, 10, 10);
         glEndList();
         glDeleteLists(list, 1);
       },
       0},
      {"three hundred layers",
       [] {
         for (int i = 0; i < 300; ++i) Rect(0, 0, kSide, kSide);
       },
       300 * kSide * kSide},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(counted(c.work), c.samples) << c.name;
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name;
  }
}

TEST_F(SamplesPassed, PixelRectanglesCountTheirFragmentsAndOtherPixelWorkNone) {
  std::vector<GLubyte> pixels(20 * 10 * 4, 200);
  const std::vector<float> depths(200, 0.25f);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const CountCase cases[] = {
      {"glClear", [] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT); }, 0},
      {"a scissored, masked glClear",
       [] {
         glEnable(GL_SCISSOR_TEST), glScissor(1, 1, 5, 5), glColorMask(1, 0, 1, 1);
         glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
       },
       0},
      {"glDrawPixels", [&] { glRasterPos2i(5, 5), glDrawPixels(20, 10, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()); },
       200},
      {"glDrawPixels zoomed",
       [&] { glRasterPos2i(5, 5), glPixelZoom(2, 2), glDrawPixels(20, 10, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()); },
       800},
      {"glDrawPixels of depths",
       [&] { glRasterPos2i(5, 5), glDrawPixels(20, 10, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data()); }, 200},
      {"glCopyPixels", [] { glRasterPos2i(30, 30), glCopyPixels(0, 0, 10, 10, GL_COLOR); }, 100},
      {"glCopyPixels of depths", [] { glRasterPos2i(30, 30), glCopyPixels(0, 0, 10, 10, GL_DEPTH); }, 100},
      {"glBitmap",
       [] {
         const GLubyte bits[8] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F};
         glPixelStorei(GL_UNPACK_ALIGNMENT, 1), glRasterPos2i(3, 3), glBitmap(8, 8, 0, 0, 0, 0, bits);
       },
       48},
      {"glReadPixels",
       [&] {
         glReadPixels(0, 0, 20, 10, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
         glReadPixels(0, 0, 20, 10, GL_DEPTH_COMPONENT, GL_FLOAT, pixels.data());
       },
       0},
      {"glCopyTexImage2D",
       [] {
         glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 16, 16, 0);
         glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 8, 8);
       },
       0},
      {"mipmaps made",
       [&] {
         const std::vector<GLubyte> image(32 * 32 * 4, 9);
         glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
       },
       0},
      {"glBlitFramebufferEXT",
       [] {
         GL_PROC(BlitFramebufferEXT)
         (0, 0, 20, 20, 30, 30, 50, 50, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
       },
       0},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(counted(c.work), c.samples) << c.name;
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name;
  }
  glDeleteTextures(1, &texture);
}

TEST_F(SamplesPassed, BegunAndEndedInListsOrAroundThem) {
  const GLuint lists = glGenLists(3);
  glNewList(lists, GL_COMPILE);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[0]);
  Rect(0, 0, 10, 10);
  glEndList();
  glNewList(lists + 1, GL_COMPILE);
  Rect(0, 0, 3, 3);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  glEndList();
  glNewList(lists + 2, GL_COMPILE_AND_EXECUTE);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[1]);
  Rect(0, 0, 6, 6);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  glEndList();
  EXPECT_EQ(Result(queries_[1]), 36u) << "compiled and run";
  GLint current = -1;
  GL_PROC(GetQueryiv)(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  EXPECT_EQ(current, 0) << "compiling begins no query";
  for (int round = 0; round < 3; ++round) {
    glCallList(lists);
    Rect(0, 0, 5, 5);
    glCallList(lists + 1);
    EXPECT_EQ(Result(queries_[0]), 134u) << round;
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[0]);
    Rect(0, 0, 2, 2);
    glCallList(lists + 1);
    EXPECT_EQ(Result(queries_[0]), 13u) << round;
    glCallList(lists + 2);
    EXPECT_EQ(Result(queries_[1]), 36u) << round;
  }
  glDeleteLists(lists, 3);
}

TEST_F(SamplesPassed, AreAnsweredWholeAcrossSwapsAndFramesAndOnlyThen) {
  // A query open across several frames counts all of them.
  for (int frames = 1; frames <= 4; ++frames) {
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[0]);
    GLuint expected = 25;
    for (int f = 0; f < frames; ++f) {
      glClear(GL_COLOR_BUFFER_BIT);
      Rect(0, 0, 10, 10 + f);
      expected += 10 * (10 + f);
      SwapBuffers(dc);
    }
    Rect(0, 0, 5, 5);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    EXPECT_EQ(Result(queries_[0]), expected) << frames << " frames";
  }
  // Polled at once after long draws, a query is available in the end, and then holds its whole count.
  glEnable(GL_DEPTH_TEST);
  for (int frame = 0; frame < 8; ++frame) {
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Rect(0, 0, 40, 40, 0.5f);
    glDepthMask(GL_FALSE);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[0]);
    for (int i = 0; i < 200 + 50 * frame; ++i) Rect(20, 20, 60, 60);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    glDepthMask(GL_TRUE);
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[1]);
    Rect(0, 0, 10, 10, 0.9f);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    for (const GLuint query : {queries_[1], queries_[0]}) {
      GLuint available = 0;
      for (long polls = 0; !available && polls < 100'000'000; ++polls)
        GL_PROC(GetQueryObjectuiv)(query, GL_QUERY_RESULT_AVAILABLE, &available);
      ASSERT_TRUE(available) << "frame " << frame;
    }
    EXPECT_EQ(Result(queries_[0]), GLuint((200 + 50 * frame) * (1600 - 400))) << "frame " << frame;
    EXPECT_EQ(Result(queries_[1]), 100u) << "frame " << frame;
    if (frame % 3 == 1) SwapBuffers(dc);
  }
  glDisable(GL_DEPTH_TEST);
  // More queries waiting than a GPU keeps in flight, read last to first.
  std::vector<GLuint> names(200);
  GL_PROC(GenQueries)(GLsizei(names.size()), names.data());
  for (size_t i = 0; i < names.size(); ++i) {
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, names[i]);
    Rect(0, 0, 1 + int(i % 60), 2);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    if (i % 50 == 49) SwapBuffers(dc);
  }
  for (size_t i = names.size(); i-- > 0;) EXPECT_EQ(Result(names[i]), GLuint(2 * (1 + i % 60))) << i;
  GL_PROC(DeleteQueries)(GLsizei(names.size()), names.data());
}

TEST_F(SamplesPassed, CountOnlyTheirOwnContextsDrawsOnEveryFramebuffer) {
  const HGLRC other = wglCreateContext(dc);
  GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[0]);
  Rect(0, 0, 10, 10);
  ASSERT_TRUE(wglMakeCurrent(dc, other));
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, kSide, 0, kSide, -1, 1);
  Rect(0, 0, 30, 30);
  glFinish();
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  Rect(0, 0, 3, 3);
  GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
  EXPECT_EQ(Result(queries_[0]), 109u) << "the other context's draw counts nothing";
  wglDeleteContext(other);

  // Four samples a pixel where framebuffer objects take them; one elsewhere.
  GLint most = 0;
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
  for (const int samples : {0, 4}) {
    if (samples > most) continue;
    GLuint framebuffer = 0, buffers[2] = {};
    GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
    GL_PROC(GenRenderbuffersEXT)(2, buffers);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    for (const auto& [buffer, format, point] : {std::tuple{buffers[0], GL_RGBA8, GL_COLOR_ATTACHMENT0_EXT},
                                                {buffers[1], GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT_EXT}}) {
      GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, buffer);
      GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, samples, format, kSide, kSide);
      GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, buffer);
    }
    ASSERT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
    GLint each = 0;
    glGetIntegerv(GL_SAMPLES, &each);
    each = std::max(each, 1);
    EXPECT_EQ(counted([] { glEnable(GL_DEPTH_TEST), Rect(0, 0, 20, 20, 0.5f), Rect(10, 10, 30, 30); }),
              GLuint((400 + 300) * each))
        << samples << " samples";
    // A query open while the framebuffer changes counts on both.
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[1]);
    Rect(0, 0, 10, 10);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    Rect(0, 0, 10, 20);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    EXPECT_EQ(Result(queries_[1]), GLuint(100 * each + 200)) << samples << " samples";
    GL_PROC(DeleteRenderbuffersEXT)(2, buffers);
    GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  }
}

class MultisampledSamplesPassed : public SamplesPassed {
 protected:
  MultisampledSamplesPassed() { options.format = {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4}; }
};

TEST_F(MultisampledSamplesPassed, CountEverySampleOfAWindow) {
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  ASSERT_EQ(samples, 4);
  EXPECT_EQ(counted([] { Rect(0, 0, 10, 10); }), 400u);
  EXPECT_EQ(counted([] {
              glEnable(GL_SAMPLE_COVERAGE);
              GL_PROC(SampleCoverage)(0.5f, GL_FALSE);
              Rect(0, 0, 10, 10);
            }),
            200u);
}

/// Alpha-tested draws with four samples forced by the settings, which the driver makes once for each pair of samples.
class SamplesPassedByPairs : public SamplesPassed {
 protected:
  SamplesPassedByPairs() {
    options.registry = "ACE = text:1\nAntiAlias = text:2\nAntiAliasSamples = text:4\nASTT = text:1\nASD = text:2\n";
  }

  static void AlphaTested(float alpha) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glColor4f(1, 1, 1, alpha);
  }
};

// Each pass writes its own samples: every sample is counted, tested and changed once, whatever the draws before.
TEST_F(SamplesPassedByPairs, EverySampleIsDrawnOnce) {
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  ASSERT_EQ(samples, 4);
  EXPECT_EQ(counted([] { AlphaTested(0.75f), Rect(0, 0, 10, 10); }), 400u);
  EXPECT_EQ(counted([] { AlphaTested(0.25f), Rect(0, 0, 10, 10); }), 0u);
  // What an alpha-tested draw leaves in the stencil and the sample coverage, for the draws after it.
  const auto afterwards = [this](const std::function<void()>& state, const std::function<void()>& then) {
    ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    state();
    AlphaTested(0.75f), Rect(0, 0, 4, 4);
    glDisable(GL_ALPHA_TEST);
    then();
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, queries_[1]);
    Rect(0, 0, 10, 10);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    glDisable(GL_STENCIL_TEST), glDisable(GL_SAMPLE_COVERAGE);
    return Result(queries_[1]);
  };
  EXPECT_EQ(
      afterwards(
          [] { glEnable(GL_STENCIL_TEST), glStencilFunc(GL_ALWAYS, 0, 255), glStencilOp(GL_INCR, GL_INCR, GL_INCR); },
          [] { glStencilFunc(GL_EQUAL, 1, 255), glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP); }),
      64u)
      << "each sample of the alpha-tested square incremented once";
  EXPECT_EQ(afterwards([] { glEnable(GL_SAMPLE_COVERAGE), GL_PROC(SampleCoverage)(0.5f, GL_FALSE); }, [] {}), 200u)
      << "half the samples of each pixel covered";
}

// A pass draws the samples of its group that the sample coverage leaves, so the passes together draw as many samples
// of a pixel as one draw under that coverage would: its share of the four, or the rest of them when inverted.
TEST_F(SamplesPassedByPairs, TheSampleCoverageHoldsInEachPass) {
  struct Coverage {
    float value;
    GLboolean invert;
    int covered;  ///< Of the four samples of a pixel.
  };
  constexpr Coverage kCoverages[] = {
      {1.0f, GL_FALSE, 4}, {0.75f, GL_FALSE, 3}, {0.5f, GL_FALSE, 2}, {0.25f, GL_FALSE, 1},
      {0.0f, GL_FALSE, 0}, {0.25f, GL_TRUE, 3},  {0.75f, GL_TRUE, 1},
  };
  for (const Coverage& c : kCoverages) {
    const GLuint samples = counted([&c] {
      glEnable(GL_SAMPLE_COVERAGE);
      GL_PROC(SampleCoverage)(c.value, c.invert);
      AlphaTested(0.75f), Rect(0, 0, 10, 10);
    });
    EXPECT_EQ(samples, 100u * c.covered) << c.value << (c.invert ? " inverted" : "");
    // The square is white on black: once resolved, each pixel shows the share of its samples that were drawn.
    EXPECT_NEAR(ReadPixel(5, 5)[0], c.covered / 4.0f, 0.02f) << c.value << (c.invert ? " inverted" : "");
  }
}

/// The passes are over the window's own samples: more than the settings force where the format asks for more, fewer
/// where the chip has fewer.
constexpr ForcedSamples kSamplePassCases[] = {
    {"FormatAsksForMore", "yolt", 4, 8, 8},
    {"ChipHasFewer", "60:4", 8, 0, 6},
};

class ForcedSamplePasses : public SamplesPassed, public testing::WithParamInterface<ForcedSamples> {
 protected:
  ForcedSamplePasses() { GetParam().configure(options, "ASTT = text:1\nASD = text:2\n"); }
};

TEST_P(ForcedSamplePasses, DrawEverySampleOfTheWindowOnce) {
  const GLuint samples = counted([] {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glColor4f(1, 1, 1, 0.75f);
    Rect(0, 0, 10, 10);
  });
  EXPECT_EQ(samples, 100u * GetParam().drawn);
  EXPECT_NEAR(ReadPixel(5, 5)[0], 1.0f, 0.02f) << "every sample of the pixel white";
}

INSTANTIATE_TEST_SUITE_P(Multisample, ForcedSamplePasses, testing::ValuesIn(kSamplePassCases),
                         [](const auto& info) { return info.param.name; });

/// Reads of what was drawn just before, by every way a program reads back.
class ReadBack : public SamplesPassed {
 protected:
  static void TexturedRect(int x0, int y0, int x1, int y1) {
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2i(x0, y0);
    glTexCoord2f(1, 0), glVertex2i(x1, y0);
    glTexCoord2f(1, 1), glVertex2i(x1, y1);
    glTexCoord2f(0, 1), glVertex2i(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
  }
  static GLuint MakeTexture() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
  }
};

TEST_F(ReadBack, SeesEveryDrawThatCameBefore) {
  const GLuint texture = MakeTexture();
  GLuint framebuffer = 0, pixelBuffer = 0;
  GL_PROC(GenFramebuffersEXT)(1, &framebuffer);
  GL_PROC(GenBuffers)(1, &pixelBuffer);
  for (int round = 0; round < 6; ++round) {
    const float c = round / 5.0f;
    const Color left = {1 - c, c, 0.75f, 1}, right = {c, 1 - c, 0.25f, 1};
    // Into the texture through a framebuffer object: its left half drawn, its right half cleared; it is read in the
    // window's next frame.
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 32, 32);
    ClearTo(right);
    glColor4fv(left.data());
    Rect(0, 0, kSide / 2, kSide);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, kSide, kSide);
    PresentBeforeTheFirstRead();
    std::vector<GLubyte> texels(32 * 32 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_NEAR(texels[0], std::lround(255 * left[0]), 1) << round;
    EXPECT_NEAR(texels[4 * 20], std::lround(255 * right[0]), 1) << round;

    // Drawn into the window, read into a pack buffer, and from there into a texture and drawn again.
    glColor3f(1, 1, 1);
    TexturedRect(0, 0, 32, 32);
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, pixelBuffer);
    GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, 32 * 32 * 4, nullptr, GL_STREAM_COPY);
    glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    const GLuint copy = MakeTexture();
    GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
    TexturedRect(32, 32, 64, 64);
    EXPECT_PIXEL(36, 36, left, 2.0f / 255) << round;
    EXPECT_PIXEL(56, 36, right, 2.0f / 255) << round;
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, pixelBuffer);
    const auto* mapped = static_cast<const GLubyte*>(GL_PROC(MapBuffer)(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    ASSERT_NE(mapped, nullptr);
    EXPECT_NEAR(mapped[4 * (31 * 32 + 2)], std::lround(255 * left[0]), 1) << round;
    EXPECT_NEAR(mapped[4 * 20 + 2], std::lround(255 * right[2]), 1) << round;
    GL_PROC(UnmapBuffer)(GL_PIXEL_PACK_BUFFER);
    GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);

    // Copied from the window into the texture that is drawn next.
    glDeleteTextures(1, &copy);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4fv(right.data());
    Rect(0, 0, 32, 32);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 32, 32);
    glColor3f(1, 1, 1);
    TexturedRect(0, 32, 32, 64);
    EXPECT_PIXEL(16, 48, right, 2.0f / 255) << round;
    if (round % 2) SwapBuffers(dc);
  }
  GL_PROC(DeleteBuffers)(1, &pixelBuffer);
  GL_PROC(DeleteFramebuffersEXT)(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST_F(ReadBack, SeesTheFrontBufferOnTheScreenAfterAFlush) {
  glDrawBuffer(GL_FRONT);
  glReadBuffer(GL_FRONT);
  for (int round = 0; round < 4; ++round) {
    const float c = round / 3.0f;
    const Color back = {c, 0, 1 - c, 1}, front = {0, 1, c, 1};
    ClearTo(back);
    glColor4fv(front.data());
    Rect(0, 0, 16, 16);
    glFlush();
    const Picture screen = readScreen();
    ASSERT_EQ(screen.width, kSide);
    EXPECT_TRUE(IsColor(screen.at(4, 4), front)) << round;
    EXPECT_TRUE(IsColor(screen.at(40, 40), back)) << round;
    // Read as it is: a present would show the back buffer.
    Color read{};
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_FLOAT, read.data());
    EXPECT_TRUE(IsColor(read, front)) << round;
  }
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

}  // namespace
}  // namespace vek::test
