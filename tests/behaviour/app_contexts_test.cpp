#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "behaviour/behaviour_objects.h"
#include "behaviour/program_texts.h"
#include "config/application.h"
#include "context/canvas.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "device/resource/upload_ring.h"
#include "device/state/render_state.h"
#include "gl/framebuffer/framebuffer_state.h"

namespace vek::test {

using behaviour::OcclusionHookObject;
using config::Application;
using context::ContextRoot;
using context::Slot;

namespace {

/// The application, the behaviour switch and the detection switch, for one test; all back to none after it.
class AsApplication {
 public:
  AsApplication(Application id, uint32_t behaviours, bool detectionOff)
      : behaviours_(config::CurrentSettings.BrevikAI), detectionOff_(config::LiveSettings.TeskAPDisable) {
    config::ApplicationId = id;
    config::CurrentSettings.BrevikAI = behaviours;
    config::LiveSettings.TeskAPDisable = detectionOff;
  }
  ~AsApplication() {
    config::ApplicationId = Application::None;
    config::CurrentSettings.BrevikAI = behaviours_;
    config::LiveSettings.TeskAPDisable = detectionOff_;
  }

 private:
  uint32_t behaviours_;
  bool detectionOff_;
};

using AppContexts = Headless;

TEST_F(AppContexts, GuardBandModeByApplicationAndSwitches) {
  using enum device::GuardBandMode;
  const struct {
    Application id;
    uint32_t behaviours;
    bool detectionOff;
    device::GuardBandMode expected;
  } kRows[] = {
      {Application::None, 1, false, UnlessOffset},
      {Application::None, 0, false, Off},
      {Application::None, 1, true, Off},
      {Application::Doom3, 0, false, Off},
      {Application::Quake3, 1, false, On},
      {Application::SbzEngine, 1, false, On},
      {Application::SeriousSam, 1, false, On},
      {Application::NoDrawCalls, 1, false, On},
      {Application::Mohaa, 1, false, UnlessOffset},
      {Application::CityOfHeroes, 1, false, UnlessOffset},
      {Application::Catia, 2, false, UnlessOffset},
      // These run no step of their own, so they keep what a new render state has.
      {Application::Xsi, 1, false, Off},
      {Application::Maya, 1, false, Off},
      {Application::Il2, 1, false, Off},
      {Application::Qorlux, 1, false, Off},
  };
  for (const auto& row : kRows) {
    const AsApplication application(row.id, row.behaviours, row.detectionOff);
    ContextRoot& root = create();
    EXPECT_EQ(root.renderState->values().guardBandMode, row.expected)
        << "id " << static_cast<int>(row.id) << " behaviours " << row.behaviours;
    destroy(root);
  }
}

TEST_F(AppContexts, ThePreyEngineNarrowsTheGuardBandToFourViewports) {
  float chip = 0;
  const auto limitsUnder = [&](Application id) {
    const AsApplication application(id, 1, false);
    ContextRoot& root = create();
    const hw::RenderStateCaps& caps = root.hw->caps().state;
    chip = 2 * (std::min(caps.guardBandPositive - 1, caps.guardBandNegative) + 0.5f);
    const std::array limits = {root.renderState->values().guardBandLimitX, root.renderState->values().guardBandLimitY};
    destroy(root);
    return limits;
  };
  EXPECT_EQ(limitsUnder(Application::Prey), (std::array{4.0f, 4.0f}));
  const std::array quake4 = limitsUnder(Application::Quake4);
  ASSERT_NE(chip, 4.0f);
  EXPECT_EQ(quake4, (std::array{chip, chip}));
}

TEST_F(AppContexts, EveryApplicationMakesAndFreesItsContexts) {
  for (uint32_t id = 0; id < 39; ++id) {
    const AsApplication application(Application{id}, 1, false);
    for (int i = 0; i < 100; ++i) destroy(Use(create()));
    EXPECT_EQ(Counter("faults"), 0u) << "id " << id;
  }
  // The fixture then finds every allocation of the device freed.
}

TEST_F(AppContexts, MayaKeepsTheWindowDepthOverrideOff) {
  const AsApplication application(Application::Maya, 1, false);
  ContextRoot& root = Use(create());
  const bool hasCaps = root.hw->caps().surface.hierarchicalStencil == 1;
  EXPECT_EQ(Framebuffers(*root.driver).windowDepthOverride, hasCaps ? 0u : 1u);
}

TEST_F(AppContexts, QuakeProbesDepthSurfacesAndHasItsStagingBlocks) {
  const AsApplication application(Application::Quake3, 1, false);
  config::CurrentSettings.WindowOptionWord = true;
  ContextRoot& root = create();
  config::CurrentSettings.WindowOptionWord = false;
  auto* object = dynamic_cast<OcclusionHookObject*>(root.hooks->object.get());
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->depthSurfacesFail);
  EXPECT_TRUE(object->hasResources());
  EXPECT_EQ(root.hw->uploadRing().blockSize(), config::CurrentSettings.AppSizeLimit);
}

constinit behaviour::ScrambledText kRecognised = "!!ARBfp1.0\nMOV result.color, {1, 0, 0, 1};\nEND\n";
constinit behaviour::ScrambledText kReplacement = "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n";
const std::span<char> kTexts[] = {kRecognised.span(), kReplacement.span()};
behaviour::TextTable gTexts(kTexts);

/// A canvas on a new context, as the fixture makes its first.
void SetUpCanvas(int size) {
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 1);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_RGBA8, size, size);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
  Gl<Slot::Viewport>(0, 0, size, size);
  Gl<Slot::Ortho>(0, size, 0, size, -1, 1);
  Gl<Slot::ClearColor>(0, 0, 0, 1);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT);
}

