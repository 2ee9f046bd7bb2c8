// A board of two linked GPUs draws what a board of one draws. Each run draws in a process of its own, which opens its
// adapter.

#include <sys/mman.h>

#include <cstring>

#include "gl/renderer_test.h"
#include "gl/scene_runs.h"
#include "platform/desktop.h"
#include "support/roads.h"

namespace vek::test {
namespace {

constexpr int kSide = 64;

using LinkedGpus = SceneRuns;

/// On either generation, and with every GPU's reads and writes watched: a GPU that read what the other wrote before
/// it heard of it would be a fault of the run.
TEST_F(LinkedGpus, DrawEverySceneAsOneGpuDoes) {
  for (const std::string chip : {"yolt", "60:4"}) {
    ScenePictures pictures(2);
    ChildProcess oneGpu = drawInChild([&](GlOptions& o) { o.adapter = chip; }, pictures.run(0));
    ChildProcess twoGpus = drawInChild([&](GlOptions& o) { o.adapter = chip + "*2"; }, pictures.run(1));
    EXPECT_EQ(oneGpu.finish(), 0) << chip;
    EXPECT_EQ(twoGpus.finish(), 0) << chip;
    for (size_t i = 0; i < Scenes().size(); ++i) {
      const uint8_t* one = pictures.picture(0, i);
      const uint8_t* two = pictures.picture(1, i);
      // What the GPUs draw is the same to the byte. The processor draws some scenes on either board, but with linked
      // GPUs the processor's vertex path is not taken and the software renderer draws them, as another renderer
      // would.
      if (Scenes()[i].inSoftware) {
        EXPECT_TRUE(Agree(one, two, kSide, Scenes()[i].tolerance)) << chip << ": " << Scenes()[i].name;
      } else {
        EXPECT_EQ(std::memcmp(one, two, ScenePictures::kPictureBytes), 0) << chip << ": " << Scenes()[i].name;
      }
    }
  }
}

}  // namespace
}  // namespace vek::test

