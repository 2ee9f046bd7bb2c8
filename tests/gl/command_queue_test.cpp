// With the command queue on, the commands run on a worker thread of each context, and the application sees what it
// sees without the queue: the same pictures, the same errors in the same order, and its memory its own once a call
// has returned.

#include <sys/mman.h>

#include <cstring>
#include <numeric>
#include <thread>

#include "gl/scenes.h"
#include "platform/processor.h"
#include "support/gl_fixture.h"

namespace vek::test {
namespace {

// Goes into the private settings, which have to be filled in before the fixture opens the driver.
constexpr const char* kQueueOn = "<zap0>1</zap0>";
/// Named outright by the runs that compare with direct calls, so that a road that turns the queue on leaves them
/// direct.
constexpr const char* kQueueOff = "<zap0>0</zap0>";
// One picture of 64 x 64 pixels with 4 bytes each, 16384 bytes in all.
constexpr size_t kPictureBytes = 64 * 64 * 4;

/// A drawing whose client memory is overwritten as soon as each call that reads it returns.
struct MemoryCase {
  const char* name;
  void (*draw)();
};

/// Overwrites what a call has read, as an application that reuses its memory does.
template <class T, size_t N>
void Scramble(T (&values)[N]) {
  // The parameter is a reference to an array, so sizeof covers all its elements. A pointer would
  // not compile here, where it would otherwise overwrite just the pointer's own size.
  std::memset(values, 0x5A, sizeof values);
}

// Passes matrices, light and material vectors, normals and vertices by pointer and overwrites each
// soon after the call. A command that kept the pointer instead of the values would draw with 0x5A
// bytes and differ from the direct picture.
void LitQuad() {
  glMatrixMode(GL_PROJECTION);
  GLfloat projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glLoadMatrixf(projection);
  Scramble(projection);
  glMatrixMode(GL_MODELVIEW);
  // In column order this scales x and y by 0.8 and moves the quad by (0.1, -0.05).
  GLdouble view[16] = {0.8, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, 1, 0, 0.1, -0.05, 0, 1};
  glLoadMatrixd(view);
  Scramble(view);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  GLfloat position[4] = {0.3f, 0.5f, 1, 0}, diffuse[4] = {0.9f, 0.6f, 0.2f, 1}, material[4] = {0.7f, 0.9f, 0.5f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
  Scramble(position), Scramble(diffuse), Scramble(material);
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair(-1.0f, -1.0f), {1, -1}, {1, 1}, {-1, 1}}) {
    GLfloat normal[3] = {x * 0.3f, y * 0.2f, 1};
    glNormal3fv(normal);
    Scramble(normal);
    GLfloat vertex[2] = {x, y};
    glVertex2fv(vertex);
    Scramble(vertex);
  }
  glEnd();
}

// Five points of two floats: the four corners counterclockwise from the lower left, then the
// center as index 4. gColors has one RGBA color for each.
GLfloat gCorners[] = {-0.9f, -0.9f, 0.9f, -0.9f, 0.9f, 0.9f, -0.9f, 0.9f, 0, 0};
GLubyte gColors[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255};

/// Draws from client arrays, locked or not; their memory is overwritten once no call reads it any more.
template <bool Locked>
void ClientArrays() {
  // Works on copies because Scramble destroys them, while the global arrays are needed again by
  // the other variant and by later runs.
  GLfloat corners[std::size(gCorners)];
  GLubyte colors[std::size(gColors)];
  std::ranges::copy(gCorners, corners);
  std::ranges::copy(gColors, colors);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
  // The locked range is vertices 0 to 4, which takes in every index used below.
  if (Locked) GL_PROC(LockArraysEXT)(0, 5);
  GLushort indices[] = {0, 1, 4, 1, 2, 4};
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
  // Indices are read by the one draw call, so they may be overwritten at once. The vertex arrays
  // have to stay intact until the last glArrayElement.
  Scramble(indices);
  GLubyte more[] = {2, 3, 4};
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, more);
  Scramble(more);
  glDrawArrays(GL_POINTS, 0, 5);
  glBegin(GL_LINES);
  for (const GLint i : {3, 1, 0, 2}) glArrayElement(i);
  glEnd();
  // In the locked variant the lock is still held here, but no later call reads the arrays. A
  // worker that read them after the calls had returned would find the overwritten bytes.
  Scramble(corners), Scramble(colors);
  if (Locked) GL_PROC(UnlockArraysEXT)();
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void BufferData() {
  GLfloat corners[std::size(gCorners)];
  std::ranges::copy(gCorners, corners);
  GLuint buffer = 0;
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, buffer);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  Scramble(corners);
  // Replaces the first 16 of the 40 bytes, the two lower corners. The fan then runs (-0.5, -0.5),
  // (0.5, -0.5), (0.9, 0.9), (-0.9, 0.9), so both uploads can be seen in the picture.
  GLfloat half[4] = {-0.5f, -0.5f, 0.5f, -0.5f};
  GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, sizeof half, half);
  Scramble(half);
  glEnableClientState(GL_VERTEX_ARRAY);
  // With a buffer bound, the null pointer is an offset of 0 into it and not client memory.
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glColor3f(0.2f, 0.8f, 0.6f);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  GL_PROC(DeleteBuffers)(1, &buffer);
}