class ReplacementPairs : public Canvas {
 protected:
  /// The application's own program, with its blanks and comment moved, over the whole canvas.
  Pixel drawApplicationProgram() {
    constexpr std::string_view kText = "!!ARBfp1.0 # red\nMOV  result.color,{1,0,0,1};\nEND";
    Gl<Slot::BindProgramARB>(GL_FRAGMENT_PROGRAM_ARB, 1);
    Gl<Slot::ProgramStringARB>(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(kText.size()),
                               kText.data());
    Gl<Slot::Enable>(GL_FRAGMENT_PROGRAM_ARB);
    Gl<Slot::Rectf>(0, 0, kSize, kSize);
    return takeImage()[kSize * kSize / 2 + kSize / 2];
  }
};

TEST_F(ReplacementPairs, ReplaceTheApplicationsProgramWhileTheirContextLives) {
  constexpr behaviour::ReplacementPair kPairs[] = {{0, 1}};
  auto object = std::make_unique<behaviour::LargeSurfaceHookObject>(*context);
  behaviour::RegisterReplacementPairs(gTexts, kPairs, *context->compile, object->pairs, false);
  EXPECT_EQ(object->pairs.size(), 1u);
  context->hooks->object = std::move(object);
  EXPECT_EQ(drawApplicationProgram(), kGreen);

  destroy(*context->root);
  context = Use(create()).driver;
  SetUpCanvas(kSize);
  EXPECT_EQ(drawApplicationProgram(), kRed);
}

/// Element draws of every index type, from client memory and from buffers, with strips longer than a piece and the
/// modes that are split around their first vertex.
class StreamedDraws : public Canvas {
 protected:
  struct Shape {
    GLenum mode;
    std::vector<GLfloat> positions;
    Pixel color;
  };