namespace vek::test {
namespace {

constexpr int kFrames = 60;
constexpr size_t kFrameBytes = ScenePictures::kPictureBytes;
/// The frames shown, then what glReadPixels and a texture copied with glCopyTexImage2D give of the last frame.
constexpr int kRecords = kFrames + 2;

/// How the GPUs share the frames.
enum class Sharing { EachFrame, TakeTurns, FirstGpuOnly };

/// How a run's frames reached the screen.
struct Shown {
  uint64_t presents = 0;
  uint64_t flips = 0;
};

struct MultiGpuMode {
  const char* name;
  const char* privateSettings;
  const char* registry = "";
  Sharing sharing = Sharing::EachFrame;
  /// An application that the driver knows, whose behaviour may choose the mode.
  const char* windowClass = "test";
  /// A workstation board, whose windows share their buffers with the desktop.
  bool workstation = false;
  /// The window covers its screen, which the display may flip to.
  bool fullScreen = false;
};

void UploadTexture() {
  uint8_t texels[8 * 8 * 4];
  for (int i = 0; i < 64; ++i) {
    texels[4 * i] = uint8_t(i * 4), texels[4 * i + 1] = uint8_t(255 - i * 3);
    texels[4 * i + 2] = uint8_t(i % 8 * 30), texels[4 * i + 3] = 255;
  }
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void TexturedQuad(GLuint texture, float left, float bottom, float right, float top) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(left, bottom, -0.5f);
  glTexCoord2f(1, 0), glVertex3f(right, bottom, -0.5f);
  glTexCoord2f(1, 1), glVertex3f(right, top, -0.5f);
  glTexCoord2f(0, 1), glVertex3f(left, top, -0.5f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

/// A triangle that turns and a texture that was uploaded once, over a background that changes from frame to frame.
void DrawFrame(int frame) {
  glClearColor(0.1f, 0.002f * frame, 0.3f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(6.0f * frame, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0), glVertex3f(-0.8f, -0.6f, 0.2f);
  glColor3f(0, 1, 0), glVertex3f(0.8f, -0.6f, -0.2f);
  glColor3f(0, 0, 1), glVertex3f(0, 0.8f, 0);
  glEnd();
  glLoadIdentity();
  TexturedQuad(1, -0.9f, -0.9f, -0.4f, -0.4f);
}

class LinkedGpuFrames : public ManualGlTest, public testing::WithParamInterface<MultiGpuMode> {
 protected:
  /// Draws the frames on `adapter` in a child process and keeps the records in `records`, and how they were shown in
  /// `shown`; returns the child's status.
  int drawInChild(const std::string& adapter, const MultiGpuMode& mode, uint8_t* records, Shown* shown) {
    return RunInChild([&] {
      options.adapter = adapter;
      options.privateSettings = mode.privateSettings + (mode.workstation ? WorkstationBoardSettings() : "");
      options.registry = mode.registry;
      options.windowClass = mode.windowClass;
      if (mode.fullScreen) {
        platform::SetMonitors({{.bounds = {0, 0, options.width, options.height}, .deviceName = "small"}});
        options.x = options.y = 0;
      }
      open();
      UploadTexture();
      const auto keep = [&](int record, const Picture& picture) {
        ASSERT_EQ(picture.bytes.size(), kFrameBytes);
        std::memcpy(records + record * kFrameBytes, picture.bytes.data(), kFrameBytes);
      };
      for (int frame = 0; frame < kFrames; ++frame) {
        DrawFrame(frame);
        if (frame == kFrames - 1) {
          keep(kFrames, readBuffer());
          glBindTexture(GL_TEXTURE_2D, 2);
          glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, options.width, options.height, 0);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
          glDisable(GL_DEPTH_TEST);
          TexturedQuad(2, -1, -1, 1, 1);
          keep(kFrames + 1, readBuffer());
          DrawFrame(frame);
        }
        SwapBuffers(dc);
        keep(frame, readScreen());
      }
      *shown = {vekHostCounter("presents"), vekHostCounter("flips")};
      if (options.adapter.ends_with("*2")) {
        // The GPUs shared the frames as the mode says: each drew about half of them, or both drew all. The service
        // interface tells of the first GPU only, which then draws every frame alone.
        const bool seenAsOneGpu =
            std::string_view(CurrentRoad().settings).find("<AlternativeKernelInterface>1") != std::string_view::npos;
        const Sharing sharing = seenAsOneGpu ? Sharing::FirstGpuOnly : mode.sharing;
        const uint64_t first = vekHostCounter("gpu0:draws"), second = vekHostCounter("gpu1:draws");
        const uint64_t sum = first + second;
        if (seenAsOneGpu) {
          EXPECT_EQ(second, 0u);
        }
        if (sharing == Sharing::TakeTurns) {
          // Into a window that the display flips to, the second GPU also copies each of its frames to the first.
          const uint64_t tenths = mode.fullScreen ? 3 : 4;
          EXPECT_TRUE(first * 10 > sum * tenths && second * 10 > sum * tenths)
              << first << " and " << second << " draws";
        } else if (sharing == Sharing::EachFrame) {
          EXPECT_EQ(first, second);
        }
        // The board shows the frames that each GPU drew, and counts them for that GPU. Where each GPU drew every frame
        // (by the link in a window, or in a full-screen window that the display does not flip to), the first one's
        // are shown.
        for (const std::string counter : {"presents", "flips"}) {
          const uint64_t firstShown = vekHostCounter(("gpu0:" + counter).c_str());
          const uint64_t secondShown = vekHostCounter(("gpu1:" + counter).c_str());
          EXPECT_EQ(firstShown + secondShown, vekHostCounter(counter.c_str())) << counter;
          if (sharing == Sharing::TakeTurns && first != second) {
            EXPECT_EQ(firstShown, secondShown) << counter;
          }
        }
      }
    });
  }

  /// Draws the frames on a board of one GPU of `chip`, and on one of two linked by the mode, which show and read back
  /// the same pictures.
  void compareBoards(const std::string& chip) {
    constexpr size_t kBytes = 2 * kRecords * kFrameBytes + 2 * sizeof(Shown);
    auto* records =
        static_cast<uint8_t*>(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    auto* shown = reinterpret_cast<Shown*>(records + 2 * kRecords * kFrameBytes);
    const MultiGpuMode one = {"one GPU",
                              "",
                              "",
                              Sharing::FirstGpuOnly,
                              GetParam().windowClass,
                              GetParam().workstation,
                              GetParam().fullScreen};
    EXPECT_EQ(drawInChild(chip, one, records, &shown[0]), 0);
    EXPECT_EQ(drawInChild(chip + "*2", GetParam(), records + kRecords * kFrameBytes, &shown[1]), 0);
    // Linked GPUs present each frame to a window, and flip to one that covers its screen, as one GPU does.
    EXPECT_EQ(shown[1].presents, shown[0].presents);
    EXPECT_EQ(shown[1].flips, shown[0].flips);
    for (int record = 0; record < kRecords; ++record)
      EXPECT_EQ(std::memcmp(records + record * kFrameBytes, records + (kRecords + record) * kFrameBytes, kFrameBytes),
                0)
          << (record < kFrames    ? "frame "
              : record == kFrames ? "glReadPixels of frame "
                                  : "glCopyTexImage2D of frame ")
          << std::min(record, kFrames - 1);
    munmap(records, kBytes);
  }
};

TEST_P(LinkedGpuFrames, ShowWhatOneGpuShowsAndReadBackTheFramesOfEither) { compareBoards("yolt"); }

/// The older generation's GPUs wait for each other's signals through a memory write, which the watch of the link takes
/// as the wait that it is, so that what the other GPU wrote before it signalled is heard of.
TEST_P(LinkedGpuFrames, OnTheOlderGenerationShowWhatOneGpuShows) { compareBoards("60:4"); }

constexpr const char* kEnable = "<MultiGpuEnable>1</MultiGpuEnable>";
const std::string kCombine = std::string(kEnable) + "<MultiGpuCombine>1</MultiGpuCombine>";
const std::string kCombineFrames = kCombine + "<TeskSpare>10000</TeskSpare>";

INSTANTIATE_TEST_SUITE_P(
    Modes, LinkedGpuFrames,
    testing::Values(MultiGpuMode{"FramesTakeTurns", kCombine.c_str(), "", Sharing::TakeTurns},
                    MultiGpuMode{"FullScreenFramesTakeTurns", kCombine.c_str(), "", Sharing::TakeTurns, "test", false,
                                 true},
                    MultiGpuMode{"FramesTakeTurnsByTheLink", kEnable, "", Sharing::TakeTurns, "quake4"},
                    MultiGpuMode{"SamplesShared2", kEnable, "ACE = text:1\nZentu = text:2\n"},
                    MultiGpuMode{"SamplesShared3", kEnable, "ACE = text:1\nZentu = text:3\n"},
                    MultiGpuMode{"CombinedByTheDriver", kCombineFrames.c_str()},
                    // The windows of a workstation board share their buffers with the
                    // desktop, and each GPU has its copy of them.
                    MultiGpuMode{"SharedWindow", "", "", Sharing::FirstGpuOnly, "test", true},
                    MultiGpuMode{"SharedWindowFramesTakeTurns", kCombine.c_str(), "", Sharing::TakeTurns, "test", true},
                    MultiGpuMode{"SharedWindowSamplesShared2", kEnable, "ACE = text:1\nZentu = text:2\n",
                                 Sharing::EachFrame, "test", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