void ListNames() {
  const GLuint base = glGenLists(3);
  const GLfloat colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (GLuint i = 0; i < 3; ++i) {
    glNewList(base + i, GL_COMPILE);
    glColor3fv(colors[i]);
    // The lists draw side by side in different colors. For i = 2 the rectangle runs from x 0.2 to
    // 0.6 and from y -0.8 to 0.4.
    glRectf(-0.8f + 0.5f * i, -0.8f, -0.4f + 0.5f * i, 0.2f * i);
    glEndList();
  }
  glListBase(base);
  // The list base is added to each byte, so the lists run as base + 2, base and base + 1.
  GLubyte names[] = {2, 0, 1};
  glCallLists(3, GL_UNSIGNED_BYTE, names);
  Scramble(names);
  GLshort rect[2][2] = {{0, 0}, {1, 1}};
  glColor3ub(200, 100, 50);
  glRectsv(rect[0], rect[1]);
  Scramble(rect);
  glDeleteLists(base, 3);
}

// The position of a case here is also its index in Outcome::memory.
constexpr MemoryCase kMemoryCases[] = {
    {"matrices, light vectors and vertex arrays of values", LitQuad},
    {"client arrays and indices", ClientArrays<false>},
    {"locked client arrays", ClientArrays<true>},
    {"buffer data", BufferData},
    {"list names", ListNames},
};

/// Each scene and memory case in a new context, flushed once on the way so that the worker submits what it drew.
struct Outcome {
  // The first index is 0 for a scene drawn directly and 1 for one drawn from a display list. The
  // arrays have fixed sizes and hold no pointers, because an Outcome is filled in one process and
  // read in another.
  uint8_t scenes[2][kMostScenes][kPictureBytes];
  GLenum sceneErrors[2][kMostScenes];
  uint8_t memory[std::size(kMemoryCases)][kPictureBytes];
  uint64_t submittingThreads;
};