  static std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    Shape strip{GL_TRIANGLE_STRIP, {}, kRed};
    for (int k = 0; k < 125; ++k)
      for (const float y : {1.0f, 9.0f}) strip.positions.insert(strip.positions.end(), {k * 31.0f / 124 + 0.5f, y});
    shapes.push_back(strip);
    Shape fan{GL_TRIANGLE_FAN, {16, 16}, kGreen};
    Shape polygon{GL_POLYGON, {}, kBlue};
    Shape loop{GL_LINE_LOOP, {}, kWhite};
    for (int k = 0; k <= 200; ++k) {
      const float angle = float(k) * 6.2831853f / 200;
      fan.positions.insert(fan.positions.end(), {16 + 5 * std::cos(angle), 16 + 5 * std::sin(angle)});
      if (k < 200) {
        polygon.positions.insert(polygon.positions.end(), {6 + 4 * std::cos(angle), 26 + 4 * std::sin(angle)});
        loop.positions.insert(loop.positions.end(), {26 + 4.5f * std::cos(angle), 26 + 4.5f * std::sin(angle)});
      }
    }
    shapes.insert(shapes.end(), {fan, polygon, loop});
    return shapes;
  }

  template <class Index>
  static std::vector<Index> Indices(size_t count) {
    std::vector<Index> indices(count);
    for (size_t i = 0; i < count; ++i) indices[i] = static_cast<Index>(i);
    return indices;
  }

  template <class Index>
  static void DrawShape(const Shape& shape, GLenum type, bool fromBuffers) {
    const std::vector<Index> indices = Indices<Index>(shape.positions.size() / 2);
    const GLsizei count = GLsizei(indices.size());
    Gl<Slot::Color4ubv>(reinterpret_cast<const GLubyte*>(&shape.color));
    Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
    if (fromBuffers) {
      Upload(GL_ARRAY_BUFFER, 1, shape.positions);
      Upload(GL_ELEMENT_ARRAY_BUFFER, 2, indices);
      Gl<Slot::VertexPointer>(2, GL_FLOAT, 0, nullptr);
      Gl<Slot::DrawElements>(shape.mode, count, type, nullptr);
      Gl<Slot::BindBuffer>(GL_ARRAY_BUFFER, 0);
      Gl<Slot::BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
      Gl<Slot::VertexPointer>(2, GL_FLOAT, 0, shape.positions.data());
      Gl<Slot::DrawElements>(shape.mode, count, type, indices.data());
    }
  }

  /// One picture for each index type and source.
  std::vector<Image> drawScenes() {
    useSmallLimits();
    std::vector<Image> images;
    for (const bool fromBuffers : {false, true}) {
      for (const Shape& shape : Shapes()) DrawShape<GLubyte>(shape, GL_UNSIGNED_BYTE, fromBuffers);
      images.push_back(takeImage());
      for (const Shape& shape : Shapes()) DrawShape<GLushort>(shape, GL_UNSIGNED_SHORT, fromBuffers);
      images.push_back(takeImage());
      for (const Shape& shape : Shapes()) DrawShape<GLuint>(shape, GL_UNSIGNED_INT, fromBuffers);
      images.push_back(takeImage());
    }
    return images;
  }
};

TEST_F(StreamedDraws, QuakeDrawsAsEveryOtherApplication) {
  const std::vector<Image> own = drawScenes();
  for (const Image& image : own) EXPECT_GT(std::ranges::count(image, kRed), kSize * 4);

  const AsApplication application(Application::Quake3, 1, false);
  config::CurrentSettings.WindowOptionWord = true;
  destroy(*context->root);
  context = Use(create()).driver;
  config::CurrentSettings.WindowOptionWord = false;
  ASSERT_TRUE(context->appHookTable);
  SetUpCanvas(kSize);
  const std::vector<Image> quake = drawScenes();
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(quake[i], own[i]) << "picture " << i;

  // Into a framebuffer without attachments nothing is drawn, and the error stays.
  DrawShape<GLushort>(Shapes()[0], GL_UNSIGNED_SHORT, false);
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
  DrawShape<GLushort>(Shapes()[1], GL_UNSIGNED_SHORT, false);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_EXT});
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  const Image strip = takeImage();
  EXPECT_EQ(std::ranges::count(strip, kGreen), 0);
  EXPECT_GT(std::ranges::count(strip, kRed), kSize * 4);
}

/// Single shapes whose pixels the test knows, drawn by the game's element draw from every source and index type.
class StagedElementDraws : public Canvas {
 protected:
  struct Shape {
    const char* name;
    GLenum mode;
    std::vector<GLfloat> positions;
    /// Whether the pixel whose centre is at x + 0.5, y + 0.5 is drawn.
    bool (*covers)(int x, int y);
  };

