#include <atomic>
#include <thread>

#include "context/names/object_lock.h"
#include "context/state/punt_state.h"
#include "gl/driver_context.h"
#include "headless.h"
#include "platform/files.h"
#include "platform/fixed_slots.h"
#include "support/own_process.h"

namespace vek::test {

using context::ContextRoot;

namespace {

using Lifecycle = Headless;
using enum context::Slot;

TEST_F(Lifecycle, EachFormFindsItsOwnContext) {
  ContextRoot& fixed = create();
  ContextRoot& threadSlot = create();
  // A process whose thread slots were once refused never asks for them again.
  if (!threadSlot.driver->usesThreadSlots && SharesItsProcess()) return RunInOwnProcess();
  EXPECT_EQ(fixed.driver->form, context::EntryForm::FixedContext);
  EXPECT_EQ(threadSlot.driver->form, context::EntryForm::ThreadSlot);

  Use(fixed);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 7);
  Use(threadSlot);
  EXPECT_FALSE(Gl<IsBuffer>(7));
  Use(fixed);
  EXPECT_TRUE(Gl<IsBuffer>(7));

  destroy(fixed);
  EXPECT_EQ(context::CurrentContextRoot(), nullptr);
  EXPECT_FALSE(Gl<IsBuffer>(7));
  EXPECT_EQ(create().driver->form, context::EntryForm::FixedContext);
}

struct RefusedSlots : Headless {
  RefusedSlots() { platform::RefuseFixedTlsSlots(true); }
  ~RefusedSlots() override { platform::RefuseFixedTlsSlots(false); }
};

TEST_F(RefusedSlots, LeaveTheWindowContextForm) {
  config::CurrentSettings.NoFixedContext = true;
  EXPECT_EQ(Use(create()).driver->form, context::EntryForm::WindowContext);
  Gl<BindBuffer>(GL_TEXTURE_2D, 1);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_ENUM});
}

TEST_F(Lifecycle, OtherContextsComeAndGoWithoutDisturbingTheCurrentOne) {
  ContextRoot& current = Use(create());
  destroy(create());
  EXPECT_EQ(context::CurrentContextRoot(), &current);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 1);
  EXPECT_TRUE(Gl<IsBuffer>(1));

  // Without a surface every command is ignored, until there is one again.
  wp::MakeCurrentCore(&current, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Gl<IsBuffer>(1));
  Use(current);
  EXPECT_TRUE(Gl<IsBuffer>(1));
}

TEST_F(Lifecycle, SharedObjectsOutliveTheContextThatMadeThem) {
  // Once a second thread has used shared objects, every section of the process takes the lock.
  if (context::IsMultiContextMode() && SharesItsProcess()) return RunInOwnProcess();
  ContextRoot& source = Use(create());
  ContextRoot& joining = create();
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 3);
  Gl<BufferData>(GL_ARRAY_BUFFER, 4, nullptr, GL_STREAM_DRAW);
  std::memcpy(Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_WRITE_ONLY), "abc", 4);
  Gl<UnmapBuffer>(GL_ARRAY_BUFFER);

  EXPECT_FALSE(wp::ShareListsCore(source, joining)) << "the joining context has used names";
  EXPECT_TRUE(wp::ShareListsCore(joining, source));
  EXPECT_TRUE(wp::ShareListsCore(joining, source));
  destroy(source);

  Use(joining);
  char text[4] = {};
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 3);
  Gl<GetBufferSubData>(GL_ARRAY_BUFFER, 0, 4, text);
  EXPECT_STREQ(text, "abc");
  EXPECT_FALSE(context::IsMultiContextMode()) << "while one thread draws, no section takes the object lock";
}

TEST_F(Lifecycle, ListsGiveBackWhatTheirNodesHoldWithTheirLastContext) {
  ContextRoot& source = Use(create());
  ContextRoot& joining = create();
  ASSERT_TRUE(wp::ShareListsCore(joining, source));
  // Rows of one byte, four bytes apart.
  const GLubyte bits[32] = {0xFF, 0, 0, 0, 0x81, 0, 0, 0, 0x81, 0, 0, 0, 0x81, 0, 0, 0, 0xFF};
  const GLubyte texels[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12};
  for (GLuint list = 1; list <= 3; ++list) {
    Gl<NewList>(list, GL_COMPILE);
    Gl<Bitmap>(8, 8, 0, 0, 8, 0, bits);
    Gl<TexImage2D>(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    Gl<EndList>();
  }
  destroy(source);

  Use(joining);
  Gl<Disable>(GL_TEXTURE_2D);
  Gl<RasterPos2i>(-2, -2);
  Gl<CallList>(1);
  Gl<Finish>();
  // Each list holds a bitmap in GPU memory.
  const uint64_t before = Counter("liveAllocations");
  Gl<NewList>(2, GL_COMPILE);
  Gl<EndList>();
  Gl<DeleteLists>(3, 1);
  Gl<Finish>();
  EXPECT_EQ(Counter("liveAllocations"), before - 2);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
  // The last list goes with the context, which is not current when it is destroyed.
  wp::MakeCurrentCore(nullptr, nullptr, nullptr, nullptr);
}

// A context can end on a thread that holds none of the exported functions' locks (a peer adapter's, on the worker)
// while another thread opens a display and rewrites the settings. Its punt log goes whole to one of the names.
TEST_F(Lifecycle, APuntLogIsWrittenWholeWhileAnotherThreadUpdatesTheSettings) {
  const config::DisplaySettings before = config::CurrentSettings;
  const std::array<std::string, 2> names{"C:\\punts-a.txt", "C:\\" + std::string(120, 'b') + ".txt"};
  config::DisplaySettings logging = before;
  logging.TeskLogSWPuntCases = true;
  logging.TeskPuntLogFileName = names[0];
  config::UpdateCurrentSettings(logging);

  std::atomic<bool> done = false;
  std::thread updater([&] {
    for (size_t i = 1; !done; ++i) {
      config::DisplaySettings next = logging;
      next.TeskPuntLogFileName = names[i % 2];
      config::UpdateCurrentSettings(next);
    }
  });
  constexpr int kContexts = 12;
  for (int i = 0; i < kContexts; ++i) {
    ContextRoot& root = create();
    root.punt->modes[1] = context::PuntMode::FullSoftware;
    destroy(root);
  }
  done = true;
  updater.join();
  config::UpdateCurrentSettings(before);

  size_t logged = 0;
  for (const std::string& name : names) {
    const std::string log = platform::ReadFile(name).value_or("");
    for (size_t at = log.find("Mode: FULL SW"); at != std::string::npos; at = log.find("Mode: FULL SW", at + 1))
      ++logged;
  }
  EXPECT_EQ(logged, size_t{kContexts});
}

}  // namespace
}  // namespace vek::test