// Clears color, depth and stencil, runs `draw`, and copies the 64 x 64 picture to `picture`, which
// must have room for kPictureBytes. The error is fetched after the picture, so it is the first
// that any call up to then raised. No context is current on return.
template <class Draw>
GLenum DrawInNewContext(HDC dc, Draw draw, uint8_t* picture) {
  const HGLRC own = wglCreateContext(dc);
  EXPECT_TRUE(wglMakeCurrent(dc, own));
  ClearTo({}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  draw();
  glFlush();
  std::ranges::copy(ReadPicture(64, 64).bytes, picture);
  const GLenum error = glGetError();
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(own);
  return error;
}

void DrawMemoryCases(HDC dc, Outcome& outcome) {
  for (size_t i = 0; i < std::size(kMemoryCases); ++i)
    EXPECT_EQ(DrawInNewContext(dc, kMemoryCases[i].draw, outcome.memory[i]), GLenum{GL_NO_ERROR})
        << kMemoryCases[i].name;
  // Read after the last case, when the contexts of all the cases have submitted their work.
  outcome.submittingThreads = vekHostCounter("submittingThreads");
}

/// Whether the driver runs its queue here: below two cores it keeps the queue off and every call runs directly.
bool QueueCanRun() {
  const platform::ProcessorInfo& processor = platform::Processor();
  return processor.coreCount >= 2 && processor.logicalCount >= 2;
}

/// Whether each case drew what it draws without the queue, and drew something.
void ExpectSameMemoryCases(const Outcome& queued, const Outcome& direct) {
  for (size_t i = 0; i < std::size(kMemoryCases); ++i) {
    EXPECT_EQ(std::memcmp(queued.memory[i], direct.memory[i], kPictureBytes), 0) << kMemoryCases[i].name;
    // Two blank pictures would also compare equal. The context was cleared to zeros, so one byte
    // other than 0 proves that the case drew something.
    const uint8_t* picture = direct.memory[i];
    EXPECT_TRUE(std::any_of(picture, picture + kPictureBytes, [](uint8_t byte) { return byte != 0; }))
        << kMemoryCases[i].name << " draws something";
  }
  // Without the queue one thread submits everything; with it each context's worker does its own.
  EXPECT_EQ(direct.submittingThreads, 1u);
  if (QueueCanRun()) {
    EXPECT_GE(queued.submittingThreads, std::size(kMemoryCases));
  }
}

// Maps room for two outcomes, the direct run first and the queued one second. The mapping must
// exist before the child process starts, for only then do the child's writes reach the parent.
// Returns null on failure; the caller unmaps it with the same size.
Outcome* SharedOutcomes() {
  void* memory = mmap(nullptr, 2 * sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<Outcome*>(memory);
}

class WorkerThread : public ManualGlTest {
 protected:
  WorkerThread() { options.accum = true; }

  // Opens the driver and draws each scene twice, directly and from a list, then the memory cases.
  // They come last because DrawMemoryCases records the thread count, which is to include the
  // scenes.
  void drawEverything(Outcome& outcome) {
    open();
    for (const bool fromList : {false, true}) {
      for (size_t i = 0; i < Scenes().size(); ++i) {
        const Scene& scene = Scenes()[i];
        outcome.sceneErrors[fromList][i] = DrawInNewContext(
            dc,
            [&] {
              // Preparation and conclusion stay outside the list, so the list holds the scene's
              // drawing alone. GL_COMPILE does not run it, hence the glCallList after the end.
              if (scene.prepare) scene.prepare();
              if (fromList) glNewList(1, GL_COMPILE);
              scene.draw();
              if (fromList) glEndList(), glCallList(1);
              if (scene.conclude) scene.conclude();
            },
            outcome.scenes[fromList][i]);
      }
    }
    DrawMemoryCases(dc, outcome);
  }
};

TEST_F(WorkerThread, DrawsEverySceneAsDirectCallsDo) {
  Outcome* outcomes = SharedOutcomes();
  ASSERT_NE(outcomes, nullptr);
  options.privateSettings = kQueueOff;
  // The child takes the setting that is in the options when it starts, so kQueueOff is set before
  // this line and kQueueOn after it. Each process opens the driver for itself.
  ChildProcess directly(root, [&] { drawEverything(outcomes[0]); });
  options.privateSettings = kQueueOn;
  drawEverything(outcomes[1]);
  // Waits for the child; before that outcomes[0] may be incomplete. A result other than 0 means
  // that the direct run failed.
  EXPECT_EQ(directly.finish(), 0);
  const Outcome &direct = outcomes[0], &queued = outcomes[1];
  for (const bool fromList : {false, true}) {
    for (size_t i = 0; i < Scenes().size(); ++i) {
      const char* name = Scenes()[i].name;
      EXPECT_EQ(std::memcmp(queued.scenes[fromList][i], direct.scenes[fromList][i], kPictureBytes), 0)
          << name << (fromList ? " from a list" : "");
      EXPECT_EQ(queued.sceneErrors[fromList][i], direct.sceneErrors[fromList][i]) << name;
    }
  }
  ExpectSameMemoryCases(queued, direct);
  if (QueueCanRun()) {
    // Each scene had two contexts, and the memory cases add five more. With a worker for each
    // context the count must exceed twice the number of scenes.
    EXPECT_GT(queued.submittingThreads, 2 * Scenes().size());
  }
  munmap(outcomes, 2 * sizeof(Outcome));
}

/// An application whose behaviours let the queue run, with their own settings for its layers and events.
struct Profile {
  const char* name;
  const char* executable;
};

class WorkerThreadProfiles : public ManualGlTest, public testing::WithParamInterface<Profile> {
 protected:
  // Opens the driver under the profile's executable name, with `settings` placed in front of the
  // override.
  void openAs(const char* settings) {
    options.publicSettings = "<BrevikAI>1</BrevikAI>";
    options.privateSettings = std::string(settings) + "<TeskAPOverwriteEnable>1</TeskAPOverwriteEnable>" +
                              "<TeskAPOverwriteString>" + GetParam().executable + "</TeskAPOverwriteString>";
    open();
  }
};

TEST_P(WorkerThreadProfiles, KeepClientMemoryAsTheCallsLeftIt) {
  Outcome* outcomes = SharedOutcomes();
  ASSERT_NE(outcomes, nullptr);
  ChildProcess unqueued(root, [&] {
    openAs((std::string(kQueueOff) + "<zap1>0</zap1>").c_str());
    DrawMemoryCases(dc, outcomes[0]);
  });
  // No queue setting is given here, so the application's own profile decides. The child above
  // turned off zap0 and zap1 to get direct calls.
  openAs("");
  DrawMemoryCases(dc, outcomes[1]);
  EXPECT_EQ(unqueued.finish(), 0);
  ExpectSameMemoryCases(outcomes[1], outcomes[0]);
  munmap(outcomes, 2 * sizeof(Outcome));
}

INSTANTIATE_TEST_SUITE_P(Applications, WorkerThreadProfiles,
                         testing::Values(Profile{"Doom3", "doom3.exe"}, Profile{"Prey", "prey.exe"},
                                         Profile{"Quake3", "quake3.exe"}, Profile{"Etqw", "etqw.exe"}),
                         [](const auto& info) { return info.param.name; });

class WorkerThreadQueued : public GlTest {
 protected:
  // The tests of this fixture don't call open() themselves, so the setting has to be in place by
  // the time the constructor ends.
  WorkerThreadQueued() { options.privateSettings = kQueueOn; }
};

TEST_F(WorkerThreadQueued, ReportsErrorsInTheOrderOfTheCalls) {
  glEnable(GL_TEXTURE_2D + 1);
  // Raises GL_INVALID_VALUE while GL_INVALID_ENUM is still unread, so this second error is
  // dropped. The next glGetError gives the enum error and the one after it none.
  glLineWidth(-1);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM}) << "the first error stays";
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  glLineWidth(-1);
  GLfloat width = 0;
  // The query has to wait for the queued calls. It shows that the refused width left the default 1
  // in place, and it must not use up the error that is read next.
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
  glLineWidth(3);
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 3);
}