  /// Points 0.5 apart along the edges of a square, counterclockwise from its lower left corner.
  static std::vector<GLfloat> SquareRim(float low, float high) {
    std::vector<GLfloat> rim;
    const int steps = int((high - low) * 2);
    const std::array<std::array<float, 2>, 4> corners = {{{low, low}, {high, low}, {high, high}, {low, high}}};
    for (size_t side = 0; side < 4; ++side) {
      const auto [x0, y0] = corners[side];
      const auto [x1, y1] = corners[(side + 1) % 4];
      for (int k = 0; k < steps; ++k) rim.insert(rim.end(), {x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps});
    }
    return rim;
  }

  /// Each is longer than the 120 indices that the device takes at once here.
  static std::vector<Shape> Shapes() {
    Shape strip{"strip", GL_TRIANGLE_STRIP, {}, [](int x, int y) { return x >= 1 && x < 31 && y >= 2 && y < 10; }};
    for (int k = 0; k < 125; ++k)
      for (const float y : {2.0f, 10.0f}) strip.positions.insert(strip.positions.end(), {1 + k * 30.0f / 124, y});
    const auto inSquare = [](int x, int y) { return x >= 6 && x < 26 && y >= 6 && y < 26; };
    Shape fan{"fan", GL_TRIANGLE_FAN, {16, 16}, inSquare};
    const std::vector<GLfloat> rim = SquareRim(6, 26);
    fan.positions.insert(fan.positions.end(), rim.begin(), rim.end());
    fan.positions.insert(fan.positions.end(), {6, 6});
    const Shape polygon{"polygon", GL_POLYGON, rim, inSquare};
    const Shape loop{"loop", GL_LINE_LOOP, SquareRim(2.5f, 29.5f), [](int x, int y) {
                       const bool inside = x >= 2 && x <= 29 && y >= 2 && y <= 29;
                       return inside && (x == 2 || x == 29 || y == 2 || y == 29);
                     }};
    return {strip, fan, polygon, loop};
  }

  static Image Expected(const Shape& shape) {
    Image image(kSize * kSize, kBlack);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (shape.covers(x, y)) image[y * kSize + x] = kRed;
    return image;
  }

