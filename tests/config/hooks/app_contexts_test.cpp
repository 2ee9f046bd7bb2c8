/*
 * Creates contexts while a chosen application id and switches are in force, then checks what
 * creation left in the render state, the hook object, the upload ring and the drawn pixels.
 * AsApplication sets process-wide values, so it has to exist before create() is called. The plain
 * tests read the fields of a fresh context, while the two Canvas fixtures draw and swap the
 * fixture's context for a new one in mid-test. A swapped-in context has no framebuffer yet, so
 * SetUpCanvas has to run before it is drawn on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "config/application.h"
#include "config/hooks/behaviour_objects.h"
#include "config/hooks/program_texts.h"
#include "context/canvas.h"
#include "device/hw_context.h"
#include "device/resource/upload_ring.h"
#include "device/state/render_state.h"
#include "gl/framebuffer/framebuffer_state.h"

namespace vek::test {
namespace {

/// The application, the behaviour switch and the detection switch, for one test; all back to none after it.
class AsApplication {
 public:
  // The two switches are saved here, before the body overwrites them. The id is not saved: the
  // destructor sets it to None, so an object nested inside another would leave None behind, not
  // the outer id.
  AsApplication(Application id, uint32_t behaviours, bool detectionOff)
      : behaviours_(CurrentSettings.BrevikAI), detectionOff_(LiveSettings.TeskAPDisable) {
    ApplicationId = id;
    CurrentSettings.BrevikAI = behaviours;
    LiveSettings.TeskAPDisable = detectionOff;
  }
  ~AsApplication() {
    ApplicationId = Application::None;
    CurrentSettings.BrevikAI = behaviours_;
    LiveSettings.TeskAPDisable = detectionOff_;
  }

 private:
  uint32_t behaviours_;
  bool detectionOff_;
};

using AppContexts = Headless;

// For None, UnlessOffset needs both a non-zero behaviour word and detection left on: (1, false)
// gives it, while (0, false) and (1, true) give Off. Catia shows that the word may also be 2.
TEST_F(AppContexts, GuardBandModeByApplicationAndSwitches) {
  using enum GuardBandMode;
  const struct {
    Application id;
    uint32_t behaviours;
    bool detectionOff;
    GuardBandMode expected;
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
    // Made before create() and destroyed at the end of the pass, after destroy(root), so the
    // context's whole life falls under the row's values and the next row starts from the saved
    // switches.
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
    const RenderStateCaps& caps = root.hw->caps().state;
    // The limit expected without narrowing: the smaller of the two reaches, plus a half, doubled.
    // Caps of 8 and 8 would give 2 * (min(7, 8) + 0.5) = 15.
    chip = 2 * (std::min(caps.guardBandPositive - 1, caps.guardBandNegative) + 0.5f);
    const std::array limits = {root.renderState->values().guardBandLimitX, root.renderState->values().guardBandLimitY};
    destroy(root);
    return limits;
  };
  EXPECT_EQ(limitsUnder(Application::Prey), (std::array{4.0f, 4.0f}));
  const std::array quake4 = limitsUnder(Application::Quake4);
  // If the chip's own limit were 4 as well, the check for Prey above would prove nothing.
  ASSERT_NE(chip, 4.0f);
  EXPECT_EQ(quake4, (std::array{chip, chip}));
}

TEST_F(AppContexts, EveryApplicationMakesAndFreesItsContexts) {
  // Ids 0 to 38, the range that the detection table in the settings test covers. An id added
  // beyond it goes untested until this bound is raised.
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
  // Set only while the context is made and cleared by hand straight after, since AsApplication
  // does not restore this setting and it would reach the contexts of later tests.
  CurrentSettings.WindowOptionWord = true;
  ContextRoot& root = create();
  CurrentSettings.WindowOptionWord = false;
  auto* object = dynamic_cast<OcclusionHookObject*>(root.hooks->object.get());
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->depthSurfacesFail);
  for (const MappedMemory& block : object->blocks) EXPECT_TRUE(block);
  EXPECT_EQ(root.hw->uploadRing().blockSize(), CurrentSettings.AppSizeLimit);
}

constinit ScrambledText kRecognised = "!!ARBfp1.0\nMOV result.color, {1, 0, 0, 1};\nEND\n";
constinit ScrambledText kReplacement = "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n";
// The position in this list is the index that a ReplacementPair uses: 0 is the text looked for, 1
// the text put in its place.
const std::span<char> kTexts[] = {kRecognised.span(), kReplacement.span()};
TextTable gTexts(kTexts);

/// A canvas on a new context, as the fixture makes its first.
void SetUpCanvas(int size) {
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 1);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_RGBA8, size, size);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
  Gl<Slot::Viewport>(0, 0, size, size);
  // Maps one unit to one pixel. Ortho multiplies the current matrix, so this relies on the
  // identity matrix of a new context; a second call on the same one would scale twice.
  Gl<Slot::Ortho>(0, size, 0, size, -1, 1);
  Gl<Slot::ClearColor>(0, 0, 0, 1);
  Gl<Slot::Clear>(GL_COLOR_BUFFER_BIT);
}

class ReplacementPairs : public Canvas {
 protected:
  /// The application's own program, with its blanks and comment moved, over the whole canvas.
  Pixel drawApplicationProgram() {
    // Differs from kRecognised only in its comment, blanks and last line break, so it is matched
    // only if layout is left out of the comparison.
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
  constexpr ReplacementPair kPairs[] = {{0, 1}};
  auto object = std::make_unique<LargeSurfaceHookObject>(*context);
  // The pair has to go in while object is still held here, because the move into the hooks below
  // leaves it null.
  RegisterReplacementPairs(gTexts, kPairs, *context->compile, object->pairs, false);
  EXPECT_EQ(object->pairs.size(), 1u);
  context->hooks->object = std::move(object);
  EXPECT_EQ(drawApplicationProgram(), kGreen);

  // The hook object and its pairs go with the old context. gTexts lives on, but the new context
  // has no pair for it, so the same text now draws its own red.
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
    Pixel colour;
  };

  static std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    // 125 columns of two vertices make 250, a quarter pixel apart from x = 0.5 to 31.5. The fan
    // has 202 vertices and the other two shapes 200, so every index fits in a GLubyte and the same
    // shapes serve all three index types.
    Shape strip{GL_TRIANGLE_STRIP, {}, kRed};
    for (int k = 0; k < 125; ++k)
      for (const float y : {1.0f, 9.0f}) strip.positions.insert(strip.positions.end(), {k * 31.0f / 124 + 0.5f, y});
    shapes.push_back(strip);
    Shape fan{GL_TRIANGLE_FAN, {16, 16}, kGreen};
    Shape polygon{GL_POLYGON, {}, kBlue};
    Shape loop{GL_LINE_LOOP, {}, kWhite};
    // The pass with k = 200 repeats the first point of the circle for the fan, which does not
    // close by itself. Polygons and line loops do, so they leave it out.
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
    Gl<Slot::Color4ubv>(reinterpret_cast<const GLubyte*>(&shape.colour));
    Gl<Slot::EnableClientState>(GL_VERTEX_ARRAY);
    // With buffers bound, the null pointers are offsets into them. Both are unbound afterwards, or
    // the other branch would have its client addresses taken as offsets.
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
  // Guards against pictures that are equal because they are empty. The strip covers about 31 by 8
  // pixels, 248, against the 128 asked for at a size of 32.
  for (const Image& image : own) EXPECT_GT(std::ranges::count(image, kRed), kSize * 4);

  const AsApplication application(Application::Quake3, 1, false);
  CurrentSettings.WindowOptionWord = true;
  destroy(*context->root);
  context = Use(create()).driver;
  CurrentSettings.WindowOptionWord = false;
  ASSERT_TRUE(context->appHookTable);
  SetUpCanvas(kSize);
  const std::vector<Image> quake = drawScenes();
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(quake[i], own[i]) << "picture " << i;

  // Into a framebuffer without attachments nothing is drawn, and the error stays.
  DrawShape<GLushort>(Shapes()[0], GL_UNSIGNED_SHORT, false);
  // The red strip has gone to the complete framebuffer by now. The green fan is drawn to one
  // without attachments, so back on framebuffer 1 the picture has to show the strip and no green.
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
  DrawShape<GLushort>(Shapes()[1], GL_UNSIGNED_SHORT, false);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_FRAMEBUFFER_OPERATION_EXT});
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  const Image strip = takeImage();
  EXPECT_EQ(std::ranges::count(strip, kGreen), 0);
  EXPECT_GT(std::ranges::count(strip, kRed), kSize * 4);
}

}  // namespace
}  // namespace vek::test
