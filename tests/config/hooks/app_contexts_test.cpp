#include <gtest/gtest.h>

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
    const AsApplication application(row.id, row.behaviours, row.detectionOff);
    ContextRoot& root = create();
    EXPECT_EQ(root.renderState->values().guardBandMode, row.expected)
        << "id " << static_cast<int>(row.id) << " behaviours " << row.behaviours;
    destroy(root);
  }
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
const std::span<char> kTexts[] = {kRecognised.span(), kReplacement.span()};
TextTable gTexts(kTexts);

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
  constexpr ReplacementPair kPairs[] = {{0, 1}};
  auto object = std::make_unique<LargeSurfaceHookObject>(*context);
  RegisterReplacementPairs(gTexts, kPairs, *context->compile, object->pairs, false);
  EXPECT_EQ(object->pairs.size(), 1u);
  context->hooks->object = std::move(object);
  EXPECT_EQ(drawApplicationProgram(), kGreen);

  destroy(*context->root);
  context = Use(create()).driver;
  Gl<Slot::BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  Gl<Slot::BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, 1);
  Gl<Slot::RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_RGBA8, kSize, kSize);
  Gl<Slot::FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
  Gl<Slot::Viewport>(0, 0, kSize, kSize);
  Gl<Slot::Ortho>(0, kSize, 0, kSize, -1, 1);
  EXPECT_EQ(drawApplicationProgram(), kRed);
}

}  // namespace
}  // namespace vek::test
