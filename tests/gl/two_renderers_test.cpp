// Every scene on the GPU against the software renderer, which shares none of its arithmetic.

#include <algorithm>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gl/renderer_test.h"
#include "gl/scenes.h"
#include "platform/fixed_slots.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;
constexpr size_t kPictureBytes = kSide * kSide * 4;

/// How the entry points find their context (see context_forms_test.cpp).
enum class EntryFamily {
  /// The first context of the process takes the fixed record once the fixture's context has gone.
  FixedContext,
  /// A context made while another holds the fixed record.
  ThreadSlot,
  /// The thread's own context field, with the fixed slots refused and the fixed record unused.
  WindowContext,
};

/// A way to the hardware. A later path joins the table as a row.
struct Road {
  const char* name;
  const char* adapter = "yolt";
  const char* settings = "";
  EntryFamily family = EntryFamily::ThreadSlot;
  bool fromDisplayList = false;
  bool refusesDirectEntries = false;
  /// A board that combines draws, and whose lists keep the commands of their draws.
  bool workstation = false;
  /// The scenes that the road draws; none listed means every scene.
  std::span<const std::string_view> scenes = {};
  /// The scenes that it leaves out, whatever `scenes` lists.
  std::span<const std::string_view> leavesOut = {};
  /// The scenes that it draws in software, besides those that every road draws there.
  std::span<const std::string_view> inSoftware = {};
};

/// What a chip that does not draw every scene must still draw as the software renderer does: fixed function,
/// textures, blending, depth and stencil, one assembly and one GLSL program, and a fast clear under each.
constexpr std::string_view kCoreScenes[] = {"smooth shading",
                                            "lighting",
                                            "two-sided lighting",
                                            "modulated texture",
                                            "mipmaps",
                                            "blending",
                                            "alpha test, masks and scissor",
                                            "depth function, range and mask",
                                            "stencil",
                                            "assembly programs",
                                            "GLSL point sizes"};

/// One row of the older generation's families, each drawing the core scenes.
constexpr Road VornCore(const char* name, const char* adapter, bool fromDisplayList = false) {
  return {.name = name, .adapter = adapter, .fromDisplayList = fromDisplayList, .scenes = kCoreScenes};
}

/// What only the newer generation draws.
constexpr std::string_view kNotOnVorn[] = {"GLSL tessellated patches"};

/// What the older generation draws in software: sRGB texels and cube maps (the pixel units read neither), filtered
/// float texels (they take only the nearest), mipmapped textures whose sides are not powers of two, separate stencil
/// faces, and programs that the pixel compilers refuse.
constexpr std::string_view kVornInSoftware[] = {"sRGB texture",
                                                "float texture",
                                                "cube map",
                                                "GLSL noise and a sampler",
                                                "pixel buffer objects",
                                                "separate stencil faces and blend equations",
                                                "GLSL matrices of two shapes and arrays"};
/// Below the unified class the pixel units run no loops and take no derivatives either.
constexpr std::string_view kVornBelowUnifiedInSoftware[] = {"sRGB texture",
                                                            "float texture",
                                                            "cube map",
                                                            "GLSL loop with integers",
                                                            "GLSL derivatives and facing",
                                                            "GLSL derivatives in a framebuffer object",
                                                            "GLSL noise and a sampler",
                                                            "pixel buffer objects",
                                                            "separate stencil faces and blend equations",
                                                            "GLSL matrices of two shapes and arrays"};

/// Every scene that the older generation draws, on one of its families.
constexpr Road VornEvery(const char* name, const char* adapter, std::span<const std::string_view> inSoftware,
                         std::span<const std::string_view> leavesOut, bool fromDisplayList = false) {
  return {.name = name,
          .adapter = adapter,
          .fromDisplayList = fromDisplayList,
          .leavesOut = leavesOut,
          .inSoftware = inSoftware};
}

