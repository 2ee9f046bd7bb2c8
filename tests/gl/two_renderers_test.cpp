// Every scene on the GPU against the software renderer, which shares none of its arithmetic.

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
};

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

  /// The driver reads its settings once, so this runs in a process of its own.
  [[noreturn]] void renderInSoftware(uint8_t* pictures) {
    options.privateSettings = std::string(kLogFallbacks) + "<pickSoftwareICD>1</pickSoftwareICD>";
    open();
    for (const Scene& scene : Scenes()) pictures = std::ranges::copy(render(scene, dc, false).bytes, pictures).out;
    EXPECT_TRUE(fellBack());
    std::fflush(stdout);
    _exit(HasFailure());
  }
};

TEST_P(TwoRenderers, AgreeOnEveryScene) {
  const size_t size = Scenes().size() * kPictureBytes;
  auto* software =
      static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const pid_t child = fork();
  if (child == 0) renderInSoftware(software);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);

  const Road& road = GetParam();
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
  for (size_t i = 0; i < Scenes().size(); ++i) {
    const Scene& scene = Scenes()[i];
    EXPECT_TRUE(Agree(render(scene, dc, road.fromDisplayList).bytes.data(), software + i * kPictureBytes, kSide,
                      scene.tolerance))
        << scene.name;
    EXPECT_EQ(fellBack(), scene.inSoftware) << scene.name;
  }
  munmap(software, size);
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoRenderers, testing::ValuesIn(kRoads), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