TEST_F(WorkerThreadQueued, GivesNamesThatQueuedBindsHaveTaken) {
  // Binding an unused name creates the texture, so 1, 2 and 4 are taken even if the worker has not
  // reached the binds when glGenTextures is called.
  for (const GLuint name : {1u, 2u, 4u}) glBindTexture(GL_TEXTURE_2D, name);
  GLuint names[3] = {};
  glGenTextures(3, names);
  for (const GLuint name : names) EXPECT_TRUE(name != 1 && name != 2 && name != 4) << name;
  EXPECT_TRUE(glIsTexture(4));
}

TEST_F(WorkerThreadQueued, CompilesASynchronousCallIntoAListThatIsQueuedOpen) {
  // Integer colors are mapped so that 0x7FFFFFFF becomes 1 and 0 becomes almost 0. Green is the
  // channel to watch: it is 1 by default for light 0, so it stays 1 until the list runs and drops
  // to 0 after it. Red is 1 either way.
  const GLint brighter[4] = {0x7FFFFFFF, 0, 0, 0x7FFFFFFF};
  glNewList(7, GL_COMPILE);
  glLightiv(GL_LIGHT0, GL_DIFFUSE, brighter);
  glEndList();
  GLfloat diffuse[4] = {};
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  EXPECT_EQ(diffuse[1], 1) << "compiled, not run";
  glCallList(7);
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  EXPECT_NEAR(diffuse[0], 1, 1e-6);
  EXPECT_NEAR(diffuse[1], 0, 1e-6);
}