const Road kRoads[] = {
    {.name = "fixedContext", .family = EntryFamily::FixedContext},
    {.name = "fixedContextFromDisplayList", .family = EntryFamily::FixedContext, .fromDisplayList = true},
    {.name = "threadSlots"},
    {.name = "threadSlotsFromDisplayList", .fromDisplayList = true},
    {.name = "windowContext", .family = EntryFamily::WindowContext},
    {.name = "windowContextFromDisplayList", .family = EntryFamily::WindowContext, .fromDisplayList = true},
    {.name = "throughTheTable", .adapter = "70:2", .refusesDirectEntries = true},
    {.name = "throughTheTableFromDisplayList",
     .adapter = "70:2",
     .fromDisplayList = true,
     .refusesDirectEntries = true},
    {.name = "traced", .adapter = "81:2", .settings = "<CallTraceEnable>1</CallTraceEnable>"},
    {.name = "tracedFromDisplayList",
     .adapter = "81:2",
     .settings = "<CallTraceEnable>1</CallTraceEnable>",
     .fromDisplayList = true},
    {.name = "doubleChip", .adapter = "71:41"},
    {.name = "processorUploadsAndGatheredIndices",
     .settings = "<OGL_ENABLE_LOADTEXBYCPU>1</OGL_ENABLE_LOADTEXBYCPU><GatherIndexedArrays>1</GatherIndexedArrays>"},
    {.name = "queued", .settings = "<zap0>1</zap0>"},
    {.name = "queuedFromDisplayList", .settings = "<zap0>1</zap0>", .fromDisplayList = true},
    {.name = "queuedInFixedContext", .settings = "<zap0>1</zap0>", .family = EntryFamily::FixedContext},
    {.name = "queuedAndTraced", .settings = "<zap0>1</zap0><CallTraceEnable>1</CallTraceEnable>"},
    {.name = "queuedThroughTheTable", .adapter = "70:2", .settings = "<zap0>1</zap0>", .refusesDirectEntries = true},
    {.name = "listsKeepRepeatedVerticesOnce",
     .settings = "<DedupListVertices>1</DedupListVertices>",
     .fromDisplayList = true},
    {.name = "listsAsTheirCommands", .settings = "<NoListOptimisation>1</NoListOptimisation>", .fromDisplayList = true},
    {.name = "listsUploadedAtTheirEnd", .settings = "<UploadListsAtEnd>1</UploadListsAtEnd>", .fromDisplayList = true},
    {.name = "listsNotCulled", .settings = "<ListCulling>0</ListCulling>", .fromDisplayList = true},
    {.name = "workstationBoard", .workstation = true},
    {.name = "workstationBoardFromDisplayList", .fromDisplayList = true, .workstation = true},
    {.name = "processorVertices", .settings = "<SoftVAP>1</SoftVAP>"},
    {.name = "processorVerticesFromDisplayList", .settings = "<SoftVAP>1</SoftVAP>", .fromDisplayList = true},
    {.name = "processorVerticesPrecompiled",
     .settings = "<SoftVAP>1</SoftVAP><SvpOfflineCompile>1</SvpOfflineCompile>"},
    VornCore("vornFamily0", "44:0"),
    VornCore("vornFamily1", "45:0"),
    VornCore("vornFamily3", "54:0"),
    VornCore("vornFamily4", "56:1"),
    VornCore("vornFamily8", "58:0"),
    VornCore("vornFamily9", "62:11"),
    VornCore("vornFamily10EarlyRevision", "60:0"),
    VornCore("vornFamily11", "62:0"),
    VornCore("vornFamily12", "60:21"),
    VornCore("vornFamily14", "29:0"),
    VornCore("vornFamily15", "26:0"),
    {.name = "vornProcessorVertices", .adapter = "44:0", .settings = "<SoftVAP>1</SoftVAP>", .scenes = kCoreScenes},
    VornEvery("vornFamily10", "60:4", kVornInSoftware, kNotOnVorn),
    VornEvery("vornFamily10FromDisplayList", "60:4", kVornInSoftware, kNotOnVorn, true),
    VornEvery("vornFamily0EveryScene", "44:0", kVornBelowUnifiedInSoftware, kNotOnVorn),
    VornEvery("vornFamily4EveryScene", "56:1", kVornBelowUnifiedInSoftware, kNotOnVorn),
    {.name = "vornProcessorVerticesEveryScene",
     .adapter = "44:0",
     .settings = "<SoftVAP>1</SoftVAP>",
     .leavesOut = kNotOnVorn,
     .inSoftware = kVornBelowUnifiedInSoftware},
    {.name = "alternativeKernelInterface", .settings = "<AlternativeKernelInterface>1</AlternativeKernelInterface>"},
};