  template <class Index>
  static void Draw(const Shape& shape, GLenum type, bool arrayBuffer, bool elementBuffer) {
    std::vector<Index> indices(shape.positions.size() / 2);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<Index>(i);
    Gl<Slot::Color4ub>(255, 0, 0, 255);
    Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
    if (arrayBuffer) Upload(GL_ARRAY_BUFFER, 1, shape.positions);
    Gl<Slot::VertexPointer>(2, GL_FLOAT, 0, arrayBuffer ? nullptr : shape.positions.data());
    if (elementBuffer) Upload(GL_ELEMENT_ARRAY_BUFFER, 2, indices);
    Gl<Slot::DrawElements>(shape.mode, GLsizei(indices.size()), type, elementBuffer ? nullptr : indices.data());
    Gl<Slot::BindBuffer>(GL_ARRAY_BUFFER, 0);
    Gl<Slot::BindBuffer>(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  static void Draw(const Shape& shape, GLenum type, bool arrayBuffer, bool elementBuffer) {
    if (type == GL_UNSIGNED_BYTE) return Draw<GLubyte>(shape, type, arrayBuffer, elementBuffer);
    if (type == GL_UNSIGNED_SHORT) return Draw<GLushort>(shape, type, arrayBuffer, elementBuffer);
    Draw<GLuint>(shape, type, arrayBuffer, elementBuffer);
  }

  /// A context of the game with its streamed draws on, on the canvas; null without its staging blocks.
  OcclusionHookObject* becomeTheGame() {
    application_.emplace(Application::Quake3, 1, false);
    config::CurrentSettings.WindowOptionWord = true;
    destroy(*context->root);
    context = Use(create()).driver;
    config::CurrentSettings.WindowOptionWord = false;
    SetUpCanvas(kSize);
    useSmallLimits();
    auto* object = dynamic_cast<OcclusionHookObject*>(context->hooks->object.get());
    return object && object->hasResources() ? object : nullptr;
  }

  std::optional<AsApplication> application_;
};

TEST_F(StagedElementDraws, KeepEveryShapeWhateverItsSourceAndIndexType) {
  OcclusionHookObject* const object = becomeTheGame();
  ASSERT_TRUE(object);
  for (const Shape& shape : Shapes()) {
    const Image expected = Expected(shape);
    for (const GLenum type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT})
      for (const bool arrayBuffer : {false, true})
        for (const bool elementBuffer : {false, true}) {
          Draw(shape, type, arrayBuffer, elementBuffer);
          EXPECT_EQ(takeImage(), expected)
              << shape.name << " type " << std::hex << type << std::dec << " arrays "
              << (arrayBuffer ? "buffer" : "client") << " indices " << (elementBuffer ? "buffer" : "client");
        }
  }
}

TEST_F(StagedElementDraws, StageClientMemoryInTheGamesBlocksAndReadBuffersInPlace) {
  OcclusionHookObject* const object = becomeTheGame();
  ASSERT_TRUE(object);
  const Shape strip = Shapes()[0];
  const size_t vertexBytes = strip.positions.size() * sizeof(GLfloat);
  const size_t vertexCount = strip.positions.size() / 2;
  const struct {
    GLenum type;
    bool arrayBuffer, elementBuffer;
    bool stagesVertices, stagesIndices;
  } kCases[] = {
      // Client indices are rewritten for the staged vertices, and 8-bit ones widened.
      {GL_UNSIGNED_BYTE, false, false, true, true},
      {GL_UNSIGNED_INT, false, false, true, true},
      // The indices of a buffer are copied only because the vertices they name are staged.
      {GL_UNSIGNED_SHORT, false, true, true, true},
      {GL_UNSIGNED_SHORT, true, false, false, true},
      {GL_UNSIGNED_SHORT, true, true, false, false},
  };
  for (const auto& c : kCases) {
    const uint32_t vertexLends = object->vertexBlock.lendCount(), indexLends = object->indexBlock.lendCount();
    Draw(strip, c.type, c.arrayBuffer, c.elementBuffer);
    EXPECT_EQ(takeImage(), Expected(strip)) << std::hex << c.type;
    EXPECT_EQ(object->vertexBlock.lendCount() > vertexLends, c.stagesVertices) << std::hex << c.type;
    EXPECT_EQ(object->indexBlock.lendCount() > indexLends, c.stagesIndices) << std::hex << c.type;
  }
  // Grown from their first few bytes to what the draws need, and no further since.
  EXPECT_GE(object->vertexBlock.block()->size(), vertexBytes);
  EXPECT_GE(object->indexBlock.block()->size(), vertexCount * sizeof(uint16_t));
  const uint32_t grown = object->vertexBlock.growCount() + object->indexBlock.growCount();
  for (int k = 0; k < 3; ++k) Draw(strip, GL_UNSIGNED_SHORT, false, false);
  EXPECT_EQ(object->vertexBlock.growCount() + object->indexBlock.growCount(), grown);
  EXPECT_EQ(takeImage(), Expected(strip));
}

TEST_F(StagedElementDraws, DrawNothingWhenTheCoreRefuses) {
  OcclusionHookObject* const object = becomeTheGame();
  ASSERT_TRUE(object);
  const Shape strip = Shapes()[0];
  const Image black(kSize * kSize, kBlack);
  const uint32_t lends = object->vertexBlock.lendCount() + object->indexBlock.lendCount();
  const struct {
    GLenum mode, type;
    GLsizei count;
    GLenum error;
  } kCases[] = {
      {GL_TRIANGLE_STRIP, GL_FLOAT, 250, GL_INVALID_ENUM},
      {GL_TRIANGLE_STRIP, GL_UNSIGNED_SHORT, -1, GL_INVALID_VALUE},
      {GL_QUADS + 100, GL_UNSIGNED_SHORT, 250, GL_INVALID_ENUM},
  };
  const std::vector<GLushort> indices(250, 0);
  Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
  Gl<Slot::VertexPointer>(2, GL_FLOAT, 0, strip.positions.data());
  for (const auto& c : kCases) {
    Gl<Slot::DrawElements>(c.mode, c.count, c.type, indices.data());
    EXPECT_EQ(TakeError(), c.error) << std::hex << c.mode << " " << c.type;
    EXPECT_EQ(takeImage(), black);
  }
  EXPECT_EQ(object->vertexBlock.lendCount() + object->indexBlock.lendCount(), lends);
}

}  // namespace
}  // namespace vek::test