TEST_F(WorkerThreadQueued, PresentsEachSwapInTheWindow) {
  const uint64_t presents = vekHostCounter("presents");
  for (const Color& color : {kRed, kGreen, kBlue}) {
    ClearTo(color);
    ASSERT_TRUE(SwapBuffers(dc));
  }
  glFinish();
  EXPECT_EQ(vekHostCounter("presents") - presents, 3u);
  EXPECT_TRUE(IsFilled(readScreen(), kBlue));
}

// The worker may hand the GPU its work late, but a swap returns only once its frame is on the window.
TEST_F(WorkerThreadQueued, ShowsEachFrameInTheWindowAsItsSwapReturns) {
  for (int frame = 0; frame < 100; ++frame) {
    // Each of the 100 frames has its own color, so a late frame cannot pass for the current one.
    // Frame 37, for example, has red 7/9 and green 3/9.
    const Color color = {(frame % 10) / 9.0f, (frame / 10) / 9.0f, 0.5f, 1};
    ClearTo(color);
    glColor3f(1, 1, 1);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(SwapBuffers(dc));
    // No glFinish comes between the swap and this read, as that would hide a swap that returned
    // too early. The white square covers pixels 16 to 47 each way.
    ASSERT_TRUE(
        Shows(readScreen(), [&](int x, int y) { return x >= 16 && x < 48 && y >= 16 && y < 48 ? kWhite : color; }))
        << "frame " << frame;
  }
}

/// A window that shows what is drawn at each glFlush: one of a single buffer, or a double one drawn at the front.
class WorkerThreadFrontBuffer : public ManualGlTest, public testing::WithParamInterface<bool> {};

TEST_P(WorkerThreadFrontBuffer, ShowsWhatWasDrawnAsTheFlushReturns) {
  const bool doubleBuffered = GetParam();
  options.doubleBuffered = doubleBuffered;
  options.privateSettings = kQueueOn;
  open();
  if (doubleBuffered) glDrawBuffer(GL_FRONT);
  for (const Color& color : {kRed, kGreen, kBlue, kWhite}) {
    // Successive colors differ, so a window that still showed the previous flush would fail.
    // Nothing but glFlush stands between the clear and the read.
    ClearTo(color);
    glFlush();
    EXPECT_TRUE(IsFilled(readScreen(), color));
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, WorkerThreadFrontBuffer, testing::Bool(),
                         [](const auto& info) { return info.param ? "DoubleAtTheFront" : "Single"; });

TEST_F(WorkerThreadQueued, SurvivesAWindowThatGoesRightAfterItsSwap) {
  const HWND other = createWindow(200, 100, 32, 32);
  const HDC otherDc = GetDC(other);
  ASSERT_TRUE(wglMakeCurrent(otherDc, context));
  ClearTo(kGreen);
  SwapBuffers(otherDc);
  // The window goes while the context is still current on it and its swap may not have been
  // carried out. The context must then work on the first window as before.
  vekDestroyWindow(other);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  ClearTo(kRed);
  SwapBuffers(dc);
  glFinish();
  EXPECT_TRUE(IsFilled(readScreen(), kRed));
}

TEST_F(WorkerThreadQueued, FollowsItsContextToAnotherThread) {
  ClearTo(kRed);
  // A context can be current on one thread at a time, so it is released here before the other
  // thread takes it, and that thread releases it again before it ends.
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  std::thread([&] {
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 16, 16);
    ClearTo(kGreen);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_PIXEL(3, 3, kGreen);
    wglMakeCurrent(nullptr, nullptr);
  }).join();
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // Green in the 16 x 16 corner shows the other thread's work, and red at (40, 40) shows that the
  // clear queued before the move was not lost.
  EXPECT_PIXEL(3, 3, kGreen);
  EXPECT_PIXEL(40, 40, kRed);
}

}  // namespace
}  // namespace vek::test