class TwoRenderers : public ManualGlTest, public testing::WithParamInterface<Road> {
 protected:
  TwoRenderers() { options.accum = true; }

  static Picture render(const Scene& scene, HDC dc, bool fromDisplayList) {
    SceneOutcome outcome = DrawScene(scene, dc, fromDisplayList);
    EXPECT_EQ(outcome.error, GLenum{GL_NO_ERROR}) << scene.name;
    return std::move(outcome.picture);
  }

  bool fellBack() const { return FellBack(root); }

  /// The driver reads its settings once, so this runs in a process of its own, on the road's adapter, whose
  /// extensions the scenes use.
  [[noreturn]] void renderInSoftware(const Road& road, std::span<const Scene* const> scenes, uint8_t* pictures) {
    options.adapter = road.adapter;
    options.privateSettings = std::string(kLogFallbacks) + "<pickSoftwareICD>1</pickSoftwareICD>";
    open();
    for (const Scene* scene : scenes) pictures = std::ranges::copy(render(*scene, dc, false).bytes, pictures).out;
    EXPECT_TRUE(fellBack());
    std::fflush(stdout);
    _exit(HasFailure());
  }
};

bool Lists(std::span<const std::string_view> names, const Scene& scene) {
  return std::ranges::find(names, std::string_view(scene.name)) != names.end();
}

/// The road's scenes, each found by its name.
std::vector<const Scene*> ScenesOf(const Road& road) {
  std::vector<const Scene*> scenes;
  size_t listed = 0, leftOut = 0, inSoftware = 0;
  for (const Scene& scene : Scenes()) {
    listed += Lists(road.scenes, scene);
    leftOut += Lists(road.leavesOut, scene);
    inSoftware += Lists(road.inSoftware, scene);
    if ((road.scenes.empty() || Lists(road.scenes, scene)) && !Lists(road.leavesOut, scene)) scenes.push_back(&scene);
  }
  EXPECT_TRUE(listed == road.scenes.size() && leftOut == road.leavesOut.size() && inSoftware == road.inSoftware.size())
      << "a scene name is unknown";
  return scenes;
}

TEST_P(TwoRenderers, AgreeOnEveryScene) {
  const Road& road = GetParam();
  const std::vector<const Scene*> scenes = ScenesOf(road);
  const size_t size = scenes.size() * kPictureBytes;
  auto* software =
      static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const pid_t child = fork();
  if (child == 0) renderInSoftware(road, scenes, software);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);

  options.adapter = road.adapter;
  options.privateSettings = std::string(kLogFallbacks) + road.settings;
  if (road.workstation) options.privateSettings += WorkstationBoardSettings();
  if (road.family == EntryFamily::WindowContext) {
    platform::RefuseFixedTlsSlots(true);
    options.privateSettings += "<NoFixedContext>1</NoFixedContext>";
  }
  vekRefuseDirectEntries(road.refusesDirectEntries);
  open();
  if (road.family == EntryFamily::FixedContext)
    wglMakeCurrent(nullptr, nullptr), wglDeleteContext(std::exchange(context, nullptr));
  for (size_t i = 0; i < scenes.size(); ++i) {
    const Scene& scene = *scenes[i];
    EXPECT_TRUE(Agree(render(scene, dc, road.fromDisplayList).bytes.data(), software + i * kPictureBytes, kSide,
                      scene.tolerance))
        << scene.name;
    EXPECT_EQ(fellBack(), scene.inSoftware || Lists(road.inSoftware, scene)) << scene.name;
  }
  munmap(software, size);
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoRenderers, testing::ValuesIn(kRoads), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
